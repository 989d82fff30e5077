#include "pubkey/rsa_ifma.h"

#include <gmp.h>

#include <algorithm>
#include <vector>

#include "platform/wipe.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && GMP_NUMB_BITS == 64
#define PKIT_RSA_IFMA 1
#include <immintrin.h>
#endif

namespace pkit::rsaifma {
namespace {

constexpr unsigned kDigitBits = 52;
constexpr uint64_t kDigitMask = (uint64_t{1} << kDigitBits) - 1;
constexpr std::size_t kLanes = 8;           // 64-bit lanes of a vector
constexpr std::size_t kMaxVectors = 8;      // public powers
constexpr std::size_t kMaxPairVectors = 5;  // secret pairs: two numbers of these in registers
constexpr unsigned kWindow = 5;
constexpr std::size_t kEntries = std::size_t{1} << kWindow;

// Heap words, zero when made and wiped when released.
class Words {
 public:
  Words() = default;
  explicit Words(std::size_t n) : v_(n, 0) {}
  ~Words() { secureWipe(v_); }
  Words(const Words&) = delete;
  Words& operator=(const Words&) = delete;
  Words(Words&& other) noexcept : v_(std::move(other.v_)) {}
  Words& operator=(Words&& other) noexcept {
    secureWipe(v_);
    v_ = std::move(other.v_);
    return *this;
  }
  uint64_t* data() noexcept { return v_.data(); }
  const uint64_t* data() const noexcept { return v_.data(); }
  uint64_t& operator[](std::size_t i) noexcept { return v_[i]; }
  uint64_t operator[](std::size_t i) const noexcept { return v_[i]; }

