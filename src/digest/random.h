#pragma once
// Random bytes for keys, per-signature values, salts and IVs.
#include <cstddef>
#include <cstdint>
#include <span>

namespace pkit {

// Fills out from the process-wide generator.
void getRandomBytes(std::span<uint8_t> out);

}  // namespace pkit
