#include "pubkey/ec_binary.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "platform/wipe.h"
#include "pubkey/ec_binary_internal.h"
#include "pubkey/gf2m_internal.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define PKIT_SCAN_AVX2 1
#endif

namespace pkit {
namespace {

using gf2fast::Ctx;
using gf2fast::Elem;

#ifdef PKIT_TEST_SEAMS
thread_local ectestseam::FieldOps opCounts;
#define PKIT_COUNT(op) ++opCounts.op
#else
#define PKIT_COUNT(op) (void)0
#endif

inline void fmul(const Ctx& f, Elem& r, const Elem& a, const Elem& b) {
  PKIT_COUNT(mul);
  gf2fast::mul(f, r, a, b);
}
inline void fsqr(const Ctx& f, Elem& r, const Elem& a) {
  PKIT_COUNT(sqr);
  gf2fast::sqr(f, r, a);
}
inline void finv(const Ctx& f, Elem& r, const Elem& a) {
  PKIT_COUNT(inv);
  gf2fast::inv(f, r, a);
}
inline void finvCt(const Ctx& f, Elem& r, const Elem& a) {
  PKIT_COUNT(inv);
  gf2fast::invConstTime(f, r, a);
}
#undef PKIT_COUNT

struct PowerMaps;

struct CurveCtx {
  Ctx f;
  // The field's cached squaring maps for the inversions, where a table for the point has them.
  const PowerMaps* powers = nullptr;
  Elem b{};
  bool a1 = false;
  bool bIsOne = false;
  // Set once every input point is known to lie on the curve: doubling may then use the curve
  // equation in place of b (one squaring fewer, the same coordinates).
  bool onCurve = false;
};

struct Pt {  // projective; z = 0 is infinity
  Elem x{}, y{}, z{};
};

struct APt {  // affine
  Elem x{}, y{};
  bool inf = true;
};

bool makeCurveCtx(const TECurvebin& curve, CurveCtx& cc) {
  if (!gf2fast::makeCtx(curve.ecgf, cc.f)) return false;
  gf2fast::fromGF2(cc.f, curve.b, cc.b);
  Elem one{};
  one[0] = 1;
  cc.bIsOne = gf2fast::equal(cc.f, cc.b, one);
  cc.a1 = curve.a == 1;
  return true;
}

inline bool isInf(const CurveCtx& cc, const Pt& p) {
  return gf2fast::isZero(cc.f, p.z);
}

// Runs fn.template operator()<N>() with N = nw, 1 <= nw <= kMaxWords, so that the loops inside
// have a constant count and stay a few moves or vector operations; false, with nothing run, for
// any other nw. The comparisons become one jump table, inlined where it is used.
template <typename Fn, int... I>
[[gnu::always_inline]] inline bool withWordCount(int nw, Fn&& fn,
                                                 std::integer_sequence<int, I...>) {
  return ((nw == I + 1 && (fn.template operator()<I + 1>(), true)) || ...);
}
template <typename Fn>
[[gnu::always_inline]] inline bool withWordCount(int nw, Fn&& fn) {
  return withWordCount(nw, fn, std::make_integer_sequence<int, gf2fast::kMaxWords>{});
}

// The element words in use only: the rest stay zero, and whole-array copies cost more than the
// arithmetic on the small fields (a loop over f.nw would be a call to the library's memcpy).
inline void copyWords(const Ctx& f, Elem& r, const Elem& a) {
  if (!withWordCount(f.nw, [&]<int N>() {
        for (int i = 0; i < N; ++i) r[i] = a[i];
      }))
    r = a;
}

// The three coordinates under one dispatch on the word count.
[[gnu::always_inline]] inline void setPt(const Ctx& f, Pt& r, const Elem& x, const Elem& y,
                                         const Elem& z) {
  if (!withWordCount(f.nw, [&]<int N>() {
        for (int i = 0; i < N; ++i) {
          r.x[i] = x[i];
          r.y[i] = y[i];
          r.z[i] = z[i];
        }
      }))
    r = Pt{x, y, z};
}

Pt fromAffine(const APt& q) {
  Pt r;
  if (q.inf) return r;
  r.x = q.x;
  r.y = q.y;
  r.z[0] = 1;
  return r;
}

APt negate(const CurveCtx& cc, const APt& q) {
  APt r = q;
  if (!q.inf) gf2fast::add(cc.f, r.y, q.x, q.y);
  return r;
}

// Lopez-Dahab doubling: Z3 = X^2 Z^2, X3 = X^4 + b Z^4 and Y3 = b Z^4 Z3 + X3 (a Z3 + Y^2 +
// b Z^4), 4M + 5S. For a point on the curve, with A = X Z and C = X^2 + Y, the curve equation
// gives the same X3 as C^2 + A C + a Z3 and the same Y3 as (Z3 + A C) X3 + X^4 Z3: 4M + 4S.
void dbl(const CurveCtx& cc, Pt& r, const Pt& p) {
  const Ctx& f = cc.f;
  if (isInf(cc, p)) {
    const Elem zero{};
    setPt(f, r, zero, zero, zero);
    return;
  }
  Elem x2, x4, t, ox, oy, oz;
  fsqr(f, x2, p.x);
  if (cc.onCurve) {
    Elem c;
    fmul(f, t, p.x, p.z);
    fsqr(f, oz, t);
    gf2fast::add(f, c, x2, p.y);
    fmul(f, t, t, c);
    fsqr(f, ox, c);
    gf2fast::add(f, ox, ox, t);
    if (cc.a1) gf2fast::add(f, ox, ox, oz);
    gf2fast::add(f, t, t, oz);
    fmul(f, t, t, ox);
    fsqr(f, x4, x2);
    fmul(f, oy, x4, oz);
    gf2fast::add(f, oy, oy, t);
    setPt(f, r, ox, oy, oz);
    return;
  }
  Elem z2, bz4, y2;
  fsqr(f, z2, p.z);
  fmul(f, oz, x2, z2);
  fsqr(f, x4, x2);
  fsqr(f, bz4, z2);  // Z^4
  if (!cc.bIsOne) fmul(f, bz4, cc.b, bz4);
  fsqr(f, y2, p.y);
  gf2fast::add(f, ox, x4, bz4);
  gf2fast::add(f, t, y2, bz4);
  if (cc.a1) gf2fast::add(f, t, t, oz);
  fmul(f, t, ox, t);
  fmul(f, oy, bz4, oz);
  gf2fast::add(f, oy, oy, t);
  setPt(f, r, ox, oy, oz);
}

// Y3 of the mixed sum from X3, Z3 and E = A C: (E + Z3) (X3 + x2 Z3) + (x2 + y2) Z3^2, which is
// E (X3 + x2 Z3) + Z3 (X3 + y2 Z3) rearranged: 3M + 1S where the second form takes 4M.
inline void mixedY(const Ctx& f, Elem& y3, const Elem& x3, const Elem& z3, const Elem& e,
                   const Elem& qx, const Elem& qy) {
  Elem ff, g, z2;
  fmul(f, ff, qx, z3);
  gf2fast::add(f, ff, ff, x3);
  gf2fast::add(f, g, e, z3);
  fmul(f, ff, ff, g);
  gf2fast::add(f, g, qx, qy);
  fsqr(f, z2, z3);
  fmul(f, g, g, z2);
  gf2fast::add(f, y3, ff, g);
}

// Mixed Lopez-Dahab addition, 8M + 5S; equal points are doubled, opposite ones give infinity.
void addMixed(const CurveCtx& cc, Pt& r, const Pt& p, const APt& q) {
  const Ctx& f = cc.f;
  if (q.inf) {
    r = p;
    return;
  }
  if (isInf(cc, p)) {
    r = fromAffine(q);
    return;
  }
  Elem z1s, a, b, c, t, d, e;
  fsqr(f, z1s, p.z);
  fmul(f, a, q.y, z1s);
  gf2fast::add(f, a, a, p.y);
  fmul(f, b, q.x, p.z);
  gf2fast::add(f, b, b, p.x);
  if (gf2fast::isZero(f, b)) {
    if (gf2fast::isZero(f, a)) {
      dbl(cc, r, fromAffine(q));  // P = Q
    } else {
      r = Pt{};  // P = -Q
    }
    return;
  }
  fmul(f, c, p.z, b);
  if (cc.a1) {
    gf2fast::add(f, t, c, z1s);
    fsqr(f, d, b);
    fmul(f, d, d, t);
  } else {
    fsqr(f, d, b);
    fmul(f, d, d, c);
  }
  Elem ox, oy, oz;
  fsqr(f, oz, c);
  fmul(f, e, a, c);
  fsqr(f, ox, a);
  gf2fast::add(f, ox, ox, d);
  gf2fast::add(f, ox, ox, e);
  mixedY(f, oy, ox, oz, e, q.x, q.y);
  setPt(f, r, ox, oy, oz);
}

// ---- inversion: Itoh-Tsujii with its long runs of squarings as linear maps ---------------------
// With b(k) = a^(2^k - 1), b(i + j) = b(i)^(2^j) b(j), and the inverse is b(m - 1)^2; the bits of
// m - 1 from the top give the chain, each step of which squares b(k) k times. Squaring k times is
// GF(2)-linear, x -> x^(2^k), so for the long runs a bit matrix does it in m masked additions of
// a row (row i being (t^i)^(2^k) = (t^(2^k))^i) whatever the value: constant time, and for
// k >= 32 cheaper than the squarings.
struct PowerMaps {
  int m = 0, nw = 0;
  std::vector<int> ks;
  std::vector<std::vector<uint64_t>> rows;  // rows[j][i * nw + w]: word w of (t^i)^(2^ks[j])
};

constexpr int kMinMappedRun = 32;

PowerMaps buildPowerMaps(const Ctx& f) {
  PowerMaps pm;
  pm.m = f.m;
  pm.nw = f.nw;
  if (f.m < 3) return pm;
  gf2fast::forInversionChain(f.m, [&](int k, int) {
    if (k < kMinMappedRun) return;
    Elem c{}, p{};
    c[0] = 2;  // t
    gf2fast::sqrN(f, c, c, k);
    p[0] = 1;
    std::vector<uint64_t> rows(static_cast<std::size_t>(f.m) * static_cast<std::size_t>(f.nw));
    for (int i = 0; i < f.m; ++i) {
      std::copy(p.begin(), p.begin() + f.nw, rows.begin() + static_cast<std::ptrdiff_t>(i) * f.nw);
      gf2fast::mul(f, p, p, c);
    }
    pm.ks.push_back(k);
    pm.rows.push_back(std::move(rows));
  });
  return pm;
}

inline uint64_t ctBarrier(uint64_t v);

template <int NW>
void applyMapFor(const uint64_t* rows, int m, Elem& r, const Elem& a) {
  uint64_t acc[NW] = {};
  for (int i = 0; i < m; ++i) {
    const uint64_t mask = ctBarrier(0 - ((a[i >> 6] >> (i & 63)) & 1));
    const uint64_t* row = rows + static_cast<std::size_t>(i) * NW;
    for (int w = 0; w < NW; ++w) acc[w] ^= mask & row[w];
  }
  for (int w = 0; w < NW; ++w) r[w] = acc[w];
  for (int w = NW; w < gf2fast::kMaxWords; ++w) r[w] = 0;
}

void applyMap(const PowerMaps& pm, std::size_t j, Elem& r, const Elem& a) {
  const uint64_t* rows = pm.rows[j].data();
  if (!withWordCount(pm.nw, [&]<int N>() { applyMapFor<N>(rows, pm.m, r, a); })) r.fill(0);
}

// The inverse (zero for zero) in time independent of a: by the maps where the context has them,
// else by the plain chain.
void invCt(const CurveCtx& cc, Elem& r, const Elem& a) {
  const Ctx& f = cc.f;
  if (cc.powers == nullptr || cc.powers->m != f.m || f.m < 3) {
    finvCt(f, r, a);
    return;
  }
#ifdef PKIT_TEST_SEAMS
  ++opCounts.inv;
#endif
  const PowerMaps& pm = *cc.powers;
  std::size_t next = 0;  // the maps are in chain order
  const gf2fast::FieldOps& ops = gf2fast::opsOf(f);
  gf2fast::invByChain(f, ops, r, a, [&](Elem& t, const Elem& b, int k) {
    if (next < pm.ks.size() && pm.ks[next] == k)
      applyMap(pm, next++, t, b);
    else
      ops.sqrN(f, t, b, k);
  });
}

// For public values: the maps where there are any (cheaper than the plain division), else the
// extended Euclid.
void invPublic(const CurveCtx& cc, Elem& r, const Elem& a) {
  if (cc.powers != nullptr && cc.powers->m == cc.f.m && cc.f.m >= 3)
    invCt(cc, r, a);
  else
    finv(cc.f, r, a);
}

APt toAffine(const CurveCtx& cc, const Pt& p) {
  APt r;
  if (isInf(cc, p)) return r;
  Elem zi, zi2;
  invPublic(cc, zi, p.z);
  fmul(cc.f, r.x, p.x, zi);
  fsqr(cc.f, zi2, zi);
  fmul(cc.f, r.y, p.y, zi2);
  r.inf = false;
  return r;
}

// Many points to affine with one inversion (products of the z coordinates).
void batchToAffine(const CurveCtx& cc, const std::vector<Pt>& in, std::vector<APt>& out) {
  const Ctx& f = cc.f;
  const std::size_t n = in.size();
  out.assign(n, APt{});
  std::vector<Elem> prefix(n);
  Elem acc{};
  acc[0] = 1;
  for (std::size_t i = 0; i < n; ++i) {
    if (!isInf(cc, in[i])) fmul(f, acc, acc, in[i].z);
    prefix[i] = acc;
  }
  Elem accInv;
  invPublic(cc, accInv, acc);
  for (std::size_t i = n; i-- > 0;) {
    if (isInf(cc, in[i])) continue;
    Elem zi;
    if (i > 0) {
      fmul(f, zi, accInv, prefix[i - 1]);
    } else {
      zi = accInv;
    }
    fmul(f, accInv, accInv, in[i].z);
    Elem zi2;
    fsqr(f, zi2, zi);
    fmul(f, out[i].x, in[i].x, zi);
    fmul(f, out[i].y, in[i].y, zi2);
    out[i].inf = false;
  }
}

// The magnitude of k as 64-bit words, least significant first, with one spare zero word.
std::vector<uint64_t> limbsOf(const TBigInt& k) {
  const std::size_t digits = IDigitCount(k);
  std::vector<uint64_t> w((digits + 1) / 2 + 1, 0);
  for (std::size_t i = 0; i < digits; ++i) w[i / 2] |= uint64_t{IDigitGet(k, i)} << (32 * (i % 2));
  return w;
}

bool limbsZero(const std::vector<uint64_t>& w) {
  for (uint64_t v : w)
    if (v) return false;
  return true;
}

void limbsAddSmall(std::vector<uint64_t>& w, int64_t d) {
  if (d >= 0) {
    uint64_t carry = static_cast<uint64_t>(d);
    for (std::size_t i = 0; i < w.size() && carry; ++i) {
      w[i] += carry;
      carry = w[i] < carry ? 1 : 0;
    }
  } else {
    uint64_t borrow = static_cast<uint64_t>(-d);
    for (std::size_t i = 0; i < w.size() && borrow; ++i) {
      uint64_t old = w[i];
      w[i] -= borrow;
      borrow = old < borrow ? 1 : 0;
    }
  }
}

void limbsShr1(std::vector<uint64_t>& w) {
  for (std::size_t i = 0; i < w.size(); ++i)
    w[i] = (w[i] >> 1) | (i + 1 < w.size() ? w[i + 1] << 63 : 0);
}

// Width-w non-adjacent form, least significant first: odd digits of magnitude below 2^(w-1),
// each followed by w - 1 zeros, a window read whole wherever the bit plus the carry is odd. Public
// scalars only (the loop follows the bits).
void wnafDigits(const TBigInt& k, int w, std::vector<int16_t>& out) {
  std::vector<uint64_t> v = limbsOf(k);  // one spare zero word takes the last carry
  const std::size_t bits = 64 * v.size();
  out.assign(bits, 0);
  const unsigned full = 1u << w, half = full / 2;
  std::size_t pos = 0, used = 0;
  unsigned carry = 0;
  while (pos < bits) {
    const std::size_t word = pos / 64, shift = pos % 64;
    if (((v[word] >> shift) & 1) == carry) {
      ++pos;
      continue;
    }
    uint64_t window = v[word] >> shift;
    if (shift > 64 - static_cast<std::size_t>(w) && word + 1 < v.size())
      window |= v[word + 1] << (64 - shift);
    int d = static_cast<int>((window & (full - 1)) + carry);  // odd
    carry = 0;
    if (d > static_cast<int>(half)) {
      d -= static_cast<int>(full);
      carry = 1;
    }
    out[pos] = static_cast<int16_t>(d);
    used = pos + 1;
    pos += static_cast<std::size_t>(w);
  }
  out.resize(used);
  secureWipe(v);
}

// On the curve and reduced (no bits at or above m); infinity counts as on the curve.
bool pointOnCurve(const CurveCtx& cc, const APt& p) {
  if (p.inf) return true;
  const Ctx& f = cc.f;
  const uint64_t above = f.topMask ? ~f.topMask : ~uint64_t{0};
  if (((p.x[f.nw - 1] | p.y[f.nw - 1]) & above) != 0) return false;
  for (int i = f.nw; i < gf2fast::kMaxWords; ++i)
    if (p.x[i] | p.y[i]) return false;
  Elem x2, lhs, rhs, t;
  fsqr(f, x2, p.x);
  fsqr(f, lhs, p.y);
  fmul(f, t, p.x, p.y);
  gf2fast::add(f, lhs, lhs, t);
  gf2fast::add(f, t, p.x, cc.a1 ? Elem{1} : Elem{});
  fmul(f, rhs, x2, t);
  gf2fast::add(f, rhs, rhs, cc.b);
  return gf2fast::equal(f, lhs, rhs);
}

// Q, 3Q, ..., (2^(w-1) - 1) Q in affine form: the even multiples by doubling, each odd one as
// the even one below it plus Q, then one inversion for them all.
void oddMultiples(const CurveCtx& cc, const APt& q, int w, std::vector<APt>& out) {
  const int top = (1 << (w - 1)) - 1;
  std::vector<Pt> all(static_cast<std::size_t>(top) + 1);
  all[1] = fromAffine(q);
  for (int i = 2; i <= top; ++i) {
    if (i % 2 == 0)
      dbl(cc, all[i], all[i / 2]);
    else
      addMixed(cc, all[i], all[i - 1], q);
  }
  std::vector<Pt> odd;
  odd.reserve(static_cast<std::size_t>(top + 1) / 2);
  for (int i = 1; i <= top; i += 2) odd.push_back(all[i]);
  batchToAffine(cc, odd, out);
}

// Width of the digits of the base point's scalar in verification, over its cached odd
// multiples, and of the other point's, whose multiples each call computes.
constexpr int kBaseNafWidth = 10;
int nafWidth(const CurveCtx& cc) {
  return cc.f.m < 200 ? 4 : 5;  // where the wider table's extra points pay for themselves
}

// ---- fixed-base tables: j * 2^(w i) * P for j = 1 .. 2^(w-1) ---------------------------------

constexpr int kFixedWindow = kFixedWindowBits;
constexpr int kFixedHalf = 1 << (kFixedWindow - 1);

// The signing part of a base point's table: the windows and the point's verified order.
struct FixedWindows {
  int windows = 0;
  // Windows below this one cannot meet the doubling case of the constant-time sum (see
  // mulFixedCt); zero unless the point's order is known to be the prime n.
  int windowsWithoutDoubling = 0;
  std::shared_ptr<const TBigInt> order;  // the order of P when verified prime, else null
  // The windows * kFixedHalf points, packed for the constant-time scan: x then y of each in nw
  // words, and a mask of all ones for a point at infinity.
  int nw = 0;
  std::vector<uint64_t> rows;
  std::vector<uint64_t> rowInf;
  bool anyInf = false;  // whether any of the points is at infinity

