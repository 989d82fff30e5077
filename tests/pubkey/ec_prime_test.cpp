#include "pubkey/ec_prime.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <random>

#include "der/builder.h"
#include "der/primitives.h"
#include "pubkey/ec_prime_internal.h"
#include "pubkey/key_encoding.h"
#include "pubkey/prime_test_support.h"
#include "support/test_support.h"
#include "support/vector_file.h"

namespace pkit {
namespace {

using prime_test::KernelChoice;
using prime_test::lengthPositions;
using test::Bytes;

constexpr const char* kEcPublicKeyOid = "1.2.840.10045.2.1";

TBigInt hexInt(const std::string& hex) {
  TBigInt v;
  ILoadFromBufBE(v, test::fromHex(hex));
  return v;
}

Bytes algIdWithCurve(const std::string& curveOid) {
  der::DerBuilder b;
  b.element(der::kTagSequence, [&] {
    b.addOid(kEcPublicKeyOid);
    b.addOid(curveOid);
  });
  Bytes out;
  EXPECT_TRUE(b.finish(out));
  return out;
}

Bytes algIdWithParams(const Bytes& params) {
  der::DerBuilder b;
  b.element(der::kTagSequence, [&] {
    b.addOid(kEcPublicKeyOid);
    b.addRaw(params);
  });
  Bytes out;
  EXPECT_TRUE(b.finish(out));
  return out;
}

TGostcurve namedCurve(const std::string& oid) {
  TGostcurve c;
  std::string alg;
  EXPECT_EQ(readPrimeDomainParameters(algIdWithCurve(oid), c, alg), 0) << oid;
  EXPECT_EQ(alg, kEcPublicKeyOid);
  return c;
}

std::size_t coordinateOctets(const TGostcurve& c) {
  return (IBitSize(c.pfield) + 7) / 8;
}

Bytes coordinate(const TGostcurve& c, const TBigInt& v) {
  Bytes out(coordinateOctets(c));
  EXPECT_TRUE(IStoreToBufBE(v, out));
  return out;
}

// ---- an independent affine group law, straight from the textbook formulas ----

struct Affine {
  bool infinity = true;
  TBigInt x, y;
};

TBigInt modp(TBigInt v, const TBigInt& p) {
  IMod(v, p);
  return v;
}

Affine affineAdd(const TGostcurve& c, const Affine& P, const Affine& Q) {
  const TBigInt& p = c.pfield;
  if (P.infinity) return Q;
  if (Q.infinity) return P;
  TBigInt lambda, t;
  if (ICompare(P.x, Q.x) == 0) {
    TBigInt sum;
    IAdd3(sum, P.y, Q.y);
    if (IIsZero(modp(sum, p))) return Affine{};
    // (3 x^2 + a) / (2 y)
    ISqr2(lambda, P.x);
    IMulUI32(lambda, 3);
    IAdd(lambda, c.A);
    IAssign(t, P.y);
    IMulUI32(t, 2);
  } else {
    ISub3(lambda, Q.y, P.y);
    ISub3(t, Q.x, P.x);
  }
  IMod(t, p);
  EXPECT_TRUE(IInvMod(t, p));
  IMul(lambda, t);
  IMod(lambda, p);
  Affine R;
  R.infinity = false;
  ISqr2(R.x, lambda);
  ISub(R.x, P.x);
  ISub(R.x, Q.x);
  IMod(R.x, p);
  ISub3(R.y, P.x, R.x);
  IMul(R.y, lambda);
  ISub(R.y, P.y);
  IMod(R.y, p);
  return R;
}

Affine affineMul(const TGostcurve& c, const Affine& P, const TBigInt& k) {
  Affine acc;
  for (std::size_t i = IBitSize(k); i-- > 0;) {
    acc = affineAdd(c, acc, acc);
    if (IBitTest(k, i)) acc = affineAdd(c, acc, P);
  }
  return acc;
}

// A finite affine point as the textbook law takes it.
Affine affineOf(const Tgostpoint& P) {
  Affine a;
  a.infinity = false;
  a.x = P.X;
  a.y = P.Y;
  return a;
}

Affine baseAffine(const TGostcurve& c) {
  return affineOf(c.bp);
}

void expectSame(const Tgostpoint& R, const Affine& A) {
  if (A.infinity) {
    EXPECT_TRUE(IIsZero(R.Z));
    return;
  }
  EXPECT_TRUE(IIsOne(R.Z));
  EXPECT_EQ(ICompare(R.X, A.x), 0) << IStr(R.X) << " vs " << IStr(A.x);
  EXPECT_EQ(ICompare(R.Y, A.y), 0);
}

TBigInt randomBelow(std::mt19937_64& rng, const TBigInt& n) {
  Bytes bytes((IBitSize(n) + 7) / 8 + 8);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  TBigInt k;
  ILoadFromBufBE(k, bytes);
  IMod(k, n);
  return k;
}

const std::vector<test::Vector>& opensslCurves() {
  static const auto all = test::VectorFile::blocks("prime_curves_openssl.txt").all();
  return all;
}

// ---- the tables ----

TEST(PrimeCurveTables, EveryEntryEqualsOpenSslExplicitParameters) {
  ASSERT_EQ(opensslCurves().size(), 16u);
  for (const auto& v : opensslCurves()) {
    SCOPED_TRACE(v.section);
    const TGostcurve named = namedCurve(v.fields.at("Oid"));
    TGostcurve explicitCurve;
    ASSERT_EQ(decodePrimeParams(v.hex("Explicit"), 0, explicitCurve), 0);
    EXPECT_EQ(ICompare(named.pfield, explicitCurve.pfield), 0);
    EXPECT_EQ(ICompare(named.A, explicitCurve.A), 0);
    EXPECT_EQ(ICompare(named.B, explicitCurve.B), 0);
    EXPECT_EQ(ICompare(named.n, explicitCurve.n), 0);
    EXPECT_EQ(ICompare(named.bp.X, explicitCurve.bp.X), 0);
    EXPECT_EQ(ICompare(named.bp.Y, explicitCurve.bp.Y), 0);
    EXPECT_TRUE(IIsOne(named.bp.Z));
    // The same parameters inside an AlgorithmIdentifier.
    TGostcurve viaAlgId;
    std::string alg;
    ASSERT_EQ(readPrimeDomainParameters(algIdWithParams(v.hex("Explicit")), viaAlgId, alg), 0);
    EXPECT_EQ(ICompare(viaAlgId.n, named.n), 0);
  }
}

TEST(PrimeCurveTables, NistCurvesHaveAMinusThreeAndWinOverTheSecNames) {
  for (std::size_t i = 0; i < nistPCurves.size(); ++i) {
    EXPECT_EQ(nistPCurves[i].a, -3);
    const TGostcurve c = namedCurve(std::string(nistPCurveOids[i]));
    TBigInt a(c.pfield);
    ISubUI32(a, 3);
    EXPECT_EQ(ICompare(c.A, a), 0);
  }
  EXPECT_EQ(IBitSize(namedCurve("1.3.132.0.35").n), 521u);
  EXPECT_TRUE(IIsZero(namedCurve("1.3.132.0.10").A));  // secp256k1
  for (std::size_t i = kSecPrimeCurveCount; i < secPrimeCurves.size(); ++i)
    EXPECT_TRUE(secPrimeCurves[i].p.empty());
}

TEST(PrimeCurveTables, BasePointsLieOnTheirCurvesWithOrderN) {
  std::mt19937_64 rng(2026);
  for (const auto& v : opensslCurves()) {
    SCOPED_TRACE(v.section);
    const TGostcurve c = namedCurve(v.fields.at("Oid"));
    EXPECT_TRUE(primeIsOnCurve(c, c.bp));
    Tgostpoint R;
    primeMul(c, c.bp, c.n, R);
    EXPECT_TRUE(IIsZero(R.Z));
    primeMulBinary(c, c.bp, c.n, R);
    EXPECT_TRUE(IIsZero(R.Z));
    TBigInt one;
    ISetOne(one);
    primeMul(c, c.bp, one, R);
    expectSame(R, baseAffine(c));
    // Random multiples against the affine law, by both methods.
    for (int i = 0; i < 3; ++i) {
      const TBigInt k = randomBelow(rng, c.n);
      const Affine want = affineMul(c, baseAffine(c), k);
      ASSERT_TRUE(primeMulFixedWindow(c, c.bp, k, R));
      expectSame(R, want);
      EXPECT_TRUE(primeIsOnCurve(c, R));
      primeMulBinary(c, c.bp, k, R);
      expectSame(R, want);
    }
  }
}

TEST(PrimeCurveTables, JointMultiplesEqualTheSumOfTheSingleOnes) {
  std::mt19937_64 rng(11);
  for (const auto& v : opensslCurves()) {
    SCOPED_TRACE(v.section);
    const TGostcurve c = namedCurve(v.fields.at("Oid"));
    Tgostpoint Q;
    primeMul(c, c.bp, randomBelow(rng, c.n), Q);
    const TBigInt k = randomBelow(rng, c.n);
    const TBigInt l = randomBelow(rng, c.n);
    Tgostpoint R;
    primeMulAdd(c, c.bp, k, Q, l, R);
    const Affine q = affineOf(Q);
    expectSame(R, affineAdd(c, affineMul(c, baseAffine(c), k), affineMul(c, q, l)));
    // One scalar zero; k G + (n - k) G is the point at infinity.
    primeMulAdd(c, c.bp, k, Q, TBigInt(), R);
    expectSame(R, affineMul(c, baseAffine(c), k));
    TBigInt rest(c.n);
    ISub(rest, k);
    primeMulAdd(c, c.bp, k, c.bp, rest, R);
    EXPECT_TRUE(IIsZero(R.Z));
  }
}

// ---- the Montgomery field and the fixed-base and NAF methods against the references ----

// Runs its scope on the portable field multiplication when asked (the MULX kernel otherwise,
// where the CPU has it).

// The sixteen named curves (a = -3 or a = 0) and the RFC 5832 GOST R 34.10-2001 example curve
// (a = 7), so that each form of the complete addition runs.
std::vector<std::pair<std::string, TGostcurve>> allCurves() {
  std::vector<std::pair<std::string, TGostcurve>> out;
  for (const auto& v : opensslCurves()) out.emplace_back(v.section, namedCurve(v.fields.at("Oid")));
  const auto known = test::VectorFile::blocks("ecdsa_prime_known.txt").all();
  for (const auto& v : known) {
    if (v.section != "rfc5832-gost2001") continue;
    TGostcurve c;
    // Odd-length digit texts ("7", "2") among them.
    der::hexToBigInt(v.fields.at("P"), c.pfield);
    der::hexToBigInt(v.fields.at("A"), c.A);
    der::hexToBigInt(v.fields.at("B"), c.B);
    der::hexToBigInt(v.fields.at("Q"), c.n);
    der::hexToBigInt(v.fields.at("Gx"), c.bp.X);
    der::hexToBigInt(v.fields.at("Gy"), c.bp.Y);
    ISetOne(c.bp.Z);
    EXPECT_TRUE(primeIsOnCurve(c, c.bp));
    EXPECT_EQ(ICompareUI32(c.A, 7), 0);
    out.emplace_back(v.section, c);
  }
  EXPECT_EQ(out.size(), 17u);
  return out;
}

// Every field size in use: the sixteen named curves, the GOST R 34.10-2001 test and CryptoPro
// A fields, and one- and two-limb primes for the smallest shapes of the kernels.
std::vector<TBigInt> fieldPrimes() {
  std::vector<TBigInt> out;
  for (const auto& v : opensslCurves()) out.push_back(namedCurve(v.fields.at("Oid")).pfield);
  for (const char* hex : {"8000000000000000000000000000000000000000000000000000000000000431",
                          "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFD97",
                          "1FFFFFFFFFFFFFFF", "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"})
    out.push_back(hexInt(hex));
  return out;
}

// 0, 1, 2, p - 1, p - 2, (p - 1) / 2, the top bit of p alone and 2^(64 words) mod p, then
// random values below p.
std::vector<TBigInt> fieldOperands(std::mt19937_64& rng, const TBigInt& p) {
  std::vector<TBigInt> out(3);
  ISetUI32(out[1], 1);
  ISetUI32(out[2], 2);
  for (uint32_t d : {1u, 2u}) {
    TBigInt v(p);
    ISubUI32(v, d);
    out.push_back(v);
  }
  TBigInt half(p);
  IShr(half, 1);
  out.push_back(half);
  TBigInt top;
  ISetOne(top);
  IShl(top, IBitSize(p) - 1);
  out.push_back(top);
  TBigInt r;
  ISetOne(r);
  IShl(r, 64 * ((IBitSize(p) + 63) / 64));
  IMod(r, p);
  out.push_back(r);
  for (int i = 0; i < 6; ++i) out.push_back(randomBelow(rng, p));
  return out;
}

TEST(PrimeFieldKernels, EveryOperationEqualsPlainIntegerArithmetic) {
  std::mt19937_64 rng(31);
  for (bool portable : {false, true}) {
    SCOPED_TRACE(portable               ? "portable kernel"
                 : primeMulxAvailable() ? "default kernel (MULX for four and six words, P-521)"
                                        : "default kernel (portable: no MULX and ADX)");
    const KernelChoice kernel(portable);
    for (const TBigInt& p : fieldPrimes()) {
      SCOPED_TRACE(IStr(p));
      const std::vector<TBigInt> ops = fieldOperands(rng, p);
      for (const TBigInt& a : ops) {
        for (const TBigInt& b : ops) {
          TBigInt want, got;
          IMul3(want, a, b);
          IMod(want, p);
          ASSERT_TRUE(primeFieldApply(p, PrimeFieldOp::kMul, a, b, got));
          ASSERT_EQ(ICompare(got, want), 0) << IStr(a) << " * " << IStr(b);
          IAdd3(want, a, b);
          IMod(want, p);
          ASSERT_TRUE(primeFieldApply(p, PrimeFieldOp::kAdd, a, b, got));
          ASSERT_EQ(ICompare(got, want), 0) << IStr(a) << " + " << IStr(b);
          ISub3(want, a, b);
          IMod(want, p);
          ASSERT_TRUE(primeFieldApply(p, PrimeFieldOp::kSub, a, b, got));
          ASSERT_EQ(ICompare(got, want), 0) << IStr(a) << " - " << IStr(b);
        }
        TBigInt want, got;
        ISqr2(want, a);
        IMod(want, p);
        ASSERT_TRUE(primeFieldApply(p, PrimeFieldOp::kSqr, a, a, got));
        EXPECT_EQ(ICompare(got, want), 0);
        // a / 2 is (a + p) / 2 for an odd a.
        IAssign(want, a);
        IMod(want, p);
        if (IIsOdd(want)) IAdd(want, p);
        IShr(want, 1);
        ASSERT_TRUE(primeFieldApply(p, PrimeFieldOp::kHalf, a, a, got));
        EXPECT_EQ(ICompare(got, want), 0) << IStr(a) << " / 2";
        IAssign(want, a);
        if (!IInvMod(want, p)) ISetZero(want);  // only 0
        for (PrimeFieldOp op : {PrimeFieldOp::kInvert, PrimeFieldOp::kInvertPublic}) {
          ASSERT_TRUE(primeFieldApply(p, op, a, a, got));
          EXPECT_EQ(ICompare(got, want), 0) << IStr(a);
        }
      }
    }
    // Even, too small and too large moduli are refused.
    TBigInt even, three, large, r;
    ISetUI32(even, 16);
    ISetUI32(three, 3);
    ISetOne(large);
    IShl(large, 577);
    IAddUI32(large, 1);
    for (const TBigInt* bad : {&even, &three, &large})
      EXPECT_FALSE(primeFieldApply(*bad, PrimeFieldOp::kMul, r, r, r)) << IStr(*bad);
  }
}

// 0, 1, p - 1, p - 2 and 2^k - 1, 2^k, 2^k + 1 for every k at a word boundary or one off it
// (and the top bit of p), each reduced below p: the carries the kernels' chains must get right.
std::vector<TBigInt> edgeOperands(const TBigInt& p) {
  std::vector<TBigInt> out(2);
  ISetOne(out[1]);
  for (uint32_t d : {1u, 2u}) {
    TBigInt v(p);
    ISubUI32(v, d);
    out.push_back(v);
  }
  const std::size_t bits = IBitSize(p);
  std::vector<std::size_t> ks{bits - 1, bits};
  for (std::size_t k = 64; k <= bits + 1; k += 64)
    for (std::size_t off : {k - 1, k, k + 1}) ks.push_back(off);
  for (std::size_t k : ks) {
    TBigInt pow2;
    ISetOne(pow2);
    IShl(pow2, k);
    for (int d : {-1, 0, 1}) {
      TBigInt v(pow2);
      if (d < 0) ISubUI32(v, 1);
      if (d > 0) IAddUI32(v, 1);
      IMod(v, p);
      out.push_back(v);
    }
  }
  return out;
}

// fieldPrimes and four- and six-word primes of other shapes: just below 2^256 and 2^384, just
// above 2^321.
std::vector<TBigInt> kernelPrimes() {
  std::vector<TBigInt> primes = fieldPrimes();
  for (const char* hex :
       {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF43",
        "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
        "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEC3",
        "02000000000000000000000000000000000000000000000000000000000000000000000000000000A5"}) {
    primes.push_back(hexInt(hex));
    EXPECT_NE(mpz_probab_prime_p(primes.back().raw(), 30), 0) << hex;
  }
  return primes;
}

// The MULX kernels (four and six words, P-521) against the portable product scanning on the same
// operands: every pair of edge values and random pairs, for every prime of kernelPrimes.
TEST(PrimeFieldKernels, FastKernelsEqualThePortableOnes) {
  if (!primeMulxAvailable()) GTEST_SKIP() << "no MULX and ADX on this CPU";
  const std::vector<TBigInt> primes = kernelPrimes();
  std::mt19937_64 rng(47);
  const auto both = [](PrimeFieldOp op, const TBigInt& p, const TBigInt& a, const TBigInt& b,
                       TBigInt& fast, TBigInt& portable) {
    {
      const KernelChoice kernel(false);
      ASSERT_TRUE(primeFieldApply(p, op, a, b, fast));
    }
    const KernelChoice kernel(true);
    ASSERT_TRUE(primeFieldApply(p, op, a, b, portable));
  };
  for (const TBigInt& p : primes) {
    SCOPED_TRACE(IStr(p));
    const std::vector<TBigInt> edges = edgeOperands(p);
    std::vector<std::pair<TBigInt, TBigInt>> pairs;
    for (const TBigInt& a : edges)
      for (const TBigInt& b : edges) pairs.emplace_back(a, b);
    for (int i = 0; i < 300; ++i) pairs.emplace_back(randomBelow(rng, p), randomBelow(rng, p));
    for (const auto& [a, b] : pairs) {
      for (PrimeFieldOp op :
           {PrimeFieldOp::kMul, PrimeFieldOp::kSqr, PrimeFieldOp::kAdd, PrimeFieldOp::kSub}) {
        TBigInt fast, portable;
        both(op, p, a, b, fast, portable);
        ASSERT_EQ(ICompare(fast, portable), 0)
            << static_cast<int>(op) << " of " << IStr(a) << ", " << IStr(b);
        TBigInt want;
        if (op == PrimeFieldOp::kMul) IMul3(want, a, b);
        if (op == PrimeFieldOp::kSqr) ISqr2(want, a);
        if (op == PrimeFieldOp::kAdd) IAdd3(want, a, b);
        if (op == PrimeFieldOp::kSub) ISub3(want, a, b);
        IMod(want, p);
        ASSERT_EQ(ICompare(fast, want), 0)
            << static_cast<int>(op) << " of " << IStr(a) << ", " << IStr(b);
      }
    }
    // The inversions on the edge values (the exponentiation runs every kernel product).
    for (const TBigInt& a : edges) {
      TBigInt fast, portable, want(a);
      both(PrimeFieldOp::kInvert, p, a, a, fast, portable);
      if (!IInvMod(want, p)) ISetZero(want);
      ASSERT_EQ(ICompare(fast, portable), 0) << IStr(a);
      ASSERT_EQ(ICompare(fast, want), 0) << IStr(a);
    }
  }
}

// The constant-time inverse (the divsteps) against GMP's on edge and random values of every
// size, and 0 to 0.
TEST(PrimeFieldKernels, ConstantTimeInverseEqualsTheIntegerInverse) {
  std::mt19937_64 rng(53);
  for (const TBigInt& p : kernelPrimes()) {
    SCOPED_TRACE(IStr(p));
    std::vector<TBigInt> values = edgeOperands(p);
    for (int i = 0; i < 200; ++i) values.push_back(randomBelow(rng, p));
    for (const TBigInt& a : values) {
      TBigInt got, want(a);
      if (!IInvMod(want, p)) ISetZero(want);
      ASSERT_TRUE(primeFieldApply(p, PrimeFieldOp::kInvert, a, a, got));
      ASSERT_EQ(ICompare(got, want), 0) << IStr(a);
    }
  }
}

// body(c) for every curve of allCurves, on the default kernel and then on the portable one.
template <typename Body>
void onEveryCurveAndKernel(Body&& body) {
  for (bool portable : {false, true}) {
    SCOPED_TRACE(portable ? "portable kernel" : "default kernel");
    const KernelChoice kernel(portable);
    for (const auto& [name, c] : allCurves()) {
      SCOPED_TRACE(name);
      body(c);
    }
  }
}

// k = 0, 1, 2, 15, 16, 17, 31, 32, 33, 63, 64, 65, n - 1, n, n + 1, the longest k the table
// takes and random k, by the fixed-base
// table and by the windowed method it replaces for the base point.
TEST(PrimeFixedBase, EqualsTheWindowMethodOnEdgeAndRandomScalars) {
  std::mt19937_64 rng(41);
  onEveryCurveAndKernel([&](const TGostcurve& c) {
    std::vector<TBigInt> ks;
    for (uint32_t small : {0u, 1u, 2u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u}) {
      TBigInt k;
      ISetUI32(k, small);
      ks.push_back(k);
    }
    TBigInt nMinus1(c.n);
    ISubUI32(nMinus1, 1);
    for (int delta : {-1, 0, 1}) {
      TBigInt k(c.n);
      if (delta < 0) ISubUI32(k, 1);
      if (delta > 0) IAddUI32(k, 1);
      ks.push_back(k);
    }
    TBigInt longest;
    ISetOne(longest);
    // The table's reach: n's bits and one more, in whole 6-bit windows, less the sign bit.
    IShl(longest, 6 * ((IBitSize(c.n) + 6) / 6) - 1);
    ISubUI32(longest, 1);
    ks.push_back(longest);
    for (int i = 0; i < 4; ++i) ks.push_back(randomBelow(rng, c.n));
    for (const TBigInt& k : ks) {
      Tgostpoint got, want;
      ASSERT_TRUE(primeMulFixedBase(c, c.bp, k, got)) << IStr(k);
      ASSERT_TRUE(primeMulFixedWindow(c, c.bp, k, want));
      EXPECT_EQ(IIsZero(got.Z), IIsZero(want.Z)) << IStr(k);
      if (!IIsZero(want.Z)) {
        EXPECT_EQ(ICompare(got.X, want.X), 0) << IStr(k);
        EXPECT_EQ(ICompare(got.Y, want.Y), 0) << IStr(k);
        EXPECT_TRUE(IIsOne(got.Z));
      }
      Tgostpoint viaMul;
      primeMul(c, c.bp, k, viaMul);
      EXPECT_EQ(ICompare(viaMul.X, got.X), 0);
      EXPECT_EQ(ICompare(viaMul.Z, got.Z), 0);
    }
    // n - 1 gives -G; a k longer than the table, a negative k and a point other than G are
    // left to the other methods.
    Tgostpoint R;
    ASSERT_TRUE(primeMulFixedBase(c, c.bp, nMinus1, R));
    TBigInt sum;
    IAdd3(sum, R.Y, c.bp.Y);
    EXPECT_EQ(ICompare(R.X, c.bp.X), 0);
    EXPECT_EQ(ICompare(sum, c.pfield), 0);
    TBigInt tooLong(longest);
    IAddUI32(tooLong, 1);
    EXPECT_FALSE(primeMulFixedBase(c, c.bp, tooLong, R));
    primeMul(c, c.bp, tooLong, R);
    expectSame(R, affineMul(c, baseAffine(c), tooLong));
    TBigInt negative;
    ISetUI32(negative, 1);
    INeg(negative);
    EXPECT_FALSE(primeMulFixedBase(c, c.bp, negative, R));
    Tgostpoint twoG;
    TBigInt two;
    ISetUI32(two, 2);
    primeMul(c, c.bp, two, twoG);
    EXPECT_FALSE(primeMulFixedBase(c, twoG, two, R));
  });
}

// The secret fixed-base multiple adds its first windows by the incomplete addition, which
// fails where the sum so far is +-the entry; every k up to 2 n (up to 3 times G's order) on
// two small a = -3 curves. Over GF(8209) with b = 37, G = (3, 3431) of prime order 8311, the
// third window's entries 2 64^2 G = -119 G and 4 64^2 G = -238 G meet such sums (k = 8073
// among them); over GF(1523) with b = 8, G = (2, 489) of order 1567 given with the prime
// n = 140009, which is not G's order, the second window's 24 64 G = -31 G does (k = 1505 among
// them). Found by counting the points of each curve.
TEST(PrimeFixedBase, SmallCurvesAgreeWithTheTextbookLawForEveryScalar) {
  struct Small {
    uint32_t p, b, x, y, n, order;
  };
  const Small curves[] = {{8209, 37, 3, 3431, 8311, 8311}, {1523, 8, 2, 489, 140009, 1567}};
  for (const Small& s : curves) {
    SCOPED_TRACE(s.p);
    TGostcurve c;
    ISetUI32(c.pfield, s.p);
    ISetUI32(c.A, s.p - 3);
    ISetUI32(c.B, s.b);
    ISetUI32(c.n, s.n);
    ISetUI32(c.bp.X, s.x);
    ISetUI32(c.bp.Y, s.y);
    ISetOne(c.bp.Z);
    ASSERT_TRUE(primeIsOnCurve(c, c.bp));
    const Affine g = baseAffine(c);
    TBigInt order;
    ISetUI32(order, s.order);
    ASSERT_TRUE(affineMul(c, g, order).infinity);
    Affine want;  // k G
    for (uint32_t k = 0; k <= (s.n == s.order ? 2 : 3) * s.order; ++k) {
      SCOPED_TRACE(k);
      TBigInt kk;
      ISetUI32(kk, k);
      Tgostpoint got;
      ASSERT_TRUE(primeMulFixedBase(c, c.bp, kk, got));
      expectSame(got, want);
      want = affineAdd(c, want, g);
    }
  }
}

// The same parameters given explicitly share the named curve's table; a curve differing only
// in its base point gets its own.
TEST(PrimeFixedBase, TablesFollowTheCurveValues) {
  const TGostcurve named = namedCurve("1.2.840.10045.3.1.7");
  TGostcurve other = named;
  TBigInt two;
  ISetUI32(two, 2);
  primeMul(named, named.bp, two, other.bp);  // 2G: the same order n
  std::mt19937_64 rng(5);
  const TBigInt k = randomBelow(rng, named.n);
  Tgostpoint a, b;
  ASSERT_TRUE(primeMulFixedBase(other, other.bp, k, a));
  ASSERT_TRUE(primeMulFixedWindow(other, other.bp, k, b));
  EXPECT_EQ(ICompare(a.X, b.X), 0);
  EXPECT_EQ(ICompare(a.Y, b.Y), 0);
  ASSERT_TRUE(primeMulFixedBase(named, named.bp, k, a));
  ASSERT_TRUE(primeMulFixedWindow(named, named.bp, k, b));
  EXPECT_EQ(ICompare(a.X, b.X), 0);
}

// Verification builds a curve's table only when it meets the curve a second time; both
// passes give the same point.
TEST(PrimeFixedBase, VerificationBuildsTheTableOnTheSecondUse) {
  TGostcurve c = namedCurve("1.3.132.0.10");  // secp256k1 with base point 3G: a new curve
  TBigInt three;
  ISetUI32(three, 3);
  Tgostpoint g3;
  primeMulBinary(c, c.bp, three, g3);
  c.bp = g3;
  std::mt19937_64 rng(53);
  const TBigInt k = randomBelow(rng, c.n);
  const TBigInt l = randomBelow(rng, c.n);
  Tgostpoint Q;
  primeMulBinary(c, c.bp, randomBelow(rng, c.n), Q);
  const Affine q = affineOf(Q);
  const Affine want = affineAdd(c, affineMul(c, baseAffine(c), k), affineMul(c, q, l));
  ASSERT_FALSE(primeFixedBaseCached(c));
  Tgostpoint R;
  primeMulAdd(c, c.bp, k, Q, l, R);
  expectSame(R, want);
  EXPECT_FALSE(primeFixedBaseCached(c));
  primeMulAdd(c, c.bp, k, Q, l, R);
  expectSame(R, want);
  EXPECT_TRUE(primeFixedBaseCached(c));
}

// The nonce inverse by exponentiation against GMP's inverse, and 0 refused; a composite n
// (explicit parameters can have one) goes to GMP's inverse.
// k G and k^-1 taken together, as signing takes them, against primeMulBinary and GMP's inverse.
void expectNonceParts(const TGostcurve& c, const TBigInt& k) {
  Tgostpoint R, want;
  TBigInt kinv, inverse(k);
  ASSERT_TRUE(primeMulBaseInvert(c, k, R, kinv));
  ASSERT_TRUE(IInvMod(inverse, c.n));
  EXPECT_EQ(ICompare(kinv, inverse), 0) << IStr(k);
  primeMulBinary(c, c.bp, k, want);
  EXPECT_EQ(ICompare(R.X, want.X), 0) << IStr(k);
  EXPECT_EQ(ICompare(R.Y, want.Y), 0) << IStr(k);
  EXPECT_EQ(ICompare(R.Z, want.Z), 0) << IStr(k);
}

TEST(PrimeFixedBase, OrderInverseEqualsTheIntegerInverse) {
  std::mt19937_64 rng(47);
  for (bool portable : {false, true}) {
    SCOPED_TRACE(portable ? "portable kernel" : "default kernel");
    const KernelChoice kernel(portable);
    for (const auto& [name, c] : allCurves()) {
      SCOPED_TRACE(name);
      TBigInt nm1(c.n), one, two;
      ISubUI32(nm1, 1);
      ISetOne(one);
      ISetUI32(two, 2);
      for (const TBigInt& k : {one, two, nm1, randomBelow(rng, c.n), randomBelow(rng, c.n)}) {
        TBigInt got(k), want(k);
        ASSERT_TRUE(primeInvertOrder(c, got));
        ASSERT_TRUE(IInvMod(want, c.n));
        EXPECT_EQ(ICompare(got, want), 0) << IStr(k);
        expectNonceParts(c, k);
      }
      TBigInt zero, zeroInv;
      EXPECT_FALSE(primeInvertOrder(c, zero));
      Tgostpoint R;
      EXPECT_FALSE(primeMulBaseInvert(c, zero, R, zeroInv));
      EXPECT_TRUE(IIsZero(R.Z));
    }
    TGostcurve composite = namedCurve("1.2.840.10045.3.1.7");
    IMulUI32(composite.n, 3);
    TBigInt k, want;
    ISetUI32(k, 5);
    IAssign(want, k);
    ASSERT_TRUE(IInvMod(want, composite.n));
    expectNonceParts(composite, k);
    ASSERT_TRUE(primeInvertOrder(composite, k));
    EXPECT_EQ(ICompare(k, want), 0);
  }
}

// u1 G + u2 Q by the table and the width-5 NAF against the textbook law, with zero, one, n - 1,
// n and over-long scalars, Q = G, Q = -G and Q = 2G among them.
TEST(PrimeFixedBase, JointPublicMultiplesOnEdgeCases) {
  std::mt19937_64 rng(43);
  onEveryCurveAndKernel([&](const TGostcurve& c) {
    const Affine g = baseAffine(c);
    Tgostpoint Q;
    primeMul(c, c.bp, randomBelow(rng, c.n), Q);
    Tgostpoint G = c.bp;
    Tgostpoint negG = c.bp;
    ISub3(negG.Y, c.pfield, c.bp.Y);
    Tgostpoint twoG;
    primeDouble(c, c.bp, twoG);
    primeToAffine(c, twoG);
    TBigInt zero, one, nm1(c.n), wide;
    ISetOne(one);
    ISubUI32(nm1, 1);
    ISetOne(wide);
    IShl(wide, 575);
    IAdd(wide, randomBelow(rng, c.n));
    const TBigInt r1 = randomBelow(rng, c.n);
    const TBigInt r2 = randomBelow(rng, c.n);
    for (const Tgostpoint* q : {&Q, &G, &negG, &twoG}) {
      const Affine qa = affineOf(*q);
      const std::pair<const TBigInt*, const TBigInt*> cases[] = {
          {&r1, &r2},  {&zero, &r2}, {&r1, &zero}, {&zero, &zero}, {&one, &one}, {&nm1, &one},
          {&c.n, &r2}, {&r1, &c.n},  {&nm1, &nm1}, {&wide, &r2},   {&r1, &wide}};
      for (const auto& [k, l] : cases) {
        Tgostpoint R;
        primeMulAdd(c, c.bp, *k, *q, *l, R);
        expectSame(R, affineAdd(c, affineMul(c, g, *k), affineMul(c, qa, *l)));
      }
    }
  });
}

// x(k G + l Q) mod n against r without the affine point: over GF(1123) with a = -3, b = 57
// the point G = (1, 130) has prime order 1061 < p, so x mod n is x - n for x of 1061 and
// more; every k with l = 0 and with l = 7 and Q = 5 G, the sum's own r, another r, and the
// point at infinity (found by counting the curve's points). Then the named curves' random
// and edge cases.
TEST(PrimeFixedBase, CompareXMatchesTheAffineSumModN) {
  const auto check = [](const TGostcurve& c, const Tgostpoint& Q, const TBigInt& k,
                        const TBigInt& l, const Affine& want) {
    SCOPED_TRACE(IStr(k));
    TBigInt r;
    ISetOne(r);
    if (want.infinity) {
      EXPECT_EQ(primeMulAddCompareX(c, c.bp, k, Q, l, r), MulAddX::kInfinity);
      return;
    }
    IAssign(r, want.x);
    IMod(r, c.n);
    if (IIsZero(r)) return;  // no signature has r = 0
    EXPECT_EQ(primeMulAddCompareX(c, c.bp, k, Q, l, r), MulAddX::kEqual);
    TBigInt other(r);
    IAddUI32(other, 1);
    if (ICompare(other, c.n) == 0) ISetOne(other);
    EXPECT_EQ(primeMulAddCompareX(c, c.bp, k, Q, l, other), MulAddX::kDiffers);
  };
  TGostcurve c;
  ISetUI32(c.pfield, 1123);
  ISetUI32(c.A, 1120);
  ISetUI32(c.B, 57);
  ISetUI32(c.n, 1061);
  ISetUI32(c.bp.X, 1);
  ISetUI32(c.bp.Y, 130);
  ISetOne(c.bp.Z);
  ASSERT_TRUE(primeIsOnCurve(c, c.bp));
  const Affine g = baseAffine(c);
  ASSERT_TRUE(affineMul(c, g, c.n).infinity);
  TBigInt five, seven, zero;
  ISetUI32(five, 5);
  ISetUI32(seven, 7);
  Tgostpoint Q;
  primeMul(c, c.bp, five, Q);
  const Affine lq = affineMul(c, affineOf(Q), seven);
  Affine kg;              // k G
  std::size_t above = 0;  // sums whose x is n or more
  for (uint32_t k = 0; k <= 1061; ++k) {
    TBigInt kk;
    ISetUI32(kk, k);
    check(c, Q, kk, zero, kg);
    const Affine both = affineAdd(c, kg, lq);
    check(c, Q, kk, seven, both);
    if (!both.infinity && ICompare(both.x, c.n) >= 0) ++above;
    kg = affineAdd(c, kg, g);
  }
  EXPECT_GT(above, 0u);
  std::mt19937_64 rng(53);
  onEveryCurveAndKernel([&](const TGostcurve& nc) {
    Tgostpoint P;
    primeMul(nc, nc.bp, randomBelow(rng, nc.n), P);
    TBigInt nm1(nc.n);
    ISubUI32(nm1, 1);
    const TBigInt r1 = randomBelow(rng, nc.n);
    const TBigInt r2 = randomBelow(rng, nc.n);
    const Affine pa = affineOf(P);
    const Affine ga = baseAffine(nc);
    const std::pair<const TBigInt*, const TBigInt*> cases[] = {
        {&r1, &r2}, {&nm1, &r2}, {&r1, &zero}};
    for (const auto& [k, l] : cases)
      check(nc, P, *k, *l, affineAdd(nc, affineMul(nc, ga, *k), affineMul(nc, pa, *l)));
    // k G + (n - k) G is the point at infinity.
    TBigInt rest(nc.n);
    ISub(rest, r1);
    check(nc, nc.bp, r1, rest, Affine{});
  });
}

// Points of odd order 3 to 15 on curves over GF(1009), as explicit parameters could carry: the
// width-5 NAF's table of odd multiples meets the point at infinity, and the digits are added
// one multiple of P at a time instead, negative digits as -P. Every k up to 200 against the
// textbook law. (Even orders are left out: the complete additions hold only on a group without
// points of order 2.)
TEST(PrimeNaf, SmallOddOrderPointsAgreeWithTheTextbookLaw) {
  struct SmallOrder {
    uint32_t order, a, b, x, y;
  };
  const SmallOrder points[] = {{3, 0, 1, 0, 1},    {5, 1, 3, 101, 35},  {7, 0, 4, 25, 245},
                               {9, 0, 2, 40, 38},  {11, 1, 1, 27, 192}, {13, 0, 2, 271, 489},
                               {15, 1, 6, 56, 180}};
  for (const SmallOrder& s : points) {
    SCOPED_TRACE(s.order);
    // No base point and no n: the curve has no fixed-base table, every term takes the NAF.
    TGostcurve c;
    ISetUI32(c.pfield, 1009);
    ISetUI32(c.A, s.a);
    ISetUI32(c.B, s.b);
    Tgostpoint P;
    ISetUI32(P.X, s.x);
    ISetUI32(P.Y, s.y);
    ISetOne(P.Z);
    ASSERT_TRUE(primeIsOnCurve(c, P));
    const Affine pa = affineOf(P);
    for (uint32_t j = 1; j <= s.order; ++j) {
      TBigInt jj;
      ISetUI32(jj, j);
      ASSERT_EQ(affineMul(c, pa, jj).infinity, j == s.order) << j;
    }
    const TBigInt zero;
    for (uint32_t k = 0; k <= 200; ++k) {
      SCOPED_TRACE(k);
      TBigInt kk;
      ISetUI32(kk, k);
      Tgostpoint R;
      primeMulAdd(c, P, kk, P, zero, R);
      expectSame(R, affineMul(c, pa, kk));
    }
  }
}

// The same points with n set to their order: no table of odd multiples, so x(k P + l P) mod n
// is compared against r on the homogeneous sum kept out of the NAF chain (X = v Z), for every k
// below the order with l = 0 and l = 1; p = 1009 is many times n, so most x take several
// candidates v = r, r + n, ... to meet.
TEST(PrimeNaf, SmallOrderCompareXMatchesTheAffineSumModN) {
  struct SmallOrder {
    uint32_t order, a, b, x, y;
  };
  const SmallOrder points[] = {{3, 0, 1, 0, 1},
                               {5, 1, 3, 101, 35},
                               {7, 0, 4, 25, 245},
                               {11, 1, 1, 27, 192},
                               {13, 0, 2, 271, 489}};
  for (const SmallOrder& s : points) {
    SCOPED_TRACE(s.order);
    TGostcurve c;
    ISetUI32(c.pfield, 1009);
    ISetUI32(c.A, s.a);
    ISetUI32(c.B, s.b);
    ISetUI32(c.n, s.order);
    Tgostpoint P;
    ISetUI32(P.X, s.x);
    ISetUI32(P.Y, s.y);
    ISetOne(P.Z);
    ASSERT_TRUE(primeIsOnCurve(c, P));
    const Affine pa = affineOf(P);
    for (uint32_t l = 0; l <= 1; ++l) {
      for (uint32_t k = 1; k + l <= s.order; ++k) {
        SCOPED_TRACE(k);
        TBigInt kk, ll, sum, r;
        ISetUI32(kk, k);
        ISetUI32(ll, l);
        ISetUI32(sum, k + l);
        ISetOne(r);
        const Affine want = affineMul(c, pa, sum);
        if (want.infinity) {
          EXPECT_EQ(primeMulAddCompareX(c, P, kk, P, ll, r), MulAddX::kInfinity);
          continue;
        }
        IAssign(r, want.x);
        IMod(r, c.n);
        if (IIsZero(r)) continue;  // no signature has r = 0
        EXPECT_EQ(primeMulAddCompareX(c, P, kk, P, ll, r), MulAddX::kEqual);
        TBigInt other(r);
        IAddUI32(other, 1);
        if (ICompare(other, c.n) == 0) ISetOne(other);
        if (ICompare(other, r) != 0) {
          EXPECT_EQ(primeMulAddCompareX(c, P, kk, P, ll, other), MulAddX::kDiffers);
        }
      }
    }
  }
}

// l = n + 2 d, with d = -n mod 32 taken in [-15, 15], has d as its lowest NAF digit, and the sum
// of the digits above it is l - d = d (mod n): the NAF adds d Q to an accumulator equal to d Q,
// the mixed addition's doubling case. Also with that digit moved up by a factor 2^7.
TEST(PrimeNaf, AddingAPointEqualToTheAccumulatorDoubles) {
  std::mt19937_64 rng(47);
  onEveryCurveAndKernel([&](const TGostcurve& c) {
    Tgostpoint Q;
    primeMul(c, c.bp, randomBelow(rng, c.n), Q);
    const Affine qa = affineOf(Q);
    const int d = [&] {
      const int m = (32 - static_cast<int>(IModUI32(c.n, 32))) % 32;
      return m >= 16 ? m - 32 : m;
    }();
    TBigInt l(c.n);
    if (d > 0)
      IAddUI32(l, static_cast<uint32_t>(2 * d));
    else
      ISubUI32(l, static_cast<uint32_t>(-2 * d));
    for (std::size_t shift : {0, 7}) {
      SCOPED_TRACE(shift);
      TBigInt scalar(l);
      IShl(scalar, shift);
      Tgostpoint R;
      primeMulAdd(c, c.bp, TBigInt(), Q, scalar, R);
      expectSame(R, affineMul(c, qa, scalar));
    }
  });
}

// ---- the Jacobian operations ----

TEST(PrimeCurveArithmetic, DoublingAdditionAndSmallMultiples) {
  for (const char* oid : {"1.2.840.10045.3.1.7", "1.3.132.0.10"}) {
    SCOPED_TRACE(oid);
    const TGostcurve c = namedCurve(oid);
    const Affine g2 = affineAdd(c, baseAffine(c), baseAffine(c));
    Tgostpoint D;
    primeDouble(c, c.bp, D);
    primeToAffine(c, D);
    expectSame(D, g2);
    TBigInt two;
    ISetUI32(two, 2);
    Tgostpoint R;
    primeMul(c, c.bp, two, R);
    expectSame(R, g2);
    // P + P through the mixed addition is 2P; P + (-P) is the point at infinity.
    primeAddMixed(c, c.bp, c.bp, R);
    primeToAffine(c, R);
    expectSame(R, g2);
    Tgostpoint neg = c.bp;
    ISub3(neg.Y, c.pfield, c.bp.Y);
    primeAddMixed(c, c.bp, neg, R);
    EXPECT_TRUE(IIsZero(R.Z));
    // A Jacobian 2G plus G is 3G.
    primeDouble(c, c.bp, D);
    primeAddMixed(c, D, c.bp, R);
    primeToAffine(c, R);
    expectSame(R, affineAdd(c, g2, baseAffine(c)));
    // Zero and the point at infinity.
    TBigInt zero;
    primeMul(c, c.bp, zero, R);
    EXPECT_TRUE(IIsZero(R.Z));
    Tgostpoint inf;
    primeDouble(c, inf, R);
    EXPECT_TRUE(IIsZero(R.Z));
  }
}

// ---- point octets ----

TEST(PrimePointOctets, UncompressedCompressedAndHybridForms) {
  std::mt19937_64 rng(7);
  // P-224 (p = 1 mod 8), secp224k1 (p = 5 mod 8), P-256 (p = 3 mod 4).
  for (const char* oid : {"1.3.132.0.33", "1.3.132.0.32", "1.2.840.10045.3.1.7"}) {
    SCOPED_TRACE(oid);
    const TGostcurve c = namedCurve(oid);
    Tgostpoint Q;
    primeMul(c, c.bp, randomBelow(rng, c.n), Q);
    for (const Tgostpoint* point : {&c.bp, static_cast<const Tgostpoint*>(&Q)}) {
      const Bytes x = coordinate(c, point->X);
      const Bytes y = coordinate(c, point->Y);
      const uint8_t parity = IIsOdd(point->Y) ? 1 : 0;
      for (const Bytes& form :
           {test::cat({{0x04}, x, y}), test::cat({{uint8_t(0x06 | parity)}, x, y}),
            test::cat({{uint8_t(0x02 | parity)}, x}),
            // The hybrid parity bit is not checked.
            test::cat({{uint8_t(0x07 ^ parity)}, x, y})}) {
        Tgostpoint P;
        ASSERT_EQ(decodePrimePoint(c, form, 0, P, form.size()), 0) << test::toHex(form);
        EXPECT_EQ(ICompare(P.X, point->X), 0);
        EXPECT_EQ(ICompare(P.Y, point->Y), 0);
        EXPECT_TRUE(IIsOne(P.Z));
      }
      // The other parity gives -P.
      const Bytes other = test::cat({{uint8_t(0x03 ^ parity)}, x});
      Tgostpoint P;
      ASSERT_EQ(decodePrimePoint(c, other, 0, P, other.size()), 0);
      TBigInt sum;
      IAdd3(sum, P.Y, point->Y);
      EXPECT_EQ(ICompare(sum, c.pfield), 0);
    }
    // Infinity, unknown first octets, lengths other than the exact ones, x on no point.
    Tgostpoint P;
    const Bytes zero = {0x00};
    ASSERT_EQ(decodePrimePoint(c, zero, 0, P, 1), 0);
    EXPECT_TRUE(IIsZero(P.Z));
    EXPECT_TRUE(IIsOne(P.Y));
    const Bytes x = coordinate(c, c.bp.X);
    const Bytes y = coordinate(c, c.bp.Y);
    for (const Bytes& bad :
         {test::cat({{0x01}, x}), test::cat({{0x05}, x, y}), Bytes{0x00, 0x00},
          test::cat({{0x02}, x, {0x00}}), test::cat({{0x04}, x, y, {0x00}}), test::cat({{0x04}, x}),
          test::cat({{0x02}, Bytes(x.size(), 0xFF)}), Bytes{}}) {
      EXPECT_EQ(decodePrimePoint(c, bad, 0, P, bad.size()), -1) << test::toHex(bad);
    }
    // A length beyond the bytes given.
    const Bytes full = test::cat({{0x04}, x, y});
    EXPECT_EQ(decodePrimePoint(c, full, 1, P, full.size()), -1);
    // An x with no point on the curve.
    TBigInt nx;
    int found = 0;
    for (uint32_t v = 1; v < 64 && found == 0; ++v) {
      ISetUI32(nx, v);
      TBigInt alpha;
      ISqr2(alpha, nx);
      IAdd(alpha, c.A);
      IMul(alpha, nx);
      IAdd(alpha, c.B);
      IMod(alpha, c.pfield);
      if (IJacobi(alpha, c.pfield) == -1) found = 1;
    }
    ASSERT_EQ(found, 1);
    const Bytes noPoint = test::cat({{0x02}, coordinate(c, nx)});
    EXPECT_EQ(decodePrimePoint(c, noPoint, 0, P, noPoint.size()), -1);
  }
}

// ---- AlgorithmIdentifiers and explicit parameters ----

struct ExplicitParts {
  TBigInt p, a, b, n;
  Bytes base;
  std::string fieldType = "1.2.840.10045.1.1";
  uint64_t version = 1;
};

Bytes explicitParams(const ExplicitParts& e, std::size_t coord) {
  auto be = [&](const TBigInt& v) {
    Bytes out(std::max(coord, (IBitSize(v) + 7) / 8));
    EXPECT_TRUE(IStoreToBufBE(v, out));
    return out;
  };
  der::DerBuilder b;
  b.element(der::kTagSequence, [&] {
    b.addUnsignedInteger(e.version);
    b.element(der::kTagSequence, [&] {
      b.addOid(e.fieldType);
      b.addUnsignedInteger(be(e.p));
    });
    b.element(der::kTagSequence, [&] {
      b.addOctetString(be(e.a));
      b.addOctetString(be(e.b));
    });
    b.addOctetString(e.base);
    b.addUnsignedInteger(be(e.n));
    b.addUnsignedInteger(1);
  });
  Bytes out;
  EXPECT_TRUE(b.finish(out));
  return out;
}

ExplicitParts partsOf(const TGostcurve& c) {
  ExplicitParts e;
  e.p = c.pfield;
  e.a = c.A;
  e.b = c.B;
  e.n = c.n;
  e.base = test::cat({{0x04}, coordinate(c, c.bp.X), coordinate(c, c.bp.Y)});
  return e;
}

TEST(PrimeDomainParameters, NamedAndRefusedIdentifiers) {
  TGostcurve c;
  std::string alg;
  EXPECT_EQ(readPrimeDomainParameters(algIdWithCurve("1.3.132.0.39"), c, alg), -1);  // binary
  EXPECT_EQ(readPrimeDomainParameters(algIdWithCurve("1.2.3.4"), c, alg), -1);
  der::DerBuilder b;
  b.element(der::kTagSequence, [&] {
    b.addOid(kEcPublicKeyOid);
    b.addNull();
  });
  Bytes nullParams;
  ASSERT_TRUE(b.finish(nullParams));
  EXPECT_EQ(readPrimeDomainParameters(nullParams, c, alg), -1);
  der::DerBuilder b2;
  b2.element(der::kTagSequence, [&] { b2.addOid(kEcPublicKeyOid); });
  Bytes noParams;
  ASSERT_TRUE(b2.finish(noParams));
  EXPECT_EQ(readPrimeDomainParameters(noParams, c, alg), -1);
  // A NULL before the curve is skipped.
  der::DerBuilder b3;
  b3.element(der::kTagSequence, [&] {
    b3.addOid("1.2.804.2.1.1.1.1.3.7");
    b3.addNull();
    b3.addOid("1.2.840.10045.3.1.7");
  });
  Bytes withNull;
  ASSERT_TRUE(b3.finish(withNull));
  ASSERT_EQ(readPrimeDomainParameters(withNull, c, alg), 0);
  EXPECT_EQ(alg, "1.2.804.2.1.1.1.1.3.7");
  EXPECT_EQ(IBitSize(c.n), 256u);
  for (const Bytes& bad : {Bytes{}, Bytes{0x31, 0x00}, Bytes{0x30, 0x03, 0x02, 0x01, 0x00}})
    EXPECT_EQ(readPrimeDomainParameters(bad, c, alg), -1);
}

TEST(PrimeDomainParameters, MalformedExplicitParametersAreRefused) {
  const TGostcurve p256 = namedCurve("1.2.840.10045.3.1.7");
  const std::size_t L = coordinateOctets(p256);
  TGostcurve c;
  ASSERT_EQ(decodePrimeParams(explicitParams(partsOf(p256), L), 0, c), 0);

  ExplicitParts e = partsOf(p256);
  e.fieldType = "1.2.840.10045.1.2";
  EXPECT_EQ(decodePrimeParams(explicitParams(e, L), 0, c), -3);
  std::string alg;
  EXPECT_EQ(readPrimeDomainParameters(algIdWithParams(explicitParams(e, L)), c, alg), -2);
  e = partsOf(p256);
  e.version = 2;
  EXPECT_EQ(decodePrimeParams(explicitParams(e, L), 0, c), -1);

  // p = 0, p even, p = 3, p composite (a square, for which no square root search would end);
  // each with an uncompressed and a compressed base point.
  TBigInt evenP(p256.pfield);
  IAddUI32(evenP, 1);
  std::vector<std::pair<const char*, TBigInt>> badP;
  badP.emplace_back("p=0", TBigInt());
  badP.emplace_back("even p", evenP);
  badP.emplace_back("p=3", hexInt("03"));
  badP.emplace_back("p=25", hexInt("19"));
  TBigInt large;  // 2^1279 - 1, a prime beyond the largest field read
  ISetOne(large);
  IShl(large, 1279);
  ISubUI32(large, 1);
  badP.emplace_back("p above 1024 bits", large);
  for (const auto& [name, p] : badP) {
    SCOPED_TRACE(name);
    ExplicitParts m = partsOf(p256);
    m.p = p;
    EXPECT_EQ(decodePrimeParams(explicitParams(m, L), 0, c), -2);
    m.base = test::cat({{0x02}, coordinate(p256, p256.bp.X)});
    EXPECT_EQ(decodePrimeParams(explicitParams(m, L), 0, c), -2);
    EXPECT_EQ(readPrimeDomainParameters(algIdWithParams(explicitParams(m, L)), c, alg), -2);
  }
  for (uint32_t n : {0u, 1u}) {
    ExplicitParts m = partsOf(p256);
    ISetUI32(m.n, n);
    EXPECT_EQ(decodePrimeParams(explicitParams(m, L), 0, c), -2) << n;
  }
  // A base point off the curve.
  ExplicitParts off = partsOf(p256);
  off.base.back() ^= 1;
  EXPECT_EQ(decodePrimeParams(explicitParams(off, L), 0, c), -2);
}

TEST(PrimeDomainParameters, TruncatedAndInflatedFixturesFailCleanly) {
  for (const char* section : {"P-256", "secp160r1", "P-521"}) {
    SCOPED_TRACE(section);
    Bytes params;
    for (const auto& v : opensslCurves())
      if (v.section == section) params = v.hex("Explicit");
    ASSERT_FALSE(params.empty());
    TGostcurve c;
    for (std::size_t len = 0; len < params.size(); ++len) {
      const Bytes cut(params.begin(), params.begin() + static_cast<std::ptrdiff_t>(len));
      EXPECT_NE(decodePrimeParams(cut, 0, c), 0) << len;
    }
    // Each length byte bumped: the element overruns its parent or the input.
    std::vector<std::size_t> lengths;
    lengthPositions(params, 0, params.size(), lengths);
    EXPECT_GT(lengths.size(), 10u);
    for (std::size_t at : lengths) {
      Bytes bumped = params;
      ++bumped[at];
      EXPECT_NE(decodePrimeParams(bumped, 0, c), 0) << at;
      std::string oid;
      EXPECT_EQ(readPrimeDomainParameters(algIdWithParams(bumped), c, oid), -2) << at;
    }
  }
}

}  // namespace
}  // namespace pkit
