// The 52-bit multiply-add Montgomery arithmetic gives GMP's results, at the sizes where the
// digits' rounding is tight (52 digits = bits + 2) and loose, for the powers that use it, in one
// stream and two; the secret powers leave none of their digits behind on the stack.
#include "platform/bigint_ifma.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "platform/bigint.h"
#include "platform/bigint_internal.h"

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

// Limb-built moduli (all 64 bits of each limb covered), as RSA makes them: one and two vectors'
// worth of digit rounding, the pair sizes of RSA-2048, 3072 and 4096, the largest public size.
TEST(BigIntIfma, LimbModuliPowersEqualGmps) {
  if (!ifma::available()) GTEST_SKIP() << "no 52-bit multiply-add on this CPU";
  std::mt19937_64 rng(64);
  for (std::size_t limbs : {1, 7, 16, 24, 32, 64}) {
    SCOPED_TRACE(limbs);
    TBigInt a = randomBits(64 * limbs, rng), b = randomBits(64 * limbs, rng);
    IBitSet(a, 0);
    IBitSet(b, 0);
    const ifma::Montgomery52 A(mpz_limbs_read(a.raw()), limbs, true);
    const ifma::Montgomery52 B(mpz_limbs_read(b.raw()), limbs, false);
    ASSERT_TRUE(ifma::Montgomery52::fitsLimbs(limbs));
    EXPECT_EQ(A.size(), ifma::Montgomery52::sizeForLimbs(limbs));
    TBigInt xa = randomBits(64 * limbs - 3, rng), xb = randomBits(64 * limbs - 1, rng);
    std::vector<uint64_t> ea(limbs), eb(limbs), xal(limbs), xbl(limbs), ra(limbs), rb(limbs);
    for (auto& v : ea) v = rng();
    for (auto& v : eb) v = rng();
    std::copy_n(mpz_limbs_read(xa.raw()), mpz_size(xa.raw()), xal.begin());
    std::copy_n(mpz_limbs_read(xb.raw()), mpz_size(xb.raw()), xbl.begin());
    const auto fromLimbs = [](const std::vector<uint64_t>& v) {
      TBigInt r;
      mpz_import(r.raw(), v.size(), -1, sizeof(uint64_t), 0, 0, v.data());
      return r;
    };
    const TBigInt eaBig = fromLimbs(ea), ebBig = fromLimbs(eb);
    TBigInt wantA = xa, wantB = xb;
    IPowMod(wantA, eaBig, a);
    IPowMod(wantB, ebBig, b);
    if (ifma::pairable(A, B)) {
      ifma::powSecretPair(A, xal.data(), ea.data(), ra.data(), B, xbl.data(), eb.data(), rb.data(),
                          limbs);
      EXPECT_EQ(ICompare(fromLimbs(ra), wantA), 0);
      EXPECT_EQ(ICompare(fromLimbs(rb), wantB), 0);
      // The pair's products are the two single ones.
      std::vector<uint64_t> x(A.size()), y(A.size()), p1(A.size()), p2(A.size()), q1(A.size()),
          q2(A.size());
      A.enterLimbs(xal.data(), x.data());
      B.enterLimbs(xbl.data(), y.data());
      ifma::Montgomery52::mulPair(A, p1.data(), x.data(), x.data(), B, p2.data(), y.data(),
                                  x.data());
      A.mul(q1.data(), x.data(), x.data());
      B.mul(q2.data(), y.data(), x.data());
      EXPECT_EQ(p1, q1);
      EXPECT_EQ(p2, q2);
    } else {
      EXPECT_GT(limbs, 32u);  // two streams take up to five vectors
    }
    ifma::powPublic(B, xbl.data(), eb.data(), limbs, rb.data());
    EXPECT_EQ(ICompare(fromLimbs(rb), wantB), 0);
  }
}

#if defined(PKIT_TEST_SEAMS) && !defined(__SANITIZE_ADDRESS__)
// Copies the words of the stack below this call's frame, as the calls made before it from the
// same caller left them (no call in between: the loop makes none).
[[gnu::noinline]] void copyStackBelow(uint64_t* out, std::size_t words) {
  const auto* frame = static_cast<const volatile uint64_t*>(__builtin_frame_address(0));
  for (std::size_t i = 0; i < words; ++i) out[i] = frame[-static_cast<std::ptrdiff_t>(i + 32)];
}

