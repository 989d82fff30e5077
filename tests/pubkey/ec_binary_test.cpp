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

}  // namespace
}  // namespace pkit
