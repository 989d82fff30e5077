// The constant-time scalar multiplication gives exactly the points of the variable-time one,
// on every default curve and kernel, for the scalars that reach its special cases.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "pubkey/dstu4145.h"
#include "pubkey/dstu_curves.h"
#include "pubkey/ec_binary.h"
#include "pubkey/ec_binary_internal.h"
#include "pubkey/gf2m_internal.h"

namespace pkit {
namespace {

TECurvebin curveOf(int index) {
  TECurvebin c;
  EXPECT_TRUE(dstuCurveFromIndex(index, c));
  return c;
}

void expectSameBytes(const TECpointbin& a, const TECpointbin& b) {
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.y, b.y);
  EXPECT_EQ(a.z, b.z);
}

TBigInt power2(std::size_t bit) {
  TBigInt v;
  IBitSet(v, bit);
  return v;
}

TBigInt sumOf(const TBigInt& a, int64_t b) {
  TBigInt r;
  IAssign(r, a);
  if (b >= 0)
    IAddUI32(r, static_cast<uint32_t>(b));
  else
    ISubUI32(r, static_cast<uint32_t>(-b));
  return r;
}

// A scalar whose fixed-window sum reaches R = Q before an addition: with B = 2^w, c = d B^i - n
// in the low windows and the digit d at window i, the partial sum c P equals d B^i P.
bool doublingCaseScalar(const TBigInt& n, TBigInt& k) {
  constexpr std::size_t w = kFixedWindowBits;
  for (std::size_t i = 1; w * i < IBitSize(n) + w; ++i) {
    const TBigInt b = power2(w * i);
    TBigInt d, rest;
    IAssign(d, n);
    IDivMod(d, b, rest);
    TBigInt half = power2(w * i - 1);
    if (ICompare(rest, half) >= 0) IAddUI32(d, 1);  // d = round(n / B^i)
    if (ICompareUI32(d, 1) < 0 || ICompareUI32(d, (1u << (w - 1)) - 1) > 0) continue;
    // c = d B^i - n must lie well inside the range of the low windows' signed sums.
    TBigInt c;
    IMul3(c, d, b);
    ISub(c, n);
    TBigInt bound = power2(w * i - 2);
    TBigInt mag;
    IAssign(mag, c);
    IAbs(mag);
    if (ICompare(mag, bound) >= 0) continue;
    IAssign(k, c);
    TBigInt db;
    IMul3(db, d, b);
    IAdd(k, db);  // k = 2 d B^i - n
    return ISign(k) > 0;
  }
  return false;
}

std::vector<TBigInt> specialScalars(const TECurvebin& c) {
  const TBigInt& n = *c.EcOrder;
  const std::size_t m = static_cast<std::size_t>(c.ecgf.Fdegree);
  std::vector<TBigInt> ks;
  ks.emplace_back();  // zero
  for (int64_t v : {1, 2, 3, 15, 16, 17, 31, 32, 33, 63, 64, 65}) ks.push_back(sumOf(TBigInt(), v));
  for (int64_t v : {-2, -1, 0, 1, 2}) ks.push_back(sumOf(n, v));
  TBigInt twoN;
  IAdd3(twoN, n, n);
  ks.push_back(twoN);
  ks.push_back(power2(m + 1));
  ks.push_back(sumOf(power2(m + 2), -1));
  ks.push_back(power2(m + 2));  // past the fixed length
  ks.push_back(sumOf(power2(m + 40), 5));
  ks.push_back(sumOf(power2(IBitSize(n) - 2), 1));
  ks.push_back(sumOf(power2(IBitSize(n) - 1), -1));
  TBigInt k;
  if (doublingCaseScalar(n, k)) ks.push_back(k);
  return ks;
}

TEST(EcBinaryConstantTime, EqualsTheVariableTimePointsByteForByte) {
  std::mt19937_64 rng(21);
  for (int index = 0; index < 11; ++index) {
    SCOPED_TRACE(index);
    const TECurvebin c = curveOf(index);
    std::vector<TBigInt> ks = specialScalars(c);
    for (int round = 0; round < 4; ++round) {
      std::vector<uint8_t> bytes((IBitSize(*c.EcOrder) + 7) / 8);
      for (auto& b : bytes) b = static_cast<uint8_t>(rng());
      TBigInt k;
      ILoadFromBuf(k, bytes);
      ks.push_back(k);
    }
    const TECpointbin q = ecMul(c, c.BasePoint, ks.back());  // off the fixed table
    // The portable round also scans the tables on the plain word loop.
    for (bool portable : {false, true}) {
      gf2fast::testseam::usePortableKernel(portable);
      ectestseam::useGenericScan(portable);
      for (const TBigInt& k : ks) {
        SCOPED_TRACE(IStr(k));
        expectSameBytes(ecMulSecret(c, c.BasePoint, k), ecMul(c, c.BasePoint, k));
        expectSameBytes(ecMulSecret(c, q, k), ecMul(c, q, k));
      }
    }
    gf2fast::testseam::usePortableKernel(false);
    ectestseam::useGenericScan(false);
  }
}

// Signing's h x(k G) equals h times the x of the whole point, for the
// scalars below n (zero gives x = 0), on both kernels; an untrusted order is refused.
TEST(EcBinaryConstantTime, SigningXEqualsTheWholePoints) {
  std::mt19937_64 rng(27);
  for (int index = 0; index < 11; ++index) {
    SCOPED_TRACE(index);
    const TECurvebin c = curveOf(index);
    const TBigInt& n = *c.EcOrder;
    std::vector<TBigInt> ks;
    for (int64_t v : {0, 1, 2, 3, 63, 64, 65}) ks.push_back(sumOf(TBigInt(), v));
    for (int64_t v : {-2, -1}) ks.push_back(sumOf(n, v));
    ks.push_back(sumOf(power2(IBitSize(n) - 2), 1));
    for (int round = 0; round < 3; ++round) {
      std::vector<uint8_t> bytes((IBitSize(n) - 1 + 7) / 8);
      for (auto& b : bytes) b = static_cast<uint8_t>(rng());
      TBigInt k;
      ILoadFromBuf(k, bytes);
      ICut(k, IBitSize(n) - 1);
      ks.push_back(k);
    }
    // A full-width h with its top bits cut to the field.
    const TGF2element h = hashToField(c.ecgf, std::vector<uint8_t>(4 * 44, 0x5a));
    for (bool portable : {false, true}) {
      gf2fast::testseam::usePortableKernel(portable);
      ectestseam::useGenericScan(portable);
      for (const TBigInt& k : ks) {
        SCOPED_TRACE(IStr(k));
        TGF2element got;
        ASSERT_TRUE(baseMulSecretX(c, k, h, got));
        EXPECT_EQ(got, gf2Mul(c.ecgf, h, ecMul(c, c.BasePoint, k).x));
      }
    }
    gf2fast::testseam::usePortableKernel(false);
    ectestseam::useGenericScan(false);
  }
  TECurvebin c = curveOf(0);
  c.EcOrder = std::make_shared<TBigInt>(sumOf(*curveOf(0).EcOrder, 2));
  TBigInt three;
  ISetUI32(three, 3);
  c.BasePoint = ecMul(c, c.BasePoint, three);  // a table of its own under the claimed order
  TGF2element out{};
  EXPECT_FALSE(baseMulSecretX(c, three, c.ecgf.elone, out));
}

TEST(EcBinaryConstantTime, DoublingCaseOfTheFixedWindowsIsReached) {
  for (int index : {0, 6, 9}) {
    SCOPED_TRACE(index);
    const TECurvebin c = curveOf(index);
    TBigInt k;
    ASSERT_TRUE(doublingCaseScalar(*c.EcOrder, k));
    const TECpointbin r = ecMulSecret(c, c.BasePoint, k);
    EXPECT_FALSE(gf2IsZero(c.ecgf, r.z));
    expectSameBytes(r, ecreference::ecMul(c, c.BasePoint, k));
  }
}

// A claimed order that is not the base point's (here n + 2, and a composite) is not trusted:
// long scalars then take the ladder and every window keeps the doubling case.
TEST(EcBinaryConstantTime, UntrustedOrderStillGivesThePlainPoints) {
  for (int index : {0, 9}) {
    SCOPED_TRACE(index);
    TECurvebin c = curveOf(index);
    const std::vector<TBigInt> ks = specialScalars(c);
    // A point of its own so that its table is built under the claimed order.
    TBigInt three;
    ISetUI32(three, 3);
    c.BasePoint = ecMul(c, c.BasePoint, three);
    for (int64_t delta : {2, 1}) {
      c.EcOrder = std::make_shared<TBigInt>(sumOf(*curveOf(index).EcOrder, delta));
      for (const TBigInt& k : ks) {
        SCOPED_TRACE(IStr(k));
        expectSameBytes(ecMulSecret(c, c.BasePoint, k), ecMul(c, c.BasePoint, k));
      }
    }
  }
}

TEST(EcBinaryConstantTime, PointOfOrderTwoAndInfinity) {
  const TECurvebin c = curveOf(6);
  // (0, sqrt(b)) is the point of order two.
  TECpointbin two{};
  ASSERT_TRUE(decompressPoint(c, TGF2element{}, two));
  ASSERT_TRUE(isOnCurve(c, two));
  for (uint32_t v : {0u, 1u, 2u, 7u, 8u}) {
    TBigInt k;
    ISetUI32(k, v);
    expectSameBytes(ecMulSecret(c, two, k), ecMul(c, two, k));
  }
  TBigInt k;
  ISetUI32(k, 5);
  expectSameBytes(ecMulSecret(c, TECpointbin{}, k), TECpointbin{});
  // As the base point, its fixed-base table holds points at infinity (every even multiple);
  // the windowed method for a point off the table gives the expected bytes.
  TECurvebin small = c;
  small.BasePoint = two;
  for (bool portable : {false, true}) {
    ectestseam::useGenericScan(portable);
    for (uint32_t v : {0u, 1u, 2u, 3u, 64u, 65u, 127u, 128u, 129u, 1000001u}) {
      SCOPED_TRACE(v);
      ISetUI32(k, v);
      expectSameBytes(ecMulSecret(small, two, k), ecMul(c, two, k));
      expectSameBytes(ecMul(small, two, k), ecMul(c, two, k));
    }
  }
  ectestseam::useGenericScan(false);
}

}  // namespace
}  // namespace pkit
