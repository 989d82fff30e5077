// The 52-bit multiply-add Montgomery arithmetic gives GMP's results, at the sizes where the
// digits' rounding is tight (52 digits = bits + 2) and loose, for the powers that use it.
#include "platform/bigint_ifma.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/bigint.h"

namespace pkit {
namespace {

TBigInt randomBits(std::size_t bits, std::mt19937_64& rng) {
  std::vector<uint8_t> b((bits + 7) / 8);
  for (auto& v : b) v = static_cast<uint8_t>(rng());
  TBigInt r;
  ILoadFromBuf(r, b);
  ICut(r, bits);
  IBitSet(r, bits - 1);
  return r;
}

// Odd moduli from just above the threshold to the largest size; 2078 and 2079 bits sit on both
// sides of a step in the number of vectors, 4158 is the last size that fits, 2048 all ones.
std::vector<TBigInt> moduli(std::mt19937_64& rng) {
  std::vector<TBigInt> out;
  for (std::size_t bits : {1281, 1536, 2048, 2078, 2079, 3072, 4158}) {
    TBigInt m = randomBits(bits, rng);
    IBitSet(m, 0);
    out.push_back(m);
  }
  TBigInt ones;
  for (std::size_t i = 0; i < 2048; ++i) IBitSet(ones, i);
  out.push_back(ones);
  return out;
}

TEST(BigIntIfma, SizesThatFit) {
  std::mt19937_64 rng(1);
  for (const TBigInt& m : moduli(rng)) EXPECT_TRUE(ifma::Montgomery52::fits(m)) << IBitSize(m);
  TBigInt small = randomBits(1024, rng), large = randomBits(4159, rng);
  EXPECT_FALSE(ifma::Montgomery52::fits(small));
  EXPECT_FALSE(ifma::Montgomery52::fits(large));
}

TEST(BigIntIfma, ProductsAndPowersEqualGmps) {
  if (!ifma::available()) GTEST_SKIP() << "no 52-bit multiply-add on this CPU";
  std::mt19937_64 rng(52);
  for (const TBigInt& m : moduli(rng)) {
    SCOPED_TRACE(IBitSize(m));
    const std::size_t bits = IBitSize(m);
    TBigInt mMinus1 = m, negative = m, above = m;
    ISubUI32(mMinus1, 1);
    INeg(negative);
    ISubUI32(negative, 77);
    IAdd(above, randomBits(64, rng));
    const std::vector<TBigInt> values = {
        TBigInt(), randomBits(1, rng), mMinus1, randomBits(bits - 1, rng), above, negative};
    // Products through enter, mul and leave, each value against each.
    const ifma::Montgomery52 mont(m);
    std::vector<uint64_t> x(mont.size()), y(mont.size()), z(mont.size());
    for (const TBigInt& a : values)
      for (const TBigInt& b : values) {
        mont.enter(a, x.data());
        mont.enter(b, y.data());
        mont.mul(z.data(), x.data(), y.data());
        TBigInt got, want;
        mont.leave(z.data(), got);
        IMul3(want, a, b);
        IMod(want, m);
        EXPECT_EQ(ICompare(got, want), 0) << IStr(a) << " * " << IStr(b);
      }
    // Powers with exponents of one limb and several, all ones, and as long as m.
    TBigInt allOnes;
    for (std::size_t i = 0; i < 192; ++i) IBitSet(allOnes, i);
    const std::vector<TBigInt> exponents = {randomBits(1, rng), randomBits(2, rng),
                                            randomBits(256, rng), allOnes, randomBits(bits, rng)};
    for (const TBigInt& b : values)
      for (const TBigInt& e : exponents) {
        TBigInt want = b, got = b;
        IPowMod(want, e, m);
        IPowModSec(got, e, m);
        EXPECT_EQ(ICompare(got, want), 0) << IStr(b) << " ^ " << IStr(e);
        TBigInt joint, second = values[3];
        IPowMod(second, exponents[2], m);
        IMul(second, want);
        IMod(second, m);
        IPowMod2(joint, b, e, values[3], exponents[2], m);
        EXPECT_EQ(ICompare(joint, second), 0) << IStr(b) << " ^ " << IStr(e);
      }
  }
}

}  // namespace
}  // namespace pkit
