#include "pubkey/ec_prime.h"

#include <gmp.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

#include "der/builder.h"
#include "der/codec_helpers.h"
#include "der/primitives.h"
#include "der/reader.h"
#include "platform/wipe.h"
#include "pubkey/ec_prime_internal.h"
#include "pubkey/key_encoding.h"

namespace pkit {

// The published curve constants (FIPS 186-4 Appendix D.1.2; SEC 2 version 2.0 section 2), as
// OpenSSL 3.0 prints them with `openssl ecparam -name NAME -param_enc explicit -text`; the
// tests compare every entry with OpenSSL's explicit parameters.
// FIPS 186-4, Appendix D.1.2 (P-192, P-224, P-256, P-384, P-521).
constinit const std::array<Tecdsaprimecurve, 5> nistPCurves = {{
    // P-192
    {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFFFFFFFFFF", -3,
     "64210519E59C80E70FA7E9AB72243049FEB8DEECC146B9B1",
     "FFFFFFFFFFFFFFFFFFFFFFFF99DEF836146BC9B1B4D22831",
     "188DA80EB03090F67CBF20EB43A18800F4FF0AFD82FF1012",
     "7192B95FFC8DA78631011ED6B24CDD573F977A11E794811"},
    // P-224
    {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF000000000000000000000001", -3,
     "B4050A850C04B3ABF54132565044B0B7D7BFD8BA270B39432355FFB4",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFF16A2E0B8F03E13DD29455C5C2A3D",
     "B70E0CBD6BB4BF7F321390B94A03C1D356C21122343280D6115C1D21",
     "BD376388B5F723FB4C22DFE6CD4375A05A07476444D5819985007E34"},
    // P-256
    {"FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF", -3,
     "5AC635D8AA3A93E7B3EBBD55769886BC651D06B0CC53B0F63BCE3C3E27D2604B",
     "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551",
     "6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296",
     "4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5"},
    // P-384
    {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFF0000000000000000FFFFF"
     "FFF",
     -3,
     "B3312FA7E23EE7E4988E056BE3F82D19181D9C6EFE8141120314088F5013875AC656398D8A2ED19D2A85C8EDD3EC2"
     "AEF",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC7634D81F4372DDF581A0DB248B0A77AECEC196ACCC52"
     "973",
     "AA87CA22BE8B05378EB1C71EF320AD746E1D3B628BA79B9859F741E082542A385502F25DBF55296C3A545E3872760"
     "AB7",
     "3617DE4A96262C6F5D9E98BF9292DC29F8F41DBD289A147CE9DA3113B5F0B8C00A60B1CE1D7E819D7A431D7C90EA0"
     "E5F"},
    // P-521
    {"1FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
     -3,
     "51953EB9618E1C9A1F929A21A0B68540EEA2DA725B99B315F3B8B489918EF109E156193951EC7E937B1652C0BD3BB"
     "1BF073573DF883D2C34F1EF451FD46B503F00",
     "1FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFA51868783BF2F966B7FCC0148F7"
     "09A5D03BB5C9B8899C47AEBB6FB71E91386409",
     "C6858E06B70404E9CD9E3ECB662395B4429C648139053FB521F828AF606B4D3DBAA14B5E77EFE75928FE1DC127A2F"
     "FA8DE3348B3C1856A429BF97E7E31C2E5BD66",
     "11839296A789A3BC0045C8A5FB42C7D1BD998F54449579B446817AFBD17273E662C97EE72995EF42640C550B9013F"
     "AD0761353C7086A272C24088BE94769FD16650"},
}};

// SEC 2 version 2.0, section 2 (the eleven prime-field curves).
constinit const std::array<Tsecdsaprimecurve, 15> secPrimeCurves = {{
    // secp160k1
    {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFAC73", "0", "7",
     "100000000000000000001B8FA16DFAB9ACA16B6B3", "3B4C382CE37AA192A4019E763036F4F5DD4D7EBB",
     "938CF935318FDCED6BC28286531733C3F03C4FEE"},
    // secp160r1
    {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7FFFFFFF", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7FFFFFFC",
     "1C97BEFC54BD7A8B65ACF89F81D4D4ADC565FA45", "100000000000000000001F4C8F927AED3CA752257",
     "4A96B5688EF573284664698968C38BB913CBFC82", "23A628553168947D59DCC912042351377AC5FB32"},
    // secp160r2
    {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFAC73", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFAC70",
     "B4E134D3FB59EB8BAB57274904664D5AF50388BA", "100000000000000000000351EE786A818F3A1A16B",
     "52DCB034293A117E1F4FF11B30F7199D3144CE6D", "FEAFFEF2E331F296E071FA0DF9982CFEA7D43F2E"},
    // secp192k1
    {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFEE37", "0", "3",
     "FFFFFFFFFFFFFFFFFFFFFFFE26F2FC170F69466A74DEFD8D",
     "DB4FF10EC057E9AE26B07D0280B7F4341DA5D1B1EAE06C7D",
     "9B2F2F6D9C5628A7844163D015BE86344082AA88D95E2F9D"},
    // secp192r1
    {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFFFFFFFFFF",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFFFFFFFFFC",
     "64210519E59C80E70FA7E9AB72243049FEB8DEECC146B9B1",
     "FFFFFFFFFFFFFFFFFFFFFFFF99DEF836146BC9B1B4D22831",
     "188DA80EB03090F67CBF20EB43A18800F4FF0AFD82FF1012",
     "7192B95FFC8DA78631011ED6B24CDD573F977A11E794811"},
    // secp224k1
    {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFE56D", "0", "5",
     "10000000000000000000000000001DCE8D2EC6184CAF0A971769FB1F7",
     "A1455B334DF099DF30FC28A169A467E9E47075A90F7E650EB6B7A45C",
     "7E089FED7FBA344282CAFBD6F7E319F7C0B0BD59E2CA4BDB556D61A5"},
    // secp224r1
    {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF000000000000000000000001",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFE",
     "B4050A850C04B3ABF54132565044B0B7D7BFD8BA270B39432355FFB4",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFF16A2E0B8F03E13DD29455C5C2A3D",
     "B70E0CBD6BB4BF7F321390B94A03C1D356C21122343280D6115C1D21",
     "BD376388B5F723FB4C22DFE6CD4375A05A07476444D5819985007E34"},
    // secp256k1
    {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFC2F", "0", "7",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141",
     "79BE667EF9DCBBAC55A06295CE870B07029BFCDB2DCE28D959F2815B16F81798",
     "483ADA7726A3C4655DA4FBFC0E1108A8FD17B448A68554199C47D08FFB10D4B8"},
    // secp256r1
    {"FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF",
     "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFC",
     "5AC635D8AA3A93E7B3EBBD55769886BC651D06B0CC53B0F63BCE3C3E27D2604B",
     "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551",
     "6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296",
     "4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5"},
    // secp384r1
    {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFF0000000000000000FFFFF"
     "FFF",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFF0000000000000000FFFFF"
     "FFC",
     "B3312FA7E23EE7E4988E056BE3F82D19181D9C6EFE8141120314088F5013875AC656398D8A2ED19D2A85C8EDD3EC2"
     "AEF",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC7634D81F4372DDF581A0DB248B0A77AECEC196ACCC52"
     "973",
     "AA87CA22BE8B05378EB1C71EF320AD746E1D3B628BA79B9859F741E082542A385502F25DBF55296C3A545E3872760"
     "AB7",
     "3617DE4A96262C6F5D9E98BF9292DC29F8F41DBD289A147CE9DA3113B5F0B8C00A60B1CE1D7E819D7A431D7C90EA0"
     "E5F"},
    // secp521r1
    {"1FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
     "1FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC",
     "51953EB9618E1C9A1F929A21A0B68540EEA2DA725B99B315F3B8B489918EF109E156193951EC7E937B1652C0BD3BB"
     "1BF073573DF883D2C34F1EF451FD46B503F00",
     "1FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFA51868783BF2F966B7FCC0148F7"
     "09A5D03BB5C9B8899C47AEBB6FB71E91386409",
     "C6858E06B70404E9CD9E3ECB662395B4429C648139053FB521F828AF606B4D3DBAA14B5E77EFE75928FE1DC127A2F"
     "FA8DE3348B3C1856A429BF97E7E31C2E5BD66",
     "11839296A789A3BC0045C8A5FB42C7D1BD998F54449579B446817AFBD17273E662C97EE72995EF42640C550B9013F"
     "AD0761353C7086A272C24088BE94769FD16650"},
}};

namespace {

using der::DerElement;
using der::DerReader;
using der::kTagBitString;
using der::kTagInteger;
using der::kTagNull;
using der::kTagOctetString;
using der::kTagOid;
using der::kTagSequence;

constexpr const char* kPrimeFieldOid = "1.2.840.10045.1.1";
// Explicit parameters are read with lengths of up to four bytes; real ones need two at most.
constexpr unsigned kMaxLengthBytes = 4;
constexpr std::size_t kMaxExplicitFieldBits = 1024;

void setHex(TBigInt& v, std::string_view hex) {
  der::hexToBigInt(std::string(hex), v);
}

// a := a mod p, in [0, p).
void reduce(TBigInt& a, const TBigInt& p) {
  IMod(a, p);
}

void setInfinity(Tgostpoint& P) {
  ISetOne(P.X);
  ISetOne(P.Y);
  ISetZero(P.Z);
}

bool usablePrime(const TBigInt& p) {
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
constexpr std::size_t kLimbBits = GMP_NUMB_BITS;
constexpr std::size_t kMaxFieldBits = 576;  // P-521 and every smaller curve
constexpr std::size_t kMaxLimbs = kMaxFieldBits / kLimbBits;
template <std::size_t N>
using Limbs = std::array<Limb, N>;

// All-ones when v is non-zero, else zero, without a branch.
inline Limb maskNonZero(Limb v) {
  return static_cast<Limb>(0 - ((v | (0 - v)) >> (kLimbBits - 1)));
}

// a + b + carry with the carry out in carry (0 or 1). The x86 forms compile to one adc: the
// double-width form costs several instructions a word.
inline Limb addCarry(Limb a, Limb b, unsigned char& carry) {
#if GMP_NUMB_BITS == 64 && defined(__x86_64__)
  unsigned long long s = 0;
  carry = _addcarry_u64(carry, a, b, &s);
  return static_cast<Limb>(s);
#elif GMP_NUMB_BITS == 32 && (defined(__i386__) || defined(__x86_64__))
  unsigned int s = 0;
  carry = _addcarry_u32(carry, a, b, &s);
  return static_cast<Limb>(s);
#else
  const Wide s = static_cast<Wide>(a) + b + carry;
  carry = static_cast<unsigned char>(s >> kLimbBits);
  return static_cast<Limb>(s);
#endif
}

// a - b - borrow with the borrow out in borrow (0 or 1).
inline Limb subBorrow(Limb a, Limb b, unsigned char& borrow) {
#if GMP_NUMB_BITS == 64 && defined(__x86_64__)
  unsigned long long d = 0;
  borrow = _subborrow_u64(borrow, a, b, &d);
  return static_cast<Limb>(d);
#elif GMP_NUMB_BITS == 32 && (defined(__i386__) || defined(__x86_64__))
  unsigned int d = 0;
  borrow = _subborrow_u32(borrow, a, b, &d);
  return static_cast<Limb>(d);
#else
  const Wide d = static_cast<Wide>(a) - b - borrow;
  borrow = static_cast<unsigned char>((d >> kLimbBits) & 1);
  return static_cast<Limb>(d);
#endif
}

// (c2 c1 c0) += x y: the three-word accumulator of the product-scanning multiplication.
inline void mulAcc(Limb& c0, Limb& c1, Limb& c2, Limb x, Limb y) {
  const Wide pr = static_cast<Wide>(x) * y;
  const Wide s = ((static_cast<Wide>(c1) << kLimbBits) | c0) + pr;
  c2 += static_cast<Limb>(s < pr);
  c0 = static_cast<Limb>(s);
  c1 = static_cast<Limb>(s >> kLimbBits);
}

// ---- the four-word multiplication on MULX, ADCX and ADOX ----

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
inline void storeMont4(Limb* out, Limb r4, Limb r5, Limb r0, Limb r1, Limb r2) {
  out[0] = r4;
  out[1] = r5;
  out[2] = r0;
  out[3] = r1;
  out[4] = r2;
}

// out[0..4] = a b / 2^256 mod p, below 2 p (one subtraction of p may remain), for a, b below p;
// kP256 for the P-256 prime's shorter reduction (pinv unused).
template <bool kP256>
inline void mont4Mulx(Limb* out, const Limb* a, const Limb* b, const Limb* p, Limb pinv) {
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
inline void sqr4Mulx(Limb* t, const Limb* a) {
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
inline void redc4Mulx(Limb* out, const Limb* t, const Limb* p, Limb pinv) {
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
#undef PKIT_MONT4_OUTPUTS
#undef PKIT_MONT4_REDC
#undef PKIT_MONT4_MUL
#undef PKIT_MONT4_STEP
#undef PKIT_MONT4_REDUCE_P256
#undef PKIT_MONT4_REDUCE
#undef PKIT_MONT4_ROW

constexpr Limbs<4> kP256Prime = {0xFFFFFFFFFFFFFFFFull, 0x00000000FFFFFFFFull, 0,
                                 0xFFFFFFFF00000001ull};
#endif

// True when the CPU has BMI2 (MULX) and ADX; asked once.
bool mulxAvailable() {
#ifdef PKIT_PRIME_MULX
  static const bool available = [] {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
    return (ebx & (1u << 8)) != 0 && (ebx & (1u << 19)) != 0;
  }();
  return available;
#else
  return false;
#endif
}

#ifdef PKIT_TEST_SEAMS
std::atomic<bool> forcePortableMul{false};
#endif

// True when the four-word fields multiply on the MULX kernel.
inline bool useMulx() {
#ifdef PKIT_TEST_SEAMS
  return mulxAvailable() && !forcePortableMul.load(std::memory_order_relaxed);
#else
  return mulxAvailable();
#endif
}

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

// GF(p) for an odd p of N limbs. Elements are in Montgomery form (x R mod p, R =
// 2^(limb bits N)), below p; every operation but invertPublic runs the same instructions
// whatever the values.
template <std::size_t N>
class MontField {
 public:
  using E = Limbs<N>;

  explicit MontField(const TBigInt& p) : pBig_(p) {
    toLimbs(p, p_);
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
    if constexpr (N == 4) isP256_ = p_ == kP256Prime;
#endif
  }

  const E& one() const {
    return one_;
  }

  // r = a b / R mod p: product scanning, the reduction interleaved column by column. r may
  // alias a or b.
  void mul(E& r, const E& a, const E& b) const {
#ifdef PKIT_PRIME_MULX
    if constexpr (N == 4) {
      if (useMulx()) {
        Limb t[5];
        if (isP256_)
          mont4Mulx<true>(t, a.data(), b.data(), p_.data(), pinv_);
        else
          mont4Mulx<false>(t, a.data(), b.data(), p_.data(), pinv_);
        reduceOnce(r, t, t[4]);
        return;
      }
    }
#endif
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
  void sqr(E& r, const E& a) const {
#ifdef PKIT_PRIME_MULX
    if constexpr (N == 4) {
      if (useMulx()) {
        Limb t[8];
        Limb o[5];
        sqr4Mulx(t, a.data());
        if (isP256_)
          redc4Mulx<true>(o, t, p_.data(), pinv_);
        else
          redc4Mulx<false>(o, t, p_.data(), pinv_);
        reduceOnce(r, o, o[4]);
        return;
      }
    }
#endif
    mul(r, a, a);
  }

  void add(E& r, const E& a, const E& b) const {
    Limb t[N];
    unsigned char carry = 0;
#pragma GCC unroll 16
    for (std::size_t i = 0; i < N; ++i) t[i] = addCarry(a[i], b[i], carry);
    reduceOnce(r, t, carry);
  }

  void sub(E& r, const E& a, const E& b) const {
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

  // r = -a.
  void neg(E& r, const E& a) const {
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

  // r = a^(p-2) = a^-1 (0 for 0), by 4-bit fixed windows of the exponent. The exponent is
  // public, so its digits may pick the table entry.
  void invert(E& r, const E& a) const {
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
  // r = t - p when t (N words and a top word) is at least p, else t.
  void reduceOnce(E& r, const Limb* t, Limb top) const {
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
  Limb pinv_ = 0;
  bool isP256_ = false;  // the MULX kernel has a shorter reduction for it
};

// A point (X : Y : Z) of y^2 z = x^3 + a x z^2 + b z^3; (0 : 1 : 0) is the point at infinity.
template <std::size_t N>
struct ProjPoint {
  Limbs<N> X{};
  Limbs<N> Y{};
  Limbs<N> Z{};
};

// An affine point of a fixed-base table (never the point at infinity).
template <std::size_t N>
struct AffinePoint {
  Limbs<N> x{};
  Limbs<N> y{};
};

template <std::size_t N>
struct MontCurve {
  explicit MontCurve(const TGostcurve& curve) : f(curve.pfield) {
    f.toMont(a, curve.A);
    f.toMont(b, curve.B);
    TBigInt b3v(curve.B);
    IMulUI32(b3v, 3);
    f.toMont(b3, b3v);
    TBigInt minus3(curve.pfield);
    ISubUI32(minus3, 3);
    aIsMinus3 = ICompare(curve.A, minus3) == 0;
    aIsZero = IIsZero(curve.A);
  }
  MontField<N> f;
  Limbs<N> a{};
  Limbs<N> b{};
  Limbs<N> b3{};  // 3 b
  bool aIsMinus3 = false;
  bool aIsZero = false;
};

// The products every form begins with: t0 = X1 X2, t1 = Y1 Y2, t2 = Z1 Z2,
// xy = X1 Y2 + X2 Y1, yz = Y1 Z2 + Y2 Z1, xz = X1 Z2 + X2 Z1.
template <std::size_t N>
void completeAddProducts(const MontField<N>& f, const ProjPoint<N>& P, const ProjPoint<N>& Q,
                         Limbs<N>& t0, Limbs<N>& t1, Limbs<N>& t2, Limbs<N>& xy, Limbs<N>& yz,
                         Limbs<N>& xz) {
  Limbs<N> u;
  f.mul(t0, P.X, Q.X);
  f.mul(t1, P.Y, Q.Y);
  f.mul(t2, P.Z, Q.Z);
  f.add(xy, P.X, P.Y);
  f.add(yz, Q.X, Q.Y);
  f.mul(xy, xy, yz);
  f.add(yz, t0, t1);
  f.sub(xy, xy, yz);
  f.add(yz, P.Y, P.Z);
  f.add(u, Q.Y, Q.Z);
  f.mul(yz, yz, u);
  f.add(u, t1, t2);
  f.sub(yz, yz, u);
  f.add(u, P.X, P.Z);
  f.add(xz, Q.X, Q.Z);
  f.mul(u, u, xz);
  f.add(xz, t0, t2);
  f.sub(xz, u, xz);
}

// The complete addition for a = -3 (Renes, Costello and Batina, algorithm 4): the three
// multiplications by a become additions.
template <std::size_t N>
void completeAddMinus3(const MontCurve<N>& c, const ProjPoint<N>& P, const ProjPoint<N>& Q,
                       ProjPoint<N>& R) {
  const MontField<N>& f = c.f;
  Limbs<N> t0, t1, t2, t3, t4, X3, Y3, Z3;
  completeAddProducts(f, P, Q, t0, t1, t2, t3, t4, Y3);
  f.mul(Z3, c.b, t2);
  f.sub(X3, Y3, Z3);
  f.add(Z3, X3, X3);
  f.add(X3, X3, Z3);
  f.sub(Z3, t1, X3);
  f.add(X3, t1, X3);
  f.mul(Y3, c.b, Y3);
  f.add(t1, t2, t2);
  f.add(t2, t1, t2);
  f.sub(Y3, Y3, t2);
  f.sub(Y3, Y3, t0);
  f.add(t1, Y3, Y3);
  f.add(Y3, t1, Y3);
  f.add(t1, t0, t0);
  f.add(t0, t1, t0);
  f.sub(t0, t0, t2);
  f.mul(t1, t4, Y3);
  f.mul(t2, t0, Y3);
  f.mul(Y3, X3, Z3);
  f.add(Y3, Y3, t2);
  f.mul(X3, t3, X3);
  f.sub(X3, X3, t1);
  f.mul(Z3, t4, Z3);
  f.mul(t1, t3, t0);
  f.add(Z3, Z3, t1);
  R.X = X3;
  R.Y = Y3;
  R.Z = Z3;
}

// The complete addition for a = 0 (Renes, Costello and Batina, algorithm 7).
template <std::size_t N>
void completeAddZeroA(const MontCurve<N>& c, const ProjPoint<N>& P, const ProjPoint<N>& Q,
                      ProjPoint<N>& R) {
  const MontField<N>& f = c.f;
  Limbs<N> t0, t1, t2, t3, t4, X3, Y3, Z3;
  completeAddProducts(f, P, Q, t0, t1, t2, t3, t4, Y3);
  f.add(X3, t0, t0);
  f.add(t0, X3, t0);
  f.mul(t2, c.b3, t2);
  f.add(Z3, t1, t2);
  f.sub(t1, t1, t2);
  f.mul(Y3, c.b3, Y3);
  f.mul(X3, t4, Y3);
  f.mul(t2, t3, t1);
  f.sub(X3, t2, X3);
  f.mul(Y3, Y3, t0);
  f.mul(t1, t1, Z3);
  f.add(Y3, t1, Y3);
  f.mul(t0, t0, t3);
  f.mul(Z3, Z3, t4);
  f.add(Z3, Z3, t0);
  R.X = X3;
  R.Y = Y3;
  R.Z = Z3;
}

// P + Q by the complete formulas of Renes, Costello and Batina (2016, algorithm 1, or the
// a = -3 and a = 0 forms): one sequence of operations for every pair of points of an
// odd-order group, doubling and the point at infinity included. R may alias P or Q. Which
// form runs depends on the curve only.
template <std::size_t N>
void completeAdd(const MontCurve<N>& c, const ProjPoint<N>& P, const ProjPoint<N>& Q,
                 ProjPoint<N>& R) {
  if (c.aIsMinus3) {
    completeAddMinus3(c, P, Q, R);
    return;
  }
  if (c.aIsZero) {
    completeAddZeroA(c, P, Q, R);
    return;
  }
  const MontField<N>& f = c.f;
  Limbs<N> t0, t1, t2, t3, t4, t5, X3, Y3, Z3;
  completeAddProducts(f, P, Q, t0, t1, t2, t3, t5, t4);  // t4: the X Z, t5: the Y Z products
  f.mul(Z3, c.a, t4);
  f.mul(X3, c.b3, t2);
  f.add(Z3, X3, Z3);
  f.sub(X3, t1, Z3);
  f.add(Z3, t1, Z3);
  f.mul(Y3, X3, Z3);
  f.add(t1, t0, t0);
  f.add(t1, t1, t0);
  f.mul(t2, c.a, t2);
  f.mul(t4, c.b3, t4);
  f.add(t1, t1, t2);
  f.sub(t2, t0, t2);
  f.mul(t2, c.a, t2);
  f.add(t4, t4, t2);
  f.mul(t0, t1, t4);
  f.add(Y3, Y3, t0);
  f.mul(t0, t5, t4);
  f.mul(X3, t3, X3);
  f.sub(X3, X3, t0);
  f.mul(t0, t3, t1);
  f.mul(Z3, t5, Z3);
  f.add(Z3, Z3, t0);
  R.X = X3;
  R.Y = Y3;
  R.Z = Z3;
}

// out = table[index], reading every entry so that the index leaves no trace in memory access.
template <std::size_t N>
void selectPoint(const std::array<ProjPoint<N>, 16>& table, Limb index, ProjPoint<N>& out) {
  out = ProjPoint<N>{};
  for (Limb i = 0; i < table.size(); ++i) {
    const Limb keep = static_cast<Limb>(~maskNonZero(i ^ index));
    for (std::size_t w = 0; w < N; ++w) {
      out.X[w] |= table[i].X[w] & keep;
      out.Y[w] |= table[i].Y[w] & keep;
      out.Z[w] |= table[i].Z[w] & keep;
    }
  }
}

void affineCopy(const TGostcurve& curve, const Tgostpoint& P, Tgostpoint& out);

// One term k P of a sum of multiples.
struct MulTerm {
  const Tgostpoint* P;
  const TBigInt* k;
};

// table[i] = i P; table[0] is the point at infinity.
template <std::size_t N>
void buildTable(const MontCurve<N>& c, const TGostcurve& curve, const Tgostpoint& P,
                std::array<ProjPoint<N>, 16>& table) {
  table[0] = ProjPoint<N>{};
  table[0].Y = c.f.one();
  if (IIsZero(P.Z)) {
    table[1] = table[0];
  } else {
    Tgostpoint a;
    affineCopy(curve, P, a);
    c.f.toMont(table[1].X, a.X);
    c.f.toMont(table[1].Y, a.Y);
    table[1].Z = c.f.one();
  }
  for (std::size_t i = 2; i < table.size(); ++i) completeAdd(c, table[i - 1], table[1], table[i]);
}

// R = the affine (x, y) of P given zinv = 1 / Z (zero for the point at infinity). The products
// are wiped: they may be secret.
template <std::size_t N>
void affineFromInverse(const MontCurve<N>& c, const ProjPoint<N>& P, const Limbs<N>& zinv,
                       Tgostpoint& R) {
  if (MontField<N>::isZero(zinv)) {
    setInfinity(R);
    return;
  }
  Limbs<N> x, y;
  c.f.mul(x, P.X, zinv);
  c.f.mul(y, P.Y, zinv);
  c.f.fromMont(R.X, x);
  c.f.fromMont(R.Y, y);
  ISetOne(R.Z);
  secureWipe(&x, sizeof(x));
  secureWipe(&y, sizeof(y));
}

// The affine form of a projective point made public.
template <std::size_t N>
void publicAffine(const MontCurve<N>& c, const ProjPoint<N>& P, Tgostpoint& R) {
  Limbs<N> zinv;
  c.f.invertPublic(zinv, P.Z);
  affineFromInverse(c, P, zinv, R);
}

// The affine form of a projective point holding secret-derived coordinates: the inverse by
// the constant-time exponentiation; acc is wiped.
template <std::size_t N>
void secretAffine(const MontCurve<N>& c, ProjPoint<N>& acc, Tgostpoint& R) {
  Limbs<N> zinv;
  c.f.invert(zinv, acc.Z);
  affineFromInverse(c, acc, zinv, R);
  secureWipe(&acc, sizeof(acc));
  secureWipe(&zinv, sizeof(zinv));
}

// R = k P for k of at most 576 bits: 4-bit windows from the top, four doublings per window and
// one addition of a whole-table select, the window count fixed by n (and by a longer k, which
// only a public scalar can be).
template <std::size_t N>
void mulFixedWindow(const TGostcurve& curve, const Tgostpoint& P, const TBigInt& k, Tgostpoint& R) {
  const MontCurve<N> c(curve);
  std::array<ProjPoint<N>, 16> table;
  buildTable(c, curve, P, table);
  Limbs<kMaxLimbs> scalar{};
  toLimbs(k, scalar);
  const std::size_t bits = std::min(std::max(IBitSize(curve.n), IBitSize(k)), kMaxFieldBits);
  const std::size_t windows = (bits + 3) / 4;
  ProjPoint<N> acc = table[0];
  ProjPoint<N> pick;
  for (std::size_t w = windows; w-- > 0;) {
    for (int d = 0; d < 4; ++d) completeAdd(c, acc, acc, acc);
    const Limb digit = (scalar[(4 * w) / kLimbBits] >> ((4 * w) % kLimbBits)) & 15;
    selectPoint(table, digit, pick);
    completeAdd(c, acc, pick, acc);
  }
  secureWipe(scalar.data(), sizeof(scalar));
  secureWipe(&pick, sizeof(pick));
  secureWipe(table.data(), sizeof(table));
  secretAffine(c, acc, R);
}

// True when the fixed-window method covers the field and every scalar.
bool fixedWindowApplies(const TGostcurve& curve, std::span<const MulTerm> terms) {
  if (!usablePrime(curve.pfield) || IBitSize(curve.pfield) > kMaxFieldBits) return false;
  for (const MulTerm& t : terms)
    if (ISign(*t.k) < 0 || IBitSize(*t.k) > kMaxFieldBits) return false;
  return true;
}

std::size_t fieldLimbs(const TGostcurve& curve) {
  return limbsFor(IBitSize(curve.pfield));
}

// ---- the base point's fixed-base table ----

// The base point's table takes signed 6-bit digits (Booth recoding): k = sum d_i 64^i with
// d_i in [-32, 32], so a row holds 32 multiples and a negative digit negates y.
constexpr std::size_t kFixedWidth = 6;
constexpr std::size_t kFixedRow = std::size_t{1} << (kFixedWidth - 1);  // 32
// Room for the scalar bits a table covers (6 windows - 1 of at most 582).
constexpr std::size_t kScalarLimbs = kMaxLimbs + 1;

// Bits 6i - 1 .. 6i + 5 of k (bit -1 is 0): the seven bits that give digit i.
template <std::size_t M>
Limb boothWindow(const Limbs<M>& k, std::size_t i) {
  if (i == 0) return (k[0] << 1) & 0x7F;
  const std::size_t bit = kFixedWidth * i - 1;
  const std::size_t word = bit / kLimbBits;
  const std::size_t shift = bit % kLimbBits;
  Limb v = k[word] >> shift;
  if (shift > kLimbBits - 7 && word + 1 < M) v |= k[word + 1] << (kLimbBits - shift);
  return v & 0x7F;
}

// The digit of a seven-bit window v as its magnitude (0..32) and a sign mask (all-ones for a
// negative digit), without a branch: d = ((v + 1) >> 1) - 64 b where b is v's top bit.
inline void boothDigit(Limb v, Limb& magnitude, Limb& negative) {
  const Limb top = v >> kFixedWidth;
  negative = static_cast<Limb>(0 - top);
  const Limb d = static_cast<Limb>(((v + 1) >> 1) - (top << kFixedWidth));
  magnitude = static_cast<Limb>((d ^ negative) - negative);
}

// k^-1 mod a prime n by Fermat's exponentiation in Montgomery limbs: constant time, and
// several times faster than GMP's side-channel-silent inverse.
struct OrderInverter {
  OrderInverter() = default;
  OrderInverter(const OrderInverter&) = delete;
  OrderInverter& operator=(const OrderInverter&) = delete;
  virtual ~OrderInverter() = default;
  // k := k^-1 for 0 < k < n; false (k untouched) when k is 0.
  virtual bool invert(TBigInt& k) const = 0;
};

template <std::size_t M>
struct OrderInverterN final : OrderInverter {
  explicit OrderInverterN(const TBigInt& n) : f(n) {}
  bool invert(TBigInt& k) const override {
    Limbs<M> x{};
    toLimbs(k, x);
    f.toMontReduced(x, x);
    f.invert(x, x);
    const bool ok = !MontField<M>::isZero(x);
    if (ok) f.fromMont(k, x);
    secureWipe(&x, sizeof(x));
    return ok;
  }
  MontField<M> f;
};

// For the curve's generator G: entry (i, j - 1) = j 64^i G, affine, for j = 1..32 and every
// 6-bit window i, so that k G is one addition per window and no doubling. Built once per curve
// and kept, with the curve's Montgomery constants and the nonce inverter.
struct FixedBaseTable {
  TBigInt p, a, b, n, gx, gy;  // what it was built for
  std::size_t limbs = 0;
  std::size_t windows = 0;
  std::size_t maxBits = 0;  // the longest scalar it takes: 6 windows - 1 bits
  std::unique_ptr<const OrderInverter> orderInverse;  // null unless n is a prime it covers
  FixedBaseTable() = default;
  FixedBaseTable(const FixedBaseTable&) = delete;
  FixedBaseTable& operator=(const FixedBaseTable&) = delete;
  virtual ~FixedBaseTable() = default;

  void setKey(const TGostcurve& curve) {
    p = curve.pfield;
    a = curve.A;
    b = curve.B;
    n = curve.n;
    gx = curve.bp.X;
    gy = curve.bp.Y;
  }
  bool sameCurve(const TGostcurve& curve) const {
    return ICompare(p, curve.pfield) == 0 && ICompare(a, curve.A) == 0 &&
           ICompare(b, curve.B) == 0 && ICompare(n, curve.n) == 0 &&
           ICompare(gx, curve.bp.X) == 0 && ICompare(gy, curve.bp.Y) == 0;
  }
};

template <std::size_t N>
struct FixedBaseTableN final : FixedBaseTable {
  explicit FixedBaseTableN(const TGostcurve& curve) : c(curve) {}
  MontCurve<N> c;
  std::vector<AffinePoint<N>> pts;  // windows rows of 32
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

// The table, or null when some entry is the point at infinity (a base point whose order
// divides some j 64^i: only explicit parameters with a wrong n can have that).
template <std::size_t N>
std::shared_ptr<const FixedBaseTable> buildFixedBase(const TGostcurve& curve) {
  auto t = std::make_shared<FixedBaseTableN<N>>(curve);
  t->setKey(curve);
  t->limbs = N;
  // n's bits and one more: Booth digits of any k below n need no carry past the top window.
  t->windows = (IBitSize(curve.n) + kFixedWidth) / kFixedWidth;
  t->maxBits = kFixedWidth * t->windows - 1;
  if (usablePrime(curve.n) && mpz_probab_prime_p(curve.n.raw(), 30) != 0)
    withLimbCount(limbsFor(IBitSize(curve.n)), [&](auto m) {
      t->orderInverse = std::make_unique<OrderInverterN<m()>>(curve.n);
    });
  const MontCurve<N>& c = t->c;
  std::vector<ProjPoint<N>> all(t->windows * kFixedRow);
  ProjPoint<N> base;
  c.f.toMont(base.X, curve.bp.X);
  c.f.toMont(base.Y, curve.bp.Y);
  base.Z = c.f.one();
  for (std::size_t i = 0; i < t->windows; ++i) {
    ProjPoint<N>* row = &all[i * kFixedRow];
    row[0] = base;
    for (std::size_t d = 1; d < kFixedRow; ++d) completeAdd(c, row[d - 1], base, row[d]);
    completeAdd(c, row[kFixedRow - 1], row[kFixedRow - 1], base);  // 64 times the row's base
  }
  std::vector<Limbs<N>> zinv(all.size());
  if (!invertAllPublic<N>(c.f, zinv, [&](std::size_t i) -> const Limbs<N>& { return all[i].Z; }))
    return nullptr;
  t->pts.resize(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    c.f.mul(t->pts[i].x, all[i].X, zinv[i]);
    c.f.mul(t->pts[i].y, all[i].Y, zinv[i]);
  }
  return t;
}

using TableList = std::vector<std::shared_ptr<const FixedBaseTable>>;

std::mutex fixedBaseMutex;
TableList fixedBaseCache;
// Curves whose table could not be built, so that they are not tried again on every call.
TableList fixedBaseRefused;
// Curves verification has met once without a table: the table is built on the second use, so
// that keys with one-off explicit parameters do not each pay for one.
TableList fixedBaseSeen;
constexpr std::size_t kFixedBaseCacheSize = 16;

// The entry of the list for the curve, or the list's end.
TableList::iterator findCurve(TableList& list, const TGostcurve& curve) {
  return std::find_if(list.begin(), list.end(), [&](const auto& t) { return t->sameCurve(curve); });
}

void remember(TableList& list, std::shared_ptr<const FixedBaseTable> t) {
  if (list.size() >= kFixedBaseCacheSize) list.erase(list.begin());
  list.push_back(std::move(t));
}

// Keeps the curve in the list with no table.
void rememberCurve(TableList& list, const TGostcurve& curve) {
  auto mark = std::make_shared<FixedBaseTable>();
  mark->setKey(curve);
  remember(list, std::move(mark));
}

enum class TableUse { kBuild, kBuildOnSecondUse };

// The cached table of the curve's base point, built on first use (or second, as asked); null
// when there is none yet or the curve cannot have one (an affine base point, a usable field
// and an n of at most 576 bits are needed).
std::shared_ptr<const FixedBaseTable> fixedBaseFor(const TGostcurve& curve,
                                                   TableUse use = TableUse::kBuild) {
  if (!usablePrime(curve.pfield) || IBitSize(curve.pfield) > kMaxFieldBits || !IIsOne(curve.bp.Z) ||
      ISign(curve.n) <= 0 || IBitSize(curve.n) > kMaxFieldBits)
    return nullptr;
  {
    std::lock_guard<std::mutex> lock(fixedBaseMutex);
    if (const auto cached = findCurve(fixedBaseCache, curve); cached != fixedBaseCache.end())
      return *cached;
    if (findCurve(fixedBaseRefused, curve) != fixedBaseRefused.end()) return nullptr;
    if (use == TableUse::kBuildOnSecondUse) {
      const auto seen = findCurve(fixedBaseSeen, curve);
      if (seen == fixedBaseSeen.end()) {
        rememberCurve(fixedBaseSeen, curve);
        return nullptr;
      }
      fixedBaseSeen.erase(seen);
    }
  }
  // Built outside the lock: two threads may both build one, and the first kept wins.
  std::shared_ptr<const FixedBaseTable> built;
  withLimbCount(fieldLimbs(curve), [&](auto n) { built = buildFixedBase<n()>(curve); });
  std::lock_guard<std::mutex> lock(fixedBaseMutex);
  if (!built) {
    rememberCurve(fixedBaseRefused, curve);
    return nullptr;
  }
  if (const auto cached = findCurve(fixedBaseCache, curve); cached != fixedBaseCache.end())
    return *cached;
  remember(fixedBaseCache, built);
  return built;
}

// R = k G for k of at most maxBits bits: one complete addition per window of a whole-row
// select, the sign applied and the point at infinity for digit 0 made by masks, so time and
// memory accesses do not depend on k.
template <std::size_t N>
void mulFixedBaseSecret(const FixedBaseTableN<N>& t, const TBigInt& k, Tgostpoint& R) {
  const MontCurve<N>& c = t.c;
  const Limbs<N>& one = c.f.one();
  Limbs<kScalarLimbs> s{};
  toLimbs(k, s);
  ProjPoint<N> acc;
  acc.Y = one;
  ProjPoint<N> pick;
  Limbs<N> negY;
  for (std::size_t i = 0; i < t.windows; ++i) {
    Limb magnitude = 0, negative = 0;
    boothDigit(boothWindow(s, i), magnitude, negative);
    const AffinePoint<N>* row = &t.pts[i * kFixedRow];
    pick = ProjPoint<N>{};
    for (Limb d = 0; d < kFixedRow; ++d) {
      const Limb keep = static_cast<Limb>(~maskNonZero((d + 1) ^ magnitude));
      for (std::size_t w = 0; w < N; ++w) {
        pick.X[w] |= row[d].x[w] & keep;
        pick.Y[w] |= row[d].y[w] & keep;
      }
    }
    c.f.neg(negY, pick.Y);
    const Limb nz = maskNonZero(magnitude);
    for (std::size_t w = 0; w < N; ++w) {
      const Limb y = (negY[w] & negative) | (pick.Y[w] & ~negative);
      pick.Y[w] = (y & nz) | (one[w] & ~nz);
      pick.Z[w] = one[w] & nz;
    }
    completeAdd(c, acc, pick, acc);
  }
  secureWipe(s.data(), sizeof(s));
  secureWipe(&pick, sizeof(pick));
  secureWipe(&negY, sizeof(negY));
  secretAffine(c, acc, R);
}

bool isBasePoint(const TGostcurve& curve, const Tgostpoint& P) {
  return IIsOne(P.Z) && ICompare(P.X, curve.bp.X) == 0 && ICompare(P.Y, curve.bp.Y) == 0;
}

// ---- public multiples: fixed-base table and width-5 NAF over Jacobian coordinates ----

// (X / Z^2, Y / Z^3), or the point at infinity when inf is set.
template <std::size_t N>
struct JacPoint {
  Limbs<N> X{};
  Limbs<N> Y{};
  Limbs<N> Z{};
  bool inf = true;
};

// R = 2P (R may be P); variable time.
template <std::size_t N>
void jacDouble(const MontCurve<N>& c, const JacPoint<N>& P, JacPoint<N>& R) {
  if (P.inf) {
    R.inf = true;
    return;
  }
  const MontField<N>& f = c.f;
  Limbs<N> X3, Y3, Z3;
  if (c.aIsMinus3) {
    // 3 (X - Z^2)(X + Z^2) is 3 X^2 + a Z^4 for a = -3.
    Limbs<N> delta, gamma, beta, alpha, t;
    f.sqr(delta, P.Z);
    f.sqr(gamma, P.Y);
    f.mul(beta, P.X, gamma);
    f.sub(alpha, P.X, delta);
    f.add(t, P.X, delta);
    f.mul(alpha, alpha, t);
    f.add(t, alpha, alpha);
    f.add(alpha, alpha, t);
    f.sqr(X3, alpha);
    f.add(beta, beta, beta);
    f.add(beta, beta, beta);  // 4 beta
    f.add(t, beta, beta);
    f.sub(X3, X3, t);
    f.add(Z3, P.Y, P.Z);
    f.sqr(Z3, Z3);
    f.sub(Z3, Z3, gamma);
    f.sub(Z3, Z3, delta);
    f.sub(t, beta, X3);
    f.mul(Y3, alpha, t);
    f.sqr(gamma, gamma);
    f.add(gamma, gamma, gamma);
    f.add(gamma, gamma, gamma);
    f.add(gamma, gamma, gamma);
    f.sub(Y3, Y3, gamma);
  } else {
    Limbs<N> XX, YY, YYYY, ZZ, S, M, t;
    f.sqr(XX, P.X);
    f.sqr(YY, P.Y);
    f.sqr(YYYY, YY);
    f.sqr(ZZ, P.Z);
    f.add(S, P.X, YY);
    f.sqr(S, S);
    f.sub(S, S, XX);
    f.sub(S, S, YYYY);
    f.add(S, S, S);
    f.add(M, XX, XX);
    f.add(M, M, XX);
    if (!c.aIsZero) {
      f.sqr(t, ZZ);
      f.mul(t, t, c.a);
      f.add(M, M, t);
    }
    f.sqr(X3, M);
    f.add(t, S, S);
    f.sub(X3, X3, t);
    f.add(Z3, P.Y, P.Z);
    f.sqr(Z3, Z3);
    f.sub(Z3, Z3, YY);
    f.sub(Z3, Z3, ZZ);
    f.sub(t, S, X3);
    f.mul(Y3, M, t);
    f.add(YYYY, YYYY, YYYY);
    f.add(YYYY, YYYY, YYYY);
    f.add(YYYY, YYYY, YYYY);
    f.sub(Y3, Y3, YYYY);
  }
  R.X = X3;
  R.Y = Y3;
  R.Z = Z3;
  R.inf = MontField<N>::isZero(Z3);  // a point of order 2
}

// R = P + (x, y) for an affine point (R may be P); variable time.
template <std::size_t N>
void jacAddAffine(const MontCurve<N>& c, const JacPoint<N>& P, const AffinePoint<N>& Q,
                  JacPoint<N>& R) {
  const MontField<N>& f = c.f;
  if (P.inf) {
    R.X = Q.x;
    R.Y = Q.y;
    R.Z = f.one();
    R.inf = false;
    return;
  }
  Limbs<N> Z1Z1, U2, S2, H, r;
  f.sqr(Z1Z1, P.Z);
  f.mul(U2, Q.x, Z1Z1);
  f.mul(S2, Q.y, P.Z);
  f.mul(S2, S2, Z1Z1);
  f.sub(H, U2, P.X);
  f.sub(r, S2, P.Y);
  if (MontField<N>::isZero(H)) {
    if (MontField<N>::isZero(r)) {
      jacDouble(c, P, R);
    } else {
      R.inf = true;
    }
    return;
  }
  Limbs<N> HH, HHH, V, X3, Y3, t;
  f.sqr(HH, H);
  f.mul(HHH, H, HH);
  f.mul(V, P.X, HH);
  f.sqr(X3, r);
  f.sub(X3, X3, HHH);
  f.add(t, V, V);
  f.sub(X3, X3, t);
  f.sub(t, V, X3);
  f.mul(Y3, r, t);
  f.mul(t, P.Y, HHH);
  f.sub(Y3, Y3, t);
  f.mul(R.Z, P.Z, H);
  R.X = X3;
  R.Y = Y3;
  R.inf = false;
}

// The Jacobian points made affine with one inversion; false when one is the point at infinity.
template <std::size_t N>
bool batchAffine(const MontCurve<N>& c, std::span<const JacPoint<N>> in,
                 std::span<AffinePoint<N>> out) {
  const MontField<N>& f = c.f;
  std::array<Limbs<N>, 16> zinv;
  if (in.size() > zinv.size()) return false;
  for (const JacPoint<N>& p : in)
    if (p.inf) return false;
  if (!invertAllPublic<N>(f, std::span(zinv).first(in.size()),
                          [&](std::size_t i) -> const Limbs<N>& { return in[i].Z; }))
    return false;
  for (std::size_t i = 0; i < in.size(); ++i) {
    Limbs<N> zinv2;
    f.sqr(zinv2, zinv[i]);
    f.mul(out[i].x, in[i].X, zinv2);
    f.mul(zinv2, zinv2, zinv[i]);
    f.mul(out[i].y, in[i].Y, zinv2);
  }
  return true;
}

constexpr int kNafWidth = 5;
constexpr std::size_t kNafOdd = std::size_t{1} << (kNafWidth - 2);  // 1P, 3P, ..., 15P

// The width-5 NAF of k: digits 0 or odd in [-15, 15], at most one non-zero in any five in a
// row, k = sum digits[i] 2^i. Returns the digit count.
std::size_t nafDigits(const Limbs<kScalarLimbs>& k0,
                      std::array<int8_t, kMaxFieldBits + 2>& digits) {
  Limbs<kScalarLimbs> k = k0;  // at most 576 bits: the top word takes the carries
  std::size_t count = 0;
  auto nonZero = [&k] {
    Limb acc = 0;
    for (Limb v : k) acc |= v;
    return acc != 0;
  };
  while (nonZero()) {
    int d = 0;
    if (k[0] & 1) {
      d = static_cast<int>(k[0] & 31);
      if (d >= 16) d -= 32;
      // k - d, whose low five bits are then zero.
      unsigned char carry = 0;
      if (d > 0) {
        k[0] = subBorrow(k[0], static_cast<Limb>(d), carry);
        for (std::size_t i = 1; i < k.size(); ++i) k[i] = subBorrow(k[i], 0, carry);
      } else {
        k[0] = addCarry(k[0], static_cast<Limb>(-d), carry);
        for (std::size_t i = 1; i < k.size(); ++i) k[i] = addCarry(k[i], 0, carry);
      }
    }
    digits[count++] = static_cast<int8_t>(d);
    for (std::size_t i = 0; i + 1 < k.size(); ++i)
      k[i] = (k[i] >> 1) | (k[i + 1] << (kLimbBits - 1));
    k.back() >>= 1;
  }
  return count;
}

// The homogeneous (X Z, Y, Z^3) of a Jacobian point.
template <std::size_t N>
ProjPoint<N> toProjective(const MontCurve<N>& c, const JacPoint<N>& P) {
  ProjPoint<N> out;
  if (P.inf) {
    out.Y = c.f.one();
    return out;
  }
  c.f.mul(out.X, P.X, P.Z);
  out.Y = P.Y;
  c.f.sqr(out.Z, P.Z);
  c.f.mul(out.Z, out.Z, P.Z);
  return out;
}

// k P for an affine P by the width-5 NAF; variable time.
template <std::size_t N>
ProjPoint<N> mulNaf(const MontCurve<N>& c, const AffinePoint<N>& P, const Limbs<kScalarLimbs>& k) {
  std::array<int8_t, kMaxFieldBits + 2> digits{};
  const std::size_t count = nafDigits(k, digits);
  // The odd multiples, affine: P, then 3P, 5P, ... by adding 2P.
  std::array<AffinePoint<N>, kNafOdd> odd;
  odd[0] = P;
  JacPoint<N> p1;
  p1.X = P.x;
  p1.Y = P.y;
  p1.Z = c.f.one();
  p1.inf = false;
  JacPoint<N> twoP;
  jacDouble(c, p1, twoP);
  AffinePoint<N> twoA;
  std::array<JacPoint<N>, kNafOdd - 1> jac;
  bool affineOk = batchAffine<N>(c, std::span<const JacPoint<N>>(&twoP, 1), std::span(&twoA, 1));
  if (affineOk) {
    JacPoint<N> run = p1;
    for (std::size_t i = 0; i + 1 < kNafOdd; ++i) {
      jacAddAffine(c, run, twoA, run);
      jac[i] = run;
    }
    affineOk = batchAffine<N>(c, jac, std::span(odd).subspan(1));
  }
  JacPoint<N> acc;
  if (!affineOk) {
    // P of order below 16 (explicit parameters only): the plain double-and-add of the digits.
    for (std::size_t i = count; i-- > 0;) {
      jacDouble(c, acc, acc);
      const int d = digits[i];
      AffinePoint<N> q = P;
      if (d < 0) c.f.neg(q.y, q.y);
      for (int j = 0; j < (d < 0 ? -d : d); ++j) jacAddAffine(c, acc, q, acc);
    }
    return toProjective(c, acc);
  }
  for (std::size_t i = count; i-- > 0;) {
    jacDouble(c, acc, acc);
    const int d = digits[i];
    if (d > 0) {
      jacAddAffine(c, acc, odd[static_cast<std::size_t>(d / 2)], acc);
    } else if (d < 0) {
      AffinePoint<N> q = odd[static_cast<std::size_t>(-d / 2)];
      c.f.neg(q.y, q.y);
      jacAddAffine(c, acc, q, acc);
    }
  }
  return toProjective(c, acc);
}

// k G from the fixed-base table, skipping zero digits, into a Jacobian sum; variable time.
template <std::size_t N>
ProjPoint<N> mulFixedBasePublic(const FixedBaseTableN<N>& t, const Limbs<kScalarLimbs>& k) {
  JacPoint<N> acc;
  for (std::size_t i = 0; i < t.windows; ++i) {
    Limb magnitude = 0, negative = 0;
    boothDigit(boothWindow(k, i), magnitude, negative);
    if (magnitude == 0) continue;
    AffinePoint<N> e = t.pts[i * kFixedRow + magnitude - 1];
    if (negative != 0) t.c.f.neg(e.y, e.y);
    jacAddAffine(t.c, acc, e, acc);
  }
  return toProjective(t.c, acc);
}

// R = the sum of the terms' k P for public scalars: k G from the base point's table where
// there is one, every other term by the width-5 NAF.
template <std::size_t N>
void mulAddPublic(const TGostcurve& curve, std::span<const MulTerm> terms, Tgostpoint& R) {
  const std::shared_ptr<const FixedBaseTable> table =
      fixedBaseFor(curve, TableUse::kBuildOnSecondUse);
  const auto* fixed = static_cast<const FixedBaseTableN<N>*>(table.get());
  std::optional<MontCurve<N>> own;
  if (fixed == nullptr) own.emplace(curve);
  const MontCurve<N>& c = fixed != nullptr ? fixed->c : *own;
  ProjPoint<N> sum;
  sum.Y = c.f.one();
  for (const MulTerm& term : terms) {
    if (IIsZero(term.P->Z) || IIsZero(*term.k)) continue;
    Limbs<kScalarLimbs> k{};
    toLimbs(*term.k, k);
    if (fixed != nullptr && isBasePoint(curve, *term.P) && IBitSize(*term.k) <= fixed->maxBits) {
      completeAdd(c, sum, mulFixedBasePublic(*fixed, k), sum);
      continue;
    }
    Tgostpoint a;
    affineCopy(curve, *term.P, a);
    if (IIsZero(a.Z)) continue;
    AffinePoint<N> p;
    c.f.toMont(p.x, a.X);
    c.f.toMont(p.y, a.Y);
    completeAdd(c, sum, mulNaf(c, p, k), sum);
  }
  publicAffine(c, sum, R);
}

// r = op(a, b) in the Montgomery field of p, for the tests.
template <std::size_t N>
void fieldApply(const TBigInt& p, PrimeFieldOp op, const TBigInt& a, const TBigInt& b, TBigInt& r) {
  const MontField<N> f(p);
  Limbs<N> x, y, z{};
  f.toMont(x, a);
  f.toMont(y, b);
  switch (op) {
    case PrimeFieldOp::kMul:
      f.mul(z, x, y);
      break;
    case PrimeFieldOp::kSqr:
      f.sqr(z, x);
      break;
    case PrimeFieldOp::kAdd:
      f.add(z, x, y);
      break;
    case PrimeFieldOp::kSub:
      f.sub(z, x, y);
      break;
    case PrimeFieldOp::kInvert:
      f.invert(z, x);
      break;
    case PrimeFieldOp::kInvertPublic:
      f.invertPublic(z, x);
      break;
  }
  f.fromMont(r, z);
}

// ---- Jacobian arithmetic over TBigInt (public values) ----

// The coordinates of a point with Z = 1 or Z = 0 made affine in a copy.
void affineCopy(const TGostcurve& curve, const Tgostpoint& P, Tgostpoint& out) {
  out = P;
  primeToAffine(curve, out);
}

}  // namespace

// ---- tables ----

namespace {

void parseNist(const Tecdsaprimecurve& e, TGostcurve& curve) {
  setHex(curve.pfield, e.p);
  setHex(curve.B, e.b);
  setHex(curve.n, e.n);
  // a = -3 for each of them, kept in [0, p).
  IAssign(curve.A, curve.pfield);
  ISubUI32(curve.A, 3);
  setHex(curve.bp.X, e.bx);
  setHex(curve.bp.Y, e.by);
  ISetOne(curve.bp.Z);
}

void parseSec(const Tsecdsaprimecurve& e, TGostcurve& curve) {
  setHex(curve.pfield, e.p);
  setHex(curve.A, e.a);
  setHex(curve.B, e.b);
  setHex(curve.n, e.n);
  setHex(curve.bp.X, e.bx);
  setHex(curve.bp.Y, e.by);
  ISetOne(curve.bp.Z);
}

}  // namespace

// The digit texts are read once: every key object opened on a named curve copies them.
void nistPCurve(std::size_t index, TGostcurve& curve) {
  static const std::array<TGostcurve, nistPCurves.size()> parsed = [] {
    std::array<TGostcurve, nistPCurves.size()> out;
    for (std::size_t i = 0; i < out.size(); ++i) parseNist(nistPCurves[i], out[i]);
    return out;
  }();
  curve = parsed.at(index);
}

void secPrimeCurve(std::size_t index, TGostcurve& curve) {
  if (index >= kSecPrimeCurveCount) throw std::out_of_range("no such SEC 2 curve");
  static const std::array<TGostcurve, kSecPrimeCurveCount> parsed = [] {
    std::array<TGostcurve, kSecPrimeCurveCount> out;
    for (std::size_t i = 0; i < out.size(); ++i) parseSec(secPrimeCurves[i], out[i]);
    return out;
  }();
  curve = parsed[index];
}

// ---- group law ----

void primeToAffine(const TGostcurve& curve, Tgostpoint& P) {
  if (IIsZero(P.Z) || IIsOne(P.Z)) return;
  const TBigInt& p = curve.pfield;
  NXStackScope scope;
  TBigInt& i = scope.push();
  TBigInt& i2 = scope.push();
  IAssign(i, P.Z);
  reduce(i, p);
  if (!IInvMod(i, p)) {
    setInfinity(P);  // only for a Z sharing a factor with a non-prime p
    return;
  }
  ISqr2(i2, i);
  reduce(i2, p);
  IMul(P.X, i2);
  reduce(P.X, p);
  IMul(i2, i);
  reduce(i2, p);
  IMul(P.Y, i2);
  reduce(P.Y, p);
  ISetOne(P.Z);
}

void primeDouble(const TGostcurve& curve, const Tgostpoint& P, Tgostpoint& R) {
  if (IIsZero(P.Z)) {
    setInfinity(R);
    return;
  }
  const TBigInt& p = curve.pfield;
  NXStackScope scope;
  TBigInt& M = scope.push();
  TBigInt& S = scope.push();
  TBigInt& T = scope.push();
  TBigInt& Y2 = scope.push();
  // M = 3 X^2 + A Z^4
  ISqr2(M, P.X);
  IMulUI32(M, 3);
  ISqr2(T, P.Z);
  reduce(T, p);
  ISqr(T);
  reduce(T, p);
  IMul(T, curve.A);
  IAdd(M, T);
  reduce(M, p);
  // Z3 = 2 Y Z
  IMul3(R.Z, P.Y, P.Z);
  IMulUI32(R.Z, 2);
  reduce(R.Z, p);
  // S = 4 X Y^2
  ISqr2(Y2, P.Y);
  reduce(Y2, p);
  IMul3(S, P.X, Y2);
  IMulUI32(S, 4);
  reduce(S, p);
  // X3 = M^2 - 2 S
  ISqr2(R.X, M);
  ISub(R.X, S);
  ISub(R.X, S);
  reduce(R.X, p);
  // Y3 = M (S - X3) - 8 Y^4
  ISub3(T, S, R.X);
  IMul3(R.Y, M, T);
  ISqr2(T, Y2);
  IMulUI32(T, 8);
  ISub(R.Y, T);
  reduce(R.Y, p);
}

void primeAddMixed(const TGostcurve& curve, const Tgostpoint& P, const Tgostpoint& Q,
                   Tgostpoint& R) {
  if (IIsZero(P.Z)) {
    IAssign(R.X, Q.X);
    IAssign(R.Y, Q.Y);
    if (IIsZero(Q.Z)) {
      setInfinity(R);
    } else {
      ISetOne(R.Z);
    }
    return;
  }
  if (IIsZero(Q.Z)) {
    R = P;
    return;
  }
  const TBigInt& p = curve.pfield;
  NXStackScope scope;
  TBigInt& Z2 = scope.push();
  TBigInt& U = scope.push();
  TBigInt& S = scope.push();
  TBigInt& H = scope.push();
  TBigInt& r = scope.push();
  TBigInt& H2 = scope.push();
  TBigInt& H3 = scope.push();
  TBigInt& T = scope.push();
  ISqr2(Z2, P.Z);
  reduce(Z2, p);
  IMul3(U, Q.X, Z2);
  reduce(U, p);
  IMul(Z2, P.Z);
  reduce(Z2, p);
  IMul3(S, Q.Y, Z2);
  reduce(S, p);
  ISub3(H, U, P.X);
  reduce(H, p);
  ISub3(r, S, P.Y);
  reduce(r, p);
  if (IIsZero(H)) {
    if (IIsZero(r)) {
      Tgostpoint q;
      affineCopy(curve, Q, q);
      primeDouble(curve, q, R);
    } else {
      setInfinity(R);
    }
    return;
  }
  ISqr2(H2, H);
  reduce(H2, p);
  IMul3(H3, H2, H);
  reduce(H3, p);
  // Z3 = Z1 H
  IMul3(R.Z, P.Z, H);
  reduce(R.Z, p);
  // X3 = r^2 - 2 X1 H^2 - H^3
  IMul3(T, P.X, H2);
  reduce(T, p);
  ISqr2(R.X, r);
  ISub(R.X, T);
  ISub(R.X, T);
  ISub(R.X, H3);
  reduce(R.X, p);
  // Y3 = r (X1 H^2 - X3) - Y1 H^3
  ISub(T, R.X);
  IMul3(R.Y, r, T);
  IMul(H3, P.Y);
  ISub(R.Y, H3);
  reduce(R.Y, p);
}

void primeMulBinary(const TGostcurve& curve, const Tgostpoint& P, const TBigInt& k, Tgostpoint& R) {
  if (ISign(k) <= 0 || IIsZero(P.Z)) {
    setInfinity(R);
    return;
  }
  Tgostpoint base;
  affineCopy(curve, P, base);
  Tgostpoint neg;
  IAssign(neg.X, base.X);
  ISub3(neg.Y, curve.pfield, base.Y);
  reduce(neg.Y, curve.pfield);
  ISetOne(neg.Z);
  TBigInt h(k);
  IMulUI32(h, 3);
  const std::size_t l = IBitSize(h);
  Tgostpoint acc = base;
  Tgostpoint tmp;
  for (std::size_t i = l - 1; i-- > 1;) {
    primeDouble(curve, acc, tmp);
    std::swap(acc, tmp);
    const bool hb = IBitTest(h, i);
    if (hb != IBitTest(k, i)) {
      primeAddMixed(curve, acc, hb ? base : neg, tmp);
      std::swap(acc, tmp);
    }
  }
  primeToAffine(curve, acc);
  R = std::move(acc);
}

bool primeMulFixedWindow(const TGostcurve& curve, const Tgostpoint& P, const TBigInt& k,
                         Tgostpoint& R) {
  const MulTerm terms[] = {{&P, &k}};
  if (!fixedWindowApplies(curve, terms)) return false;
  withLimbCount(fieldLimbs(curve), [&](auto n) { mulFixedWindow<n()>(curve, P, k, R); });
  return true;
}

namespace {

// R = k G from the base point's table t; false (R untouched) when there is none or k is
// negative or longer than it reaches. Only a public k (a test's) can be longer than n: its
// length alone picks the other method.
bool mulByTable(const FixedBaseTable* t, const TBigInt& k, Tgostpoint& R) {
  if (t == nullptr || ISign(k) < 0 || IBitSize(k) > t->maxBits) return false;
  withLimbCount(t->limbs, [&](auto n) {
    mulFixedBaseSecret(static_cast<const FixedBaseTableN<n()>&>(*t), k, R);
  });
  return true;
}

// R = k P by the methods for any point.
void mulAnyPoint(const TGostcurve& curve, const Tgostpoint& P, const TBigInt& k, Tgostpoint& R) {
  if (!primeMulFixedWindow(curve, P, k, R)) primeMulBinary(curve, P, k, R);
}

// k := k^-1 mod n by the inverter of the base point's table t where it has one.
bool invertOrder(const FixedBaseTable* t, const TGostcurve& curve, TBigInt& k) {
  if (t != nullptr && t->orderInverse) return t->orderInverse->invert(k);
  return IInvModSec(k, curve.n);
}

}  // namespace

bool primeMulFixedBase(const TGostcurve& curve, const Tgostpoint& P, const TBigInt& k,
                       Tgostpoint& R) {
  if (!isBasePoint(curve, P)) return false;
  return mulByTable(fixedBaseFor(curve).get(), k, R);
}

void primeMul(const TGostcurve& curve, const Tgostpoint& P, const TBigInt& k, Tgostpoint& R) {
  if (!primeMulFixedBase(curve, P, k, R)) mulAnyPoint(curve, P, k, R);
}

bool primeMulBaseInvert(const TGostcurve& curve, const TBigInt& k, Tgostpoint& R, TBigInt& kinv) {
  // fixedBaseFor has no table for a base point that is not affine.
  const std::shared_ptr<const FixedBaseTable> t = fixedBaseFor(curve);
  if (!mulByTable(t.get(), k, R)) mulAnyPoint(curve, curve.bp, k, R);
  IAssign(kinv, k);
  return invertOrder(t.get(), curve, kinv);
}

void primeMulAdd(const TGostcurve& curve, const Tgostpoint& P, const TBigInt& k,
                 const Tgostpoint& Q, const TBigInt& l, Tgostpoint& R) {
  const MulTerm terms[] = {{&P, &k}, {&Q, &l}};
  if (fixedWindowApplies(curve, terms)) {
    withLimbCount(fieldLimbs(curve), [&](auto n) { mulAddPublic<n()>(curve, terms, R); });
    return;
  }
  Tgostpoint A, B;
  primeMulBinary(curve, P, k, A);
  primeMulBinary(curve, Q, l, B);
  primeAddMixed(curve, A, B, R);
  primeToAffine(curve, R);
}

bool primeFixedBaseCached(const TGostcurve& curve) {
  std::lock_guard<std::mutex> lock(fixedBaseMutex);
  return findCurve(fixedBaseCache, curve) != fixedBaseCache.end();
}

bool primeInvertOrder(const TGostcurve& curve, TBigInt& k) {
  return invertOrder(fixedBaseFor(curve).get(), curve, k);
}

bool primeMulxAvailable() {
  return mulxAvailable();
}

#ifdef PKIT_TEST_SEAMS
namespace primefast::testseam {
void usePortableKernel(bool portable) {
  forcePortableMul.store(portable);
}
}  // namespace primefast::testseam
#endif

bool primeFieldApply(const TBigInt& p, PrimeFieldOp op, const TBigInt& a, const TBigInt& b,
                     TBigInt& r) {
  if (!usablePrime(p) || IBitSize(p) > kMaxFieldBits) return false;
  withLimbCount(limbsFor(IBitSize(p)), [&](auto n) { fieldApply<n()>(p, op, a, b, r); });
  return true;
}

bool primeIsOnCurve(const TGostcurve& curve, const Tgostpoint& P) {
  if (IIsZero(P.Z)) return true;
  const TBigInt& p = curve.pfield;
  if (ISign(P.X) < 0 || ISign(P.Y) < 0 || ICompare(P.X, p) >= 0 || ICompare(P.Y, p) >= 0)
    return false;
  NXStackScope scope;
  TBigInt& lhs = scope.push();
  TBigInt& rhs = scope.push();
  ISqr2(lhs, P.Y);
  reduce(lhs, p);
  ISqr2(rhs, P.X);
  IAdd(rhs, curve.A);
  IMul(rhs, P.X);
  IAdd(rhs, curve.B);
  reduce(rhs, p);
  return ICompare(lhs, rhs) == 0;
}

// ---- point octets ----

int32_t fieldOctetsToInteger(const TGostcurve& curve, std::span<const uint8_t> bytes,
                             std::size_t start, TBigInt& value) {
  const std::size_t L = (IBitSize(curve.pfield) + 7) / 8;
  if (L == 0 || start > bytes.size() || bytes.size() - start < L) return -1;
  TBigInt v;
  ILoadFromBufBE(v, bytes.subspan(start, L));
  if (ICompare(v, curve.pfield) >= 0) return -1;
  value = std::move(v);
  return 0;
}

int32_t decompressPrimePoint(const TGostcurve& curve, const TBigInt& x, int ybit, Tgostpoint& P) {
  const TBigInt& p = curve.pfield;
  if (!usablePrime(p)) return -1;
  NXStackScope scope;
  TBigInt& alpha = scope.push();
  ISqr2(alpha, x);
  IAdd(alpha, curve.A);
  IMul(alpha, x);
  IAdd(alpha, curve.B);
  reduce(alpha, p);
  if (IJacobi(alpha, p) != 1) return -1;
  if (!ISqrtMod(alpha, p)) return -1;
  IAssign(P.X, x);
  if ((IIsOdd(alpha) ? 1 : 0) == (ybit & 1)) {
    IAssign(P.Y, alpha);
  } else {
    ISub3(P.Y, p, alpha);
  }
  ISetOne(P.Z);
  return 0;
}

int32_t decodePrimePoint(const TGostcurve& curve, std::span<const uint8_t> bytes, std::size_t start,
                         Tgostpoint& P, std::size_t length) {
  if (length == 0 || start > bytes.size() || bytes.size() - start < length) return -1;
  const std::span<const uint8_t> octets = bytes.subspan(start, length);
  const std::size_t L = (IBitSize(curve.pfield) + 7) / 8;
  if (L == 0) return -1;
  switch (octets[0]) {
    case 0x00:
      if (length != 1) return -1;
      ISetZero(P.X);
      ISetOne(P.Y);
      ISetZero(P.Z);
      return 0;
    case 0x02:
    case 0x03: {
      if (length != 1 + L) return -1;
      TBigInt x;
      if (fieldOctetsToInteger(curve, octets, 1, x) != 0) return -1;
      return decompressPrimePoint(curve, x, octets[0] & 1, P);
    }
    case 0x04:
    case 0x06:
    case 0x07: {
      // The hybrid forms are read as uncompressed: the parity in the first octet is not checked.
      if (length != 1 + 2 * L) return -1;
      TBigInt x, y;
      if (fieldOctetsToInteger(curve, octets, 1, x) != 0 ||
          fieldOctetsToInteger(curve, octets, 1 + L, y) != 0)
        return -1;
      P.X = std::move(x);
      P.Y = std::move(y);
      ISetOne(P.Z);
      return 0;
    }
    default:
      return -1;
  }
}

// ---- parameters ----

namespace {

bool readInteger(DerReader& r, TBigInt& v) {
  DerElement e;
  const std::size_t at = r.position();
  if (!der::takeElement(r, kTagInteger, e, kMaxLengthBytes)) return false;
  return der::decodeBigInteger(r.data(), v, at) == 0;
}

bool readOid(DerReader& r, std::string& oid) {
  DerElement e;
  if (!der::takeElement(r, kTagOid, e, kMaxLengthBytes)) return false;
  return der::decodeOID(e.whole, oid, 0) == 0;
}

}  // namespace

int32_t decodePrimeParams(std::span<const uint8_t> bytes, std::size_t start, TGostcurve& curve) {
  DerReader seq(std::span<const uint8_t>{});
  if (!der::openSequence(bytes, start, seq, kMaxLengthBytes)) return -1;
  DerElement version;
  if (!der::takeElement(seq, kTagInteger, version) || version.content.size() != 1 ||
      version.content[0] != 1)
    return -1;
  DerReader field(std::span<const uint8_t>{});
  if (!der::takeHeader(seq, kTagSequence, field, kMaxLengthBytes)) return -1;
  std::string fieldType;
  if (!readOid(field, fieldType)) return -2;
  if (fieldType != kPrimeFieldOid) return -3;
  TGostcurve c;
  if (!readInteger(field, c.pfield)) return -2;
  // The arithmetic needs an odd prime p above 3; a composite one could keep the square root
  // from ending. No curve in use has a field above 1024 bits; larger ones would only cost time.
  if (!usablePrime(c.pfield) || IBitSize(c.pfield) > kMaxExplicitFieldBits ||
      mpz_probab_prime_p(c.pfield.raw(), 20) == 0)
    return -2;

  DerReader coeffs(std::span<const uint8_t>{});
  if (!der::takeHeader(seq, kTagSequence, coeffs, kMaxLengthBytes)) return -2;
  DerElement a, b;
  if (!der::takeElement(coeffs, kTagOctetString, a, kMaxLengthBytes) ||
      !der::takeElement(coeffs, kTagOctetString, b, kMaxLengthBytes))
    return -2;
  // Coefficients are field elements: kept in [0, p) whatever form they came in.
  ILoadFromBufBE(c.A, a.content);
  ILoadFromBufBE(c.B, b.content);
  reduce(c.A, c.pfield);
  reduce(c.B, c.pfield);
  // A seed BIT STRING, when present, is not used (only checked to fit).
  DerElement seed;
  if (!coeffs.atEnd() && !der::takeElement(coeffs, kTagBitString, seed, kMaxLengthBytes)) return -2;

  DerElement base;
  if (!der::takeElement(seq, kTagOctetString, base, kMaxLengthBytes)) return -2;
  if (decodePrimePoint(c, base.content, 0, c.bp, base.content.size()) != 0) return -2;
  if (!readInteger(seq, c.n) || ICompareUI32(c.n, 1) <= 0) return -2;
  // A cofactor, when present, is not used (only checked to fit).
  DerElement cofactor;
  if (!seq.atEnd() && !der::takeElement(seq, kTagInteger, cofactor, kMaxLengthBytes)) return -2;
  if (IIsZero(c.bp.Z) || !primeIsOnCurve(c, c.bp)) return -2;
  curve = std::move(c);
  return 0;
}

int32_t readPrimeDomainParameters(std::span<const uint8_t> algId, TGostcurve& curve,
                                  std::string& algorithmOid) {
  DerReader seq(std::span<const uint8_t>{});
  if (!der::openSequence(algId, 0, seq, kMaxLengthBytes)) return -1;
  std::string oid;
  if (!readOid(seq, oid)) return -1;
  algorithmOid = oid;
  DerElement skipped;
  (void)der::takeElement(seq, kTagNull, skipped);
  uint8_t tag = 0;
  if (!seq.peek(tag)) return -1;
  if (tag == kTagOid) {
    std::string name;
    if (!readOid(seq, name)) return -1;
    TGostcurve c;
    for (std::size_t i = 0; i < nistPCurveOids.size(); ++i) {
      if (nistPCurveOids[i] == name) {
        nistPCurve(i, c);
        curve = std::move(c);
        return 0;
      }
    }
    for (std::size_t i = 0; i < kSecPrimeCurveCount; ++i) {
      if (secPrimeCurveOids[i] == name) {
        secPrimeCurve(i, c);
        curve = std::move(c);
        return 0;
      }
    }
    return -1;
  }
  const std::size_t at = seq.position();
  return decodePrimeParams(seq.data(), at, curve) == 0 ? 0 : -2;
}

}  // namespace pkit