 private:
  std::vector<uint64_t> v_;
};

}  // namespace

struct Modulus {
  std::size_t size = 0;  // 64-bit limbs of m
  std::size_t d = 0;     // digits for 64 size + 2 bits, so that 4 m < R = 2^(52 d)
  std::size_t v = 0;     // vectors: d digits rounded up to whole vectors
  Words limbs;           // m as size limbs
  Words m;               // m in v * 8 digits
  Words rr;              // R^2 mod m in v * 8 digits
  uint64_t k0 = 0;       // -m^-1 mod 2^52
};

void ModulusDeleter::operator()(Modulus* m) const noexcept {
  std::default_delete<Modulus>()(m);
}

namespace {

#ifdef PKIT_RSA_IFMA
#define PKIT_IFMA_TARGET __attribute__((target("avx512f,avx512ifma")))

// The digits of the limbs x[0..size) into out[0..lanes) (zeros above them).
void toDigits(const uint64_t* x, std::size_t size, uint64_t* out, std::size_t lanes) {
  for (std::size_t j = 0; j < lanes; ++j) {
    const std::size_t bit = j * kDigitBits, limb = bit / 64, shift = bit % 64;
    uint64_t v = limb < size ? x[limb] >> shift : 0;
    if (shift > 64 - kDigitBits && limb + 1 < size) v |= x[limb + 1] << (64 - shift);
    out[j] = v & kDigitMask;
  }
}

// The normalised digits in[0..d) as limbs out[0..size); the value must fit.
void fromDigits(const uint64_t* in, std::size_t d, uint64_t* out, std::size_t size) {
  std::fill(out, out + size, uint64_t{0});
  for (std::size_t j = 0; j < d; ++j) {
    const std::size_t bit = j * kDigitBits, limb = bit / 64, shift = bit % 64;
    if (limb < size) out[limb] |= in[j] << shift;
    if (shift > 64 - kDigitBits && limb + 1 < size) out[limb + 1] |= in[j] >> (64 - shift);
  }
}

// r := r - m when r >= m, for r <= m (the last product's bound), without a branch.
void reduceOnce(uint64_t* r, const uint64_t* m, std::size_t size) {
  Words diff(size);
  unsigned char borrow = 0;
  for (std::size_t i = 0; i < size; ++i) {
    unsigned long long out = 0;
    borrow = _subborrow_u64(borrow, r[i], m[i], &out);
    diff[i] = out;
  }
  const uint64_t keep = uint64_t{0} - (borrow ^ 1u);  // all ones when r >= m
  for (std::size_t i = 0; i < size; ++i) r[i] = (diff[i] & keep) | (r[i] & ~keep);
}

// The window of bits at pos of the exponent of `limbs` limbs (public position).
uint64_t windowAt(const uint64_t* x, std::size_t limbs, std::size_t pos) {
  const std::size_t i = pos / 64, s = pos % 64;
  uint64_t v = i < limbs ? x[i] >> s : 0;
  if (s + kWindow > 64 && i + 1 < limbs) v |= x[i + 1] << (64 - s);
  return v & (kEntries - 1);
}

// One almost-Montgomery product for each of S streams at once: out = a b R^-1 mod m, below 2m
// for a, b below 2m, as normalised digits. Digit i of b is broadcast; a b_i and m q_i are added
// as low and high 52-bit halves of the products, the low digit (zero by the choice of q_i) is
// shifted out, its carry added to the next. The S chains are independent, so the processor
// runs one while the other waits on its scalar step.
template <std::size_t V, std::size_t S>
PKIT_IFMA_TARGET void amm(uint64_t* const out[S], const uint64_t* const a[S],
                          const uint64_t* const b[S], const Modulus* const M[S]) {
  __m512i A[S][V], N[S][V], R[S][V];
  const __m512i zero = _mm512_setzero_si512();
  for (std::size_t s = 0; s < S; ++s)
    for (std::size_t k = 0; k < V; ++k) {
      A[s][k] = _mm512_loadu_si512(a[s] + kLanes * k);
      N[s][k] = _mm512_loadu_si512(M[s]->m.data() + kLanes * k);
      R[s][k] = zero;
    }
  const std::size_t d = M[0]->d;
  for (std::size_t i = 0; i < d; ++i) {
    __m512i B[S], Q[S];
    uint64_t low[S];
    for (std::size_t s = 0; s < S; ++s) {
      B[s] = _mm512_set1_epi64(static_cast<long long>(b[s][i]));
      for (std::size_t k = 0; k < V; ++k) R[s][k] = _mm512_madd52lo_epu64(R[s][k], A[s][k], B[s]);
      low[s] = static_cast<uint64_t>(
          _mm_cvtsi128_si64(_mm512_maskz_extracti32x4_epi32(0xF, R[s][0], 0)));
    }
    for (std::size_t s = 0; s < S; ++s) {
      const uint64_t q = (low[s] * M[s]->k0) & kDigitMask;
      Q[s] = _mm512_set1_epi64(static_cast<long long>(q));
      for (std::size_t k = 0; k < V; ++k) R[s][k] = _mm512_madd52lo_epu64(R[s][k], N[s][k], Q[s]);
      const uint64_t carry = (low[s] + ((M[s]->m[0] * q) & kDigitMask)) >> kDigitBits;
      for (std::size_t k = 0; k + 1 < V; ++k)
        R[s][k] = _mm512_maskz_alignr_epi64(0xFF, R[s][k + 1], R[s][k], 1);
      R[s][V - 1] = _mm512_maskz_alignr_epi64(0xFF, zero, R[s][V - 1], 1);
      R[s][0] =
          _mm512_add_epi64(R[s][0], _mm512_maskz_set1_epi64(1, static_cast<long long>(carry)));
    }
    for (std::size_t s = 0; s < S; ++s) {
      for (std::size_t k = 0; k < V; ++k) R[s][k] = _mm512_madd52hi_epu64(R[s][k], A[s][k], B[s]);
      for (std::size_t k = 0; k < V; ++k) R[s][k] = _mm512_madd52hi_epu64(R[s][k], N[s][k], Q[s]);
    }
  }
  // Lanes hold up to about 60 bits; carry them into 52-bit digits (the value is below 2m, so
  // nothing is left above digit d - 1).
  for (std::size_t s = 0; s < S; ++s)
    for (std::size_t k = 0; k < V; ++k) _mm512_storeu_si512(out[s] + kLanes * k, R[s][k]);
  uint64_t carry[S] = {};
  for (std::size_t j = 0; j < d; ++j)
    for (std::size_t s = 0; s < S; ++s) {
      const uint64_t v = out[s][j] + carry[s];
      out[s][j] = v & kDigitMask;
      carry[s] = v >> kDigitBits;
    }
}

// out := entry `index` of the table of kEntries numbers of V vectors, reading every entry.
template <std::size_t V>
PKIT_IFMA_TARGET void selectEntry(uint64_t* out, const uint64_t* table, uint64_t index) {
  __m512i acc[V];
  for (std::size_t k = 0; k < V; ++k) acc[k] = _mm512_setzero_si512();
  const __m512i want = _mm512_set1_epi64(static_cast<long long>(index));
  for (std::size_t e = 0; e < kEntries; ++e) {
    const __mmask8 hit =
        _mm512_cmpeq_epi64_mask(_mm512_set1_epi64(static_cast<long long>(e)), want);
    for (std::size_t k = 0; k < V; ++k)
      acc[k] = _mm512_mask_mov_epi64(acc[k], hit, _mm512_loadu_si512(table + (e * V + k) * kLanes));
  }
  for (std::size_t k = 0; k < V; ++k) _mm512_storeu_si512(out + kLanes * k, acc[k]);
}

template <std::size_t V>
void ammPair(uint64_t* outA, const uint64_t* aA, const uint64_t* bA, const Modulus& A,
             uint64_t* outB, const uint64_t* aB, const uint64_t* bB, const Modulus& B) {
  uint64_t* const out[2] = {outA, outB};
  const uint64_t* const a[2] = {aA, aB};
  const uint64_t* const b[2] = {bA, bB};
  const Modulus* const M[2] = {&A, &B};
  amm<V, 2>(out, a, b, M);
}

template <std::size_t V>
void ammOne(uint64_t* out, const uint64_t* a, const uint64_t* b, const Modulus& M) {
  uint64_t* const o[1] = {out};
  const uint64_t* const x[1] = {a};
  const uint64_t* const y[1] = {b};
  const Modulus* const m[1] = {&M};
  amm<V, 1>(o, x, y, m);
}

template <std::size_t V>
void powerPairV(const Modulus& A, const uint64_t* xA, const uint64_t* eA, uint64_t* rA,
                const Modulus& B, const uint64_t* xB, const uint64_t* eB, uint64_t* rB,
                std::size_t expLimbs) {
  constexpr std::size_t lanes = V * kLanes;
  Words tA(kEntries * lanes), tB(kEntries * lanes), accA(lanes), accB(lanes), wA(lanes), wB(lanes),
      one(lanes);
  one[0] = 1;
  // Entry 0 is 1 in Montgomery form, entry 1 x R, entry i x^i R.
  toDigits(xA, A.size, wA.data(), lanes);
  toDigits(xB, B.size, wB.data(), lanes);
  ammPair<V>(tA.data(), A.rr.data(), one.data(), A, tB.data(), B.rr.data(), one.data(), B);
  ammPair<V>(tA.data() + lanes, wA.data(), A.rr.data(), A, tB.data() + lanes, wB.data(),
             B.rr.data(), B);
  for (std::size_t i = 2; i < kEntries; ++i)
    ammPair<V>(tA.data() + i * lanes, tA.data() + (i - 1) * lanes, tA.data() + lanes, A,
               tB.data() + i * lanes, tB.data() + (i - 1) * lanes, tB.data() + lanes, B);
  const std::size_t windows = (expLimbs * 64 + kWindow - 1) / kWindow;
  selectEntry<V>(accA.data(), tA.data(), windowAt(eA, expLimbs, (windows - 1) * kWindow));
  selectEntry<V>(accB.data(), tB.data(), windowAt(eB, expLimbs, (windows - 1) * kWindow));
  for (std::size_t w = windows - 1; w-- > 0;) {
    for (unsigned j = 0; j < kWindow; ++j)
      ammPair<V>(accA.data(), accA.data(), accA.data(), A, accB.data(), accB.data(), accB.data(),
                 B);
    selectEntry<V>(wA.data(), tA.data(), windowAt(eA, expLimbs, w * kWindow));
    selectEntry<V>(wB.data(), tB.data(), windowAt(eB, expLimbs, w * kWindow));
    ammPair<V>(accA.data(), accA.data(), wA.data(), A, accB.data(), accB.data(), wB.data(), B);
  }
  // Out of Montgomery form: a 1 R^-1 is at most m; one conditional subtraction finishes it.
  ammPair<V>(accA.data(), accA.data(), one.data(), A, accB.data(), accB.data(), one.data(), B);
  fromDigits(accA.data(), A.d, rA, A.size);
  fromDigits(accB.data(), B.d, rB, B.size);
  reduceOnce(rA, A.limbs.data(), A.size);
  reduceOnce(rB, B.limbs.data(), B.size);
}

template <std::size_t V>
void powerPublicV(const Modulus& M, const uint64_t* x, const uint64_t* e, std::size_t eLimbs,
                  uint64_t* r) {
  constexpr std::size_t lanes = V * kLanes;
  Words base(lanes), acc(lanes), one(lanes);
  one[0] = 1;
  toDigits(x, M.size, acc.data(), lanes);
  ammOne<V>(base.data(), acc.data(), M.rr.data(), M);
  std::copy_n(base.data(), lanes, acc.data());
  std::size_t bits = eLimbs * 64;
  while (bits > 0 && ((e[(bits - 1) / 64] >> ((bits - 1) % 64)) & 1) == 0) --bits;
  for (std::size_t bit = bits - 1; bit-- > 0;) {
    ammOne<V>(acc.data(), acc.data(), acc.data(), M);
    if ((e[bit / 64] >> (bit % 64)) & 1) ammOne<V>(acc.data(), acc.data(), base.data(), M);
  }
  ammOne<V>(acc.data(), acc.data(), one.data(), M);
  fromDigits(acc.data(), M.d, r, M.size);
  reduceOnce(r, M.limbs.data(), M.size);
}

#endif  // PKIT_RSA_IFMA

}  // namespace

bool available() {
#ifdef PKIT_RSA_IFMA
  static const bool present = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512ifma");
  }();
  return present;
#else
  return false;
#endif
}

