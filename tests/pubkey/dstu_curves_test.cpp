/*
 * Checks the field and curve tables by arithmetic as well as against listed values: field
 * polynomials must be irreducible, and base points must lie on their curves and have the stated
 * order. Lookups need filled tables, so a global test environment starts them before the first
 * test and stops them after the last.
 */
#include "pubkey/dstu_curves.h"

#include <gtest/gtest.h>

#include <memory>

#include "pubkey/dstu4145.h"
#include "pubkey/gf2m_internal.h"

namespace pkit {
namespace {

// The tables are filled by the library start-up; the suite does the same once.
class DstuTablesEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(dstuTablesStart()); }
  void TearDown() override { dstuTablesStop(); }
};

// This initialiser runs before main, so the environment is registered before the tests start.
// GoogleTest takes ownership of the pointer, hence release().
[[maybe_unused]] ::testing::Environment* const tablesEnvironment =
    ::testing::AddGlobalTestEnvironment(std::make_unique<DstuTablesEnvironment>().release());

TEST(DstuTables, FieldTable) {
  auto fields = dstuFieldTable();
  ASSERT_EQ(fields.size(), 61u);
  EXPECT_EQ(fields.front().Fdegree, 163);
  EXPECT_EQ(fields.back().Fdegree, 571);
  for (const Tfield& row : fields) {
    // Fj = 0 marks a trinomial, t^m + t^Fk + 1; otherwise the row has three middle exponents in
    // rising order.
    if (row.Fj == 0) {
      EXPECT_EQ(row.Fl, 0);
      EXPECT_LT(row.Fk, row.Fdegree);
    } else {
      EXPECT_LT(row.Fk, row.Fj);
      EXPECT_LT(row.Fj, row.Fl);
    }
    Tfield f;
    ASSERT_TRUE(dstuFieldOfDegree(row.Fdegree, f));
    EXPECT_TRUE(gf2FastPathUsable(f));
    // Every degree is prime and the polynomial has an odd number of terms, so it is
    // irreducible exactly when t^(2^m) = t.
    TGF2element t{};
    t[0] = 2;
    TGF2element x = t;
    for (int i = 0; i < f.Fdegree; ++i) x = gf2Square(f, x);
    EXPECT_EQ(x, t) << row.Fdegree;
  }
  Tfield f;
  EXPECT_FALSE(dstuFieldOfDegree(164, f));
}

TEST(DstuTables, CurvesOfTheTable) {
  ASSERT_EQ(dstuDefaultCurves().size(), 11u);
  const int degrees[] = {163, 167, 173, 179, 191, 233, 257, 307, 367, 431, 571};
  // The length follows the order, not the field: for degree 257 the order has 256 bits, so two
  // 32-byte halves give 64 bytes, where 257 bits would need 66.
  const int sigBytes[] = {42, 42, 44, 46, 48, 60, 64, 78, 92, 108, 144};
  for (int i = 0; i < 11; ++i) {
    SCOPED_TRACE(i);
    TECurvebin c;
    ASSERT_TRUE(dstuCurveFromIndex(i, c));
    EXPECT_EQ(c.ecgf.Fdegree, degrees[i]);
    EXPECT_TRUE(isOnCurve(c, c.BasePoint));
    // n times the base point must be the point at infinity, recognised by z = 0.
    EXPECT_TRUE(gf2IsZero(c.ecgf, ecMul(c, c.BasePoint, *c.EcOrder).z));
    EXPECT_TRUE(checkPublicKey(c, c.BasePoint));
    std::vector<uint8_t> sig;
    TBigInt d;
    ISetUI32(d, 12345);
    const std::vector<uint8_t> digest(32, 0x5A);
    EXPECT_EQ(dstuSign(c, digest, d, sig, 0), 8 * sigBytes[i]);
    EXPECT_EQ(sig.size(), static_cast<std::size_t>(sigBytes[i]));
  }
  TECurvebin c;
  EXPECT_FALSE(dstuCurveFromIndex(-1, c));
  EXPECT_FALSE(dstuCurveFromIndex(11, c));
}

TEST(DstuTables, EdgeRows) {
  TECurvebin c;
  ASSERT_TRUE(dstuCurveFromIndex(6, c));
  EXPECT_EQ(c.ecgf.Fdegree, 257);
  EXPECT_EQ(c.ecgf.Fk, 12);
  EXPECT_EQ(c.ecgf.Fj, 0);
  EXPECT_EQ(c.a, 0);
  EXPECT_EQ(IBitSize(*c.EcOrder), 256u);
  ASSERT_TRUE(dstuCurveFromIndex(0, c));
  EXPECT_EQ(c.ecgf.Fdegree, 163);
  EXPECT_EQ(c.ecgf.Fk, 3);
  EXPECT_EQ(c.ecgf.Fj, 6);
  EXPECT_EQ(c.ecgf.Fl, 7);
  EXPECT_EQ(c.a, 1);
  EXPECT_EQ(IBitSize(*c.EcOrder), 163u);
  ASSERT_TRUE(dstuCurveFromIndex(4, c));  // b holds the lower-case pair "ff"
  EXPECT_EQ(c.b, hexToGF2(c.ecgf, "7BC86E2102902EC4D5890E8B6B4981FF27E0482750FEFC03"));
  ASSERT_TRUE(dstuCurveFromIndex(10, c));
  EXPECT_EQ(c.b, c.ecgf.elone);
  EXPECT_EQ(IBitSize(*c.EcOrder), 570u);
}

}  // namespace
}  // namespace pkit