  APt entry(std::size_t i) const {
    APt e;
    const uint64_t* w = &rows[i * 2 * static_cast<std::size_t>(nw)];
    std::copy(w, w + nw, e.x.begin());
    std::copy(w + nw, w + 2 * nw, e.y.begin());
    e.inf = rowInf[i] != 0;
    return e;
  }
};

struct FixedTable {
  int m = 0, k = 0, j = 0, l = 0;
  bool a1 = false;
  Elem b{}, px{}, py{};
  bool onCurve = false;  // P on the curve: every method gives the same k P
  std::vector<APt> odd;  // P, 3P, ..., (2^(kBaseNafWidth-1) - 1) P
  PowerMaps powers;
  // Verification needs only the above; the windows, several times their cost, are built by the
  // first caller that multiplies by P itself (see windowsOf).
  mutable std::once_flag windowsBuilt;
  mutable FixedWindows win;
};

Pt mulWnaf(const CurveCtx& cc, const APt& p, const TBigInt& k);

bool sameKey(const FixedTable& t, const CurveCtx& cc, const TECurvebin& curve, const APt& p) {
  return t.m == curve.ecgf.Fdegree && t.k == curve.ecgf.Fk && t.j == curve.ecgf.Fj &&
         t.l == curve.ecgf.Fl && t.a1 == cc.a1 && gf2fast::equal(cc.f, t.b, cc.b) &&
         gf2fast::equal(cc.f, t.px, p.x) && gf2fast::equal(cc.f, t.py, p.y);
}

// The caller's context with the table's formulas and maps, which follow from the point alone,
// whoever asks first.
CurveCtx tableCtx(const CurveCtx& callerCc, const FixedTable& t) {
  CurveCtx cc = callerCc;
  cc.onCurve = t.onCurve;
  cc.powers = &t.powers;
  return cc;
}

std::shared_ptr<const FixedTable> buildFixed(const CurveCtx& callerCc, const TECurvebin& curve,
                                             const APt& p) {
  auto t = std::make_shared<FixedTable>();
  t->onCurve = pointOnCurve(callerCc, p);
  t->powers = buildPowerMaps(callerCc.f);
  const CurveCtx cc = tableCtx(callerCc, *t);
  t->m = curve.ecgf.Fdegree;
  t->k = curve.ecgf.Fk;
  t->j = curve.ecgf.Fj;
  t->l = curve.ecgf.Fl;
  t->a1 = cc.a1;
  t->b = cc.b;
  t->px = p.x;
  t->py = p.y;
  oddMultiples(cc, p, kBaseNafWidth, t->odd);
  return t;
}

void buildWindows(const CurveCtx& cc, const TECurvebin& curve, const APt& p, FixedWindows& t) {
  // Scalars up to m + 2 bits, plus the carry digit of the signed recoding.
  t.windows = (cc.f.m + 2 + kFixedWindow - 1) / kFixedWindow + 1;
  std::vector<Pt> bases(t.windows);
  bases[0] = fromAffine(p);
  for (int i = 1; i < t.windows; ++i) {
    Pt q = bases[i - 1];
    for (int s = 0; s < kFixedWindow; ++s) dbl(cc, q, q);
    bases[i] = q;
  }
  std::vector<APt> affineBases;
  batchToAffine(cc, bases, affineBases);
  std::vector<Pt> all(static_cast<std::size_t>(t.windows) * kFixedHalf);
  for (int i = 0; i < t.windows; ++i) {
    Pt* row = &all[static_cast<std::size_t>(i) * kFixedHalf];
    row[0] = fromAffine(affineBases[i]);
    for (int jj = 1; jj < kFixedHalf; ++jj) addMixed(cc, row[jj], row[jj - 1], affineBases[i]);
  }
  std::vector<APt> pts;
  batchToAffine(cc, all, pts);
  t.nw = cc.f.nw;
  t.rows.reserve(pts.size() * 2 * static_cast<std::size_t>(t.nw));
  for (const APt& e : pts) {
    t.rows.insert(t.rows.end(), e.x.begin(), e.x.begin() + t.nw);
    t.rows.insert(t.rows.end(), e.y.begin(), e.y.begin() + t.nw);
    t.rowInf.push_back(e.inf ? ~uint64_t{0} : 0);
    t.anyInf = t.anyInf || e.inf;
  }
  // With P of prime order n and B = 2^w, the partial sum c of windows below i stays under
  // 0.52 B^i in magnitude and the next term is d B^i with 1 <= |d| <= B / 2, so c = d B^i mod n
  // needs (B / 2 + 0.52) B^i >= n: below the window where B^(i + 1) reaches 2^(L(n) - 1), never.
  const TBigInt* n = curve.EcOrder.get();
  if (n != nullptr && ISign(*n) > 0 && IBitSize(*n) <= static_cast<std::size_t>(cc.f.m) + 2 &&
      mpz_probab_prime_p(n->raw(), 30) != 0 && isInf(cc, mulWnaf(cc, p, *n))) {
    t.order = std::make_shared<const TBigInt>(*n);
    const std::size_t nb = IBitSize(*n);
    t.windowsWithoutDoubling =
        static_cast<int>(std::min<std::size_t>((nb - 1) / kFixedWindow, t.windows));
  }
}

// The windows of a table fixedFor gave, built on the first call for that table; they stay valid
// as long as the table.
const FixedWindows& windowsOf(const CurveCtx& callerCc, const TECurvebin& curve,
                              const FixedTable& t) {
  std::call_once(t.windowsBuilt, [&] {
    APt p;
    p.x = t.px;
    p.y = t.py;
    p.inf = false;
    buildWindows(tableCtx(callerCc, t), curve, p, t.win);
  });
  return t.win;
}

std::mutex fixedMutex;
std::vector<std::shared_ptr<const FixedTable>> fixedCache;
constexpr std::size_t kFixedCacheSize = 32;

// The last table this thread used: signing with one key asks for the same one every time, and
// neither the lock nor the shared count's cache line then passes between threads.
thread_local std::shared_ptr<const FixedTable> lastFixed;

// The table stays valid until this thread asks for another one.
const FixedTable* fixedFor(const CurveCtx& cc, const TECurvebin& curve, const APt& p) {
  if (lastFixed && sameKey(*lastFixed, cc, curve, p)) return lastFixed.get();
  std::shared_ptr<const FixedTable> found;
  {
    std::lock_guard<std::mutex> lock(fixedMutex);
    for (const auto& t : fixedCache)
      if (sameKey(*t, cc, curve, p)) found = t;
  }
  if (!found) {
    auto built = buildFixed(cc, curve, p);
    std::lock_guard<std::mutex> lock(fixedMutex);
    for (const auto& t : fixedCache)
      if (sameKey(*t, cc, curve, p)) found = t;
    if (!found) {
      if (fixedCache.size() >= kFixedCacheSize) fixedCache.erase(fixedCache.begin());
      fixedCache.push_back(built);
      found = std::move(built);
    }
  }
  lastFixed = std::move(found);
  return lastFixed.get();
}

Pt mulFixed(const CurveCtx& cc, const FixedWindows& t, const std::vector<uint64_t>& k) {
  Pt r;
  int carry = 0;
  for (int i = 0; i < t.windows; ++i) {
    const std::size_t bit = static_cast<std::size_t>(i) * kFixedWindow;
    // The window may straddle two words.
    uint64_t window = 0;
    if (bit / 64 < k.size()) window = k[bit / 64] >> (bit % 64);
    if (bit % 64 > 64 - kFixedWindow && bit / 64 + 1 < k.size())
      window |= k[bit / 64 + 1] << (64 - bit % 64);
    int v = static_cast<int>(window & ((1u << kFixedWindow) - 1));
    v += carry;
    carry = 0;
    if (v >= kFixedHalf) {
      v -= 2 * kFixedHalf;
      carry = 1;
    }
    if (v == 0) continue;
    const APt e = t.entry(static_cast<std::size_t>(i) * kFixedHalf + (std::abs(v) - 1));
    addMixed(cc, r, r, v > 0 ? e : negate(cc, e));
  }
  return r;
}

Pt mulAddWnaf(const CurveCtx& cc, const std::vector<int16_t>& da, const std::vector<APt>& oddP,
              const std::vector<int16_t>& db, const std::vector<APt>& oddQ);

Pt mulWnaf(const CurveCtx& cc, const APt& p, const TBigInt& k) {
  constexpr int w = 4;
  std::vector<int16_t> digits;
  wnafDigits(k, w, digits);
  if (digits.empty()) return Pt{};
  std::vector<APt> odd;
  oddMultiples(cc, p, w, odd);
  const Pt r = mulAddWnaf(cc, digits, odd, {}, {});
  secureWipe(digits);
  return r;
}

bool affineInput(const CurveCtx& cc, const TECurvebin& curve, const TECpointbin& p, APt& out) {
  Pt q;
  gf2fast::fromGF2(cc.f, p.x, q.x);
  gf2fast::fromGF2(cc.f, p.y, q.y);
  gf2fast::fromGF2(cc.f, p.z, q.z);
  (void)curve;
  if (isInf(cc, q)) {
    out = APt{};
    return false;
  }
  Elem one{};
  one[0] = 1;
  if (gf2fast::equal(cc.f, q.z, one)) {
    out.x = q.x;
    out.y = q.y;
    out.inf = false;
  } else {
    out = toAffine(cc, q);
  }
  return true;
}

TECpointbin toPublic(const CurveCtx& cc, const Pt& p) {
  TECpointbin r;
  gf2fast::toGF2(cc.f, p.x, r.x);
  gf2fast::toGF2(cc.f, p.y, r.y);
  gf2fast::toGF2(cc.f, p.z, r.z);
  return r;
}

TECpointbin toPublic(const CurveCtx& cc, const APt& p) {
  TECpointbin r;
  if (p.inf) return r;
  gf2fast::toGF2(cc.f, p.x, r.x);
  gf2fast::toGF2(cc.f, p.y, r.y);
  r.z[0] = 1;
  return r;
}

Pt fromPublic(const CurveCtx& cc, const TECpointbin& p) {
  Pt q;
  gf2fast::fromGF2(cc.f, p.x, q.x);
  gf2fast::fromGF2(cc.f, p.y, q.y);
  gf2fast::fromGF2(cc.f, p.z, q.z);
  return q;
}

bool isBasePoint(const CurveCtx& cc, const TECurvebin& curve, const APt& p) {
  if (gf2IsZero(curve.ecgf, curve.BasePoint.z)) return false;
  Elem bx, by;
  gf2fast::fromGF2(cc.f, curve.BasePoint.x, bx);
  gf2fast::fromGF2(cc.f, curve.BasePoint.y, by);
  return gf2fast::equal(cc.f, bx, p.x) && gf2fast::equal(cc.f, by, p.y);
}

// ---- constant time, for secret scalars -------------------------------------------------------
// Below, loop counts, table positions and formulas depend on the curve alone; the scalar's
// bits, and whether an intermediate point is at infinity or equals another, only ever reach
// the results through masks.

// Keeps the compiler from turning a mask back into a branch.
inline uint64_t ctBarrier(uint64_t v) {
#if defined(__GNUC__)
  __asm__("" : "+r"(v));
#endif
  return v;
}

// All ones when v is zero, else zero.
inline uint64_t ctZeroMask(uint64_t v) {
  return ctBarrier(0 - ((~v & (v - 1)) >> 63));
}

inline uint64_t ctElemZeroMask(const Ctx& f, const Elem& a) {
  uint64_t acc = 0;
  for (int i = 0; i < f.nw; ++i) acc |= a[i];
  return ctZeroMask(acc);
}

// r := mask ? a : r.
inline void ctMove(const Ctx& f, Elem& r, const Elem& a, uint64_t mask) {
  for (int i = 0; i < f.nw; ++i) r[i] ^= mask & (r[i] ^ a[i]);
}

inline void ctSwap(const Ctx& f, Elem& a, Elem& b, uint64_t mask) {
  for (int i = 0; i < f.nw; ++i) {
    const uint64_t t = mask & (a[i] ^ b[i]);
    a[i] ^= t;
    b[i] ^= t;
  }
}

// 2Q for affine Q (Z = 1); x = 0 gives Z = 0, the point at infinity.
void dblAffineCt(const CurveCtx& cc, Elem& rx, Elem& ry, Elem& rz, const Elem& qx, const Elem& qy) {
  const Ctx& f = cc.f;
  Elem x2, x4, y2, t;
  fsqr(f, x2, qx);
  fsqr(f, x4, x2);
  fsqr(f, y2, qy);
  copyWords(f, rz, x2);
  gf2fast::add(f, rx, x4, cc.b);
  gf2fast::add(f, t, y2, cc.b);
  if (cc.a1) gf2fast::add(f, t, t, x2);
  fmul(f, t, rx, t);
  if (cc.bIsOne)
    copyWords(f, ry, x2);
  else
    fmul(f, ry, cc.b, x2);
  gf2fast::add(f, ry, ry, t);
}

// r := r + q for affine q, complete: r or q at infinity (qInf all ones), r = q and r = -q all
// give the right sum, each through a select; r = q only where mayDouble is set.
void addMixedCt(const CurveCtx& cc, Pt& r, const Elem& qx, const Elem& qy, uint64_t qInf,
                bool mayDouble) {
  const Ctx& f = cc.f;
  Elem z1s, a, b, c, t, d, e, ox, oy, oz;
  fsqr(f, z1s, r.z);
  fmul(f, a, qy, z1s);
  gf2fast::add(f, a, a, r.y);
  fmul(f, b, qx, r.z);
  gf2fast::add(f, b, b, r.x);
  fmul(f, c, r.z, b);
  copyWords(f, t, c);
  if (cc.a1) gf2fast::add(f, t, t, z1s);
  fsqr(f, d, b);
  fmul(f, d, d, t);
  fsqr(f, oz, c);  // zero when r = -q: the sum is at infinity as it should be
  fmul(f, e, a, c);
  fsqr(f, ox, a);
  gf2fast::add(f, ox, ox, d);
  gf2fast::add(f, ox, ox, e);
  mixedY(f, oy, ox, oz, e, qx, qy);

  const uint64_t pInf = ctElemZeroMask(f, r.z);
  if (mayDouble) {  // public: the window, not the scalar, decides
    const uint64_t same = ctElemZeroMask(f, a) & ctElemZeroMask(f, b) & ~pInf;
    Elem tx, ty, tz;
    dblAffineCt(cc, tx, ty, tz, qx, qy);
    ctMove(f, ox, tx, same);
    ctMove(f, oy, ty, same);
    ctMove(f, oz, tz, same);
  }
  // A constant: zeroing a fresh one every addition shows in the profile.
  static constexpr Elem kOne = {1};
  ctMove(f, ox, qx, pInf);
  ctMove(f, oy, qy, pInf);
  ctMove(f, oz, kOne, pInf);
  ctMove(f, r.x, ox, ~qInf);
  ctMove(f, r.y, oy, ~qInf);
  ctMove(f, r.z, oz, ~qInf);
}

// Affine result with the constant-time inverse; infinity gives all words zero.
TECpointbin toPublicCt(const CurveCtx& cc, const Pt& p) {
  const Ctx& f = cc.f;
  Elem zi, zi2, x, y, one{};
  invCt(cc, zi, p.z);  // zero for infinity, and so are x and y
  fmul(f, x, p.x, zi);
  fsqr(f, zi2, zi);
  fmul(f, y, p.y, zi2);
  one[0] = 1 & ~ctElemZeroMask(f, p.z);
  TECpointbin r;
  gf2fast::toGF2(f, x, r.x);
  gf2fast::toGF2(f, y, r.y);
  gf2fast::toGF2(f, one, r.z);
  return r;
}

// The low 64 * out.size() bits of the n limbs at d, in a fixed number of words.
void packLimbs(const mp_limb_t* d, std::size_t n, std::span<uint64_t> out) {
  constexpr std::size_t perWord = 64 / GMP_NUMB_BITS;  // 1, or 2 with 32-bit limbs
  for (std::size_t i = 0; i < out.size(); ++i) {
    uint64_t v = 0;
    for (std::size_t j = 0; j < perWord; ++j) {
      const std::size_t at = i * perWord + j;
      if (at < n) v |= static_cast<uint64_t>(d[at]) << (GMP_NUMB_BITS * j);
    }
    out[i] = v;
  }
}

// |k| as words, read from GMP's limbs by their count alone (the 32-bit digit view would look at
// the value of the top limb).
void fixedLimbs(const TBigInt& k, std::span<uint64_t> limbs) {
  packLimbs(mpz_limbs_read(k.raw()), mpz_size(k.raw()), limbs);
}

// |k| mod n as words, with GMP's side-channel silent division over k's limbs; no integer of the
// result is formed, since its normalised length would tell its top limbs.
void reducedLimbs(const TBigInt& k, const TBigInt& n, std::span<uint64_t> out) {
  const auto nn = static_cast<mp_size_t>(mpz_size(n.raw()));
  const mp_size_t kn = std::max(nn, static_cast<mp_size_t>(mpz_size(k.raw())));
  std::vector<mp_limb_t> x(static_cast<std::size_t>(kn), 0);
  std::vector<mp_limb_t> scratch(static_cast<std::size_t>(mpn_sec_div_r_itch(kn, nn)));
  const mp_limb_t* d = mpz_limbs_read(k.raw());
  std::copy(d, d + mpz_size(k.raw()), x.begin());
  mpn_sec_div_r(x.data(), kn, mpz_limbs_read(n.raw()), nn, scratch.data());
  packLimbs(x.data(), static_cast<std::size_t>(nn), out);
  secureWipe(x);
  secureWipe(scratch);
}

// The bits k's storage can hold: its size, not its value.
std::size_t storageBits(const TBigInt& k) {
  return mpz_size(k.raw()) * GMP_NUMB_BITS;
}

constexpr std::size_t kCtLimbs = gf2fast::kMaxWords + 1;

// Whether entry mag - 1 of a row is at infinity (none is for mag = 0), all entries read. Only
// tables that hold such a point (a base point of small order) need it: the table decides.
void selectInfinity(const uint64_t* inf, uint64_t mag, uint64_t& qInf) {
  uint64_t infAcc = 0;
  for (int j = 0; j < kFixedHalf; ++j)
    infAcc |= ctZeroMask(mag ^ static_cast<uint64_t>(j + 1)) & inf[j];
  qInf |= infAcc;
}

// Entry mag - 1 of a packed row (none for mag = 0) by reading every entry under a mask: the
// words read do not depend on mag. The word count is a constant so the loads and masks vectorise.
template <int NW>
void selectEntryFor(const uint64_t* row, uint64_t mag, Elem& qx, Elem& qy) {
  uint64_t acc[2 * NW] = {};
  for (int j = 0; j < kFixedHalf; ++j) {
    const uint64_t hit = ctZeroMask(mag ^ static_cast<uint64_t>(j + 1));
    const uint64_t* e = row + static_cast<std::size_t>(j) * 2 * NW;
    for (int w = 0; w < 2 * NW; ++w) acc[w] |= hit & e[w];
  }
  for (int w = 0; w < NW; ++w) {
    qx[w] = acc[w];
    qy[w] = acc[NW + w];
  }
}

#ifdef PKIT_SCAN_AVX2
// The same scan four words at a time, the mask from a vector compare of the entry's number;
// an entry's 2 NW words end in a half vector when NW is odd.
template <int NW>
__attribute__((target("avx2"))) void selectEntryAvx2(const uint64_t* row, uint64_t mag, Elem& qx,
                                                     Elem& qy) {
  constexpr int kWords = 2 * NW, kFull = kWords / 4;
  constexpr bool kTail = kWords % 4 != 0;
  __m256i acc[kFull > 0 ? kFull : 1];
  for (auto& a : acc) a = _mm256_setzero_si256();
  __m128i tail = _mm_setzero_si128();
  const __m256i want = _mm256_set1_epi64x(static_cast<long long>(mag));
  const __m256i one = _mm256_set1_epi64x(1);
  __m256i number = one;
  for (int j = 0; j < kFixedHalf; ++j) {
    const __m256i m = _mm256_cmpeq_epi64(number, want);
    number = _mm256_add_epi64(number, one);
    const uint64_t* e = row + static_cast<std::size_t>(j) * kWords;
    for (int v = 0; v < kFull; ++v)
      acc[v] = _mm256_or_si256(
          acc[v], _mm256_and_si256(m, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(e) + v)));
    if constexpr (kTail)
      tail = _mm_or_si128(
          tail, _mm_and_si128(_mm256_castsi256_si128(m),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(e + 4 * kFull))));
  }
  alignas(32) uint64_t out[4 * kFull + 2];
  for (int v = 0; v < kFull; ++v) _mm256_store_si256(reinterpret_cast<__m256i*>(out) + v, acc[v]);
  if constexpr (kTail) _mm_store_si128(reinterpret_cast<__m128i*>(out + 4 * kFull), tail);
  for (int w = 0; w < NW; ++w) {
    qx[w] = out[w];
    qy[w] = out[NW + w];
  }
}

