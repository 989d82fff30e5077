#include "der/integer_reader.h"

#include "der/builder.h"

namespace pkit::der {

IntegerRead checkIntegerContent(std::span<const uint8_t> content, const IntegerLimits& limits,
                                std::span<const uint8_t>& value) {
  if (content.empty()) return IntegerRead::kEmpty;
  if (limits.sign == IntegerSign::kUnsigned && (content[0] & 0x80) != 0)
    return IntegerRead::kNegative;
  // Drops a single 00 before the size is checked: 00 FF FF FF FF fits a four-byte limit, and 00
  // alone leaves an empty value, which is zero.
  std::span<const uint8_t> v = content[0] == 0x00 ? content.subspan(1) : content;
  if (v.size() > limits.maxValueBytes) return IntegerRead::kTooLong;
  value = v;
  return IntegerRead::kOk;
}

IntegerRead readInteger(DerReader& r, const IntegerLimits& limits,
                        std::span<const uint8_t>& value) {
  const std::size_t begin = r.position();
  auto refuse = [&](IntegerRead why) {
    (void)r.seek(begin);  // back to a position already read: cannot fail
    return why;
  };
  if (!r.expectByte(kTagInteger)) return IntegerRead::kNotInteger;
  uint64_t len = 0;
  switch (r.readLength(LengthLimits{.maxLongBytes = limits.maxLongBytes}, len)) {
    case LengthRead::kOk:
      break;
    case LengthRead::kForm:
      return refuse(IntegerRead::kLengthForm);
    default:
      return refuse(IntegerRead::kPastInput);
  }
  std::span<const uint8_t> content;
  if (!r.readBytes(static_cast<std::size_t>(len), content)) return refuse(IntegerRead::kPastInput);
  const IntegerRead rc = checkIntegerContent(content, limits, value);
  return rc == IntegerRead::kOk ? rc : refuse(rc);
}

IntegerRead readUnsignedBigInteger(DerReader& r, TBigInt& out) {
  std::span<const uint8_t> value;
  const IntegerRead rc = readInteger(r, kBigUnsignedLimits, value);
  if (rc == IntegerRead::kOk) ILoadFromBufBE(out, value);
  return rc;
}

IntegerRead readInteger32(DerReader& r, const IntegerLimits& limits, uint32_t& out) {
  std::span<const uint8_t> value;
  IntegerLimits bounded = limits;
  // Four bytes are all the shifts below can hold: 01 00 gives 256 and an empty value gives 0.
  if (bounded.maxValueBytes > 4) bounded.maxValueBytes = 4;
  const IntegerRead rc = readInteger(r, bounded, value);
  if (rc != IntegerRead::kOk) return rc;
  uint32_t v = 0;
  for (uint8_t b : value) v = (v << 8) | b;
  out = v;
  return rc;
}

}  // namespace pkit::der
