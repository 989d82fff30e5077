#pragma once
// The prime fields under the curve code: fixed-size Montgomery limbs, the MULX/ADX kernel for
// four- and six-word fields and the portable product scanning for every size. Shared by the
// prime-curve files and their tests only.
#include <gmp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

#include "platform/bigint.h"
#include "platform/wipe.h"
#include "pubkey/limb_carry.h"

namespace pkit::primefast {

// a := a mod p, in [0, p).
inline void reduce(TBigInt& a, const TBigInt& p) {
  IMod(a, p);
}

inline bool usablePrime(const TBigInt& p) {
  return IIsOdd(p) && ICompareUI32(p, 3) > 0;
}

// ---- fixed-width Montgomery arithmetic ----

// Words of GMP's own limb size, with a double-width type for products.
#if GMP_NUMB_BITS == 64 && defined(__SIZEOF_INT128__)
using Limb = uint64_t;
using Wide = unsigned __int128;
#elif GMP_NUMB_BITS == 32
using Limb = uint32_t;
using Wide = uint64_t;
#else
#error "limbs of 32 or 64 bits are supported"
#endif
static_assert(sizeof(Limb) == sizeof(mp_limb_t));
inline constexpr std::size_t kLimbBits = GMP_NUMB_BITS;
inline constexpr std::size_t kMaxFieldBits = 576;  // P-521 and every smaller curve
inline constexpr std::size_t kMaxLimbs = kMaxFieldBits / kLimbBits;
template <std::size_t N>
using Limbs = std::array<Limb, N>;

// All-ones when v is non-zero, else zero, without a branch.
inline Limb maskNonZero(Limb v) {
  return static_cast<Limb>(0 - ((v | (0 - v)) >> (kLimbBits - 1)));
}

// a + b + carry with the carry out in carry (0 or 1): one adc on x86 (the double-width form
// costs several instructions a word).
inline Limb addCarry(Limb a, Limb b, unsigned char& carry) {
  return limb::addCarry<Limb>(a, b, carry);
}

// a - b - borrow with the borrow out in borrow (0 or 1).
inline Limb subBorrow(Limb a, Limb b, unsigned char& borrow) {
  return limb::subBorrow<Limb>(a, b, borrow);
}

// (c2 c1 c0) += x y: the three-word accumulator of the product-scanning multiplication.
inline void mulAcc(Limb& c0, Limb& c1, Limb& c2, Limb x, Limb y) {
  const Wide pr = static_cast<Wide>(x) * y;
  const Wide s = ((static_cast<Wide>(c1) << kLimbBits) | c0) + pr;
  c2 += static_cast<Limb>(s < pr);
  c0 = static_cast<Limb>(s);
  c1 = static_cast<Limb>(s >> kLimbBits);
}

// The small field operations are forced inline: as calls they cost more than their work.
#if defined(__GNUC__) || defined(__clang__)
#define PKIT_PRIME_INLINE [[gnu::always_inline]] inline
#else
#define PKIT_PRIME_INLINE inline
#endif

// ---- the four- and six-word multiplications on MULX, ADCX and ADOX ----

#if GMP_NUMB_BITS == 64 && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PKIT_PRIME_MULX 1

// clang-format off
// One row of T += s rdx over the four words at src: the low halves of the products run on the
// carry flag (ADCX) and the high halves on the overflow flag (ADOX), two chains in parallel.
#define PKIT_MONT4_ROW(src, t0, t1, t2, t3, t4, t5) \
  "mulxq 0(%[" src "]), %[lo], %[hi]\n\t"            \
  "adcxq %[lo], %[" t0 "]\n\t"                       \
  "adoxq %[hi], %[" t1 "]\n\t"                       \
  "mulxq 8(%[" src "]), %[lo], %[hi]\n\t"            \
  "adcxq %[lo], %[" t1 "]\n\t"                       \
  "adoxq %[hi], %[" t2 "]\n\t"                       \
  "mulxq 16(%[" src "]), %[lo], %[hi]\n\t"           \
  "adcxq %[lo], %[" t2 "]\n\t"                       \
  "adoxq %[hi], %[" t3 "]\n\t"                       \
  "mulxq 24(%[" src "]), %[lo], %[hi]\n\t"           \
  "adcxq %[lo], %[" t3 "]\n\t"                       \
  "adoxq %[hi], %[" t4 "]\n\t"                       \
  "adoxq %[zero], %[" t5 "]\n\t"                     \
  "adcxq %[zero], %[" t4 "]\n\t"                     \
  "adcxq %[zero], %[" t5 "]\n\t"

// T += m p with m = T_0 (-p^-1 mod 2^64), which clears T_0. The six accumulator registers
// rotate, so the shift by one word costs nothing.
#define PKIT_MONT4_REDUCE(t0, t1, t2, t3, t4, t5) \
  "movq %[" t0 "], %%rdx\n\t"                      \
  "imulq %[pinv], %%rdx\n\t"                       \
  "xorl %k[zero], %k[zero]\n\t"                    \
  PKIT_MONT4_ROW("p", t0, t1, t2, t3, t4, t5)

// The same for the P-256 prime p = 2^256 - 2^224 + 2^192 + 2^96 - 1: -p^-1 = 1 mod 2^64, so
// m = T_0, and T + m p = T - m + m 2^96 + m (2^64 - 2^32 + 1) 2^192, one multiplication, two
// shifts and one carry chain in place of a four-word row.
#define PKIT_MONT4_REDUCE_P256(t0, t1, t2, t3, t4, t5) \
  "movq %[" t0 "], %%rdx\n\t"                           \
  "mulxq 24(%[p]), %[lo], %[hi]\n\t"                    \
  "movq %[" t0 "], %[zero]\n\t"                         \
  "shlq $32, %[zero]\n\t"                               \
  "shrq $32, %[" t0 "]\n\t"                             \
  "addq %[zero], %[" t1 "]\n\t"                         \
  "adcq %[" t0 "], %[" t2 "]\n\t"                       \
  "adcq %[lo], %[" t3 "]\n\t"                           \
  "adcq %[hi], %[" t4 "]\n\t"                           \
  "adcq $0, %[" t5 "]\n\t"                              \
  "xorl %k[" t0 "], %k[" t0 "]\n\t"

// Word i of b: T += a b_i, then the reduction step.
#define PKIT_MONT4_STEP(offset, reduce, t0, t1, t2, t3, t4, t5) \
  "xorl %k[zero], %k[zero]\n\t"                                  \
  "movq " offset "(%[b]), %%rdx\n\t"                             \
  PKIT_MONT4_ROW("a", t0, t1, t2, t3, t4, t5)                    \
  reduce(t0, t1, t2, t3, t4, t5)

#define PKIT_MONT4_MUL(reduce)                                      \
  PKIT_MONT4_STEP("0", reduce, "r0", "r1", "r2", "r3", "r4", "r5")  \
  PKIT_MONT4_STEP("8", reduce, "r1", "r2", "r3", "r4", "r5", "r0")  \
  PKIT_MONT4_STEP("16", reduce, "r2", "r3", "r4", "r5", "r0", "r1") \
  PKIT_MONT4_STEP("24", reduce, "r3", "r4", "r5", "r0", "r1", "r2")

// Four reduction steps over T_lo, then T_hi added: a^2 / 2^256 = REDC(T_lo) + T_hi mod p.
#define PKIT_MONT4_REDC(reduce)              \
  reduce("r0", "r1", "r2", "r3", "r4", "r5") \
  reduce("r1", "r2", "r3", "r4", "r5", "r0") \
  reduce("r2", "r3", "r4", "r5", "r0", "r1") \
  reduce("r3", "r4", "r5", "r0", "r1", "r2") \
  "addq 32(%[t]), %[r4]\n\t"                 \
  "adcq 40(%[t]), %[r5]\n\t"                 \
  "adcq 48(%[t]), %[r0]\n\t"                 \
  "adcq 56(%[t]), %[r1]\n\t"                 \
  "adcq $0, %[r2]\n\t"

#define PKIT_MONT4_OUTPUTS                                                 \
  [r0] "+&r"(r0), [r1] "+&r"(r1), [r2] "+&r"(r2), [r3] "+&r"(r3),          \
  [r4] "+&r"(r4), [r5] "+&r"(r5), [lo] "=&r"(lo), [hi] "=&r"(hi), [zero] "=&r"(zero)
// clang-format on

// The result words of the kernels: the accumulator has rotated through the registers.
PKIT_PRIME_INLINE void storeMont4(Limb* out, Limb r4, Limb r5, Limb r0, Limb r1, Limb r2) {
  out[0] = r4;
  out[1] = r5;
  out[2] = r0;
  out[3] = r1;
  out[4] = r2;
}

// out[0..4] = a b / 2^256 mod p, below 2 p (one subtraction of p may remain), for a, b below p;
// kP256 for the P-256 prime's shorter reduction (pinv unused).
template <bool kP256>
PKIT_PRIME_INLINE void mont4Mulx(Limb* out, const Limb* a, const Limb* b, const Limb* p,
                                 Limb pinv) {
  Limb r0 = 0, r1 = 0, r2 = 0, r3 = 0, r4 = 0, r5 = 0, lo, hi, zero;
  if constexpr (kP256) {
    (void)pinv;
    __asm__(PKIT_MONT4_MUL(PKIT_MONT4_REDUCE_P256)
            : PKIT_MONT4_OUTPUTS
            : [a] "r"(a), [b] "r"(b), [p] "r"(p)
            : "rdx", "cc", "memory");
  } else {
    __asm__(PKIT_MONT4_MUL(PKIT_MONT4_REDUCE)
            : PKIT_MONT4_OUTPUTS
            : [a] "r"(a), [b] "r"(b), [p] "r"(p), [pinv] "m"(pinv)
            : "rdx", "cc", "memory");
  }
  storeMont4(out, r4, r5, r0, r1, r2);
}

// t[0..7] = a^2: the six cross products once, doubled, then the four squares.
PKIT_PRIME_INLINE void sqr4Mulx(Limb* t, const Limb* a) {
  Limb t0, t1, t2, t3, t4, t5, t6, t7, lo, hi, zero;
  // clang-format off
  __asm__(
      "movq 0(%[a]), %%rdx\n\t"
      "mulxq 8(%[a]), %[t1], %[t2]\n\t"
      "mulxq 16(%[a]), %[lo], %[t3]\n\t"
      "addq %[lo], %[t2]\n\t"
      "mulxq 24(%[a]), %[lo], %[t4]\n\t"
      "adcq %[lo], %[t3]\n\t"
      "adcq $0, %[t4]\n\t"
      "movq 8(%[a]), %%rdx\n\t"
      "xorl %k[zero], %k[zero]\n\t"
      "mulxq 16(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[t3]\n\t"
      "adoxq %[hi], %[t4]\n\t"
      "mulxq 24(%[a]), %[lo], %[t5]\n\t"
      "adcxq %[lo], %[t4]\n\t"
      "adoxq %[zero], %[t5]\n\t"
      "adcxq %[zero], %[t5]\n\t"
      "movq 16(%[a]), %%rdx\n\t"
      "mulxq 24(%[a]), %[lo], %[t6]\n\t"
      "addq %[lo], %[t5]\n\t"
      "adcq $0, %[t6]\n\t"
      "xorl %k[t7], %k[t7]\n\t"
      "addq %[t1], %[t1]\n\t"
      "adcq %[t2], %[t2]\n\t"
      "adcq %[t3], %[t3]\n\t"
      "adcq %[t4], %[t4]\n\t"
      "adcq %[t5], %[t5]\n\t"
      "adcq %[t6], %[t6]\n\t"
      "adcq $0, %[t7]\n\t"
      "movq 0(%[a]), %%rdx\n\t"
      "mulxq %%rdx, %[t0], %[hi]\n\t"
      "addq %[hi], %[t1]\n\t"
      "movq 8(%[a]), %%rdx\n\t"
      "mulxq %%rdx, %[lo], %[hi]\n\t"
      "adcq %[lo], %[t2]\n\t"
      "adcq %[hi], %[t3]\n\t"
      "movq 16(%[a]), %%rdx\n\t"
      "mulxq %%rdx, %[lo], %[hi]\n\t"
      "adcq %[lo], %[t4]\n\t"
      "adcq %[hi], %[t5]\n\t"
      "movq 24(%[a]), %%rdx\n\t"
      "mulxq %%rdx, %[lo], %[hi]\n\t"
      "adcq %[lo], %[t6]\n\t"
      "adcq %[hi], %[t7]\n\t"
      : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4),
        [t5] "=&r"(t5), [t6] "=&r"(t6), [t7] "=&r"(t7), [lo] "=&r"(lo), [hi] "=&r"(hi),
        [zero] "=&r"(zero)
      : [a] "r"(a)
      : "rdx", "cc", "memory");
  // clang-format on
  t[0] = t0;
  t[1] = t1;
  t[2] = t2;
  t[3] = t3;
  t[4] = t4;
  t[5] = t5;
  t[6] = t6;
  t[7] = t7;
}