std::atomic<bool> genericScanForced{false};

bool scanAvx2() {
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return available && !genericScanForced.load(std::memory_order_relaxed);
}
#endif

template <int NW>
void selectEntryAny(const uint64_t* row, uint64_t mag, Elem& qx, Elem& qy) {
#ifdef PKIT_SCAN_AVX2
  if (scanAvx2()) return selectEntryAvx2<NW>(row, mag, qx, qy);
#endif
  selectEntryFor<NW>(row, mag, qx, qy);
}

void selectEntry(int nw, const uint64_t* row, uint64_t mag, Elem& qx, Elem& qy) {
  withWordCount(nw, [&]<int N>() { selectEntryAny<N>(row, mag, qx, qy); });
}

// Signed fixed windows over the base point's table: every window costs one table scan and one
// complete addition, a zero digit included. k < 2^(m + 2).
Pt mulFixedCt(const CurveCtx& cc, const FixedWindows& t, std::span<const uint64_t> k) {
  const Ctx& f = cc.f;
  Pt r;
  uint64_t carry = 0;
  Elem qx{}, qy{};  // the select writes the words in use; the rest stay zero for wide loads
  for (int i = 0; i < t.windows; ++i) {
    const std::size_t bit = static_cast<std::size_t>(i) * kFixedWindow;
    uint64_t window = 0;
    if (bit / 64 < k.size()) window = k[bit / 64] >> (bit % 64);
    if (bit % 64 > 64 - kFixedWindow && bit / 64 + 1 < k.size())
      window |= k[bit / 64 + 1] << (64 - bit % 64);
    // With H = 2^(w-1): v in 0 .. 2H, a carry from v >= H, then the digit -H .. H - 1 in two's
    // complement and its magnitude 0 .. H.
    uint64_t v = (window & ((1u << kFixedWindow) - 1)) + carry;
    carry = ctBarrier((kFixedHalf - 1 - v) >> 63);
    v -= carry << kFixedWindow;
    const uint64_t neg = 0 - (v >> 63);
    const uint64_t mag = (v ^ neg) - neg;
    uint64_t qInf = ctZeroMask(mag);
    const std::size_t first = static_cast<std::size_t>(i) * kFixedHalf;
    selectEntry(f.nw, &t.rows[first * 2 * static_cast<std::size_t>(f.nw)], mag, qx, qy);
    if (t.anyInf) selectInfinity(&t.rowInf[first], mag, qInf);
    for (int w = 0; w < f.nw; ++w) qy[w] ^= neg & qx[w];  // -Q = (x, x + y)
    addMixedCt(cc, r, qx, qy, qInf, i >= t.windowsWithoutDoubling);
  }
  // The selected points spell out the scalar's digits.
  secureWipe(qx.data(), sizeof(qx));
  secureWipe(qy.data(), sizeof(qy));
  return r;
}

