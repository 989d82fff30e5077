#pragma once
// Points of the prime curves over Montgomery limbs: projective points with the complete
// formulas of Renes, Costello and Batina and a constant-time incomplete Jacobian addition (for
// secret scalars), Jacobian points with the variable-time doubling, mixed and co-Z additions
// (for public ones). Shared by the prime-curve files
// and their tests only.
#include <array>
#include <cstddef>
#include <span>

#include "platform/bigint.h"
#include "pubkey/ec_prime.h"
#include "pubkey/ec_prime_field_internal.h"

namespace pkit::primefast {

inline void setInfinity(Tgostpoint& P) {
  ISetOne(P.X);
  ISetOne(P.Y);
  ISetZero(P.Z);
}

// The coordinates of a point with Z = 1 or Z = 0 made affine in a copy.
inline void affineCopy(const TGostcurve& curve, const Tgostpoint& P, Tgostpoint& out) {
  out = P;
  primeToAffine(curve, out);
}

// A point (X : Y : Z) of y^2 z = x^3 + a x z^2 + b z^3; (0 : 1 : 0) is the point at infinity.
template <std::size_t N>
struct ProjPoint {
  Limbs<N> X{};
  Limbs<N> Y{};
  Limbs<N> Z{};
};

// An affine point of a fixed-base table (never the point at infinity).
template <std::size_t N>
struct AffinePoint {
  Limbs<N> x{};
  Limbs<N> y{};
};

template <std::size_t N>
struct MontCurve {
  explicit MontCurve(const TGostcurve& curve) : f(curve.pfield) {
    f.toMont(a, curve.A);
    f.toMont(b, curve.B);
    TBigInt b3v(curve.B);
    IMulUI32(b3v, 3);
    f.toMont(b3, b3v);
    TBigInt minus3(curve.pfield);
    ISubUI32(minus3, 3);
    aIsMinus3 = ICompare(curve.A, minus3) == 0;
    aIsZero = IIsZero(curve.A);
  }
  MontField<N> f;
  Limbs<N> a{};
  Limbs<N> b{};
  Limbs<N> b3{};  // 3 b
  bool aIsMinus3 = false;
  bool aIsZero = false;
};

// The products every form begins with: t0 = X1 X2, t1 = Y1 Y2, t2 = Z1 Z2,
// xy = X1 Y2 + X2 Y1, yz = Y1 Z2 + Y2 Z1, xz = X1 Z2 + X2 Z1.
template <std::size_t N>
void completeAddProducts(const MontField<N>& f, const ProjPoint<N>& P, const ProjPoint<N>& Q,
                         Limbs<N>& t0, Limbs<N>& t1, Limbs<N>& t2, Limbs<N>& xy, Limbs<N>& yz,
                         Limbs<N>& xz) {
  Limbs<N> u;
  f.mul(t0, P.X, Q.X);
  f.mul(t1, P.Y, Q.Y);
  f.mul(t2, P.Z, Q.Z);
  f.add(xy, P.X, P.Y);
  f.add(yz, Q.X, Q.Y);
  f.mul(xy, xy, yz);
  f.add(yz, t0, t1);
  f.sub(xy, xy, yz);
  f.add(yz, P.Y, P.Z);
  f.add(u, Q.Y, Q.Z);
  f.mul(yz, yz, u);
  f.add(u, t1, t2);
  f.sub(yz, yz, u);
  f.add(u, P.X, P.Z);
  f.add(xz, Q.X, Q.Z);
  f.mul(u, u, xz);
  f.add(xz, t0, t2);
  f.sub(xz, u, xz);
}

// The tail of the a = -3 complete addition from the products t0 = X1 X2, t1 = Y1 Y2,
// t2 = Z1 Z2, t3 = X1 Y2 + X2 Y1, t4 = Y1 Z2 + Y2 Z1, Y3 = X1 Z2 + X2 Z1 (all overwritten).
// Forced inline: made a call (the compiler's choice in one build), the six-word addition
// took 1.5 times as long.
template <std::size_t N>
[[gnu::always_inline]] inline void completeAddMinus3Rest(const MontCurve<N>& c, Limbs<N>& t0,
                                                         Limbs<N>& t1, Limbs<N>& t2, Limbs<N>& t3,
                                                         Limbs<N>& t4, Limbs<N>& Y3,
                                                         ProjPoint<N>& R) {
  const MontField<N>& f = c.f;
  Limbs<N> X3, Z3;
  f.mul(Z3, c.b, t2);
  f.sub(X3, Y3, Z3);
  f.add(Z3, X3, X3);
  f.add(X3, X3, Z3);
  f.sub(Z3, t1, X3);
  f.add(X3, t1, X3);
  f.mul(Y3, c.b, Y3);
  f.add(t1, t2, t2);
  f.add(t2, t1, t2);
  f.sub(Y3, Y3, t2);
  f.sub(Y3, Y3, t0);
  f.add(t1, Y3, Y3);
  f.add(Y3, t1, Y3);
  f.add(t1, t0, t0);
  f.add(t0, t1, t0);
  f.sub(t0, t0, t2);
  f.mul(t1, t4, Y3);
  f.mul(t2, t0, Y3);
  f.mul(Y3, X3, Z3);
  f.add(Y3, Y3, t2);
  f.mul(X3, t3, X3);
  f.sub(X3, X3, t1);
  f.mul(Z3, t4, Z3);
  f.mul(t1, t3, t0);
  f.add(Z3, Z3, t1);
  R.X = X3;
  R.Y = Y3;
  R.Z = Z3;
}

// The complete addition for a = -3 (Renes, Costello and Batina, algorithm 4): the three
// multiplications by a become additions.
template <std::size_t N>
void completeAddMinus3(const MontCurve<N>& c, const ProjPoint<N>& P, const ProjPoint<N>& Q,
                       ProjPoint<N>& R) {
  Limbs<N> t0, t1, t2, t3, t4, Y3;
  completeAddProducts(c.f, P, Q, t0, t1, t2, t3, t4, Y3);
  completeAddMinus3Rest(c, t0, t1, t2, t3, t4, Y3, R);
}

// P + Q for an affine Q (never the point at infinity; P may be) and a = -3 (Renes, Costello
// and Batina, algorithm 5): the products with Z2 = 1, one multiplication and six additions
// fewer. R may alias P.
template <std::size_t N>
void completeAddMixedMinus3(const MontCurve<N>& c, const ProjPoint<N>& P, const AffinePoint<N>& Q,
                            ProjPoint<N>& R) {
  const MontField<N>& f = c.f;
  Limbs<N> t0, t1, t3, t4, Y3, u;
  f.mul(t0, P.X, Q.x);
  f.mul(t1, P.Y, Q.y);
  f.add(t3, P.X, P.Y);
  f.add(u, Q.x, Q.y);
  f.mul(t3, t3, u);
  f.add(u, t0, t1);
  f.sub(t3, t3, u);  // X1 Y2 + X2 Y1
  f.mul(t4, Q.y, P.Z);
  f.add(t4, t4, P.Y);  // Y1 + Y2 Z1
  f.mul(Y3, Q.x, P.Z);
  f.add(Y3, Y3, P.X);  // X1 + X2 Z1
  Limbs<N> t2 = P.Z;
  completeAddMinus3Rest(c, t0, t1, t2, t3, t4, Y3, R);
}

// The complete addition for a = 0 (Renes, Costello and Batina, algorithm 7).
template <std::size_t N>
void completeAddZeroA(const MontCurve<N>& c, const ProjPoint<N>& P, const ProjPoint<N>& Q,
                      ProjPoint<N>& R) {
  const MontField<N>& f = c.f;
  Limbs<N> t0, t1, t2, t3, t4, X3, Y3, Z3;
  completeAddProducts(f, P, Q, t0, t1, t2, t3, t4, Y3);
  f.add(X3, t0, t0);
  f.add(t0, X3, t0);
  f.mul(t2, c.b3, t2);
  f.add(Z3, t1, t2);
  f.sub(t1, t1, t2);
  f.mul(Y3, c.b3, Y3);
  f.mul(X3, t4, Y3);
  f.mul(t2, t3, t1);
  f.sub(X3, t2, X3);
  f.mul(Y3, Y3, t0);
  f.mul(t1, t1, Z3);
  f.add(Y3, t1, Y3);
  f.mul(t0, t0, t3);
  f.mul(Z3, Z3, t4);
  f.add(Z3, Z3, t0);
  R.X = X3;
  R.Y = Y3;
  R.Z = Z3;
}

// P + Q by the complete formulas of Renes, Costello and Batina (2016, algorithm 1, or the
// a = -3 and a = 0 forms): one sequence of operations for every pair of points of an
// odd-order group, doubling and the point at infinity included. R may alias P or Q. Which
// form runs depends on the curve only.
template <std::size_t N>
void completeAdd(const MontCurve<N>& c, const ProjPoint<N>& P, const ProjPoint<N>& Q,
                 ProjPoint<N>& R) {
  if (c.aIsMinus3) {
    completeAddMinus3(c, P, Q, R);
    return;
  }
  if (c.aIsZero) {
    completeAddZeroA(c, P, Q, R);
    return;
  }
  const MontField<N>& f = c.f;
  Limbs<N> t0, t1, t2, t3, t4, t5, X3, Y3, Z3;
  completeAddProducts(f, P, Q, t0, t1, t2, t3, t5, t4);  // t4: the X Z, t5: the Y Z products
  f.mul(Z3, c.a, t4);
  f.mul(X3, c.b3, t2);
  f.add(Z3, X3, Z3);
  f.sub(X3, t1, Z3);
  f.add(Z3, t1, Z3);
  f.mul(Y3, X3, Z3);
  f.add(t1, t0, t0);
  f.add(t1, t1, t0);
  f.mul(t2, c.a, t2);
  f.mul(t4, c.b3, t4);
  f.add(t1, t1, t2);
  f.sub(t2, t0, t2);
  f.mul(t2, c.a, t2);
  f.add(t4, t4, t2);
  f.mul(t0, t1, t4);
  f.add(Y3, Y3, t0);
  f.mul(t0, t5, t4);
  f.mul(X3, t3, X3);
  f.sub(X3, X3, t0);
  f.mul(t0, t3, t1);
  f.mul(Z3, t5, Z3);
  f.add(Z3, Z3, t0);
  R.X = X3;
  R.Y = Y3;
  R.Z = Z3;
}

// A point (X / Z^2, Y / Z^3) in Jacobian coordinates with no flag for the point at infinity:
// the secret fixed-base sums, where masks stand in for the flag.
template <std::size_t N>
struct JacCoords {
  Limbs<N> X{};
  Limbs<N> Y{};
  Limbs<N> Z{};
};

// R = P + Q for an affine Q by the incomplete mixed addition (8M + 3S), the same instructions
// whatever the values: right only when P is neither the point at infinity nor +-Q, which the
// caller rules out. R may alias P.
template <std::size_t N>
void jacAddAffineIncomplete(const MontField<N>& f, const JacCoords<N>& P, const AffinePoint<N>& Q,
                            JacCoords<N>& R) {
  Limbs<N> Z1Z1, U2, S2, H, r, HH, HHH, V, t;
  f.sqr(Z1Z1, P.Z);
  f.mul(U2, Q.x, Z1Z1);
  f.mul(S2, Q.y, P.Z);
  f.mul(S2, S2, Z1Z1);
  f.sub(H, U2, P.X);
  f.sub(r, S2, P.Y);
  f.sqr(HH, H);
  f.mul(HHH, H, HH);
  f.mul(V, P.X, HH);
  f.mul(R.Z, P.Z, H);
  f.mul(t, P.Y, HHH);
  f.sqr(R.X, r);
  f.sub(R.X, R.X, HHH);
  f.add(HH, V, V);
  f.sub(R.X, R.X, HH);
  f.sub(V, V, R.X);
  f.mul(R.Y, r, V);
  f.sub(R.Y, R.Y, t);
}

// ---- public multiples: fixed-base table and width-5 NAF over Jacobian coordinates ----

// (X / Z^2, Y / Z^3), or the point at infinity when inf is set.
template <std::size_t N>
struct JacPoint {
  Limbs<N> X{};
  Limbs<N> Y{};
  Limbs<N> Z{};
  bool inf = true;
};

// R = 2P (R may be P); variable time.
template <std::size_t N>
void jacDouble(const MontCurve<N>& c, const JacPoint<N>& P, JacPoint<N>& R) {
  if (P.inf) {
    R.inf = true;
    return;
  }
  const MontField<N>& f = c.f;
  Limbs<N> X3, Y3, Z3;
  if (c.aIsMinus3) {
    // M = 3 (X - Z^2)(X + Z^2) is 3 X^2 + a Z^4 for a = -3. From S = (2 Y)^2: Z3 = 2 Y Z,
    // 4 X Y^2 = S X and 8 Y^4 = S^2 / 2, so that the factors 2, 4 and 8 cost one addition
    // and one halving.
    Limbs<N> delta, twoY, S, M, V, t;
    f.sqr(delta, P.Z);
    f.add(twoY, P.Y, P.Y);
    f.sub(M, P.X, delta);
    f.add(t, P.X, delta);
    f.mul(M, M, t);
    f.add(t, M, M);
    f.add(M, M, t);
    f.mul(Z3, twoY, P.Z);
    f.sqr(S, twoY);
    f.mul(V, S, P.X);  // 4 X Y^2
    f.sqr(S, S);
    f.half(S, S);  // 8 Y^4
    f.sqr(X3, M);
    f.add(t, V, V);
    f.sub(X3, X3, t);
    f.sub(t, V, X3);
    f.mul(Y3, M, t);
    f.sub(Y3, Y3, S);
  } else {
    Limbs<N> XX, YY, YYYY, ZZ, S, M, t;
    f.sqr(XX, P.X);
    f.sqr(YY, P.Y);
    f.sqr(YYYY, YY);
    f.sqr(ZZ, P.Z);
    f.add(S, P.X, YY);
    f.sqr(S, S);
    f.sub(S, S, XX);
    f.sub(S, S, YYYY);
    f.add(S, S, S);
    f.add(M, XX, XX);
    f.add(M, M, XX);
    if (!c.aIsZero) {
      f.sqr(t, ZZ);
      f.mul(t, t, c.a);
      f.add(M, M, t);
    }
    f.sqr(X3, M);
    f.add(t, S, S);
    f.sub(X3, X3, t);
    f.add(Z3, P.Y, P.Z);
    f.sqr(Z3, Z3);
    f.sub(Z3, Z3, YY);
    f.sub(Z3, Z3, ZZ);
    f.sub(t, S, X3);
    f.mul(Y3, M, t);
    f.add(YYYY, YYYY, YYYY);
    f.add(YYYY, YYYY, YYYY);
    f.add(YYYY, YYYY, YYYY);
    f.sub(Y3, Y3, YYYY);
  }
  R.X = X3;
  R.Y = Y3;
  R.Z = Z3;
  R.inf = MontField<N>::isZero(Z3);  // a point of order 2
}

// R = P + (x, y) for an affine point (R may be P); variable time.
template <std::size_t N>
void jacAddAffine(const MontCurve<N>& c, const JacPoint<N>& P, const AffinePoint<N>& Q,
                  JacPoint<N>& R) {
  const MontField<N>& f = c.f;
  if (P.inf) {
    R.X = Q.x;
    R.Y = Q.y;
    R.Z = f.one();
    R.inf = false;
    return;
  }
  Limbs<N> Z1Z1, U2, S2, H, r;
  f.sqr(Z1Z1, P.Z);
  f.mul(U2, Q.x, Z1Z1);
  f.mul(S2, Q.y, P.Z);
  f.mul(S2, S2, Z1Z1);
  f.sub(H, U2, P.X);
  f.sub(r, S2, P.Y);
  if (MontField<N>::isZero(H)) {
    if (MontField<N>::isZero(r)) {
      jacDouble(c, P, R);
    } else {
      R.inf = true;
    }
    return;
  }
  Limbs<N> HH, HHH, V, X3, Y3, t;
  f.sqr(HH, H);
  f.mul(HHH, H, HH);
  f.mul(V, P.X, HH);
  f.sqr(X3, r);
  f.sub(X3, X3, HHH);
  f.add(t, V, V);
  f.sub(X3, X3, t);
  f.sub(t, V, X3);
  f.mul(Y3, r, t);
  f.mul(t, P.Y, HHH);
  f.sub(Y3, Y3, t);
  f.mul(R.Z, P.Z, H);
  R.X = X3;
  R.Y = Y3;
  R.inf = false;
}

// R = P + Q for Jacobian P and Q on the same Z by the co-Z addition (Meloni), 5M + 2S, and P
// put on R's Z (the same point). Variable time; P = +-Q, and so the point at infinity, gives
// R a zero Z. R may be Q, not P.
template <std::size_t N>
void coZAdd(const MontField<N>& f, JacPoint<N>& P, const JacPoint<N>& Q, JacPoint<N>& R) {
  Limbs<N> dx, dy, C, W1, W2, A1, t;
  f.sub(dx, P.X, Q.X);
  f.sub(dy, P.Y, Q.Y);
  f.sqr(C, dx);
  f.mul(W1, P.X, C);  // X1 (X1 - X2)^2: P's X on the new Z
  f.mul(W2, Q.X, C);
  f.sub(t, W1, W2);
  f.mul(A1, P.Y, t);  // Y1 (X1 - X2)^3: P's Y on the new Z
  f.mul(R.Z, P.Z, dx);
  f.sqr(R.X, dy);
  f.sub(R.X, R.X, W1);
  f.sub(R.X, R.X, W2);
  f.sub(t, W1, R.X);
  f.mul(R.Y, dy, t);
  f.sub(R.Y, R.Y, A1);
  R.inf = false;
  P.X = W1;
  P.Y = A1;
  P.Z = R.Z;
}

// The Jacobian points made affine with one inversion; false when one is the point at infinity.
template <std::size_t N>
bool batchAffine(const MontCurve<N>& c, std::span<const JacPoint<N>> in,
                 std::span<AffinePoint<N>> out) {
  const MontField<N>& f = c.f;
  std::array<Limbs<N>, 16> zinv;
  if (in.size() > zinv.size()) return false;
  for (const JacPoint<N>& p : in)
    if (p.inf) return false;
  if (!invertAllPublic<N>(f, std::span(zinv).first(in.size()),
                          [&](std::size_t i) -> const Limbs<N>& { return in[i].Z; }))
    return false;
  for (std::size_t i = 0; i < in.size(); ++i) {
    Limbs<N> zinv2;
    f.sqr(zinv2, zinv[i]);
    f.mul(out[i].x, in[i].X, zinv2);
    f.mul(zinv2, zinv2, zinv[i]);
    f.mul(out[i].y, in[i].Y, zinv2);
  }
  return true;
}

// The homogeneous (X Z, Y, Z^3) of a Jacobian point.
template <std::size_t N>
ProjPoint<N> toProjective(const MontCurve<N>& c, const JacPoint<N>& P) {
  ProjPoint<N> out;
  if (P.inf) {
    out.Y = c.f.one();
    return out;
  }
  c.f.mul(out.X, P.X, P.Z);
  out.Y = P.Y;
  c.f.sqr(out.Z, P.Z);
  c.f.mul(out.Z, out.Z, P.Z);
  return out;
}

}  // namespace pkit::primefast