// out[0..4] = t / 2^256 mod p, below 2 p, for t = a^2 with a below p (so t_hi is below p);
// kP256 as for mont4Mulx.
template <bool kP256>
PKIT_PRIME_INLINE void redc4Mulx(Limb* out, const Limb* t, const Limb* p, Limb pinv) {
  Limb r0 = t[0], r1 = t[1], r2 = t[2], r3 = t[3], r4 = 0, r5 = 0, lo, hi, zero;
  if constexpr (kP256) {
    (void)pinv;
    __asm__(PKIT_MONT4_REDC(PKIT_MONT4_REDUCE_P256)
            : PKIT_MONT4_OUTPUTS
            : [t] "r"(t), [p] "r"(p)
            : "rdx", "cc", "memory");
  } else {
    __asm__(PKIT_MONT4_REDC(PKIT_MONT4_REDUCE)
            : PKIT_MONT4_OUTPUTS
            : [t] "r"(t), [p] "r"(p), [pinv] "m"(pinv)
            : "rdx", "cc", "memory");
  }
  storeMont4(out, r4, r5, r0, r1, r2);
}
// out[0..6] = a b / 2^384 mod p, below 2 p, for a, b below p of six words; pp holds p, then
// -p^-1 mod 2^64, then a zero word (the carry chains' zero operand, which leaves a register
// free: the eight accumulator words, two product halves and three pointers fit beside rdx
// even where the frame pointer is kept). The same scheme as the four-word kernel: a row of
// a b_i on two carry chains, then the reduction row, the accumulator rotating.
PKIT_PRIME_INLINE void mont6Mulx(Limb* out, const Limb* a, const Limb* b, const Limb* pp) {
  Limb r0 = 0, r1 = 0, r2 = 0, r3 = 0, r4 = 0, r5 = 0, r6 = 0, r7 = 0, lo, hi;
  // clang-format off
  __asm__(
      "xorl %k[lo], %k[lo]\n\t"
      "movq 0(%[b]), %%rdx\n\t"
      "mulxq 0(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r0]\n\t"
      "adoxq %[hi], %[r1]\n\t"
      "mulxq 8(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r1]\n\t"
      "adoxq %[hi], %[r2]\n\t"
      "mulxq 16(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r2]\n\t"
      "adoxq %[hi], %[r3]\n\t"
      "mulxq 24(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r3]\n\t"
      "adoxq %[hi], %[r4]\n\t"
      "mulxq 32(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r4]\n\t"
      "adoxq %[hi], %[r5]\n\t"
      "mulxq 40(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r5]\n\t"
      "adoxq %[hi], %[r6]\n\t"
      "adoxq 56(%[pp]), %[r7]\n\t"
      "adcxq 56(%[pp]), %[r6]\n\t"
      "adcxq 56(%[pp]), %[r7]\n\t"
      "movq %[r0], %%rdx\n\t"
      "imulq 48(%[pp]), %%rdx\n\t"
      "xorl %k[lo], %k[lo]\n\t"
      "mulxq 0(%[pp]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r0]\n\t"
      "adoxq %[hi], %[r1]\n\t"
      "mulxq 8(%[pp]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r1]\n\t"
      "adoxq %[hi], %[r2]\n\t"
      "mulxq 16(%[pp]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r2]\n\t"
      "adoxq %[hi], %[r3]\n\t"
      "mulxq 24(%[pp]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r3]\n\t"
      "adoxq %[hi], %[r4]\n\t"
      "mulxq 32(%[pp]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r4]\n\t"
      "adoxq %[hi], %[r5]\n\t"
      "mulxq 40(%[pp]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r5]\n\t"
      "adoxq %[hi], %[r6]\n\t"
      "adoxq 56(%[pp]), %[r7]\n\t"
      "adcxq 56(%[pp]), %[r6]\n\t"
      "adcxq 56(%[pp]), %[r7]\n\t"
      "xorl %k[lo], %k[lo]\n\t"
      "movq 8(%[b]), %%rdx\n\t"
      "mulxq 0(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r1]\n\t"
      "adoxq %[hi], %[r2]\n\t"
      "mulxq 8(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r2]\n\t"
      "adoxq %[hi], %[r3]\n\t"
      "mulxq 16(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r3]\n\t"
      "adoxq %[hi], %[r4]\n\t"
      "mulxq 24(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r4]\n\t"
      "adoxq %[hi], %[r5]\n\t"
      "mulxq 32(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r5]\n\t"
      "adoxq %[hi], %[r6]\n\t"
      "mulxq 40(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r6]\n\t"
      "adoxq %[hi], %[r7]\n\t"
      "adoxq 56(%[pp]), %[r0]\n\t"
      "adcxq 56(%[pp]), %[r7]\n\t"
      "adcxq 56(%[pp]), %[r0]\n\t"
      "movq %[r1], %%rdx\n\t"
      "imulq 48(%[pp]), %%rdx\n\t"
      "xorl %k[lo], %k[lo]\n\t"
      "mulxq 0(%[pp]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r1]\n\t"
      "adoxq %[hi], %[r2]\n\t"
      "mulxq 8(%[pp]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r2]\n\t"
      "adoxq %[hi], %[r3]\n\t"
      "mulxq 16(%[pp]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r3]\n\t"
      "adoxq %[hi], %[r4]\n\t"
      "mulxq 24(%[pp]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r4]\n\t"
      "adoxq %[hi], %[r5]\n\t"
      "mulxq 32(%[pp]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r5]\n\t"
      "adoxq %[hi], %[r6]\n\t"
      "mulxq 40(%[pp]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r6]\n\t"
      "adoxq %[hi], %[r7]\n\t"
      "adoxq 56(%[pp]), %[r0]\n\t"
      "adcxq 56(%[pp]), %[r7]\n\t"
      "adcxq 56(%[pp]), %[r0]\n\t"
      "xorl %k[lo], %k[lo]\n\t"
      "movq 16(%[b]), %%rdx\n\t"
      "mulxq 0(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r2]\n\t"
      "adoxq %[hi], %[r3]\n\t"
      "mulxq 8(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r3]\n\t"
      "adoxq %[hi], %[r4]\n\t"
      "mulxq 16(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r4]\n\t"
      "adoxq %[hi], %[r5]\n\t"
      "mulxq 24(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r5]\n\t"
      "adoxq %[hi], %[r6]\n\t"
      "mulxq 32(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r6]\n\t"
      "adoxq %[hi], %[r7]\n\t"
      "mulxq 40(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r7]\n\t"
      "adoxq %[hi], %[r0]\n\t"
      "adoxq 56(%[pp]), %[r1]\n\t"
      "adcxq 56(%[pp]), %[r0]\n\t"
      "adcxq 56(%[pp]), %[r1]\n\t"
      "movq %[r2], %%rdx\n\t"
      "imulq 48(%[pp]), %%rdx\n\t"
      "xorl %k[lo], %k[lo]\n\t"
      "mulxq 0(%[pp]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r2]\n\t"
      "adoxq %[hi], %[r3]\n\t"
      "mulxq 8(%[pp]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r3]\n\t"
      "adoxq %[hi], %[r4]\n\t"
      "mulxq 16(%[pp]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r4]\n\t"
      "adoxq %[hi], %[r5]\n\t"
      "mulxq 24(%[pp]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r5]\n\t"
      "adoxq %[hi], %[r6]\n\t"
      "mulxq 32(%[pp]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r6]\n\t"
      "adoxq %[hi], %[r7]\n\t"
      "mulxq 40(%[pp]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r7]\n\t"
      "adoxq %[hi], %[r0]\n\t"
      "adoxq 56(%[pp]), %[r1]\n\t"
      "adcxq 56(%[pp]), %[r0]\n\t"
      "adcxq 56(%[pp]), %[r1]\n\t"
      "xorl %k[lo], %k[lo]\n\t"
      "movq 24(%[b]), %%rdx\n\t"
      "mulxq 0(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r3]\n\t"
      "adoxq %[hi], %[r4]\n\t"
      "mulxq 8(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r4]\n\t"
      "adoxq %[hi], %[r5]\n\t"
      "mulxq 16(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r5]\n\t"
      "adoxq %[hi], %[r6]\n\t"
      "mulxq 24(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r6]\n\t"
      "adoxq %[hi], %[r7]\n\t"
      "mulxq 32(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r7]\n\t"
      "adoxq %[hi], %[r0]\n\t"
      "mulxq 40(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r0]\n\t"
      "adoxq %[hi], %[r1]\n\t"
      "adoxq 56(%[pp]), %[r2]\n\t"
      "adcxq 56(%[pp]), %[r1]\n\t"
      "adcxq 56(%[pp]), %[r2]\n\t"
      "movq %[r3], %%rdx\n\t"
      "imulq 48(%[pp]), %%rdx\n\t"
      "xorl %k[lo], %k[lo]\n\t"
      "mulxq 0(%[pp]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r3]\n\t"
      "adoxq %[hi], %[r4]\n\t"
      "mulxq 8(%[pp]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r4]\n\t"
      "adoxq %[hi], %[r5]\n\t"
      "mulxq 16(%[pp]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r5]\n\t"
      "adoxq %[hi], %[r6]\n\t"
      "mulxq 24(%[pp]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r6]\n\t"
      "adoxq %[hi], %[r7]\n\t"
      "mulxq 32(%[pp]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r7]\n\t"
      "adoxq %[hi], %[r0]\n\t"
      "mulxq 40(%[pp]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r0]\n\t"
      "adoxq %[hi], %[r1]\n\t"
      "adoxq 56(%[pp]), %[r2]\n\t"
      "adcxq 56(%[pp]), %[r1]\n\t"
      "adcxq 56(%[pp]), %[r2]\n\t"
      "xorl %k[lo], %k[lo]\n\t"
      "movq 32(%[b]), %%rdx\n\t"
      "mulxq 0(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r4]\n\t"
      "adoxq %[hi], %[r5]\n\t"
      "mulxq 8(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r5]\n\t"
      "adoxq %[hi], %[r6]\n\t"
      "mulxq 16(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r6]\n\t"
      "adoxq %[hi], %[r7]\n\t"
      "mulxq 24(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r7]\n\t"
      "adoxq %[hi], %[r0]\n\t"
      "mulxq 32(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r0]\n\t"
      "adoxq %[hi], %[r1]\n\t"
      "mulxq 40(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r1]\n\t"
      "adoxq %[hi], %[r2]\n\t"
      "adoxq 56(%[pp]), %[r3]\n\t"
      "adcxq 56(%[pp]), %[r2]\n\t"
      "adcxq 56(%[pp]), %[r3]\n\t"
      "movq %[r4], %%rdx\n\t"
      "imulq 48(%[pp]), %%rdx\n\t"
      "xorl %k[lo], %k[lo]\n\t"
      "mulxq 0(%[pp]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r4]\n\t"
      "adoxq %[hi], %[r5]\n\t"
      "mulxq 8(%[pp]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r5]\n\t"
      "adoxq %[hi], %[r6]\n\t"
      "mulxq 16(%[pp]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r6]\n\t"
      "adoxq %[hi], %[r7]\n\t"
      "mulxq 24(%[pp]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r7]\n\t"
      "adoxq %[hi], %[r0]\n\t"
      "mulxq 32(%[pp]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r0]\n\t"
      "adoxq %[hi], %[r1]\n\t"
      "mulxq 40(%[pp]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r1]\n\t"
      "adoxq %[hi], %[r2]\n\t"
      "adoxq 56(%[pp]), %[r3]\n\t"
      "adcxq 56(%[pp]), %[r2]\n\t"
      "adcxq 56(%[pp]), %[r3]\n\t"
      "xorl %k[lo], %k[lo]\n\t"
      "movq 40(%[b]), %%rdx\n\t"
      "mulxq 0(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r5]\n\t"
      "adoxq %[hi], %[r6]\n\t"
      "mulxq 8(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r6]\n\t"
      "adoxq %[hi], %[r7]\n\t"
      "mulxq 16(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r7]\n\t"
      "adoxq %[hi], %[r0]\n\t"
      "mulxq 24(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r0]\n\t"
      "adoxq %[hi], %[r1]\n\t"
      "mulxq 32(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r1]\n\t"
      "adoxq %[hi], %[r2]\n\t"
      "mulxq 40(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r2]\n\t"
      "adoxq %[hi], %[r3]\n\t"
      "adoxq 56(%[pp]), %[r4]\n\t"
      "adcxq 56(%[pp]), %[r3]\n\t"
      "adcxq 56(%[pp]), %[r4]\n\t"
      "movq %[r5], %%rdx\n\t"
      "imulq 48(%[pp]), %%rdx\n\t"
      "xorl %k[lo], %k[lo]\n\t"
      "mulxq 0(%[pp]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r5]\n\t"
      "adoxq %[hi], %[r6]\n\t"
      "mulxq 8(%[pp]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r6]\n\t"
      "adoxq %[hi], %[r7]\n\t"
      "mulxq 16(%[pp]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r7]\n\t"
      "adoxq %[hi], %[r0]\n\t"
      "mulxq 24(%[pp]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r0]\n\t"
      "adoxq %[hi], %[r1]\n\t"
      "mulxq 32(%[pp]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r1]\n\t"
      "adoxq %[hi], %[r2]\n\t"
      "mulxq 40(%[pp]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[r2]\n\t"
      "adoxq %[hi], %[r3]\n\t"
      "adoxq 56(%[pp]), %[r4]\n\t"
      "adcxq 56(%[pp]), %[r3]\n\t"
      "adcxq 56(%[pp]), %[r4]\n\t"
      : [r0] "+&r"(r0), [r1] "+&r"(r1), [r2] "+&r"(r2), [r3] "+&r"(r3), [r4] "+&r"(r4),
        [r5] "+&r"(r5), [r6] "+&r"(r6), [r7] "+&r"(r7), [lo] "=&r"(lo), [hi] "=&r"(hi)
      : [a] "r"(a), [b] "r"(b), [pp] "r"(pp)
      : "rdx", "cc", "memory");
  // clang-format on
  out[0] = r6;
  out[1] = r7;
  out[2] = r0;
  out[3] = r1;
  out[4] = r2;
  out[5] = r3;
  out[6] = r4;
}

