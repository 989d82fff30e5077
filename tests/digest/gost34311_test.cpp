// GOST 34.311-95: known answers from tests/data/gost34311.txt, the split-feeding rule, the
// buffer-argument checks and the reuse of an object after doFinal.
#include "digest/gost34311.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/vector_file.h"

namespace pkit {
namespace {

using test::fromHex;
using test::toHex;
using test::Vector;
using test::VectorFile;

std::span<const uint8_t> sboxFor(const std::string& section) {
  static const std::vector<uint8_t> cryptopro = fromHex(
      "a4568137dce092bf5f402db91763cea87fce94103b526a8d4a7c0f28e165db93764b9c2a180efd357624d9f0a15b"
      "8ec3de41705a3c8f629b13a95b4f867ed02c");
  if (section == "test") return kTestParamDke;
  if (section == "default") return kDefaultDke;
  if (section == "cryptopro") return cryptopro;
  ADD_FAILURE() << "unknown S-box section " << section;
  return kDefaultDke;
}

TEST(Gost34311, KnownAnswers) {
  VectorFile::blocks("gost34311.txt").forEach("", [](const Vector& v) {
    SCOPED_TRACE(v.fields.at("Source"));
    Tgosthash h(sboxFor(v.section));
    const auto msg = fromHex(v.fields.at("In"));
    const long repeat = v.fields.count("Repeat") ? std::stol(v.fields.at("Repeat")) : 1;
    if (repeat > 1) {
      std::vector<uint8_t> all;
      all.reserve(msg.size() * static_cast<std::size_t>(repeat));
      for (long i = 0; i < repeat; ++i) all.insert(all.end(), msg.begin(), msg.end());
      h.update(all);
    } else {
      h.update(msg);
    }
    EXPECT_EQ(toHex(h.doFinal()), v.fields.at("Out"));
  });
}

TEST(Gost34311, NamesAndLength) {
  Tgosthash h;
  EXPECT_EQ(h.hashlength(), 32);
  EXPECT_EQ(h.algorithmname(), u"GOST 34.311-95");
}

std::vector<uint8_t> pattern(std::size_t n) {
  std::vector<uint8_t> m(n);
  for (std::size_t i = 0; i < n; ++i) m[i] = static_cast<uint8_t>(i * 37 + 11);
  return m;
}

// Split points around the block and the held-back block boundaries, fed through every form.
class Gost34311Split : public ::testing::TestWithParam<std::pair<std::size_t, std::size_t>> {};

TEST_P(Gost34311Split, EveryFormEqualsOneShot) {
  const auto [total, cut] = GetParam();
  const auto msg = pattern(total);
  Tgosthash one(kTestParamDke);
  one.update(msg);
  const auto expected = one.doFinal();

  // update(data, len, offset) on the tail, update(data, len) on the head.
  Tgosthash a(kTestParamDke);
  a.update(msg, static_cast<uint32_t>(cut));
  a.update(msg, static_cast<uint32_t>(total - cut), static_cast<uint32_t>(cut));
  EXPECT_EQ(a.doFinal(), expected);

  // Pointer form, then the whole-array form of a copy of the tail.
  Tgosthash b(kTestParamDke);
  b.update(msg.data(), static_cast<uint32_t>(cut));
  const std::vector<uint8_t> tail(msg.begin() + static_cast<std::ptrdiff_t>(cut), msg.end());
  b.update(tail);
  EXPECT_EQ(b.doFinal(), expected);

  // Byte by byte, with empty updates between.
  Tgosthash c(kTestParamDke);
  for (std::size_t i = 0; i < total; ++i) {
    c.update(msg, 1, static_cast<uint32_t>(i));
    c.update(msg.data(), 0);
  }
  EXPECT_EQ(c.doFinal(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Splits, Gost34311Split,
    ::testing::Values(
        std::pair<std::size_t, std::size_t>{0, 0}, std::pair<std::size_t, std::size_t>{31, 15},
        std::pair<std::size_t, std::size_t>{32, 31}, std::pair<std::size_t, std::size_t>{33, 32},
        std::pair<std::size_t, std::size_t>{33, 33}, std::pair<std::size_t, std::size_t>{63, 31},
        std::pair<std::size_t, std::size_t>{64, 32}, std::pair<std::size_t, std::size_t>{64, 63},
        std::pair<std::size_t, std::size_t>{65, 33}, std::pair<std::size_t, std::size_t>{65, 64},
        std::pair<std::size_t, std::size_t>{97, 1}, std::pair<std::size_t, std::size_t>{200, 129}));

TEST(Gost34311, ReusableAfterDoFinal) {
  Tgosthash h(kTestParamDke);
  const std::string m = "abc";
  h.update(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(m.data()), m.size()));
  const auto first = h.doFinal();
  // A second doFinal without data gives the empty-message digest.
  EXPECT_EQ(toHex(h.doFinal()), "891d358a84c6033cf17bac82d77bb5d6791695a08ffce3768d39fbcacf8b29bd");
  h.update(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(m.data()), m.size()));
  EXPECT_EQ(h.doFinal(), first);
  // reset drops what was fed.
  h.update(pattern(100));
  h.reset();
  h.update(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(m.data()), m.size()));
  EXPECT_EQ(h.doFinal(), first);
}

TEST(Gost34311, CloneCarriesTheState) {
  Tgosthash h(kTestParamDke);
  const auto msg = pattern(90);
  h.update(msg, 45);
  auto copy = h.clone();
  h.update(msg, 45, 45);
  copy->update(msg, 45, 45);
  EXPECT_EQ(copy->doFinal(), h.doFinal());
}

TEST(Gost34311, StartVectorIsTheInitialChainingValue) {
  // A zero start vector given explicitly equals the default; another one changes the digest and
  // survives doFinal.
  const std::vector<uint8_t> zero(32, 0), other(32, 0x5a);
  Tgosthash plain(kTestParamDke), explicitZero(kTestParamDke, zero), custom(kTestParamDke, other);
  const auto msg = pattern(40);
  plain.update(msg);
  explicitZero.update(msg);
  custom.update(msg);
  const auto d = plain.doFinal();
  EXPECT_EQ(explicitZero.doFinal(), d);
  const auto c1 = custom.doFinal();
  EXPECT_NE(c1, d);
  custom.update(msg);
  EXPECT_EQ(custom.doFinal(), c1);
}

TEST(Gost34311, HashReplacesTheBitCounter) {
  // With the true byte count, hash() equals ordinary hashing; another count changes only L.
  const auto msg = pattern(50);
  Tgosthash h(kTestParamDke);
  h.update(msg);
  const auto expected = h.doFinal();
  Thashbuffer out{};
  h.hash(out, msg, 50);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), expected);
  h.hash(out, msg, 51);
  EXPECT_NE(std::vector<uint8_t>(out.begin(), out.end()), expected);
}