// Lopez-Dahab Montgomery ladder on x and z over bits of k, then y from x(kP) and x((k+1)P).
// The ladder starts from (infinity, P), so leading zero bits cost the same as any other.
TECpointbin mulLadderCt(const CurveCtx& cc, const APt& p, std::span<const uint64_t> k,
                        std::size_t bits) {
  const Ctx& f = cc.f;
  Elem x1{}, z1{}, x2 = p.x, z2{};
  x1[0] = 1;
  z2[0] = 1;
  uint64_t swapped = 0;
  Elem t1, t2, t3;
  for (std::size_t i = bits; i-- > 0;) {
    const uint64_t b = 0 - ((k[i / 64] >> (i % 64)) & 1);
    ctSwap(f, x1, x2, b ^ swapped);
    ctSwap(f, z1, z2, b ^ swapped);
    swapped = b;
    // (x2, z2) := (x1, z1) + (x2, z2), their difference being P.
    fmul(f, t1, x1, z2);
    fmul(f, t2, x2, z1);
    gf2fast::add(f, t3, t1, t2);
    fsqr(f, z2, t3);
    fmul(f, t1, t1, t2);
    fmul(f, x2, p.x, z2);
    gf2fast::add(f, x2, x2, t1);
    // (x1, z1) := 2 (x1, z1).
    fsqr(f, t1, x1);
    fsqr(f, t2, z1);
    fmul(f, z1, t1, t2);
    fsqr(f, t1, t1);
    fsqr(f, t2, t2);
    if (cc.bIsOne)
      t3 = t2;
    else
      fmul(f, t3, cc.b, t2);
    gf2fast::add(f, x1, t1, t3);
  }
  ctSwap(f, x1, x2, swapped);
  ctSwap(f, z1, z2, swapped);

  // y(kP) = (x + X1/Z1) [(X1 + x Z1)(X2 + x Z2) + (x^2 + y) Z1 Z2] / (x Z1 Z2) + y.
  Elem zz, den, inv, u, w, xk, yk;
  fmul(f, zz, z1, z2);
  fmul(f, den, p.x, zz);
  finvCt(f, inv, den);
  fmul(f, u, p.x, z1);
  gf2fast::add(f, u, u, x1);
  fmul(f, w, p.x, z2);
  gf2fast::add(f, w, w, x2);
  fmul(f, u, u, w);
  fsqr(f, t1, p.x);
  gf2fast::add(f, t1, t1, p.y);
  fmul(f, t1, t1, zz);
  gf2fast::add(f, u, u, t1);
  fmul(f, w, p.x, z2);
  fmul(f, xk, x1, w);
  fmul(f, xk, xk, inv);  // X1 / Z1
  gf2fast::add(f, t1, p.x, xk);
  fmul(f, t1, t1, u);
  fmul(f, yk, t1, inv);
  gf2fast::add(f, yk, yk, p.y);
  Elem one{};
  one[0] = 1;
  // (k + 1) P at infinity: kP = -P. kP at infinity: all zero.
  const uint64_t nextInf = ctElemZeroMask(f, z2);
  Elem negy;
  gf2fast::add(f, negy, p.x, p.y);
  ctMove(f, xk, p.x, nextInf);
  ctMove(f, yk, negy, nextInf);
  const uint64_t inf = ctElemZeroMask(f, z1);
  const Elem zero{};
  ctMove(f, xk, zero, inf);
  ctMove(f, yk, zero, inf);
  ctMove(f, one, zero, inf);
  TECpointbin r;
  gf2fast::toGF2(f, xk, r.x);
  gf2fast::toGF2(f, yk, r.y);
  gf2fast::toGF2(f, one, r.z);
  return r;
}

}  // namespace

