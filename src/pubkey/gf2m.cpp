#include "pubkey/gf2m.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <type_traits>
#include <utility>

#include "der/builder.h"
#include "der/integer_reader.h"
#include "der/reader.h"
#include "pubkey/gf2m_internal.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PKIT_HAVE_X86 1
#endif

namespace pkit {
namespace {

constexpr int kWords = 44;
constexpr int kBits = kWords * 32;

// The highest word index an operation of this field may touch, kept inside the element.
int topWord(const Tfield& f) {
  return std::clamp(f._Gfdegree, 0, kWords - 1);
}

void setBit(TGF2element& x, int64_t pos) {
  if (pos >= 0 && pos < kBits) x[pos >> 5] |= uint32_t{1} << (pos & 31);
}

// XOR of v, placed with its bit 0 at bit position pos (which may be negative), into x.
void xorWordAt(TGF2element& x, uint32_t v, int64_t pos) {
  if (v == 0) return;
  int64_t w = pos >> 5;  // arithmetic shift: floor
  int s = static_cast<int>(pos & 31);
  if (w >= 0 && w < kWords) x[w] ^= v << s;
  if (s != 0 && w + 1 >= 0 && w + 1 < kWords) x[w + 1] ^= v >> (32 - s);
}

// Whether words 0.._Gfdegree hold a value below t^m and all other words are zero; the fast
// paths take only such inputs, everything else goes the plain way.
bool reducedBelow(const TGF2element& x, int bits) {
  int w = bits >> 5;
  if (w >= kWords) return true;
  if ((x[w] >> (bits & 31)) != 0) return false;
  for (int i = w + 1; i < kWords; ++i)
    if (x[i] != 0) return false;
  return true;
}

uint16_t squareEntry(unsigned b) {
  uint16_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (b & (1u << i)) r = static_cast<uint16_t>(r | (1u << (2 * i)));
  return r;
}

struct SquareTable {
  uint16_t v[256];
  SquareTable() {
    for (unsigned b = 0; b < 256; ++b) v[b] = squareEntry(b);
  }
};
const SquareTable kSquare;

TGF2element reduceGeneric(const Tfield& f, TGF2element c) {
  const int m = f.Fdegree;
  if (gf2DegreeWide(f.primitive_poly) != m) return TGF2element{};
  for (;;) {
    int32_t d = gf2DegreeWide(c);
    if (d < m || d < 0) break;
    TGF2element shifted{};
    // primitive_poly * t^(d - m), over the whole element
    int shift = d - m;
    for (int i = kWords - 1; i >= 0; --i) {
      uint32_t v = f.primitive_poly[i];
      if (v) xorWordAt(shifted, v, int64_t{32} * i + shift);
    }
    c = gf2AddWide(c, shifted);
  }
  TGF2element r{};
  for (int i = 0; i <= topWord(f); ++i) r[i] = c[i];
  return r;
}

}  // namespace

void initField(Tfield& field, int32_t m, int32_t l, int32_t j, int32_t k) {
  field = Tfield{};
  field.Fdegree = m;
  field.Fk = k;
  field.Fj = j;
  field.Fl = l;
  field._Gfdegree = m / 32;
  if (k >= 1) {
    setBit(field.elone, 0);
    setBit(field.primitive_poly, m);
    setBit(field.primitive_poly, k);
    if (j != 0) setBit(field.primitive_poly, j);
    if (l != 0) setBit(field.primitive_poly, l);
    setBit(field.primitive_poly, 0);
    return;
  }
  // Normal-basis variant: f_m of the recurrence f(i+1) = t f(i) + f(i-1), f0 = 1, f1 = t + 1.
  TGF2element prev{}, cur{};
  prev[0] = 1;
  cur[0] = 3;
  for (int32_t i = 1; i < m && i < kBits; ++i) {
    TGF2element next = gf2ShiftLeft(field, cur, 1);
    next = gf2AddWide(next, prev);
    prev = cur;
    cur = next;
  }
  field.primitive_poly = cur;
  for (int32_t b = 0; b < m && b < kBits; ++b) setBit(field.elone, b);
}

TGF2element hexToGF2(const Tfield& field, const std::string& hex) {
  (void)field;
  TGF2element r{};
  std::size_t end = hex.size();
  int w = 0;
  while (end > 0 && w < kWords) {
    std::size_t begin = end >= 8 ? end - 8 : 0;
    uint32_t v = 0;
    for (std::size_t i = begin; i < end; ++i) {
      char c = hex[i];
      uint32_t d = 0;
      if (c >= '0' && c <= '9')
        d = static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        d = static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        d = static_cast<uint32_t>(c - 'A' + 10);
      v = (v << 4) | d;
    }
    r[w++] = v;
    end = begin;
  }
  return r;
}

bool gf2Equal(const Tfield& field, const TGF2element& x, const TGF2element& y) {
  for (int i = 0; i <= topWord(field); ++i)
    if (x[i] != y[i]) return false;
  return true;
}

bool gf2IsZero(const Tfield& field, const TGF2element& x) {
  for (int i = 0; i <= topWord(field); ++i)
    if (x[i] != 0) return false;
  return true;
}

TGF2element gf2Add(const Tfield& field, const TGF2element& x, const TGF2element& y) {
  TGF2element r{};
  for (int i = 0; i <= topWord(field); ++i) r[i] = x[i] ^ y[i];
  return r;
}

TGF2element gf2AddWide(const TGF2element& x, const TGF2element& y) {
  TGF2element r;
  for (int i = 0; i < kWords; ++i) r[i] = x[i] ^ y[i];
  return r;
}

TGF2element gf2ShiftLeft(const Tfield& field, const TGF2element& x, int32_t n) {
  (void)field;
  TGF2element r{};
  if (n < 0) return x;
  for (int i = kWords - 1; i >= 0; --i)
    if (x[i]) xorWordAt(r, x[i], int64_t{32} * i + n);
  return r;
}

int32_t gf2Degree(const Tfield& field, const TGF2element& x) {
  for (int i = std::min(topWord(field) + 1, kWords - 1); i >= 0; --i)
    if (x[i]) return 32 * i + 31 - __builtin_clz(x[i]);
  return -1;
}

int32_t gf2DegreeWide(const TGF2element& x) {
  for (int i = kWords - 1; i >= 0; --i)
    if (x[i]) return 32 * i + 31 - __builtin_clz(x[i]);
  return -1;
}

// ---- the plain algorithms -------------------------------------------------------------------

namespace gf2reference {

TGF2element reduce(const Tfield& f, const TGF2element& c) {
  const int m = f.Fdegree;
  if (f.Fk < 1) return reduceGeneric(f, c);
  if (m < 2) return TGF2element{};
  const bool trinomial = f.Fj == 0;
  int64_t t = trinomial ? 2 * int64_t{m} - 1 : kBits - 1;
  t = std::min<int64_t>(t, kBits - 1);
  const int emax = trinomial ? f.Fk : f.Fl;
  const int step = m - emax;
  if (step <= 0) return TGF2element{};
  int exps[3] = {f.Fk, f.Fj, f.Fl};
  const int nexp = trinomial ? 1 : 3;
  TGF2element buf = c;
  auto fold = [&](uint32_t v, int64_t base) {
    xorWordAt(buf, v, base - m);
    for (int i = 0; i < nexp; ++i) xorWordAt(buf, v, base - m + exps[i]);
  };
  while (t >= m) {
    int64_t lo = std::max<int64_t>(m, t - step + 1);
    int64_t loWord = lo >> 5;
    for (int64_t w = t >> 5; w > loWord; --w) {
      uint32_t v = buf[w];
      buf[w] = 0;
      fold(v, 32 * w);
    }
    uint32_t keep = (uint32_t{1} << (lo & 31)) - 1;
    uint32_t v = buf[loWord] & ~keep;
    buf[loWord] &= keep;
    fold(v, 32 * loWord);
    t -= step;
  }
  TGF2element r{};
  for (int i = 0; i <= topWord(f); ++i) r[i] = buf[i];
  return r;
}

TGF2element square(const Tfield& f, const TGF2element& x) {
  TGF2element c{};
  for (int w = 0; w <= topWord(f); ++w) {
    uint32_t v = x[w];
    uint32_t lo = kSquare.v[v & 0xFF] ^ (uint32_t{kSquare.v[(v >> 8) & 0xFF]} << 16);
    uint32_t hi = kSquare.v[(v >> 16) & 0xFF] ^ (uint32_t{kSquare.v[v >> 24]} << 16);
    if (2 * w < kWords) c[2 * w] = lo;
    if (2 * w + 1 < kWords) c[2 * w + 1] = hi;
  }
  return reduce(f, c);
}

TGF2element mulComb(const Tfield& f, const TGF2element& x, const TGF2element& y) {
  const int g = topWord(f);
  const int span = std::min(g + 2, kWords);
  TGF2element tab[16];
  tab[0] = TGF2element{};
  tab[1] = TGF2element{};
  for (int i = 0; i <= g; ++i) tab[1][i] = y[i];
  for (int u = 2; u < 16; u *= 2) {
    tab[u] = TGF2element{};
    for (int i = span - 1; i >= 0; --i)
      tab[u][i] = (tab[u / 2][i] << 1) | (i > 0 ? tab[u / 2][i - 1] >> 31 : 0);
  }
  for (int u = 3; u < 16; ++u) {
    if ((u & (u - 1)) == 0) continue;
    int hib = 1 << (31 - __builtin_clz(static_cast<unsigned>(u)));
    tab[u] = gf2AddWide(tab[hib], tab[u ^ hib]);
  }
  TGF2element c{};
  for (int p = 7; p >= 0; --p) {
    for (int w = 0; w <= g; ++w) {
      unsigned u = (x[w] >> (4 * p)) & 15u;
      if (u == 0) continue;
      for (int i = 0; i < span && w + i < kWords; ++i) c[w + i] ^= tab[u][i];
    }
    if (p != 0) {
      for (int i = kWords - 1; i > 0; --i) c[i] = (c[i] << 4) | (c[i - 1] >> 28);
      c[0] <<= 4;
    }
  }
  return reduce(f, c);
}

TGF2element inverse(const Tfield& f, const TGF2element& x) {
  TGF2element u = x, v = f.primitive_poly, g1{}, g2{};
  g1[0] = 1;
  for (;;) {
    int32_t du = gf2Degree(f, u);
    if (du == 0) break;
    const int32_t dv = gf2Degree(f, v);
    if (du < 0 || dv < 0) return TGF2element{};  // not invertible
    int32_t j = du - dv;
    if (j < 0) {
      std::swap(u, v);
      std::swap(g1, g2);
      j = -j;
    }
    u = gf2AddWide(u, gf2ShiftLeft(f, v, j));
    g1 = gf2AddWide(g1, gf2ShiftLeft(f, g2, j));
  }
  TGF2element r{};
  for (int i = 0; i <= topWord(f); ++i) r[i] = g1[i];
  return r;
}

}  // namespace gf2reference

// ---- word-level fast path -------------------------------------------------------------------

namespace gf2fast {

#ifdef PKIT_TEST_SEAMS
namespace testseam {
std::atomic<bool> portableForced{false};
}  // namespace testseam
#endif

namespace {

#define PKIT_FORCE_INLINE inline __attribute__((always_inline))

// Calls f(integral_constant<int, I>) for I = 0 .. N-1, so every index and shift inside is a
// compile-time constant and the loop is gone.
template <int N, class F>
PKIT_FORCE_INLINE void unrolled(F&& f) {
  [&]<int... I>(std::integer_sequence<int, I...>) {
    (f(std::integral_constant<int, I>{}), ...);
  }
  (std::make_integer_sequence<int, N>{});
}

// ---- portable multiplication ----------------------------------------------------------------

// The 4-bit comb on 64-bit words. Each digit of a picks its sum of b, 2b, 4b and 8b by masks
// rather than by indexing a table, so neither the time nor the memory accesses depend on the
// operands (they may be secret coordinates). Writes 2 NW words.
template <int NW>
PKIT_FORCE_INLINE void mulPortable(uint64_t* r, const uint64_t* a, const uint64_t* b) {
  uint64_t sh[4][NW + 1];
  for (int i = 0; i < NW; ++i) sh[0][i] = b[i];
  sh[0][NW] = 0;
  for (int k = 1; k < 4; ++k)
    for (int i = NW; i >= 0; --i)
      sh[k][i] = (sh[0][i] << k) | (i > 0 ? sh[0][i - 1] >> (64 - k) : 0);
  uint64_t c[2 * NW + 1] = {};
  for (int p = 15; p >= 0; --p) {
    for (int w = 0; w < NW; ++w) {
      const uint64_t u = a[w] >> (4 * p);
      const uint64_t m0 = 0 - (u & 1), m1 = 0 - ((u >> 1) & 1), m2 = 0 - ((u >> 2) & 1),
                     m3 = 0 - ((u >> 3) & 1);
      for (int i = 0; i <= NW; ++i)
        c[w + i] ^= (m0 & sh[0][i]) ^ (m1 & sh[1][i]) ^ (m2 & sh[2][i]) ^ (m3 & sh[3][i]);
    }
    if (p != 0) {
      for (int i = 2 * NW; i > 0; --i) c[i] = (c[i] << 4) | (c[i - 1] >> 60);
      c[0] <<= 4;
    }
  }
  for (int i = 0; i < 2 * NW; ++i) r[i] = c[i];
}

PKIT_FORCE_INLINE uint64_t spread32(uint32_t x) {
  uint64_t v = x;
  v = (v | (v << 16)) & 0x0000FFFF0000FFFFull;
  v = (v | (v << 8)) & 0x00FF00FF00FF00FFull;
  v = (v | (v << 4)) & 0x0F0F0F0F0F0F0F0Full;
  v = (v | (v << 2)) & 0x3333333333333333ull;
  v = (v | (v << 1)) & 0x5555555555555555ull;
  return v;
}

// Writes 2 NW words.
template <int NW>
PKIT_FORCE_INLINE void sqrPortable(uint64_t* r, const uint64_t* a) {
  for (int i = 0; i < NW; ++i) {
    r[2 * i] = spread32(static_cast<uint32_t>(a[i]));
    r[2 * i + 1] = spread32(static_cast<uint32_t>(a[i] >> 32));
  }
}

// ---- carry-less multiplication ----------------------------------------------------------------

#ifdef PKIT_HAVE_X86
#define PKIT_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))
#define PKIT_CLMUL_INLINE PKIT_CLMUL_TARGET PKIT_FORCE_INLINE

PKIT_CLMUL_INLINE __m128i clmul(__m128i x, __m128i y) {
  return _mm_clmulepi64_si128(x, y, 0x00);
}

PKIT_CLMUL_INLINE __m128i loadWord(const uint64_t* p) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// Products as 2 N - 1 128-bit values, value k standing at word k (its high half overlapping
// word k + 1): no carries to move between the terms until the end. Operand words sit in the
// low halves, so the sums of Karatsuba stay in vector registers.
// Karatsuba: with a = a0 + a1 t^(64 H), a b = a0 b0 + ((a0 + a1)(b0 + b1) - a0 b0 - a1 b1)
// t^(64 H) + a1 b1 t^(128 H), three half-size products for four; three words take six.
template <int N>
PKIT_CLMUL_INLINE void karatsuba(const __m128i* a, const __m128i* b, __m128i* acc) {
  if constexpr (N == 1) {
    acc[0] = clmul(a[0], b[0]);
  } else if constexpr (N == 2) {
    const __m128i lo = clmul(a[0], b[0]), hi = clmul(a[1], b[1]);
    const __m128i mid = clmul(_mm_xor_si128(a[0], a[1]), _mm_xor_si128(b[0], b[1]));
    acc[0] = lo;
    acc[1] = _mm_xor_si128(mid, _mm_xor_si128(lo, hi));
    acc[2] = hi;
  } else if constexpr (N == 3) {
    const __m128i p0 = clmul(a[0], b[0]), p1 = clmul(a[1], b[1]), p2 = clmul(a[2], b[2]);
    const __m128i p01 = clmul(_mm_xor_si128(a[0], a[1]), _mm_xor_si128(b[0], b[1]));
    const __m128i p02 = clmul(_mm_xor_si128(a[0], a[2]), _mm_xor_si128(b[0], b[2]));
    const __m128i p12 = clmul(_mm_xor_si128(a[1], a[2]), _mm_xor_si128(b[1], b[2]));
    const __m128i s01 = _mm_xor_si128(p0, p1), s12 = _mm_xor_si128(p1, p2);
    acc[0] = p0;
    acc[1] = _mm_xor_si128(p01, s01);
    acc[2] = _mm_xor_si128(p02, _mm_xor_si128(s01, p2));
    acc[3] = _mm_xor_si128(p12, s12);
    acc[4] = p2;
  } else {
    constexpr int H = (N + 1) / 2, L = N - H;
    __m128i p0[2 * H - 1], p1[2 * H - 1], p2[2 * L - 1];
    __m128i sa[H], sb[H];
#pragma GCC unroll 16
    for (int i = 0; i < H; ++i) {
      sa[i] = i < L ? _mm_xor_si128(a[i], a[H + i]) : a[i];
      sb[i] = i < L ? _mm_xor_si128(b[i], b[H + i]) : b[i];
    }
    karatsuba<H>(a, b, p0);
    karatsuba<L>(a + H, b + H, p2);
    karatsuba<H>(sa, sb, p1);
#pragma GCC unroll 32
    for (int k = 0; k < 2 * N - 1; ++k) acc[k] = _mm_setzero_si128();
#pragma GCC unroll 32
    for (int k = 0; k < 2 * H - 1; ++k) {
      acc[k] = _mm_xor_si128(acc[k], p0[k]);
      acc[k + H] = _mm_xor_si128(acc[k + H], _mm_xor_si128(p1[k], p0[k]));
    }
#pragma GCC unroll 32
    for (int k = 0; k < 2 * L - 1; ++k) {
      acc[k + 2 * H] = _mm_xor_si128(acc[k + 2 * H], p2[k]);
      acc[k + H] = _mm_xor_si128(acc[k + H], p2[k]);
    }
  }
}

// Values at word offsets 0 .. K - 1 as aligned pairs of words ("limbs"): limb j holds words
// 2 j and 2 j + 1; (K + 2) / 2 limbs.
template <int K>
PKIT_CLMUL_INLINE void accToLimbs(const __m128i* acc, __m128i* limb) {
#pragma GCC unroll 16
  for (int j = 0; j < (K + 2) / 2; ++j) {
    __m128i v = 2 * j < K ? acc[2 * j] : _mm_setzero_si128();
    if (j > 0 && 2 * j - 1 < K) v = _mm_xor_si128(v, _mm_srli_si128(acc[2 * j - 1], 8));
    if (2 * j + 1 < K) v = _mm_xor_si128(v, _mm_slli_si128(acc[2 * j + 1], 8));
    limb[j] = v;
  }
}

// One limb by one limb: four products picked by the instruction's selector, the middle pair
// split across the two result limbs.
PKIT_CLMUL_INLINE void limbProduct(__m128i a, __m128i b, __m128i& lo, __m128i& hi) {
  const __m128i mid =
      _mm_xor_si128(_mm_clmulepi64_si128(a, b, 0x01), _mm_clmulepi64_si128(a, b, 0x10));
  lo = _mm_xor_si128(_mm_clmulepi64_si128(a, b, 0x00), _mm_slli_si128(mid, 8));
  hi = _mm_xor_si128(_mm_clmulepi64_si128(a, b, 0x11), _mm_srli_si128(mid, 8));
}

// Four words: Karatsuba on the two limbs (whole limbs, so no shifts between its terms) over
// the four-product limb multiplication; 12 products, fewer other instructions than 9.
PKIT_CLMUL_INLINE void product4Limbs(const uint64_t* a, const uint64_t* b, __m128i* limb) {
  const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 2));
  const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 2));
  __m128i l0, h0, l2, h2, lm, hm;
  limbProduct(a0, b0, l0, h0);
  limbProduct(a1, b1, l2, h2);
  limbProduct(_mm_xor_si128(a0, a1), _mm_xor_si128(b0, b1), lm, hm);
  const __m128i s = _mm_xor_si128(h0, l2);
  limb[0] = l0;
  limb[1] = _mm_xor_si128(_mm_xor_si128(s, l0), lm);
  limb[2] = _mm_xor_si128(_mm_xor_si128(s, h2), hm);
  limb[3] = h2;
}