ModulusPtr prepare(const uint64_t* m, std::size_t size, bool secret) {
#ifdef PKIT_RSA_IFMA
  if (!available() || size == 0 || (m[0] & 1) == 0 || m[size - 1] == 0) return nullptr;
  const std::size_t d = (64 * size + 2 + kDigitBits - 1) / kDigitBits;
  const std::size_t v = (d + kLanes - 1) / kLanes;
  if (v > kMaxVectors) return nullptr;
  ModulusPtr M(std::make_unique<Modulus>().release());
  M->size = size;
  M->d = d;
  M->v = v;
  M->limbs = Words(size);
  std::copy_n(m, size, M->limbs.data());
  M->m = Words(v * kLanes);
  toDigits(m, size, M->m.data(), v * kLanes);
  uint64_t inv = m[0];
  for (int i = 0; i < 5; ++i) inv *= 2 - m[0] * inv;
  M->k0 = (uint64_t{0} - inv) & kDigitMask;
  // R^2 = 2^(104 d) as limbs, reduced mod m.
  const std::size_t len = 2 * kDigitBits * d / 64 + 1;
  Words num(len), rr(size);
  num[len - 1] = uint64_t{1} << (2 * kDigitBits * d % 64);
  const auto ssize = static_cast<mp_size_t>(size), slen = static_cast<mp_size_t>(len);
  if (secret) {
    Words scratch(
        static_cast<std::size_t>(std::max<mp_size_t>(mpn_sec_div_r_itch(slen, ssize), 1)));
    mpn_sec_div_r(num.data(), slen, m, ssize, scratch.data());
    std::copy_n(num.data(), size, rr.data());
  } else {
    Words quotient(len - size + 1);
    mpn_tdiv_qr(quotient.data(), rr.data(), 0, num.data(), slen, m, ssize);
  }
  M->rr = Words(v * kLanes);
  toDigits(rr.data(), size, M->rr.data(), v * kLanes);
  return M;
#else
  (void)m, (void)size, (void)secret;
  return nullptr;
#endif
}