// r = a + b mod p for four-word a, b below p: the sum, then p taken off by conditional moves
// unless the subtraction borrows without a carry out of the sum.
PKIT_PRIME_INLINE void add4Asm(Limb* r, const Limb* a, const Limb* b, const Limb* p) {
  Limb t0 = a[0], t1 = a[1], t2 = a[2], t3 = a[3], d0, d1, d2, d3, top;
  // clang-format off
  __asm__(
      "addq 0(%[b]), %[t0]\n\t"
      "adcq 8(%[b]), %[t1]\n\t"
      "adcq 16(%[b]), %[t2]\n\t"
      "adcq 24(%[b]), %[t3]\n\t"
      "sbbq %[top], %[top]\n\t"
      "movq %[t0], %[d0]\n\t"
      "movq %[t1], %[d1]\n\t"
      "movq %[t2], %[d2]\n\t"
      "movq %[t3], %[d3]\n\t"
      "subq 0(%[p]), %[d0]\n\t"
      "sbbq 8(%[p]), %[d1]\n\t"
      "sbbq 16(%[p]), %[d2]\n\t"
      "sbbq 24(%[p]), %[d3]\n\t"
      "sbbq $0, %[top]\n\t"
      "cmovcq %[t0], %[d0]\n\t"
      "cmovcq %[t1], %[d1]\n\t"
      "cmovcq %[t2], %[d2]\n\t"
      "cmovcq %[t3], %[d3]\n\t"
      : [t0] "+&r"(t0), [t1] "+&r"(t1), [t2] "+&r"(t2), [t3] "+&r"(t3), [d0] "=&r"(d0),
        [d1] "=&r"(d1), [d2] "=&r"(d2), [d3] "=&r"(d3), [top] "=&r"(top)
      : [b] "r"(b), [p] "r"(p), "m"(*reinterpret_cast<const Limb(*)[4]>(b)),
        "m"(*reinterpret_cast<const Limb(*)[4]>(p))
      : "cc");
  // clang-format on
  r[0] = d0;
  r[1] = d1;
  r[2] = d2;
  r[3] = d3;
}

