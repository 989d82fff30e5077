#include "pubkey/ec_binary.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>
#include <string>

#include "pubkey/dstu4145.h"
#include "pubkey/dstu_curves.h"
#include "pubkey/ec_binary_internal.h"
#include "pubkey/gf2m_internal.h"
#include "support/vector_file.h"

namespace pkit {
namespace {

void randomScalar(TBigInt& k, std::size_t bits, std::mt19937_64& rng) {
  std::vector<uint8_t> b((bits + 7) / 8);
  for (auto& v : b) v = static_cast<uint8_t>(rng());
  ILoadFromBuf(k, b);
  ICut(k, bits);
  if (IIsZero(k)) ISetUI32(k, 1);
}

bool samePoint(const TECurvebin& c, const TECpointbin& p, const TECpointbin& q) {
  if (gf2IsZero(c.ecgf, p.z) || gf2IsZero(c.ecgf, q.z))
    return gf2IsZero(c.ecgf, p.z) && gf2IsZero(c.ecgf, q.z);
  return gf2Equal(c.ecgf, p.x, q.x) && gf2Equal(c.ecgf, p.y, q.y);
}

TECurvebin curveOf(int index) {
  TECurvebin c;
  EXPECT_TRUE(dstuCurveFromIndex(index, c));
  return c;
}

TEST(EcBinary, JointSparseFormOf53And102) {
  TBigInt a, b;
  ISetUI32(a, 53);
  ISetUI32(b, 102);
  std::vector<int8_t> u0, u1;
  jsfDigits(a, b, u0, u1);
  const std::vector<int8_t> top0 = {1, 0, 0, -1, 0, -1, -1}, top1 = {1, 1, 0, 1, 0, -1, 0};
  EXPECT_EQ(std::vector<int8_t>(u0.rbegin(), u0.rend()), top0);
  EXPECT_EQ(std::vector<int8_t>(u1.rbegin(), u1.rend()), top1);
}

TEST(EcBinary, SmallMultiplesAndCompleteAddition) {
  for (int index : {0, 6, 10}) {
    SCOPED_TRACE(index);
    const TECurvebin c = curveOf(index);
    const TECpointbin& p = c.BasePoint;
    TBigInt k;
    ISetUI32(k, 1);
    EXPECT_EQ(ecMul(c, p, k).x, p.x);
    EXPECT_EQ(ecMul(c, p, k).y, p.y);
    ISetUI32(k, 2);
    TECpointbin twice = ecDouble(c, p);
    ecToAffine(c, twice);
    EXPECT_TRUE(samePoint(c, ecMul(c, p, k), twice));
    EXPECT_TRUE(isOnCurve(c, twice));
    // P + P doubles; P + (-P) is infinity; affine points stay as they are.
    EXPECT_TRUE(samePoint(
        c,
        [&] {
          TECpointbin s = ecAddMixed(c, p, p);
          ecToAffine(c, s);
          return s;
        }(),
        twice));
    TECpointbin neg = p;
    neg.y = gf2Add(c.ecgf, p.x, p.y);
    EXPECT_TRUE(gf2IsZero(c.ecgf, ecAddMixed(c, p, neg).z));
    TECpointbin same = twice;
    ecToAffine(c, same);
    EXPECT_EQ(same.x, twice.x);
    EXPECT_EQ(same.y, twice.y);
    EXPECT_EQ(same.z, c.ecgf.elone);
    // Multiples of the order are infinity on both paths.
    TBigInt n2;
    IAssign(n2, *c.EcOrder);
    EXPECT_TRUE(gf2IsZero(c.ecgf, ecMul(c, twice, n2).z));
    IMulUI32(n2, 2);
    EXPECT_TRUE(gf2IsZero(c.ecgf, ecMul(c, p, n2).z));
    ISetUI32(k, 0);
    EXPECT_TRUE(gf2IsZero(c.ecgf, ecMul(c, p, k).z));
  }
}

TEST(EcBinary, FastScalarMethodsEqualThePlainOnes) {
  std::mt19937_64 rng(7);
  for (int index = 0; index < 11; ++index) {
    SCOPED_TRACE(index);
    const TECurvebin c = curveOf(index);
    const std::size_t bits = IBitSize(*c.EcOrder);
    TBigInt k, k2;
    randomScalar(k, bits, rng);
    const TECpointbin q = ecMul(c, c.BasePoint, k);  // a second point, off the fixed table
    for (bool portable : {false, true}) {
      gf2fast::testseam::usePortableKernel(portable);
      for (int round = 0; round < 2; ++round) {
        randomScalar(k, bits, rng);
        randomScalar(k2, bits, rng);
        EXPECT_TRUE(samePoint(c, ecMul(c, c.BasePoint, k), ecreference::ecMul(c, c.BasePoint, k)));
        EXPECT_TRUE(samePoint(c, ecMul(c, q, k), ecreference::ecMul(c, q, k)));
        const TECpointbin sum = ecMulAdd(c, k, k2, c.BasePoint, q);
        EXPECT_TRUE(samePoint(c, sum, ecreference::ecMulAdd(c, k, k2, c.BasePoint, q)));
        TECpointbin sep = ecAddMixed(c, ecMul(c, c.BasePoint, k), ecMul(c, q, k2));
        ecToAffine(c, sep);
        EXPECT_TRUE(samePoint(c, sum, sep));
      }
    }
    gf2fast::testseam::usePortableKernel(false);
    TBigInt zero;
    EXPECT_TRUE(samePoint(c, ecMulAdd(c, k, zero, c.BasePoint, q), ecMul(c, c.BasePoint, k)));
    EXPECT_TRUE(samePoint(c, ecMulAdd(c, zero, k, c.BasePoint, q), ecMul(c, q, k)));
    // Q = P reaches P + P in the precomputation.
    TBigInt sumk;
    IAdd3(sumk, k, k2);
    EXPECT_TRUE(
        samePoint(c, ecMulAdd(c, k, k2, c.BasePoint, c.BasePoint), ecMul(c, c.BasePoint, sumk)));
  }
}

// FIPS 186-4 binary curves: other polynomial shapes, each base point of order n.
TEST(EcBinary, PublishedBinaryCurves) {
  const test::VectorFile file = test::VectorFile::blocks("binary_named_curves.txt");
  std::vector<std::map<std::string, std::string>> curves;
  for (const test::Vector& v : file.all()) {
    curves.push_back(v.fields);
    curves.back()["name"] = v.section;
  }
  ASSERT_FALSE(curves.empty());
  std::mt19937_64 rng(11);
  for (auto& cv : curves) {
    SCOPED_TRACE(cv["name"]);
    std::vector<int> exps;
    std::istringstream poly(cv["field"].substr(cv["field"].find("polynomial")));
    std::string tok;
    while (poly >> tok)
      if (tok.rfind("t^", 0) == 0) exps.push_back(std::stoi(tok.substr(2)));
    TECurvebin c;
    if (exps.size() == 2)
      initField(c.ecgf, exps[0], 0, 0, exps[1]);
    else
      initField(c.ecgf, exps[0], exps[1], exps[2], exps[3]);
    c.a = std::stoi(cv["a"]);
    c.b = hexToGF2(c.ecgf, cv["b"]);
    c.EcOrder = std::make_shared<TBigInt>();
    ISetStr(*c.EcOrder, "16#" + cv["n"] + "#");
    c.BasePoint = {hexToGF2(c.ecgf, cv["Gx"]), hexToGF2(c.ecgf, cv["Gy"]), c.ecgf.elone};
    EXPECT_TRUE(isOnCurve(c, c.BasePoint));
    EXPECT_TRUE(checkPublicKey(c, c.BasePoint));
    TBigInt k;
    randomScalar(k, IBitSize(*c.EcOrder), rng);
    EXPECT_TRUE(samePoint(c, ecMul(c, c.BasePoint, k), ecreference::ecMul(c, c.BasePoint, k)));
  }
}

TBigInt plus(const TBigInt& a, int64_t d) {
  TBigInt r;
  IAssign(r, a);
  if (d >= 0)
    IAddUI32(r, static_cast<uint32_t>(d));
  else
    ISubUI32(r, static_cast<uint32_t>(-d));
  return r;
}

TBigInt small(uint32_t v) {
  TBigInt r;
  ISetUI32(r, v);
  return r;
}

TECpointbin negated(const TECurvebin& c, TECpointbin p) {
  p.y = gf2Add(c.ecgf, p.x, p.y);
  return p;
}

void expectSameBytes(const TECpointbin& a, const TECpointbin& b) {
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.y, b.y);
  EXPECT_EQ(a.z, b.z);
}

// a P + b Q against the joint sparse form over the plain point operations, byte for byte: the
// base point's cached multiples, a point's own, both halves meeting in a doubling or at
// infinity, and points off the curve (which keep the joint sparse form's chain).
TEST(EcBinary, MulAddEqualsThePlainMethodByteForByte) {
  std::mt19937_64 rng(31);
  for (int index : {0, 1, 6, 9, 10}) {
    SCOPED_TRACE(index);
    const TECurvebin c = curveOf(index);
    const TBigInt& n = *c.EcOrder;
    const TECpointbin& g = c.BasePoint;
    TBigInt k1, k2;
    randomScalar(k1, IBitSize(n), rng);
    randomScalar(k2, IBitSize(n), rng);
    const TECpointbin q = ecMul(c, g, k1);
    TECpointbin offCurve = q;
    offCurve.y[0] ^= 1;
    ASSERT_FALSE(isOnCurve(c, offCurve));
    // The base point's x plus the field polynomial: the same residue, not reduced.
    TECpointbin unreduced = g;
    for (std::size_t i = 0; i < unreduced.x.size(); ++i) unreduced.x[i] ^= c.ecgf.primitive_poly[i];
    TBigInt nMinusK1;
    IAssign(nMinusK1, n);
    ISub(nMinusK1, k1);
    TBigInt wide;  // longer than the order: digits past the field's length
    IMul3(wide, n, k2);
    struct Case {
      const char* what;
      TBigInt a, b;
      TECpointbin p, q;
    };
    const std::vector<Case> cases = {
        {"random", k1, k2, g, q},
        {"random, P off the table", k2, k1, q, g},
        {"a zero", TBigInt(), k2, g, q},
        {"b zero", k1, TBigInt(), g, q},
        {"both zero", TBigInt(), TBigInt(), g, q},
        {"one, one", small(1), small(1), g, q},
        {"n - 1, 1", plus(n, -1), small(1), g, q},
        {"n, n", n, n, g, q},
        {"n + 1, n - 1", plus(n, 1), plus(n, -1), g, q},
        {"a wider than n", wide, k1, g, q},
        {"Q = P, equal scalars: the halves double", k1, k1, g, g},
        {"Q = P, one, one", small(1), small(1), g, g},
        {"Q = -P, equal scalars: infinity", k1, k1, g, negated(c, g)},
        {"Q = P, a + b = n: infinity", k1, nMinusK1, g, g},
        {"Q = k1 P, a = n - k1, b = 1: infinity", nMinusK1, small(1), g, q},
        {"Q = k1 P, a = n - k1 + 1, b = 1: P", plus(nMinusK1, 1), small(1), g, q},
        {"P off the table, Q = P: the halves double", k2, k2, q, q},
        {"P off the table, Q = -P: infinity", k2, k2, q, negated(c, q)},
        {"Q at infinity", k1, k2, g, TECpointbin{}},
        {"P at infinity", k1, k2, TECpointbin{}, q},
        {"Q off the curve", k1, k2, g, offCurve},
        {"P off the curve", k1, k2, offCurve, g},
        {"P unreduced", k1, k2, unreduced, g},
        {"Q unreduced", k1, k2, g, unreduced},
    };
    for (bool portable : {false, true}) {
      gf2fast::testseam::usePortableKernel(portable);
      for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        SCOPED_TRACE(portable);
        expectSameBytes(ecMulAdd(c, t.a, t.b, t.p, t.q),
                        ecreference::ecMulAdd(c, t.a, t.b, t.p, t.q));
      }
    }
    gf2fast::testseam::usePortableKernel(false);
  }
}

