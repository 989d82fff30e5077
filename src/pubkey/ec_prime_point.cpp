/*
 * Does prime-curve point arithmetic on big integers and turns point octets into points. Points are
 * Jacobian, (X / Z^2, Y / Z^3), and a zero Z alone marks infinity, whatever X and Y hold. Doubling
 * and mixed addition avoid inversion, so their results need primeToAffine before X and Y can be
 * read as coordinates or passed to primeIsOnCurve. Decoding checks length and range, then yields a
 * point with Z = 1 or infinity, returning 0 on success and -1 on refusal.
 */
#include <utility>

#include "pubkey/ec_prime.h"
#include "pubkey/ec_prime_point_internal.h"

namespace pkit {

using namespace primefast;

// ---- group law ----

void primeToAffine(const TGostcurve& curve, Tgostpoint& P) {
  // With Z = 1 the point returns as it is, so X and Y are not reduced here.
  if (IIsZero(P.Z) || IIsOne(P.Z)) return;
  const TBigInt& p = curve.pfield;
  NXStackScope scope;
  TBigInt& i = scope.push();
  TBigInt& i2 = scope.push();
  IAssign(i, P.Z);
  reduce(i, p);
  if (!IInvMod(i, p)) {
    setInfinity(P);  // only for a Z sharing a factor with a non-prime p
    return;
  }
  // One inverse serves both coordinates. With p = 7 and Z = 2, i is 4, X is multiplied by 16 mod 7
  // = 2 and Y by 2 * 4 mod 7 = 1.
  ISqr2(i2, i);
  reduce(i2, p);
  IMul(P.X, i2);
  reduce(P.X, p);
  IMul(i2, i);
  reduce(i2, p);
  IMul(P.Y, i2);
  reduce(P.Y, p);
  ISetOne(P.Z);
}

// A point with Y = 0 needs no branch: Z3 = 2 Y Z becomes 0, which is infinity.
void primeDouble(const TGostcurve& curve, const Tgostpoint& P, Tgostpoint& R) {
  if (IIsZero(P.Z)) {
    setInfinity(R);
    return;
  }
  const TBigInt& p = curve.pfield;
  NXStackScope scope;
  TBigInt& M = scope.push();
  TBigInt& S = scope.push();
  TBigInt& T = scope.push();
  TBigInt& Y2 = scope.push();
  // M = 3 X^2 + A Z^4
  ISqr2(M, P.X);
  IMulUI32(M, 3);
  ISqr2(T, P.Z);
  reduce(T, p);
  ISqr(T);
  reduce(T, p);
  IMul(T, curve.A);
  IAdd(M, T);
  reduce(M, p);
  // Z3 = 2 Y Z
  IMul3(R.Z, P.Y, P.Z);
  IMulUI32(R.Z, 2);
  reduce(R.Z, p);
  // S = 4 X Y^2
  ISqr2(Y2, P.Y);
  reduce(Y2, p);
  IMul3(S, P.X, Y2);
  IMulUI32(S, 4);
  reduce(S, p);
  // X3 = M^2 - 2 S
  ISqr2(R.X, M);
  ISub(R.X, S);
  ISub(R.X, S);
  reduce(R.X, p);
  // Y3 = M (S - X3) - 8 Y^4
  ISub3(T, S, R.X);
  IMul3(R.Y, M, T);
  ISqr2(T, Y2);
  IMulUI32(T, 8);
  ISub(R.Y, T);
  reduce(R.Y, p);
}

// Q must have Z = 1 or Z = 0, because the formulas take Q.X and Q.Y as affine coordinates and
// leave Q.Z out.
void primeAddMixed(const TGostcurve& curve, const Tgostpoint& P, const Tgostpoint& Q,
                   Tgostpoint& R) {
  if (IIsZero(P.Z)) {
    IAssign(R.X, Q.X);
    IAssign(R.Y, Q.Y);
    if (IIsZero(Q.Z)) {
      setInfinity(R);
    } else {
      ISetOne(R.Z);
    }
    return;
  }
  if (IIsZero(Q.Z)) {
    R = P;
    return;
  }
  const TBigInt& p = curve.pfield;
  NXStackScope scope;
  TBigInt& Z2 = scope.push();
  TBigInt& U = scope.push();
  TBigInt& S = scope.push();
  TBigInt& H = scope.push();
  TBigInt& r = scope.push();
  TBigInt& H2 = scope.push();
  TBigInt& H3 = scope.push();
  TBigInt& T = scope.push();
  ISqr2(Z2, P.Z);
  reduce(Z2, p);
  IMul3(U, Q.X, Z2);
  reduce(U, p);
  IMul(Z2, P.Z);
  reduce(Z2, p);
  IMul3(S, Q.Y, Z2);
  reduce(S, p);
  // H and r compare Q with P on P's Z. Both are reduced so that the zero tests below mean equality
  // modulo p.
  ISub3(H, U, P.X);
  reduce(H, p);
  ISub3(r, S, P.Y);
  reduce(r, p);
  // Equal x leaves two cases. If y agrees too, the general formula would give Z3 = 0, so the sum
  // must come from doubling; otherwise Q is -P and the sum is infinity.
  if (IIsZero(H)) {
    if (IIsZero(r)) {
      Tgostpoint q;
      affineCopy(curve, Q, q);
      primeDouble(curve, q, R);
    } else {
      setInfinity(R);
    }
    return;
  }
  ISqr2(H2, H);
  reduce(H2, p);
  IMul3(H3, H2, H);
  reduce(H3, p);
  // Z3 = Z1 H
  IMul3(R.Z, P.Z, H);
  reduce(R.Z, p);
  // X3 = r^2 - 2 X1 H^2 - H^3
  IMul3(T, P.X, H2);
  reduce(T, p);
  ISqr2(R.X, r);
  ISub(R.X, T);
  ISub(R.X, T);
  ISub(R.X, H3);
  reduce(R.X, p);
  // Y3 = r (X1 H^2 - X3) - Y1 H^3
  ISub(T, R.X);
  IMul3(R.Y, r, T);
  IMul(H3, P.Y);
  ISub(R.Y, H3);
  reduce(R.Y, p);
}

bool primeIsOnCurve(const TGostcurve& curve, const Tgostpoint& P) {
  if (IIsZero(P.Z)) return true;
  const TBigInt& p = curve.pfield;
  // X and Y are compared as affine values, so a Jacobian point must be made affine first.
  if (ISign(P.X) < 0 || ISign(P.Y) < 0 || ICompare(P.X, p) >= 0 || ICompare(P.Y, p) >= 0)
    return false;
  NXStackScope scope;
  TBigInt& lhs = scope.push();
  TBigInt& rhs = scope.push();
  ISqr2(lhs, P.Y);
  reduce(lhs, p);
  ISqr2(rhs, P.X);
  IAdd(rhs, curve.A);
  IMul(rhs, P.X);
  IAdd(rhs, curve.B);
  reduce(rhs, p);
  return ICompare(lhs, rhs) == 0;
}

// ---- point octets ----

int32_t fieldOctetsToInteger(const TGostcurve& curve, std::span<const uint8_t> bytes,
                             std::size_t start, TBigInt& value) {
  const std::size_t L = (IBitSize(curve.pfield) + 7) / 8;
  // Testing start first keeps the unsigned subtraction from wrapping.
  if (L == 0 || start > bytes.size() || bytes.size() - start < L) return -1;
  TBigInt v;
  ILoadFromBufBE(v, bytes.subspan(start, L));
  if (ICompare(v, curve.pfield) >= 0) return -1;
  value = std::move(v);
  return 0;
}

int32_t decompressPrimePoint(const TGostcurve& curve, const TBigInt& x, int ybit, Tgostpoint& P) {
  const TBigInt& p = curve.pfield;
  if (!usablePrime(p)) return -1;
  NXStackScope scope;
  TBigInt& alpha = scope.push();
  ISqr2(alpha, x);
  IAdd(alpha, curve.A);
  IMul(alpha, x);
  IAdd(alpha, curve.B);
  reduce(alpha, p);
  // A zero alpha has symbol 0, so an x whose y would be 0 is refused as well.
  if (IJacobi(alpha, p) != 1) return -1;
  if (!ISqrtMod(alpha, p)) return -1;
  IAssign(P.X, x);
  // As p is odd, the roots alpha and p - alpha differ in parity. With p = 7, alpha = 3 and ybit =
  // 0, Y becomes 4.
  if ((IIsOdd(alpha) ? 1 : 0) == (ybit & 1)) {
    IAssign(P.Y, alpha);
  } else {
    ISub3(P.Y, p, alpha);
  }
  ISetOne(P.Z);
  return 0;
}

int32_t decodePrimePoint(const TGostcurve& curve, std::span<const uint8_t> bytes, std::size_t start,
                         Tgostpoint& P, std::size_t length) {
  if (length == 0 || start > bytes.size() || bytes.size() - start < length) return -1;
  const std::span<const uint8_t> octets = bytes.subspan(start, length);
  const std::size_t L = (IBitSize(curve.pfield) + 7) / 8;
  if (L == 0) return -1;
  switch (octets[0]) {
    case 0x00:
      if (length != 1) return -1;
      ISetZero(P.X);
      ISetOne(P.Y);
      ISetZero(P.Z);
      return 0;
    case 0x02:
    case 0x03: {
      // For a 256-bit p, L is 32: compressed points take 33 octets and uncompressed ones 65.
      if (length != 1 + L) return -1;
      TBigInt x;
      if (fieldOctetsToInteger(curve, octets, 1, x) != 0) return -1;
      return decompressPrimePoint(curve, x, octets[0] & 1, P);
    }
    case 0x04:
    case 0x06:
    case 0x07: {
      // The hybrid forms are read as uncompressed: the parity in the first octet is not checked.
      if (length != 1 + 2 * L) return -1;
      // Both coordinates are parsed into locals, so a refusal leaves P unchanged. Success means
      // each is below p; the curve equation is tested by primeIsOnCurve.
      TBigInt x, y;
      if (fieldOctetsToInteger(curve, octets, 1, x) != 0 ||
          fieldOctetsToInteger(curve, octets, 1 + L, y) != 0)
        return -1;
      P.X = std::move(x);
      P.Y = std::move(y);
      ISetOne(P.Z);
      return 0;
    }
    default:
      return -1;
  }
}

}  // namespace pkit