TECpointbin ecDouble(const TECurvebin& curve, const TECpointbin& p) {
  CurveCtx cc;
  if (!makeCurveCtx(curve, cc)) return TECpointbin{};
  Pt r;
  dbl(cc, r, fromPublic(cc, p));
  return toPublic(cc, r);
}

TECpointbin ecAddMixed(const TECurvebin& curve, const TECpointbin& p, const TECpointbin& q) {
  CurveCtx cc;
  if (!makeCurveCtx(curve, cc)) return TECpointbin{};
  APt qa;
  qa.inf = gf2IsZero(curve.ecgf, q.z);
  if (!qa.inf) {
    gf2fast::fromGF2(cc.f, q.x, qa.x);
    gf2fast::fromGF2(cc.f, q.y, qa.y);
  }
  if (gf2IsZero(curve.ecgf, p.z)) return qa.inf ? p : q;
  Pt r;
  addMixed(cc, r, fromPublic(cc, p), qa);
  return toPublic(cc, r);
}

void ecToAffine(const TECurvebin& curve, TECpointbin& p) {
  CurveCtx cc;
  if (!makeCurveCtx(curve, cc)) return;
  if (gf2IsZero(curve.ecgf, p.z)) return;
  p = toPublic(cc, toAffine(cc, fromPublic(cc, p)));
}

