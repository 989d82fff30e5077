#include <gmp.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/wipe.h"
#include "pubkey/ec_prime.h"
#include "pubkey/ec_prime_internal.h"
#include "pubkey/ec_prime_point_internal.h"

namespace pkit {

using namespace primefast;

namespace {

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

// The affine form of a projective point holding secret-derived coordinates: the inverse in
// constant time (MontField's invert); acc is wiped.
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

// k^-1 mod a prime n by MontField's constant-time inverse in Montgomery limbs, several times
// faster than GMP's side-channel-silent one.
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
  // The leading windows of the secret multiple that may take the incomplete addition (0
  // unless n is known to be G's order).
  std::size_t incompleteWindows = 0;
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
  // (2 i + 1) G, affine, for verification's width-8 NAF (empty when one is the point at
  // infinity).
  std::vector<AffinePoint<N>> oddG;
};

// How many leading windows of the secret multiple may add their entry by the incomplete mixed
// addition. Before window i the sum is s G with |s| <= 32 (64^i - 1) / 63 (s = 0 only when
// every digit so far is 0), and the entry is +-d 64^i G with 1 <= d <= 32; while 33 64^i <= n
// neither s - d 64^i nor s + d 64^i is a multiple of n, so the sum is never +-entry and never
// the point at infinity. That takes n to be G's order: a prime n with n G = 0 (explicit
// parameters may carry any n).
std::size_t incompleteWindowCount(const TGostcurve& curve, bool nPrime, std::size_t windows) {
  if (!nPrime) return 0;
  Tgostpoint nG;
  if (!primeMulFixedWindow(curve, curve.bp, curve.n, nG) || !IIsZero(nG.Z)) return 0;
  TBigInt bound;  // 33 64^i
  ISetUI32(bound, 33);
  std::size_t count = 0;
  while (count < windows && ICompare(bound, curve.n) <= 0) {
    ++count;
    IShl(bound, kFixedWidth);
  }
  return count;
}

// Verification's NAF width for u G and its count of odd multiples: 1G, 3G, ..., 127G.
constexpr int kBaseNafWidth = 8;
constexpr std::size_t kBaseNafOdd = std::size_t{1} << (kBaseNafWidth - 2);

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
  t->incompleteWindows = incompleteWindowCount(curve, t->orderInverse != nullptr, t->windows);
  std::vector<ProjPoint<N>> odd(kBaseNafOdd);
  odd[0] = all[0];
  ProjPoint<N> twoG;
  completeAdd(c, odd[0], odd[0], twoG);
  for (std::size_t i = 1; i < odd.size(); ++i) completeAdd(c, odd[i - 1], twoG, odd[i]);
  std::vector<Limbs<N>> oddInv(odd.size());
  if (invertAllPublic<N>(c.f, oddInv, [&](std::size_t i) -> const Limbs<N>& { return odd[i].Z; })) {
    t->oddG.resize(odd.size());
    for (std::size_t i = 0; i < odd.size(); ++i) {
      c.f.mul(t->oddG[i].x, odd[i].X, oddInv[i]);
      c.f.mul(t->oddG[i].y, odd[i].Y, oddInv[i]);
    }
  }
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

#if defined(__x86_64__) && GMP_NUMB_BITS == 64 && !defined(_WIN32) && \
    (defined(__GNUC__) || defined(__clang__))
// (Not on 64-bit Windows: GCC there does not align the stack for spilled 256-bit registers.)
#define PKIT_PRIME_AVX2_SELECT 1

bool avx2Available() {
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return available;
}

// selectRow for four-word fields, an entry in two 256-bit registers.
__attribute__((target("avx2"))) void selectRow4Avx2(const AffinePoint<4>* row, Limb magnitude,
                                                    ProjPoint<4>& out) {
  __m256i x = _mm256_setzero_si256();
  __m256i y = _mm256_setzero_si256();
  for (Limb d = 0; d < kFixedRow; ++d) {
    const Limb keep = static_cast<Limb>(~maskNonZero((d + 1) ^ magnitude));
    const __m256i mask = _mm256_set1_epi64x(static_cast<long long>(keep));
    const auto* src = reinterpret_cast<const __m256i*>(&row[d]);
    x = _mm256_or_si256(x, _mm256_and_si256(_mm256_loadu_si256(src), mask));
    y = _mm256_or_si256(y, _mm256_and_si256(_mm256_loadu_si256(src + 1), mask));
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.X.data()), x);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.Y.data()), y);
}
#endif

