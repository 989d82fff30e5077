#pragma once
// The one bounded accessor through which every reader of outside bytes goes: a read-only span
// and a position. A read that would pass the end returns false and leaves the position where it
// was; the calling codec turns that into its own result code or exception. It is deliberately
// not a tag-length walker: codecs read their own headers, quirks included.
#include <cstddef>
#include <cstdint>
#include <span>

namespace pkit::der {

// What a codec takes as a DER length. The codecs differ in the long forms they read, in what a
// first byte outside those forms means to them, and in whether the content must follow in the
// same input; these limits say it, and DerReader::readLength is the only reader of the bytes.
struct LengthLimits {
  // Long forms 0x81 .. 0x80 + maxLongBytes, most significant byte first; 0: short form only.
  // At most 8.
  unsigned maxLongBytes = 2;
  // A first byte up to this value that is not a long form taken is the length itself: 0x7F for
  // the short form alone, 0x80 where 0x80 counts as 128, 0xFF where every other byte does.
  uint8_t largestShort = 0x7F;
  // 0x80 is the indefinite form (reported as such); checked before largestShort.
  bool indefinite = false;
  // The content must lie within what follows the length field.
  bool withinInput = true;
  // The longest content taken.
  uint64_t maxLength = UINT64_MAX;
};

enum class LengthRead : uint8_t {
  kOk,
  kIndefinite,  // 0x80 where the limits take the indefinite form
  kForm,        // a first byte the limits do not take
  kTruncated,   // the input ends inside the length field
  kTooLong,     // above the limits' longest content
  kPastInput,   // the content would run past the input
};

class DerReader {
 public:
  explicit DerReader(std::span<const uint8_t> data, std::size_t pos = 0) noexcept
      : data_(data), pos_(pos) {}

  std::size_t position() const noexcept { return pos_; }
  std::size_t size() const noexcept { return data_.size(); }
  std::size_t remaining() const noexcept { return pos_ < data_.size() ? data_.size() - pos_ : 0; }
  bool atEnd() const noexcept { return remaining() == 0; }
  std::span<const uint8_t> data() const noexcept { return data_; }

  // Moves to an absolute position; the end itself is a valid position.
  [[nodiscard]] bool seek(std::size_t pos) noexcept {
    if (pos > data_.size()) return false;
    pos_ = pos;
    return true;
  }
  [[nodiscard]] bool skip(std::size_t n) noexcept {
    if (n > remaining()) return false;
    pos_ += n;
    return true;
  }

  [[nodiscard]] bool peek(uint8_t& out) const noexcept {
    if (remaining() < 1) return false;
    out = data_[pos_];
    return true;
  }
  [[nodiscard]] bool readByte(uint8_t& out) noexcept {
    if (!peek(out)) return false;
    ++pos_;
    return true;
  }
  // Reads one byte and checks that it equals the expected value (a tag, usually).
  [[nodiscard]] bool expectByte(uint8_t expected) noexcept {
    uint8_t b = 0;
    if (!peek(b) || b != expected) return false;
    ++pos_;
    return true;
  }
  [[nodiscard]] bool readBytes(std::size_t n, std::span<const uint8_t>& out) noexcept {
    if (n > remaining()) return false;
    out = data_.subspan(pos_, n);
    pos_ += n;
    return true;
  }
  // Big-endian unsigned of n bytes (n <= 8).
  [[nodiscard]] bool readUint(std::size_t n, uint64_t& out) noexcept {
    if (n > 8 || n > remaining()) return false;
    uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | data_[pos_ + i];
    pos_ += n;
    out = v;
    return true;
  }

  // The size of a length field (first byte included) that starts with first, under limits;
  // 0 when the codec does not take that first byte. readLength decides the forms through it,
  // and a reader of a stream asks it how many bytes the field takes before reading them.
  static constexpr std::size_t lengthFieldSize(uint8_t first, const LengthLimits& limits) noexcept {
    const unsigned n = first & 0x7Fu;
    if (first > 0x80 && n <= limits.maxLongBytes && n <= 8) return 1 + n;
    if (first == 0x80 && limits.indefinite) return 1;
    return first <= limits.largestShort ? 1 : 0;
  }

  // The one reader of DER lengths: every codec calls it with its own limits. On kOk len is the
  // length and the reader is past the length field; on kIndefinite len is 0 and the reader is
  // past the 0x80; otherwise the reader stays where it was and len is untouched.
  [[nodiscard]] LengthRead readLength(const LengthLimits& limits, uint64_t& len) noexcept {
    uint8_t first = 0;
    if (!peek(first)) return LengthRead::kTruncated;
    const std::size_t size = lengthFieldSize(first, limits);
    if (size == 0) return LengthRead::kForm;
    if (size > remaining()) return LengthRead::kTruncated;
    if (first == 0x80 && limits.indefinite) {
      ++pos_;
      len = 0;
      return LengthRead::kIndefinite;
    }
    uint64_t value = first;
    if (size > 1) {
      value = 0;
      for (std::size_t i = 1; i < size; ++i) value = (value << 8) | data_[pos_ + i];
    }
    if (value > limits.maxLength) return LengthRead::kTooLong;
    if (limits.withinInput && value > remaining() - size) return LengthRead::kPastInput;
    pos_ += size;
    len = value;
    return LengthRead::kOk;
  }

  // The common case: the short form or a long form of up to maxLongBytes bytes, content inside
  // the input; false for anything else.
  [[nodiscard]] bool readLength(std::size_t& len, unsigned maxLongBytes = 2) noexcept {
    uint64_t value = 0;
    if (readLength(LengthLimits{.maxLongBytes = maxLongBytes}, value) != LengthRead::kOk)
      return false;
    len = static_cast<std::size_t>(value);  // within the input, so within size_t
    return true;
  }

  // A reader over the next n bytes only; this reader moves past them.
  [[nodiscard]] bool sub(std::size_t n, DerReader& out) noexcept {
    std::span<const uint8_t> part;
    if (!readBytes(n, part)) return false;
    out = DerReader(part);
    return true;
  }

 private:
  std::span<const uint8_t> data_;
  std::size_t pos_;
};

}  // namespace pkit::der
