/*
 * Checks that DerReader bounds what it reads by the bytes that remain. A table of length encodings
 * goes through readLength, then a three-byte buffer goes through the byte, span, sub-reader, skip
 * and seek calls. The second test is one sequence on shared readers, so its expectations depend on
 * the position left by the calls before them.
 */
#include "der/reader.h"

#include <gtest/gtest.h>

#include <vector>

namespace pkit::der {
namespace {

TEST(DerReader, LengthFormsAreBoundedByWhatRemains) {
  struct Case {
    std::vector<uint8_t> bytes;
    // Most length octets accepted after the first byte: the same 0x83 form is refused with 2 and
    // read with 4.
    unsigned maxLong;
    bool ok;
    std::size_t length;
  } cases[] = {
      {{0x00}, 2, true, 0},
      {{0x02, 0xAA, 0xBB}, 2, true, 2},
      {{0x03, 0xAA, 0xBB}, 2, false, 0},                    // runs past the input
      {{0x81, 0x01, 0xAA}, 2, true, 1},
      {{0x82, 0x00, 0x01, 0xAA}, 2, true, 1},
      {{0x82, 0xFF, 0xFF}, 2, false, 0},                    // 65535 claimed, none there
      {{0x83, 0x00, 0x00, 0x01, 0xAA}, 2, false, 0},        // form not allowed here
      {{0x83, 0x00, 0x00, 0x01, 0xAA}, 4, true, 1},
      {{0x84, 0xFF, 0xFF, 0xFF, 0xFF}, 4, false, 0},
      {{0x80}, 4, false, 0},                                // indefinite is not a length
      {{0x81}, 2, false, 0},
      {{}, 2, false, 0},
  };
  for (const auto& c : cases) {
    DerReader r(c.bytes);
    // No accepted row expects 99, so a success that stored nothing would show.
    std::size_t len = 99;
    EXPECT_EQ(r.readLength(len, c.maxLong), c.ok) << testing::PrintToString(c.bytes);
    if (c.ok) {
      EXPECT_EQ(len, c.length);
    } else {
      EXPECT_EQ(r.position(), 0u);  // a failed read leaves the position alone
    }
  }
}

TEST(DerReader, ReadsNeverPassTheEnd) {
  const std::vector<uint8_t> bytes = {0x30, 0x01, 0x05};
  DerReader r(bytes);
  EXPECT_TRUE(r.expectByte(0x30));
  EXPECT_FALSE(r.expectByte(0x02));
  std::span<const uint8_t> part;
  // Two bytes are left after the 0x30; the refusal must not consume them, because sub(2) takes
  // them next.
  EXPECT_FALSE(r.readBytes(3, part));
  DerReader inner(bytes);
  EXPECT_TRUE(r.sub(2, inner));
  EXPECT_TRUE(r.atEnd());
  uint8_t b = 0;
  EXPECT_FALSE(r.readByte(b));
  EXPECT_FALSE(r.skip(1));
  EXPECT_TRUE(r.seek(3));
  EXPECT_FALSE(r.seek(4));
  EXPECT_EQ(inner.size(), 2u);
  uint64_t v = 0;
  EXPECT_TRUE(inner.readUint(2, v));
  EXPECT_EQ(v, 0x0105u);
  DerReader offEnd(bytes, 10);  // a start past the end has nothing to read
  EXPECT_EQ(offEnd.remaining(), 0u);
  EXPECT_FALSE(offEnd.readByte(b));
}

}  // namespace
}  // namespace pkit::der
