#include "pubkey/dstu4145.h"

#include <algorithm>
#include <array>

#include "digest/hash.h"
#include "digest/random.h"
#include "platform/wipe.h"
#include "pubkey/dstu4145_internal.h"
#include "pubkey/ec_binary_internal.h"
#include "pubkey/gf2m_internal.h"

namespace pkit {
namespace {

// Repeated squaring on the word arithmetic where the field allows it.
TGF2element squareTimes(const Tfield& field, const TGF2element& x, int32_t times) {
  gf2fast::Ctx ctx;
  if (!gf2fast::makeCtx(field, ctx)) {
    TGF2element t = x;
    for (int32_t i = 0; i < times; ++i) t = gf2Square(field, t);
    return t;
  }
  gf2fast::Elem t;
  gf2fast::fromGF2(ctx, x, t);
  gf2fast::sqrN(ctx, t, t, times);
  TGF2element out;
  gf2fast::toGF2(ctx, t, out);
  return out;
}

// Squaring m times gives back x in GF(2^m), so m - 1 squarings give its root: 162 of them for m =
// 163.
TGF2element squareRoot(const Tfield& field, const TGF2element& x) {
  return squareTimes(field, x, field.Fdegree - 1);
}

bool belowDegree(const Tfield& field, const TGF2element& x) {
  return gf2IsZero(field, x) || gf2DegreeWide(x) < field.Fdegree;
}

std::size_t orderBits(const TECurvebin& curve) {
  return curve.EcOrder ? IBitSize(*curve.EcOrder) : 0;
}

// A zero h would make r zero for every nonce, so it is replaced by one. Signer and verifier must
// make the same replacement.
TGF2element digestElement(const Tfield& field, std::span<const uint8_t> digest) {
  TGF2element h = hashToField(field, digest);
  if (gf2IsZero(field, h)) h = field.elone;
  return h;
}

// Tr(x) = x + x^2 + ... + x^(2^(m-1)), an element of GF(2).
uint32_t traceOf(const gf2fast::Ctx& ctx, const gf2fast::Elem& x) {
  gf2fast::Elem t = x;
  for (int i = 1; i < ctx.m; ++i) {
    gf2fast::sqr(ctx, t, t);
    gf2fast::add(ctx, t, t, x);
  }
  return static_cast<uint32_t>(t[0] & 1u);
}

// H(x) = x + x^4 + ... + x^(4^((m-1)/2)); for odd m, H(x)^2 + H(x) = x + Tr(x).
void halfTraceOf(const gf2fast::Ctx& ctx, const gf2fast::Elem& x, gf2fast::Elem& out) {
  gf2fast::Elem t = x;
  for (int i = 0; i < (ctx.m - 1) / 2; ++i) {
    gf2fast::sqr(ctx, t, t);
    gf2fast::sqr(ctx, t, t);
    gf2fast::add(ctx, t, t, x);
  }
  out = t;
}

// The trace as a linear form where the reduction polynomial f = t^m + sum of t^e is irreducible,
// as every table field's is: Tr(x) = parity(x & mask), bit i of the mask being Tr(t^i), the
// power sum of the roots of f. Newton's identities over GF(2) give it: Tr(t^i) = sum over the
// middle exponents e with r = m - e < i of Tr(t^(i - r)), plus 1 for odd i = m - e; and
// Tr(1) = m mod 2. So Tr(t^i) = 0 for 0 < i < m - (largest e), and only the top bits need work.
// False (no mask) for a field without a sparse polynomial.
bool traceMaskOf(const gf2fast::Ctx& ctx, gf2fast::Elem& mask) {
  if (ctx.terms == 0) return false;
  mask = gf2fast::Elem{};
  const int m = ctx.m;
  const auto bitAt = [&](int i) { return (mask[i / 64] >> (i % 64)) & 1u; };
  mask[0] = static_cast<uint64_t>(m & 1);
  for (int i = m - ctx.e[ctx.terms - 1]; i < m; ++i) {
    uint64_t s = 0;
    for (int t = 0; t < ctx.terms; ++t) {
      const int r = m - ctx.e[t];
      if (r < i) {
        s ^= bitAt(i - r);
      } else if (r == i) {
        s ^= static_cast<uint64_t>(i & 1);
      }
    }
    mask[i / 64] |= s << (i % 64);
  }
  return true;
}

uint32_t traceByMask(const gf2fast::Ctx& ctx, const gf2fast::Elem& mask, const gf2fast::Elem& x) {
  uint64_t acc = 0;
  for (int i = 0; i < ctx.nw; ++i) acc ^= x[i] & mask[i];
  return static_cast<uint32_t>(__builtin_parityll(acc));
}

// Finite, affine coordinates within the field, on the curve: what a public key must be before
// its order is asked about.
bool affinePointOfCurve(const TECurvebin& curve, const TECpointbin& q) {
  const Tfield& f = curve.ecgf;
  if (gf2IsZero(f, q.z) || !curve.EcOrder) return false;
  if (!belowDegree(f, q.x) || !belowDegree(f, q.y)) return false;
  return isOnCurve(curve, q);
}

// A requested ld stands if it holds two values of L(n) bits; otherwise each half is rounded up to
// whole bytes. L(n) = 163 with ld = 0 gives 16 * (170 / 8) = 336 bits, 21 bytes per half.
int32_t signatureLength(std::size_t ln, int32_t ld) {
  if (ld <= 0 || 2 * static_cast<int64_t>(ln) > ld)
    return static_cast<int32_t>(16 * ((ln + 7) / 8));
  return ld;
}

}  // namespace

void randomBigInt(TBigInt& a, std::size_t bits) {
  const std::size_t bytes = (bits + 7) / 8;
  std::array<uint8_t, 128> small{};  // no allocation for the sizes of nonces
  std::vector<uint8_t> large(bytes > small.size() ? bytes : 0);
  const std::span<uint8_t> buf =
      large.empty() ? std::span<uint8_t>(small.data(), bytes) : std::span<uint8_t>(large);
  getRandomBytes(buf);
  ILoadFromBuf(a, buf);
  secureWipe(buf.data(), buf.size());
  // Whole bytes overshoot the bit count: for 162 bits, 21 bytes bring 168, and the top 6 are
  // dropped here.
  ICut(a, bits);
}

uint32_t gf2Trace(const Tfield& field, const TGF2element& x) {
  gf2fast::Ctx ctx;
  if (!gf2fast::makeCtx(field, ctx)) {
    TGF2element t = x;
    for (int32_t i = 1; i < field.Fdegree; ++i) t = gf2Add(field, gf2Square(field, t), x);
    return t[0] & 1u;
  }
  gf2fast::Elem xe;
  gf2fast::fromGF2(ctx, x, xe);
  return traceOf(ctx, xe);
}

TGF2element gf2HalfTrace(const Tfield& field, const TGF2element& x) {
  const int32_t rounds = (field.Fdegree - 1) / 2;
  gf2fast::Ctx ctx;
  if (!gf2fast::makeCtx(field, ctx)) {
    TGF2element t = x;
    for (int32_t i = 0; i < rounds; ++i)
      t = gf2Add(field, gf2Square(field, gf2Square(field, t)), x);
    return t;
  }
  gf2fast::Elem t, xe;
  gf2fast::fromGF2(ctx, x, xe);
  halfTraceOf(ctx, xe, t);
  TGF2element out;
  gf2fast::toGF2(ctx, t, out);
  return out;
}

// Substituting z = ut turns the equation into t^2 + t = w/u^2, which has a root only when the
// right side has trace 0; the other solution is z + u. z is cleared before u and w are last read,
// so it must be a separate object.
int gf2SolveQuadratic(const Tfield& field, const TGF2element& u, const TGF2element& w,
                      TGF2element& z) {
  const bool u0 = gf2IsZero(field, u), w0 = gf2IsZero(field, w);
  z = TGF2element{};
  if (u0 && w0) return 1;
  if (w0) return 2;
  if (u0) {
    z = squareRoot(field, w);
    return 1;
  }
  const TGF2element ui = gf2Inverse(field, u);
  const TGF2element t = gf2Mul(field, w, gf2Square(field, ui));
  if (gf2Trace(field, t) == 1) return 0;
  z = gf2Mul(field, gf2HalfTrace(field, t), u);
  return 2;
}

// Bit 0 of x gives way to Tr(y/x). Negating the point turns y/x into y/x + 1, which flips the
// trace for odd m, so the bit tells P from -P.
TGF2element compressPoint(const TECurvebin& curve, const TECpointbin& p) {
  const Tfield& f = curve.ecgf;
  if (gf2IsZero(f, p.x)) return TGF2element{};
  TGF2element r = p.x;
  const uint32_t bit = gf2Trace(f, gf2Mul(f, p.y, gf2Inverse(f, p.x)));
  r[0] = (r[0] & ~1u) | bit;
  return r;
}

namespace {

// decompressPoint's general case on a table curve (cofactor known), whose reduction polynomial
// is irreducible, so that each trace is the mask's parity rather than m - 1 squarings. False in
// `usable` where the field has no word arithmetic or no sparse polynomial.
bool decompressOnTableCurve(const TECurvebin& curve, const TGF2element& compressed, TECpointbin& p,
                            bool& usable) {
  const Tfield& f = curve.ecgf;
  gf2fast::Ctx ctx;
  gf2fast::Elem mask;
  usable = curve.cofactor != 0 && gf2fast::makeCtx(f, ctx) && traceMaskOf(ctx, mask);
  if (!usable) return false;
  const uint32_t k = compressed[0] & 1u;
  const uint32_t a = curve.a == 1 ? 1u : 0u;
  gf2fast::Elem x, b, x2, w, v, z, y;
  gf2fast::fromGF2(ctx, compressed, x);
  x[0] &= ~uint64_t{1};
  if (traceByMask(ctx, mask, x) != a) x[0] |= 1u;
  if (gf2fast::isZero(ctx, x)) return false;  // would need the inverse of zero
  gf2fast::fromGF2(ctx, curve.b, b);
  // y = z x with z^2 + z = (x^3 + a x^2 + b) / x^2, the root whose trace is the kept bit.
  gf2fast::sqr(ctx, x2, x);
  gf2fast::mul(ctx, w, x2, x);
  gf2fast::add(ctx, w, w, b);
  if (a == 1) gf2fast::add(ctx, w, w, x2);
  gf2fast::inv(ctx, v, x2);
  gf2fast::mul(ctx, v, v, w);
  if (traceByMask(ctx, mask, v) != 0) return false;
  halfTraceOf(ctx, v, z);
  if (traceByMask(ctx, mask, z) != k) z[0] ^= 1u;
  gf2fast::mul(ctx, y, z, x);
  gf2fast::toGF2(ctx, x, p.x);
  gf2fast::toGF2(ctx, y, p.y);
  p.z = f.elone;
  return true;
}

}  // namespace

bool decompressPoint(const TECurvebin& curve, const TGF2element& compressed, TECpointbin& p) {
  const Tfield& f = curve.ecgf;
  p = TECpointbin{};
  if (!belowDegree(f, compressed)) return false;
  if (gf2IsZero(f, compressed)) {
    p.y = squareRoot(f, curve.b);
    p.z = f.elone;
    return true;
  }
  bool usable = false;
  const bool decoded = decompressOnTableCurve(curve, compressed, p, usable);
  if (usable) return decoded;
  const uint32_t k = compressed[0] & 1u;
  TGF2element x = compressed;
  x[0] &= ~1u;
  const uint32_t a = curve.a == 1 ? 1u : 0u;
  if (gf2Trace(f, x) != a) x[0] |= 1u;
  if (gf2IsZero(f, x)) return false;  // would need the inverse of zero
  const TGF2element x2 = gf2Square(f, x);
  TGF2element w = gf2Add(f, gf2Mul(f, x2, x), curve.b);
  if (a == 1) w = gf2Add(f, w, x2);
  const TGF2element v = gf2Mul(f, w, gf2Inverse(f, x2));
  TGF2element z;
  if (gf2SolveQuadratic(f, f.elone, v, z) == 0) return false;
  if (gf2Trace(f, z) != k) z = gf2Add(f, z, f.elone);
  p.x = x;
  p.y = gf2Mul(f, z, x);
  p.z = f.elone;
  return true;
}

void dstuGenerateKeyPair(const TECurvebin& curve, TBigInt& d, TECpointbin& q) {
  const std::size_t ln = orderBits(curve);
  const std::size_t bits = ln > 0 ? ln - 1 : 0;
  do {
    randomBigInt(d, bits);
  } while (IIsZero(d) && bits > 0);
  const TECpointbin r = ecMulSecret(curve, curve.BasePoint, d);
  q.x = r.x;
  // On a binary curve the negative of (x, y) is (x, x + y).
  q.y = gf2Add(curve.ecgf, r.x, r.y);
  q.z = curve.ecgf.elone;
}

TGF2element hashToField(const Tfield& field, std::span<const uint8_t> digest) {
  TGF2element h{};
  const std::size_t words = digest.size() / 4;
  const std::size_t top = static_cast<std::size_t>(std::clamp(field._Gfdegree, 0, 43));
  // Full words beyond the field are dropped, and a short digest leaves the upper words zero. With
  // _Gfdegree 5 and m = 163, words 0 to 5 are read and the mask 7 keeps bits 160 to 162.
  const std::size_t take = std::min(words, top + 1);
  for (std::size_t i = 0; i < take; ++i)
    h[i] = uint32_t{digest[4 * i]} | (uint32_t{digest[4 * i + 1]} << 8) |
           (uint32_t{digest[4 * i + 2]} << 16) | (uint32_t{digest[4 * i + 3]} << 24);
  if (words >= top + 1) {
    const int r = field.Fdegree % 32;
    h[top] &= r == 0 ? 0u : (uint32_t{1} << r) - 1;
  }
  return h;
}

// Keeping L(n) - 1 bits leaves a value below n, so r needs no reduction.
void fieldToInteger(const TECurvebin& curve, const TGF2element& y, TBigInt& out) {
  const std::size_t ln = orderBits(curve);
  const std::size_t l = ln > 0 ? ln - 1 : 0;
  std::array<uint8_t, 4 * std::tuple_size_v<TGF2element>> bytes;
  for (std::size_t i = 0; i < y.size(); ++i)
    for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<uint8_t>(y[i] >> (8 * b));
  // Only the bytes below bit l count.
  ILoadFromBuf(out, std::span<const uint8_t>(bytes).first(std::min(bytes.size(), (l + 7) / 8)));
  ICut(out, l);
}

void dstuEncodeSignature(int32_t ld, const TBigInt& r, const TBigInt& s,
                         std::vector<uint8_t>& out) {
  const std::size_t half = ld > 0 ? static_cast<std::size_t>(ld / 16) : 0;
  out.resize(2 * half);
  IStoreLowBytes(r, std::span<uint8_t>(out).first(half));
  IStoreLowBytes(s, std::span<uint8_t>(out).subspan(half));
}

bool dstuDecodeSignature(const TECurvebin& curve, std::span<const uint8_t> signature, TBigInt& r,
                         TBigInt& s) {
  if (signature.empty() || signature.size() % 2 != 0 || !curve.EcOrder) return false;
  const std::size_t half = signature.size() / 2;
  ILoadFromBuf(r, signature.first(half));
  ILoadFromBuf(s, signature.subspan(half));
  if (IIsZero(r) || IIsZero(s)) return false;
  return ICompare(r, *curve.EcOrder) < 0 && ICompare(s, *curve.EcOrder) < 0;
}

// Makes a single attempt, as the caller fixes e. Each e may serve one signature only: two with the
// same e give s1 - s2 = d(r1 - r2) mod n, which reveals d.
int32_t dstuSignPresigned(const TECurvebin& curve, std::span<const uint8_t> digest,
                          const TBigInt& d, std::vector<uint8_t>& out, const TBigInt& e,
                          const TGF2element& fe, int32_t ld) {
  if (!curve.EcOrder || ISign(*curve.EcOrder) <= 0) return -1;
  const TGF2element h = digestElement(curve.ecgf, digest);
  ld = signatureLength(orderBits(curve), ld);
  TBigInt r, s;
  fieldToInteger(curve, gf2Mul(curve.ecgf, h, fe), r);
  if (IIsZero(r)) return -1;
  IAssign(s, d);
  IMulAddModSec(s, r, e, *curve.EcOrder);
  if (IIsZero(s)) return -2;
  dstuEncodeSignature(ld, r, s, out);
  return ld;
}

int32_t dstuSign(const TECurvebin& curve, std::span<const uint8_t> digest, const TBigInt& d,
                 std::vector<uint8_t>& out, int32_t ld) {
  const std::size_t ln = orderBits(curve);
  // With L(n) below 2 the nonce would have no bits and the inner loop would never end.
  if (ln < 2 || ISign(*curve.EcOrder) < 0) return -1;
  const TGF2element h = digestElement(curve.ecgf, digest);
  ld = signatureLength(ln, ld);
  TBigInt e, r, s;
  // On a sound curve r or s is zero about once in 2^L(n) draws; a base point at infinity or of
  // tiny order (explicit parameters from outside) would make it every draw, so give up.
  constexpr int kMaxDraws = 64;
  for (int draw = 0; draw < kMaxDraws; ++draw) {
    try {
      do {
        randomBigInt(e, ln - 1);
      } while (IIsZero(e));
    } catch (const EDigestArgument&) {
      return -1;  // the generator refuses to serve without kernel randomness
    }
    TGF2element hx;
    if (!baseMulSecretX(curve, e, h, hx))
      hx = gf2Mul(curve.ecgf, h, ecMulSecret(curve, curve.BasePoint, e).x);
    fieldToInteger(curve, hx, r);
    if (IIsZero(r)) continue;
    // s = e + d r mod n on the private key and the nonce: side-channel silent arithmetic.
    IAssign(s, d);
    IMulAddModSec(s, r, e, *curve.EcOrder);
    if (IIsZero(s)) continue;
    dstuEncodeSignature(ld, r, s, out);
    return ld;
  }
  return -1;
}

bool dstuVerify(const TECurvebin& curve, std::span<const uint8_t> digest,
                std::span<const uint8_t> signature, const TECpointbin& q) {
  const TGF2element h = digestElement(curve.ecgf, digest);
  TBigInt r, s, r2;
  if (!dstuDecodeSignature(curve, signature, r, s)) return false;
  // Since s = e + dr, sP + rQ is eP again. With n = 11, d = 3, e = 4, r = 5: s = 19 mod 11 = 8,
  // and 8P - 15P = -7P = 4P.
  const TECpointbin rp = ecMulAdd(curve, s, r, curve.BasePoint, q);
  if (gf2IsZero(curve.ecgf, rp.z)) return false;
  fieldToInteger(curve, gf2Mul(curve.ecgf, h, rp.x), r2);
  return ICompare(r, r2) == 0;
}

bool isOnCurve(const TECurvebin& curve, const TECpointbin& p) {
  const Tfield& f = curve.ecgf;
  const TGF2element x2 = gf2Square(f, p.x);
  const TGF2element lhs = gf2Add(f, gf2Square(f, p.y), gf2Mul(f, p.x, p.y));
  TGF2element rhs = gf2Add(f, gf2Mul(f, x2, p.x), curve.b);
  if (curve.a == 1) rhs = gf2Add(f, rhs, x2);
  return gf2Equal(f, lhs, rhs);
}

// With #E = h n, n an odd prime and m odd, the group of order n is hE. A point P = (x, y) is a
// double exactly when Tr(x) = Tr(a): for P = 2Q, Q = (u, v) and l = u + v / u, x = l^2 + l + a;
// and when Tr(x + a) = 0, l^2 + l = x + a has a solution l, and Q with u^2 = y + x (l + 1) and
// v = u (u + l) doubles to P (y(2Q) = u^2 + (l + 1) x). For h = 2 that is the whole test. For
// h = 4 the group's 2-part is cyclic (T = (0, sqrt b) is its one point of order 2), so the
// subgroup is 4E: P must be a double with a half that is one too. Here Tr(a) = 0, T is itself a
// double, and the halves Q and Q + T are doubles together or not at all; Tr(u) = Tr(u^2), so no
// square root is taken.
SubgroupByTrace subgroupByTrace(const TECurvebin& curve, const TECpointbin& q) {
  const Tfield& f = curve.ecgf;
  const int32_t h = curve.cofactor;
  // Tr(1) = 1 for odd m: a = 1 leaves a 2-part of exactly 2, a = 0 one of at least 4.
  const bool aOne = curve.a == 1;
  if (f.Fdegree % 2 == 0 || !((h == 2 && aOne) || (h == 4 && !aOne)))
    return SubgroupByTrace::kUnknown;
  gf2fast::Ctx ctx;
  gf2fast::Elem mask;
  if (!gf2fast::makeCtx(f, ctx) || !traceMaskOf(ctx, mask)) return SubgroupByTrace::kUnknown;
  const uint32_t traceA = aOne ? 1u : 0u;
  gf2fast::Elem x, y;
  gf2fast::fromGF2(ctx, q.x, x);
  gf2fast::fromGF2(ctx, q.y, y);
  if (traceByMask(ctx, mask, x) != traceA) return SubgroupByTrace::kOutside;
  if (h == 2) return SubgroupByTrace::kInside;
  gf2fast::Elem l, u2;
  halfTraceOf(ctx, x, l);  // a = 0 here: l^2 + l = x
  gf2fast::mul(ctx, u2, x, l);
  gf2fast::add(ctx, u2, u2, x);
  gf2fast::add(ctx, u2, u2, y);
  return traceByMask(ctx, mask, u2) == traceA ? SubgroupByTrace::kInside
                                              : SubgroupByTrace::kOutside;
}

bool checkPublicKey(const TECurvebin& curve, const TECpointbin& q) {
  if (!affinePointOfCurve(curve, q)) return false;
  switch (subgroupByTrace(curve, q)) {
    case SubgroupByTrace::kInside:
      return true;
    case SubgroupByTrace::kOutside:
      return false;
    case SubgroupByTrace::kUnknown:
      break;
  }
  return gf2IsZero(curve.ecgf, ecMul(curve, q, *curve.EcOrder).z);
}

bool dstureference::checkPublicKey(const TECurvebin& curve, const TECpointbin& q) {
  return affinePointOfCurve(curve, q) && gf2IsZero(curve.ecgf, ecMul(curve, q, *curve.EcOrder).z);
}

bool checkKeyPair(const TECurvebin& curve, const TBigInt& d, const TECpointbin& q) {
  const Tfield& f = curve.ecgf;
  const TECpointbin r = ecMulSecret(curve, curve.BasePoint, d);
  return gf2Equal(f, r.x, q.x) && gf2Equal(f, gf2Add(f, r.x, r.y), q.y) && gf2Equal(f, r.z, q.z);
}

}  // namespace pkit
