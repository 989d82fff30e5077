/*
 * Turns the raw C arguments of exported calls into owned strings and byte vectors, and copies a
 * finished result with its length into the caller's buffer.
 */
#include "pki/export_frame.h"

#include <cstring>
#include <limits>

#include "platform/text.h"

namespace pkit::exports {

std::u16string textArgument(const char* value) { return ansiToText(value); }

SecureText passwordArgument(const char* value) {
  return SecureText(ansiToText(value));
}

std::optional<std::vector<uint8_t>> byteArgument(const uint8_t* data, int32_t length) {
  if (length < 0 || (data == nullptr && length > 0)) return std::nullopt;
  if (length == 0) return std::vector<uint8_t>{};
  return std::vector<uint8_t>(data, data + length);
}

Delivery deliver(std::span<const uint8_t> result, uint8_t* out, int32_t* length,
                 std::size_t capacity) noexcept {
  if (length == nullptr) return Delivery::NoLengthPointer;
  // The second limit keeps the cast to int32_t below exact, whatever capacity the caller names.
  if (result.size() > capacity ||
      result.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
    *length = 0;
    return Delivery::TooLarge;
  }
  // A null out asks for the length alone. An empty result skips memcpy, whose pointers must be
  // valid even for zero bytes.
  if (out != nullptr && !result.empty()) std::memcpy(out, result.data(), result.size());
  *length = static_cast<int32_t>(result.size());
  return Delivery::Delivered;
}

}  // namespace pkit::exports
