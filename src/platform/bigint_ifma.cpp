#include "platform/bigint_ifma.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/wipe.h"

#if defined(__x86_64__) && !defined(_WIN32)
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
namespace {

constexpr uint64_t kMask52 = (uint64_t{1} << 52) - 1;
// Eight digits a vector; up to ten vectors (80 digits, 4160 bits).
constexpr std::size_t kMaxVectors = 10;
constexpr std::size_t kMinBits = 1280;

std::size_t vectorsFor(std::size_t bits) {
  // R >= 4 m: 52 size() >= bits + 2.
  return (bits + 2 + 415) / 416;
}

#ifdef PKIT_IFMA
// r := a b R^-1 mod m, word-serial over b's digits. Three accumulators, shifted down one digit
// a round together: P takes the products a b_i, which do not wait for anything; L and H the low
// and high halves of m q_i. Only q_i's chain is serial (lane 0 of the three sums, times -m^-1,
// the products by q_i into L and H, the shift), the carry out of lane 0 kept in a scalar. The
// high halves belong one digit up, so they multiply a and m moved up one lane (A1, M1). The
// lanes hold sums of up to four 52-bit halves a round for at most 80 rounds (below 2^61): no
// lane overflows before the carries are propagated at the end.
__attribute__((target("avx512f"))) inline uint64_t lane0(const __m512i& v) {
  return static_cast<uint64_t>(_mm_cvtsi128_si64(_mm512_castsi512_si128(v)));
}

template <std::size_t K>
__attribute__((target("avx512f,avx512ifma"))) void mulK(uint64_t* r, const uint64_t* a,
                                                        const uint64_t* b, const uint64_t* m,
                                                        uint64_t k0) {
  const __m512i zero = _mm512_setzero_si512();
  __m512i A[K], M[K], A1[K + 1], M1[K + 1], P[K + 1], L[K], H[K + 1];
  for (std::size_t z = 0; z < K; ++z) {
    A[z] = _mm512_loadu_si512(a + 8 * z);
    M[z] = _mm512_loadu_si512(m + 8 * z);
  }
  for (std::size_t z = 0; z <= K; ++z) {
    A1[z] = _mm512_alignr_epi64(z < K ? A[z] : zero, z > 0 ? A[z - 1] : zero, 7);
    M1[z] = _mm512_alignr_epi64(z < K ? M[z] : zero, z > 0 ? M[z - 1] : zero, 7);
    P[z] = H[z] = zero;
    if (z < K) L[z] = zero;
  }
  const uint64_t m0 = m[0];
  uint64_t carry = 0;
  for (std::size_t i = 0; i < 8 * K; ++i) {
    const __m512i bi = _mm512_set1_epi64(static_cast<long long>(b[i]));
    for (std::size_t z = 0; z < K; ++z) P[z] = _mm512_madd52lo_epu64(P[z], A[z], bi);
    for (std::size_t z = 0; z <= K; ++z) P[z] = _mm512_madd52hi_epu64(P[z], A1[z], bi);
    const uint64_t t0 = lane0(P[0]) + carry + lane0(L[0]) + lane0(H[0]);
    const uint64_t q = (t0 * k0) & kMask52;
    const __m512i qv = _mm512_set1_epi64(static_cast<long long>(q));
    for (std::size_t z = 0; z < K; ++z) L[z] = _mm512_madd52lo_epu64(L[z], M[z], qv);
    for (std::size_t z = 0; z <= K; ++z) H[z] = _mm512_madd52hi_epu64(H[z], M1[z], qv);
    // Lane 0 now sums to a multiple of 2^52: drop it, keeping its top for the next lane 0.
    carry = (t0 + ((m0 * q) & kMask52)) >> 52;
    for (std::size_t z = 0; z < K; ++z) {
      P[z] = _mm512_alignr_epi64(P[z + 1], P[z], 1);
      H[z] = _mm512_alignr_epi64(H[z + 1], H[z], 1);
      L[z] = _mm512_alignr_epi64(z + 1 < K ? L[z + 1] : zero, L[z], 1);
    }
    P[K] = _mm512_alignr_epi64(zero, P[K], 1);
    H[K] = _mm512_alignr_epi64(zero, H[K], 1);
  }
  alignas(64) uint64_t t[8 * K];
  for (std::size_t z = 0; z < K; ++z)
    _mm512_store_si512(t + 8 * z, _mm512_add_epi64(P[z], _mm512_add_epi64(L[z], H[z])));
  for (std::size_t j = 0; j < 8 * K; ++j) {
    const uint64_t v = t[j] + carry;
    r[j] = v & kMask52;
    carry = v >> 52;
  }
}

// out := table[index] of count entries of 8 K words, every entry read.
template <std::size_t K>
__attribute__((target("avx512f"))) void selectK(uint64_t* out, const uint64_t* table,
                                                std::size_t count, uint64_t index) {
  __m512i acc[K];
  for (std::size_t z = 0; z < K; ++z) acc[z] = _mm512_setzero_si512();
  const __m512i want = _mm512_set1_epi64(static_cast<long long>(index));
  for (std::size_t j = 0; j < count; ++j) {
    const __mmask8 hit =
        _mm512_cmpeq_epi64_mask(_mm512_set1_epi64(static_cast<long long>(j)), want);
    for (std::size_t z = 0; z < K; ++z)
      acc[z] = _mm512_mask_blend_epi64(hit, acc[z], _mm512_loadu_si512(table + 8 * (K * j + z)));
  }
  for (std::size_t z = 0; z < K; ++z) _mm512_storeu_si512(out + 8 * z, acc[z]);
}

using MulFn = void (*)(uint64_t*, const uint64_t*, const uint64_t*, const uint64_t*, uint64_t);

using SelectFn = void (*)(uint64_t*, const uint64_t*, std::size_t, uint64_t);

template <std::size_t... K>
constexpr std::array<MulFn, sizeof...(K)> mulTable(std::index_sequence<K...>) {
  return {&mulK<K + 1>...};
}
template <std::size_t... K>
constexpr std::array<SelectFn, sizeof...(K)> selectTable(std::index_sequence<K...>) {
  return {&selectK<K + 1>...};
}
constexpr auto kMul = mulTable(std::make_index_sequence<kMaxVectors>{});
constexpr auto kSelect = selectTable(std::make_index_sequence<kMaxVectors>{});
#endif

}  // namespace