// WIDE: whole 128-bit loads, the odd words moved down (the products read only the low
// halves), for operands stored as limbs; a wide load of two words stored one by one would miss
// the store forwarding, so the kernels that store words load words.
// Three words as limb A0 = (a0, a1) and word a2 in the low half of A1 (the word above is
// never multiplied): nine products picked by selector, all independent, and only two 8-byte
// shifts after them, a shorter chain than the six of Karatsuba with their sums and shifts.
PKIT_CLMUL_INLINE void product3Limbs(const uint64_t* a, const uint64_t* b, __m128i* limb) {
  const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 2));
  const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 2));
  const __m128i m01 =
      _mm_xor_si128(_mm_clmulepi64_si128(a0, b0, 0x01), _mm_clmulepi64_si128(a0, b0, 0x10));
  const __m128i x2 =
      _mm_xor_si128(_mm_clmulepi64_si128(a0, b1, 0x00), _mm_clmulepi64_si128(a1, b0, 0x00));
  const __m128i x3 =
      _mm_xor_si128(_mm_clmulepi64_si128(a0, b1, 0x01), _mm_clmulepi64_si128(a1, b0, 0x10));
  limb[0] = _mm_xor_si128(_mm_clmulepi64_si128(a0, b0, 0x00), _mm_slli_si128(m01, 8));
  limb[1] = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(a0, b0, 0x11), x2),
                          _mm_xor_si128(_mm_srli_si128(m01, 8), _mm_slli_si128(x3, 8)));
  limb[2] = _mm_xor_si128(_mm_clmulepi64_si128(a1, b1, 0x00), _mm_srli_si128(x3, 8));
}