// r = a - b mod p for four-word a, b below p: the difference, then p masked by the borrow
// added back.
PKIT_PRIME_INLINE void sub4Asm(Limb* r, const Limb* a, const Limb* b, const Limb* p) {
  Limb t0 = a[0], t1 = a[1], t2 = a[2], t3 = a[3], d0, d1, d2, d3, mask;
  // clang-format off
  __asm__(
      "subq 0(%[b]), %[t0]\n\t"
      "sbbq 8(%[b]), %[t1]\n\t"
      "sbbq 16(%[b]), %[t2]\n\t"
      "sbbq 24(%[b]), %[t3]\n\t"
      "sbbq %[mask], %[mask]\n\t"
      "movq 0(%[p]), %[d0]\n\t"
      "movq 8(%[p]), %[d1]\n\t"
      "movq 16(%[p]), %[d2]\n\t"
      "movq 24(%[p]), %[d3]\n\t"
      "andq %[mask], %[d0]\n\t"
      "andq %[mask], %[d1]\n\t"
      "andq %[mask], %[d2]\n\t"
      "andq %[mask], %[d3]\n\t"
      "addq %[d0], %[t0]\n\t"
      "adcq %[d1], %[t1]\n\t"
      "adcq %[d2], %[t2]\n\t"
      "adcq %[d3], %[t3]\n\t"
      : [t0] "+&r"(t0), [t1] "+&r"(t1), [t2] "+&r"(t2), [t3] "+&r"(t3), [d0] "=&r"(d0),
        [d1] "=&r"(d1), [d2] "=&r"(d2), [d3] "=&r"(d3), [mask] "=&r"(mask)
      : [b] "r"(b), [p] "r"(p), "m"(*reinterpret_cast<const Limb(*)[4]>(b)),
        "m"(*reinterpret_cast<const Limb(*)[4]>(p))
      : "cc");
  // clang-format on
  r[0] = t0;
  r[1] = t1;
  r[2] = t2;
  r[3] = t3;
}