TECpointbin ecMul(const TECurvebin& curve, const TECpointbin& p, const TBigInt& k) {
  CurveCtx cc;
  if (!makeCurveCtx(curve, cc)) return TECpointbin{};
  APt pa;
  if (!affineInput(cc, curve, p, pa) || IIsZero(k)) return TECpointbin{};
  cc.onCurve = pointOnCurve(cc, pa);
  if (IBitSize(k) <= static_cast<std::size_t>(cc.f.m) + 2 && isBasePoint(cc, curve, pa)) {
    const FixedTable* table = fixedFor(cc, curve, pa);
    cc.powers = &table->powers;
    std::vector<uint64_t> limbs = limbsOf(k);  // may be a private key or a nonce
    const Pt r = mulFixed(cc, windowsOf(cc, curve, *table), limbs);
    secureWipe(limbs);
    return toPublic(cc, toAffine(cc, r));
  }
  return toPublic(cc, toAffine(cc, mulWnaf(cc, pa, k)));
}

TECpointbin ecMulSecret(const TECurvebin& curve, const TECpointbin& p, const TBigInt& k) {
  CurveCtx cc;
  if (!makeCurveCtx(curve, cc)) return TECpointbin{};
  APt pa;
  if (!affineInput(cc, curve, p, pa)) return TECpointbin{};  // the point is public
  const std::size_t fieldBits = static_cast<std::size_t>(cc.f.m) + 2;
  // Every decision below is taken on the point, the curve and the size of k's storage, never
  // on its value.
  const std::size_t kBits = storageBits(k);
  const bool fitsWindows = kBits <= fieldBits;
  const FixedTable* table = nullptr;
  const FixedWindows* win = nullptr;
  if (isBasePoint(cc, curve, pa)) {
    table = fixedFor(cc, curve, pa);
    win = &windowsOf(cc, curve, *table);
  }
  TECpointbin r;
  if (win && (fitsWindows || win->order)) {
    cc.powers = &table->powers;
    // A longer k is first reduced modulo the point's verified order, in constant time.
    std::array<uint64_t, kCtLimbs> limbs{};
    if (fitsWindows)
      fixedLimbs(k, limbs);
    else
      reducedLimbs(k, *win->order, limbs);
    r = toPublicCt(cc, mulFixedCt(cc, *win, limbs));
    secureWipe(limbs.data(), sizeof(limbs));
    return r;
  }
  std::vector<uint64_t> limbs(std::max(kCtLimbs, (kBits + 63) / 64 + 1));
  fixedLimbs(k, limbs);
  const std::size_t bits = std::max(fieldBits, kBits);
  if (gf2fast::isZero(cc.f, pa.x)) {
    // A point of order two: kP is P for odd k, else infinity.
    const uint64_t odd = 0 - (limbs[0] & 1);
    Elem one{}, x = pa.x, y = pa.y;
    one[0] = 1;
    const Elem zero{};
    ctMove(cc.f, x, zero, ~odd);
    ctMove(cc.f, y, zero, ~odd);
    ctMove(cc.f, one, zero, ~odd);
    gf2fast::toGF2(cc.f, x, r.x);
    gf2fast::toGF2(cc.f, y, r.y);
    gf2fast::toGF2(cc.f, one, r.z);
  } else {
    r = mulLadderCt(cc, pa, limbs, bits);
  }
  secureWipe(limbs);
  return r;
}

