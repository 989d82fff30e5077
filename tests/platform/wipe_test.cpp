#include "platform/wipe.h"

#include <gtest/gtest.h>

namespace pkit {
namespace {

TEST(Wipe, SecureBytesKeepsContentsAcrossGrowthAndWipesWhatItDrops) {
  const uint8_t secret[] = {1, 2, 3, 4};
  SecureBytes s(secret);
  s.append(secret);
  ASSERT_EQ(s.size(), 8u);
  EXPECT_EQ(s[4], 1);
  s.append(std::span<const uint8_t>(s.data(), 4));  // appending from itself
  EXPECT_EQ(s.size(), 12u);
  EXPECT_EQ(s[11], 4);
  const uint8_t* storage = s.data();
  s.resize(2);
  // The dropped tail was wiped in place (same storage, capacity kept).
  EXPECT_EQ(storage, s.data());
  EXPECT_EQ(storage[2], 0);
  EXPECT_EQ(storage[11], 0);
  s.clear();
  EXPECT_TRUE(s.empty());
}

TEST(Wipe, VectorWipeClearsTheWholeCapacity) {
  std::vector<uint8_t> v(16, 0xAA);
  v.resize(4);
  const uint8_t* p = v.data();
  secureWipe(v);
  EXPECT_TRUE(v.empty());
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0) << i;  // storage is still owned by v
}

}  // namespace
}  // namespace pkit

namespace pkit {
namespace {

TEST(Wipe, SecureTextClearsOnMoveAndClear) {
  SecureText a(u"a long password that does not fit the small-string buffer");
  SecureText b(std::move(a));
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(b.str(), u"a long password that does not fit the small-string buffer");
  const char16_t* storage = b.str().data();
  const std::size_t n = b.size();
  b.clear();
  EXPECT_TRUE(b.empty());
  // clear() wipes in place; the storage is still owned by b, so it may be inspected.
  for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(storage[i], u'\0') << i;
}

// A text built elsewhere is taken over without a copy; a short one lives in the source's own
// buffer, which keeps its characters after a move unless it is wiped there.
TEST(Wipe, SecureTextTakesOverAFreshTextAndWipesItsSource) {
  std::u16string shortText = u"pin";
  const char16_t* local = shortText.data();
  SecureText a(std::move(shortText));
  EXPECT_EQ(a.str(), u"pin");
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(local[i], u'\0') << i;

  std::u16string longText = u"a long password that does not fit the small-string buffer";
  const char16_t* heap = longText.data();
  SecureText b(std::move(longText));
  EXPECT_EQ(b.str().data(), heap);  // the same storage: no copy left behind
  std::u16string kept = u"copied";
  SecureText c(kept);  // an lvalue is copied and left alone
  EXPECT_EQ(kept, u"copied");
  EXPECT_EQ(c.str(), u"copied");
}

}  // namespace
}  // namespace pkit
