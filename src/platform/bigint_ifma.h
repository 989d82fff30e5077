#pragma once
// Montgomery arithmetic in radix 2^52 with the AVX-512 52-bit multiply-add instructions: the
// exponentiations of the big-integer layer (bigint.cpp: IPowModSec, IPowMod2) and of RSA
// (pubkey/rsa_montgomery.cpp: the two CRT halves side by side, the public power). Only those
// and their tests use it.
//
// An element is size() 64-bit words, whole vectors of eight, each holding one 52-bit digit,
// least significant first; digits() of them carry the value, the words above are zero. With
// R = 2^(52 digits()) >= 4 m, mul keeps every value below 2 m without a final subtraction (so a
// chain of products takes the same instructions whatever the values).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/bigint.h"

namespace pkit::ifma {

// Whether the CPU and the system run the 52-bit multiply-add instructions.
bool available() noexcept;

// Words wiped when they are released or reassigned (moduli may be secret primes, elements
// secret powers).
class Words {
 public:
  Words() = default;
  explicit Words(std::size_t n) : v_(n, 0) {}
  ~Words();
  Words(const Words&) = delete;
  Words& operator=(const Words&) = delete;
  Words(Words&& other) noexcept : v_(std::move(other.v_)) {}
  Words& operator=(Words&& other) noexcept;
  uint64_t* data() noexcept { return v_.data(); }
  const uint64_t* data() const noexcept { return v_.data(); }
  std::size_t size() const noexcept { return v_.size(); }
  uint64_t& operator[](std::size_t i) noexcept { return v_[i]; }
  uint64_t operator[](std::size_t i) const noexcept { return v_[i]; }

 private:
  std::vector<uint64_t> v_;
};

class Montgomery52 {
 public:
  // m odd and above 1; fits() tells whether its size is one the big-integer layer gives to this
  // code. R covers m's bit length.
  explicit Montgomery52(const TBigInt& m);
  static bool fits(const TBigInt& m) noexcept;
  // m as limbs 64-bit words (odd, top word non-zero, fitsLimbs). R covers all 64 limbs bits, and
  // R^2 mod m is kept for enterLimbs, computed by GMP's side-channel silent division when m is
  // secret (an RSA prime).
  Montgomery52(const uint64_t* m, std::size_t limbs, bool secret);
  static bool fitsLimbs(std::size_t limbs) noexcept;
  // size() of a limb-built modulus of that many limbs.
  static std::size_t sizeForLimbs(std::size_t limbs) noexcept;
  ~Montgomery52() = default;
  Montgomery52(const Montgomery52&) = delete;
  Montgomery52& operator=(const Montgomery52&) = delete;

  std::size_t size() const noexcept { return 8 * vectors_; }
  std::size_t digits() const noexcept { return digits_; }
  std::size_t limbs() const noexcept { return limbs_; }

  // out := v R mod m. Constant time for v no longer than m and not negative (others are first
  // reduced in variable time).
  void enter(const TBigInt& v, uint64_t* out) const;
  // out := x R^-1 mod m in [0, m), for x below 2 m. Constant time.
  void leave(const uint64_t* x, TBigInt& out) const;
  // out := x R mod m for x of limbs() words below m (the limb constructor's moduli). Constant
  // time.
  void enterLimbs(const uint64_t* x, uint64_t* out) const;
  // out := x R^-1 mod m in [0, m) as limbs() words, for x below 2 m. Constant time.
  void leaveLimbs(const uint64_t* x, uint64_t* out) const;
  // r := x y R^-1 mod m, below 2 m for x, y below 2 m; r may be x or y. Constant time.
  void mul(uint64_t* r, const uint64_t* x, const uint64_t* y) const;
  // The products of A and of B in one loop (A and B pairable): what A.mul and B.mul give, in
  // little more than the time of one.
  static void mulPair(const Montgomery52& A, uint64_t* rA, const uint64_t* xA, const uint64_t* yA,
                      const Montgomery52& B, uint64_t* rB, const uint64_t* xB, const uint64_t* yB);

 private:
  void init(const uint64_t* m, std::size_t limbs, std::size_t bits);

  // One block from a cache-line boundary on, so that every modulus's digits sit alike in the
  // caches (a product's loads then take the same time for every key): m in size() digits,
  // R^2 mod m in size() digits (limb constructor only), m as limbs.
  const uint64_t* md() const noexcept { return w_.data() + offset_; }
  const uint64_t* rr() const noexcept { return md() + size(); }
  const uint64_t* mLimbs() const noexcept { return md() + 2 * size(); }
  uint64_t* block() noexcept { return w_.data() + offset_; }

  std::size_t digits_ = 0;
  std::size_t vectors_ = 0;
  std::size_t limbs_ = 0;
  std::size_t offset_ = 0;  // words from w_'s start to the first cache-line boundary
  uint64_t k0_ = 0;         // -m^-1 mod 2^52
  Words w_;
};

// a := a^e mod m for m odd above 1 that fits and e above 0, in constant time for a given size
// of m and number of limbs of e (fixed windows of 5 bits, each table entry read by a masked
// scan of the whole table).
void powSecret(TBigInt& a, const TBigInt& e, const TBigInt& m);

// Whether two limb-built moduli can run side by side in powSecretPair (the same digits, few
// enough for both halves' accumulators to stay in registers).
bool pairable(const Montgomery52& a, const Montgomery52& b) noexcept;

// rA := xA^eA mod A and rB := xB^eB mod B in constant time, the two products of each step in
// one loop so that each hides the other's latency: fixed 5-bit windows over all expLimbs limbs
// of both exponents, whole-table selects. x and r have their modulus's limbs(), x below it; A
// and B pairable and limb-built. r may be x.
void powSecretPair(const Montgomery52& A, const uint64_t* xA, const uint64_t* eA, uint64_t* rA,
                   const Montgomery52& B, const uint64_t* xB, const uint64_t* eB, uint64_t* rB,
                   std::size_t expLimbs);

// r := x^e mod m for public x < m (M.limbs() words) and e > 0 of eLimbs limbs, variable time;
// M limb-built.
void powPublic(const Montgomery52& M, const uint64_t* x, const uint64_t* e, std::size_t eLimbs,
               uint64_t* r);

// The 52-bit digits of the low limbs, limbs 64-bit words (little-endian), into out.
void toDigits(const uint64_t* limbs, std::size_t count, uint64_t* out, std::size_t digits);
// The number the digits (each below 2^52) make, into out as limbs words.
void fromDigits(const uint64_t* in, std::size_t digits, uint64_t* limbs, std::size_t count);

}  // namespace pkit::ifma