bool available() noexcept {
#ifdef PKIT_IFMA
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512ifma");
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
  // Below about 1280 bits GMP's own products are as fast (1024 bits: 24 digits where 20 would
  // do, and the rounds' chain of dependent steps dominates).
  const std::size_t bits = mpz_sizeinbase(m.raw(), 2);
  return bits > kMinBits && vectorsFor(bits) <= kMaxVectors;
}

#ifdef PKIT_IFMA
Montgomery52::Montgomery52(const TBigInt& m)
    : m_(m), digits_(8 * vectorsFor(mpz_sizeinbase(m.raw(), 2))), md_(digits_) {
  static_assert(sizeof(mp_limb_t) == sizeof(uint64_t));
  toDigits(mpz_limbs_read(m.raw()), mpz_size(m.raw()), md_.data(), digits_);
  uint64_t inv = md_[0];  // m0 is its own inverse to 3 bits; each step doubles the bits
  for (int i = 0; i < 5; ++i) inv *= 2 - md_[0] * inv;
  k0_ = (0 - inv) & kMask52;
}

void Montgomery52::enter(const TBigInt& v, uint64_t* out) const {
  const std::size_t n = mpz_size(m_.raw());
  mpz_srcptr src = v.raw();
  TBigInt reduced;
  if (mpz_sgn(src) < 0 || mpz_size(src) > n) {
    mpz_fdiv_r(reduced.raw(), src, m_.raw());
    src = reduced.raw();
  }
  // v 2^(52 digits) as limbs, then its remainder by the side-channel silent division.
  const std::size_t shift = 52 * digits_, size = n + shift / 64 + 1;
  std::vector<uint64_t> x(size, 0);
  const std::size_t have = mpz_size(src);
  std::copy(mpz_limbs_read(src), mpz_limbs_read(src) + have, x.begin() + shift / 64);
  if (shift % 64 != 0)
    mpn_lshift(x.data() + shift / 64, x.data() + shift / 64, static_cast<mp_size_t>(n + 1),
               static_cast<unsigned>(shift % 64));
  const auto nn = static_cast<mp_size_t>(n);
  std::vector<uint64_t> scratch(
      static_cast<std::size_t>(mpn_sec_div_r_itch(static_cast<mp_size_t>(size), nn)));
  mpn_sec_div_r(x.data(), static_cast<mp_size_t>(size), mpz_limbs_read(m_.raw()), nn,
                scratch.data());
  toDigits(x.data(), n, out, digits_);
  secureWipe(x.data(), x.size() * sizeof(uint64_t));
  secureWipe(scratch.data(), scratch.size() * sizeof(uint64_t));
}

