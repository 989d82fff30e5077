#include "pubkey/rsa_montgomery.h"

#include <gmp.h>

#include <algorithm>
#include <atomic>
#include <type_traits>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

#include "platform/bigint_ifma.h"
#include "platform/wipe.h"
#include "pubkey/limb_carry.h"

namespace pkit {
namespace {

// Words of GMP's own limb size, with a double-width type for products.
using Limb = mp_limb_t;
#if GMP_NUMB_BITS == 64 && defined(__SIZEOF_INT128__)
using Wide = unsigned __int128;
#elif GMP_NUMB_BITS == 32
using Wide = uint64_t;
#else
#error "limbs of 32 or 64 bits are supported"
#endif
constexpr unsigned kLimbBits = GMP_NUMB_BITS;
// Limb counts are rounded up to a multiple of this (R grows with them; the values do not), so
// the kernel's rows run in whole blocks of four.
constexpr std::size_t kBlock = 4;
constexpr std::size_t kMaxLimbs = 8192 / kLimbBits;
// Fixed windows of five bits: 32 table entries, one multiplication per five squarings.
constexpr unsigned kWindow = 5;
constexpr std::size_t kEntries = std::size_t{1} << kWindow;

// Heap limbs, zero when made and wiped when released.
class Limbs {
 public:
  Limbs() = default;
  explicit Limbs(std::size_t n) : v_(n, 0) {}
  ~Limbs() { secureWipe(v_); }
  Limbs(const Limbs&) = delete;
  Limbs& operator=(const Limbs&) = delete;
  Limbs(Limbs&& other) noexcept : v_(std::move(other.v_)) {}
  Limbs& operator=(Limbs&& other) noexcept {
    secureWipe(v_);
    v_ = std::move(other.v_);
    return *this;
  }
  Limb* data() noexcept { return v_.data(); }
  const Limb* data() const noexcept { return v_.data(); }
  std::size_t size() const noexcept { return v_.size(); }
  Limb& operator[](std::size_t i) noexcept { return v_[i]; }
  Limb operator[](std::size_t i) const noexcept { return v_[i]; }