template <int N, bool WIDE = true>
PKIT_CLMUL_INLINE void productLimbs(const uint64_t* a, const uint64_t* b, __m128i* limb) {
  if constexpr (N == 4 && WIDE) {  // measured faster than the word-level Karatsuba here
    product4Limbs(a, b, limb);
    return;
  }
  if constexpr (N == 3 && WIDE) {
    product3Limbs(a, b, limb);
    return;
  }
  __m128i aw[N], bw[N], acc[2 * N - 1];
#pragma GCC unroll 16
  for (int i = 0; i < N; i += 2) {
    if (WIDE) {
      aw[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
      bw[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
      if (i + 1 < N) {
        aw[i + 1] = _mm_srli_si128(aw[i], 8);
        bw[i + 1] = _mm_srli_si128(bw[i], 8);
      }
    } else {
      aw[i] = loadWord(a + i);
      bw[i] = loadWord(b + i);
      if (i + 1 < N) {
        aw[i + 1] = loadWord(a + i + 1);
        bw[i + 1] = loadWord(b + i + 1);
      }
    }
  }
  karatsuba<N>(aw, bw, acc);         // measured faster than the N^2 products up to 7 words
  accToLimbs<2 * N - 1>(acc, limb);  // N limbs
}

// The square's words are those of a spread apart: limb i is a_i squared.
template <int N>
PKIT_CLMUL_INLINE void squareLimbs(const uint64_t* a, __m128i* limb) {
#pragma GCC unroll 16
  for (int i = 0; i < N; ++i) {
    const __m128i w = loadWord(a + i);
    limb[i] = clmul(w, w);
  }
}

template <int N>
PKIT_CLMUL_INLINE void limbsToWords(const __m128i* limb, uint64_t* r) {
#pragma GCC unroll 16
  for (int j = 0; j < N; ++j) _mm_storeu_si128(reinterpret_cast<__m128i*>(r + 2 * j), limb[j]);
}

template <int N>
PKIT_CLMUL_INLINE void mulClmulWords(uint64_t* r, const uint64_t* a, const uint64_t* b) {
  __m128i limb[N];
  productLimbs<N, false>(a, b, limb);
  limbsToWords<N>(limb, r);
}

template <int N>
PKIT_CLMUL_INLINE void sqrClmulWords(uint64_t* r, const uint64_t* a) {
  __m128i limb[N];
  squareLimbs<N>(a, limb);
  limbsToWords<N>(limb, r);
}
#endif

bool detectClmul() {
#ifdef PKIT_HAVE_X86
  __builtin_cpu_init();
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
#else
  return false;
#endif
}

// ---- kernels compiled for one field shape -----------------------------------------------------

// t^M + t^L + t^J + t^K + 1 (J = L = 0: the trinomial t^M + t^K + 1).
template <int M, int K, int J, int L>
struct Shape {
  static constexpr int kM = M;
  static constexpr int kNW = M / 64 + 1;  // Ctx::nw
  static constexpr int kW0 = M / 64;      // the word holding t^M
  static constexpr int kS0 = M % 64;
  // m = 64 n + 1: the top word holds one bit, which the multiplication takes by masks.
  static constexpr bool kBitTop = kS0 == 1;
  static constexpr int kMulWords = kBitTop ? kW0 : kNW;
  static constexpr int kProdWords = (2 * M - 1) / 64 + 1;
  static constexpr int kTerms = J == 0 ? 2 : 4;
  static constexpr int kExp[4] = {0, K, J, L};
  static constexpr uint64_t kTopMask = (uint64_t{1} << kS0) - 1;
  static_assert(kS0 != 0 && K >= 1 && (J == 0 ? K : L) <= M - 64 &&
                (J == 0 ? L == 0 : K < J && J < L));
};

// Folding of the words at and above t^m with t^m = 1 + sum t^e, one whole word at a time from
// the top, every shift a constant: a word at 64 i goes to 64 i - (m - e) for each term, which
// lies below word i because every e is at least 64 below m. W words of c are read.
template <class S, int W>
PKIT_FORCE_INLINE void reduceShape(uint64_t* c, uint64_t* r) {
  unrolled<W - S::kW0 - 1>([&](auto n) {
    constexpr int i = W - 1 - n;
    const uint64_t v = c[i];
    unrolled<S::kTerms>([&](auto t) {
      constexpr int pos = 64 * i - (S::kM - S::kExp[t]);
      constexpr int pw = pos / 64, pb = pos % 64;
      c[pw] ^= v << pb;
      if constexpr (pb != 0) c[pw + 1] ^= v >> (64 - pb);
    });
  });
  // The part of word w0 at and above t^m goes in at bit e for each term.
  const uint64_t v = c[S::kW0] >> S::kS0;
  c[S::kW0] &= S::kTopMask;
  unrolled<S::kTerms>([&](auto t) {
    constexpr int e = S::kExp[t], pw = e / 64, pb = e % 64;
    c[pw] ^= v << pb;
    if constexpr (pb != 0) c[pw + 1] ^= v >> (64 - pb);
  });
  unrolled<S::kNW>([&](auto i) { r[i] = c[i]; });
}

// The one-bit top words: (A + a t^64n)(B + b t^64n) = A B + (a B + b A) t^64n + a b t^128n.
template <class S>
PKIT_FORCE_INLINE void addTopBitTerms(uint64_t* c, const uint64_t* a, const uint64_t* b) {
  constexpr int n = S::kW0;
  const uint64_t ta = a[n] & 1, tb = b[n] & 1;
  const uint64_t ma = 0 - ta, mb = 0 - tb;
  unrolled<n>([&](auto i) { c[n + i] ^= (ma & b[i]) ^ (mb & a[i]); });
  c[2 * n] = ta & tb;
}

template <class S>
PKIT_FORCE_INLINE void clearAbove(Elem& r) {
  for (int i = S::kNW; i < kMaxWords; ++i) r[i] = 0;
}

template <class S>
PKIT_FORCE_INLINE void sqrPortableShape(uint64_t* x) {
  uint64_t c[2 * S::kNW];
  sqrPortable<S::kNW>(c, x);
  reduceShape<S, S::kProdWords>(c, x);
}

template <class S>
void mulPortableShape(const Ctx&, Elem& r, const Elem& a, const Elem& b) {
  uint64_t c[2 * S::kNW];
  mulPortable<S::kMulWords>(c, a.data(), b.data());
  if constexpr (S::kBitTop) addTopBitTerms<S>(c, a.data(), b.data());
  reduceShape<S, S::kProdWords>(c, r.data());
  clearAbove<S>(r);
}

template <class S>
void sqrNPortableShape(const Ctx&, Elem& r, const Elem& a, int n) {
  uint64_t x[S::kNW];
  unrolled<S::kNW>([&](auto i) { x[i] = a[i]; });
  for (int k = 0; k < n; ++k) sqrPortableShape<S>(x);
  unrolled<S::kNW>([&](auto i) { r[i] = x[i]; });
  clearAbove<S>(r);
}

template <class S>
void sqrPortableShapeOp(const Ctx& ctx, Elem& r, const Elem& a) {
  sqrNPortableShape<S>(ctx, r, a, 1);
}

template <class S>
void reduceShapeOp(const Ctx&, Wide& c, Elem& r) {
  reduceShape<S, 2 * S::kNW>(c.data(), r.data());
  clearAbove<S>(r);
}

#ifdef PKIT_HAVE_X86
// ---- carry-less reduction -----------------------------------------------------------------

// When every middle exponent lies below m mod 64, Q = (1 + sum t^e) t^(64 - m mod 64) fits one
// word, and a word c_i at 64 i >= 64 (w0 + 1) is c_i Q at 64 (i - w0 - 1): one carry-less
// product per word, all independent, and the few bits left at or above t^m go back by shifts.
template <class S>
struct CarrylessFold {
  static constexpr int kTop = S::kExp[S::kTerms - 1];
  static constexpr bool kUsable = !S::kBitTop && kTop < S::kS0 && 2 * kTop < 64;
  static constexpr uint64_t kPoly = 1 | (uint64_t{1} << S::kExp[1]) |
                                    (S::kTerms == 4 ? uint64_t{1} << S::kExp[2] : 0) |
                                    (S::kTerms == 4 ? uint64_t{1} << S::kExp[3] : 0);
  static constexpr uint64_t kQ = kUsable ? kPoly << (64 - S::kS0) : 0;
};

// limb: the product's PW words as limbs; res: the reduced element's (kNW + 1) / 2 limbs, the
// word above the element (if any) zero.
template <class S, int PW>
PKIT_CLMUL_INLINE void reduceLimbs(const __m128i* limb, __m128i* res) {
  using F = CarrylessFold<S>;
  constexpr int w0 = S::kW0, s0 = S::kS0;
  constexpr int NF = PW - w0 - 1;       // words folded
  constexpr int RL = (w0 + 1) / 2 + 1;  // limbs through word w0 + 1
  static_assert(NF >= 1 && NF <= w0 + 1);
  const __m128i q = _mm_set_epi64x(0, static_cast<long long>(F::kQ));
  __m128i f[NF], fl[(NF + 2) / 2];
#pragma GCC unroll 16
  for (int n = 0; n < NF; ++n) {
    const int i = w0 + 1 + n;
    f[n] = (i & 1) ? _mm_clmulepi64_si128(limb[i / 2], q, 0x01)
                   : _mm_clmulepi64_si128(limb[i / 2], q, 0x00);
  }
  accToLimbs<NF>(f, fl);
  __m128i t[RL];
#pragma GCC unroll 16
  for (int j = 0; j < RL; ++j) {
    __m128i v = _mm_setzero_si128();
    if (2 * j + 1 <= w0)
      v = limb[j];
    else if (2 * j == w0)
      v = _mm_move_epi64(limb[j]);  // word w0 + 1 is folded
    if (j < (NF + 2) / 2) v = _mm_xor_si128(v, fl[j]);
    t[j] = v;
  }
  // What lies at or above t^m now: bits s0.. of word w0 and the low bits of word w0 + 1.
  __m128i v;
  if constexpr (w0 % 2 == 0) {
    const __m128i x = t[w0 / 2];  // words w0, w0 + 1
    v = _mm_move_epi64(
        _mm_xor_si128(_mm_srli_epi64(x, s0), _mm_srli_si128(_mm_slli_epi64(x, 64 - s0), 8)));
    t[w0 / 2] = _mm_and_si128(x, _mm_set_epi64x(0, static_cast<long long>(S::kTopMask)));
  } else {
    const __m128i x0 = t[(w0 - 1) / 2], x1 = t[(w0 + 1) / 2];  // words w0 - 1 .. w0 + 2
    v = _mm_xor_si128(_mm_srli_si128(_mm_srli_epi64(x0, s0), 8),
                      _mm_move_epi64(_mm_slli_epi64(x1, 64 - s0)));
    t[(w0 - 1) / 2] = _mm_and_si128(x0, _mm_set_epi64x(static_cast<long long>(S::kTopMask), -1));
  }
  __m128i vp = v;
  if constexpr (S::kExp[1] != 0) vp = _mm_xor_si128(vp, _mm_slli_epi64(v, S::kExp[1]));
  if constexpr (S::kTerms == 4) {
    vp = _mm_xor_si128(vp, _mm_slli_epi64(v, S::kExp[2]));
    vp = _mm_xor_si128(vp, _mm_slli_epi64(v, S::kExp[3]));
  }
  t[0] = _mm_xor_si128(t[0], vp);
#pragma GCC unroll 16
  for (int j = 0; j < (S::kNW + 1) / 2; ++j) res[j] = t[j];
}

// Limbs of the element's square, from the element's limbs.
template <int N>
PKIT_CLMUL_INLINE void squareOfLimbs(const __m128i* x, __m128i* limb) {
#pragma GCC unroll 16
  for (int i = 0; i < N; ++i)
    limb[i] = (i & 1) ? _mm_clmulepi64_si128(x[i / 2], x[i / 2], 0x11)
                      : _mm_clmulepi64_si128(x[i / 2], x[i / 2], 0x00);
}

template <class S>
PKIT_CLMUL_INLINE void loadLimbs(const Elem& a, __m128i* x) {
#pragma GCC unroll 16
  for (int j = 0; j < (S::kNW + 1) / 2; ++j)
    x[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.data() + 2 * j));
}

// Stores the element's limbs and clears the words above.
template <class S>
PKIT_CLMUL_INLINE void storeLimbs(const __m128i* x, Elem& r) {
  constexpr int n = (S::kNW + 1) / 2;
#pragma GCC unroll 16
  for (int j = 0; j < n; ++j) _mm_storeu_si128(reinterpret_cast<__m128i*>(r.data() + 2 * j), x[j]);
  for (int i = 2 * n; i < kMaxWords; ++i) r[i] = 0;
}

// m = 64 n + 1 with n even and the trinomial t^m + t^K + 1, K < 64: the words at and above
// t^m are h = c >> m, and c = c mod t^m + h + h t^K, the top K bits of h t^K going round once
// more. All shifts stay in vector registers. c: limbs 0 .. n (words 0 .. 2 n); res: n / 2 + 1.
template <class S>
struct BitTopFold {
  static constexpr bool kUsable =
      S::kBitTop && S::kTerms == 2 && S::kW0 % 2 == 0 && 2 * S::kExp[1] < 64;
};

template <class S>
PKIT_CLMUL_INLINE void reduceBitTopLimbs(const __m128i* c, __m128i* res) {
  constexpr int n = S::kW0, hl = n / 2, K = S::kExp[1];
  // h = c >> m and g = h t^K = c >> (m - K) with its low K bits cleared, both straight from c
  // so that neither waits for the other; top = g's bits from t^64n on, u those from t^m on.
  __m128i h[hl], g[hl];
#pragma GCC unroll 16
  for (int j = 0; j < hl; ++j) {
    h[j] = _mm_xor_si128(_mm_srli_epi64(c[hl + j], 1),
                         _mm_slli_epi64(_mm_alignr_epi8(c[hl + j + 1], c[hl + j], 8), 63));
    g[j] = _mm_xor_si128(_mm_slli_epi64(c[hl + j], K - 1),
                         _mm_srli_epi64(_mm_alignr_epi8(c[hl + j], c[hl + j - 1], 8), 65 - K));
  }
  g[0] = _mm_and_si128(g[0], _mm_set_epi64x(-1, static_cast<long long>(~uint64_t{0} << K)));
  const __m128i t = _mm_alignr_epi8(c[n], c[n - 1], 8);  // words 2 n - 1, 2 n
  const __m128i top =
      _mm_xor_si128(_mm_srli_epi64(t, 65 - K), _mm_srli_si128(_mm_slli_epi64(t, K - 1), 8));
  const __m128i u = _mm_srli_epi64(top, 1);
#pragma GCC unroll 16
  for (int j = 0; j < hl; ++j) res[j] = _mm_xor_si128(c[j], _mm_xor_si128(h[j], g[j]));
  res[0] = _mm_xor_si128(res[0], _mm_xor_si128(u, _mm_slli_epi64(u, K)));
  res[hl] = _mm_and_si128(_mm_xor_si128(c[hl], top), _mm_set_epi64x(0, 1));
}

template <class S>
PKIT_CLMUL_INLINE void productBitTopLimbs(const Elem& a, const Elem& b, __m128i* c) {
  constexpr int n = S::kW0, hl = n / 2;
  productLimbs<n>(a.data(), b.data(), c);  // limbs 0 .. n - 1
  // (A + x t^64n)(B + y t^64n) = A B + (x B + y A) t^64n + x y t^128n, x and y single bits.
  const __m128i one = _mm_set1_epi64x(1);
  const __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.data() + n));
  const __m128i bt = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.data() + n));
  const __m128i ma =
      _mm_sub_epi64(_mm_setzero_si128(), _mm_and_si128(_mm_unpacklo_epi64(at, at), one));
  const __m128i mb =
      _mm_sub_epi64(_mm_setzero_si128(), _mm_and_si128(_mm_unpacklo_epi64(bt, bt), one));
