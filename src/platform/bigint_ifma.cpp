#include "platform/bigint_ifma.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/bigint_internal.h"
#include "platform/wipe.h"

#ifdef PKIT_TEST_SEAMS
#include <atomic>
#endif

#if defined(__x86_64__) && !defined(_WIN32) && GMP_NUMB_BITS == 64
#if !defined(__clang__)
// GCC 12 reports the AVX-512 headers' own undefined placeholders as uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#define PKIT_IFMA 1
#endif

namespace pkit::ifma {

Words::~Words() {
  secureWipe(v_);
}

Words& Words::operator=(Words&& other) noexcept {
  secureWipe(v_);
  v_ = std::move(other.v_);
  return *this;
}

namespace {

constexpr uint64_t kMask52 = (uint64_t{1} << 52) - 1;
// Eight digits a vector; up to ten vectors (80 digits, 4160 bits) for one stream, five for two
// (beyond that two streams' accumulators no longer fit into the 32 vector registers).
constexpr std::size_t kMaxVectors = 10;
constexpr std::size_t kMaxPairVectors = 5;
constexpr std::size_t kMinBits = 1280;
constexpr std::size_t kWindow = 5, kEntries = std::size_t{1} << kWindow;

// R >= 4 m: 52 digits >= bits + 2.
std::size_t digitsFor(std::size_t bits) {
  return (bits + 2 + 51) / 52;
}

#ifdef PKIT_TEST_SEAMS
constinit std::atomic<bool> skipScrub{false};
#endif

#ifdef PKIT_IFMA
// The window of bits at pos of the exponent of `limbs` limbs (the position is public, the bits
// not).
uint64_t windowAt(const uint64_t* e, std::size_t limbs, std::size_t pos) {
  const std::size_t i = pos / 64, s = pos % 64;
  uint64_t v = i < limbs ? e[i] >> s : 0;
  if (s + kWindow > 64 && i + 1 < limbs) v |= e[i + 1] << (64 - s);
  return v & (kEntries - 1);
}

// Takes the kernels' stack frames (vector spills and the products' last digits: secret
// powers) over once an exponentiation is done; larger than the deepest frame of the kernels
// below a caller (a little over 4 KiB, for a pair of five-vector products).
[[gnu::noinline]] void scrubKernelFrames() noexcept {
  uint8_t area[8192];
  secureWipe(area, sizeof(area));
}

#define PKIT_IFMA_TARGET __attribute__((target("avx512f,avx512ifma")))

__attribute__((target("avx512f"))) inline uint64_t lane0(const __m512i& v) {
  return static_cast<uint64_t>(_mm_cvtsi128_si64(_mm512_castsi512_si128(v)));
}

// One product r := a b R^-1 mod m of a stream.
struct Stream {
  uint64_t* r;
  const uint64_t* a;
  const uint64_t* b;
  const uint64_t* m;
  uint64_t k0;
};

// The products of S streams (S = 1 or 2) of K vectors, word-serial over b's digits for
// `rounds` rounds. Two accumulators a stream, shifted down one digit a round together: P takes
// the products a b_i, which wait for nothing, H those of m q_i. The high halves belong one digit
// up, so they multiply a and m moved up one lane (A1, M1). Only q_i's chain is serial (lane 0
// of the two sums, times -m^-1, the products by q_i into H, the shift), the carry out of lane 0
// kept in a scalar; with two streams each one's chain runs while the other's waits. The lanes
// hold sums of up to four 52-bit halves a round for at most 80 rounds (below 2^61): no lane
// overflows before the carries are propagated at the end.
template <std::size_t K, std::size_t S>
PKIT_IFMA_TARGET void mulK(const std::array<Stream, S>& st, std::size_t rounds) {
  const __m512i zero = _mm512_setzero_si512();
  __m512i A[S][K], M[S][K], A1[S][K + 1], M1[S][K + 1], P[S][K + 1], H[S][K + 1];
  uint64_t carry[S], m0[S];
  for (std::size_t s = 0; s < S; ++s) {
    for (std::size_t z = 0; z < K; ++z) {
      A[s][z] = _mm512_loadu_si512(st[s].a + 8 * z);
      M[s][z] = _mm512_loadu_si512(st[s].m + 8 * z);
    }
    for (std::size_t z = 0; z <= K; ++z) {
      A1[s][z] = _mm512_alignr_epi64(z < K ? A[s][z] : zero, z > 0 ? A[s][z - 1] : zero, 7);
      M1[s][z] = _mm512_alignr_epi64(z < K ? M[s][z] : zero, z > 0 ? M[s][z - 1] : zero, 7);
      P[s][z] = H[s][z] = zero;
    }
    carry[s] = 0;
    m0[s] = st[s].m[0];
  }
  for (std::size_t i = 0; i < rounds; ++i) {
    uint64_t t0[S];
    for (std::size_t s = 0; s < S; ++s) {
      const __m512i bi = _mm512_set1_epi64(static_cast<long long>(st[s].b[i]));
      for (std::size_t z = 0; z < K; ++z) P[s][z] = _mm512_madd52lo_epu64(P[s][z], A[s][z], bi);
      for (std::size_t z = 0; z <= K; ++z) P[s][z] = _mm512_madd52hi_epu64(P[s][z], A1[s][z], bi);
      t0[s] = lane0(P[s][0]) + carry[s] + lane0(H[s][0]);
    }
    for (std::size_t s = 0; s < S; ++s) {
      const uint64_t q = (t0[s] * st[s].k0) & kMask52;
      const __m512i qv = _mm512_set1_epi64(static_cast<long long>(q));
      for (std::size_t z = 0; z < K; ++z) H[s][z] = _mm512_madd52lo_epu64(H[s][z], M[s][z], qv);
      for (std::size_t z = 0; z <= K; ++z) H[s][z] = _mm512_madd52hi_epu64(H[s][z], M1[s][z], qv);
      // Lane 0 now sums to a multiple of 2^52: drop it, keeping its top for the next lane 0.
      carry[s] = (t0[s] + ((m0[s] * q) & kMask52)) >> 52;
      for (std::size_t z = 0; z < K; ++z) {
        P[s][z] = _mm512_alignr_epi64(P[s][z + 1], P[s][z], 1);
        H[s][z] = _mm512_alignr_epi64(H[s][z + 1], H[s][z], 1);
      }
      P[s][K] = _mm512_alignr_epi64(zero, P[s][K], 1);
      H[s][K] = _mm512_alignr_epi64(zero, H[s][K], 1);
    }
  }
  // Carried into 52-bit digits; the value is below 2 m, so nothing is left above the rounds'.
  for (std::size_t s = 0; s < S; ++s) {
    for (std::size_t z = 0; z < K; ++z)
      _mm512_storeu_si512(st[s].r + 8 * z, _mm512_add_epi64(P[s][z], H[s][z]));
    for (std::size_t j = 0; j < 8 * K; ++j) {
      const uint64_t v = st[s].r[j] + carry[s];
      st[s].r[j] = v & kMask52;
      carry[s] = v >> 52;
    }
  }
}

// out := table[index] of kEntries entries of 8 K words, every entry read.
template <std::size_t K>
__attribute__((target("avx512f"))) void selectK(uint64_t* out, const uint64_t* table,
                                                uint64_t index) {
  __m512i acc[K];
  for (std::size_t z = 0; z < K; ++z) acc[z] = _mm512_setzero_si512();
  const __m512i want = _mm512_set1_epi64(static_cast<long long>(index));
  for (std::size_t j = 0; j < kEntries; ++j) {
    const __mmask8 hit =
        _mm512_cmpeq_epi64_mask(_mm512_set1_epi64(static_cast<long long>(j)), want);
    for (std::size_t z = 0; z < K; ++z)
      acc[z] = _mm512_mask_blend_epi64(hit, acc[z], _mm512_loadu_si512(table + 8 * (K * j + z)));
  }
  for (std::size_t z = 0; z < K; ++z) _mm512_storeu_si512(out + 8 * z, acc[z]);
}

using MulFn = void (*)(const std::array<Stream, 1>&, std::size_t);
using MulPairFn = void (*)(const std::array<Stream, 2>&, std::size_t);
using SelectFn = void (*)(uint64_t*, const uint64_t*, uint64_t);

template <std::size_t... K>
constexpr std::array<MulFn, sizeof...(K)> mulTable(std::index_sequence<K...>) {
  return {&mulK<K + 1, 1>...};
}
template <std::size_t... K>
constexpr std::array<MulPairFn, sizeof...(K)> mulPairTable(std::index_sequence<K...>) {
  return {&mulK<K + 1, 2>...};
}
template <std::size_t... K>
constexpr std::array<SelectFn, sizeof...(K)> selectTable(std::index_sequence<K...>) {
  return {&selectK<K + 1>...};
}
constexpr auto kMul = mulTable(std::make_index_sequence<kMaxVectors>{});
constexpr auto kMulPair = mulPairTable(std::make_index_sequence<kMaxPairVectors>{});
constexpr auto kSelect = selectTable(std::make_index_sequence<kMaxVectors>{});

// After a secret exponentiation: nothing of it left in the kernels' frames or the registers,
// also when a later allocation throws.
struct ScrubKernelsOnExit {
  ScrubKernelsOnExit() = default;
  ScrubKernelsOnExit(const ScrubKernelsOnExit&) = delete;
  ScrubKernelsOnExit& operator=(const ScrubKernelsOnExit&) = delete;
  ~ScrubKernelsOnExit() {
#ifdef PKIT_TEST_SEAMS
    if (skipScrub.load(std::memory_order_relaxed)) return;
#endif
    scrubKernelFrames();
    wipeVectorRegisters();
  }
};

// The fixed windows of the secret powers, for S streams: table[s] holds entries 0 (R mod m) and
// 1 (x R mod m); fills the rest, then acc[s] := x^e R mod m over every window of expLimbs
// limbs. pick[s]: one element of scratch.
template <std::size_t S>
void secretWindows(const std::array<const Montgomery52*, S>& M,
                   const std::array<uint64_t*, S>& table, const std::array<const uint64_t*, S>& e,
                   std::size_t expLimbs, const std::array<uint64_t*, S>& acc,
                   const std::array<uint64_t*, S>& pick) {
  const std::size_t d = M[0]->size();
  const auto product = [&](const std::array<uint64_t*, S>& r,
                           const std::array<const uint64_t*, S>& x,
                           const std::array<const uint64_t*, S>& y) {
    if constexpr (S == 1)
      M[0]->mul(r[0], x[0], y[0]);
    else
      Montgomery52::mulPair(*M[0], r[0], x[0], y[0], *M[1], r[1], x[1], y[1]);
  };
  for (std::size_t j = 2; j < kEntries; ++j) {
    std::array<uint64_t*, S> r;
    std::array<const uint64_t*, S> x, y;
    for (std::size_t s = 0; s < S; ++s) {
      r[s] = table[s] + j * d;
      x[s] = table[s] + (j - 1) * d;
      y[s] = table[s] + d;
    }
    product(r, x, y);
  }
  std::array<const uint64_t*, S> a, p;
  for (std::size_t s = 0; s < S; ++s) {
    a[s] = acc[s];
    p[s] = pick[s];
  }
  const SelectFn select = kSelect[d / 8 - 1];
  const std::size_t windows = (64 * expLimbs + kWindow - 1) / kWindow;
  for (std::size_t s = 0; s < S; ++s)
    select(acc[s], table[s], windowAt(e[s], expLimbs, (windows - 1) * kWindow));
  for (std::size_t w = windows - 1; w-- > 0;) {
    for (std::size_t i = 0; i < kWindow; ++i) product(acc, a, a);
    for (std::size_t s = 0; s < S; ++s)
      select(pick[s], table[s], windowAt(e[s], expLimbs, w * kWindow));
    product(acc, a, p);
  }
}
#endif  // PKIT_IFMA

}  // namespace

bool available() noexcept {
#ifdef PKIT_IFMA
  static const bool present = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512ifma");
  }();
  return present;
#else
  return false;
#endif
}

