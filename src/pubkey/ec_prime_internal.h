#pragma once
// What only the prime-curve module and its tests share: the two scalar-multiplication methods
// behind primeMul, so that each can be checked against the other.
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

}  // namespace pkit