#pragma GCC unroll 16
  for (int j = 0; j < hl; ++j) {
    const __m128i aj = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.data() + 2 * j));
    const __m128i bj = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.data() + 2 * j));
    c[hl + j] =
        _mm_xor_si128(c[hl + j], _mm_xor_si128(_mm_and_si128(ma, bj), _mm_and_si128(mb, aj)));
  }
  c[n] = _mm_and_si128(_mm_and_si128(at, bt), _mm_set_epi64x(0, 1));
}

template <class S>
PKIT_CLMUL_INLINE void sqrClmulShape(uint64_t* x) {
  uint64_t c[2 * S::kNW];
  sqrClmulWords<S::kMulWords>(c, x);
  if constexpr (S::kBitTop) c[2 * S::kW0] = x[S::kW0] & 1;
  reduceShape<S, S::kProdWords>(c, x);
}

template <class S>
PKIT_CLMUL_TARGET void mulClmulShape(const Ctx&, Elem& r, const Elem& a, const Elem& b) {
  if constexpr (CarrylessFold<S>::kUsable) {
    __m128i limb[S::kNW], res[(S::kNW + 1) / 2];
    productLimbs<S::kNW>(a.data(), b.data(), limb);
    reduceLimbs<S, S::kProdWords>(limb, res);
    storeLimbs<S>(res, r);
  } else if constexpr (BitTopFold<S>::kUsable) {
    __m128i c[S::kW0 + 1], res[S::kW0 / 2 + 1];
    productBitTopLimbs<S>(a, b, c);
    reduceBitTopLimbs<S>(c, res);
    storeLimbs<S>(res, r);
  } else {
    uint64_t c[2 * S::kNW];
    mulClmulWords<S::kMulWords>(c, a.data(), b.data());
    if constexpr (S::kBitTop) addTopBitTerms<S>(c, a.data(), b.data());
    reduceShape<S, S::kProdWords>(c, r.data());
    clearAbove<S>(r);
  }
}