void toDigits(const uint64_t* limbs, std::size_t count, uint64_t* out, std::size_t digits) {
  for (std::size_t d = 0; d < digits; ++d) {
    const std::size_t bit = 52 * d, limb = bit / 64, off = bit % 64;
    uint64_t v = limb < count ? limbs[limb] >> off : 0;
    if (off > 12 && limb + 1 < count) v |= limbs[limb + 1] << (64 - off);
    out[d] = v & kMask52;
  }
}

void fromDigits(const uint64_t* in, std::size_t digits, uint64_t* limbs, std::size_t count) {
  std::fill(limbs, limbs + count, 0);
  for (std::size_t d = 0; d < digits; ++d) {
    const std::size_t bit = 52 * d, limb = bit / 64, off = bit % 64;
    if (limb < count) limbs[limb] |= in[d] << off;
    if (off > 12 && limb + 1 < count) limbs[limb + 1] |= in[d] >> (64 - off);
  }
}

bool Montgomery52::fits(const TBigInt& m) noexcept {
  // Below about 1280 bits GMP's own products are as fast (the rounds' chain of dependent steps
  // dominates).
  const std::size_t bits = mpz_sizeinbase(m.raw(), 2);
  return bits > kMinBits && (digitsFor(bits) + 7) / 8 <= kMaxVectors;
}