bool pairable(const Modulus& a, const Modulus& b) {
  return a.d == b.d && a.v <= kMaxPairVectors;
}

void powerPair(const Modulus& A, const uint64_t* xA, const uint64_t* eA, uint64_t* rA,
               const Modulus& B, const uint64_t* xB, const uint64_t* eB, uint64_t* rB,
               std::size_t expLimbs) {
#ifdef PKIT_RSA_IFMA
  switch (A.v) {
    case 1:
      return powerPairV<1>(A, xA, eA, rA, B, xB, eB, rB, expLimbs);
    case 2:
      return powerPairV<2>(A, xA, eA, rA, B, xB, eB, rB, expLimbs);
    case 3:
      return powerPairV<3>(A, xA, eA, rA, B, xB, eB, rB, expLimbs);
    case 4:
      return powerPairV<4>(A, xA, eA, rA, B, xB, eB, rB, expLimbs);
    case 5:
      return powerPairV<5>(A, xA, eA, rA, B, xB, eB, rB, expLimbs);
    default:
      break;
  }
#else
  (void)A, (void)xA, (void)eA, (void)rA, (void)B, (void)xB, (void)eB, (void)rB, (void)expLimbs;
#endif
}

void powerPublic(const Modulus& M, const uint64_t* x, const uint64_t* e, std::size_t eLimbs,
                 uint64_t* r) {
#ifdef PKIT_RSA_IFMA
  switch (M.v) {
    case 1:
      return powerPublicV<1>(M, x, e, eLimbs, r);
    case 2:
      return powerPublicV<2>(M, x, e, eLimbs, r);
    case 3:
      return powerPublicV<3>(M, x, e, eLimbs, r);
    case 4:
      return powerPublicV<4>(M, x, e, eLimbs, r);
    case 5:
      return powerPublicV<5>(M, x, e, eLimbs, r);
    case 6:
      return powerPublicV<6>(M, x, e, eLimbs, r);
    case 7:
      return powerPublicV<7>(M, x, e, eLimbs, r);
    case 8:
      return powerPublicV<8>(M, x, e, eLimbs, r);
    default:
      break;
  }
#else
  (void)M, (void)x, (void)e, (void)eLimbs, (void)r;
#endif
}

}  // namespace pkit::rsaifma
