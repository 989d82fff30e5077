#pragma once
// The P-521 product and square on MULX, ADCX and ADOX. Part of ec_prime_field_internal.h, which
// includes it where the MULX kernels are built (Limb, addCarry and PKIT_PRIME_INLINE come from
// there).
//
// The field stays in Montgomery form with R = 2^576, as every other field: the product it owes
// is a b / R mod p. For p = 2^521 - 1, 2^521 = 1, so 1 / R = 2^-55, and for the full product T
// (below 2^1042 for a, b below p)
//   T 2^-55 = (T >> 576) + ((T >> 55) mod 2^521) + (T mod 2^55) 2^466   (mod p),
// three shifted pieces of T added and folded once at bit 521: no multiplication by p at all,
// where the Montgomery reduction would make another 81 products.

namespace pkit::primefast {

inline constexpr Limbs<9> kP521Prime = {~Limb{0}, ~Limb{0}, ~Limb{0}, ~Limb{0},   ~Limb{0},
                                        ~Limb{0}, ~Limb{0}, ~Limb{0}, Limb{0x1FF}};

// clang-format off
// One row T += a b_i: the low halves of the products on the carry flag (ADCX), the high halves
// on the overflow flag (ADOX). The row's lowest word is then final: it goes over b_i (already
// in rdx) and its register takes the row's new top word.
#define PKIT_MUL9_ROW(off, t0, t1, t2, t3, t4, t5, t6, t7, t8) \
  "xorl %k[lo], %k[lo]\n\t"                                    \
  "movq " off "(%[bw]), %%rdx\n\t"                             \
  "mulxq 0(%[a]), %[lo], %[hi]\n\t"                            \
  "adcxq %[lo], %[" t0 "]\n\t"                                 \
  "adoxq %[hi], %[" t1 "]\n\t"                                 \
  "movq %[" t0 "], " off "(%[bw])\n\t"                         \
  "mulxq 8(%[a]), %[lo], %[hi]\n\t"                            \
  "adcxq %[lo], %[" t1 "]\n\t"                                 \
  "adoxq %[hi], %[" t2 "]\n\t"                                 \
  "mulxq 16(%[a]), %[lo], %[hi]\n\t"                           \
  "adcxq %[lo], %[" t2 "]\n\t"                                 \
  "adoxq %[hi], %[" t3 "]\n\t"                                 \
  "mulxq 24(%[a]), %[lo], %[hi]\n\t"                           \
  "adcxq %[lo], %[" t3 "]\n\t"                                 \
  "adoxq %[hi], %[" t4 "]\n\t"                                 \
  "mulxq 32(%[a]), %[lo], %[hi]\n\t"                           \
  "adcxq %[lo], %[" t4 "]\n\t"                                 \
  "adoxq %[hi], %[" t5 "]\n\t"                                 \
  "mulxq 40(%[a]), %[lo], %[hi]\n\t"                           \
  "adcxq %[lo], %[" t5 "]\n\t"                                 \
  "adoxq %[hi], %[" t6 "]\n\t"                                 \
  "mulxq 48(%[a]), %[lo], %[hi]\n\t"                           \
  "adcxq %[lo], %[" t6 "]\n\t"                                 \
  "adoxq %[hi], %[" t7 "]\n\t"                                 \
  "mulxq 56(%[a]), %[lo], %[hi]\n\t"                           \
  "adcxq %[lo], %[" t7 "]\n\t"                                 \
  "adoxq %[hi], %[" t8 "]\n\t"                                 \
  "mulxq 64(%[a]), %[lo], %[" t0 "]\n\t"                       \
  "adcxq %[lo], %[" t8 "]\n\t"                                 \
  "adoxq 72(%[bw]), %[" t0 "]\n\t"                             \
  "adcxq 72(%[bw]), %[" t0 "]\n\t"
// clang-format on

// T = a b for nine-word a, b: bw holds b and a zero word on entry and T_0..T_8 on return,
// T_9..T_17 come back in hi9. The nine accumulator words rotate through the registers; with
// the finished words stored over b only two pointers are live, so the registers suffice even
// where the frame pointer is kept (nine words, two product halves, two pointers and rdx).
PKIT_PRIME_INLINE void mul9Mulx(Limb* bw, Limb* hi9, const Limb* a) {
  Limb r0 = 0, r1 = 0, r2 = 0, r3 = 0, r4 = 0, r5 = 0, r6 = 0, r7 = 0, r8 = 0, lo, hi;
  // clang-format off
  __asm__(
      PKIT_MUL9_ROW("0", "r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8")
      PKIT_MUL9_ROW("8", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r0")
      PKIT_MUL9_ROW("16", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r0", "r1")
      PKIT_MUL9_ROW("24", "r3", "r4", "r5", "r6", "r7", "r8", "r0", "r1", "r2")
      PKIT_MUL9_ROW("32", "r4", "r5", "r6", "r7", "r8", "r0", "r1", "r2", "r3")
      PKIT_MUL9_ROW("40", "r5", "r6", "r7", "r8", "r0", "r1", "r2", "r3", "r4")
      PKIT_MUL9_ROW("48", "r6", "r7", "r8", "r0", "r1", "r2", "r3", "r4", "r5")
      PKIT_MUL9_ROW("56", "r7", "r8", "r0", "r1", "r2", "r3", "r4", "r5", "r6")
      PKIT_MUL9_ROW("64", "r8", "r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7")
      : [r0] "+&r"(r0), [r1] "+&r"(r1), [r2] "+&r"(r2), [r3] "+&r"(r3), [r4] "+&r"(r4),
        [r5] "+&r"(r5), [r6] "+&r"(r6), [r7] "+&r"(r7), [r8] "+&r"(r8), [lo] "=&r"(lo),
        [hi] "=&r"(hi)
      : [a] "r"(a), [bw] "r"(bw)
      : "rdx", "cc", "memory");
  // clang-format on
  hi9[0] = r0;
  hi9[1] = r1;
  hi9[2] = r2;
  hi9[3] = r3;
  hi9[4] = r4;
  hi9[5] = r5;
  hi9[6] = r6;
  hi9[7] = r7;
  hi9[8] = r8;
}

#undef PKIT_MUL9_ROW

// r = T / 2^576 mod 2^521 - 1, below p, for T = lo9 + hi9 2^576 = a b with a, b below p: the
// three pieces of the identity above, then the bits from 521 up folded back in (2^521 = 1).
// No subtraction of p is left: T <= (p - 1)^2 bounds the sum S by 2^522 - 2, and the only sums
// whose fold reaches p, S = p and S = 2 p, would make a non-zero T a multiple of p.
PKIT_PRIME_INLINE void reduceP521(Limb* r, const Limb* lo9, const Limb* hi9) {
  Limb s[9];
  unsigned char carry = 0;
  // (T >> 576) + ((T >> 55) mod 2^521).
  for (std::size_t k = 0; k < 8; ++k)
    s[k] = addCarry(hi9[k], (lo9[k] >> 55) | (lo9[k + 1] << 9), carry);
  s[8] = addCarry(hi9[8], lo9[8] >> 55, carry);
  // + (T mod 2^55) 2^466, in words 7 and 8.
  const Limb low55 = lo9[0] & ((Limb{1} << 55) - 1);
  carry = 0;
  s[7] = addCarry(s[7], low55 << 18, carry);
  s[8] = addCarry(s[8], low55 >> 46, carry);
  const Limb top = s[8] >> 9;
  s[8] &= 0x1FF;
  carry = 0;
  r[0] = addCarry(s[0], top, carry);
  for (std::size_t k = 1; k < 9; ++k) r[k] = addCarry(s[k], 0, carry);
}

// r = a b / 2^576 mod 2^521 - 1 for a, b below p; r may alias a or b.
PKIT_PRIME_INLINE void montP521Mulx(Limb* r, const Limb* a, const Limb* b) {
  Limb bw[10];
  for (std::size_t k = 0; k < 9; ++k) bw[k] = b[k];
  bw[9] = 0;
  Limb hi9[9];
  mul9Mulx(bw, hi9, a);
  reduceP521(r, bw, hi9);
}

// clang-format off
// Row i of the cross products, T += a_i a_j for j = i+1..8: the row's lowest word (position i)
// is final before it starts and goes to bw, its register taking the new top word.
#define PKIT_SQR9_ROW(off, products, t0, t1, t2, t3, t4, t5, t6, t7, t8) \
  "xorl %k[lo], %k[lo]\n\t"                                             \
  "movq %[" t0 "], " off "(%[bw])\n\t"                                  \
  "movq " off "(%[a]), %%rdx\n\t"                                       \
  products                                                              \
  "mulxq 64(%[a]), %[lo], %[" t0 "]\n\t"                                \
  "adcxq %[lo], %[" t8 "]\n\t"                                          \
  "adoxq 72(%[bw]), %[" t0 "]\n\t"                                      \
  "adcxq 72(%[bw]), %[" t0 "]\n\t"

// One product a_i a_j of a row, into the words at tj and tj + 1.
#define PKIT_SQR9_MUL(src, tj, tj1)       \
  "mulxq " src "(%[a]), %[lo], %[hi]\n\t" \
  "adcxq %[lo], %[" tj "]\n\t"            \
  "adoxq %[hi], %[" tj1 "]\n\t"

// a_i^2 added to twice the cross products at positions 2i and 2i + 1, both below 8 (in bw).
#define PKIT_SQR9_DIAG_MEM(offa, off0, off1)   \
  "movq " offa "(%[a]), %%rdx\n\t"             \
  "mulxq %%rdx, %[lo], %[hi]\n\t"              \
  "adcxq " off0 "(%[bw]), %[lo]\n\t"           \
  "adoxq " off0 "(%[bw]), %[lo]\n\t"           \
  "movq %[lo], " off0 "(%[bw])\n\t"            \
  "adcxq " off1 "(%[bw]), %[hi]\n\t"           \
  "adoxq " off1 "(%[bw]), %[hi]\n\t"           \
  "movq %[hi], " off1 "(%[bw])\n\t"

// The same at positions held in registers: the word doubled on one chain, the square's half
// added on the other.
#define PKIT_SQR9_DIAG_REG(offa, w0, w1) \
  "movq " offa "(%[a]), %%rdx\n\t"       \
  "mulxq %%rdx, %[lo], %[hi]\n\t"        \
  "adcxq %[" w0 "], %[" w0 "]\n\t"       \
  "adoxq %[lo], %[" w0 "]\n\t"           \
  "adcxq %[" w1 "], %[" w1 "]\n\t"       \
  "adoxq %[hi], %[" w1 "]\n\t"
// clang-format on

// T = a^2 for nine-word a: the 36 cross products once, by rows of the kind of mul9Mulx, then
// doubled with the nine squares added, the two on separate carry chains. bw has room for ten
// words, the last zero; on return it holds T_0..T_7, and T_8..T_17 come back in hi10.
PKIT_PRIME_INLINE void sqr9Mulx(Limb* bw, Limb* hi10, const Limb* a) {
  Limb r0 = 0, r1 = 0, r2 = 0, r3 = 0, r4 = 0, r5 = 0, r6 = 0, r7 = 0, r8 = 0, lo, hi;
  // clang-format off
  __asm__(
      PKIT_SQR9_ROW("0",
                    PKIT_SQR9_MUL("8", "r1", "r2") PKIT_SQR9_MUL("16", "r2", "r3")
                    PKIT_SQR9_MUL("24", "r3", "r4") PKIT_SQR9_MUL("32", "r4", "r5")
                    PKIT_SQR9_MUL("40", "r5", "r6") PKIT_SQR9_MUL("48", "r6", "r7")
                    PKIT_SQR9_MUL("56", "r7", "r8"),
                    "r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8")
      PKIT_SQR9_ROW("8",
                    PKIT_SQR9_MUL("16", "r3", "r4") PKIT_SQR9_MUL("24", "r4", "r5")
                    PKIT_SQR9_MUL("32", "r5", "r6") PKIT_SQR9_MUL("40", "r6", "r7")
                    PKIT_SQR9_MUL("48", "r7", "r8") PKIT_SQR9_MUL("56", "r8", "r0"),
                    "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r0")
      PKIT_SQR9_ROW("16",
                    PKIT_SQR9_MUL("24", "r5", "r6") PKIT_SQR9_MUL("32", "r6", "r7")
                    PKIT_SQR9_MUL("40", "r7", "r8") PKIT_SQR9_MUL("48", "r8", "r0")
                    PKIT_SQR9_MUL("56", "r0", "r1"),
                    "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r0", "r1")
      PKIT_SQR9_ROW("24",
                    PKIT_SQR9_MUL("32", "r7", "r8") PKIT_SQR9_MUL("40", "r8", "r0")
                    PKIT_SQR9_MUL("48", "r0", "r1") PKIT_SQR9_MUL("56", "r1", "r2"),
                    "r3", "r4", "r5", "r6", "r7", "r8", "r0", "r1", "r2")
      PKIT_SQR9_ROW("32",
                    PKIT_SQR9_MUL("40", "r0", "r1") PKIT_SQR9_MUL("48", "r1", "r2")
                    PKIT_SQR9_MUL("56", "r2", "r3"),
                    "r4", "r5", "r6", "r7", "r8", "r0", "r1", "r2", "r3")
      PKIT_SQR9_ROW("40",
                    PKIT_SQR9_MUL("48", "r2", "r3") PKIT_SQR9_MUL("56", "r3", "r4"),
                    "r5", "r6", "r7", "r8", "r0", "r1", "r2", "r3", "r4")
      PKIT_SQR9_ROW("48",
                    PKIT_SQR9_MUL("56", "r4", "r5"),
                    "r6", "r7", "r8", "r0", "r1", "r2", "r3", "r4", "r5")
      PKIT_SQR9_ROW("56", "",
                    "r7", "r8", "r0", "r1", "r2", "r3", "r4", "r5", "r6")
      "xorl %k[lo], %k[lo]\n\t"
      PKIT_SQR9_DIAG_MEM("0", "0", "8")
      PKIT_SQR9_DIAG_MEM("8", "16", "24")
      PKIT_SQR9_DIAG_MEM("16", "32", "40")
      PKIT_SQR9_DIAG_MEM("24", "48", "56")
      PKIT_SQR9_DIAG_REG("32", "r8", "r0")
      PKIT_SQR9_DIAG_REG("40", "r1", "r2")
      PKIT_SQR9_DIAG_REG("48", "r3", "r4")
      PKIT_SQR9_DIAG_REG("56", "r5", "r6")
      "movq 64(%[a]), %%rdx\n\t"
      "mulxq %%rdx, %[lo], %[hi]\n\t"
      "adcxq %[r7], %[r7]\n\t"
      "adoxq %[lo], %[r7]\n\t"
      "adcxq 72(%[bw]), %[hi]\n\t"
      "adoxq 72(%[bw]), %[hi]\n\t"
      : [r0] "+&r"(r0), [r1] "+&r"(r1), [r2] "+&r"(r2), [r3] "+&r"(r3), [r4] "+&r"(r4),
        [r5] "+&r"(r5), [r6] "+&r"(r6), [r7] "+&r"(r7), [r8] "+&r"(r8), [lo] "=&r"(lo),
        [hi] "=&r"(hi)
      : [a] "r"(a), [bw] "r"(bw)
      : "rdx", "cc", "memory");
  // clang-format on
  hi10[0] = r8;
  hi10[1] = r0;
  hi10[2] = r1;
  hi10[3] = r2;
  hi10[4] = r3;
  hi10[5] = r4;
  hi10[6] = r5;
  hi10[7] = r6;
  hi10[8] = r7;
  hi10[9] = hi;
}

#undef PKIT_SQR9_DIAG_REG
#undef PKIT_SQR9_DIAG_MEM
#undef PKIT_SQR9_MUL
#undef PKIT_SQR9_ROW

// r = a^2 / 2^576 mod 2^521 - 1 for a below p; r may alias a.
PKIT_PRIME_INLINE void sqrP521Mulx(Limb* r, const Limb* a) {
  Limb bw[10] = {};
  Limb hi10[10];
  sqr9Mulx(bw, hi10, a);
  bw[8] = hi10[0];
  reduceP521(r, bw, hi10 + 1);
}

}  // namespace pkit::primefast