TEST(Gost34311, RejectsBadArguments) {
  const std::vector<uint8_t> data(10, 1);
  Tgosthash h;
  EXPECT_THROW(h.update(data, 11), EDigestArgument);
  EXPECT_THROW(h.update(data, 5, 6), EDigestArgument);
  EXPECT_THROW(h.update(data, 1, 11), EDigestArgument);
  EXPECT_THROW(h.update(data, 0xffffffffu, 2), EDigestArgument);
  EXPECT_THROW(h.update(nullptr, 1), EDigestArgument);
  EXPECT_NO_THROW(h.update(data, 0, 10));
  EXPECT_NO_THROW(h.update(nullptr, 0));
  std::vector<uint8_t> shortOut(31);
  EXPECT_THROW(h.doFinal(shortOut), EDigestArgument);
  EXPECT_THROW(Tgosthash(std::vector<uint8_t>(63)), EDigestArgument);
  EXPECT_THROW(Tgosthash(kDefaultDke, std::vector<uint8_t>(31)), EDigestArgument);
  // A longer destination is fine: only the first 32 bytes are written.
  std::vector<uint8_t> longOut(40, 0xee);
  h.reset();
  h.doFinal(longOut);
  EXPECT_EQ(longOut[32], 0xee);
}

// Exposes the base's bit counter to check its carries without feeding gigabytes.
class CounterProbe : public Tgosthash {
 public:
  using Thash::addLength;
  uint64_t bits() const { return (static_cast<uint64_t>(LenHi) << 32) | LenLo; }
};

TEST(Gost34311, BitCounterIsSixtyFourBits) {
  CounterProbe p;
  p.addLength(0x20000000u);  // 2^29 bytes: exactly 2^32 bits
  EXPECT_EQ(p.bits(), uint64_t{1} << 32);
  p.addLength(0xffffffffu);
  EXPECT_EQ(p.bits(), (uint64_t{1} << 32) + uint64_t{0xffffffffu} * 8);
  p.addLength(1);
  EXPECT_EQ(p.bits(), (uint64_t{1} << 32) + uint64_t{0x100000000u} * 8);
  p.reset();
  EXPECT_EQ(p.bits(), 0u);
}

}  // namespace
}  // namespace pkit