 private:
  std::vector<Limb> v_;
};

// a + b + carry with the carry out in carry (0 or 1); one adc on x86.
inline Limb addCarry(Limb a, Limb b, unsigned char& carry) {
  return limb::addCarry<Limb>(a, b, carry);
}

// a - b - borrow with the borrow out in borrow (0 or 1).
inline Limb subBorrow(Limb a, Limb b, unsigned char& borrow) {
  return limb::subBorrow<Limb>(a, b, borrow);
}

// Keeps the optimiser from turning a mask computation back into a branch.
inline Limb opaque(Limb v) {
#if defined(__GNUC__) || defined(__clang__)
  __asm__("" : "+r"(v));
#endif
  return v;
}

// All ones when a == b, else zero, without a branch.
inline Limb maskEqual(Limb a, Limb b) {
  const Limb x = opaque(a ^ b);
  return static_cast<Limb>(((x | (0 - x)) >> (kLimbBits - 1)) - 1);
}

// ---- rows: t[0..len) += a b[0..len), returning the limb carried out ----

struct PortableRow {
  static Limb addMul(Limb* t, const Limb* b, std::size_t len, Limb a) noexcept {
    Limb carry = 0;
    for (std::size_t i = 0; i < len; ++i) {
      // (2^L - 1)^2 + 2 (2^L - 1) < 2^(2 L): no overflow.
      const Wide p = static_cast<Wide>(a) * b[i] + t[i] + carry;
      t[i] = static_cast<Limb>(p);
      carry = static_cast<Limb>(p >> kLimbBits);
    }
    return carry;
  }
};

#if GMP_NUMB_BITS == 64 && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PKIT_RSA_MULX 1

// The low halves of the products go into t on the carry flag (ADCX), the high halves into the
// next word on the overflow flag (ADOX): two carry chains in flight at once. Loop
// control uses LEA and JRCXZ, which leave both flags alone.
struct MulxRow {
  static Limb addMul(Limb* t, const Limb* b, std::size_t len, Limb a) noexcept {
    std::size_t blocks = len / 4;
    const std::size_t rest = len % 4;
    Limb carry, lo, hi;
    __asm__ volatile(
        "xorl %k[carry], %k[carry]\n\t"
        "1:\n\t"
        "jrcxz 2f\n\t"
        "mulxq 0(%[b]), %[lo], %[hi]\n\t"
        "adcxq 0(%[t]), %[lo]\n\t"
        "adoxq %[carry], %[lo]\n\t"
        "movq %[lo], 0(%[t])\n\t"
        "mulxq 8(%[b]), %[lo], %[carry]\n\t"
        "adcxq 8(%[t]), %[lo]\n\t"
        "adoxq %[hi], %[lo]\n\t"
        "movq %[lo], 8(%[t])\n\t"
        "mulxq 16(%[b]), %[lo], %[hi]\n\t"
        "adcxq 16(%[t]), %[lo]\n\t"
        "adoxq %[carry], %[lo]\n\t"
        "movq %[lo], 16(%[t])\n\t"
        "mulxq 24(%[b]), %[lo], %[carry]\n\t"
        "adcxq 24(%[t]), %[lo]\n\t"
        "adoxq %[hi], %[lo]\n\t"
        "movq %[lo], 24(%[t])\n\t"
        "leaq 32(%[b]), %[b]\n\t"
        "leaq 32(%[t]), %[t]\n\t"
        "leaq -1(%%rcx), %%rcx\n\t"
        "jmp 1b\n\t"
        "2:\n\t"
        "movq %[rest], %%rcx\n\t"
        "3:\n\t"
        "jrcxz 4f\n\t"
        "mulxq 0(%[b]), %[lo], %[hi]\n\t"
        "adcxq 0(%[t]), %[lo]\n\t"
        "adoxq %[carry], %[lo]\n\t"
        "movq %[lo], 0(%[t])\n\t"
        "movq %[hi], %[carry]\n\t"
        "leaq 8(%[b]), %[b]\n\t"
        "leaq 8(%[t]), %[t]\n\t"
        "leaq -1(%%rcx), %%rcx\n\t"
        "jmp 3b\n\t"
        "4:\n\t"
        "movl $0, %k[lo]\n\t"
        "adoxq %[lo], %[carry]\n\t"
        "adcxq %[lo], %[carry]\n\t"
        : [t] "+r"(t), [b] "+r"(b),
          "+c"(blocks), [carry] "=&r"(carry), [lo] "=&r"(lo), [hi] "=&r"(hi)
        : "d"(a), [rest] "r"(rest)
        : "cc", "memory");
    return carry;
  }
};
#endif

bool mulxPresent() {
#ifdef PKIT_RSA_MULX
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
  return (ebx & (1u << 8)) != 0 && (ebx & (1u << 19)) != 0;  // BMI2 and ADX
#else
  return false;
#endif
}

#ifdef PKIT_TEST_SEAMS
// 0: the best kernel, 1: MULX rows at most, 2: portable rows.
constinit std::atomic<int> kernelCap{0};
constinit std::atomic<bool> faultNext{false};
#endif

bool useMulx() {
#ifdef PKIT_TEST_SEAMS
  if (kernelCap.load(std::memory_order_relaxed) >= 2) return false;
#endif
  return rsaMulxAvailable();
}

bool useIfma() {
#if GMP_NUMB_BITS == 64
#ifdef PKIT_TEST_SEAMS
  if (kernelCap.load(std::memory_order_relaxed) >= 1) return false;
#endif
  return ifma::available();
#else
  return false;  // the digit kernels take 64-bit limbs
#endif
}

// f(row) with the row kernel chosen for this processor.
template <class F>
decltype(auto) onRows(F&& f) {
#ifdef PKIT_RSA_MULX
  if (useMulx()) return f(MulxRow{});
#endif
  return f(PortableRow{});
}

// The limbs as the 64-bit words the IFMA kernels take: the same words where limbs have 64
// bits; elsewhere useIfma() is false and these are never read.
#if GMP_NUMB_BITS == 64
static_assert(std::is_same_v<Limb, uint64_t>);
inline const uint64_t* words(const Limb* v) {
  return v;
}
inline uint64_t* words(Limb* v) {
  return v;
}
#else
inline const uint64_t* words(const Limb*) {
  return nullptr;
}
inline uint64_t* words(Limb*) {
  return nullptr;
}
#endif

// The modulus of `size` limbs in 52-bit digits where the IFMA kernels take it: secret pairs for
// primes of up to five vectors, public powers up to eight (3,264 bits).
using IfmaModulus = std::unique_ptr<const ifma::Montgomery52>;
IfmaModulus ifmaModulus(const Limb* m, std::size_t size, bool secret) {
  constexpr std::size_t kPublicWords = 64;
  if (!ifma::available() || !ifma::Montgomery52::fitsLimbs(size) ||
      (!secret && ifma::Montgomery52::sizeForLimbs(size) > kPublicWords))
    return nullptr;
  return std::make_unique<const ifma::Montgomery52>(words(m), size, secret);
}

// ---- Montgomery arithmetic modulo an odd m ----

struct Modulus {
  std::size_t size = 0;  // limbs of m
  std::size_t n = 0;     // size rounded up to a block: R = 2^(L n)
  Limbs m;               // n limbs
  Limb minv = 0;         // -m^-1 mod 2^L
  Limbs rr;              // R^2 mod m, n limbs
};

// Scratch for GMP's silent functions.
Limbs scratchFor(mp_size_t limbs) {
  return Limbs(static_cast<std::size_t>(std::max<mp_size_t>(limbs, 1)));
}

// M for the odd v > 1 of at most kMaxLimbs limbs; false otherwise. A secret modulus (a prime)
// takes R^2 through GMP's silent division, a public one through the faster plain division.
bool setModulus(Modulus& M, const TBigInt& v, bool secret) {
  if (ISign(v) <= 0 || IIsEven(v) || ICompareUI32(v, 1) == 0) return false;
  const std::size_t size = mpz_size(v.raw());
  if (size > kMaxLimbs) return false;
  M.size = size;
  M.n = (size + kBlock - 1) / kBlock * kBlock;
  M.m = Limbs(M.n);
  std::copy_n(mpz_limbs_read(v.raw()), size, M.m.data());
  // Newton's iteration doubles the correct low bits of the inverse; m m = 1 mod 8 starts it.
  Limb inv = M.m[0];
  for (int i = 0; i < 5; ++i) inv *= 2 - M.m[0] * inv;
  M.minv = 0 - inv;
  const std::size_t len = 2 * M.n + 1;
  Limbs num(len);
  num[2 * M.n] = 1;
  M.rr = Limbs(M.n);
  const auto ssize = static_cast<mp_size_t>(size);
  if (secret) {
    Limbs scratch = scratchFor(mpn_sec_div_r_itch(static_cast<mp_size_t>(len), ssize));
    mpn_sec_div_r(num.data(), static_cast<mp_size_t>(len), M.m.data(), ssize, scratch.data());
    std::copy_n(num.data(), size, M.rr.data());
  } else {
    Limbs quotient(len - size + 1);
    mpn_tdiv_qr(quotient.data(), M.rr.data(), 0, num.data(), static_cast<mp_size_t>(len),
                M.m.data(), ssize);
  }
  return true;
}

template <class Row>
struct Mont {
  // r := t R^-1 mod m for the 2n limbs of t below m R (t is used up).
  static void reduce(const Modulus& M, Limb* r, Limb* t) {
    const std::size_t n = M.n;
    unsigned char carry = 0;
    for (std::size_t i = 0; i < n; ++i) {
      // t += (t_i (-m^-1)) m 2^(L i) clears word i; its carry goes to word i + n, and what that
      // carries to the next row's word.
      const Limb c = Row::addMul(t + i, M.m.data(), n, t[i] * M.minv);
      t[i + n] = addCarry(t[i + n], c, carry);
    }
    // carry R + t[n..2n) < 2m: subtract m once unless that borrows past the carry.
    unsigned char borrow = 0;
    for (std::size_t j = 0; j < n; ++j) r[j] = subBorrow(t[n + j], M.m[j], borrow);
    const Limb keep = 0 - static_cast<Limb>(carry | (borrow ^ 1));
    for (std::size_t j = 0; j < n; ++j) r[j] = (r[j] & keep) | (t[n + j] & ~keep);
  }