template <class S>
PKIT_CLMUL_TARGET void sqrNClmulShape(const Ctx&, Elem& r, const Elem& a, int n) {
  if constexpr (CarrylessFold<S>::kUsable) {
    __m128i x[(S::kNW + 1) / 2], limb[S::kNW];
    loadLimbs<S>(a, x);
    for (int k = 0; k < n; ++k) {
      squareOfLimbs<S::kNW>(x, limb);
      reduceLimbs<S, S::kProdWords>(limb, x);
    }
    storeLimbs<S>(x, r);
  } else if constexpr (BitTopFold<S>::kUsable) {
    constexpr int w = S::kW0;
    __m128i x[w / 2 + 1], c[w + 1];
    loadLimbs<S>(a, x);
    for (int k = 0; k < n; ++k) {
      squareOfLimbs<w>(x, c);
      c[w] = _mm_and_si128(x[w / 2], _mm_set_epi64x(0, 1));  // the top bit squared
      reduceBitTopLimbs<S>(c, x);
    }
    storeLimbs<S>(x, r);
  } else {
    uint64_t x[S::kNW];
    unrolled<S::kNW>([&](auto i) { x[i] = a[i]; });
    for (int k = 0; k < n; ++k) sqrClmulShape<S>(x);
    unrolled<S::kNW>([&](auto i) { r[i] = x[i]; });
    clearAbove<S>(r);
  }
}

template <class S>
PKIT_CLMUL_TARGET void sqrClmulShapeOp(const Ctx& ctx, Elem& r, const Elem& a) {
  if constexpr (CarrylessFold<S>::kUsable || BitTopFold<S>::kUsable) {
    sqrNClmulShape<S>(ctx, r, a, 1);
  } else {
    uint64_t x[S::kNW];
    unrolled<S::kNW>([&](auto i) { x[i] = a[i]; });
    sqrClmulShape<S>(x);
    unrolled<S::kNW>([&](auto i) { r[i] = x[i]; });
    clearAbove<S>(r);
  }
}
#endif

