#include "pubkey/curve_check.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/bigint.h"
#include "pubkey/dstu4145.h"
#include "pubkey/dstu_curves.h"
#include "pubkey/ec_prime.h"
#include "pubkey/ecdsa_binary_params.h"
#include "pubkey/key_encoding.h"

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
    EXPECT_EQ(matchBinaryTableCurve(c), i);
    EXPECT_EQ(checkCurveParams(c), CurveCheck::kOk) << i;
    // Not in the table, so every check runs and passes: the doubled point has the same prime
    // order. Sound as it is, it is still no table curve and is not trusted.
    const TECurvebin d = withDoubledBasePoint(c);
    EXPECT_EQ(matchBinaryTableCurve(d), -1);
    EXPECT_EQ(checkCurveParams(d), CurveCheck::kNotTableCurve) << i;
  }
}

// Every binary table curve is matched with its code and trusted; one element changed at a time
// (the field's polynomial, a, b, n, either coordinate of the base point, or the base point
// replaced by another of the same order) and it is neither.
TEST(CurveTableMatch, BinaryCurvesOnlyAsTheyStand) {
  struct Known {
    std::string name;
    TECurvebin curve;
    int32_t code;
  };
  std::vector<Known> known;
  for (int32_t i = 0; i < 11; ++i)
    known.push_back({"DSTU " + std::to_string(i), defaultCurve(i), kDstuPbCurveCodeBase + i});
  for (std::size_t i = 0; i < nistBCurves.size(); ++i) {
    const int32_t at = static_cast<int32_t>(i);
    TECurvebin b, k;
    curveFromRecord(nistBCurves[i], b);
    curveFromRecord(nistKCurves[i], k);
    known.push_back({std::string(nistBCurveOids[i]), b, kNistBCurveCodeBase + at});
    known.push_back({std::string(nistKCurveOids[i]), k, kNistKCurveCodeBase + at});
  }
  struct Change {
    const char* what;
    void (*apply)(TECurvebin&);
  };
  static const Change changes[] = {
      {"field",
       [](TECurvebin& c) {
         Tfield& f = c.ecgf;
         initField(f, f.Fdegree, f.Fl, f.Fj, f.Fk + 1);
       }},
      {"a", [](TECurvebin& c) { c.a ^= 1; }},
      {"b", [](TECurvebin& c) { c.b[0] ^= 1; }},
      {"n",
       [](TECurvebin& c) {
         c.EcOrder = std::make_shared<TBigInt>(*c.EcOrder);
         IAddUI32(*c.EcOrder, 2);
       }},
      {"base point x", [](TECurvebin& c) { c.BasePoint.x[0] ^= 1; }},
      {"base point y", [](TECurvebin& c) { c.BasePoint.y[0] ^= 1; }},
      {"base point 2G", [](TECurvebin& c) { c = withDoubledBasePoint(c); }},
  };
  for (const Known& k : known) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(matchBinaryTableCurve(k.curve), k.code);
    EXPECT_EQ(checkCurveParams(k.curve), CurveCheck::kOk);
    // Trusted, the parameters take the table curve's cofactor (explicit ones carry none).
    TECurvebin fromOutside = k.curve;
    fromOutside.cofactor = 0;
    EXPECT_EQ(trustCurveParams(fromOutside), CurveCheck::kOk);
    EXPECT_EQ(fromOutside.cofactor, k.curve.cofactor);
    EXPECT_NE(fromOutside.cofactor, 0);
    for (const Change& change : changes) {
      TECurvebin c = k.curve;
      change.apply(c);
      EXPECT_EQ(matchBinaryTableCurve(c), -1) << change.what;
      EXPECT_NE(checkCurveParams(c), CurveCheck::kOk) << change.what;
      // The changed record still holds the table curve's cofactor; refused, it keeps none.
      ASSERT_EQ(c.cofactor, k.curve.cofactor);
      EXPECT_NE(trustCurveParams(c), CurveCheck::kOk) << change.what;
      EXPECT_EQ(c.cofactor, 0) << change.what;
    }
  }
}

// The same for the prime curves: the NIST P and SEC 2 entries, a curve in both under its NIST
// code.
TEST(CurveTableMatch, PrimeCurvesOnlyAsTheyStand) {
  struct Known {
    std::string name;
    TGostcurve curve;
    int32_t code;
  };
  std::vector<Known> known;
  for (std::size_t i = 0; i < nistPCurves.size(); ++i) {
    Known k{std::string(nistPCurveOids[i]), {}, kNistPCurveCodeBase + static_cast<int32_t>(i)};
    nistPCurve(i, k.curve);
    known.push_back(std::move(k));
  }
  for (std::size_t i = 0; i < kSecPrimeCurveCount; ++i) {
    Known k{
        std::string(secPrimeCurveOids[i]), {}, kSecPrimeCurveCodeBase + static_cast<int32_t>(i)};
    for (std::size_t j = 0; j < nistPCurveOids.size(); ++j)
      if (nistPCurveOids[j] == secPrimeCurveOids[i])
        k.code = kNistPCurveCodeBase + static_cast<int32_t>(j);
    secPrimeCurve(i, k.curve);
    known.push_back(std::move(k));
  }
  struct Change {
    const char* what;
    void (*apply)(TGostcurve&);
  };
  static const Change changes[] = {
      {"field", [](TGostcurve& c) { IAddUI32(c.pfield, 2); }},
      {"a", [](TGostcurve& c) { IAddUI32(c.A, 1); }},
      {"b", [](TGostcurve& c) { IAddUI32(c.B, 1); }},
      {"n", [](TGostcurve& c) { IAddUI32(c.n, 2); }},
      {"base point x", [](TGostcurve& c) { IAddUI32(c.bp.X, 1); }},
      {"base point y", [](TGostcurve& c) { IAddUI32(c.bp.Y, 1); }},
      {"base point 2G",
       [](TGostcurve& c) {
         TBigInt two;
         ISetUI32(two, 2);
         Tgostpoint g2;
         primeMul(c, c.bp, two, g2);
         c.bp = g2;
       }},
  };
  for (const Known& k : known) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(matchPrimeTableCurve(k.curve), k.code);
    for (const Change& change : changes) {
      TGostcurve c = k.curve;
      change.apply(c);
      EXPECT_EQ(matchPrimeTableCurve(c), -1) << change.what;
    }
  }
}

// Every prime table curve has cofactor 1: its group order h n lies within 2 sqrt(p) of p + 1
// (Hasse), and 2 n is already above p + 1 + 2 sqrt(p). So a finite point of a trusted curve is
// in the group of its base point, and no key needs an n Q check.
TEST(CurveTableMatch, PrimeTableCurvesHaveCofactorOne) {
  auto check = [](const std::string& name, const TGostcurve& c) {
    TBigInt t(c.n), p1(c.pfield), fourP(c.pfield);
    IMulUI32(t, 2);
    IAddUI32(p1, 1);
    ISub(t, p1);  // 2n - (p + 1)
    IMulUI32(fourP, 4);
    ASSERT_GT(ISign(t), 0) << name;
    ISqr(t);
    EXPECT_GT(ICompare(t, fourP), 0) << name;  // (2n - p - 1)^2 > 4p
  };
  TGostcurve c;
  for (std::size_t i = 0; i < nistPCurves.size(); ++i) {
    nistPCurve(i, c);
    check(std::string(nistPCurveOids[i]), c);
  }
  for (std::size_t i = 0; i < kSecPrimeCurveCount; ++i) {
    secPrimeCurve(i, c);
    check(std::string(secPrimeCurveOids[i]), c);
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