// r = t - p when t (four words and a top word 0 or 1) is at least p, else t: by conditional
// moves.
PKIT_PRIME_INLINE void reduceOnce4Asm(Limb* r, const Limb* t, Limb top, const Limb* p) {
  Limb t0 = t[0], t1 = t[1], t2 = t[2], t3 = t[3], d0, d1, d2, d3;
  // clang-format off
  __asm__(
      "movq %[t0], %[d0]\n\t"
      "movq %[t1], %[d1]\n\t"
      "movq %[t2], %[d2]\n\t"
      "movq %[t3], %[d3]\n\t"
      "subq 0(%[p]), %[d0]\n\t"
      "sbbq 8(%[p]), %[d1]\n\t"
      "sbbq 16(%[p]), %[d2]\n\t"
      "sbbq 24(%[p]), %[d3]\n\t"
      "sbbq $0, %[top]\n\t"
      "cmovcq %[t0], %[d0]\n\t"
      "cmovcq %[t1], %[d1]\n\t"
      "cmovcq %[t2], %[d2]\n\t"
      "cmovcq %[t3], %[d3]\n\t"
      : [d0] "=&r"(d0), [d1] "=&r"(d1), [d2] "=&r"(d2), [d3] "=&r"(d3), [top] "+&r"(top)
      : [t0] "r"(t0), [t1] "r"(t1), [t2] "r"(t2), [t3] "r"(t3), [p] "r"(p),
        "m"(*reinterpret_cast<const Limb(*)[4]>(p))
      : "cc");
  // clang-format on
  r[0] = d0;
  r[1] = d1;
  r[2] = d2;
  r[3] = d3;
}

#undef PKIT_MONT4_OUTPUTS
#undef PKIT_MONT4_REDC
#undef PKIT_MONT4_MUL
#undef PKIT_MONT4_STEP
#undef PKIT_MONT4_REDUCE_P256
#undef PKIT_MONT4_REDUCE
#undef PKIT_MONT4_ROW

inline constexpr Limbs<4> kP256Prime = {0xFFFFFFFFFFFFFFFFull, 0x00000000FFFFFFFFull, 0,
                                        0xFFFFFFFF00000001ull};

}  // namespace pkit::primefast
#include "pubkey/ec_prime_field_p521.h"
namespace pkit::primefast {
#endif

// True when the CPU has BMI2 (MULX) and ADX; asked once.
bool mulxAvailable();

#ifdef PKIT_TEST_SEAMS
extern std::atomic<bool> forcePortableMul;
#endif

template <std::size_t N>
void toLimbs(const TBigInt& v, Limbs<N>& out) {
  for (std::size_t i = 0; i < N; ++i) out[i] = mpz_getlimbn(v.raw(), static_cast<mp_size_t>(i));
}

template <std::size_t N>
void fromLimbs(const Limbs<N>& in, TBigInt& v) {
  mp_limb_t* d = mpz_limbs_write(v.raw(), static_cast<mp_size_t>(N));
  for (std::size_t i = 0; i < N; ++i) d[i] = in[i];
  mpz_limbs_finish(v.raw(), static_cast<mp_size_t>(N));
}

// The limb count of values below 2^bits.
constexpr std::size_t limbsFor(std::size_t bits) {
  return (bits + kLimbBits - 1) / kLimbBits;
}

template <typename F, std::size_t... I>
void withLimbCount(std::size_t limbs, F&& f, std::index_sequence<I...>) {
  (void)((limbs == I + 1 ? (f(std::integral_constant<std::size_t, I + 1>{}), true) : false) || ...);
}

// f(std::integral_constant<std::size_t, limbs>{}), which instantiates the code for that many
// limbs; nothing for a count outside 1..kMaxLimbs.
template <typename F>
void withLimbCount(std::size_t limbs, F&& f) {
  withLimbCount(limbs, f, std::make_index_sequence<kMaxLimbs>{});
}

#if GMP_NUMB_BITS == 64 && defined(__SIZEOF_INT128__)
#define PKIT_PRIME_SAFEGCD 1

// x^-1 mod an odd m of N words by the divsteps of Bernstein and Yang ("Fast constant-time gcd
// computation and modular inversion", 2019), in batches of 62: each batch works on the low
// words of f and g only and yields a 2x2 matrix, which then moves f, g and the Bezout
// coefficients d, e on signed 62-bit digits. The batch count is fixed by the bit length of m,
// and every step is masks and shifts: constant time. The step counter is kept doubled (2
// delta): for m of at most 256 bits it starts at 1, delta = 1/2, the variant for which 590
// steps are proven to suffice (ten batches in place of the paper's twelve); longer m start
// at delta = 1 with the paper's bound.
struct SafeGcdProbe;  // the tests' way to the batch update and the final reduction

template <std::size_t N>
class SafeGcdInverter {
  friend struct SafeGcdProbe;

 public:
  // Digits of 62 bits, signed in the top one, with room for the values' sign and growth.
  static constexpr std::size_t kDigits = (64 * N + 2) / 62 + 1;
  using Digits = std::array<int64_t, kDigits>;