  // r := a b R^-1 mod m for a, b < m; r may be a or b. t: 2n limbs of scratch.
  static void mul(const Modulus& M, Limb* r, const Limb* a, const Limb* b, Limb* t) {
    const std::size_t n = M.n;
    std::fill(t, t + 2 * n, Limb{0});
    for (std::size_t i = 0; i < n; ++i) t[i + n] = Row::addMul(t + i, b, n, a[i]);
    reduce(M, r, t);
  }

  // r := a^2 R^-1 mod m: the products a_i a_j (i < j) once, doubled, then the squares.
  static void sqr(const Modulus& M, Limb* r, const Limb* a, Limb* t) {
    const std::size_t n = M.n;
    std::fill(t, t + 2 * n, Limb{0});
    for (std::size_t i = 0; i + 1 < n; ++i)
      t[i + n] = Row::addMul(t + 2 * i + 1, a + i + 1, n - 1 - i, a[i]);
    unsigned char carry = 0;
    Limb shifted = 0;  // the top bit of the word before
    for (std::size_t i = 0; i < n; ++i) {
      const Wide sq = static_cast<Wide>(a[i]) * a[i];
      const Limb t0 = t[2 * i], t1 = t[2 * i + 1];
      const Limb d0 = (t0 << 1) | shifted;
      const Limb d1 = (t1 << 1) | (t0 >> (kLimbBits - 1));
      shifted = t1 >> (kLimbBits - 1);
      t[2 * i] = addCarry(d0, static_cast<Limb>(sq), carry);
      t[2 * i + 1] = addCarry(d1, static_cast<Limb>(sq >> kLimbBits), carry);
    }
    reduce(M, r, t);
  }
};

// out := the table entry at index, reading every entry whole.
void selectEntry(Limb* out, const Limb* table, std::size_t n, Limb index) {
  std::fill(out, out + n, Limb{0});
  for (std::size_t e = 0; e < kEntries; ++e) {
    const Limb mask = maskEqual(static_cast<Limb>(e), index);
    const Limb* row = table + e * n;
    for (std::size_t j = 0; j < n; ++j) out[j] |= row[j] & mask;
  }
}

// The window of bits at pos of the n-limb exponent (the position is public, the bits not).
Limb windowAt(const Limb* x, std::size_t n, std::size_t pos) {
  const std::size_t i = pos / kLimbBits, s = pos % kLimbBits;
  Limb v = i < n ? x[i] >> s : 0;
  if (s + kWindow > kLimbBits && i + 1 < n) v |= x[i + 1] << (kLimbBits - s);
  return v & (kEntries - 1);
}

// r := base^x R mod m (Montgomery form in and out) for the n-limb exponent x, through every one
// of the n L bits: the same squarings, multiplications and whole-table reads for every x.
template <class Row>
void powerSecret(const Modulus& M, Limb* r, const Limb* base, const Limb* x) {
  using K = Mont<Row>;
  const std::size_t n = M.n;
  Limbs table(kEntries * n), t(2 * n), w(n), one(n);
  one[0] = 1;
  K::mul(M, table.data(), M.rr.data(), one.data(), t.data());  // 1 in Montgomery form
  std::copy_n(base, n, table.data() + n);
  for (std::size_t i = 2; i < kEntries; ++i)
    K::mul(M, table.data() + i * n, table.data() + (i - 1) * n, base, t.data());
  const std::size_t windows = (n * kLimbBits + kWindow - 1) / kWindow;
  selectEntry(r, table.data(), n, windowAt(x, n, (windows - 1) * kWindow));
  for (std::size_t i = windows - 1; i-- > 0;) {
    for (unsigned j = 0; j < kWindow; ++j) K::sqr(M, r, r, t.data());
    selectEntry(w.data(), table.data(), n, windowAt(x, n, i * kWindow));
    K::mul(M, r, r, w.data(), t.data());
  }
}

// r := base^e mod m for base < m (plain form in and out) and the public e > 0 of eLimbs limbs:
// left to right, one bit at a time.
template <class Row>
void powerPublic(const Modulus& M, Limb* r, const Limb* base, const Limb* e, std::size_t eLimbs) {
  using K = Mont<Row>;
  const std::size_t n = M.n;
  Limbs t(2 * n), b(n), one(n);
  one[0] = 1;
  K::mul(M, b.data(), base, M.rr.data(), t.data());
  std::copy_n(b.data(), n, r);
  std::size_t bits = eLimbs * kLimbBits;
  while (bits > 0 && ((e[(bits - 1) / kLimbBits] >> ((bits - 1) % kLimbBits)) & 1) == 0) --bits;
  for (std::size_t bit = bits - 1; bit-- > 0;) {
    K::sqr(M, r, r, t.data());
    if ((e[bit / kLimbBits] >> (bit % kLimbBits)) & 1) K::mul(M, r, r, b.data(), t.data());
  }
  K::mul(M, r, r, one.data(), t.data());
}

// The big-endian bytes as limbs, least significant first, into out[0..limbs); bytes above
// them are dropped (callers make sure there are none).
void loadBytes(std::span<const uint8_t> bytes, Limb* out, std::size_t limbs) {
  std::fill(out, out + limbs, Limb{0});
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::size_t limb = i / sizeof(Limb);
    if (limb < limbs)
      out[limb] |= static_cast<Limb>(bytes[bytes.size() - 1 - i]) << (8 * (i % sizeof(Limb)));
  }
}

// The limbs as out.size() big-endian bytes, zeros above them.
void storeBytes(const Limb* in, std::size_t limbs, std::span<uint8_t> out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::size_t limb = i / sizeof(Limb);
    out[out.size() - 1 - i] =
        limb < limbs ? static_cast<uint8_t>(in[limb] >> (8 * (i % sizeof(Limb)))) : uint8_t{0};
  }
}