std::size_t Montgomery52::sizeForLimbs(std::size_t limbs) noexcept {
  return (digitsFor(64 * limbs) + 7) / 8 * 8;
}

bool Montgomery52::fitsLimbs(std::size_t limbs) noexcept {
  return limbs > 0 && sizeForLimbs(limbs) <= 8 * kMaxVectors;
}

bool pairable(const Montgomery52& a, const Montgomery52& b) noexcept {
  return a.digits() == b.digits() && a.size() <= 8 * kMaxPairVectors;
}

#ifdef PKIT_IFMA
void Montgomery52::init(const uint64_t* m, std::size_t limbs, std::size_t bits) {
  digits_ = digitsFor(bits);
  vectors_ = (digits_ + 7) / 8;
  limbs_ = limbs;
  w_ = Words(2 * size() + limbs + 7);
  offset_ = (64 - reinterpret_cast<std::uintptr_t>(w_.data()) % 64) % 64 / 8;
  std::copy(m, m + limbs, block() + 2 * size());
  toDigits(m, limbs, block(), size());
  uint64_t inv = md()[0];  // m0 is its own inverse to 3 bits; each step doubles the bits
  for (int i = 0; i < 5; ++i) inv *= 2 - md()[0] * inv;
  k0_ = (0 - inv) & kMask52;
}

