#include "pubkey/curve_check.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/bigint.h"
#include "pubkey/dstu4145.h"
#include "pubkey/dstu_curves.h"

namespace pkit {
namespace {

TECurvebin defaultCurve(int32_t index) {
  if (dstuDefaultCurves().empty()) {
    EXPECT_TRUE(dstuTablesStart());
  }
  TECurvebin c;
  EXPECT_TRUE(dstuCurveFromIndex(index, c));
  return c;
}

// The same curve with its own order n but the base point 2G, which no default curve has, so
// that every check runs.
TECurvebin withDoubledBasePoint(TECurvebin c) {
  TBigInt two;
  ISetUI32(two, 2);
  c.BasePoint = ecMul(c, c.BasePoint, two);
  return c;
}

TECurvebin withOrder(TECurvebin c, const TBigInt& n) {
  c.EcOrder = std::make_shared<TBigInt>(n);
  return c;
}

// Irreducibility of t^m + (middle terms) + 1 by trial division by every polynomial of degree
// 1..m/2: independent of the test under check, and cheap for these small degrees.
bool irreducibleByTrialDivision(uint32_t f, int m) {
  auto degree = [](uint32_t p) { return p ? 31 - __builtin_clz(p) : -1; };
  for (uint32_t g = 2; degree(g) <= m / 2; ++g) {
    uint32_t r = f;
    for (int d = degree(r); d >= degree(g); d = degree(r)) r ^= g << (d - degree(g));
    if (r == 0) return false;
  }
  return true;
}

TEST(CurveCheck, IrreducibilityAgreesWithTrialDivision) {
  int irreducible = 0, reducible = 0;
  for (int m = 2; m <= 16; ++m) {
    for (int k = 1; k < m; ++k) {
      Tfield tri;
      initField(tri, m, 0, 0, k);
      const bool expected = irreducibleByTrialDivision((1u << m) | (1u << k) | 1u, m);
      EXPECT_EQ(gf2ReductionIrreducible(tri), expected) << "t^" << m << " + t^" << k << " + 1";
      (expected ? irreducible : reducible)++;
      for (int j = k + 1; j < m; ++j) {
        for (int l = j + 1; l < m; ++l) {
          Tfield pent;
          initField(pent, m, l, j, k);
          const uint32_t f = (1u << m) | (1u << l) | (1u << j) | (1u << k) | 1u;
          EXPECT_EQ(gf2ReductionIrreducible(pent), irreducibleByTrialDivision(f, m))
              << m << " " << l << " " << j << " " << k;
        }
      }
    }
  }
  EXPECT_GT(irreducible, 20);
  EXPECT_GT(reducible, 20);
}

TEST(CurveCheck, TablePolynomialsAreIrreducibleAndNeighboursAreNot) {
  (void)defaultCurve(0);
  for (const Tfield& row : dstuFieldTable()) {
    Tfield f;
    initField(f, row.Fdegree, row.Fl, row.Fj, row.Fk);
    EXPECT_TRUE(gf2ReductionIrreducible(f)) << row.Fdegree;
  }
  // t^163 + t^7 + t^6 + t^3 + 1 is irreducible; moving one middle term breaks it, as does an
  // even number of terms (t + 1 divides it) and t^(2k) + t^k + 1 = (t^k + ... )^2.
  Tfield f;
  initField(f, 163, 7, 6, 3);
  EXPECT_TRUE(gf2ReductionIrreducible(f));
  initField(f, 163, 7, 6, 2);
  EXPECT_FALSE(gf2ReductionIrreducible(f));
  initField(f, 258, 0, 0, 129);
  EXPECT_FALSE(gf2ReductionIrreducible(f));
  initField(f, 257, 0, 0, 12);  // the table's trinomial for 257
  EXPECT_TRUE(gf2ReductionIrreducible(f));
}

TEST(CurveCheck, DefaultCurvesPassAndAreRecognised) {
  for (int32_t i = 0; i < 11; ++i) {
    const TECurvebin c = defaultCurve(i);
    EXPECT_EQ(matchDefaultCurve(c), i);
    EXPECT_EQ(checkCurveParams(c), CurveCheck::kOk) << i;
    // Not in the table, so every check runs; the doubled point has the same prime order.
    const TECurvebin d = withDoubledBasePoint(c);
    EXPECT_EQ(matchDefaultCurve(d), -1);
    EXPECT_EQ(checkCurveParams(d), CurveCheck::kOk) << i;
  }
}

TEST(CurveCheck, HostileParametersAreRefused) {
  const TECurvebin c6 = defaultCurve(6);
  const Tfield& f = c6.ecgf;
  TBigInt n = *c6.EcOrder;

  struct Case {
    const char* what;
    TECurvebin curve;
    CurveCheck expected;
  };
  std::vector<Case> cases;
  auto add = [&](const char* what, TECurvebin c, CurveCheck expected) {
    cases.push_back({what, std::move(c), expected});
  };

  TECurvebin noPoint = c6;
  noPoint.BasePoint = TECpointbin{};
  add("no base point", noPoint, CurveCheck::kNoBasePoint);
  TECurvebin noOrder = withDoubledBasePoint(c6);
  noOrder.EcOrder.reset();
  add("no order", noOrder, CurveCheck::kNoOrder);

  // A reducible polynomial of the same degree: the curve record is otherwise unchanged.
  TECurvebin reducible = withDoubledBasePoint(c6);
  initField(reducible.ecgf, f.Fdegree, 0, 0, 2);
  ASSERT_FALSE(gf2ReductionIrreducible(reducible.ecgf));
  add("reducible polynomial", reducible, CurveCheck::kReducible);

  TECurvebin singular = withDoubledBasePoint(c6);
  singular.b = TGF2element{};
  add("b = 0", singular, CurveCheck::kSingular);

  TECurvebin twist = withDoubledBasePoint(c6);
  twist.a ^= 1;  // the quadratic twist: G is no point of it
  add("a flipped", twist, CurveCheck::kBasePointOffCurve);
  TECurvebin offCurve = withDoubledBasePoint(c6);
  offCurve.BasePoint.y[0] ^= 1;
  add("base point off the curve", offCurve, CurveCheck::kBasePointOffCurve);

  // The point of order 2: x = 0, y = sqrt(b).
  TECurvebin order2 = c6;
  ASSERT_TRUE(decompressPoint(order2, TGF2element{}, order2.BasePoint));
  ASSERT_TRUE(gf2IsZero(f, order2.BasePoint.x));
  add("base point of order 2", order2, CurveCheck::kBasePointOrder);
  TBigInt two;
  ISetUI32(two, 2);
  add("base point of order 2 claiming n = 2", withOrder(order2, two), CurveCheck::kOrderOutOfRange);

  TBigInt big;
  ISetOne(big);
  IShl(big, static_cast<std::size_t>(f.Fdegree) + 1);
  IAddUI32(big, 1);
  add("n above the Hasse bound", withOrder(withDoubledBasePoint(c6), big),
      CurveCheck::kOrderOutOfRange);
  TBigInt twoN = n;
  IMulUI32(twoN, 2);
  add("n times 2 (not prime)", withOrder(withDoubledBasePoint(c6), twoN),
      CurveCheck::kOrderNotPrime);
  // A prime near n that is not the order: n G is then not at infinity.
  TBigInt p = n;
  for (;;) {
    ISubUI32(p, 2);
    TBigInt x, pm1 = p;
    ISubUI32(pm1, 1);
    ISetUI32(x, 3);
    IPowMod(x, pm1, p);
    if (IIsOne(x)) break;
  }
  add("prime n that is not the order", withOrder(withDoubledBasePoint(c6), p),
      CurveCheck::kBasePointOrder);

  for (const Case& c : cases) EXPECT_EQ(checkCurveParams(c.curve), c.expected) << c.what;
}

}  // namespace
}  // namespace pkit
