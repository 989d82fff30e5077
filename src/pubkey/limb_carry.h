#pragma once
// Add-with-carry and subtract-with-borrow on one machine word, shared by the fixed-size
// Montgomery kernels. On x86 each compiles to one adc or sbb; the double-width form elsewhere.
#include <cstdint>
#include <type_traits>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace pkit::limb {

// The double-width word of L (32-bit targets have no 128-bit type and use 32-bit words).
#if defined(__SIZEOF_INT128__)
template <class L>
using WideOf = std::conditional_t<sizeof(L) == 8, unsigned __int128, uint64_t>;
#else
template <class L>
using WideOf = uint64_t;
#endif

// a + b + carry with the carry out in carry (0 or 1). L is a 32- or 64-bit unsigned word.
template <class L>
[[gnu::always_inline]] inline L addCarry(L a, L b, unsigned char& carry) {
  static_assert(std::is_unsigned_v<L> && (sizeof(L) == 4 || sizeof(L) == 8));
#if defined(__x86_64__)
  if constexpr (sizeof(L) == 8) {
    unsigned long long s = 0;
    carry = _addcarry_u64(carry, a, b, &s);
    return static_cast<L>(s);
  }
#endif
#if defined(__x86_64__) || defined(__i386__)
  if constexpr (sizeof(L) == 4) {
    unsigned int s = 0;
    carry = _addcarry_u32(carry, a, b, &s);
    return static_cast<L>(s);
  }
#endif
  using Wide = WideOf<L>;
  const Wide s = static_cast<Wide>(a) + b + carry;
  carry = static_cast<unsigned char>(s >> (8 * sizeof(L)));
  return static_cast<L>(s);
}

// a - b - borrow with the borrow out in borrow (0 or 1).
template <class L>
[[gnu::always_inline]] inline L subBorrow(L a, L b, unsigned char& borrow) {
  static_assert(std::is_unsigned_v<L> && (sizeof(L) == 4 || sizeof(L) == 8));
#if defined(__x86_64__)
  if constexpr (sizeof(L) == 8) {
    unsigned long long d = 0;
    borrow = _subborrow_u64(borrow, a, b, &d);
    return static_cast<L>(d);
  }
#endif
#if defined(__x86_64__) || defined(__i386__)
  if constexpr (sizeof(L) == 4) {
    unsigned int d = 0;
    borrow = _subborrow_u32(borrow, a, b, &d);
    return static_cast<L>(d);
  }
#endif
  using Wide = WideOf<L>;
  const Wide d = static_cast<Wide>(a) - b - borrow;
  borrow = static_cast<unsigned char>((d >> (8 * sizeof(L))) & 1);
  return static_cast<L>(d);
}

}  // namespace pkit::limb
