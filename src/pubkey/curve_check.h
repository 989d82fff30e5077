#pragma once
// Checks on binary-curve parameters that came from outside (explicit ECBinary parameters in a
// key or certificate) before a signature is verified with them: a curve from the default
// table is taken as it is; any other must have an irreducible reduction polynomial, a
// non-singular curve, and a base point on it whose order is the large prime n, with a
// cofactor that fits the curve. Without these, a crafted curve (a reducible polynomial, a
// base point of order 2) lets a forged signature verify.
#include <cstdint>

#include "pubkey/ec_binary.h"
#include "pubkey/gf2m.h"

namespace pkit {

enum class CurveCheck : int32_t {
  kOk = 0,             // a default curve, or parameters that pass every check
  kNoBasePoint,        // no base point (all zero, or z = 0)
  kNoOrder,            // no order n
  kFieldUnusable,      // a field the arithmetic does not cover
  kReducible,          // the reduction polynomial has a factor
  kSingular,           // b = 0
  kBasePointOffCurve,  // the base point is no affine point of the curve
  kOrderOutOfRange,    // n above the largest group order, or not above 4 sqrt(2^m)
  kOrderNotPrime,      // n has a factor
  kBasePointOrder,     // n G is not the point at infinity
  kCofactor,           // no cofactor h with h n a group order, or h n P is not infinity
};

// Whether the record holds a base point (the curve readers zero it when none is given).
[[nodiscard]] bool curveHasBasePoint(const TECurvebin& curve);

// Whether the field's reduction polynomial (primitive_poly, degree Fdegree) is irreducible
// over GF(2): Rabin's test, t^(2^m) = t mod f and gcd(t^(2^(m/p)) - t, f) = 1 for every prime
// p dividing m.
[[nodiscard]] bool gf2ReductionIrreducible(const Tfield& field);

// The index 0..10 of the default curve with exactly these field, a, b, n and base point, or
// -1 (also before the tables are built).
[[nodiscard]] int32_t matchDefaultCurve(const TECurvebin& curve);

// The checks above, in that order; the first that fails is the result.
[[nodiscard]] CurveCheck checkCurveParams(const TECurvebin& curve);

}  // namespace pkit
