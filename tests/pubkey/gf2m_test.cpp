/*
 * Tests arithmetic in binary fields GF(2^m) and the encodings of fields and elements. The fast
 * word-level kernels are compared with plain reference algorithms over many field shapes, on the
 * portable and the carry-less multiplication alike, and the algebraic laws are checked separately.
 * Each Tfield must go through initField or a successful decode before elements are used with it.
 * Tests that switch the kernel switch it back at the end, because the choice lasts beyond a single
 * call. The remaining tests cover hex text, octet strings and DER field descriptions, including
 * truncated and random input.
 */
#include "pubkey/gf2m.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "pubkey/gf2m_internal.h"

namespace pkit {
namespace {

// Fills the words up to _Gfdegree and clears the bits from m upwards, so the result is a reduced
// element. For m = 163 the last word is 5 and 163 % 32 = 3, so its mask is 7 and bits 160 to 162
// remain. When m is a multiple of 32, that word lies wholly above the element and becomes zero.
TGF2element randomElement(const Tfield& f, std::mt19937_64& rng) {
  TGF2element x{};
  for (int i = 0; i <= f._Gfdegree; ++i) x[i] = static_cast<uint32_t>(rng());
  if (f.Fdegree % 32) {
    x[f._Gfdegree] &= (uint32_t{1} << (f.Fdegree % 32)) - 1;
  } else {
    x[f._Gfdegree] = 0;
  }
  return x;
}

// Produces an unreduced value of the given number of bits, at most the 44 words of the array. With
// 325 bits, the size of a product for m = 163, words 0 to 10 are filled and word 10 keeps 325 % 32
// = 5 bits.
TGF2element randomWide(int bits, std::mt19937_64& rng) {
  TGF2element x{};
  for (int i = 0; i < 44 && 32 * i < bits; ++i) x[i] = static_cast<uint32_t>(rng());
  if (bits % 32 && bits / 32 < 44) x[bits / 32] &= (uint32_t{1} << (bits % 32)) - 1;
  return x;
}

// Describes the modulus t^m + t^l + t^j + t^k + 1 with l > j > k. Zero for both l and j means the
// trinomial t^m + t^k + 1.
struct Shape {
  int m, l, j, k;
  bool specialised;         // the fast path has kernels compiled for it
  bool irreducible = true;  // a field, so a^(2^m - 2) is the inverse
};

// Every field of the built-in curves (the DSTU 4145 table and the NIST B and K fields), each
// with kernels of its own, plus shapes that take the general kernels and the other reduction
// paths (middle exponent close to m, degree a multiple of 64, the smallest and largest; the
// trinomials of degree 64 and 704 are not irreducible).
const Shape kShapes[] = {
    {163, 7, 6, 3, true},  {167, 0, 0, 6, true},        {173, 10, 2, 1, true},
    {179, 4, 2, 1, true},  {191, 0, 0, 9, true},        {233, 9, 4, 1, true},
    {257, 0, 0, 12, true}, {307, 8, 4, 2, true},        {367, 0, 0, 21, true},
    {431, 5, 3, 1, true},  {233, 0, 0, 74, true},       {283, 12, 7, 5, true},
    {409, 0, 0, 87, true}, {571, 10, 5, 2, true},       {100, 0, 0, 37, false},
    {128, 7, 2, 1, false}, {64, 0, 0, 1, false, false}, {704, 0, 0, 680, false, false},
    {2, 0, 0, 1, false},   {193, 0, 0, 15, false},      {251, 14, 4, 1, false},
};

// Holds one field per parameter. The generator has a fixed seed, so a failure can be repeated, and
// it keeps running between calls of operands(), so each kernel gets different random values.
class FieldShapes : public ::testing::TestWithParam<Shape> {
 protected:
  void SetUp() override {
    const Shape s = GetParam();
    initField(f, s.m, s.l, s.j, s.k);
  }
  // Random elements, then zero, one, all m bits set, the top bit alone, and the top bit with
  // bit 0.
  std::vector<TGF2element> operands() {
    std::vector<TGF2element> v;
    for (int i = 0; i < 40; ++i) v.push_back(randomElement(f, rng));
    TGF2element ones{}, top{};
    for (int b = 0; b < f.Fdegree; ++b) ones[b / 32] |= uint32_t{1} << (b % 32);
    top[(f.Fdegree - 1) / 32] = uint32_t{1} << ((f.Fdegree - 1) % 32);
    TGF2element topAndOne = top;
    topAndOne[0] |= 1;
    // The order matters to the caller, which finds the element with all bits set as the third from
    // the end.
    v.insert(v.end(), {TGF2element{}, f.elone, ones, top, topAndOne});
    return v;
  }
  Tfield f;
  std::mt19937_64 rng{12345};
};

TEST_P(FieldShapes, FastPathsEqualThePlainAlgorithms) {
  ASSERT_TRUE(gf2FastPathUsable(f));
  gf2fast::Ctx ctx;
  ASSERT_TRUE(gf2fast::makeCtx(f, ctx));
  EXPECT_EQ(gf2fast::specialised(ctx), GetParam().specialised);
  TGF2element wideOnes{};  // every bit below 2m - 1
  for (int b = 0; b < 2 * f.Fdegree - 1 && b < 44 * 32; ++b)
    wideOnes[b / 32] |= uint32_t{1} << (b % 32);
  for (bool portable : {false, true}) {
    SCOPED_TRACE(portable ? "portable" : "carry-less");
    // Selects the kernel for the calls that follow; the last line of the test returns to the
    // default one for the tests after it.
    gf2fast::testseam::usePortableKernel(portable);
    const std::vector<TGF2element> xs = operands();
    for (std::size_t i = 0; i < xs.size(); ++i) {
      const TGF2element& x = xs[i];
      // Each operand is multiplied by its neighbour, wrapping round at the end, by the element
      // with all bits set and by itself.
      for (const TGF2element& y : {xs[(i + 1) % xs.size()], xs[xs.size() - 3], x}) {
        EXPECT_EQ(gf2Mul(f, x, y), gf2reference::mulComb(f, x, y));
      }
      EXPECT_EQ(gf2Square(f, x), gf2reference::square(f, x));
      // The last round reduces the densest possible product; the others use random values of the
      // same width.
      const TGF2element c = i + 1 == xs.size() ? wideOnes : randomWide(2 * f.Fdegree - 1, rng);
      EXPECT_EQ(gf2Reduce(f, c), gf2reference::reduce(f, c));
      // Zero has no inverse, so the reference is not called for it; the fixed chain is expected to
      // return zero there.
      const TGF2element expectInv = gf2IsZero(f, x) ? TGF2element{} : gf2reference::inverse(f, x);
      if (!gf2IsZero(f, x)) {
        EXPECT_EQ(gf2Inverse(f, x), expectInv);
      }
      // The word-level calls themselves: results in place, the words above nw cleared, the
      // fixed-chain inverse and a run of squarings.
      gf2fast::Elem a, r;
      gf2fast::fromGF2(ctx, x, a);
      // Starting from all ones exposes any word that the inversion fails to write.
      r.fill(~uint64_t{0});
      gf2fast::invConstTime(ctx, r, a);
      TGF2element got;
      gf2fast::toGF2(ctx, r, got);
      // With a reducible modulus the power a^(2^m - 2) need not be an inverse, so its value is not
      // compared. The clearing of the upper words is still checked.
      if (GetParam().irreducible) {
        EXPECT_EQ(got, expectInv);
      }
      for (int w = ctx.nw; w < gf2fast::kMaxWords; ++w) EXPECT_EQ(r[w], 0u);
      // The word above the element may be read by a wide load but never counts.
      {
        gf2fast::Elem b, dirty = a, clean, noisy;
        gf2fast::fromGF2(ctx, xs[(i + 1) % xs.size()], b);
        // Puts junk directly above the element, when the array has such a word. Multiplying with
        // the marked value on either side and squaring it must give the same results as the clean
        // one.
        if (ctx.nw < gf2fast::kMaxWords) dirty[ctx.nw] = 0x9e3779b97f4a7c15ull;
        gf2fast::mul(ctx, clean, a, b);
        gf2fast::mul(ctx, noisy, dirty, b);
        EXPECT_EQ(noisy, clean);
        gf2fast::mul(ctx, noisy, b, dirty);
        EXPECT_EQ(noisy, clean);
        gf2fast::sqr(ctx, clean, a);
        gf2fast::sqr(ctx, noisy, dirty);
        EXPECT_EQ(noisy, clean);
      }
      // Runs of 0 to 6 squarings, with input and output in the same array. A run of 3 must give
      // x^8, and a run of 0 must leave x unchanged.
      const int n = static_cast<int>(i % 7);
      gf2fast::sqrN(ctx, a, a, n);
      TGF2element expectPow = x;
      for (int k = 0; k < n; ++k) expectPow = gf2reference::square(f, expectPow);
      gf2fast::toGF2(ctx, a, got);
      EXPECT_EQ(got, expectPow);
    }
  }
  gf2fast::testseam::usePortableKernel(false);
}

// Test names and printed parameters: m163_3_6_7, m257_12.
std::string shapeText(const Shape& s) {
  char buf[48];
  // The exponents are part of the name because test names must be unique and the table contains
  // degree 233 twice.
  if (s.j)
    std::snprintf(buf, sizeof buf, "m%d_%d_%d_%d", s.m, s.k, s.j, s.l);
  else
    std::snprintf(buf, sizeof buf, "m%d_%d", s.m, s.k);
  return buf;
}

std::string shapeName(const ::testing::TestParamInfo<Shape>& info) {
  return shapeText(info.param);
}

// GoogleTest finds this overload by argument-dependent lookup; without it a failing parameter
// would be printed as raw bytes.
void PrintTo(const Shape& s, std::ostream* os) {
  *os << shapeText(s);
}

INSTANTIATE_TEST_SUITE_P(Shapes, FieldShapes, ::testing::ValuesIn(kShapes), shapeName);

class FieldLaws : public ::testing::TestWithParam<Shape> {};

// Checks the public functions against each other, without the reference code: squaring against
// multiplying by itself, then distributivity, associativity and the inverse. This needs a true
// field, so only irreducible shapes are used.
TEST_P(FieldLaws, RandomElementsObeyTheFieldLaws) {
  const Shape s = GetParam();
  Tfield f;
  initField(f, s.m, s.l, s.j, s.k);
  std::mt19937_64 rng(s.m);
  for (int i = 0; i < 50; ++i) {
    TGF2element x = randomElement(f, rng), y = randomElement(f, rng), z = randomElement(f, rng);
    EXPECT_EQ(gf2Mul(f, x, x), gf2Square(f, x));
    EXPECT_EQ(gf2Mul(f, x, gf2Add(f, y, z)), gf2Add(f, gf2Mul(f, x, y), gf2Mul(f, x, z)));
    EXPECT_EQ(gf2Mul(f, gf2Mul(f, x, y), z), gf2Mul(f, x, gf2Mul(f, y, z)));
    if (!gf2IsZero(f, x)) {
      EXPECT_EQ(gf2Mul(f, x, gf2Inverse(f, x)), f.elone);
    }
  }
  EXPECT_EQ(gf2Inverse(f, f.elone), f.elone);
  // The fixed-chain inverse for secrets: the same values, on both kernels, and zero for zero.
  gf2fast::Ctx ctx;
  ASSERT_TRUE(gf2fast::makeCtx(f, ctx));
  for (bool portable : {false, true}) {
    gf2fast::testseam::usePortableKernel(portable);
    for (int i = 0; i < 10; ++i) {
      const TGF2element x = randomElement(f, rng);
      gf2fast::Elem a, r;
      gf2fast::fromGF2(ctx, x, a);
      gf2fast::invConstTime(ctx, r, a);
      TGF2element got;
      gf2fast::toGF2(ctx, r, got);
      EXPECT_EQ(got, gf2IsZero(f, x) ? TGF2element{} : gf2reference::inverse(f, x));
    }
  }
  gf2fast::testseam::usePortableKernel(false);
  // Raising zero to a power gives zero, so the chain needs no error path for it.
  gf2fast::Elem zero{}, r;
  gf2fast::invConstTime(ctx, r, zero);
  EXPECT_TRUE(gf2fast::isZero(ctx, r));
}

// Irreducible polynomials of the curves: 163, 257 and 571 bits.
INSTANTIATE_TEST_SUITE_P(CurveFields, FieldLaws,
                         ::testing::Values(Shape{163, 7, 6, 3, true}, Shape{257, 0, 0, 12, true},
                                           Shape{571, 10, 5, 2, true}),
                         shapeName);

// A context that makeCtx refused (or never filled) computes zeros rather than reading
// anything.
TEST(Gf2Field, RefusedContextGivesZeros) {
  Tfield f;
  initField(f, 709, 0, 0, 9);  // above the word arithmetic's 704 bits
  // Left as constructed, to stand for a context that was never filled; the other one is turned
  // down by makeCtx twice.
  gf2fast::Ctx ctx;
  gf2fast::Ctx refused;
  EXPECT_FALSE(gf2fast::makeCtx(f, refused));
  initField(f, 300, 0, 0, 300);  // middle exponent not below m
  EXPECT_FALSE(gf2fast::makeCtx(f, refused));
  gf2fast::Elem a, r;
  a.fill(5);
  for (const gf2fast::Ctx* c : {&ctx, &refused}) {
    // A non-zero filling shows that the call really writes zeros and does not merely return early.
    r.fill(7);
    gf2fast::mul(*c, r, a, a);
    EXPECT_EQ(r, gf2fast::Elem{});
    r.fill(7);
    gf2fast::sqr(*c, r, a);
    EXPECT_EQ(r, gf2fast::Elem{});
    r.fill(7);
    gf2fast::inv(*c, r, a);
    EXPECT_EQ(r, gf2fast::Elem{});
  }
}

TEST(Gf2Field, SetUpOfBothShapes) {
  Tfield f;
  initField(f, 163, 7, 6, 3);
  // 163 / 32 = 5, the word that holds t^163 at bit 163 - 160 = 3.
  EXPECT_EQ(f._Gfdegree, 5);
  EXPECT_EQ(f.primitive_poly[0], 0xC9u);  // 1 + t^3 + t^6 + t^7
  EXPECT_EQ(f.primitive_poly[5], 0x8u);   // t^163
  EXPECT_EQ(f.elone[0], 1u);
  initField(f, 257, 0, 0, 12);
  EXPECT_EQ(f.primitive_poly[0], 0x1001u);
  EXPECT_EQ(f.primitive_poly[8], 2u);  // t^257
  // Normal-basis variant: f_2 = t^2 + t + 1, f_3 = t^3 + t^2 + 1; unit with all m bits set.
  initField(f, 2, 0, 0, 0);
  EXPECT_EQ(f.primitive_poly[0], 0x7u);
  initField(f, 3, 0, 0, 0);
  EXPECT_EQ(f.primitive_poly[0], 0xDu);
  // In the normal basis the unit is the sum of all basis elements, so for m = 3 it is binary 111
  // and not 1.
  EXPECT_EQ(f.elone[0], 0x7u);
}

TEST(Gf2Field, HexTexts) {
  Tfield f;
  initField(f, 163, 7, 6, 3);
  EXPECT_EQ(hexToGF2(f, "1"), f.elone);
  EXPECT_EQ(hexToGF2(f, "00000001"), f.elone);
  // The digits fill the words from the right, eight to a word: these 41 digits give five full
  // words and leave the leading 5 for word 5.
  TGF2element x = hexToGF2(f, "5FF6108462A2DC8210AB403925E638A19C1455D21");
  EXPECT_EQ(x[0], 0xC1455D21u);
  EXPECT_EQ(x[4], 0xFF610846u);
  EXPECT_EQ(x[5], 0x5u);
  EXPECT_EQ(x[6], 0u);
  EXPECT_EQ(hexToGF2(f, "ff"), hexToGF2(f, "FF"));
}

TEST(Gf2Field, SquareOfTheTopPower) {
  Tfield f;
  initField(f, 163, 7, 6, 3);
  TGF2element top{}, twice{};
  // Squaring doubles the exponent: t^162 is bit 2 of word 5, and t^324 is bit 4 of word 10, which
  // still has to be reduced.
  top[162 / 32] = 1u << (162 % 32);
  twice[324 / 32] = 1u << (324 % 32);
  EXPECT_EQ(gf2Square(f, top), gf2reference::reduce(f, twice));
  EXPECT_EQ(gf2Degree(f, top), 162);
  EXPECT_EQ(gf2DegreeWide(twice), 324);
}

TEST(Gf2Field, OctetStringForm) {
  Tfield f;
  initField(f, 163, 7, 6, 3);
  TGF2element x{};
  x[5] = 0x7;  // bits 160-162
  x[0] = 0x01020304;
  std::vector<uint8_t> out = {0xAA};
  // 163 bits need 21 octets, and tag and length make 23. Writing starts at position 1, so the
  // octet already there must survive and the total becomes 24. The value is big-endian: bits 160
  // to 162 come first, the lowest octet last.
  ASSERT_EQ(gf2ToOctetString(f, x, out, 1), 23u);
  ASSERT_EQ(out.size(), 24u);
  EXPECT_EQ(out[0], 0xAA);
  EXPECT_EQ(out[1], 0x04);
  EXPECT_EQ(out[2], 0x15);
  EXPECT_EQ(out[3], 0x07);
  EXPECT_EQ(out[23], 0x04);
  TGF2element back;
  ASSERT_EQ(octetStringToGF2(f, std::span<const uint8_t>(out).subspan(1), back), 0);
  EXPECT_EQ(back, x);

  Tfield big;
  initField(big, 571, 10, 5, 2);
  out.clear();
  EXPECT_EQ(gf2ToOctetString(big, big.elone, out), 74u);
  EXPECT_EQ(out[1], 72);
  EXPECT_EQ(out[73], 1);
  // The long form of the length is accepted for a short value too, although the writer uses the
  // short form for 72 octets.
  const std::vector<uint8_t> longForm = {0x04, 0x81, 0x02, 0x01, 0x02};
  ASSERT_EQ(octetStringToGF2(big, longForm, back), 0);
  EXPECT_EQ(back[0], 0x0102u);
  ASSERT_EQ(octetStringToGF2(big, out, back), 0);
  EXPECT_EQ(back, big.elone);
}

TEST(Gf2Field, OctetStringReading) {
  Tfield f;
  initField(f, 163, 7, 6, 3);
  TGF2element x;
  const std::vector<uint8_t> seven = {0x04, 0x01, 0x07};
  ASSERT_EQ(octetStringToGF2(f, seven, x), 0);
  TGF2element expect{};
  expect[0] = 7;
  EXPECT_EQ(x, expect);
  const std::vector<uint8_t> five = {0x04, 0x05, 0x01, 0x02, 0x03, 0x04, 0x05};
  ASSERT_EQ(octetStringToGF2(f, five, x), 0);
  // The last four octets fill word 0, and the one before them starts word 1.
  EXPECT_EQ(x[0], 0x02030405u);
  EXPECT_EQ(x[1], 0x01u);

  const std::vector<uint8_t> wrongTag = {0x03, 0x01, 0x07};
  EXPECT_EQ(octetStringToGF2(f, wrongTag, x), 1);
  EXPECT_EQ(x, TGF2element{});
  // The element array holds 44 words of 4 octets, so 176 octets is the limit and 177 must be
  // refused.
  std::vector<uint8_t> tooLong = {0x04, 0x81, 177};
  tooLong.resize(3 + 177, 0x11);
  const std::vector<std::vector<uint8_t>> refused = {
      {0x04, 0x00}, {0x04}, {0x04, 0x05, 0x01, 0x02}, {0x04, 0x82, 0x00}, tooLong, {}};
  for (const auto& bytes : refused) {
    // A missing or wrong tag gives 1, and a bad length or cut content gives 2. The output is
    // cleared in each of these cases.
    EXPECT_EQ(octetStringToGF2(f, bytes, x), bytes.empty() ? 1 : 2);
    EXPECT_EQ(x, TGF2element{});
  }
  std::vector<uint8_t> largest = {0x04, 0x81, 176};
  largest.resize(3 + 176, 0xFF);
  // Reading does not reduce or limit the value to m bits: all 176 octets arrive although the field
  // has degree 163.
  ASSERT_EQ(octetStringToGF2(f, largest, x), 0);
  EXPECT_EQ(x[43], 0xFFFFFFFFu);
}

TEST(Gf2Field, BinaryFieldForm) {
  Tfield f;
  // A sequence with m alone means a normal basis, which the decoder marks by leaving Fk below 1. A
  // second INTEGER makes it a trinomial, and a nested sequence of k, j and l a pentanomial.
  const std::vector<uint8_t> normal = {0x30, 0x04, 0x02, 0x02, 0x00, 0xA7};
  ASSERT_EQ(derToBinaryField(normal, f), 0);
  EXPECT_EQ(f.Fdegree, 167);
  EXPECT_LT(f.Fk, 1);
  const std::vector<uint8_t> penta = {0x30, 0x0F, 0x02, 0x02, 0x00, 0xA3, 0x30, 0x09, 0x02,
                                      0x01, 0x03, 0x02, 0x01, 0x06, 0x02, 0x01, 0x07};
  ASSERT_EQ(derToBinaryField(penta, f), 0);
  EXPECT_EQ(f.Fdegree, 163);
  EXPECT_EQ(f.Fk, 3);
  EXPECT_EQ(f.Fj, 6);
  EXPECT_EQ(f.Fl, 7);
  std::vector<uint8_t> out;
  EXPECT_EQ(binaryFieldToDer(f, out), 17u);
  EXPECT_EQ(out, penta);

  const std::vector<uint8_t> tri = {0x30, 0x07, 0x02, 0x02, 0x01, 0x01, 0x02, 0x01, 0x0C};
  ASSERT_EQ(derToBinaryField(tri, f), 0);
  EXPECT_EQ(f.Fdegree, 257);
  EXPECT_EQ(f.Fk, 12);
  // The same object held a pentanomial just before, so this also shows that old exponents do not
  // survive a new decode.
  EXPECT_EQ(f.Fj, 0);
  out.clear();
  binaryFieldToDer(f, out);
  EXPECT_EQ(out, tri);

  // Pairs each encoding with its code: 7 for a wrong outer tag, 1 when the degree is not an
  // INTEGER, 2 for values out of range or input cut short. The degree must lie between 2 and 571,
  // and the exponents must satisfy 0 < k < j < l < m.
  const std::vector<std::pair<std::vector<uint8_t>, int>> refused = {
      {{0x31, 0x03, 0x02, 0x01, 0x05}, 7},
      {{0x30, 0x03, 0x04, 0x01, 0x05}, 1},
      {{0x30, 0x04, 0x02, 0x02, 0x02, 0x3C}, 2},              // m = 572
      {{0x30, 0x03, 0x02, 0x01, 0x01}, 2},                    // m = 1
      {{0x30, 0x06, 0x02, 0x01, 0x0B, 0x02, 0x01, 0x0B}, 2},  // k = m
      {{0x30, 0x06, 0x02, 0x01, 0x0B, 0x02, 0x01, 0x00}, 2},  // k = 0
      {{0x30, 0x0D, 0x02, 0x01, 0x0B, 0x30, 0x09, 0x02, 0x01, 0x03, 0x02, 0x01, 0x02, 0x02, 0x01,
        0x07},
       2},  // k > j
      {{0x30, 0x0D, 0x02, 0x01, 0x0B, 0x30, 0x09, 0x02, 0x01, 0x01, 0x02, 0x01, 0x02, 0x02, 0x01,
        0x0B},
       2},                                  // l = m
      {{0x30, 0x08, 0x02, 0x01, 0x0B}, 2},  // truncated
      {{0x30, 0x05, 0x02, 0x01, 0x0B, 0x02, 0x01}, 2},
      {{0x30}, 2},
  };
  for (const auto& [bytes, code] : refused) EXPECT_EQ(derToBinaryField(bytes, f), code);
}

// Every proper prefix of a well-formed field or element encoding is refused, and arbitrary bytes
// never read outside the input (run under the sanitizer build).
TEST(Gf2Field, TruncatedAndArbitraryEncodingsAreRefusedSafely) {
  const std::vector<std::vector<uint8_t>> fields = {
      {0x30, 0x04, 0x02, 0x02, 0x00, 0xA7},
      {0x30, 0x0F, 0x02, 0x02, 0x00, 0xA3, 0x30, 0x09, 0x02, 0x01, 0x03, 0x02, 0x01, 0x06, 0x02,
       0x01, 0x07},
      {0x30, 0x07, 0x02, 0x02, 0x01, 0x01, 0x02, 0x01, 0x0C}};
  Tfield f;
  for (const auto& der : fields) {
    ASSERT_EQ(derToBinaryField(der, f), 0);
    for (std::size_t n = 0; n < der.size(); ++n) {
      Tfield g;
      // The span ends exactly at the cut, so the decoder is told nothing of the octets behind it.
      EXPECT_NE(derToBinaryField(std::span<const uint8_t>(der.data(), n), g), 0) << n;
    }
  }
  initField(f, 163, 7, 6, 3);
  std::vector<uint8_t> element;
  TGF2element x{};
  x[0] = 0x01020304;
  x[5] = 0x7;
  gf2ToOctetString(f, x, element);
  TGF2element back;
  ASSERT_EQ(octetStringToGF2(f, element, back), 0);
  EXPECT_EQ(back, x);
  for (std::size_t n = 0; n < element.size(); ++n)
    EXPECT_NE(octetStringToGF2(f, std::span<const uint8_t>(element.data(), n), back), 0) << n;

  std::mt19937_64 rng(99);
  for (int i = 0; i < 3000; ++i) {
    std::vector<uint8_t> bytes(rng() % 24);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    // Pure noise would mostly fail at the first octet. Half of the inputs therefore get a
    // plausible tag, and half get a length that matches their size, so some reach the inner
    // parsing.
    if (!bytes.empty() && (i & 1)) bytes[0] = (i & 2) ? 0x30 : 0x04;
    if (bytes.size() > 1 && (i & 4)) bytes[1] = static_cast<uint8_t>(bytes.size() - 2);
    Tfield g;
    const int rc = derToBinaryField(bytes, g);
    if (rc == 0) {
      // Noise may happen to form a valid field; then the degree must still respect the decoder's
      // limits.
      EXPECT_GE(g.Fdegree, 2);
      EXPECT_LE(g.Fdegree, 571);
    }
    (void)octetStringToGF2(f, bytes, back);
  }
}

}  // namespace
}  // namespace pkit