void Montgomery52::mul(uint64_t* r, const uint64_t* x, const uint64_t* y) const {
  kMul[digits_ / 8 - 1](r, x, y, md_.data(), k0_);
}

void Montgomery52::leave(const uint64_t* x, TBigInt& out) const {
  // x R^-1 = (x 1 + q m) / R < m + 1: at most one m to take away.
  std::vector<uint64_t> one(digits_, 0), y(digits_);
  one[0] = 1;
  mul(y.data(), x, one.data());
  const auto n = static_cast<mp_size_t>(mpz_size(m_.raw()));
  std::vector<mp_limb_t> a(static_cast<std::size_t>(n)), b(static_cast<std::size_t>(n));
  fromDigits(y.data(), digits_, a.data(), a.size());
  const mp_limb_t borrow = mpn_sub_n(b.data(), a.data(), mpz_limbs_read(m_.raw()), n);
  mpn_cnd_swap(1 - borrow, a.data(), b.data(), n);  // a >= m: take a - m
  TBigInt result;                                   // out may be m
  mp_limb_t* d = mpz_limbs_write(result.raw(), n);
  std::copy(a.begin(), a.end(), d);
  mpz_limbs_finish(result.raw(), n);
  mpz_swap(out.raw(), result.raw());
  secureWipe(y.data(), y.size() * sizeof(uint64_t));
  secureWipe(a.data(), a.size() * sizeof(mp_limb_t));
  secureWipe(b.data(), b.size() * sizeof(mp_limb_t));
}

#else
// Without the instructions nothing calls these (available() is false).
Montgomery52::Montgomery52(const TBigInt& m) : m_(m), digits_(0), k0_(0) {
  throw nxexception("No 52-bit multiply-add");
}
void Montgomery52::enter(const TBigInt&, uint64_t*) const {}
void Montgomery52::mul(uint64_t*, const uint64_t*, const uint64_t*) const {}
void Montgomery52::leave(const uint64_t*, TBigInt&) const {}
#endif

void powSecret(TBigInt& a, const TBigInt& e, const TBigInt& m) {
#ifndef PKIT_IFMA
  (void)a, (void)e, (void)m;
  throw nxexception("No 52-bit multiply-add");
#else
  const Montgomery52 mont(m);
  const std::size_t d = mont.size();
  constexpr std::size_t kWindow = 5, kEntries = std::size_t{1} << kWindow;
  // The table holds a^0 .. a^31 in Montgomery form; wiped with the accumulators.
  std::vector<uint64_t> table(kEntries * d), acc(d), pick(d);
  TBigInt one;
  mpz_set_ui(one.raw(), 1);
  mont.enter(one, table.data());
  mont.enter(a, table.data() + d);
  for (std::size_t j = 2; j < kEntries; ++j)
    mont.mul(table.data() + j * d, table.data() + (j - 1) * d, table.data() + d);
  // Windows from the top of e's limbs; their number depends on the limb count alone.
  const std::size_t limbs = mpz_size(e.raw());
  const mp_limb_t* el = mpz_limbs_read(e.raw());
  const std::size_t bits = 64 * limbs, windows = (bits + kWindow - 1) / kWindow;
  auto digitAt = [&](std::size_t w) {
    const std::size_t bit = w * kWindow, limb = bit / 64, off = bit % 64;
    uint64_t v = el[limb] >> off;
    if (off + kWindow > 64 && limb + 1 < limbs) v |= el[limb + 1] << (64 - off);
    return v & (kEntries - 1);
  };
  const SelectFn select = kSelect[d / 8 - 1];
  select(acc.data(), table.data(), kEntries, digitAt(windows - 1));
  for (std::size_t w = windows - 1; w > 0;) {
    --w;
    for (std::size_t i = 0; i < kWindow; ++i) mont.mul(acc.data(), acc.data(), acc.data());
    select(pick.data(), table.data(), kEntries, digitAt(w));
    mont.mul(acc.data(), acc.data(), pick.data());
  }
  mont.leave(acc.data(), a);
  secureWipe(table.data(), table.size() * sizeof(uint64_t));
  secureWipe(acc.data(), acc.size() * sizeof(uint64_t));
  secureWipe(pick.data(), pick.size() * sizeof(uint64_t));
#endif
}

}  // namespace pkit::ifma

#if defined(PKIT_IFMA) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
