// The X9.17 generator: known answers from a fixed key, I and S (computed independently with
// Bouncy Castle's GOST 28147), the count rules, the self-test statistic, seeding, wipe, threads
// and fork.
#include "digest/random.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "digest/hash.h"
#include "digest/random_internal.h"
#include "digest/random_seam.h"
#include "support/test_support.h"
#include "support/vector_file.h"

namespace pkit {
namespace {

using test::fromHex;

struct Request {
  std::size_t length;
  std::vector<uint8_t> output;
};

struct Fixture {
  std::vector<uint8_t> key, i, s;
  std::map<int, std::vector<Request>> byMode;
  std::map<int, std::vector<uint8_t>> finalS;
};

const Fixture& fixture() {
  static const Fixture f = [] {
    Fixture f;
    // Lines "MODE LENGTH OUTPUT"; the fixed state and the final S of each mode are given in the
    // file's header lines.
    const auto file = test::VectorFile::lines("random_x917_fixture.txt",
                                              {{"", {"Mode", "Length", "Out"}},
                                               {"# key", {"Value"}},
                                               {"# I", {"Value"}},
                                               {"# S", {"Value"}},
                                               {"# mode", {"Mode", "final", "S", "Value"}}});
    for (const test::Vector& v : file.all()) {
      if (v.section == "# key") f.key = v.hex("Value");
      if (v.section == "# I") f.i = v.hex("Value");
      if (v.section == "# S") f.s = v.hex("Value");
      if (v.section == "# mode" && v.get("final", "") == "final")
        f.finalS[v.number("Mode")] = v.hex("Value");
      if (v.section.empty())
        f.byMode[v.number("Mode")].push_back({std::stoul(v.at("Length")), v.hex("Out")});
    }
    EXPECT_FALSE(f.byMode.empty());
    return f;
  }();
  return f;
}

testseam::FixedGeneratorState fixedState(int mode) {
  const Fixture& f = fixture();
  return testseam::FixedGeneratorState(f.key, f.i, f.s, mode);
}

std::vector<uint8_t> draw(std::size_t n) {
  std::vector<uint8_t> out(n);
  getRandomBytes(out);
  return out;
}

// Bit mode and every byte mode follow exactly from the round; the requests of 8, 8, 1, 13 and 32
// bytes show that the unused bytes of a round are dropped and each request starts a new round.
TEST(RandomGenerator, FixedStateKnownAnswers) {
  const Fixture& f = fixture();
  ASSERT_EQ(f.key.size(), 32u);
  ASSERT_EQ(f.byMode.size(), 5u);
  for (int mode = 1; mode <= 5; ++mode) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    auto fixed = fixedState(mode);
    for (const auto& r : f.byMode.at(mode)) EXPECT_EQ(draw(r.length), r.output);
    const auto view = testseam::inspectGenerator();
    EXPECT_EQ(std::vector<uint8_t>(view.S.begin(), view.S.end()), f.finalS.at(mode));
  }
}

TEST(RandomGenerator, UnusedBytesOfARoundAreDropped) {
  // 8 bytes at 5 per round: two rounds, 3 bytes of the second used. The next request starts with
  // the third round, which at 4 per round is the first block of the second 8-byte request.
  const auto& mode4 = fixture().byMode.at(4);
  const auto& mode5 = fixture().byMode.at(5);
  EXPECT_TRUE(
      std::equal(mode5[0].output.begin() + 5, mode5[0].output.end(), mode4[0].output.begin() + 4));
  EXPECT_TRUE(
      std::equal(mode5[1].output.begin(), mode5[1].output.begin() + 4, mode4[1].output.begin()));
}

TEST(RandomGenerator, CountRules) {
  const auto& first = fixture().byMode.at(5)[0].output;  // 8 bytes
  {
    auto fixed = fixedState(5);
    std::vector<uint8_t> buf(16, 0xaa);
    getRandomBytes(buf, 8);  // count smaller than the array: the rest untouched
    EXPECT_TRUE(std::equal(first.begin(), first.end(), buf.begin()));
    EXPECT_TRUE(std::all_of(buf.begin() + 8, buf.end(), [](uint8_t b) { return b == 0xaa; }));
  }
  {
    auto fixed = fixedState(5);
    std::vector<uint8_t> buf(8, 0xaa);
    getRandomBytes(buf, 0);  // count 0: the whole array
    EXPECT_EQ(buf, first);
  }
  {
    auto fixed = fixedState(5);
    const auto before = testseam::inspectGenerator().S;
    std::vector<uint8_t> buf(8, 0xaa);
    getRandomBytes(buf, -1);  // negative: nothing, and the state does not move
    EXPECT_EQ(buf, std::vector<uint8_t>(8, 0xaa));
    EXPECT_EQ(testseam::inspectGenerator().S, before);
    EXPECT_THROW(getRandomBytes(buf, 9), EDigestArgument);
    EXPECT_EQ(testseam::inspectGenerator().S, before);
    getRandomBytes(buf, 0);
    EXPECT_EQ(buf, first);
  }
}

TEST(RandomGenerator, ScriptedSourceComesFirst) {
  testseam::ScriptedRandomSource script({1, 2, 3, 4, 5});
  testseam::ScopedRandomSource installed(script);
  std::vector<uint8_t> buf(4, 0);
  getRandomBytes(buf, 2);
  EXPECT_EQ(buf, (std::vector<uint8_t>{1, 2, 0, 0}));
  EXPECT_EQ(draw(3), (std::vector<uint8_t>{3, 4, 5}));
  EXPECT_THROW(draw(1), std::logic_error);
}

TEST(RandomGenerator, SelfTestStatistic) {
  std::vector<uint8_t> even(1024);  // every nibble value exactly 128 times
  for (std::size_t i = 0; i < even.size(); ++i)
    even[i] = static_cast<uint8_t>(((2 * i) % 16) << 4 | ((2 * i + 1) % 16));
  EXPECT_DOUBLE_EQ(selfTestStatistic(even), 0.0);
  EXPECT_FALSE(selfTestFails(0.0));

  // 16 * 2048^2 / 2048 - 2048 for a sample of one nibble value.
  EXPECT_DOUBLE_EQ(selfTestStatistic(std::vector<uint8_t>(1024, 0)), 30720.0);
  // One class 16 up and another 16 down: 16 * (2 * 16^2) / 2048 = 0.5.
  even[0] = 0x00;  // nibbles 0,1 -> 0,0: class 0 up one, class 1 down one
  EXPECT_DOUBLE_EQ(selfTestStatistic(even), 16.0 * 2.0 / 2048.0);

  EXPECT_FALSE(selfTestFails(32.801));
  EXPECT_TRUE(selfTestFails(32.8011));
}

TEST(RandomGenerator, EntropyEstimateAndModeChoice) {
  std::vector<uint8_t> even(8);
  for (std::size_t i = 0; i < even.size(); ++i) even[i] = static_cast<uint8_t>(0x01 + 0x22 * i);
  EXPECT_DOUBLE_EQ(estimateNibbleEntropy(even), 1.0);
  EXPECT_DOUBLE_EQ(estimateNibbleEntropy(std::vector<uint8_t>(64, 0x77)), 0.0);
  // Two nibble values, equally often: one bit of four.
  EXPECT_DOUBLE_EQ(estimateNibbleEntropy(std::vector<uint8_t>(64, 0x5a)), 0.25);

  const std::pair<double, int32_t> modes[] = {{0.0, 1},        {23.99 / 64, 1}, {24.0 / 64, 2},
                                              {35.99 / 64, 2}, {36.0 / 64, 3},  {48.0 / 64, 4},
                                              {59.99 / 64, 4}, {60.0 / 64, 5},  {1.0, 5}};
  for (const auto& [e, perRound] : modes) {
    SCOPED_TRACE(e);
    EXPECT_EQ(bytesPerRoundFor(e), perRound);
  }
}

TEST(RandomGenerator, SeedingFillsTheStateAndPicksByteMode) {
  seedRandomGenerator();
  const auto a = testseam::inspectGenerator();
  EXPECT_TRUE(a.seeded);
  EXPECT_TRUE(a.sboxHeld);
  EXPECT_NE(a.key, decltype(a.key){});
  EXPECT_NE(a.I, decltype(a.I){});
  // A pool of two digests carries close to four bits per nibble.
  EXPECT_GE(a.bytesPerRound, 4);
  seedRandomGenerator();
  const auto b = testseam::inspectGenerator();
  EXPECT_NE(a.key, b.key);
  EXPECT_NE(a.pool, b.pool);
}

TEST(RandomGenerator, FailedSelfTestSeedsOnceMoreAndServes) {
  auto before = testseam::inspectGenerator();
  testseam::failNextSelfTests(1);
  seedRandomGenerator();
  auto after = testseam::inspectGenerator();
  EXPECT_EQ(after.seedings, before.seedings + 2);
  EXPECT_GE(after.selfTestFailures, before.selfTestFailures + 1);

  before = after;
  testseam::failNextSelfTests(2);
  seedRandomGenerator();
  after = testseam::inspectGenerator();
  EXPECT_EQ(after.seedings, before.seedings + 2);  // no third attempt
  EXPECT_EQ(after.selfTestFailures, before.selfTestFailures + 2);
  EXPECT_EQ(after.selfTestStatus, 1);
  EXPECT_NE(draw(32), std::vector<uint8_t>(32, 0));  // serves either way
}

// Seeding from system state alone is no seeding: the kernel is asked again, and when it never
// answers the generator refuses rather than serve.
TEST(RandomGenerator, MissingKernelRandomnessIsRetriedThenRefused) {
  wipeRandomGenerator();
  auto before = testseam::inspectGenerator();
  testseam::failNextKernelReads(2);
  seedRandomGenerator();
  auto after = testseam::inspectGenerator();
  EXPECT_TRUE(after.seeded);
  EXPECT_GE(after.seedings, before.seedings + 1);
  EXPECT_NE(draw(16), std::vector<uint8_t>(16, 0));

  wipeRandomGenerator();
  before = testseam::inspectGenerator();
  testseam::failNextKernelReads(3);
  seedRandomGenerator();
  after = testseam::inspectGenerator();
  EXPECT_FALSE(after.seeded);
  EXPECT_EQ(after.seedings, before.seedings);
  EXPECT_EQ(after.pool, decltype(after.pool){});
  EXPECT_EQ(after.key, decltype(after.key){});
  testseam::failNextKernelReads(3);
  std::vector<uint8_t> buf(8, 0xEE);
  EXPECT_THROW(getRandomBytes(buf), EDigestArgument);
  EXPECT_EQ(buf, std::vector<uint8_t>(8, 0xEE));
  // Once the kernel answers again, so does the generator.
  testseam::failNextKernelReads(0);
  EXPECT_NO_THROW(getRandomBytes(buf));
}

TEST(RandomGenerator, WipeLeavesTheStateZero) {
  seedRandomGenerator();
  draw(16);
  wipeRandomGenerator();
  const auto v = testseam::inspectGenerator();
  EXPECT_FALSE(v.seeded);
  EXPECT_FALSE(v.sboxHeld);
  EXPECT_EQ(v.pool, decltype(v.pool){});
  EXPECT_EQ(v.key, decltype(v.key){});
  EXPECT_EQ(v.roundKeys, decltype(v.roundKeys){});
  EXPECT_EQ(v.S, decltype(v.S){});
  EXPECT_EQ(v.D, decltype(v.D){});
  EXPECT_EQ(v.I, decltype(v.I){});
  EXPECT_EQ(v.bytesPerRound, 0);
  // A request after the wipe seeds again rather than serving from zeros.
  const auto seedings = v.seedings;
  draw(8);
  const auto again = testseam::inspectGenerator();
  EXPECT_TRUE(again.seeded);
  EXPECT_GE(again.seedings, seedings + 1);  // two when the self-test happened to fail
  EXPECT_LE(again.seedings, seedings + 2);
}

TEST(RandomGenerator, ConcurrentRequestsGetDisjointOutput) {
  seedRandomGenerator();
  constexpr int kThreads = 16, kPerThread = 256;
  std::vector<std::vector<std::vector<uint8_t>>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&got, t] {
      for (int k = 0; k < kPerThread; ++k) got[t].push_back(draw(32));
    });
  }
  for (auto& th : threads) th.join();
  std::unordered_set<std::string> distinct;
  for (const auto& perThread : got)
    for (const auto& bytes : perThread) distinct.emplace(bytes.begin(), bytes.end());
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kPerThread));
}