// out's (X, Y) = row[magnitude - 1] (zero for magnitude 0), reading all kFixedRow entries so
// that the digit leaves no trace in memory access. On x86-64 by 128-bit masks (SSE2, which
// every such CPU has): the select is a sixth of a signature otherwise.
template <std::size_t N>
void selectRow(const AffinePoint<N>* row, Limb magnitude, ProjPoint<N>& out) {
#ifdef PKIT_PRIME_AVX2_SELECT
  if constexpr (N == 4 && sizeof(AffinePoint<N>) == 2 * N * sizeof(Limb)) {
    if (avx2Available()) {
      selectRow4Avx2(row, magnitude, out);
      return;
    }
  }
#endif
#if defined(__x86_64__) && GMP_NUMB_BITS == 64
  if constexpr (N % 2 == 0 && sizeof(AffinePoint<N>) == 2 * N * sizeof(Limb)) {
    constexpr std::size_t kLanes = N;  // 2 N words, two to a lane
    __m128i acc[kLanes];
    for (__m128i& v : acc) v = _mm_setzero_si128();
    for (Limb d = 0; d < kFixedRow; ++d) {
      const Limb keep = static_cast<Limb>(~maskNonZero((d + 1) ^ magnitude));
      const __m128i mask = _mm_set1_epi64x(static_cast<long long>(keep));
      const auto* src = reinterpret_cast<const __m128i*>(&row[d]);
      for (std::size_t k = 0; k < kLanes; ++k)
        acc[k] = _mm_or_si128(acc[k], _mm_and_si128(_mm_loadu_si128(src + k), mask));
    }
    std::array<Limb, 2 * N> words;
    for (std::size_t k = 0; k < kLanes; ++k)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(&words[2 * k]), acc[k]);
    std::copy(words.begin(), words.begin() + N, out.X.begin());
    std::copy(words.begin() + N, words.end(), out.Y.begin());
    secureWipe(words.data(), sizeof(words));
    secureWipe(&acc, sizeof(acc));
    return;
  }
#endif
  for (Limb d = 0; d < kFixedRow; ++d) {
    const Limb keep = static_cast<Limb>(~maskNonZero((d + 1) ^ magnitude));
    for (std::size_t w = 0; w < N; ++w) {
      out.X[w] |= row[d].x[w] & keep;
      out.Y[w] |= row[d].y[w] & keep;
    }
  }
}

