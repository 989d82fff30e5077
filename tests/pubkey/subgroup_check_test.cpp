// The public-key check's subgroup test by traces against the order check n Q = O, on every
// binary curve of the tables.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/bigint.h"
#include "pubkey/curve_check.h"
#include "pubkey/dstu4145.h"
#include "pubkey/dstu4145_internal.h"
#include "pubkey/dstu_curves.h"
#include "pubkey/ec_binary.h"
#include "pubkey/ecdsa_binary_params.h"
#include "pubkey/key_encoding.h"

namespace pkit {
namespace {

struct NamedCurve {
  std::string name;
  TECurvebin curve;
};

std::vector<NamedCurve> tableCurves() {
  if (dstuDefaultCurves().empty()) {
    EXPECT_TRUE(dstuTablesStart());
  }
  std::vector<NamedCurve> out;
  for (int32_t i = 0; i < 11; ++i) {
    NamedCurve c{"DSTU " + std::to_string(i), {}};
    EXPECT_TRUE(dstuCurveFromIndex(i, c.curve));
    out.push_back(c);
  }
  for (std::size_t i = 0; i < nistBCurves.size(); ++i) {
    NamedCurve b{"B-" + std::to_string(nistBCurves[i].extdeg), {}};
    curveFromRecord(nistBCurves[i], b.curve);
    out.push_back(b);
    NamedCurve k{"K-" + std::to_string(nistKCurves[i].extdeg), {}};
    curveFromRecord(nistKCurves[i], k.curve);
    out.push_back(k);
  }
  return out;
}

TGF2element squareRootOf(const Tfield& f, TGF2element x) {
  for (int32_t i = 1; i < f.Fdegree; ++i) x = gf2Square(f, x);
  return x;
}

// x^3 + a x^2 + b: the right-hand side of y^2 + x y.
TGF2element rhs(const TECurvebin& c, const TGF2element& x) {
  const Tfield& f = c.ecgf;
  const TGF2element x2 = gf2Square(f, x);
  TGF2element w = gf2Add(f, gf2Mul(f, x2, x), c.b);
  return c.a == 1 ? gf2Add(f, w, x2) : w;
}

// The two points with this x (one for x = 0); none when x is the abscissa of no point.
std::vector<TECpointbin> pointsAt(const TECurvebin& c, const TGF2element& x) {
  const Tfield& f = c.ecgf;
  TGF2element y;
  if (gf2SolveQuadratic(f, x, rhs(c, x), y) == 0) return {};
  if (gf2IsZero(f, x)) return {TECpointbin{x, y, f.elone}};
  return {TECpointbin{x, y, f.elone}, TECpointbin{x, gf2Add(f, y, x), f.elone}};
}

TECpointbin sum(const TECurvebin& c, const TECpointbin& p, const TECpointbin& q) {
  TECpointbin r = ecAddMixed(c, p, q);
  ecToAffine(c, r);
  return r;
}

TGF2element randomElement(const Tfield& f, std::mt19937_64& rng) {
  TGF2element x{};
  for (int32_t i = 0; i < f.Fdegree; ++i)
    if (rng() & 1) x[static_cast<std::size_t>(i / 32)] |= uint32_t{1} << (i % 32);
  return x;
}

TEST(SubgroupCheck, TableCofactorsMakeGroupOrders) {
  std::mt19937_64 rng(11);
  for (const NamedCurve& nc : tableCurves()) {
    SCOPED_TRACE(nc.name);
    const TECurvebin& c = nc.curve;
    const int32_t m = c.ecgf.Fdegree;
    // Tr(a) = 1 (a = 1, m odd) leaves a 2-part of 2; a = 0 makes T = (0, sqrt b) a double.
    ASSERT_EQ(m % 2, 1);
    EXPECT_EQ(c.cofactor, c.a == 1 ? 2 : 4);
    // h n within the Hasse range |h n - 2^m - 1| <= 2 sqrt(2^m) ...
    TBigInt order, q1, diff, bound;
    ISetUI32(order, static_cast<uint32_t>(c.cofactor));
    IMul(order, *c.EcOrder);
    ISetOne(q1);
    IShl(q1, static_cast<std::size_t>(m));
    IAddUI32(q1, 1);
    ISub3(diff, order, q1);
    ISqr(diff);
    ISetOne(bound);
    IShl(bound, static_cast<std::size_t>(m) + 2);
    EXPECT_LE(ICompare(diff, bound), 0);
    // ... where n > 4 sqrt(2^m) leaves no other multiple of n, and points vanish under it.
    EXPECT_GT(IBitSize(*c.EcOrder), static_cast<std::size_t>(m) / 2 + 3);
    int tried = 0;
    while (tried < 2) {
      const std::vector<TECpointbin> ps = pointsAt(c, randomElement(c.ecgf, rng));
      if (ps.empty()) continue;
      EXPECT_TRUE(gf2IsZero(c.ecgf, ecMul(c, ps.back(), order).z));
      ++tried;
    }
  }
}

// Points of every kind for the trace test: points of order 2 and 4, random points (both y),
// those plus T, multiples of the base point, and those plus T and plus a point of order 4.
// Each is on the curve; the fast check, the trace test and the order check must agree.
TEST(SubgroupCheck, TraceTestAgreesWithTheOrderCheckOnEveryTableCurve) {
  std::mt19937_64 rng(4145);
  for (const NamedCurve& nc : tableCurves()) {
    SCOPED_TRACE(nc.name);
    const TECurvebin& c = nc.curve;
    const Tfield& f = c.ecgf;
    std::vector<std::pair<std::string, TECpointbin>> cases;

    const std::vector<TECpointbin> order2 = pointsAt(c, TGF2element{});
    ASSERT_EQ(order2.size(), 1u);
    const TECpointbin t = order2[0];
    cases.emplace_back("T", t);
    // The points of order 4 are the halves of T: x = b^(1/4).
    const std::vector<TECpointbin> order4 = pointsAt(c, squareRootOf(f, squareRootOf(f, c.b)));
    ASSERT_EQ(order4.size(), c.cofactor == 4 ? 2u : 0u);
    for (const TECpointbin& p : order4) {
      ASSERT_TRUE(gf2Equal(f, ecDouble(c, p).x, TGF2element{}));
      cases.emplace_back("order 4", p);
    }

    for (int found = 0; found < 8;) {
      const std::vector<TECpointbin> ps = pointsAt(c, randomElement(f, rng));
      if (ps.empty()) continue;
      ++found;
      for (const TECpointbin& p : ps) {
        cases.emplace_back("random", p);
        cases.emplace_back("random + T", sum(c, p, t));
      }
    }

    for (int i = 0; i < 4; ++i) {
      TBigInt k;
      ISetUI32(k, static_cast<uint32_t>(rng()) | 1u);
      IShl(k, 96);
      IAddUI32(k, static_cast<uint32_t>(rng()));
      const TECpointbin kg = ecMul(c, c.BasePoint, k);
      cases.emplace_back("k G", kg);
      cases.emplace_back("k G + T", sum(c, kg, t));
      for (const TECpointbin& p : order4) cases.emplace_back("k G + order 4", sum(c, kg, p));
    }
    cases.emplace_back("G", c.BasePoint);

    int inside = 0, outside = 0;
    for (const auto& [what, p] : cases) {
      SCOPED_TRACE(what);
      ASSERT_TRUE(gf2Equal(f, p.z, f.elone));
      ASSERT_TRUE(isOnCurve(c, p));
      const bool expected = dstureference::checkPublicKey(c, p);
      const SubgroupByTrace byTrace = subgroupByTrace(c, p);
      ASSERT_NE(byTrace, SubgroupByTrace::kUnknown);
      EXPECT_EQ(byTrace == SubgroupByTrace::kInside, expected);
      EXPECT_EQ(checkPublicKey(c, p), expected);
      (expected ? inside : outside)++;
    }
    // k G and G are inside; T, the points of order 4 and k G + T are not.
    EXPECT_GE(inside, 5);
    EXPECT_GE(outside, 5 + 2 * static_cast<int>(order4.size()));
  }
}

// Without a cofactor from the tables, or with one that cannot be this curve's, the order alone
// decides.
TEST(SubgroupCheck, UnknownOrImpossibleCofactorKeepsTheOrderCheck) {
  for (const NamedCurve& nc : tableCurves()) {
    SCOPED_TRACE(nc.name);
    TECurvebin c = nc.curve;
    const TECpointbin t = pointsAt(c, TGF2element{})[0];
    const TECpointbin shifted = sum(c, c.BasePoint, t);
    for (int32_t h : {0, 1, 3, 8, c.a == 1 ? 4 : 2}) {
      SCOPED_TRACE(h);
      c.cofactor = h;
      EXPECT_EQ(subgroupByTrace(c, c.BasePoint), SubgroupByTrace::kUnknown);
      EXPECT_TRUE(checkPublicKey(c, c.BasePoint));
      EXPECT_FALSE(checkPublicKey(c, shifted));
      EXPECT_FALSE(checkPublicKey(c, t));
    }
  }
}

// Decompression on a table curve (traces as the mask's parity) gives what the general path
// gives with the cofactor unknown: the same point for both kept bits of every random x, and the
// same refusal where x is the abscissa of no point.
TEST(SubgroupCheck, TableDecompressionAgreesWithTheGeneralPath) {
  std::mt19937_64 rng(2002);
  for (const NamedCurve& nc : tableCurves()) {
    SCOPED_TRACE(nc.name);
    const TECurvebin& table = nc.curve;
    ASSERT_NE(table.cofactor, 0);
    TECurvebin general = table;
    general.cofactor = 0;
    const Tfield& f = table.ecgf;
    int decoded = 0, refused = 0;
    for (int i = 0; i < 64; ++i) {
      const TGF2element x = randomElement(f, rng);
      TECpointbin fast, slow;
      const bool okFast = decompressPoint(table, x, fast);
      ASSERT_EQ(okFast, decompressPoint(general, x, slow));
      (okFast ? decoded : refused)++;
      if (!okFast) continue;
      EXPECT_TRUE(gf2Equal(f, fast.x, slow.x));
      EXPECT_TRUE(gf2Equal(f, fast.y, slow.y));
      EXPECT_TRUE(isOnCurve(table, fast));
      EXPECT_TRUE(gf2Equal(f, compressPoint(table, fast), x));
    }
    EXPECT_GT(decoded, 8);
    EXPECT_GT(refused, 8);
  }
}

// Parameters read into a record that held a table curve drop its cofactor: only a match with a
// table curve may give them one back.
TEST(SubgroupCheck, ReadParametersCarryNoCofactorUntilTrusted) {
  for (int32_t i : {0, 5}) {
    SCOPED_TRACE(i);
    TECurvebin table;
    ASSERT_TRUE(dstuCurveFromIndex(i, table));
    ASSERT_NE(table.cofactor, 0);
    std::vector<uint8_t> be, le;
    int32_t beLen = 0, leLen = 0;
    curveToECBinary(table, be, beLen);
    encodeCurveParams(table, table.ecgf, le, leLen);
    be.resize(static_cast<std::size_t>(beLen));
    le.resize(static_cast<std::size_t>(leLen));
    TECurvebin fromBe = table;
    ASSERT_EQ(ecBinaryToCurve(be, fromBe), 0);
    EXPECT_EQ(fromBe.cofactor, 0);
    Tfield field;
    TECurvebin fromLe = table;
    ASSERT_EQ(decodeCurveParams(le, field, fromLe), 0);
    EXPECT_EQ(fromLe.cofactor, 0);
    ASSERT_EQ(trustCurveParams(fromBe), CurveCheck::kOk);
    EXPECT_EQ(fromBe.cofactor, table.cofactor);
  }
}

}  // namespace
}  // namespace pkit