// Each request is served whole from the one stream: requests from eight threads leave the same
// final state as the same requests one after another; with one size for all, the outputs are
// exactly the sequential ones, in some order.
TEST(RandomGenerator, ConcurrentRequestsEachTakeWholeRounds) {
  constexpr int kThreads = 8, kPerThread = 200;
  for (const bool mixed : {false, true}) {
    SCOPED_TRACE(mixed ? "mixed sizes" : "13 bytes each");
    auto sizeOf = [mixed](int k) -> std::size_t {
      constexpr std::size_t kSizes[] = {13, 8, 32, 1, 40};
      return mixed ? kSizes[static_cast<std::size_t>(k) % 5] : 13;
    };
    std::vector<std::string> sequential;
    TgostBuffer sequentialS{};
    {
      auto fixed = fixedState(3);
      for (int k = 0; k < kThreads * kPerThread; ++k) {
        const auto b = draw(sizeOf(k));
        sequential.emplace_back(b.begin(), b.end());
      }
      sequentialS = testseam::inspectGenerator().S;
    }
    auto fixed = fixedState(3);
    std::vector<std::vector<std::string>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&got, &sizeOf, t] {
        for (int k = 0; k < kPerThread; ++k) {
          const auto b = draw(sizeOf(t * kPerThread + k));
          got[t].emplace_back(b.begin(), b.end());
        }
      });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(testseam::inspectGenerator().S, sequentialS);
    if (mixed) continue;
    std::vector<std::string> concurrent;
    for (const auto& perThread : got)
      concurrent.insert(concurrent.end(), perThread.begin(), perThread.end());
    std::sort(sequential.begin(), sequential.end());
    std::sort(concurrent.begin(), concurrent.end());
    EXPECT_EQ(concurrent, sequential);
  }
}

// Under a fixed state the parent's next bytes are known; a child that did not reseed would
// draw exactly those.
TEST(RandomGenerator, ForkedChildReseeds) {
  auto fixed = fixedState(5);
  const auto& parentNext = fixture().byMode.at(5)[0].output;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    std::vector<uint8_t> bytes(parentNext.size());
    getRandomBytes(bytes);
    const bool written =
        write(fds[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    _exit(written ? 0 : 1);
  }
  close(fds[1]);
  std::vector<uint8_t> childBytes(parentNext.size());
  std::size_t done = 0;
  while (done < childBytes.size()) {
    const ssize_t n = read(fds[0], childBytes.data() + done, childBytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_EQ(done, childBytes.size());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(draw(parentNext.size()), parentNext);  // the parent is undisturbed
  EXPECT_NE(childBytes, parentNext);
}

}  // namespace
}  // namespace pkit