template <class S>
struct ShapeOps {
  static constexpr FieldOps portable = {&mulPortableShape<S>, &sqrPortableShapeOp<S>,
                                        &sqrNPortableShape<S>, &reduceShapeOp<S>, true};
#ifdef PKIT_HAVE_X86
  static constexpr FieldOps carryless = {&mulClmulShape<S>, &sqrClmulShapeOp<S>, &sqrNClmulShape<S>,
                                         &reduceShapeOp<S>, true};
#else
  static constexpr FieldOps carryless = portable;
#endif
};

struct ShapeEntry {
  int m, k, j, l;
  const FieldOps* carryless;
  const FieldOps* portable;
};

#define PKIT_SHAPE(M, K, J, L)                                                                  \
  ShapeEntry {                                                                                  \
    M, K, J, L, &ShapeOps<Shape<M, K, J, L>>::carryless, &ShapeOps<Shape<M, K, J, L>>::portable \
  }

// The fields of the built-in curves: the DSTU 4145 curve table, then the NIST B and K fields
// not among them.
constexpr ShapeEntry kShapeTable[] = {
    PKIT_SHAPE(163, 3, 6, 7),  PKIT_SHAPE(167, 6, 0, 0),  PKIT_SHAPE(173, 1, 2, 10),
    PKIT_SHAPE(179, 1, 2, 4),  PKIT_SHAPE(191, 9, 0, 0),  PKIT_SHAPE(233, 1, 4, 9),
    PKIT_SHAPE(257, 12, 0, 0), PKIT_SHAPE(307, 2, 4, 8),  PKIT_SHAPE(367, 21, 0, 0),
    PKIT_SHAPE(431, 1, 3, 5),  PKIT_SHAPE(233, 74, 0, 0), PKIT_SHAPE(283, 5, 7, 12),
    PKIT_SHAPE(409, 87, 0, 0), PKIT_SHAPE(571, 2, 5, 10),
};
#undef PKIT_SHAPE

// ---- kernels for any other field: word count fixed, exponents read from Ctx ------------------

#ifdef PKIT_HAVE_X86
template <int NW>
PKIT_CLMUL_TARGET void mulClmulAny(uint64_t* r, const uint64_t* a, const uint64_t* b) {
  mulClmulWords<NW>(r, a, b);
}
template <int NW>
PKIT_CLMUL_TARGET void sqrClmulAny(uint64_t* r, const uint64_t* a) {
  sqrClmulWords<NW>(r, a);
}
#endif

// Folding of the words at and above t^m, one whole word at a time; valid when every middle
// exponent lies at least 64 below m, so a folded word never lands on bits still to be folded.
// The double shift makes a zero bit offset branch-free.
template <int NW, int TERMS>
void reduceSparse(const Ctx& ctx, Wide& c, Elem& r) {
  const int m = ctx.m;
  const int w0 = m >> 6;
  const int s0 = m & 63;
  int qw[TERMS + 1], rb[TERMS + 1];
  for (int t = 0; t <= TERMS; ++t) {
    qw[t] = ctx.foldWords[t];
    rb[t] = ctx.foldBits[t];
  }
  for (int i = 2 * NW - 1; i > w0; --i) {
    const uint64_t v = c[i];
    for (int t = 0; t <= TERMS; ++t) {
      c[i - qw[t]] ^= v >> rb[t];
      c[i - qw[t] - 1] ^= (v << 1) << (63 - rb[t]);
    }
  }
  // The part of word w0 at and above t^m goes in at bit e for each term.
  const uint64_t v = s0 == 0 ? c[w0] : c[w0] >> s0;
  c[w0] &= ctx.topMask;
  r[0] = c[0] ^ v;
  for (int i = 1; i < NW; ++i) r[i] = c[i];
  for (int t = 1; t <= TERMS; ++t) {
    const int e = ctx.e[t - 1], we = e >> 6, be = e & 63;
    r[we] ^= v << be;
    if (we + 1 < NW) r[we + 1] ^= (v >> 1) >> (63 - be);
  }
  for (int i = NW; i < kMaxWords; ++i) r[i] = 0;
}

int wideDegree(const Wide& c, int words) {
  for (int i = words - 1; i >= 0; --i)
    if (c[i]) return 64 * i + 63 - __builtin_clzll(c[i]);
  return -1;
}

// Bit-by-bit division for the shapes the word folding cannot take: every bit position from
// the top down is visited, and a set bit adds the shifted polynomial under a mask, so the work
// does not depend on the value.
void reduceSlow(const Ctx& ctx, Wide& c, Elem& r) {
  const int m = ctx.m;
  const int words = 2 * ctx.nw;
  const int polyDeg = wideDegree(ctx.poly, 2 * kMaxWords);
  if (ctx.terms > 0 || polyDeg == m) {
    for (int d = 64 * words - 1; d >= m; --d) {
      const uint64_t mask = 0 - ((c[d >> 6] >> (d & 63)) & 1);
      const int p = d - m;
      if (ctx.terms > 0) {
        c[d >> 6] ^= mask & (uint64_t{1} << (d & 63));
        c[p >> 6] ^= mask & (uint64_t{1} << (p & 63));
        for (int t = 0; t < ctx.terms; ++t) {
          const int q = p + ctx.e[t];
          c[q >> 6] ^= mask & (uint64_t{1} << (q & 63));
        }
      } else {
        // The whole polynomial, t^m included, shifted up by p.
        const int ws = p >> 6, bs = p & 63;
        for (int i = (polyDeg >> 6); i >= 0; --i) {
          const uint64_t v = ctx.poly[i] & mask;
          const int w = i + ws;
          if (w < 2 * kMaxWords) c[w] ^= v << bs;
          if (bs && w + 1 < 2 * kMaxWords) c[w + 1] ^= v >> (64 - bs);
        }
      }
    }
  }
  for (int i = 0; i < ctx.nw; ++i) r[i] = c[i];
  for (int i = ctx.nw; i < kMaxWords; ++i) r[i] = 0;
}

template <int NW>
void reduceAny(const Ctx& ctx, Wide& c, Elem& r) {
  if (!ctx.sparseFold) return reduceSlow(ctx, c, r);
  if (ctx.terms == 1) return reduceSparse<NW, 1>(ctx, c, r);
  return reduceSparse<NW, 3>(ctx, c, r);
}

template <int NW, bool HW>
void mulAny(const Ctx& ctx, Elem& r, const Elem& a, const Elem& b) {
  Wide c;  // the kernel writes words 0 .. 2 NW - 1, all that the reduction reads
#ifdef PKIT_HAVE_X86
  if constexpr (HW) {
    mulClmulAny<NW>(c.data(), a.data(), b.data());
  } else
#endif
  {
    mulPortable<NW>(c.data(), a.data(), b.data());
  }
  reduceAny<NW>(ctx, c, r);
}

template <int NW, bool HW>
void sqrAny(const Ctx& ctx, Elem& r, const Elem& a) {
  Wide c;
#ifdef PKIT_HAVE_X86
  if constexpr (HW) {
    sqrClmulAny<NW>(c.data(), a.data());
  } else
#endif
  {
    sqrPortable<NW>(c.data(), a.data());
  }
  reduceAny<NW>(ctx, c, r);
}

template <int NW, bool HW>
void sqrNAny(const Ctx& ctx, Elem& r, const Elem& a, int n) {
  r = a;
  for (int k = 0; k < n; ++k) sqrAny<NW, HW>(ctx, r, r);
}

template <int NW>
struct AnyOps {
  static constexpr FieldOps portable = {&mulAny<NW, false>, &sqrAny<NW, false>, &sqrNAny<NW, false>,
                                        &reduceAny<NW>, false};
  static constexpr FieldOps carryless = {&mulAny<NW, true>, &sqrAny<NW, true>, &sqrNAny<NW, true>,
                                         &reduceAny<NW>, false};
};

template <int... I>
constexpr std::array<const FieldOps*, kMaxWords> anyTable(std::integer_sequence<int, I...>,
                                                          bool carryless) {
  return {(carryless ? &AnyOps<I + 1>::carryless : &AnyOps<I + 1>::portable)...};
}
constexpr auto kAnyCarryless = anyTable(std::make_integer_sequence<int, kMaxWords>{}, true);
constexpr auto kAnyPortable = anyTable(std::make_integer_sequence<int, kMaxWords>{}, false);

