#pragma once
// The one bounded accessor through which every reader of outside bytes goes: a read-only span
// and a position. A read that would pass the end returns false and leaves the position where it
// was; the calling codec turns that into its own result code or exception. It is deliberately
// not a tag-length walker: codecs read their own headers, quirks included.
#include <cstddef>
#include <cstdint>
#include <span>

namespace pkit::der {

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

  // A DER length: short form, or 0x81..0x80+maxLongBytes followed by that many bytes, most
  // significant first. Fails on other first bytes, on running out of input, and when the
  // length exceeds what remains after it (so nothing is ever sized from an impossible length).
  [[nodiscard]] bool readLength(std::size_t& len, unsigned maxLongBytes = 2) noexcept {
    std::size_t start = pos_;
    uint8_t first = 0;
    if (!readByte(first)) return false;
    uint64_t value = first;
    if (first & 0x80) {
      unsigned n = first & 0x7F;
      if (n == 0 || n > maxLongBytes || !readUint(n, value)) {
        pos_ = start;
        return false;
      }
    }
    if (value > remaining()) {
      pos_ = start;
      return false;
    }
    len = static_cast<std::size_t>(value);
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