bool baseMulSecretX(const TECurvebin& curve, const TBigInt& k, const TGF2element& h,
                    TGF2element& out) {
  CurveCtx cc;
  if (!makeCurveCtx(curve, cc)) return false;
  APt pa;
  if (!affineInput(cc, curve, curve.BasePoint, pa)) return false;
  const FixedTable* table = fixedFor(cc, curve, pa);
  // With P of verified prime order on the curve, k < n < 2^(m + 2) for the caller's nonces and
  // the windows give the point the other methods give. A point off the curve builds no windows.
  if (!table->onCurve || storageBits(k) > 64 * kCtLimbs) return false;
  const FixedWindows& win = windowsOf(cc, curve, *table);
  if (!win.order) return false;
  cc.powers = &table->powers;
  const Ctx& f = cc.f;
  // k < n fits the windows whatever its storage: no reduction.
  std::array<uint64_t, kCtLimbs> limbs{};
  fixedLimbs(k, limbs);
  Pt r = mulFixedCt(cc, win, limbs);
  secureWipe(limbs.data(), sizeof(limbs));
  Elem zi, x, he;
  invCt(cc, zi, r.z);  // zero for infinity, and so is x
  fmul(f, x, r.x, zi);
  gf2fast::fromGF2(f, h, he);
  fmul(f, x, x, he);
  gf2fast::toGF2(f, x, out);
  // The nonce's point, projective Z included, leaves nothing behind.
  secureWipe(&r, sizeof(r));
  secureWipe(zi.data(), sizeof(zi));
  secureWipe(x.data(), sizeof(x));
  return true;
}