// R = k G for k of at most maxBits bits: one complete addition per window of a whole-row
// select, the sign applied and the point at infinity for digit 0 made by masks, so time and
// memory accesses do not depend on k.
// The windows below t.incompleteWindows of k G into acc (homogeneous, (0 : 1 : 0) when every
// digit is 0): a Jacobian sum by the incomplete mixed addition, the entry taken in its place
// while the sum is still the point at infinity and the sum kept for a digit 0, all by masks.
template <std::size_t N>
void mulFixedBaseIncomplete(const FixedBaseTableN<N>& t, const Limbs<kScalarLimbs>& s,
                            ProjPoint<N>& acc) {
  const MontField<N>& f = t.c.f;
  const Limbs<N>& one = f.one();
  JacCoords<N> jac, sum;
  AffinePoint<N> q;
  ProjPoint<N> pick;
  Limbs<N> negY;
  Limb infinity = ~Limb{0};  // all-ones while every digit so far is 0
  for (std::size_t i = 0; i < t.incompleteWindows; ++i) {
    Limb magnitude = 0, negative = 0;
    boothDigit(boothWindow(s, i), magnitude, negative);
    pick = ProjPoint<N>{};
    selectRow(&t.pts[i * kFixedRow], magnitude, pick);
    f.neg(negY, pick.Y);
    q.x = pick.X;
    for (std::size_t w = 0; w < N; ++w) q.y[w] = (negY[w] & negative) | (pick.Y[w] & ~negative);
    jacAddAffineIncomplete(f, jac, q, sum);
    const Limb nz = maskNonZero(magnitude);
    const Limb useEntry = nz & infinity;
    const Limb useSum = nz & ~infinity;
    for (std::size_t w = 0; w < N; ++w) {
      jac.X[w] = (q.x[w] & useEntry) | (sum.X[w] & useSum) | (jac.X[w] & ~nz);
      jac.Y[w] = (q.y[w] & useEntry) | (sum.Y[w] & useSum) | (jac.Y[w] & ~nz);
      jac.Z[w] = (one[w] & useEntry) | (sum.Z[w] & useSum) | (jac.Z[w] & ~nz);
    }
    infinity &= ~nz;
  }
  // (X Z, Y, Z^3) is the homogeneous form of (X / Z^2, Y / Z^3).
  Limbs<N> x, z;
  f.mul(x, jac.X, jac.Z);
  f.sqr(z, jac.Z);
  f.mul(z, z, jac.Z);
  for (std::size_t w = 0; w < N; ++w) {
    acc.X[w] = x[w] & ~infinity;
    acc.Y[w] = (one[w] & infinity) | (jac.Y[w] & ~infinity);
    acc.Z[w] = z[w] & ~infinity;
  }
  secureWipe(&jac, sizeof(jac));
  secureWipe(&sum, sizeof(sum));
  secureWipe(&q, sizeof(q));
  secureWipe(&pick, sizeof(pick));
  secureWipe(&negY, sizeof(negY));
  secureWipe(&x, sizeof(x));
  secureWipe(&z, sizeof(z));
  secureWipe(&infinity, sizeof(infinity));
}

template <std::size_t N>
void mulFixedBaseSecret(const FixedBaseTableN<N>& t, const TBigInt& k, Tgostpoint& R) {
  const MontCurve<N>& c = t.c;
  const Limbs<N>& one = c.f.one();
  Limbs<kScalarLimbs> s{};
  toLimbs(k, s);
  ProjPoint<N> acc;
  acc.Y = one;
  // The windows where the incomplete addition cannot meet an exception first; the complete
  // additions for the rest.
  if (t.incompleteWindows > 0) mulFixedBaseIncomplete(t, s, acc);
  ProjPoint<N> pick, sum;
  Limbs<N> negY;
  for (std::size_t i = t.incompleteWindows; i < t.windows; ++i) {
    Limb magnitude = 0, negative = 0;
    boothDigit(boothWindow(s, i), magnitude, negative);
    const AffinePoint<N>* row = &t.pts[i * kFixedRow];
    pick = ProjPoint<N>{};
    selectRow(row, magnitude, pick);
    c.f.neg(negY, pick.Y);
    const Limb nz = maskNonZero(magnitude);
    // Four-word fields only: the six-word ones measured slower with it.
    if (N == 4 && c.aIsMinus3) {
      // The mixed addition of the entry (a garbage point for digit 0), the sum kept by masks
      // only for a non-zero digit.
      AffinePoint<N> q;
      q.x = pick.X;
      for (std::size_t w = 0; w < N; ++w) q.y[w] = (negY[w] & negative) | (pick.Y[w] & ~negative);
      completeAddMixedMinus3(c, acc, q, sum);
      for (std::size_t w = 0; w < N; ++w) {
        acc.X[w] = (sum.X[w] & nz) | (acc.X[w] & ~nz);
        acc.Y[w] = (sum.Y[w] & nz) | (acc.Y[w] & ~nz);
        acc.Z[w] = (sum.Z[w] & nz) | (acc.Z[w] & ~nz);
      }
      secureWipe(&q, sizeof(q));
      continue;
    }
    for (std::size_t w = 0; w < N; ++w) {
      const Limb y = (negY[w] & negative) | (pick.Y[w] & ~negative);
      pick.Y[w] = (y & nz) | (one[w] & ~nz);
      pick.Z[w] = one[w] & nz;
    }
    completeAdd(c, acc, pick, acc);
  }
  secureWipe(s.data(), sizeof(s));
  secureWipe(&pick, sizeof(pick));
  secureWipe(&sum, sizeof(sum));
  secureWipe(&negY, sizeof(negY));
  secretAffine(c, acc, R);
}

