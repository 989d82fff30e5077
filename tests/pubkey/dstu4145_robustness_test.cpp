#include <gtest/gtest.h>

#include <atomic>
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

}  // namespace
}  // namespace pkit
