// The pass-through digest: the first update wins (even an empty one), longer input is cut to
// 32 bytes, shorter input is padded with zeros, and doFinal leaves the object empty again.
#include "digest/null_hash.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace pkit {
namespace {

std::vector<uint8_t> bytes(std::size_t n, uint8_t start) {
  std::vector<uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(start + i);
  return v;
}

std::vector<uint8_t> padded(std::vector<uint8_t> v) {
  v.resize(32, 0);
  return v;
}

struct NullCase {
  const char* name;
  std::vector<std::vector<uint8_t>> updates;
  std::vector<uint8_t> expected;
};

// Printed by name, not as the bytes of the structure.
void PrintTo(const NullCase& c, std::ostream* os) {
  *os << c.name;
}

class NullHashCases : public ::testing::TestWithParam<NullCase> {};

TEST_P(NullHashCases, Digest) {
  const auto& c = GetParam();
  Tnullhash h;
  for (const auto& u : c.updates) h.update(u);
  EXPECT_EQ(h.doFinal(), c.expected);
  // doFinal resets: nothing fed gives zeros, and the next first update is taken again.
  EXPECT_EQ(h.doFinal(), std::vector<uint8_t>(32, 0));
  for (const auto& u : c.updates) h.update(u);
  EXPECT_EQ(h.doFinal(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NullHashCases,
    ::testing::Values(
        NullCase{"Nothing", {}, std::vector<uint8_t>(32, 0)},
        NullCase{"Exact32", {bytes(32, 1)}, bytes(32, 1)},
        NullCase{"Short20Padded", {bytes(20, 7)}, padded(bytes(20, 7))},
        NullCase{"Long40Truncated", {bytes(40, 9)}, bytes(32, 9)},
        NullCase{"SecondUpdateIgnored", {bytes(5, 1), bytes(32, 100)}, padded(bytes(5, 1))},
        NullCase{"EmptyFirstWins", {{}, bytes(32, 1)}, std::vector<uint8_t>(32, 0)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NullHash, NamesAndForms) {
  Tnullhash h;
  EXPECT_EQ(h.hashlength(), 32);
  EXPECT_EQ(h.algorithmname(), u"NULLHASH");
  const auto data = bytes(50, 0);
  // The offset form takes the bytes from the offset on; the pointer form reads at the pointer.
  h.update(data, 40, 10);
  EXPECT_EQ(h.doFinal(), bytes(32, 10));
  h.update(data.data() + 3, 4);
  EXPECT_EQ(h.doFinal(), padded(bytes(4, 3)));
  h.update(data, 6);
  EXPECT_EQ(h.doFinal(), padded(bytes(6, 0)));
  // An empty pointer update counts as the first one.
  h.update(nullptr, 0);
  h.update(data);
  EXPECT_EQ(h.doFinal(), std::vector<uint8_t>(32, 0));
}

TEST(NullHash, ResetDropsTheFirstUpdate) {
  Tnullhash h;
  h.update(bytes(10, 1));
  h.reset();
  h.update(bytes(10, 50));
  EXPECT_EQ(h.doFinal(), padded(bytes(10, 50)));
}

TEST(NullHash, BadArgumentsAreRefused) {
  Tnullhash h;
  const auto data = bytes(8, 0);
  EXPECT_THROW(h.update(data, 9), EDigestArgument);
  EXPECT_THROW(h.update(data, 4, 5), EDigestArgument);
  std::vector<uint8_t> out(31);
  EXPECT_THROW(h.doFinal(out), EDigestArgument);
  // A refused update is not the first update.
  h.update(data);
  EXPECT_EQ(h.doFinal(), padded(data));
}

}  // namespace
}  // namespace pkit