  void setModulus(const Limbs<N>& m) {
    toDigits(m, m_);
    m_ext_ = m;
    std::size_t bits = 64 * N;
    while (bits > 1 && ((m[(bits - 1) / 64] >> ((bits - 1) % 64)) & 1) == 0) --bits;
    const std::size_t steps = bits <= 256 ? 590
                              : bits < 46 ? (49 * bits + 80 + 16) / 17
                                          : (49 * bits + 57 + 16) / 17;
    batches_ = (steps + 61) / 62;
    delta2Start_ = bits <= 256 ? 1 : 2;
    uint64_t inv = m[0];  // Newton: inverse of m modulo 2^64, then its low 62 bits
    for (int i = 0; i < 6; ++i) inv *= 2 - m[0] * inv;
    minv62_ = inv & kMask62;
  }

  // r = x^-1 mod m for x below m (0 for 0).
  void invert(Limbs<N>& r, const Limbs<N>& x) const {
    Digits f = m_, g{}, d{}, e{};
    toDigits(x, g);
    e[0] = 1;
    int64_t delta2 = delta2Start_;
    for (std::size_t b = 0; b < batches_; ++b) {
      Matrix t;
      delta2 = divsteps62(delta2, static_cast<uint64_t>(f[0]), static_cast<uint64_t>(g[0]), t);
      updateDe(d, e, t);
      updateFg(f, g, t);
    }
    // g is 0 and f is +-1 (m prime to x); d in (-2m, m) is x^-1 times f.
    const int64_t negative = f[kDigits - 1] >> 63;
    for (std::size_t i = 0; i < kDigits; ++i) d[i] = (d[i] ^ negative) - negative;
    fromDigits(d, r);
    secureWipe(&f, sizeof(f));
    secureWipe(&g, sizeof(g));
    secureWipe(&d, sizeof(d));
    secureWipe(&e, sizeof(e));
  }

 private:
  static constexpr uint64_t kMask62 = (uint64_t{1} << 62) - 1;
  struct Matrix {
    int64_t u, v, q, r;  // f' 2^62 = u f + v g, g' 2^62 = q f + r g
  };

  // 62 divsteps on the low words of f (odd) and g, delta2 = 2 delta: delta > 0 with g odd
  // swaps and subtracts (delta becomes 1 - delta), g odd alone adds (delta + 1), and so does
  // an even g; then g halves. The matrix carries the halvings as doublings of u and v.
  static int64_t divsteps62(int64_t delta2, uint64_t f, uint64_t g, Matrix& t) {
    uint64_t u = 1, v = 0, q = 0, r = 1;
    for (int i = 0; i < 62; ++i) {
      const uint64_t positive = static_cast<uint64_t>((0 - delta2) >> 63);  // delta > 0
      const uint64_t odd = 0 - (g & 1);
      g += ((f ^ positive) - positive) & odd;  // g - f or g + f
      q += ((u ^ positive) - positive) & odd;
      r += ((v ^ positive) - positive) & odd;
      const uint64_t swap = positive & odd;
      delta2 = static_cast<int64_t>((static_cast<uint64_t>(delta2) ^ swap) - swap) + 2;
      f += g & swap;  // the old g
      u += q & swap;
      v += r & swap;
      g >>= 1;
      u <<= 1;
      v <<= 1;
    }
    t = {static_cast<int64_t>(u), static_cast<int64_t>(v), static_cast<int64_t>(q),
         static_cast<int64_t>(r)};
    return delta2;
  }

  // [f, g] = t [f, g] / 2^62, exact.
  static void updateFg(Digits& f, Digits& g, const Matrix& t) {
    __int128 cf = static_cast<__int128>(t.u) * f[0] + static_cast<__int128>(t.v) * g[0];
    __int128 cg = static_cast<__int128>(t.q) * f[0] + static_cast<__int128>(t.r) * g[0];
    cf >>= 62;
    cg >>= 62;
    for (std::size_t i = 1; i < kDigits; ++i) {
      cf += static_cast<__int128>(t.u) * f[i] + static_cast<__int128>(t.v) * g[i];
      cg += static_cast<__int128>(t.q) * f[i] + static_cast<__int128>(t.r) * g[i];
      f[i - 1] = static_cast<int64_t>(static_cast<uint64_t>(cf) & kMask62);
      g[i - 1] = static_cast<int64_t>(static_cast<uint64_t>(cg) & kMask62);
      cf >>= 62;
      cg >>= 62;
    }
    f[kDigits - 1] = static_cast<int64_t>(cf);
    g[kDigits - 1] = static_cast<int64_t>(cg);
  }

  // [d, e] = (t [d, e] + m [md, me]) / 2^62 with md, me chosen for a zero remainder and so that
  // d and e stay in (-2m, m).
  void updateDe(Digits& d, Digits& e, const Matrix& t) const {
    const int64_t sd = d[kDigits - 1] >> 63;
    const int64_t se = e[kDigits - 1] >> 63;
    int64_t md = (t.u & sd) + (t.v & se);
    int64_t me = (t.q & sd) + (t.r & se);
    __int128 cd = static_cast<__int128>(t.u) * d[0] + static_cast<__int128>(t.v) * e[0];
    __int128 ce = static_cast<__int128>(t.q) * d[0] + static_cast<__int128>(t.r) * e[0];
    md -= static_cast<int64_t>((minv62_ * static_cast<uint64_t>(cd) + static_cast<uint64_t>(md)) &
                               kMask62);
    me -= static_cast<int64_t>((minv62_ * static_cast<uint64_t>(ce) + static_cast<uint64_t>(me)) &
                               kMask62);
    cd += static_cast<__int128>(m_[0]) * md;
    ce += static_cast<__int128>(m_[0]) * me;
    cd >>= 62;
    ce >>= 62;
    for (std::size_t i = 1; i < kDigits; ++i) {
      cd += static_cast<__int128>(t.u) * d[i] + static_cast<__int128>(t.v) * e[i] +
            static_cast<__int128>(m_[i]) * md;
      ce += static_cast<__int128>(t.q) * d[i] + static_cast<__int128>(t.r) * e[i] +
            static_cast<__int128>(m_[i]) * me;
      d[i - 1] = static_cast<int64_t>(static_cast<uint64_t>(cd) & kMask62);
      e[i - 1] = static_cast<int64_t>(static_cast<uint64_t>(ce) & kMask62);
      cd >>= 62;
      ce >>= 62;
    }
    d[kDigits - 1] = static_cast<int64_t>(cd);
    e[kDigits - 1] = static_cast<int64_t>(ce);
  }

  static void toDigits(const Limbs<N>& x, Digits& out) {
    out = Digits{};
    for (std::size_t i = 0; i < kDigits; ++i) {
      const std::size_t bit = 62 * i;
      const std::size_t w = bit / 64;
      const std::size_t sh = bit % 64;
      uint64_t v = w < N ? x[w] >> sh : 0;
      if (sh > 2 && w + 1 < N) v |= x[w + 1] << (64 - sh);
      out[i] = static_cast<int64_t>(v & kMask62);
    }
  }

