/*
 * Checks conversions between UTF-16 text and bytes: UTF-8 in both directions, narrowing to low
 * bytes, widening of bytes, and Windows-1251 decoding. Expected values are written out as literals
 * or read from a data file, so they do not depend on the converters being tested. The tests share
 * no state and need no particular order.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/vector_file.h"

namespace pkit {
namespace {

// The span borrows the string's storage, so the string must outlive it; nothing is copied.
std::span<const uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(Text, Utf8RoundTripsEveryPlane) {
  struct Case {
    std::u16string text;
    std::string utf8;
  } cases[] = {
      {u"", ""},
      {u"abc", "abc"},
      {u"\u00E9", "\xC3\xA9"},
      {u"\u041A\u0438\u0457\u0432", "\xD0\x9A\xD0\xB8\xD1\x97\xD0\xB2"},  // Kyiv in Ukrainian
      {u"\u20AC", "\xE2\x82\xAC"},
      {u"\uFFFF", "\xEF\xBF\xBF"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},  // a surrogate pair in the text
      {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      {u"a\U00010000z", "a\xF0\x90\x80\x80z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(textToUtf8(c.text), c.utf8);
    EXPECT_EQ(utf8ToText(c.utf8), c.text);
    EXPECT_TRUE(isValidUtf8(bytesOf(c.utf8)));
  }
  // U+1F600 lies above U+FFFF, so it takes two UTF-16 units (D83D DE00) but a single four-byte
  // UTF-8 sequence.
  EXPECT_EQ(std::u16string(u"\U0001F600").size(), 2u);
}

// The number of U+FFFD depends on how far a sequence was still possible. E0 can't be followed by
// 80, so E0 80 AF gives three; E2 82 is a correct start and gives one. Literals are split before
// "b" and "A" because a hex escape would swallow them as further digits.
TEST(Text, IllFormedUtf8BecomesReplacementCharacters) {
  struct Case {
    std::string utf8;
    std::u16string text;
  } cases[] = {
      {"a\xFF"
       "b",
       u"a\uFFFDb"},
      {"\xC0\x80", u"\uFFFD\uFFFD"},                      // overlong NUL
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},            // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xE2\x82", u"\uFFFD"},                            // cut short: one maximal part
      {"\xE2\x82"
       "A",
       u"\uFFFDA"},
      {"\xF0\x9F\x98", u"\uFFFD"},
      {"\x80\x80", u"\uFFFD\uFFFD"},  // stray continuation bytes
      {"\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8ToText(c.utf8), c.text) << testing::PrintToString(c.utf8);
    EXPECT_FALSE(isValidUtf8(bytesOf(c.utf8)));
  }
}

TEST(Text, LoneSurrogatesComeOutAsReplacement) {
  EXPECT_EQ(textToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
  EXPECT_EQ(textToUtf8(std::u16string{char16_t(0xDC00), u'x'}), "\xEF\xBF\xBDx");
  EXPECT_EQ(textToUtf8(std::u16string{char16_t(0xD83D), u'x'}), "\xEF\xBF\xBDx");
}

TEST(Text, LowBytesAndOneCharacterPerByte) {
  // The explicit length keeps the embedded U+0000 from ending the text early. Only the low byte
  // survives, so U+0410 gives 0x10 and U+20AC gives 0xAC.
  const std::u16string text(u"A\u0410\u00E9\u0000\u20AC", 5);
  EXPECT_EQ(textLowBytes(text), (std::vector<uint8_t>{0x41, 0x10, 0xE9, 0x00, 0xAC}));
  EXPECT_EQ(textLowByteString(u"AB\u0441"), std::string("AB\x41"));
  const std::vector<uint8_t> all = [] {
    std::vector<uint8_t> v(256);
    for (int i = 0; i < 256; ++i) v[i] = static_cast<uint8_t>(i);
    return v;
  }();
  // Widening is by number and not by code page: byte 0x80 becomes U+0080. That is why narrowing
  // restores all 256 values.
  const std::u16string chars = bytesToText(all);
  ASSERT_EQ(chars.size(), 256u);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(chars[i], char16_t(i));
  EXPECT_EQ(textLowBytes(chars), all);
  EXPECT_EQ(bytesToText(std::string_view("\xE9z", 2)), u"\u00E9z");
}

TEST(Text, EightBitInputIsUtf8OrElseWindows1251) {
  EXPECT_EQ(ansiToText(nullptr), u"");
  EXPECT_EQ(ansiToText(""), u"");
  EXPECT_EQ(ansiToText("Password1"), u"Password1");
  EXPECT_EQ(ansiToText("\xD0\x9A\xD0\xB8\xD1\x97\xD0\xB2"), u"\u041A\u0438\u0457\u0432");
  // The same word as above in 1251. CA opens a two-byte UTF-8 sequence, but E8 is no continuation
  // byte, so the UTF-8 reading fails and 1251 applies.
  EXPECT_EQ(ansiToText("\xCA\xE8\xBF\xE2"), u"\u041A\u0438\u0457\u0432");
  // One bad sequence makes the whole string 1251: D0 9A is then two characters.
  EXPECT_EQ(ansiToText("\xD0\x9A\xFF"), u"\u0420\u0459\u044F");
  EXPECT_EQ(ansiToText("\xA5\xAA\xB2\xAF\xB4\xBA\xB3\xBF\xB9"),
            u"\u0490\u0404\u0406\u0407\u0491\u0454\u0456\u0457\u2116");
}

TEST(Text, Windows1251MatchesAnIndependentTable) {
  test::VectorFile::lines("cp1251_table.txt", {{"", {"Byte", "CodePoint"}}})
      .forEach("", [](const test::Vector& v) {
        const auto b = static_cast<uint8_t>(std::stoul(v.at("Byte"), nullptr, 16));
        // The unassigned byte keeps its own code.
        const std::string& cp = v.at("CodePoint");
        const char16_t expected =
            cp == "-" ? char16_t(b) : static_cast<char16_t>(std::stoul(cp, nullptr, 16));
        const uint8_t one[] = {b};
        EXPECT_EQ(windows1251ToText(one), std::u16string(1, expected));
      });
  // These bytes must keep their values; the expected text needs its length because it starts with
  // NUL.
  const uint8_t ascii[] = {0x00, 0x41, 0x7F};
  EXPECT_EQ(windows1251ToText(ascii), std::u16string(u"\u0000A\u007F", 3));
}

}  // namespace
}  // namespace pkit
