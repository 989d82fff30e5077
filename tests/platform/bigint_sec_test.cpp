// The side-channel silent modular functions give the plain functions' results.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/bigint.h"

namespace pkit {
namespace {

TBigInt hex(const std::string& digits) {
  TBigInt v;
  ISetStr(v, digits[0] == '-' ? "-16#" + digits.substr(1) + "#" : "16#" + digits + "#");
  return v;
}

TBigInt randomBelow(const TBigInt& n, std::mt19937_64& rng) {
  std::vector<uint8_t> b((IBitSize(n) + 7) / 8 + 1);
  for (auto& v : b) v = static_cast<uint8_t>(rng());
  TBigInt r;
  ILoadFromBuf(r, b);
  IMod(r, n);
  return r;
}

// Moduli of one and several limbs, odd and even, with a top limb of one bit and of all bits;
// the last is the order of the 257-bit DSTU curve.
const char* const kModuli[] = {
    "3",
    "FFFFFFFFFFFFFFC5",
    "10000000000000001",
    "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000000000000000000000000002",
    "800000000000000000000000000000006759213AF182E987D3E17714907D470D",
};

TEST(BigIntSec, MulAndAddModEqualThePlainArithmetic) {
  std::mt19937_64 rng(5);
  for (const char* text : kModuli) {
    SCOPED_TRACE(text);
    const TBigInt n = hex(text);
    TBigInt nMinus1;
    IAssign(nMinus1, n);
    ISubUI32(nMinus1, 1);
    std::vector<TBigInt> vals = {TBigInt(), hex("1"), nMinus1, n, hex("-5")};
    TBigInt big;
    IMul3(big, n, n);
    IAddUI32(big, 12345);
    vals.push_back(big);  // longer than the modulus
    for (int i = 0; i < 6; ++i) vals.push_back(randomBelow(n, rng));
    for (const TBigInt& a : vals)
      for (const TBigInt& b : vals) {
        TBigInt want, got;
        IMul3(want, a, b);
        IMod(want, n);
        IAssign(got, a);
        IMulModSec(got, b, n);
        EXPECT_EQ(ICompare(got, want), 0) << IStr(a) << " * " << IStr(b);
        IAdd3(want, a, b);
        IMod(want, n);
        IAssign(got, a);
        IAddModSec(got, b, n);
        EXPECT_EQ(ICompare(got, want), 0) << IStr(a) << " + " << IStr(b);
      }
  }
  TBigInt a = hex("5");
  EXPECT_THROW(IMulModSec(a, a, TBigInt()), nxexception);
  EXPECT_THROW(IMulAddModSec(a, a, a, TBigInt()), nxexception);
  EXPECT_THROW(IAddModSec(a, a, hex("-7")), nxexception);
}

// a b + c mod n in one step, on the moduli above and on one of 40 limbs (past the stack limbs).
TEST(BigIntSec, MulAddModEqualsThePlainArithmetic) {
  std::mt19937_64 rng(7);
  std::vector<std::string> moduli(std::begin(kModuli), std::end(kModuli));
  moduli.push_back("1" + std::string(639, '0') + "3");
  for (const std::string& text : moduli) {
    SCOPED_TRACE(text.substr(0, 20));
    const TBigInt n = hex(text);
    TBigInt nMinus1, big;
    IAssign(nMinus1, n);
    ISubUI32(nMinus1, 1);
    IMul3(big, n, n);
    std::vector<TBigInt> vals = {TBigInt(), hex("1"), nMinus1, n, hex("-5"), big};
    for (int i = 0; i < 4; ++i) vals.push_back(randomBelow(n, rng));
    for (std::size_t i = 0; i < vals.size(); ++i)
      for (std::size_t j = 0; j < vals.size(); ++j) {
        const TBigInt& c = vals[(i + j) % vals.size()];
        TBigInt want, got;
        IMul3(want, vals[i], vals[j]);
        IAdd3(want, want, c);
        IMod(want, n);
        IAssign(got, vals[i]);
        IMulAddModSec(got, vals[j], c, n);
        EXPECT_EQ(ICompare(got, want), 0)
            << IStr(vals[i]) << " * " << IStr(vals[j]) << " + " << IStr(c);
      }
  }
}

TEST(BigIntSec, PowAndInverseEqualThePlainOnes) {
  std::mt19937_64 rng(9);
  for (const char* text : kModuli) {
    SCOPED_TRACE(text);
    const TBigInt n = hex(text);
    if (IIsEven(n)) {
      TBigInt a = hex("3");
      EXPECT_THROW(IPowModSec(a, hex("5"), n), nxexception);
      EXPECT_THROW(IInvModSec(a, n), nxexception);
      continue;
    }
    for (int i = 0; i < 8; ++i) {
      const TBigInt a = randomBelow(n, rng), e = randomBelow(n, rng);
      TBigInt want = a, got = a;
      IPowMod(want, e, n);
      IPowModSec(got, e, n);
      EXPECT_EQ(ICompare(got, want), 0);
      want = a;
      got = a;
      const bool invertible = IInvMod(want, n);
      EXPECT_EQ(IInvModSec(got, n), invertible);
      EXPECT_EQ(ICompare(got, want), 0);
    }
    TBigInt one = hex("7");
    IPowModSec(one, TBigInt(), n);
    EXPECT_EQ(ICompareUI32(one, ICompareUI32(n, 1) == 0 ? 0 : 1), 0);
    TBigInt zero;
    EXPECT_FALSE(IInvModSec(zero, n));
    EXPECT_TRUE(IIsZero(zero));
  }
  // A value sharing a factor with the modulus has no inverse and stays as it was.
  TBigInt a = hex("6");
  EXPECT_FALSE(IInvModSec(a, hex("F")));
  EXPECT_EQ(ICompareUI32(a, 6), 0);
  // Longer than the modulus, and negative.
  a = hex("-2");
  ASSERT_TRUE(IInvModSec(a, hex("FFFFFFFFFFFFFFC5")));
  TBigInt check = a;
  IMulUI32(check, 2);
  IAddUI32(check, 1);
  IMod(check, hex("FFFFFFFFFFFFFFC5"));
  EXPECT_TRUE(IIsZero(check));
}

}  // namespace
}  // namespace pkit