bool isBasePoint(const TGostcurve& curve, const Tgostpoint& P) {
  return IIsOne(P.Z) && ICompare(P.X, curve.bp.X) == 0 && ICompare(P.Y, curve.bp.Y) == 0;
}

constexpr int kNafWidth = 5;
constexpr std::size_t kNafOdd = std::size_t{1} << (kNafWidth - 2);  // 1P, 3P, ..., 15P

// The width-w NAF of k: digits 0 or odd in (-2^(w-1), 2^(w-1)), at most one non-zero in any w
// in a row, k = sum digits[i] 2^i; digits must come zeroed. Returns the digit count. One pass
// over the bits with a carry: where bit i plus the carry is odd, the w bits from i plus the
// carry make an odd v, the digit is v, or v - 2^w with a carry of 1 when v >= 2^(w-1), and
// the next w - 1 digits are 0.
template <int W>
std::size_t nafDigits(const Limbs<kScalarLimbs>& k, std::array<int8_t, kMaxFieldBits + 2>& digits) {
  static_assert(W >= 2 && W <= 8);
  constexpr Limb kWindow = (Limb{1} << W) - 1;
  std::size_t bits = 0;
  for (std::size_t i = kScalarLimbs; i-- > 0;)
    if (k[i] != 0) {
      bits = i * kLimbBits + static_cast<std::size_t>(std::bit_width(k[i]));
      break;
    }
  // The W bits of k from bit i (zeros past the top).
  auto window = [&k](std::size_t i) {
    const std::size_t word = i / kLimbBits;
    const std::size_t shift = i % kLimbBits;
    Limb v = word < kScalarLimbs ? k[word] >> shift : 0;
    if (shift != 0 && word + 1 < kScalarLimbs) v |= k[word + 1] << (kLimbBits - shift);
    return v & kWindow;
  };
  Limb carry = 0;
  std::size_t count = 0;
  for (std::size_t i = 0; i <= bits;) {
    const Limb v = window(i) + carry;
    if ((v & 1) == 0) {  // bit i and the carry: the digit here is 0, the carry goes on
      ++i;
      continue;
    }
    carry = (v >> (W - 1)) & 1;
    digits[i] = static_cast<int8_t>(static_cast<int>(v) - static_cast<int>(carry << W));
    count = i + 1;
    i += W;
  }
  return count;
}

// odd[i] = (2 i + 1) P for an affine P, affine: 2P, then P, 3P, 5P, ... by co-Z additions of
// 2P (each puts 2P on the sum's Z for the next), made affine by one inversion; false when one
// of them is the point at infinity (P of order below 16, explicit parameters only).
template <std::size_t N>
bool oddMultiples(const MontCurve<N>& c, const AffinePoint<N>& P,
                  std::array<AffinePoint<N>, kNafOdd>& odd) {
  const MontField<N>& f = c.f;
  odd[0] = P;
  JacPoint<N> run;
  run.X = P.x;
  run.Y = P.y;
  run.Z = f.one();
  run.inf = false;
  JacPoint<N> twoP;
  jacDouble(c, run, twoP);
  if (twoP.inf) return false;
  // P on 2P's Z: (x Z^2, y Z^3, Z).
  Limbs<N> zz;
  f.sqr(zz, twoP.Z);
  f.mul(run.X, P.x, zz);
  f.mul(zz, zz, twoP.Z);
  f.mul(run.Y, P.y, zz);
  run.Z = twoP.Z;
  std::array<JacPoint<N>, kNafOdd - 1> jac;
  for (std::size_t i = 0; i + 1 < kNafOdd; ++i) {
    coZAdd(f, twoP, run, run);
    jac[i] = run;
  }
  return batchAffine<N>(c, jac, std::span(odd).subspan(1));
}