// Whether the limbs fit into the given number of bytes (public values only: it branches).
bool fitsBytes(const Limb* in, std::size_t limbs, std::size_t bytes) {
  for (std::size_t i = bytes; i < limbs * sizeof(Limb); ++i)
    if (static_cast<uint8_t>(in[i / sizeof(Limb)] >> (8 * (i % sizeof(Limb)))) != 0) return false;
  return true;
}

// |v| as exactly limbs words, or false when it is longer.
bool copyLimbs(const TBigInt& v, Limb* out, std::size_t limbs) {
  const std::size_t size = mpz_size(v.raw());
  if (size > limbs) return false;
  std::fill(out, out + limbs, Limb{0});
  std::copy_n(mpz_limbs_read(v.raw()), size, out);
  return true;
}

// OR of a[i] ^ b[i]: zero exactly when the two are equal, in constant time.
Limb difference(const Limb* a, const Limb* b, std::size_t n) {
  Limb acc = 0;
  for (std::size_t i = 0; i < n; ++i) acc |= a[i] ^ b[i];
  return acc;
}

// Non-zero unless the n limbs hold 1.
Limb differenceFromOne(const Limb* a, std::size_t n) {
  Limb acc = a[0] ^ 1;
  for (std::size_t i = 1; i < n; ++i) acc |= a[i];
  return acc;
}