Montgomery52::Montgomery52(const TBigInt& m) {
  static_assert(sizeof(mp_limb_t) == sizeof(uint64_t));
  init(mpz_limbs_read(m.raw()), mpz_size(m.raw()), mpz_sizeinbase(m.raw(), 2));
}

Montgomery52::Montgomery52(const uint64_t* m, std::size_t limbs, bool secret) {
  init(m, limbs, 64 * limbs);
  // R^2 = 2^(104 digits) as limbs, reduced mod m.
  const std::size_t len = 2 * 52 * digits_ / 64 + 1;
  Words num(len), rr(limbs);
  num[len - 1] = uint64_t{1} << (2 * 52 * digits_ % 64);
  const auto ssize = static_cast<mp_size_t>(limbs), slen = static_cast<mp_size_t>(len);
  if (secret) {
    Words scratch(
        static_cast<std::size_t>(std::max<mp_size_t>(mpn_sec_div_r_itch(slen, ssize), 1)));
    mpn_sec_div_r(num.data(), slen, mLimbs(), ssize, scratch.data());
    std::copy(num.data(), num.data() + limbs, rr.data());
  } else {
    Words quotient(len - limbs + 1);
    mpn_tdiv_qr(quotient.data(), rr.data(), 0, num.data(), slen, mLimbs(), ssize);
  }
  toDigits(rr.data(), limbs, block() + size(), size());
}