void noFieldMul(const Ctx&, Elem& r, const Elem&, const Elem&) {
  r.fill(0);
}
void noFieldSqr(const Ctx&, Elem& r, const Elem&) {
  r.fill(0);
}
void noFieldSqrN(const Ctx&, Elem& r, const Elem&, int) {
  r.fill(0);
}
void noFieldReduce(const Ctx&, Wide&, Elem& r) {
  r.fill(0);
}

}  // namespace

const FieldOps kNoFieldOps = {&noFieldMul, &noFieldSqr, &noFieldSqrN, &noFieldReduce, false};

bool carrylessAvailable() {
  static const bool available = detectClmul();
  return available;
}

#ifdef PKIT_TEST_SEAMS
namespace testseam {
void usePortableKernel(bool portable) {
  portableForced.store(portable);
}
}  // namespace testseam
#endif

bool makeCtx(const Tfield& field, Ctx& ctx) {
  const int m = field.Fdegree;
  if (m < 2 || m > 704) return false;
  ctx = Ctx{};
  ctx.m = m;
  ctx.nw = m / 64 + 1;
  if (ctx.nw > kMaxWords) return false;
  ctx.topMask = (m & 63) ? (uint64_t{1} << (m & 63)) - 1 : 0;
  if (field.Fk >= 1) {
    if (field.Fj == 0) {
      if (field.Fk >= m) return false;
      ctx.terms = 1;
      ctx.e[0] = field.Fk;
    } else {
      if (!(field.Fk < field.Fj && field.Fj < field.Fl && field.Fl < m)) return false;
      ctx.terms = 3;
      ctx.e[0] = field.Fk;
      ctx.e[1] = field.Fj;
      ctx.e[2] = field.Fl;
    }
    ctx.sparseFold = ctx.e[ctx.terms - 1] <= m - 64;
    for (int t = 0; t <= ctx.terms; ++t) {
      const int d = m - (t == 0 ? 0 : ctx.e[t - 1]);
      // 64 i - d = 64 (i - q) - b: the high part lands at word i - q, the low part below it.
      ctx.foldWords[t] = d >> 6;
      ctx.foldBits[t] = d & 63;
    }
  }
  for (int i = 0; i < 2 * kMaxWords && 2 * i < 44; ++i)
    ctx.poly[i] = uint64_t{field.primitive_poly[2 * i]} |
                  (2 * i + 1 < 44 ? uint64_t{field.primitive_poly[2 * i + 1]} << 32 : 0);
  const FieldOps* fast = kAnyCarryless[ctx.nw - 1];
  ctx.portable = kAnyPortable[ctx.nw - 1];
  if (ctx.terms > 0) {
    const int j = ctx.terms == 3 ? ctx.e[1] : 0, l = ctx.terms == 3 ? ctx.e[2] : 0;
    for (const ShapeEntry& s : kShapeTable) {
      if (s.m == m && s.k == ctx.e[0] && s.j == j && s.l == l) {
        fast = s.carryless;
        ctx.portable = s.portable;
        break;
      }
    }
  }
  ctx.ops = carrylessAvailable() ? fast : ctx.portable;
  return true;
}

void fromGF2(const Ctx& ctx, const TGF2element& in, Elem& out) {
  out.fill(0);
  const int top = std::min(ctx.m / 32, 43);
  for (int i = 0; i <= top; ++i) out[i >> 1] |= uint64_t{in[i]} << (32 * (i & 1));
}

void toGF2(const Ctx& ctx, const Elem& in, TGF2element& out) {
  out.fill(0);
  for (int i = 0; i < ctx.nw && 2 * i < 44; ++i) {
    out[2 * i] = static_cast<uint32_t>(in[i]);
    if (2 * i + 1 < 44) out[2 * i + 1] = static_cast<uint32_t>(in[i] >> 32);
  }
}

void mulWith(const Ctx& ctx, Elem& r, const Elem& a, const Elem& b, bool carryless) {
  (carryless ? *ctx.ops : *ctx.portable).mul(ctx, r, a, b);
}

void sqrWith(const Ctx& ctx, Elem& r, const Elem& a, bool carryless) {
  (carryless ? *ctx.ops : *ctx.portable).sqr(ctx, r, a);
}

// Extended Euclid over GF(2)[t], step for step the plain algorithm on 64-bit words.
void invEuclid(const Ctx& ctx, Elem& r, const Elem& a) {
  constexpr int W = kMaxWords + 1;
  uint64_t u[W] = {}, v[W] = {}, g1[W] = {}, g2[W] = {};
  const int n = ctx.nw + 1;
  for (int i = 0; i < ctx.nw; ++i) u[i] = a[i];
  for (int i = 0; i < n && i < 2 * kMaxWords; ++i) v[i] = ctx.poly[i];
  g1[0] = 1;
  auto degree = [n](const uint64_t* x) {
    for (int i = n - 1; i >= 0; --i)
      if (x[i]) return 64 * i + 63 - __builtin_clzll(x[i]);
    return -1;
  };
  auto addShifted = [n](uint64_t* x, const uint64_t* y, int j) {
    const int ws = j >> 6, bs = j & 63;
    if (bs == 0) {
      for (int i = n - 1; i >= ws; --i) x[i] ^= y[i - ws];
    } else {
      for (int i = n - 1; i > ws; --i) x[i] ^= (y[i - ws] << bs) | (y[i - ws - 1] >> (64 - bs));
      x[ws] ^= y[0] << bs;
    }
  };
  uint64_t* pu = u;
  uint64_t* pv = v;
  uint64_t* p1 = g1;
  uint64_t* p2 = g2;
  int du = degree(pu), dv = degree(pv);
  if (dv <= 0) {  // no polynomial: a context makeCtx refused
    r.fill(0);
    return;
  }
  while (du != 0) {
    if (du < 0) {
      r.fill(0);
      return;
    }
    int j = du - dv;
    if (j < 0) {
      std::swap(pu, pv);
      std::swap(p1, p2);
      std::swap(du, dv);
      j = -j;
    }
    addShifted(pu, pv, j);
    addShifted(p1, p2, j);
    du = degree(pu);
  }
  r.fill(0);
  for (int i = 0; i < ctx.nw; ++i) r[i] = p1[i];
}

// On the specialised carry-less kernels the fixed chain is the faster (m - 1 squarings in
// registers and about log2 m products against some 2 m word-shift steps); elsewhere Euclid is.
void inv(const Ctx& ctx, Elem& r, const Elem& a) {
  const FieldOps& ops = opsOf(ctx);
  if (ops.specialised && &ops != ctx.portable)
    invConstTime(ctx, r, a);
  else
    invEuclid(ctx, r, a);
}

// The k squarings of a chain step run inside one kernel call.
void invConstTime(const Ctx& ctx, Elem& r, const Elem& a) {
  const FieldOps& ops = opsOf(ctx);
  invByChain(ctx, ops, r, a, [&](Elem& t, const Elem& b, int k) { ops.sqrN(ctx, t, b, k); });
}

}  // namespace gf2fast

// ---- public operations: fast path for reduced inputs of a usable field -----------------------

namespace {

// The word context of the field last used on this thread; a polynomial-basis field is fixed by
// its degree and exponents, the normal-basis variant by its degree alone.
struct CachedCtx {
  int32_t m = -1, k = 0, j = 0, l = 0;
  bool usable = false;
  gf2fast::Ctx ctx;
};

const gf2fast::Ctx* fastCtx(const Tfield& field) {
  thread_local CachedCtx cache;
  if (cache.m != field.Fdegree || cache.k != field.Fk || cache.j != field.Fj ||
      cache.l != field.Fl) {
    cache.usable = gf2fast::makeCtx(field, cache.ctx);
    cache.m = field.Fdegree;
    cache.k = field.Fk;
    cache.j = field.Fj;
    cache.l = field.Fl;
  }
  return cache.usable ? &cache.ctx : nullptr;
}

}  // namespace

bool gf2FastPathUsable(const Tfield& field) {
  return fastCtx(field) != nullptr;
}