// out := a b (an + bn limbs) through GMP's silent multiplication, which wants an >= bn.
void secMul(Limb* out, const Limb* a, std::size_t an, const Limb* b, std::size_t bn) {
  if (an < bn) {
    std::swap(a, b);
    std::swap(an, bn);
  }
  Limbs scratch =
      scratchFor(mpn_sec_mul_itch(static_cast<mp_size_t>(an), static_cast<mp_size_t>(bn)));
  mpn_sec_mul(out, a, static_cast<mp_size_t>(an), b, static_cast<mp_size_t>(bn), scratch.data());
}

// The low dn limbs of v become v mod d (GMP's silent division; v has len >= dn limbs).
void secMod(Limb* v, std::size_t len, const Limb* d, std::size_t dn) {
  Limbs scratch =
      scratchFor(mpn_sec_div_r_itch(static_cast<mp_size_t>(len), static_cast<mp_size_t>(dn)));
  mpn_sec_div_r(v, static_cast<mp_size_t>(len), d, static_cast<mp_size_t>(dn), scratch.data());
}

// Zero when x = d mod (p - 1) and e x = 1 mod (p - 1); pm1 holds p - 1 in size limbs (its top
// limb non-zero), x size limbs, d and e their own.
Limb exponentMismatch(const Limbs& x, const Limbs& pm1, std::size_t size, const TBigInt& d,
                      const TBigInt& e) {
  const std::size_t dSize = std::max(mpz_size(d.raw()), size);
  Limbs dr(dSize);
  copyLimbs(d, dr.data(), dSize);
  secMod(dr.data(), dSize, pm1.data(), size);
  Limb diff = difference(dr.data(), x.data(), size);
  const std::size_t eSize = mpz_size(e.raw());
  Limbs ex(size + eSize);
  secMul(ex.data(), x.data(), size, mpz_limbs_read(e.raw()), eSize);
  secMod(ex.data(), size + eSize, pm1.data(), size);
  return diff | differenceFromOne(ex.data(), size);
}

}  // namespace