std::size_t hits(const std::vector<uint64_t>& stack, std::vector<uint64_t> digits) {
  std::sort(digits.begin(), digits.end());
  return static_cast<std::size_t>(std::count_if(stack.begin(), stack.end(), [&](uint64_t v) {
    return v > (uint64_t{1} << 30) && std::binary_search(digits.begin(), digits.end(), v);
  }));
}

// The digits of v R mod m and of that plus m (the kernels' results run below 2 m).
void addMontgomeryDigits(std::vector<uint64_t>& out, const TBigInt& v, const TBigInt& m,
                         const ifma::Montgomery52& mont) {
  TBigInt x = v, r;
  IBitSet(r, 52 * mont.digits());
  IMul(x, r);
  IMod(x, m);
  for (int k = 0; k < 2; ++k) {
    std::vector<uint64_t> limbs(mpz_size(x.raw()) + 1), d(mont.size());
    std::copy_n(mpz_limbs_read(x.raw()), mpz_size(x.raw()), limbs.begin());
    ifma::toDigits(limbs.data(), limbs.size(), d.data(), d.size());
    out.insert(out.end(), d.begin(), d.end());
    IAdd(x, m);
  }
}

// The kernels' frames hold the digits of the last values they worked on (the power's result in
// Montgomery form among them): after each secret power none of them may be left below the
// caller. With the scrub left out they are there, which shows the probe sees those frames.
TEST(BigIntIfma, SecretPowersLeaveNoDigitsOnTheStack) {
  if (!ifma::available()) GTEST_SKIP() << "no 52-bit multiply-add on this CPU";
  std::mt19937_64 rng(7);
  std::vector<uint64_t> stack(4096);
  // One stream: IPowModSec with a 4000-bit modulus (ten vectors).
  TBigInt m = randomBits(4000, rng), a = randomBits(3990, rng), e = randomBits(4000, rng);
  IBitSet(m, 0);
  std::vector<uint64_t> secret;
  TBigInt power = a;
  IPowMod(power, e, m);
  addMontgomeryDigits(secret, power, m, ifma::Montgomery52(m));
  // Two streams: a pair of 2048-bit powers (five vectors each).
  constexpr std::size_t kLimbs = 32;
  TBigInt p = randomBits(64 * kLimbs, rng), q = randomBits(64 * kLimbs, rng);
  IBitSet(p, 0);
  IBitSet(q, 0);
  const ifma::Montgomery52 P(mpz_limbs_read(p.raw()), kLimbs, true);
  const ifma::Montgomery52 Q(mpz_limbs_read(q.raw()), kLimbs, true);
  std::vector<uint64_t> xp(kLimbs), xq(kLimbs), dp(kLimbs), dq(kLimbs), rp(kLimbs), rq(kLimbs);
  for (std::size_t i = 0; i < kLimbs; ++i) {
    xp[i] = rng(), xq[i] = rng(), dp[i] = rng(), dq[i] = rng();
  }
  xp[kLimbs - 1] >>= 1;  // below the moduli, whose top bits are set
  xq[kLimbs - 1] >>= 1;
  std::vector<uint64_t> pairSecret;
  for (const auto& [x, d, mod, mont] :
       {std::tuple{&xp, &dp, &p, &P}, std::tuple{&xq, &dq, &q, &Q}}) {
    TBigInt xb, db;
    mpz_import(xb.raw(), kLimbs, -1, 8, 0, 0, x->data());
    mpz_import(db.raw(), kLimbs, -1, 8, 0, 0, d->data());
    IPowMod(xb, db, *mod);
    addMontgomeryDigits(pairSecret, xb, *mod, *mont);
  }
  for (bool skip : {true, false}) {
    SCOPED_TRACE(skip ? "scrub left out" : "scrubbed");
    testseam::ifmaSkipScrub(skip);
    TBigInt x = a;
    IPowModSec(x, e, m);
    copyStackBelow(stack.data(), stack.size());
    const std::size_t single = hits(stack, secret);
    ifma::powSecretPair(P, xp.data(), dp.data(), rp.data(), Q, xq.data(), dq.data(), rq.data(),
                        kLimbs);
    copyStackBelow(stack.data(), stack.size());
    const std::size_t pair = hits(stack, pairSecret);
    testseam::ifmaSkipScrub(false);
    if (skip) {
      if (single == 0 || pair == 0) GTEST_SKIP() << "this build's frames hold no digits to find";
    } else {
      EXPECT_EQ(single, 0u);
      EXPECT_EQ(pair, 0u);
    }
  }
}
#endif

}  // namespace
}  // namespace pkit
