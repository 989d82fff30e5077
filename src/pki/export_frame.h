#pragma once
// The frame every exported function runs in: the calling thread is registered with the
// big-integer platform for the call, no exception ever crosses the C boundary, inputs are
// copied before use, and results reach the caller's buffer only within the capacity the
// export promises.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pki/lifecycle.h"
#include "platform/bigint.h"
#include "platform/wipe.h"

namespace pkit::exports {

// Runs body (returning an int32_t status) inside the frame. A library whose start-up failed,
// and any exception that escapes body, give failureCode.
template <typename Body>
[[nodiscard]] int32_t runExport(int32_t failureCode, Body&& body) noexcept {
  if (!modulesReady()) return failureCode;
  try {
    NXThreadGuard thread;
    return body();
  } catch (...) {
    return failureCode;
  }
}

// An 8-bit argument as text: UTF-8, or Windows-1251 when it is not valid UTF-8; null is empty.
std::u16string textArgument(const char* value);
// The same for a password: built once in place and wiped when it goes.
SecureText passwordArgument(const char* value);

// A copy of a byte input. Null with length 0 is empty; a negative length, or null with a
// positive length, is no input at all (nullopt).
std::optional<std::vector<uint8_t>> byteArgument(const uint8_t* data, int32_t length);

enum class Delivery { Delivered, TooLarge, NoLengthPointer };

// Reports the result's length through length (which must not be null) and copies the result
// into out when out is not null. A result larger than capacity is refused: nothing is copied
// and the length is set to 0.
[[nodiscard]] Delivery deliver(std::span<const uint8_t> result, uint8_t* out, int32_t* length,
                               std::size_t capacity) noexcept;

}  // namespace pkit::exports