bool rsaMulxAvailable() {
  static const bool available = mulxPresent();
  return available;
}

bool rsaIfmaAvailable() {
  return ifma::available();
}

#ifdef PKIT_TEST_SEAMS
void rsamont::testseam::useKernel(Kernel kernel) {
  kernelCap.store(kernel == Kernel::kBest ? 0 : kernel == Kernel::kMulx ? 1 : 2);
}
void rsamont::testseam::faultNextSignature() {
  faultNext.store(true);
}
#endif

struct RsaCrtKey::State {
  Modulus P, Q, N;
  Limbs dP, dQ;  // P.n and Q.n limbs
  Limbs qInvR;   // qInv R mod p, P.n limbs
  Limbs e;       // eSize limbs
  std::size_t eSize = 0;
  // The same moduli in 52-bit digits where IFMA runs them; the pair when p and q match.
  IfmaModulus ip, iq, in;
};

RsaCrtKey::RsaCrtKey(std::unique_ptr<State> state) : state_(std::move(state)) {}
RsaCrtKey::~RsaCrtKey() = default;

std::unique_ptr<RsaCrtKey> RsaCrtKey::make(const TBigInt& n, const TBigInt& e, const TBigInt& d,
                                           const TBigInt& p, const TBigInt& q, const TBigInt& dP,
                                           const TBigInt& dQ, const TBigInt& qInv) {
  // Signs and sizes are not the secret: every key of a size has the same.
  if (ISign(e) <= 0 || ISign(d) <= 0 || ISign(dP) < 0 || ISign(dQ) < 0 || ISign(qInv) <= 0)
    return nullptr;
  auto s = std::make_unique<State>();
  if (!setModulus(s->N, n, false) || !setModulus(s->P, p, true) || !setModulus(s->Q, q, true))
    return nullptr;
  const std::size_t ps = s->P.size, qs = s->Q.size;
  s->eSize = mpz_size(e.raw());
  if (ps + qs < s->N.size || s->eSize > s->N.size) return nullptr;
  s->dP = Limbs(s->P.n);
  s->dQ = Limbs(s->Q.n);
  Limbs inv(s->P.n);
  if (!copyLimbs(dP, s->dP.data(), ps) || !copyLimbs(dQ, s->dQ.data(), qs) ||
      !copyLimbs(qInv, inv.data(), ps))
    return nullptr;
  s->e = Limbs(s->eSize);
  copyLimbs(e, s->e.data(), s->eSize);

  // p q = n.
  Limbs pq(ps + qs), nl(ps + qs);
  secMul(pq.data(), s->P.m.data(), ps, s->Q.m.data(), qs);
  copyLimbs(n, nl.data(), ps + qs);
  Limb mismatch = difference(pq.data(), nl.data(), ps + qs);
  // dP and dQ against d and e; p - 1 and q - 1 are p and q without their low bit.
  Limbs pm1(ps), qm1(qs);
  std::copy_n(s->P.m.data(), ps, pm1.data());
  std::copy_n(s->Q.m.data(), qs, qm1.data());
  pm1[0] ^= 1;
  qm1[0] ^= 1;
  mismatch |= exponentMismatch(s->dP, pm1, ps, d, e);
  mismatch |= exponentMismatch(s->dQ, qm1, qs, d, e);
  // qInv reduced mod p, and q qInv = 1 mod p.
  secMod(inv.data(), ps, s->P.m.data(), ps);
  Limbs qi(ps + qs);
  secMul(qi.data(), inv.data(), ps, s->Q.m.data(), qs);
  secMod(qi.data(), ps + qs, s->P.m.data(), ps);
  mismatch |= differenceFromOne(qi.data(), ps);
  if (opaque(mismatch) != 0) return nullptr;  // the key's consistency, not a bit of it

  s->qInvR = Limbs(s->P.n);
  Limbs t(2 * s->P.n);
  onRows([&](auto row) {
    Mont<decltype(row)>::mul(s->P, s->qInvR.data(), inv.data(), s->P.rr.data(), t.data());
  });
  s->ip = ifmaModulus(s->P.m.data(), ps, true);
  s->iq = ifmaModulus(s->Q.m.data(), qs, true);
  if (!s->ip || !s->iq || !ifma::pairable(*s->ip, *s->iq)) {
    s->ip.reset();
    s->iq.reset();
  }
  s->in = ifmaModulus(s->N.m.data(), s->N.size, false);
  return std::make_unique<RsaCrtKey>(std::move(s));
}

