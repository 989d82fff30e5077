#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "pubkey/dstu4145.h"
#include "pubkey/dstu_curves.h"
#include "pubkey/ec_binary.h"

namespace pkit {
namespace {

// A base point at infinity makes r zero on every draw: signing must give up, not spin.
TEST(Dstu4145Robustness, SignGivesUpWhenEveryDrawFails) {
  TECurvebin c;
  ASSERT_TRUE(dstuCurveFromIndex(0, c));
  c.BasePoint = TECpointbin{};
  TBigInt d;
  ISetUI32(d, 12345);
  std::vector<uint8_t> sig = {1, 2, 3};
  const std::vector<uint8_t> digest(32, 0x5a);
  EXPECT_EQ(dstuSign(c, digest, d, sig, 0), -1);
  EXPECT_EQ(sig, (std::vector<uint8_t>{1, 2, 3}));
}

// An order that is not positive (explicit parameters from outside) signs nothing.
TEST(Dstu4145Robustness, SignRefusesAnOrderThatIsNotPositive) {
  TECurvebin c;
  ASSERT_TRUE(dstuCurveFromIndex(0, c));
  TBigInt d;
  ISetUI32(d, 12345);
  const std::vector<uint8_t> digest(32, 0x5a);
  for (bool negative : {true, false}) {
    auto order = std::make_shared<TBigInt>(*c.EcOrder);
    if (negative)
      INeg(*order);
    else
      ISetZero(*order);
    c.EcOrder = order;
    std::vector<uint8_t> sig = {1};
    EXPECT_EQ(dstuSign(c, digest, d, sig, 0), -1);
    EXPECT_EQ(dstuSignPresigned(c, digest, d, sig, d, c.BasePoint.x, 0), -1);
    EXPECT_EQ(sig, std::vector<uint8_t>{1});
  }
}

// Sixteen threads start signing at the same moment on a base point no other test uses, so all
// of them race for the fixed-base table built on first use.
TEST(Dstu4145Robustness, SixteenThreadsOnAFreshBasePoint) {
  TECurvebin c;
  ASSERT_TRUE(dstuCurveFromIndex(4, c));
  TBigInt two;
  ISetUI32(two, 2);
  c.BasePoint = ecMul(c, c.BasePoint, two);  // 2P: same order n, a cache entry of its own
  ASSERT_FALSE(gf2IsZero(c.ecgf, c.BasePoint.z));
  constexpr int kThreads = 16;
  std::atomic<int> waiting{kThreads};
  std::vector<int> good(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      TBigInt d;
      TECpointbin q;
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      dstuGenerateKeyPair(c, d, q);
      const std::vector<uint8_t> digest(32, static_cast<uint8_t>(t + 1));
      for (int i = 0; i < 3; ++i) {
        std::vector<uint8_t> sig;
        if (dstuSign(c, digest, d, sig, 0) > 0 && dstuVerify(c, digest, sig, q)) ++good[t];
      }
      if (checkKeyPair(c, d, q)) ++good[t];
    });
  }
  for (auto& th : threads) th.join();
  for (int g : good) EXPECT_EQ(g, 4);
}

// Arbitrary signatures (every length up to the default plus two, random halves, halves at and
// just below n) and arbitrary compressed points on every curve: rejected or valid, never a read
// outside the input (run under the sanitizer build).
TEST(Dstu4145Robustness, ArbitrarySignaturesAndCompressedPoints) {
  std::mt19937_64 rng(4145);
  const std::vector<uint8_t> digest(32, 0x3c);
  for (int index = 0; index < 11; ++index) {
    SCOPED_TRACE(index);
    TECurvebin c;
    ASSERT_TRUE(dstuCurveFromIndex(index, c));
    TBigInt d;
    TECpointbin q;
    dstuGenerateKeyPair(c, d, q);
    const std::size_t half = (IBitSize(*c.EcOrder) + 7) / 8;
    for (std::size_t len = 0; len <= 2 * half + 2; ++len) {
      std::vector<uint8_t> sig(len);
      for (auto& b : sig) b = static_cast<uint8_t>(rng());
      EXPECT_FALSE(dstuVerify(c, digest, sig, q)) << len;
    }
    TBigInt nMinus1 = *c.EcOrder;
    ISubUI32(nMinus1, 1);
    for (const TBigInt* r : {&nMinus1, c.EcOrder.get()}) {
      std::vector<uint8_t> sig;
      dstuEncodeSignature(static_cast<int32_t>(16 * half), *r, nMinus1, sig);
      TBigInt rr, ss;
      (void)dstuDecodeSignature(c, sig, rr, ss);
      EXPECT_FALSE(dstuVerify(c, digest, sig, q));
    }
    for (int i = 0; i < 20; ++i) {
      TGF2element x{};
      for (int w = 0; w <= c.ecgf._Gfdegree; ++w) x[w] = static_cast<uint32_t>(rng());
      if (c.ecgf.Fdegree % 32) x[c.ecgf._Gfdegree] &= (uint32_t{1} << (c.ecgf.Fdegree % 32)) - 1;
      TECpointbin p;
      if (decompressPoint(c, x, p)) {
        EXPECT_TRUE(isOnCurve(c, p));
        EXPECT_EQ(compressPoint(c, p), x);
      }
    }
  }
}

}  // namespace
}  // namespace pkit
