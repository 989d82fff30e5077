#pragma once
// Random bytes for keys, per-signature values, salts and IVs: one process-wide X9.17 generator
// over GOST 28147, seeded once from system state condensed with GOST 34.311.
#include <cstddef>
#include <cstdint>
#include <span>

namespace pkit {

// Fills out from the process-wide generator; throws EDigestArgument when it cannot be seeded.
void getRandomBytes(std::span<uint8_t> out);
// Fills the first count bytes of buf, or all of it when count is 0; a negative count fills
// nothing and a count beyond the array throws EDigestArgument.
void getRandomBytes(std::span<uint8_t> buf, int32_t count);

// Run by the library start-up before any request; a request that comes first seeds on its own.
// Never throws; the self-test verdict is recorded and the generator serves either way. When the
// kernel's generator gives nothing after a few tries, the generator stays unseeded and every
// request throws EDigestArgument.
void seedRandomGenerator() noexcept;
// Run at unload: the key, round keys, S, I, D, S-box tables and pool are zeroed and released.
void wipeRandomGenerator() noexcept;

}  // namespace pkit