void Montgomery52::enter(const TBigInt& v, uint64_t* out) const {
  const std::size_t n = limbs();
  mpz_srcptr src = v.raw();
  TBigInt reduced;
  if (mpz_sgn(src) < 0 || mpz_size(src) > n) {
    mpz_t mv;
    mpz_fdiv_r(reduced.raw(), src, mpz_roinit_n(mv, mLimbs(), static_cast<mp_size_t>(n)));
    src = reduced.raw();
  }
  // v 2^(52 digits) as limbs, then its remainder by the side-channel silent division.
  const std::size_t shift = 52 * digits_, size = n + shift / 64 + 1;
  Words x(size);
  const std::size_t have = mpz_size(src);
  std::copy(mpz_limbs_read(src), mpz_limbs_read(src) + have, x.data() + shift / 64);
  if (shift % 64 != 0)
    mpn_lshift(x.data() + shift / 64, x.data() + shift / 64, static_cast<mp_size_t>(n + 1),
               static_cast<unsigned>(shift % 64));
  const auto nn = static_cast<mp_size_t>(n);
  Words scratch(static_cast<std::size_t>(mpn_sec_div_r_itch(static_cast<mp_size_t>(size), nn)));
  mpn_sec_div_r(x.data(), static_cast<mp_size_t>(size), mLimbs(), nn, scratch.data());
  toDigits(x.data(), n, out, this->size());
}

void Montgomery52::enterLimbs(const uint64_t* x, uint64_t* out) const {
  Words xd(size());
  toDigits(x, limbs(), xd.data(), size());
  mul(out, xd.data(), rr());
}

void Montgomery52::leaveLimbs(const uint64_t* x, uint64_t* out) const {
  // x R^-1 = (x 1 + q m) / R < m + 1: at most one m to take away.
  Words one(size()), y(size()), b(limbs());
  one[0] = 1;
  mul(y.data(), x, one.data());
  const auto n = static_cast<mp_size_t>(limbs());
  fromDigits(y.data(), size(), out, limbs());
  const mp_limb_t borrow = mpn_sub_n(b.data(), out, mLimbs(), n);
  mpn_cnd_swap(1 - borrow, out, b.data(), n);  // out >= m: take out - m
}

void Montgomery52::leave(const uint64_t* x, TBigInt& out) const {
  const auto n = static_cast<mp_size_t>(limbs());
  Words a(limbs());
  leaveLimbs(x, a.data());
  TBigInt result;  // out may be m
  mp_limb_t* d = mpz_limbs_write(result.raw(), n);
  std::copy(a.data(), a.data() + limbs(), d);
  mpz_limbs_finish(result.raw(), n);
  mpz_swap(out.raw(), result.raw());
}

void Montgomery52::mul(uint64_t* r, const uint64_t* x, const uint64_t* y) const {
  kMul[vectors_ - 1]({Stream{r, x, y, md(), k0_}}, digits_);
}

void Montgomery52::mulPair(const Montgomery52& A, uint64_t* rA, const uint64_t* xA,
                           const uint64_t* yA, const Montgomery52& B, uint64_t* rB,
                           const uint64_t* xB, const uint64_t* yB) {
  kMulPair[A.vectors_ - 1]({Stream{rA, xA, yA, A.md(), A.k0_}, Stream{rB, xB, yB, B.md(), B.k0_}},
                           A.digits_);
}

void powSecret(TBigInt& a, const TBigInt& e, const TBigInt& m) {
  const ScrubKernelsOnExit scrub;
  const Montgomery52 mont(m);
  const std::size_t d = mont.size();
  // The table holds a^0 .. a^31 in Montgomery form; wiped with the accumulators.
  Words table(kEntries * d), acc(d), pick(d);
  TBigInt one;
  mpz_set_ui(one.raw(), 1);
  mont.enter(one, table.data());
  mont.enter(a, table.data() + d);
  // Windows from the top of e's limbs; their number depends on the limb count alone.
  secretWindows<1>({&mont}, {table.data()}, {mpz_limbs_read(e.raw())}, mpz_size(e.raw()),
                   {acc.data()}, {pick.data()});
  mont.leave(acc.data(), a);
}

