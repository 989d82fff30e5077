/*
 * Tests the shared reader of DER INTEGERs, first through a table of encodings read under different
 * limits, then through the readers that yield a TBigInt or a 32-bit value. The result is a status:
 * on kOk the value is delivered and the reader moves past the element, while on a refusal the
 * reader stays where it was and the caller decides how to go on.
 */
#include "der/integer_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace pkit::der {
namespace {

using test::Bytes;
using test::fromHex;
using test::toHex;

// Every refusal of the shared INTEGER rule, under each reader's limits.
TEST(IntegerReader, RefusalTable) {
  // The same bytes can appear under several limits with different outcomes: 02 01 FF is 255 as a
  // magnitude but negative for an unsigned reader.
  struct Case {
    const char* der;
    const IntegerLimits& limits;
    IntegerRead expected;
    const char* value;  // hex of the value bytes on kOk
  } cases[] = {
      {"02 01 FF", kBigIntegerLimits, IntegerRead::kOk, "ff"},  // a magnitude: 255
      {"02 01 FF", kBigUnsignedLimits, IntegerRead::kNegative, ""},
      {"02 02 00 FF", kBigUnsignedLimits, IntegerRead::kOk, "ff"},
      {"02 01 80", kSmallUnsignedLimits, IntegerRead::kNegative, ""},
      {"02 01 80", kSmallIntegerLimits, IntegerRead::kOk, "80"},
      {"02 01 00", kBigUnsignedLimits, IntegerRead::kOk, ""},
      {"02 00", kBigIntegerLimits, IntegerRead::kEmpty, ""},
      {"02 00", kSmallIntegerLimits, IntegerRead::kEmpty, ""},
      {"04 01 05", kBigIntegerLimits, IntegerRead::kNotInteger, ""},
      {"", kBigIntegerLimits, IntegerRead::kNotInteger, ""},
      {"02", kBigIntegerLimits, IntegerRead::kPastInput, ""},
      {"02 03 01 02", kBigIntegerLimits, IntegerRead::kPastInput, ""},
      {"02 81", kBigIntegerLimits, IntegerRead::kPastInput, ""},
      {"02 82 01", kBigIntegerLimits, IntegerRead::kPastInput, ""},
      {"02 82 01 00 01", kBigIntegerLimits, IntegerRead::kPastInput, ""},
      {"02 81 02 12 34", kBigIntegerLimits, IntegerRead::kOk, "1234"},
      {"02 82 00 02 12 34", kBigIntegerLimits, IntegerRead::kOk, "1234"},
      // The length bytes of a form the reader does not take never become digits.
      {"02 83 00 00 02 12 34", kBigIntegerLimits, IntegerRead::kLengthForm, ""},
      {"02 84 00 00 00 02 12 34", kBigIntegerLimits, IntegerRead::kLengthForm, ""},
      {"02 80 12 34 00 00", kBigIntegerLimits, IntegerRead::kLengthForm, ""},
      {"02 FF 12", kBigIntegerLimits, IntegerRead::kLengthForm, ""},
      {"02 81 01 05", kSmallIntegerLimits, IntegerRead::kLengthForm, ""},
      {"02 05 00 FF FF FF FF", kSmallIntegerLimits, IntegerRead::kOk, "ffffffff"},
      {"02 05 01 00 00 00 00", kSmallIntegerLimits, IntegerRead::kTooLong, ""},  // 2^32
      {"02 06 00 00 00 00 00 01", kSmallIntegerLimits, IntegerRead::kTooLong, ""},
      {"02 05 80 00 00 00 00", kSmallUnsignedLimits, IntegerRead::kNegative, ""},
  };
  for (const auto& c : cases) {
    const Bytes der = fromHex(c.der);
    DerReader r(der);
    std::span<const uint8_t> value;
    EXPECT_EQ(readInteger(r, c.limits, value), c.expected) << c.der;
    if (c.expected == IntegerRead::kOk) {
      // The value comes without its leading zero byte, so 00 FF gives "ff" and a lone 00 gives an
      // empty span.
      EXPECT_EQ(toHex(value), c.value) << c.der;
      EXPECT_TRUE(r.atEnd()) << c.der;
    } else {
      EXPECT_EQ(r.position(), 0u) << c.der;  // a refusal leaves the reader in place
    }
  }
}

TEST(IntegerReader, ValueReaders) {
  // Three INTEGERs in a row: 255 with its pad byte, a negative one, and 0x80000001 in five content
  // bytes.
  const Bytes der = fromHex("02 02 00 FF 02 01 FF 02 05 00 80 00 00 01");
  DerReader r(der);
  TBigInt v;
  ASSERT_EQ(readUnsignedBigInteger(r, v), IntegerRead::kOk);
  EXPECT_EQ(ICompareUI32(v, 255), 0);
  // A marker value, to show that the refused read below does not write to its output.
  ISetUI32(v, 7);
  EXPECT_EQ(readUnsignedBigInteger(r, v), IntegerRead::kNegative);
  EXPECT_EQ(ICompareUI32(v, 7), 0);  // untouched
  // The refusal left the reader in front of 02 01 FF, so those three bytes must be stepped over by
  // hand before the third INTEGER.
  ASSERT_TRUE(r.skip(3));
  uint32_t u = 0;
  // Limits above four value bytes are held to four: the result must fit.
  const IntegerLimits wide{0, 9, IntegerSign::kUnsigned};
  ASSERT_EQ(readInteger32(r, wide, u), IntegerRead::kOk);
  // The pad byte is dropped and the remaining four fill the result, top bit included.
  EXPECT_EQ(u, 0x80000001u);
}

}  // namespace
}  // namespace pkit::der
