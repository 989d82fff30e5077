/*
 * Checks how the DER reader decodes length fields and keeps its position within the input. Two
 * tables drive the length tests: the first uses the overload that returns a bool and takes only a
 * cap on long-form bytes, the second passes a full set of limits and expects a specific result
 * code. Each row gets a new reader at position 0, so the expected end position is also the size of
 * the length field. The last test instead walks one reader through a chain of calls, where each
 * expectation depends on the position the earlier ones left.
 */
#include "der/reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/test_support.h"

namespace pkit::der {
namespace {

using test::Bytes;
using test::cat;

TEST(DerReader, LengthFormsAreBoundedByWhatRemains) {
  struct Case {
    std::vector<uint8_t> bytes;
    // Most length bytes accepted after the first one: 0x83 announces three, so the same input is
    // refused with 2 here and read as 1 with 4.
    unsigned maxLong;
    bool ok;
    std::size_t length;
  } cases[] = {
      {{0x00}, 2, true, 0},
      {{0x02, 0xAA, 0xBB}, 2, true, 2},
      {{0x03, 0xAA, 0xBB}, 2, false, 0},  // runs past the input
      {{0x81, 0x01, 0xAA}, 2, true, 1},
      {{0x82, 0x00, 0x01, 0xAA}, 2, true, 1},
      {{0x82, 0xFF, 0xFF}, 2, false, 0},              // 65535 claimed, none there
      {{0x83, 0x00, 0x00, 0x01, 0xAA}, 2, false, 0},  // form not allowed here
      {{0x83, 0x00, 0x00, 0x01, 0xAA}, 4, true, 1},
      {{0x84, 0xFF, 0xFF, 0xFF, 0xFF}, 4, false, 0},
      {{0x80}, 4, false, 0},  // indefinite is not a length
      {{0x81}, 2, false, 0},
      {{}, 2, false, 0},
  };
  for (const auto& c : cases) {
    DerReader r(c.bytes);
    // Starts at a value no row expects, so a length of 0 passes only if the reader really stored
    // it.
    std::size_t len = 99;
    EXPECT_EQ(r.readLength(len, c.maxLong), c.ok) << testing::PrintToString(c.bytes);
    if (c.ok) {
      EXPECT_EQ(len, c.length);
    } else {
      EXPECT_EQ(r.position(), 0u);  // a failed read leaves the position alone
    }
  }
}

// The limits of the one length reader, each against the first bytes it decides on. The codecs'
// own limits are combinations of these rows.
TEST(DerReader, LengthLimitsDecideEveryFirstByte) {
  constexpr LengthLimits kDefault{};
  constexpr LengthLimits kShortOnly{.maxLongBytes = 0};
  constexpr LengthLimits kFour{.maxLongBytes = 4};
  // With withinInput off, a length is accepted although its content is absent: the 0x88 row claims
  // 0x0102030405060708 bytes and none follow.
  constexpr LengthLimits kEight{.maxLongBytes = 8, .withinInput = false};
  // Raising largestShort to 0x80 turns that one byte into the length 128; 0x83 stays refused
  // because it lies above the limit and needs three length bytes.
  constexpr LengthLimits k80Is128{.maxLongBytes = 2, .largestShort = 0x80};
  // An allowed long form wins over the short reading: 0x82 still takes two length bytes, while
  // 0x83, beyond maxLongBytes, becomes the plain length 131.
  constexpr LengthLimits kAnyByte{.maxLongBytes = 2, .largestShort = 0xFF};
  constexpr LengthLimits kAnyByteUnchecked{
      .maxLongBytes = 2, .largestShort = 0xFF, .withinInput = false};
  // Allowing nine bytes does not help: 0x89 is still kForm, as the result is a uint64_t and holds
  // eight.
  constexpr LengthLimits kNine{.maxLongBytes = 9};
  constexpr LengthLimits k80Is128Unchecked{.largestShort = 0x80, .withinInput = false};
  // With no long form allowed and every byte a short one, the first byte is the length itself, so
  // 0x81 means 129.
  constexpr LengthLimits kOneByte{.maxLongBytes = 0, .largestShort = 0xFF};
  constexpr LengthLimits kOneByteUnchecked{
      .maxLongBytes = 0, .largestShort = 0xFF, .withinInput = false};
  constexpr LengthLimits kIndefinite{.maxLongBytes = 4, .indefinite = true};
  // Both readings of 0x80 are enabled here; the indefinite one takes precedence over 128.
  constexpr LengthLimits kIndefiniteOr128{
      .maxLongBytes = 2, .largestShort = 0x80, .indefinite = true};
  constexpr LengthLimits kUnchecked{.maxLongBytes = 4, .withinInput = false};
  // 176 is 0xB0. The rows above it supply all 177 content bytes, so the refusal can come only from
  // the ceiling and not from the end of the input.
  constexpr LengthLimits kCeiling{.maxLongBytes = 2, .largestShort = 0xFF, .maxLength = 176};
  constexpr LengthLimits kCeilingUnchecked{
      .maxLongBytes = 4, .indefinite = true, .withinInput = false, .maxLength = 0x7FFFFFFF};
  using R = LengthRead;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    LengthLimits limits;
    // kTruncated means the length field itself is cut short or absent; kPastInput means the field
    // is complete but claims more content than remains.
    LengthRead result;
    uint64_t length;  // when kOk
    std::size_t end;  // position after a kOk or kIndefinite
  } cases[] = {
      {"short", {0x02, 0xAA, 0xBB}, kDefault, R::kOk, 2, 1},
      {"zero", {0x00}, kDefault, R::kOk, 0, 1},
      {"short past the input", {0x03, 0xAA, 0xBB}, kDefault, R::kPastInput, 0, 0},
      {"empty input", {}, kDefault, R::kTruncated, 0, 0},
      {"0x81", {0x81, 0x01, 0xAA}, kDefault, R::kOk, 1, 2},
      {"0x81 not minimal", {0x81, 0x00}, kDefault, R::kOk, 0, 2},
      {"0x82", {0x82, 0x00, 0x01, 0xAA}, kDefault, R::kOk, 1, 3},
      {"0x82 cut", {0x82, 0x01}, kDefault, R::kTruncated, 0, 0},
      {"0x83 beyond two bytes", {0x83, 0x00, 0x00, 0x00}, kDefault, R::kForm, 0, 0},
      {"0x80 is no length", {0x80, 0x00}, kDefault, R::kForm, 0, 0},
      {"0xFF", {0xFF}, kDefault, R::kForm, 0, 0},
      {"short form only: 0x7F", {0x7F}, kShortOnly, R::kPastInput, 0, 0},
      {"short form only: 0x81", {0x81, 0x00}, kShortOnly, R::kForm, 0, 0},
      {"0x84", {0x84, 0x00, 0x00, 0x00, 0x01, 0xAA}, kFour, R::kOk, 1, 5},
      {"0x84 of 2^32 - 1", {0x84, 0xFF, 0xFF, 0xFF, 0xFF}, kFour, R::kPastInput, 0, 0},
      {"0x85 beyond four bytes", {0x85, 0, 0, 0, 0, 0}, kFour, R::kForm, 0, 0},
      {"0x88", {0x88, 1, 2, 3, 4, 5, 6, 7, 8}, kEight, R::kOk, 0x0102030405060708u, 9},
      {"0x89 is never read", {0x89, 0, 0, 0, 0, 0, 0, 0, 0, 1}, kNine, R::kForm, 0, 0},
      {"0x80 as 128", {0x80}, k80Is128, R::kPastInput, 0, 0},
      {"0x80 as 128, unchecked", {0x80}, k80Is128Unchecked, R::kOk, 128, 1},
      {"0x83 still refused", {0x83, 0, 0, 1}, k80Is128, R::kForm, 0, 0},
      {"0x83 as 131", {0x83, 0x00}, kAnyByteUnchecked, R::kOk, 131, 1},
      {"0x83 as 131 past the input", {0x83, 0x00}, kAnyByte, R::kPastInput, 0, 0},
      {"0x82 still a long form", {0x82, 0x00, 0x01, 0xAA}, kAnyByte, R::kOk, 1, 3},
      {"one byte: 0x81 as 129", {0x81}, kOneByteUnchecked, R::kOk, 129, 1},
      {"one byte: 0x01", {0x01, 0xAA}, kOneByte, R::kOk, 1, 1},
      {"indefinite", {0x80, 0x00, 0x00}, kIndefinite, R::kIndefinite, 0, 1},
      {"indefinite before 128", {0x80}, kIndefiniteOr128, R::kIndefinite, 0, 1},
      {"definite beside indefinite", {0x81, 0x01, 0xAA}, kIndefinite, R::kOk, 1, 2},
      {"content need not follow", {0x84, 0x00, 0x01, 0x00, 0x00}, kUnchecked, R::kOk, 65536, 5},
      {"at the ceiling", cat({{0x81, 0xB0}, Bytes(176)}), kCeiling, R::kOk, 176, 2},
      {"above the ceiling", cat({{0x81, 0xB1}, Bytes(177)}), kCeiling, R::kTooLong, 0, 0},
      {"0xB1 as a short form above it", cat({{0xB1}, Bytes(177)}), kCeiling, R::kTooLong, 0, 0},
      {"2^31 - 1", {0x84, 0x7F, 0xFF, 0xFF, 0xFF}, kCeilingUnchecked, R::kOk, 0x7FFFFFFF, 5},
      {"2^31", {0x84, 0x80, 0x00, 0x00, 0x00}, kCeilingUnchecked, R::kTooLong, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DerReader r(c.bytes);
    // The marker 99 tells three outcomes apart: a read length replaces it, an indefinite form sets
    // 0, and a refusal must leave it untouched.
    uint64_t len = 99;
    EXPECT_EQ(r.readLength(c.limits, len), c.result);
    EXPECT_EQ(r.position(), c.end);  // a refusal leaves the position alone
    if (c.result == R::kOk) {
      EXPECT_EQ(len, c.length);
    } else if (c.result == R::kIndefinite) {
      EXPECT_EQ(len, 0u);
    } else {
      EXPECT_EQ(len, 99u);
    }
    // The field size a stream reader asks for agrees with what was read.
    if (!c.bytes.empty() && (c.result == R::kOk || c.result == R::kIndefinite)) {
      // Only the first byte is passed, so the size must follow from it and the limits: 0x82 gives
      // 1 + 2 = 3. Rows refused for truncation, missing content or the ceiling are left out, since
      // they depend on more than that byte.
      EXPECT_EQ(DerReader::lengthFieldSize(c.bytes[0], c.limits), c.end);
    }
    // A form refusal is decided by the first byte alone, so the size query can report it too, as
    // 0.
    if (!c.bytes.empty() && c.result == R::kForm) {
      EXPECT_EQ(DerReader::lengthFieldSize(c.bytes[0], c.limits), 0u);
    }
  }
}

TEST(DerReader, ReadsNeverPassTheEnd) {
  const std::vector<uint8_t> bytes = {0x30, 0x01, 0x05};
  DerReader r(bytes);
  EXPECT_TRUE(r.expectByte(0x30));
  EXPECT_FALSE(r.expectByte(0x02));
  std::span<const uint8_t> part;
  // Two bytes remain after 0x30. This refusal and the mismatch before it must consume nothing, or
  // the sub-reader of 2 below could not be taken.
  EXPECT_FALSE(r.readBytes(3, part));
  DerReader inner(bytes);
  EXPECT_TRUE(r.sub(2, inner));
  EXPECT_TRUE(r.atEnd());
  uint8_t b = 0;
  EXPECT_FALSE(r.readByte(b));
  EXPECT_FALSE(r.skip(1));
  // The position just past the last byte is a valid target, one further is not.
  EXPECT_TRUE(r.seek(3));
  EXPECT_FALSE(r.seek(4));
  EXPECT_EQ(inner.size(), 2u);
  uint64_t v = 0;
  // The sub-reader covers 01 05, read most significant byte first: 1 * 256 + 5 = 0x0105.
  EXPECT_TRUE(inner.readUint(2, v));
  EXPECT_EQ(v, 0x0105u);
  DerReader offEnd(bytes, 10);  // a start past the end has nothing to read
  // Must be 0 and not the wrapped result of an unsigned 3 - 10, which would make later bounds
  // checks pass.
  EXPECT_EQ(offEnd.remaining(), 0u);
  EXPECT_FALSE(offEnd.readByte(b));
}

}  // namespace
}  // namespace pkit::der