// Verification's cost in field operations on the 257-bit curve (the joint sparse form took
// about 2,200 multiplications and 2,050 squarings): the shared doubling chain with the base
// point's wide table must stay near m doublings and m / 11 + m / 6 additions.
TEST(EcBinary, MulAddStaysWithinItsOperationBudget) {
  const TECurvebin c = curveOf(6);
  std::mt19937_64 rng(5);
  for (int round = 0; round < 4; ++round) {
    TBigInt k1, k2;
    randomScalar(k1, IBitSize(*c.EcOrder), rng);
    randomScalar(k2, IBitSize(*c.EcOrder), rng);
    const TECpointbin q = ecMul(c, c.BasePoint, k1);
    (void)ecMulAdd(c, k2, k1, c.BasePoint, q);  // the cached table is built outside the count
    ectestseam::fieldOps() = {};
    (void)ecMulAdd(c, k2, k1, c.BasePoint, q);
    const ectestseam::FieldOps ops = ectestseam::fieldOps();
    EXPECT_LE(ops.mul, 1750u);
    EXPECT_LE(ops.sqr, 1500u);
    EXPECT_EQ(ops.inv, 2u);
  }
}

// A base point's first verification builds its odd multiples and squaring maps but not the
// signing windows (some 1,600 additions on 163 bits); the first secret multiple builds them, and
// every result stays that of the plain methods.
TEST(EcBinary, FirstVerificationLeavesTheSigningWindowsUnbuilt) {
  TECurvebin c = curveOf(0);
  static int run = 0;  // a fresh point on every repetition too
  std::mt19937_64 rng(11 + run++);
  TBigInt k0, a, b;
  randomScalar(k0, IBitSize(*c.EcOrder) - 1, rng);
  randomScalar(a, IBitSize(*c.EcOrder) - 1, rng);
  randomScalar(b, IBitSize(*c.EcOrder) - 1, rng);
  c.BasePoint = ecreference::ecMul(c, c.BasePoint, k0);  // no table has this point yet
  const TECpointbin q = ecreference::ecMul(c, c.BasePoint, b);
  const TECpointbin want = ecreference::ecMulAdd(c, a, b, c.BasePoint, q);
  ectestseam::fieldOps() = {};
  EXPECT_TRUE(samePoint(c, ecMulAdd(c, a, b, c.BasePoint, q), want));
  EXPECT_LE(ectestseam::fieldOps().mul, 8000u);  // about 5,400, the windows about 22,000 more
  ectestseam::fieldOps() = {};
  EXPECT_TRUE(samePoint(c, ecMulSecret(c, c.BasePoint, a), ecreference::ecMul(c, c.BasePoint, a)));
  EXPECT_GE(ectestseam::fieldOps().mul, 15000u);
  EXPECT_TRUE(samePoint(c, ecMulAdd(c, a, b, c.BasePoint, q), want));
}

}  // namespace
}  // namespace pkit
