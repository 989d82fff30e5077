// The last mixing of the GOST 34.311 step on AVX-512: x and s side by side are 32 words of 16
// bits, and each output word is the xor of up to 22 of them. One word permutation over the 32
// fetches a term for all sixteen outputs twice over (the low and the high half of the vector),
// so eleven permutations and a short xor tree replace 74 shifts of the feedback register.
// Built with target attributes, so the rest of the build needs no AVX-512 flags; called only
// where the CPU reports the extensions.
#include <algorithm>
#include <bit>

#include "digest/gost34311_internal.h"
#include "platform/wipe.h"

#if defined(__x86_64__) && !defined(_WIN32)
#if !defined(__clang__)
// GCC 12 reports the AVX-512 headers' own undefined placeholders as uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#define PKIT_GOST_MIX 1
#endif

namespace pkit::gostmix {

#ifdef PKIT_GOST_MIX

namespace {

constexpr std::size_t kTerms = 11;

// Permutation t, lane 16 h + i: term 2 t + h of output word i, as an index into (x, s) (words
// 0..15 of x, then 16..31 of s); lanes without such a term are masked to zero.
struct MixTable {
  alignas(64) uint16_t index[kTerms][32];
  uint32_t mask[kTerms];
};

// The most terms of one output word.
constexpr std::size_t mostTerms() {
  const auto rx = psiRows(61), rs = psiRows(74);
  std::size_t most = 0;
  for (std::size_t i = 0; i < 16; ++i)
    most = std::max<std::size_t>(most, std::popcount(rx[i]) + std::popcount(rs[i]));
  return most;
}
static_assert(mostTerms() <= 2 * kTerms);

constexpr MixTable mixTable() {
  const auto rx = psiRows(61), rs = psiRows(74);
  MixTable t{};
  for (std::size_t i = 0; i < 16; ++i) {
    std::array<uint16_t, 32> terms{};
    std::size_t n = 0;
    for (std::size_t j = 0; j < 16; ++j)
      if ((rx[i] >> j) & 1) terms[n++] = static_cast<uint16_t>(j);
    for (std::size_t j = 0; j < 16; ++j)
      if ((rs[i] >> j) & 1) terms[n++] = static_cast<uint16_t>(16 + j);
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t lane = 16 * (k % 2) + i;
      t.index[k / 2][lane] = terms[k];
      t.mask[k / 2] |= uint32_t{1} << lane;
    }
  }
  return t;
}

constexpr MixTable kMix = mixTable();

#define PKIT_MIX_TARGET __attribute__((target("avx512f,avx512bw")))

template <std::size_t T>
PKIT_MIX_TARGET inline __m512i term(__m512i words) noexcept {
  return _mm512_maskz_permutexvar_epi16(kMix.mask[T], _mm512_load_si512(kMix.index[T]), words);
}

}  // namespace

bool available() noexcept {
  // Asked once per process: the CPU does not change, and digest objects are made often.
  static const bool present = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  }();
  return present;
}

PKIT_MIX_TARGET void mix(const uint64_t (&x)[4], uint64_t s0, uint64_t s1, uint64_t s2, uint64_t s3,
                         uint8_t* out) noexcept {
  const __m512i words =
      _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_setr_epi64x(
                             static_cast<long long>(x[0]), static_cast<long long>(x[1]),
                             static_cast<long long>(x[2]), static_cast<long long>(x[3]))),
                         _mm256_setr_epi64x(static_cast<long long>(s0), static_cast<long long>(s1),
                                            static_cast<long long>(s2), static_cast<long long>(s3)),
                         1);
  // Three-way xors: 0x96.
  const __m512i a = _mm512_ternarylogic_epi64(term<0>(words), term<1>(words), term<2>(words), 0x96);
  const __m512i b = _mm512_ternarylogic_epi64(term<3>(words), term<4>(words), term<5>(words), 0x96);
  const __m512i c = _mm512_ternarylogic_epi64(term<6>(words), term<7>(words), term<8>(words), 0x96);
  const __m512i d = _mm512_xor_si512(term<9>(words), term<10>(words));
  const __m512i all = _mm512_xor_si512(_mm512_ternarylogic_epi64(a, b, c, 0x96), d);
  const __m256i r =
      _mm256_xor_si256(_mm512_castsi512_si256(all), _mm512_extracti64x4_epi64(all, 1));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), r);
}

void scrubRegisters() noexcept {
  wipeVectorRegisters();
}

#undef PKIT_MIX_TARGET

#else

bool available() noexcept {
  return false;
}
void mix(const uint64_t (&)[4], uint64_t, uint64_t, uint64_t, uint64_t, uint8_t*) noexcept {}
void scrubRegisters() noexcept {}

#endif

}  // namespace pkit::gostmix

#if defined(PKIT_GOST_MIX) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