TGF2element gf2Mul(const Tfield& field, const TGF2element& x, const TGF2element& y) {
  const gf2fast::Ctx* fc = fastCtx(field);
  if (!fc || !reducedBelow(x, field.Fdegree) || !reducedBelow(y, field.Fdegree))
    return gf2reference::mulComb(field, x, y);
  const gf2fast::Ctx& ctx = *fc;
  gf2fast::Elem a, b, r;
  gf2fast::fromGF2(ctx, x, a);
  gf2fast::fromGF2(ctx, y, b);
  gf2fast::mul(ctx, r, a, b);
  TGF2element out;
  gf2fast::toGF2(ctx, r, out);
  return out;
}

TGF2element gf2Square(const Tfield& field, const TGF2element& x) {
  const gf2fast::Ctx* fc = fastCtx(field);
  if (!fc || !reducedBelow(x, field.Fdegree)) return gf2reference::square(field, x);
  const gf2fast::Ctx& ctx = *fc;
  gf2fast::Elem a, r;
  gf2fast::fromGF2(ctx, x, a);
  gf2fast::sqr(ctx, r, a);
  TGF2element out;
  gf2fast::toGF2(ctx, r, out);
  return out;
}

TGF2element gf2Reduce(const Tfield& field, const TGF2element& c) {
  const gf2fast::Ctx* fc = fastCtx(field);
  if (!fc || !reducedBelow(c, 2 * field.Fdegree)) return gf2reference::reduce(field, c);
  const gf2fast::Ctx& ctx = *fc;
  gf2fast::Wide w{};
  for (int i = 0; i < kWords && (i >> 1) < 2 * gf2fast::kMaxWords; ++i)
    w[i >> 1] |= uint64_t{c[i]} << (32 * (i & 1));
  gf2fast::Elem r;
  gf2fast::reduceWide(ctx, w, r);
  TGF2element out;
  gf2fast::toGF2(ctx, r, out);
  return out;
}

TGF2element gf2Inverse(const Tfield& field, const TGF2element& x) {
  const gf2fast::Ctx* fc = fastCtx(field);
  if (!fc || !reducedBelow(x, field.Fdegree)) return gf2reference::inverse(field, x);
  const gf2fast::Ctx& ctx = *fc;
  gf2fast::Elem a, r;
  gf2fast::fromGF2(ctx, x, a);
  gf2fast::inv(ctx, r, a);
  TGF2element out;
  gf2fast::toGF2(ctx, r, out);
  return out;
}

// ---- external forms ------------------------------------------------------------------------

namespace {

// The m bits as big-endian bytes, (m + 7) / 8 of them: the content of the OCTET STRING form.
std::vector<uint8_t> gf2ToBytes(const Tfield& field, const TGF2element& x) {
  const int m = std::max(field.Fdegree, 0);
  std::vector<uint8_t> bytes;
  bytes.reserve((static_cast<std::size_t>(m) + 7) / 8);
  const int g = topWord(field);
  const int topBytes = (m % 32 + 7) / 8;
  for (int b = topBytes - 1; b >= 0; --b) bytes.push_back(static_cast<uint8_t>(x[g] >> (8 * b)));
  for (int w = g - 1; w >= 0; --w)
    for (int b = 3; b >= 0; --b) bytes.push_back(static_cast<uint8_t>(x[w] >> (8 * b)));
  return bytes;
}

}  // namespace

void addGF2OctetString(der::DerBuilder& b, const Tfield& field, const TGF2element& x,
                       bool littleEndian) {
  std::vector<uint8_t> bytes = gf2ToBytes(field, x);
  if (littleEndian) std::reverse(bytes.begin(), bytes.end());
  b.addOctetString(bytes);
}

std::size_t gf2ToOctetString(const Tfield& field, const TGF2element& x, std::vector<uint8_t>& out,
                             std::size_t start) {
  der::DerBuilder b;
  addGF2OctetString(b, field, x);
  int32_t count = 0;
  (void)b.finishAt(out, start, count);  // an unlimited builder does not refuse
  return static_cast<std::size_t>(count);
}

int octetStringToGF2(const Tfield& field, std::span<const uint8_t> bytes, TGF2element& x) {
  (void)field;
  x.fill(0);
  der::DerReader rd(bytes);
  if (!rd.expectByte(0x04)) return kGf2NotOctetString;
  // The 0x81 and 0x82 forms; any other first byte is the length itself.
  constexpr der::LengthLimits kElementLength{
      .maxLongBytes = 2, .largestShort = 0xFF, .maxLength = 4 * kWords};
  uint64_t len = 0;
  if (rd.readLength(kElementLength, len) != der::LengthRead::kOk || len == 0) return kGf2BadLength;
  std::span<const uint8_t> content;
  if (!rd.readBytes(static_cast<std::size_t>(len), content)) return kGf2BadLength;
  const std::size_t n = content.size();
  const std::size_t words = (n + 3) / 4;
  // Least significant byte last: byte i from the end goes to bit 8*i.
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t fromEnd = n - 1 - i;
    std::size_t w = fromEnd / 4;
    if (w < words) x[w] |= uint32_t{content[i]} << (8 * (fromEnd % 4));
  }
  return kGf2Ok;
}

namespace {

// Degrees and exponents of a BinaryField: non-negative INTEGERs of at most two value bytes
// (02 01 v, 02 02 00 v, 02 02 hi lo), short-form length, under the shared INTEGER rule.
bool readSmallInteger(der::DerReader& rd, int32_t& v) {
  constexpr der::IntegerLimits kFieldIntegerLimits{0, 2, der::IntegerSign::kUnsigned};
  uint32_t value = 0;
  if (der::readInteger32(rd, kFieldIntegerLimits, value) != der::IntegerRead::kOk) return false;
  v = static_cast<int32_t>(value);
  return true;
}

// Exponents below zero are not written (they mark a basis without them).
void addExponent(der::DerBuilder& b, int32_t v) {
  if (v >= 0) b.addUnsignedInteger(static_cast<uint64_t>(v));
}

}  // namespace

void addBinaryField(der::DerBuilder& b, const Tfield& field) {
  b.element(der::kTagSequence, [&] {
    addExponent(b, field.Fdegree);
    if (field.Fk < 1) return;
    if (field.Fj == 0) {
      addExponent(b, field.Fk);
      return;
    }
    b.element(der::kTagSequence, [&] {
      addExponent(b, field.Fk);
      addExponent(b, field.Fj);
      addExponent(b, field.Fl);
    });
  });
}

std::size_t binaryFieldToDer(const Tfield& field, std::vector<uint8_t>& out, std::size_t start) {
  der::DerBuilder b;
  addBinaryField(b, field);
  int32_t count = 0;
  (void)b.finishAt(out, start, count);  // an unlimited builder does not refuse
  return static_cast<std::size_t>(count);
}

int derToBinaryField(std::span<const uint8_t> bytes, Tfield& field) {
  der::DerReader outer(bytes);
  // Short-form lengths only; the inner SEQUENCE's is read but not believed.
  constexpr der::LengthLimits kFieldLength{.maxLongBytes = 0};
  constexpr der::LengthLimits kBasisLength{.maxLongBytes = 0, .withinInput = false};
  uint64_t len = 0;
  if (!outer.expectByte(0x30)) return kBinaryFieldNotSequence;
  if (outer.readLength(kFieldLength, len) != der::LengthRead::kOk) return kBinaryFieldBadValue;
  der::DerReader rd(bytes);
  if (!outer.sub(static_cast<std::size_t>(len), rd)) return kBinaryFieldBadValue;
  uint8_t tag = 0;
  if (!rd.peek(tag) || tag != 0x02) return kBinaryFieldBadDegree;
  int32_t m = 0, k = 0, j = 0, l = 0;
  if (!readSmallInteger(rd, m)) return kBinaryFieldBadValue;
  if (rd.peek(tag) && tag == 0x02) {
    if (!readSmallInteger(rd, k)) return kBinaryFieldBadValue;
    if (k < 1 || k >= m) return kBinaryFieldBadValue;
  } else if (rd.peek(tag) && tag == 0x30) {
    uint64_t blen = 0;
    (void)rd.skip(1);  // the tag just peeked
    if (rd.readLength(kBasisLength, blen) != der::LengthRead::kOk) return kBinaryFieldBadValue;
    if (!readSmallInteger(rd, k) || !readSmallInteger(rd, j) || !readSmallInteger(rd, l))
      return kBinaryFieldBadValue;
    if (!(1 <= k && k < j && j < l && l < m)) return kBinaryFieldBadValue;
  }
  if (m < 2 || m > 571) return kBinaryFieldBadValue;
  initField(field, m, l, j, k);
  return kGf2Ok;
}

}  // namespace pkit
