#include "pubkey/curve_check.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "platform/bigint.h"
#include "pubkey/dstu4145.h"
#include "pubkey/dstu_curves.h"
#include "pubkey/ecdsa_binary_params.h"
#include "pubkey/gf2m_internal.h"
#include "pubkey/key_encoding.h"

namespace pkit {
namespace {

// Polynomials over GF(2) as 64-bit words, word 0 least significant. Kept apart from the
// field code on purpose: the test must not depend on the arithmetic it is there to protect.
using Poly = std::vector<uint64_t>;

int degreeOf(const Poly& p) {
  for (std::size_t i = p.size(); i-- > 0;)
    if (p[i]) return static_cast<int>(64 * i) + 63 - __builtin_clzll(p[i]);
  return -1;
}

bool bitOf(const Poly& p, int i) {
  return (p[static_cast<std::size_t>(i) / 64] >> (i % 64)) & 1;
}

// p ^= q << shift, for p wide enough.
void addShifted(Poly& p, const Poly& q, int shift) {
  const std::size_t words = static_cast<std::size_t>(shift) / 64;
  const int bits = shift % 64;
  for (std::size_t i = 0; i < q.size(); ++i) {
    if (!q[i]) continue;
    if (i + words < p.size()) p[i + words] ^= q[i] << bits;
    if (bits && i + words + 1 < p.size()) p[i + words + 1] ^= q[i] >> (64 - bits);
  }
}

// p mod f, bit by bit from the top (f of degree m >= 1).
void reduce(Poly& p, const Poly& f, int m) {
  for (int i = degreeOf(p); i >= m; --i)
    if (bitOf(p, i)) addShifted(p, f, i - m);
}

// p^2 mod f: squaring spreads the bits, then one reduction.
Poly squareMod(const Poly& p, const Poly& f, int m) {
  Poly r(2 * p.size(), 0);
  for (int i = degreeOf(p); i >= 0; --i)
    if (bitOf(p, i)) r[static_cast<std::size_t>(2 * i) / 64] |= uint64_t{1} << ((2 * i) % 64);
  reduce(r, f, m);
  r.resize(p.size());
  return r;
}

// Whether gcd(a, b) is 1.
bool coprime(Poly a, Poly b) {
  int da = degreeOf(a), db = degreeOf(b);
  while (da >= 0 && db >= 0) {
    if (da < db) {
      std::swap(a, b);
      std::swap(da, db);
    }
    addShifted(a, b, da - db);
    da = degreeOf(a);
  }
  // One of them is zero; the other is the gcd.
  return std::max(da, db) == 0;
}

std::vector<int> primeFactors(int m) {
  std::vector<int> out;
  for (int p = 2; p * p <= m; ++p) {
    if (m % p) continue;
    out.push_back(p);
    while (m % p == 0) m /= p;
  }
  if (m > 1) out.push_back(m);
  return out;
}

// Miller-Rabin with the first primes as bases: n is public, so fixed bases are enough against
// accidents, and a composite built to pass all of them still fails the order checks that
// follow (n G = O with G of another order).
bool probablyPrime(const TBigInt& n) {
  if (ICompareUI32(n, 2) < 0) return false;
  static constexpr uint32_t kBases[] = {2,  3,  5,  7,  11, 13, 17, 19, 23, 29, 31, 37,
                                        41, 43, 47, 53, 59, 61, 67, 71, 73, 79, 83, 89};
  for (uint32_t p : kBases) {
    if (ICompareUI32(n, p) == 0) return true;
    if (IModUI32(n, p) == 0) return false;
  }
  TBigInt nm1(n), d(n);
  ISubUI32(nm1, 1);
  ISubUI32(d, 1);
  std::size_t s = 0;
  while (IIsEven(d)) {
    IDiv2(d);
    ++s;
  }
  for (uint32_t base : kBases) {
    TBigInt x;
    ISetUI32(x, base);
    IPowMod(x, d, n);
    if (IIsOne(x) || ICompare(x, nm1) == 0) continue;
    bool witness = true;
    for (std::size_t i = 1; i < s && witness; ++i) {
      ISqr(x);
      IMod(x, n);
      if (ICompare(x, nm1) == 0) witness = false;
    }
    if (witness) return false;
  }
  return true;
}

bool belowDegree(const Tfield& f, const TGF2element& x) {
  return gf2DegreeWide(x) < f.Fdegree;
}

bool sameField(const Tfield& a, const Tfield& b) {
  return a.Fdegree == b.Fdegree && a.Fk == b.Fk && a.Fj == b.Fj && a.Fl == b.Fl;
}

bool sameCurve(const TECurvebin& a, const TECurvebin& b) {
  const Tfield& fa = a.ecgf;
  return sameField(fa, b.ecgf) && a.a == b.a && gf2Equal(fa, a.b, b.b) && a.EcOrder && b.EcOrder &&
         ICompare(*a.EcOrder, *b.EcOrder) == 0 && gf2Equal(fa, a.BasePoint.x, b.BasePoint.x) &&
         gf2Equal(fa, a.BasePoint.y, b.BasePoint.y) && gf2Equal(fa, a.BasePoint.z, b.BasePoint.z);
}

bool samePoint(const Tgostpoint& a, const Tgostpoint& b) {
  return ICompare(a.X, b.X) == 0 && ICompare(a.Y, b.Y) == 0 && ICompare(a.Z, b.Z) == 0;
}

bool samePrimeCurve(const TGostcurve& a, const TGostcurve& b) {
  return ICompare(a.pfield, b.pfield) == 0 && ICompare(a.A, b.A) == 0 && ICompare(a.B, b.B) == 0 &&
         ICompare(a.n, b.n) == 0 && samePoint(a.bp, b.bp);
}

// A NIST record whose field and a are the curve's is built and compared whole; the others
// cannot match and are not built.
bool sameAsRecord(const TECurvebin& curve, const Tecdsabincurve& record) {
  const Tfield& f = curve.ecgf;
  if (f.Fdegree != record.extdeg || f.Fk != record.k || f.Fj != record.j || f.Fl != record.l ||
      curve.a != (record.a != 0 ? 1 : 0))
    return false;
  TECurvebin known;
  curveFromRecord(record, known);
  return sameCurve(curve, known);
}

// A point of the curve other than a chosen one: the first small x with a solution y.
bool somePoint(const TECurvebin& curve, TECpointbin& p) {
  const Tfield& f = curve.ecgf;
  for (uint32_t v = 2; v < 2 + 128; ++v) {
    TGF2element x{};
    x[0] = v;
    if (!belowDegree(f, x)) break;
    TGF2element w = gf2Add(f, gf2Mul(f, gf2Square(f, x), x), curve.b);
    if (curve.a == 1) w = gf2Add(f, w, gf2Square(f, x));
    TGF2element y{};
    if (gf2SolveQuadratic(f, x, w, y) == 0) continue;
    p = TECpointbin{x, y, f.elone};
    if (isOnCurve(curve, p)) return true;
  }
  return false;
}

bool atInfinity(const Tfield& f, const TECpointbin& p) {
  return gf2IsZero(f, p.z);
}

// The code of the table curve equal to curve, as matchBinaryTableCurve gives it, with that
// curve's cofactor; -1 (cofactor untouched) for none.
int32_t findTableCurve(const TECurvebin& curve, int32_t& cofactor) {
  const std::span<const Tdefaultcurves> defaults = dstuDefaultCurves();
  for (std::size_t i = 0; i < defaults.size(); ++i) {
    if (defaults[i].fdegree != curve.ecgf.Fdegree) continue;
    TECurvebin known;
    if (dstuCurveFromIndex(static_cast<int32_t>(i), known) && sameCurve(curve, known)) {
      cofactor = known.cofactor;
      return kDstuPbCurveCodeBase + static_cast<int32_t>(i);
    }
  }
  for (std::size_t i = 0; i < nistBCurves.size(); ++i) {
    if (sameAsRecord(curve, nistBCurves[i])) {
      cofactor = nistBCurves[i].h;
      return kNistBCurveCodeBase + static_cast<int32_t>(i);
    }
    if (sameAsRecord(curve, nistKCurves[i])) {
      cofactor = nistKCurves[i].h;
      return kNistKCurveCodeBase + static_cast<int32_t>(i);
    }
  }
  return -1;
}

}  // namespace

bool curveHasBasePoint(const TECurvebin& curve) {
  return !gf2IsZero(curve.ecgf, curve.BasePoint.z);
}

bool gf2ReductionIrreducible(const Tfield& field) {
  const int m = field.Fdegree;
  if (m < 2 || gf2DegreeWide(field.primitive_poly) != m) return false;
  const std::size_t words = static_cast<std::size_t>(m) / 64 + 1;
  Poly f(words, 0);
  for (int i = 0; i <= m; ++i)
    if ((field.primitive_poly[static_cast<std::size_t>(i) / 32] >> (i % 32)) & 1)
      f[static_cast<std::size_t>(i) / 64] |= uint64_t{1} << (i % 64);
  if (!(f[0] & 1)) return false;  // t divides it
  Poly t(words, 0);
  t[0] = 2;
  const std::vector<int> primes = primeFactors(m);
  std::vector<int> checkpoints;
  for (int p : primes) checkpoints.push_back(m / p);
  Poly x = t;
  for (int i = 1; i <= m; ++i) {
    x = squareMod(x, f, m);  // t^(2^i)
    if (std::find(checkpoints.begin(), checkpoints.end(), i) != checkpoints.end()) {
      Poly g = x;
      g[0] ^= 2;  // t^(2^i) - t
      if (!coprime(g, f)) return false;
    }
  }
  return x == t;
}

int32_t matchBinaryTableCurve(const TECurvebin& curve) {
  int32_t cofactor = 0;
  return findTableCurve(curve, cofactor);
}

int32_t matchPrimeTableCurve(const TGostcurve& curve) {
  TGostcurve known;
  for (std::size_t i = 0; i < nistPCurves.size(); ++i) {
    nistPCurve(i, known);
    if (samePrimeCurve(curve, known)) return kNistPCurveCodeBase + static_cast<int32_t>(i);
  }
  for (std::size_t i = 0; i < kSecPrimeCurveCount; ++i) {
    secPrimeCurve(i, known);
    if (samePrimeCurve(curve, known)) return kSecPrimeCurveCodeBase + static_cast<int32_t>(i);
  }
  return -1;
}

namespace {

// checkCurveParams, with the table curve's cofactor for kOk.
CurveCheck checkCurve(const TECurvebin& curve, int32_t& cofactor) {
  const Tfield& f = curve.ecgf;
  if (!curveHasBasePoint(curve)) return CurveCheck::kNoBasePoint;
  if (!curve.EcOrder) return CurveCheck::kNoOrder;
  if (findTableCurve(curve, cofactor) >= 0) return CurveCheck::kOk;

  // Not trusted whatever follows; the checks say what makes such parameters dangerous.
  if (!gf2FastPathUsable(f)) return CurveCheck::kFieldUnusable;
  if (!gf2ReductionIrreducible(f)) return CurveCheck::kReducible;
  if (gf2IsZero(f, curve.b)) return CurveCheck::kSingular;
  const TECpointbin& g = curve.BasePoint;
  if (!gf2Equal(f, g.z, f.elone) || !belowDegree(f, g.x) || !belowDegree(f, g.y) ||
      !isOnCurve(curve, g))
    return CurveCheck::kBasePointOffCurve;

  // Hasse: the group order lies within 2 sqrt(q) of q + 1, q = 2^m. n above 4 sqrt(q) leaves
  // at most one multiple of n in that range, so the cofactor is fixed by n.
  const TBigInt& n = *curve.EcOrder;
  const std::size_t m = static_cast<std::size_t>(f.Fdegree);
  if (IBitSize(n) > m + 1 || IBitSize(n) < (m + 1) / 2 + 3) return CurveCheck::kOrderOutOfRange;
  if (!probablyPrime(n)) return CurveCheck::kOrderNotPrime;

  // Scalar multiples on a copy without the base point, so that no fixed-base table is built
  // (and cached) for parameters that are refused.
  TECurvebin work = curve;
  work.BasePoint = TECpointbin{};
  work.exptable.clear();
  if (!atInfinity(f, ecMul(work, g, n))) return CurveCheck::kBasePointOrder;

  // h = round((q + 1) / n); h n must lie within the Hasse range, and a second point of the
  // curve must vanish under h n, as every point does when h n is the group order.
  TBigInt q1, h, rest, twiceRest;
  ISetOne(q1);
  IShl(q1, m);
  IAddUI32(q1, 1);
  IAssign(h, q1);
  IDivMod(h, n, rest);
  IAssign(twiceRest, rest);
  IShl(twiceRest, 1);
  if (ICompare(twiceRest, n) >= 0) IAddUI32(h, 1);
  TBigInt order(h), diff, bound;
  IMul(order, n);
  ISub3(diff, order, q1);
  ISqr(diff);
  ISetOne(bound);
  IShl(bound, m + 2);  // (2 sqrt(q))^2
  if (IIsZero(h) || ICompare(diff, bound) > 0) return CurveCheck::kCofactor;
  TECpointbin p;
  if (!somePoint(curve, p) || !atInfinity(f, ecMul(work, p, order))) return CurveCheck::kCofactor;
  return CurveCheck::kNotTableCurve;
}

}  // namespace

CurveCheck checkCurveParams(const TECurvebin& curve) {
  int32_t cofactor = 0;
  return checkCurve(curve, cofactor);
}

CurveCheck trustCurveParams(TECurvebin& curve) {
  int32_t cofactor = 0;
  const CurveCheck result = checkCurve(curve, cofactor);
  curve.cofactor = result == CurveCheck::kOk ? cofactor : 0;
  return result;
}

}  // namespace pkit
