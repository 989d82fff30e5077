#pragma once
// The one rule every INTEGER reader follows: the INTEGER tag, a length in a form the reader
// takes, content that lies wholly inside the input, at least one content byte, no more value
// bytes than the reader can hold, and, for fields that cannot be negative, a clear top bit.
// The readers differ only in those limits, so that no reader can take bytes another would
// refuse, or read a length form as digits.
#include <cstddef>
#include <cstdint>
#include <span>

#include "der/reader.h"
#include "platform/bigint.h"

namespace pkit::der {

enum class IntegerSign : uint8_t {
  kMagnitude,  // the content is an unsigned magnitude whatever its top bit (02 01 FF is 255)
  kUnsigned,   // the field cannot be negative: a set top bit is refused
};

enum class IntegerRead : uint8_t {
  kOk,
  kNotInteger,  // no INTEGER tag at the position
  kLengthForm,  // indefinite, or a long form longer than the reader takes
  kPastInput,   // the length or the content runs past the input
  kEmpty,       // no content byte
  kNegative,    // top bit set in a field that cannot be negative
  kTooLong,     // more value bytes than the reader holds
};

struct IntegerLimits {
  unsigned maxLongBytes;      // 0: short form only; 2: also 0x81 and 0x82
  std::size_t maxValueBytes;  // after the one leading 00 pad byte is dropped
  IntegerSign sign;
};

// 32-bit readers: short-form length, four value bytes (five content bytes with the pad).
inline constexpr IntegerLimits kSmallIntegerLimits{0, 4, IntegerSign::kMagnitude};
inline constexpr IntegerLimits kSmallUnsignedLimits{0, 4, IntegerSign::kUnsigned};
// Big integers: the short, 0x81 and 0x82 forms, so at most 65535 content bytes.
inline constexpr IntegerLimits kBigIntegerLimits{2, 65535, IntegerSign::kMagnitude};
inline constexpr IntegerLimits kBigUnsignedLimits{2, 65535, IntegerSign::kUnsigned};

// Reads the INTEGER at the reader's position. On kOk value holds the content without one
// leading 00 byte (empty for zero) and the reader has moved past the element; otherwise the
// reader stays where it was and value is untouched.
[[nodiscard]] IntegerRead readInteger(DerReader& r, const IntegerLimits& limits,
                                      std::span<const uint8_t>& value);

// The same rule for content already delimited by an enclosing reader.
[[nodiscard]] IntegerRead checkIntegerContent(std::span<const uint8_t> content,
                                              const IntegerLimits& limits,
                                              std::span<const uint8_t>& value);

// A big integer that cannot be negative (curve orders and the like), read at the reader's
// position into out; out is untouched unless the result is kOk.
[[nodiscard]] IntegerRead readUnsignedBigInteger(DerReader& r, TBigInt& out);

// A 32-bit value under the given limits (maxValueBytes at most 4).
[[nodiscard]] IntegerRead readInteger32(DerReader& r, const IntegerLimits& limits, uint32_t& out);

}  // namespace pkit::der
