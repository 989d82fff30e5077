#pragma once
// Montgomery multiplication modulo an odd m of 1281 to 4158 bits in radix 2^52 with the AVX-512
// 52-bit multiply-add instructions, for the big-integer layer's exponentiations. Only bigint.cpp
// and its tests use it.
//
// An element is size() 64-bit words, each holding 52 bits, least significant first. With
// R = 2^(52 size()) >= 4 m, mul keeps every value below 2 m without a final subtraction
// (so a chain of products takes the same instructions whatever the values).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/bigint.h"

namespace pkit::ifma {

// Whether the CPU and the system run the 52-bit multiply-add instructions.
bool available() noexcept;

class Montgomery52 {
 public:
  // m odd and above 1; fits() tells whether its size is one this code takes.
  explicit Montgomery52(const TBigInt& m);
  static bool fits(const TBigInt& m) noexcept;

  std::size_t size() const noexcept { return digits_; }
  // out := v R mod m. Constant time for v no longer than m and not negative (others are first
  // reduced in variable time).
  void enter(const TBigInt& v, uint64_t* out) const;
  // out := x R^-1 mod m in [0, m), for x below 2 m. Constant time.
  void leave(const uint64_t* x, TBigInt& out) const;
  // r := x y R^-1 mod m, below 2 m for x, y below 2 m; r may be x or y. Constant time.
  void mul(uint64_t* r, const uint64_t* x, const uint64_t* y) const;

 private:
  const TBigInt& m_;
  std::size_t digits_;
  uint64_t k0_;  // -m^-1 mod 2^52
  std::vector<uint64_t> md_;
};

// a := a^e mod m for m odd above 1 that fits and e above 0, in constant time for a given size
// of m and number of limbs of e (fixed windows of 5 bits, each table entry read by a masked
// scan of the whole table).
void powSecret(TBigInt& a, const TBigInt& e, const TBigInt& m);

// The 52-bit digits of the low limbs, limbs 64-bit words (little-endian), into out.
void toDigits(const uint64_t* limbs, std::size_t count, uint64_t* out, std::size_t digits);
// The number the digits (each below 2^52) make, into out as limbs words.
void fromDigits(const uint64_t* in, std::size_t digits, uint64_t* limbs, std::size_t count);

}  // namespace pkit::ifma
