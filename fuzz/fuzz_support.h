#pragma once
// What every harness shares: a cursor over the fuzzer's bytes (control bytes first, the rest is
// the input to the reader) and a wrapper for readers that refuse input with an exception.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>

namespace pkit::fuzz {

class Input {
 public:
  Input(const uint8_t* data, std::size_t size) : bytes_(data, size) {}

  // The next control byte, 0 once the input is used up.
  uint8_t byte() {
    if (bytes_.empty()) return 0;
    const uint8_t b = bytes_[0];
    bytes_ = bytes_.subspan(1);
    return b;
  }
  // The next n bytes (fewer at the end).
  std::span<const uint8_t> take(std::size_t n) {
    if (n > bytes_.size()) n = bytes_.size();
    const std::span<const uint8_t> out = bytes_.first(n);
    bytes_ = bytes_.subspan(n);
    return out;
  }
  // Up to 255 bytes whose count is the next byte.
  std::span<const uint8_t> sized() { return take(byte()); }
  std::span<const uint8_t> rest() const { return bytes_; }

 private:
  std::span<const uint8_t> bytes_;
};

// Readers may refuse input with their exceptions; only crashes, out-of-bounds access, leaks
// and undefined behaviour are findings.
template <typename F>
void swallow(F&& f) {
  try {
    f();
  } catch (const std::exception&) {
  }
}

}  // namespace pkit::fuzz
