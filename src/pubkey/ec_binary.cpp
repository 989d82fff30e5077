#include "pubkey/ec_binary.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "platform/wipe.h"
#include "pubkey/ec_binary_internal.h"
#include "pubkey/gf2m_internal.h"

namespace pkit {
namespace {

using gf2fast::Ctx;
using gf2fast::Elem;

struct CurveCtx {
  Ctx f;
  Elem b{};
  bool a1 = false;
  bool bIsOne = false;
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

void dbl(const CurveCtx& cc, Pt& r, const Pt& p) {
  const Ctx& f = cc.f;
  if (isInf(cc, p)) {
    r = Pt{};
    return;
  }
  Elem t, z3, x2, z2, bz4, y2;
  gf2fast::mul(f, t, p.x, p.z);
  gf2fast::sqr(f, z3, t);
  gf2fast::sqr(f, x2, p.x);
  gf2fast::sqr(f, x2, x2);  // X^4
  gf2fast::sqr(f, z2, p.z);
  gf2fast::sqr(f, z2, z2);  // Z^4
  if (cc.bIsOne)
    bz4 = z2;
  else
    gf2fast::mul(f, bz4, cc.b, z2);
  gf2fast::sqr(f, y2, p.y);
  Pt out;
  gf2fast::add(f, out.x, x2, bz4);
  gf2fast::add(f, t, y2, bz4);
  if (cc.a1) gf2fast::add(f, t, t, z3);
  gf2fast::mul(f, t, out.x, t);
  gf2fast::mul(f, out.y, bz4, z3);
  gf2fast::add(f, out.y, out.y, t);
  out.z = z3;
  r = out;
}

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
  gf2fast::sqr(f, z1s, p.z);
  gf2fast::mul(f, a, q.y, z1s);
  gf2fast::add(f, a, a, p.y);
  gf2fast::mul(f, b, q.x, p.z);
  gf2fast::add(f, b, b, p.x);
  if (gf2fast::isZero(f, b)) {
    if (gf2fast::isZero(f, a)) {
      dbl(cc, r, fromAffine(q));  // P = Q
    } else {
      r = Pt{};  // P = -Q
    }
    return;
  }
  gf2fast::mul(f, c, p.z, b);
  t = c;
  if (cc.a1) gf2fast::add(f, t, t, z1s);
  gf2fast::sqr(f, d, b);
  gf2fast::mul(f, d, d, t);
  Pt out;
  gf2fast::sqr(f, out.z, c);
  gf2fast::mul(f, e, a, c);
  gf2fast::sqr(f, out.x, a);
  gf2fast::add(f, out.x, out.x, d);
  gf2fast::add(f, out.x, out.x, e);
  Elem ff, g;
  gf2fast::mul(f, ff, q.x, out.z);
  gf2fast::add(f, ff, ff, out.x);
  gf2fast::mul(f, g, q.y, out.z);
  gf2fast::add(f, g, g, out.x);
  gf2fast::mul(f, ff, e, ff);
  gf2fast::mul(f, g, out.z, g);
  gf2fast::add(f, out.y, ff, g);
  r = out;
}

APt toAffine(const CurveCtx& cc, const Pt& p) {
  APt r;
  if (isInf(cc, p)) return r;
  Elem zi, zi2;
  gf2fast::inv(cc.f, zi, p.z);
  gf2fast::mul(cc.f, r.x, p.x, zi);
  gf2fast::sqr(cc.f, zi2, zi);
  gf2fast::mul(cc.f, r.y, p.y, zi2);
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
    if (!isInf(cc, in[i])) gf2fast::mul(f, acc, acc, in[i].z);
    prefix[i] = acc;
  }
  Elem accInv;
  gf2fast::inv(f, accInv, acc);
  for (std::size_t i = n; i-- > 0;) {
    if (isInf(cc, in[i])) continue;
    Elem zi;
    if (i > 0) {
      gf2fast::mul(f, zi, accInv, prefix[i - 1]);
    } else {
      zi = accInv;
    }
    gf2fast::mul(f, accInv, accInv, in[i].z);
    Elem zi2;
    gf2fast::sqr(f, zi2, zi);
    gf2fast::mul(f, out[i].x, in[i].x, zi);
    gf2fast::mul(f, out[i].y, in[i].y, zi2);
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

// Width-w non-adjacent form: odd digits below 2^(w-1) in magnitude, least significant first.
std::vector<int8_t> wnaf(const TBigInt& k, int w) {
  std::vector<uint64_t> v = limbsOf(k);
  std::vector<int8_t> out;
  out.reserve(64 * v.size() + 1);
  const int64_t full = int64_t{1} << w, half = full / 2;
  while (!limbsZero(v)) {
    int64_t d = 0;
    if (v[0] & 1) {
      d = static_cast<int64_t>(v[0] & static_cast<uint64_t>(full - 1));
      if (d >= half) d -= full;
      limbsAddSmall(v, -d);
    }
    out.push_back(static_cast<int8_t>(d));
    limbsShr1(v);
  }
  secureWipe(v);
  return out;
}

// ---- fixed-base tables: j * 32^i * P for j = 1..16 ----------------------------------------

constexpr int kFixedWindow = 5;
constexpr int kFixedHalf = 1 << (kFixedWindow - 1);

struct FixedTable {
  int m = 0, k = 0, j = 0, l = 0;
  bool a1 = false;
  Elem b{}, px{}, py{};
  int windows = 0;
  std::vector<APt> pts;  // windows * kFixedHalf
};

bool sameKey(const FixedTable& t, const CurveCtx& cc, const TECurvebin& curve, const APt& p) {
  return t.m == curve.ecgf.Fdegree && t.k == curve.ecgf.Fk && t.j == curve.ecgf.Fj &&
         t.l == curve.ecgf.Fl && t.a1 == cc.a1 && gf2fast::equal(cc.f, t.b, cc.b) &&
         gf2fast::equal(cc.f, t.px, p.x) && gf2fast::equal(cc.f, t.py, p.y);
}

std::shared_ptr<const FixedTable> buildFixed(const CurveCtx& cc, const TECurvebin& curve,
                                             const APt& p) {
  auto t = std::make_shared<FixedTable>();
  t->m = curve.ecgf.Fdegree;
  t->k = curve.ecgf.Fk;
  t->j = curve.ecgf.Fj;
  t->l = curve.ecgf.Fl;
  t->a1 = cc.a1;
  t->b = cc.b;
  t->px = p.x;
  t->py = p.y;
  // Scalars up to m + 2 bits, plus the carry digit of the signed recoding.
  t->windows = (cc.f.m + 2 + kFixedWindow - 1) / kFixedWindow + 1;
  std::vector<Pt> bases(t->windows);
  bases[0] = fromAffine(p);
  for (int i = 1; i < t->windows; ++i) {
    Pt q = bases[i - 1];
    for (int s = 0; s < kFixedWindow; ++s) dbl(cc, q, q);
    bases[i] = q;
  }
  std::vector<APt> affineBases;
  batchToAffine(cc, bases, affineBases);
  std::vector<Pt> all(static_cast<std::size_t>(t->windows) * kFixedHalf);
  for (int i = 0; i < t->windows; ++i) {
    Pt* row = &all[static_cast<std::size_t>(i) * kFixedHalf];
    row[0] = fromAffine(affineBases[i]);
    for (int jj = 1; jj < kFixedHalf; ++jj) addMixed(cc, row[jj], row[jj - 1], affineBases[i]);
  }
  batchToAffine(cc, all, t->pts);
  return t;
}

std::mutex fixedMutex;
std::vector<std::shared_ptr<const FixedTable>> fixedCache;
constexpr std::size_t kFixedCacheSize = 32;

std::shared_ptr<const FixedTable> fixedFor(const CurveCtx& cc, const TECurvebin& curve,
                                           const APt& p) {
  {
    std::lock_guard<std::mutex> lock(fixedMutex);
    for (const auto& t : fixedCache)
      if (sameKey(*t, cc, curve, p)) return t;
  }
  auto built = buildFixed(cc, curve, p);
  std::lock_guard<std::mutex> lock(fixedMutex);
  for (const auto& t : fixedCache)
    if (sameKey(*t, cc, curve, p)) return t;
  if (fixedCache.size() >= kFixedCacheSize) fixedCache.erase(fixedCache.begin());
  fixedCache.push_back(built);
  return built;
}

Pt mulFixed(const CurveCtx& cc, const FixedTable& t, const std::vector<uint64_t>& k) {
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
    const APt& e = t.pts[static_cast<std::size_t>(i) * kFixedHalf + (std::abs(v) - 1)];
    addMixed(cc, r, r, v > 0 ? e : negate(cc, e));
  }
  return r;
}

Pt mulWnaf(const CurveCtx& cc, const APt& p, const TBigInt& k) {
  constexpr int w = 4;
  std::vector<int8_t> digits = wnaf(k, w);
  if (digits.empty()) return Pt{};
  // P, 3P, 5P, 7P
  Pt p1 = fromAffine(p), p2, tmp;
  dbl(cc, p2, p1);
  std::vector<Pt> odd(4);
  odd[0] = p1;
  addMixed(cc, odd[1], p2, p);  // 3P
  dbl(cc, tmp, p2);
  addMixed(cc, odd[2], tmp, p);  // 5P
  dbl(cc, tmp, odd[1]);
  addMixed(cc, odd[3], tmp, p);  // 7P
  std::vector<APt> tab;
  batchToAffine(cc, odd, tab);
  Pt r;
  for (std::size_t i = digits.size(); i-- > 0;) {
    dbl(cc, r, r);
    int d = digits[i];
    if (d > 0) addMixed(cc, r, r, tab[(d - 1) / 2]);
    if (d < 0) addMixed(cc, r, r, negate(cc, tab[(-d - 1) / 2]));
  }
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
  if (IBitSize(k) <= static_cast<std::size_t>(cc.f.m) + 2 && isBasePoint(cc, curve, pa)) {
    auto table = fixedFor(cc, curve, pa);
    std::vector<uint64_t> limbs = limbsOf(k);  // may be a private key or a nonce
    const Pt r = mulFixed(cc, *table, limbs);
    secureWipe(limbs);
    return toPublic(cc, toAffine(cc, r));
  }
  return toPublic(cc, toAffine(cc, mulWnaf(cc, pa, k)));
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

TECpointbin ecMulAdd(const TECurvebin& curve, const TBigInt& a, const TBigInt& b,
                     const TECpointbin& p, const TECpointbin& q) {
  CurveCtx cc;
  if (!makeCurveCtx(curve, cc)) return TECpointbin{};
  APt pa, qa;
  affineInput(cc, curve, p, pa);
  affineInput(cc, curve, q, qa);
  std::vector<int8_t> u0, u1;
  jsfDigits(a, b, u0, u1);
  if (u0.empty()) return TECpointbin{};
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
  return toPublic(cc, toAffine(cc, r));
}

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
