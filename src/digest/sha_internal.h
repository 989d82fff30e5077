#pragma once
// The SHA-1 and SHA-256 block functions, shared with the tests so that both the portable code
// and the one on the CPU's SHA instructions run the same vectors.
#include <cstddef>
#include <cstdint>

namespace pkit {
namespace shafast {

// Each runs count 64-byte blocks through the state (5 or 8 words, native order).
void sha1Portable(uint32_t* state, const uint8_t* blocks, std::size_t count);
void sha256Portable(uint32_t* state, const uint8_t* blocks, std::size_t count);

// True where the CPU has the SHA extensions (with SSSE3 and SSE4.1); only then may the
// accelerated functions be called.
bool haveShaExtensions();
void sha1Accelerated(uint32_t* state, const uint8_t* blocks, std::size_t count);
void sha256Accelerated(uint32_t* state, const uint8_t* blocks, std::size_t count);

#ifdef PKIT_TEST_SEAMS
namespace testseam {
// Makes the engines use the portable block functions even where the SHA extensions exist.
void usePortableKernel(bool portable);
}  // namespace testseam
#endif

}  // namespace shafast
}  // namespace pkit