void jsfDigits(const TBigInt& a, const TBigInt& b, std::vector<int8_t>& u0,
               std::vector<int8_t>& u1) {
  std::vector<uint64_t> k0 = limbsOf(a), k1 = limbsOf(b);
  u0.clear();
  u1.clear();
  u0.reserve(64 * std::max(k0.size(), k1.size()) + 1);
  u1.reserve(u0.capacity());
  while (!limbsZero(k0) || !limbsZero(k1)) {
    const unsigned m0 = static_cast<unsigned>(k0[0] & 7), m1 = static_cast<unsigned>(k1[0] & 7);
    int d0 = 0, d1 = 0;
    if (m0 & 1) {
      d0 = (m0 & 3) == 1 ? 1 : -1;
      if ((m0 == 3 || m0 == 5) && (m1 & 3) == 2) d0 = -d0;
    }
    if (m1 & 1) {
      d1 = (m1 & 3) == 1 ? 1 : -1;
      if ((m1 == 3 || m1 == 5) && (m0 & 3) == 2) d1 = -d1;
    }
    u0.push_back(static_cast<int8_t>(d0));
    u1.push_back(static_cast<int8_t>(d1));
    limbsAddSmall(k0, -d0);
    limbsAddSmall(k1, -d1);
    limbsShr1(k0);
    limbsShr1(k1);
  }
}

namespace {

// a P + b Q by the joint sparse form: what points off the curve (for which no group law holds
// and every addition chain gives its own point) keep getting.
Pt mulAddJsf(const CurveCtx& cc, const TBigInt& a, const TBigInt& b, const APt& pa, const APt& qa) {
  std::vector<int8_t> u0, u1;
  jsfDigits(a, b, u0, u1);
  if (u0.empty()) return Pt{};
  // Index (u0 + 1) * 3 + (u1 + 1): the nine combinations of -1, 0, 1.
  std::vector<Pt> sums(2);
  addMixed(cc, sums[0], fromAffine(pa), qa);              // P + Q
  addMixed(cc, sums[1], fromAffine(pa), negate(cc, qa));  // P - Q
  std::vector<APt> sa;
  batchToAffine(cc, sums, sa);
  APt tab[9];
  tab[2 * 3 + 2] = sa[0];
  tab[0] = negate(cc, sa[0]);
  tab[2 * 3 + 0] = sa[1];
  tab[0 * 3 + 2] = negate(cc, sa[1]);
  tab[2 * 3 + 1] = pa;
  tab[0 * 3 + 1] = negate(cc, pa);
  tab[1 * 3 + 2] = qa;
  tab[1 * 3 + 0] = negate(cc, qa);
  Pt r;
  for (std::size_t i = u0.size(); i-- > 0;) {
    dbl(cc, r, r);
    const int idx = (u0[i] + 1) * 3 + (u1[i] + 1);
    if (idx != 4) addMixed(cc, r, r, tab[idx]);
  }
  return r;
}

inline void addDigit(const CurveCtx& cc, Pt& r, const std::vector<APt>& odd, int d) {
  if (d > 0) addMixed(cc, r, r, odd[static_cast<std::size_t>(d - 1) / 2]);
  if (d < 0) addMixed(cc, r, r, negate(cc, odd[static_cast<std::size_t>(-d - 1) / 2]));
}

// a P + b Q for points on the curve: the two width-w NAFs share one chain of doublings.
Pt mulAddWnaf(const CurveCtx& cc, const std::vector<int16_t>& da, const std::vector<APt>& oddP,
              const std::vector<int16_t>& db, const std::vector<APt>& oddQ) {
  Pt r;
  for (std::size_t i = std::max(da.size(), db.size()); i-- > 0;) {
    dbl(cc, r, r);
    if (i < da.size()) addDigit(cc, r, oddP, da[i]);
    if (i < db.size()) addDigit(cc, r, oddQ, db[i]);
  }
  return r;
}

}  // namespace

TECpointbin ecMulAdd(const TECurvebin& curve, const TBigInt& a, const TBigInt& b,
                     const TECpointbin& p, const TECpointbin& q) {
  CurveCtx cc;
  if (!makeCurveCtx(curve, cc)) return TECpointbin{};
  APt pa, qa;
  affineInput(cc, curve, p, pa);
  affineInput(cc, curve, q, qa);
  if (!pointOnCurve(cc, pa) || !pointOnCurve(cc, qa))
    return toPublic(cc, toAffine(cc, mulAddJsf(cc, a, b, pa, qa)));
  cc.onCurve = true;
  // The base point's odd multiples come from its cached table, wider than a call could afford.
  std::vector<int16_t> da, db;
  const FixedTable* table = nullptr;
  std::vector<APt> oddP, oddQ;
  if (!pa.inf && !IIsZero(a)) {
    if (isBasePoint(cc, curve, pa)) table = fixedFor(cc, curve, pa);
    if (table) {
      cc.powers = &table->powers;
      wnafDigits(a, kBaseNafWidth, da);
    } else {
      wnafDigits(a, nafWidth(cc), da);
      oddMultiples(cc, pa, nafWidth(cc), oddP);
    }
  }
  if (!qa.inf && !IIsZero(b)) {
    wnafDigits(b, nafWidth(cc), db);
    oddMultiples(cc, qa, nafWidth(cc), oddQ);
  }
  const Pt r = mulAddWnaf(cc, da, table ? table->odd : oddP, db, oddQ);
  return toPublic(cc, toAffine(cc, r));
}

#ifdef PKIT_TEST_SEAMS
namespace ectestseam {
FieldOps& fieldOps() {
  return opCounts;
}
void useGenericScan(bool generic) {
#ifdef PKIT_SCAN_AVX2
  genericScanForced.store(generic);
#else
  (void)generic;
#endif
}
}  // namespace ectestseam
#endif

namespace ecreference {

TECpointbin ecMul(const TECurvebin& curve, const TECpointbin& p, const TBigInt& k) {
  if (IIsZero(k) || gf2IsZero(curve.ecgf, p.z)) return TECpointbin{};
  TBigInt h;
  IAssign(h, k);
  IMulUI32(h, 3);
  const std::size_t l = IBitSize(h);
  TECpointbin neg = p;
  neg.y = gf2Add(curve.ecgf, p.x, p.y);
  TECpointbin r = p;
  for (std::size_t i = l - 1; i-- > 1;) {
    r = ecDouble(curve, r);
    const bool hb = IBitTest(h, i), kb = IBitTest(k, i);
    if (hb != kb) r = ecAddMixed(curve, r, hb ? p : neg);
  }
  ecToAffine(curve, r);
  return r;
}

TECpointbin ecMulAdd(const TECurvebin& curve, const TBigInt& a, const TBigInt& b,
                     const TECpointbin& p, const TECpointbin& q) {
  std::vector<int8_t> u0, u1;
  jsfDigits(a, b, u0, u1);
  if (u0.empty()) return TECpointbin{};
  auto neg = [&](TECpointbin v) {
    v.y = gf2Add(curve.ecgf, v.x, v.y);
    return v;
  };
  TECpointbin sum = ecAddMixed(curve, p, q);
  ecToAffine(curve, sum);
  TECpointbin diff = ecAddMixed(curve, p, neg(q));
  ecToAffine(curve, diff);
  auto pick = [&](int d0, int d1) {
    if (d0 == 1 && d1 == 1) return sum;
    if (d0 == 1 && d1 == 0) return p;
    if (d0 == 1 && d1 == -1) return diff;
    if (d0 == 0 && d1 == 1) return q;
    if (d0 == 0 && d1 == -1) return neg(q);
    if (d0 == -1 && d1 == 1) return neg(diff);
    if (d0 == -1 && d1 == 0) return neg(p);
    return neg(sum);
  };
  const std::size_t top = u0.size() - 1;
  TECpointbin r = pick(u0[top], u1[top]);
  for (std::size_t i = top; i-- > 0;) {
    r = ecDouble(curve, r);
    if (u0[i] != 0 || u1[i] != 0) r = ecAddMixed(curve, r, pick(u0[i], u1[i]));
  }
  ecToAffine(curve, r);
  return r;
}

}  // namespace ecreference

}  // namespace pkit