void powSecretPair(const Montgomery52& A, const uint64_t* xA, const uint64_t* eA, uint64_t* rA,
                   const Montgomery52& B, const uint64_t* xB, const uint64_t* eB, uint64_t* rB,
                   std::size_t expLimbs) {
  const ScrubKernelsOnExit scrub;
  const std::size_t d = A.size();
  Words tA(kEntries * d), tB(kEntries * d), accA(d), accB(d), pA(d), pB(d), one(A.limbs()),
      oneB(B.limbs());
  one[0] = oneB[0] = 1;
  // Entry 0 is 1 in Montgomery form, entry 1 x R.
  A.enterLimbs(one.data(), tA.data());
  B.enterLimbs(oneB.data(), tB.data());
  A.enterLimbs(xA, tA.data() + d);
  B.enterLimbs(xB, tB.data() + d);
  secretWindows<2>({&A, &B}, {tA.data(), tB.data()}, {eA, eB}, expLimbs, {accA.data(), accB.data()},
                   {pA.data(), pB.data()});
  A.leaveLimbs(accA.data(), rA);
  B.leaveLimbs(accB.data(), rB);
}

void powPublic(const Montgomery52& M, const uint64_t* x, const uint64_t* e, std::size_t eLimbs,
               uint64_t* r) {
  const std::size_t d = M.size();
  Words base(d), acc(d);
  M.enterLimbs(x, base.data());
  std::copy(base.data(), base.data() + d, acc.data());
  std::size_t bits = eLimbs * 64;
  while (bits > 0 && ((e[(bits - 1) / 64] >> ((bits - 1) % 64)) & 1) == 0) --bits;
  for (std::size_t bit = bits - 1; bit-- > 0;) {
    M.mul(acc.data(), acc.data(), acc.data());
    if ((e[bit / 64] >> (bit % 64)) & 1) M.mul(acc.data(), acc.data(), base.data());
  }
  M.leaveLimbs(acc.data(), r);
}

#else
// Without the instructions (or without 64-bit limbs) nothing calls these: available() is false.
void Montgomery52::init(const uint64_t*, std::size_t, std::size_t) {
  throw nxexception("No 52-bit multiply-add");
}
Montgomery52::Montgomery52(const TBigInt&) {
  init(nullptr, 0, 0);
}
Montgomery52::Montgomery52(const uint64_t* m, std::size_t limbs, bool) {
  init(m, limbs, 0);
}
void Montgomery52::enter(const TBigInt&, uint64_t*) const {}
void Montgomery52::enterLimbs(const uint64_t*, uint64_t*) const {}
void Montgomery52::leaveLimbs(const uint64_t*, uint64_t*) const {}
void Montgomery52::leave(const uint64_t*, TBigInt&) const {}
void Montgomery52::mul(uint64_t*, const uint64_t*, const uint64_t*) const {}
void Montgomery52::mulPair(const Montgomery52&, uint64_t*, const uint64_t*, const uint64_t*,
                           const Montgomery52&, uint64_t*, const uint64_t*, const uint64_t*) {}
void powSecret(TBigInt&, const TBigInt&, const TBigInt&) {
  throw nxexception("No 52-bit multiply-add");
}
void powSecretPair(const Montgomery52&, const uint64_t*, const uint64_t*, uint64_t*,
                   const Montgomery52&, const uint64_t*, const uint64_t*, uint64_t*, std::size_t) {}
void powPublic(const Montgomery52&, const uint64_t*, const uint64_t*, std::size_t, uint64_t*) {}
#endif

}  // namespace pkit::ifma

#ifdef PKIT_TEST_SEAMS
void pkit::testseam::ifmaSkipScrub(bool skip) noexcept {
  pkit::ifma::skipScrub.store(skip);
}
#endif

#if defined(PKIT_IFMA) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
