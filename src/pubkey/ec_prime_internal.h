#pragma once
// What only the prime-curve files and their tests share: the scalar-multiplication methods
// behind primeMul, so that each can be checked against the others, and the Montgomery field
// arithmetic under them.
#include "platform/bigint.h"
#include "pubkey/ec_prime.h"

namespace pkit {

// The signed binary method with h = 3k (ANSI X9.62, IEEE 1363) over primeDouble and
// primeAddMixed: variable time, any size of p. R = k P, affine.
void primeMulBinary(const TGostcurve& curve, const Tgostpoint& P, const TBigInt& k, Tgostpoint& R);
// Fixed 4-bit windows over Montgomery limbs with complete projective formulas and a whole-table
// select per window. False (R untouched) when p is even, not above 3, or above 576 bits, or k
// is negative or above 576 bits.
bool primeMulFixedWindow(const TGostcurve& curve, const Tgostpoint& P, const TBigInt& k,
                         Tgostpoint& R);
// k G for the curve's base point G from its cached table of j 64^i G, j = 1..32 (signed 6-bit
// digits: one addition and a whole-row select per window, no doubling, the incomplete mixed
// addition where the sum cannot meet an exception and the complete one after; constant
// time). False (R untouched) when P is not the base point, the field is not covered, the
// table cannot be built, or k is negative or longer than the table reaches (n's bits and one).
bool primeMulFixedBase(const TGostcurve& curve, const Tgostpoint& P, const TBigInt& k,
                       Tgostpoint& R);

// True when the curve's base-point table is built and kept. Signing builds it at once;
// verification on its curve's second use.
bool primeFixedBaseCached(const TGostcurve& curve);

enum class PrimeFieldOp { kMul, kSqr, kAdd, kSub, kHalf, kInvert, kInvertPublic };
// r = a b, a^2, a + b, a - b, a / 2, a^-1 (0 for 0; by the constant-time inverse, MontField's
// invert, or GMP's) mod p through the Montgomery limbs, for a, b >= 0 (reduced first). False when p
// is even, not above 3 or above 576 bits.
bool primeFieldApply(const TBigInt& p, PrimeFieldOp op, const TBigInt& a, const TBigInt& b,
                     TBigInt& r);

// True when the CPU has MULX and ADX, on which four- and six-word fields (the 256- and 384-bit
// curves) and P-521 multiply; every other size, and every CPU without them, runs the portable
// product scanning.
bool primeMulxAvailable();

#ifdef PKIT_TEST_SEAMS
namespace primefast::testseam {
// Runs every field multiplication on the portable kernel even where MULX and ADX exist.
void usePortableKernel(bool portable);
}  // namespace primefast::testseam
#endif

}  // namespace pkit
