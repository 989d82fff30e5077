#pragma once
// Trust in curve parameters that came from outside (explicit parameters in a key or
// certificate) before a signature is verified with them: only a curve of the built-in tables,
// equal in every element, base point included, is trusted. Parameters that are merely sound
// are not enough: anyone can pair a CA's public key Q with a base point of their own choosing
// (P' with Q = d' P' for a d' they know) and sign for that CA. For binary parameters that match
// no table curve the result also names the first structural fault (a reducible polynomial, a
// base point of order 2, ...), which is how crafted curves break the arithmetic.
#include <cstdint>

#include "pubkey/ec_binary.h"
#include "pubkey/ec_prime.h"
#include "pubkey/gf2m.h"

namespace pkit {

enum class CurveCheck : int32_t {
  kOk = 0,             // a curve of the tables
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
  kNotTableCurve,      // sound parameters, but of no curve of the tables
};

// Whether the record holds a base point (the curve readers zero it when none is given).
[[nodiscard]] bool curveHasBasePoint(const TECurvebin& curve);

// Whether the field's reduction polynomial (primitive_poly, degree Fdegree) is irreducible
// over GF(2): Rabin's test, t^(2^m) = t mod f and gcd(t^(2^(m/p)) - t, f) = 1 for every prime
// p dividing m.
[[nodiscard]] bool gf2ReductionIrreducible(const Tfield& field);

// The binary curve of the tables with exactly these field (degree and reduction polynomial), a,
// b, n and base point: its code as namedCurveIndex gives it (key_encoding.h): 0..10 a DSTU
// default curve, kNistBCurveCodeBase + i and kNistKCurveCodeBase + i the NIST B and K curves;
// or -1 (also for the DSTU curves before their tables are built).
[[nodiscard]] int32_t matchBinaryTableCurve(const TECurvebin& curve);

// The same for a prime curve (p, a, b, n and base point): kNistPCurveCodeBase + i or, for a
// curve only the SEC 2 table has, kSecPrimeCurveCodeBase + i; or -1. Every curve of these
// tables has cofactor 1, so every finite point of one is in the group of its base point.
[[nodiscard]] int32_t matchPrimeTableCurve(const TGostcurve& curve);

// What a verifier asks of explicit binary parameters: kOk for a curve of the tables only. For
// any other, the first of the checks above that fails (no base point and no order come before
// the table match), or kNotTableCurve when it passes them all.
[[nodiscard]] CurveCheck checkCurveParams(const TECurvebin& curve);
// The same, recording in curve the cofactor of the table curve it matched (kOk), or 0 for any
// other result: a cofactor that came with the parameters, or from an earlier curve in the same
// record, is never trusted.
[[nodiscard]] CurveCheck trustCurveParams(TECurvebin& curve);

}  // namespace pkit