// k P for a P of small order by the plain double-and-add of the width-5 NAF's digits, each
// added one multiple of P at a time; variable time.
template <std::size_t N>
ProjPoint<N> mulNafPlain(const MontCurve<N>& c, const AffinePoint<N>& P,
                         const Limbs<kScalarLimbs>& k) {
  std::array<int8_t, kMaxFieldBits + 2> digits{};
  const std::size_t count = nafDigits<kNafWidth>(k, digits);
  JacPoint<N> acc;
  for (std::size_t i = count; i-- > 0;) {
    jacDouble(c, acc, acc);
    const int d = digits[i];
    AffinePoint<N> q = P;
    if (d < 0) c.f.neg(q.y, q.y);
    for (int j = 0; j < (d < 0 ? -d : d); ++j) jacAddAffine(c, acc, q, acc);
  }
  return toProjective(c, acc);
}

// One term of a joint public multiple: its NAF digits and the affine odd multiples they index.
template <std::size_t N>
struct NafLane {
  std::array<int8_t, kMaxFieldBits + 2> digits{};
  std::size_t count = 0;
  const AffinePoint<N>* odd = nullptr;
  std::array<AffinePoint<N>, kNafOdd> own;  // the odd multiples of a point other than G
};

// The sum of the terms' k P for public scalars, by one chain of doublings for all terms: the
// base point's digits are of the width-8 NAF over the odd multiples kept with its table, every
// other point's of the width-5 NAF over odd multiples made for the call. Handed to
// finish(c, acc, sum, outside): the chain's Jacobian sum acc, and when outside is set, the
// homogeneous sum of the terms a point of small order kept out of the chain.
template <std::size_t N, typename Finish>
void mulAddPublic(const TGostcurve& curve, std::span<const MulTerm> terms, Finish&& finish) {
  const std::shared_ptr<const FixedBaseTable> table =
      fixedBaseFor(curve, TableUse::kBuildOnSecondUse);
  const auto* fixed = static_cast<const FixedBaseTableN<N>*>(table.get());
  std::optional<MontCurve<N>> own;
  if (fixed == nullptr) own.emplace(curve);
  const MontCurve<N>& c = fixed != nullptr ? fixed->c : *own;
  ProjPoint<N> sum;  // the terms outside the chain
  sum.Y = c.f.one();
  bool outside = false;
  std::array<NafLane<N>, 2> lanes;
  std::size_t laneCount = 0;
  std::size_t top = 0;
  for (const MulTerm& term : terms) {
    if (IIsZero(term.P->Z) || IIsZero(*term.k)) continue;
    Limbs<kScalarLimbs> k{};
    toLimbs(*term.k, k);
    AffinePoint<N> p;
    const bool base = fixed != nullptr && !fixed->oddG.empty() && isBasePoint(curve, *term.P);
    if (!base) {
      Tgostpoint a;
      affineCopy(curve, *term.P, a);
      if (IIsZero(a.Z)) continue;
      c.f.toMont(p.x, a.X);
      c.f.toMont(p.y, a.Y);
    }
    NafLane<N>* lane = laneCount < lanes.size() ? &lanes[laneCount] : nullptr;
    if (lane != nullptr && base) {
      lane->odd = fixed->oddG.data();
      lane->count = nafDigits<kBaseNafWidth>(k, lane->digits);
    } else if (lane != nullptr && oddMultiples(c, p, lane->own)) {
      lane->odd = lane->own.data();
      lane->count = nafDigits<kNafWidth>(k, lane->digits);
    } else {
      if (base) {
        c.f.toMont(p.x, curve.bp.X);
        c.f.toMont(p.y, curve.bp.Y);
      }
      completeAdd(c, sum, mulNafPlain(c, p, k), sum);
      outside = true;
      continue;
    }
    top = std::max(top, lane->count);
    ++laneCount;
  }
  JacPoint<N> acc;
  for (std::size_t i = top; i-- > 0;) {
    jacDouble(c, acc, acc);
    for (std::size_t l = 0; l < laneCount; ++l) {
      const NafLane<N>& lane = lanes[l];
      const int d = i < lane.count ? lane.digits[i] : 0;
      if (d > 0) {
        jacAddAffine(c, acc, lane.odd[static_cast<std::size_t>(d / 2)], acc);
      } else if (d < 0) {
        AffinePoint<N> q = lane.odd[static_cast<std::size_t>(-d / 2)];
        c.f.neg(q.y, q.y);
        jacAddAffine(c, acc, q, acc);
      }
    }
  }
  finish(c, acc, sum, outside);
}