  // r = d mod m for d in (-2m, 2m): d + 2m in (0, 4m) on N + 1 words, then m taken off while
  // it fits, three times, by masks.
  void fromDigits(const Digits& d, Limbs<N>& r) const {
    std::array<uint64_t, N + 1> v{};
    // The digits' sum, two's complement over N + 1 words (the top digit carries the sign).
    for (std::size_t i = 0; i < kDigits; ++i) {
      const std::size_t bit = 62 * i;
      const std::size_t w = bit / 64;
      const std::size_t sh = bit % 64;
      const uint64_t lo = static_cast<uint64_t>(d[i]) << sh;
      // The digit's bits above the word, sign-extended.
      const uint64_t hi =
          sh == 0 ? static_cast<uint64_t>(d[i] >> 63) : static_cast<uint64_t>(d[i] >> (64 - sh));
      const uint64_t ext = static_cast<uint64_t>(d[i] >> 63);
      unsigned char c = 0;
      for (std::size_t j = 0; j < N + 1; ++j) {
        const uint64_t add = j < w ? 0 : j == w ? lo : j == w + 1 ? hi : ext;
        v[j] = addCarry(v[j], add, c);
      }
    }
    unsigned char c = 0;
    for (std::size_t j = 0; j < N + 1; ++j) {
      const uint64_t mj = j < N ? m_ext_[j] : 0;
      v[j] = addCarry(v[j], mj, c);
    }
    c = 0;
    for (std::size_t j = 0; j < N + 1; ++j) {
      const uint64_t mj = j < N ? m_ext_[j] : 0;
      v[j] = addCarry(v[j], mj, c);
    }
    for (int k = 0; k < 3; ++k) {
      std::array<uint64_t, N + 1> w{};
      unsigned char borrow = 0;
      for (std::size_t j = 0; j < N + 1; ++j) w[j] = subBorrow(v[j], j < N ? m_ext_[j] : 0, borrow);
      const uint64_t keep = 0 - static_cast<uint64_t>(borrow);  // v < m: keep v
      for (std::size_t j = 0; j < N + 1; ++j) v[j] = (v[j] & keep) | (w[j] & ~keep);
    }
    for (std::size_t j = 0; j < N; ++j) r[j] = v[j];
    secureWipe(v.data(), sizeof(v));
  }

  Digits m_{};
  Limbs<N> m_ext_{};
  uint64_t minv62_ = 0;
  std::size_t batches_ = 0;
  int64_t delta2Start_ = 2;
};
#endif

// GF(p) for an odd p of N limbs. Elements are in Montgomery form (x R mod p, R =
// 2^(limb bits N)), below p; every operation but invertPublic runs the same instructions
// whatever the values.
template <std::size_t N>
class MontField {
 public:
  using E = Limbs<N>;

  explicit MontField(const TBigInt& p) : pBig_(p) {
    toLimbs(p, p_);
#ifdef PKIT_PRIME_SAFEGCD
    inverter_.setModulus(p_);
#endif
    Limb inv = p_[0];  // Newton: inverse of p modulo the limb size
    for (int i = 0; i < 6; ++i) inv = static_cast<Limb>(inv * (2 - p_[0] * inv));
    pinv_ = static_cast<Limb>(0 - inv);
    TBigInt r;
    for (std::size_t k = 1; k <= 3; ++k) {
      ISetOne(r);
      IShl(r, k * kLimbBits * N);
      IMod(r, p);
      toLimbs(r, k == 1 ? one_ : k == 2 ? r2_ : r3_);
    }
    IAssign(r, p);
    ISubUI32(r, 2);
    toLimbs(r, pMinus2_);
#ifdef PKIT_PRIME_MULX
    if constexpr (N == 4) {
      isP256_ = p_ == kP256Prime;
      mulx_ = mulxAvailable();
    }
    if constexpr (N == 6) {
      std::copy(p_.begin(), p_.end(), pp_.begin());
      pp_[N] = pinv_;
      mulx_ = mulxAvailable();
    }
    if constexpr (N == 9) mulx_ = p_ == kP521Prime && mulxAvailable();
#endif
  }

  const E& one() const {
    return one_;
  }

  // r = a b / R mod p. r may alias a or b.
  PKIT_PRIME_INLINE void mul(E& r, const E& a, const E& b) const {
#ifdef PKIT_PRIME_MULX
    if constexpr (N == 4) {
      if (fast()) {
        Limb t[5];
        if (isP256_)
          mont4Mulx<true>(t, a.data(), b.data(), p_.data(), pinv_);
        else
          mont4Mulx<false>(t, a.data(), b.data(), p_.data(), pinv_);
        reduceOnce4Asm(r.data(), t, t[4], p_.data());
        return;
      }
    }
    if constexpr (N == 6) {
      if (fast()) {
        Limb t[7];
        mont6Mulx(t, a.data(), b.data(), pp_.data());
        reduceOnce(r, t, t[6]);
        return;
      }
    }
    if constexpr (N == 9) {
      if (fast()) {
        montP521Mulx(r.data(), a.data(), b.data());
        return;
      }
    }
#endif
    mulPortable(r, a, b);
  }

  // r = a b / R mod p by product scanning, the reduction interleaved column by column.
  void mulPortable(E& r, const E& a, const E& b) const {
    Limb m[N];
    Limb t[N];
    Limb c0 = 0, c1 = 0, c2 = 0;
#pragma GCC unroll 16
    for (std::size_t i = 0; i < N; ++i) {
#pragma GCC unroll 16
      for (std::size_t j = 0; j < i; ++j) {
        mulAcc(c0, c1, c2, a[j], b[i - j]);
        mulAcc(c0, c1, c2, m[j], p_[i - j]);
      }
      mulAcc(c0, c1, c2, a[i], b[0]);
      m[i] = static_cast<Limb>(c0 * pinv_);
      mulAcc(c0, c1, c2, m[i], p_[0]);
      c0 = c1;
      c1 = c2;
      c2 = 0;
    }
#pragma GCC unroll 16
    for (std::size_t i = N; i < 2 * N - 1; ++i) {
#pragma GCC unroll 16
      for (std::size_t j = i - N + 1; j < N; ++j) {
        mulAcc(c0, c1, c2, a[j], b[i - j]);
        mulAcc(c0, c1, c2, m[j], p_[i - j]);
      }
      t[i - N] = c0;
      c0 = c1;
      c1 = c2;
      c2 = 0;
    }
    t[N - 1] = c0;
    reduceOnce(r, t, c1);
  }

  // r = a^2 / R mod p: on the MULX kernel the cross products once and a separate reduction.
  PKIT_PRIME_INLINE void sqr(E& r, const E& a) const {
#ifdef PKIT_PRIME_MULX
    if constexpr (N == 4) {
      if (fast()) {
        Limb t[8];
        Limb o[5];
        sqr4Mulx(t, a.data());
        if (isP256_)
          redc4Mulx<true>(o, t, p_.data(), pinv_);
        else
          redc4Mulx<false>(o, t, p_.data(), pinv_);
        reduceOnce4Asm(r.data(), o, o[4], p_.data());
        return;
      }
    }
    if constexpr (N == 9) {
      if (fast()) {
        sqrP521Mulx(r.data(), a.data());
        return;
      }
    }
#endif
    mul(r, a, a);
  }

  PKIT_PRIME_INLINE void add(E& r, const E& a, const E& b) const {
#ifdef PKIT_PRIME_MULX
    if constexpr (N == 4) {
      add4Asm(r.data(), a.data(), b.data(), p_.data());
      return;
    }
#endif
    Limb t[N];
    unsigned char carry = 0;
#pragma GCC unroll 16
    for (std::size_t i = 0; i < N; ++i) t[i] = addCarry(a[i], b[i], carry);
    reduceOnce(r, t, carry);
  }