namespace {

// x^dP mod p (or the q half) for the public x of xLimbs limbs, plain form out (H.n limbs).
template <class Row>
void half(const Modulus& H, const Limbs& exponent, const Limbs& x, std::size_t xLimbs, Limb* out) {
  Limbs xr(std::max(xLimbs, H.size));
  std::copy_n(x.data(), xLimbs, xr.data());
  secMod(xr.data(), xr.size(), H.m.data(), H.size);
  Limbs xm(H.n), t(2 * H.n), one(H.n);
  std::copy_n(xr.data(), H.size, xm.data());
  Mont<Row>::mul(H, xm.data(), xm.data(), H.rr.data(), t.data());
  powerSecret<Row>(H, out, xm.data(), exponent.data());
  one[0] = 1;
  Mont<Row>::mul(H, out, out, one.data(), t.data());
}

template <class Row>
bool crtSign(const RsaCrtKey::State& s, std::span<const uint8_t> x, std::span<uint8_t> out) {
  const Modulus &P = s.P, &Q = s.Q, &N = s.N;
  Limbs xl(N.n);
  loadBytes(x, xl.data(), N.n);
  Limbs m1(P.n), m2(Q.n);
  if (s.ip && useIfma()) {
    // x mod p and x mod q, then both powers in one interleaved loop (P.n = Q.n here).
    Limbs xp(N.size), xq(N.size);
    std::copy_n(xl.data(), N.size, xp.data());
    std::copy_n(xl.data(), N.size, xq.data());
    secMod(xp.data(), N.size, P.m.data(), P.size);
    secMod(xq.data(), N.size, Q.m.data(), Q.size);
    ifma::powSecretPair(*s.ip, words(xp.data()), words(s.dP.data()), words(m1.data()), *s.iq,
                        words(xq.data()), words(s.dQ.data()), words(m2.data()), P.n);
  } else {
    half<Row>(P, s.dP, xl, N.size, m1.data());
    half<Row>(Q, s.dQ, xl, N.size, m2.data());
  }
#ifdef PKIT_TEST_SEAMS
  if (faultNext.exchange(false)) m1[0] ^= 1;
#endif
  // h = (m1 - m2) qInv mod p, with m2 first reduced mod p (q may exceed p).
  Limbs m2p(std::max(Q.size, P.n));
  std::copy_n(m2.data(), Q.size, m2p.data());
  secMod(m2p.data(), std::max(Q.size, P.size), P.m.data(), P.size);
  std::fill(m2p.data() + P.size, m2p.data() + m2p.size(), Limb{0});
  Limbs h(P.n), t(2 * P.n);
  unsigned char borrow = 0;
  for (std::size_t i = 0; i < P.n; ++i) h[i] = subBorrow(m1[i], m2p[i], borrow);
  const Limb addBack = 0 - static_cast<Limb>(borrow);
  unsigned char carry = 0;
  for (std::size_t i = 0; i < P.n; ++i) h[i] = addCarry(h[i], P.m[i] & addBack, carry);
  Mont<Row>::mul(P, h.data(), h.data(), s.qInvR.data(), t.data());
  // s = m2 + q h < p q: q h by rows, then m2 added through every limb.
  const std::size_t len = Q.size + P.n;
  Limbs sig(std::max(len, N.n));
  for (std::size_t i = 0; i < P.n; ++i)
    sig[i + Q.size] = Row::addMul(sig.data() + i, Q.m.data(), Q.size, h[i]);
  carry = 0;
  for (std::size_t i = 0; i < len; ++i) sig[i] = addCarry(sig[i], i < Q.size ? m2[i] : 0, carry);
  // The check: s^e mod n must give x back before s leaves.
  Limbs back(N.n);
  if (s.in && useIfma())
    ifma::powPublic(*s.in, words(sig.data()), words(s.e.data()), s.eSize, words(back.data()));
  else
    powerPublic<Row>(N, back.data(), sig.data(), s.e.data(), s.eSize);
  if (opaque(difference(back.data(), xl.data(), N.n)) != 0) return false;
  storeBytes(sig.data(), N.n, out);
  return true;
}

}  // namespace