// R = the sum of the terms' k P, affine.
template <std::size_t N>
void mulAddPublicPoint(const TGostcurve& curve, std::span<const MulTerm> terms, Tgostpoint& R) {
  mulAddPublic<N>(curve, terms,
                  [&](const MontCurve<N>& c, const JacPoint<N>& acc, ProjPoint<N>& sum, bool) {
                    completeAdd(c, sum, toProjective(c, acc), sum);
                    publicAffine(c, sum, R);
                  });
}

// Whether x of the terms' sum, reduced mod n, is r (0 < r < n), without making the sum
// affine: x = X / Z^2 (Jacobian) or X / Z (homogeneous) is below p, so x mod n = r exactly
// when X = v Z^2 (or v Z) for one of v = r, r + n, r + 2n, ... below p. The point at
// infinity matches nothing.
template <std::size_t N>
MulAddX mulAddPublicX(const TGostcurve& curve, std::span<const MulTerm> terms, const TBigInt& r) {
  MulAddX result = MulAddX::kInfinity;
  mulAddPublic<N>(
      curve, terms,
      [&](const MontCurve<N>& c, const JacPoint<N>& acc, ProjPoint<N>& sum, bool outside) {
        Limbs<N> X, Z;
        if (outside) {
          completeAdd(c, sum, toProjective(c, acc), sum);
          if (MontField<N>::isZero(sum.Z)) return;
          X = sum.X;
          Z = sum.Z;
        } else {
          if (acc.inf) return;
          X = acc.X;
          c.f.sqr(Z, acc.Z);
        }
        result = MulAddX::kDiffers;
        TBigInt v(r);
        Limbs<N> vm;
        for (; ICompare(v, curve.pfield) < 0; IAdd(v, curve.n)) {
          c.f.toMont(vm, v);
          c.f.mul(vm, vm, Z);
          if (vm == X) {
            result = MulAddX::kEqual;
            return;
          }
        }
      });
  return result;
}

}  // namespace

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
    withLimbCount(fieldLimbs(curve), [&](auto n) { mulAddPublicPoint<n()>(curve, terms, R); });
    return;
  }
  Tgostpoint A, B;
  primeMulBinary(curve, P, k, A);
  primeMulBinary(curve, Q, l, B);
  primeAddMixed(curve, A, B, R);
  primeToAffine(curve, R);
}

MulAddX primeMulAddCompareX(const TGostcurve& curve, const Tgostpoint& P, const TBigInt& k,
                            const Tgostpoint& Q, const TBigInt& l, const TBigInt& r) {
  const MulTerm terms[] = {{&P, &k}, {&Q, &l}};
  if (fixedWindowApplies(curve, terms)) {
    MulAddX result = MulAddX::kInfinity;
    withLimbCount(fieldLimbs(curve), [&](auto n) { result = mulAddPublicX<n()>(curve, terms, r); });
    return result;
  }
  Tgostpoint X;
  primeMulAdd(curve, P, k, Q, l, X);
  if (IIsZero(X.Z)) return MulAddX::kInfinity;
  IMod(X.X, curve.n);
  return ICompare(X.X, r) == 0 ? MulAddX::kEqual : MulAddX::kDiffers;
}

bool primeFixedBaseCached(const TGostcurve& curve) {
  std::lock_guard<std::mutex> lock(fixedBaseMutex);
  return findCurve(fixedBaseCache, curve) != fixedBaseCache.end();
}

bool primeInvertOrder(const TGostcurve& curve, TBigInt& k) {
  return invertOrder(fixedBaseFor(curve).get(), curve, k);
}

}  // namespace pkit