  PKIT_PRIME_INLINE void sub(E& r, const E& a, const E& b) const {
#ifdef PKIT_PRIME_MULX
    if constexpr (N == 4) {
      sub4Asm(r.data(), a.data(), b.data(), p_.data());
      return;
    }
#endif
    Limb t[N];
    unsigned char borrow = 0;
#pragma GCC unroll 16
    for (std::size_t i = 0; i < N; ++i) t[i] = subBorrow(a[i], b[i], borrow);
    // Add p back when the difference went negative.
    const Limb mask = static_cast<Limb>(0 - static_cast<Limb>(borrow));
    unsigned char carry = 0;
#pragma GCC unroll 16
    for (std::size_t i = 0; i < N; ++i) r[i] = addCarry(t[i], p_[i] & mask, carry);
  }

  // r = a / 2: a, or a + p when a is odd, shifted right by one bit (the sum's carry entering
  // at the top).
  PKIT_PRIME_INLINE void half(E& r, const E& a) const {
    const Limb mask = static_cast<Limb>(0 - (a[0] & 1));
    Limb t[N];
    unsigned char carry = 0;
#pragma GCC unroll 16
    for (std::size_t i = 0; i < N; ++i) t[i] = addCarry(a[i], p_[i] & mask, carry);
#pragma GCC unroll 16
    for (std::size_t i = 0; i + 1 < N; ++i) r[i] = (t[i] >> 1) | (t[i + 1] << (kLimbBits - 1));
    r[N - 1] = (t[N - 1] >> 1) | (static_cast<Limb>(carry) << (kLimbBits - 1));
  }

  // r = -a.
  PKIT_PRIME_INLINE void neg(E& r, const E& a) const {
    sub(r, E{}, a);
  }

  // x R mod p of any value.
  void toMont(E& r, const TBigInt& v) const {
    TBigInt x(v);
    IMod(x, pBig_);
    E l{};
    toLimbs(x, l);
    mul(r, l, r2_);
  }

  // x R mod p of an x already below p, in constant time.
  void toMontReduced(E& r, const E& x) const {
    mul(r, x, r2_);
  }

  void fromMont(TBigInt& v, const E& a) const {
    E l{};
    fromMontLimbs(l, a);
    fromLimbs(l, v);
    secureWipe(&l, sizeof(l));
  }

  // The plain residue x of x R.
  void fromMontLimbs(E& r, const E& a) const {
    E unit{};
    unit[0] = 1;
    mul(r, a, unit);
  }

  // r = a^-1 (0 for 0) in constant time: the integer inverse of a R by the divsteps, then
  // times R^3 (a^-1 R^-1 R^3 / R = a^-1 R); where there are no 64-bit words with a double-width
  // product, Fermat's exponentiation.
  void invert(E& r, const E& a) const {
#ifdef PKIT_PRIME_SAFEGCD
    E x;
    inverter_.invert(x, a);
    mul(r, x, r3_);
    secureWipe(&x, sizeof(x));
#else
    invertFermat(r, a);
#endif
  }

  // r = a^(p-2) = a^-1 (0 for 0), by 4-bit fixed windows of the exponent. The exponent is
  // public, so its digits may pick the table entry.
  void invertFermat(E& r, const E& a) const {
    std::array<E, 16> pow;
    pow[0] = one_;
    pow[1] = a;
    for (std::size_t i = 2; i < pow.size(); ++i) mul(pow[i], pow[i - 1], a);
    E acc = one_;
    for (std::size_t w = kLimbBits * N / 4; w-- > 0;) {
      for (int s = 0; s < 4; ++s) sqr(acc, acc);
      const Limb digit = (pMinus2_[(4 * w) / kLimbBits] >> ((4 * w) % kLimbBits)) & 15;
      if (digit != 0) mul(acc, acc, pow[digit]);
    }
    r = acc;
    secureWipe(pow.data(), sizeof(pow));
    secureWipe(&acc, sizeof(acc));
  }

  // r = a^-1 (0 for 0) by GMP's variable-time inverse: for public values only.
  void invertPublic(E& r, const E& a) const {
    TBigInt x;
    fromLimbs(a, x);  // a R as an integer
    if (IIsZero(x) || !IInvMod(x, pBig_)) {
      r = E{};
      return;
    }
    E l{};
    toLimbs(x, l);
    mul(r, l, r3_);  // (a R)^-1 R^3 / R = a^-1 R
  }

  static bool isZero(const E& a) {
    Limb acc = 0;
    for (Limb v : a) acc |= v;
    return acc == 0;
  }

 private:
  // True when this field multiplies on the MULX kernel: asked once, at construction, except in
  // the test builds, which can switch the kernel at any time.
  bool fast() const {
#ifdef PKIT_TEST_SEAMS
    return mulx_ && !forcePortableMul.load(std::memory_order_relaxed);
#else
    return mulx_;
#endif
  }

  // r = t - p when t (N words and a top word) is at least p, else t.
  PKIT_PRIME_INLINE void reduceOnce(E& r, const Limb* t, Limb top) const {
    Limb d[N];
    unsigned char borrow = 0;
#pragma GCC unroll 16
    for (std::size_t i = 0; i < N; ++i) d[i] = subBorrow(t[i], p_[i], borrow);
    const Limb useDiff = maskNonZero(static_cast<Limb>(top | static_cast<Limb>(borrow ^ 1)));
#pragma GCC unroll 16
    for (std::size_t i = 0; i < N; ++i) r[i] = (d[i] & useDiff) | (t[i] & ~useDiff);
  }

  TBigInt pBig_;
  E p_{};
  E one_{};
  E r2_{};
  E r3_{};
  E pMinus2_{};  // the inversion exponent
#ifdef PKIT_PRIME_SAFEGCD
  SafeGcdInverter<N> inverter_;
#endif
  Limb pinv_ = 0;
  bool isP256_ = false;  // the MULX kernel has a shorter reduction for it
  bool mulx_ = false;    // a four- or six-word field or P-521 on a CPU with MULX and ADX
#ifdef PKIT_PRIME_MULX
  std::array<Limb, N + 2> pp_{};  // the six-word kernel's p, -p^-1 and zero
#endif
};

// inv[i] = 1 / z(i) for every i below inv's size by one inversion (Montgomery's trick), for
// public values only; false when some z(i) is zero.
template <std::size_t N, typename ZOf>
bool invertAllPublic(const MontField<N>& f, std::span<Limbs<N>> inv, ZOf z) {
  Limbs<N> acc = f.one();
  for (std::size_t i = 0; i < inv.size(); ++i) {
    if (MontField<N>::isZero(z(i))) return false;
    inv[i] = acc;  // the product of the z before i
    f.mul(acc, acc, z(i));
  }
  Limbs<N> rest;  // 1 / (the product of the z up to i)
  f.invertPublic(rest, acc);
  for (std::size_t i = inv.size(); i-- > 0;) {
    f.mul(inv[i], rest, inv[i]);
    f.mul(rest, rest, z(i));
  }
  return true;
}

}  // namespace pkit::primefast

#undef PKIT_PRIME_INLINE