bool RsaCrtKey::sign(std::span<const uint8_t> x, std::span<uint8_t> out) const {
  const State& s = *state_;
  if (x.size() > out.size() || !fitsBytes(s.N.m.data(), s.N.n, out.size())) return false;
  return onRows([&](auto row) { return crtSign<decltype(row)>(s, x, out); });
}

bool rsaPublicPower(const TBigInt& n, const TBigInt& e, std::span<const uint8_t> s,
                    std::span<uint8_t> out) {
  Modulus N;
  const std::size_t eLimbs = mpz_size(e.raw());
  if (ISign(e) <= 0 || !setModulus(N, n, false) || eLimbs > N.size) {
    TBigInt v;
    ILoadFromBufBE(v, s);
    if (ICompare(v, n) >= 0) return false;
    IPowMod(v, e, n);
    return IStoreToBufBE(v, out);
  }
  // Leading zero bytes aside, s must fit into n's limbs before it can be compared with n.
  std::size_t skip = 0;
  while (skip < s.size() && s[skip] == 0) ++skip;
  if (s.size() - skip > N.size * sizeof(Limb)) return false;
  Limbs base(N.n), r(N.n);
  loadBytes(s.subspan(skip), base.data(), N.n);
  if (mpn_cmp(base.data(), N.m.data(), static_cast<mp_size_t>(N.n)) >= 0) return false;
  const Limb* ev = mpz_limbs_read(e.raw());
  const IfmaModulus in = useIfma() ? ifmaModulus(N.m.data(), N.size, false) : nullptr;
  if (in)
    ifma::powPublic(*in, words(base.data()), words(ev), eLimbs, words(r.data()));
  else
    onRows([&](auto row) { powerPublic<decltype(row)>(N, r.data(), base.data(), ev, eLimbs); });
  if (!fitsBytes(r.data(), N.n, out.size())) return false;
  storeBytes(r.data(), N.n, out);
  return true;
}

namespace {

template <class Row>
void secretPowerWith(const Modulus& M, Limb* r, const Limbs& b, const Limbs& x) {
  Limbs bm(M.n), t(2 * M.n), one(M.n);
  Mont<Row>::mul(M, bm.data(), b.data(), M.rr.data(), t.data());
  powerSecret<Row>(M, r, bm.data(), x.data());
  one[0] = 1;
  Mont<Row>::mul(M, r, r, one.data(), t.data());
}

}  // namespace

bool rsaSecretPower(TBigInt& a, const TBigInt& b, const TBigInt& x, const TBigInt& m) {
  Modulus M;
  if (ISign(b) < 0 || ISign(x) < 0 || ICompare(b, m) >= 0 || ICompare(x, m) >= 0 ||
      !setModulus(M, m, true) || M.size > kMaxLimbs / 2)
    return false;
  Limbs bl(M.n), xl(M.n), r(M.n);
  copyLimbs(b, bl.data(), M.n);
  copyLimbs(x, xl.data(), M.n);
  // On IFMA both streams of a pair run the same power: each checks the other.
  const IfmaModulus im = useIfma() ? ifmaModulus(M.m.data(), M.size, true) : nullptr;
  if (im && ifma::pairable(*im, *im)) {
    Limbs twin(M.n);
    ifma::powSecretPair(*im, words(bl.data()), words(xl.data()), words(r.data()), *im,
                        words(bl.data()), words(xl.data()), words(twin.data()), M.n);
    if (difference(r.data(), twin.data(), M.n) != 0) return false;
  } else {
    onRows([&](auto row) { secretPowerWith<decltype(row)>(M, r.data(), bl, xl); });
  }
  mp_limb_t* d = mpz_limbs_write(a.raw(), static_cast<mp_size_t>(M.n));
  std::copy_n(r.data(), M.n, d);
  mpz_limbs_finish(a.raw(), static_cast<mp_size_t>(M.n));
  return true;
}

}  // namespace pkit
