#pragma once
// Points and curves y^2 + xy = x^3 + a x^2 + b over GF(2^m), in Lopez-Dahab projective
// coordinates: (X, Y, Z) stands for (X/Z, Y/Z^2); Z = 0 is the point at infinity. The plain
// reference methods are in ec_binary_internal.h.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/bigint.h"
#include "pubkey/gf2m.h"

namespace pkit {

struct TECpointbin {
  TGF2element x{};
  TGF2element y{};
  TGF2element z{};
};

using Tmultable = std::vector<TECpointbin>;

struct TECurvebin {
  Tfield ecgf;
  int32_t a = 0;  // 1 means a = 1, any other value a = 0
  TGF2element b{};
  std::shared_ptr<TBigInt> EcOrder;  // n, shared by every copy of the curve
  TECpointbin BasePoint;             // affine; all zero when the parameters carry none
  // h = #E / n as the tables give it (2 or 4 for every curve there), or 0 when it is not known:
  // parameters from outside carry none that can be trusted until they match a table curve.
  // A known h lets the public-key check test the subgroup by traces instead of computing n Q.
  int32_t cofactor = 0;
  Tmultable exptable;
  int32_t EC_w = 0;
  int32_t EC_d = 0;
};

// Point addition is complete: equal points are doubled, a point and its negative give infinity.
TECpointbin ecDouble(const TECurvebin& curve, const TECpointbin& p);
// q affine (z = 1) or at infinity (z = 0).
TECpointbin ecAddMixed(const TECurvebin& curve, const TECpointbin& p, const TECpointbin& q);
void ecToAffine(const TECurvebin& curve, TECpointbin& p);
// k * P for affine P; k = 0 or P at infinity give the point at infinity (all words zero).
// Its time depends on k: for public scalars only (verification, order checks).
TECpointbin ecMul(const TECurvebin& curve, const TECpointbin& p, const TBigInt& k);
// The same point for a secret k (private keys, nonces): the operations and memory accesses do
// not depend on k below 2^(m + 2), and the result is that of ecMul.
TECpointbin ecMulSecret(const TECurvebin& curve, const TECpointbin& p, const TBigInt& k);
// a * P + b * Q for affine P, Q.
TECpointbin ecMulAdd(const TECurvebin& curve, const TBigInt& a, const TBigInt& b,
                     const TECpointbin& p, const TECpointbin& q);

// Joint sparse form of (a, b) >= 0: digit i of each in {-1, 0, 1}, least significant first.
void jsfDigits(const TBigInt& a, const TBigInt& b, std::vector<int8_t>& u0,
               std::vector<int8_t>& u1);

}  // namespace pkit
