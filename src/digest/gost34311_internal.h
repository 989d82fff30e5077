#pragma once
// What the GOST 34.311 step shares with its vector mixing kernel and the tests: the matrices of
// psi^n and the AVX-512 form of the final mixing.
#include <array>
#include <cstddef>
#include <cstdint>

namespace pkit {

// psi^n is linear in the sixteen 16-bit words: row i of its matrix (bit j set when word j of the
// input enters word i of the output) comes from running the feedback sequence n words on.
constexpr std::array<uint16_t, 16> psiRows(std::size_t n) {
  std::array<uint16_t, 16 + 96> s{};
  for (std::size_t i = 0; i < 16; ++i) s[i] = static_cast<uint16_t>(1u << i);
  for (std::size_t t = 0; t + 16 < s.size(); ++t)
    s[t + 16] =
        static_cast<uint16_t>(s[t] ^ s[t + 1] ^ s[t + 2] ^ s[t + 3] ^ s[t + 12] ^ s[t + 15]);
  std::array<uint16_t, 16> rows{};
  for (std::size_t i = 0; i < 16; ++i) rows[i] = s[n + i];
  return rows;
}

// The step's last mixing, psi^61(x) xor psi^74(s), with 16-bit word permutations on AVX-512
// (x86-64 with AVX-512 F and BW).
namespace gostmix {
// Whether the CPU has the extensions; the other two functions may be called only then.
bool available() noexcept;
// out := psi^61(x) xor psi^74(s), x and s = s0..s3 four little-endian 64-bit words each; out is
// 32 bytes. s comes in registers: it was just computed, and a vector load of it from memory
// would wait for the four stores to complete instead of taking their values.
void mix(const uint64_t (&x)[4], uint64_t s0, uint64_t s1, uint64_t s2, uint64_t s3,
         uint8_t* out) noexcept;
// Zeroes every vector register (mix leaves chaining words in them).
void scrubRegisters() noexcept;
}  // namespace gostmix

#ifdef PKIT_TEST_SEAMS
namespace gostseam {
// Digest objects created while set mix with the portable code even where AVX-512 exists.
void usePortableKernel(bool portable);
}  // namespace gostseam
#endif

}  // namespace pkit
