#pragma once
// What only the curve module and its tests share.
#include <cstdint>
#include <span>

#include "platform/bigint.h"
#include "pubkey/ec_binary.h"

namespace pkit {

// Width of the base point's fixed windows (signed digits, 2^(w-1) affine points per window).
inline constexpr int kFixedWindowBits = 7;

// h x(k G) for the curve's base point G and a secret 0 <= k < n, by the constant-time
// fixed-base method (x = 0 for infinity, as ecMulSecret gives): what signing needs, without y
// or the conversions of a whole point. False, with nothing computed, unless the fast field path
// applies and G lies on the curve with a verified prime order n.
bool baseMulSecretX(const TECurvebin& curve, const TBigInt& k, const TGF2element& h,
                    TGF2element& out);

// The plain scalar methods (signed binary with h = 3k, joint sparse form over the public point
// operations), kept so the fast paths can be checked against them.
namespace ecreference {
TECpointbin ecMul(const TECurvebin& curve, const TECpointbin& p, const TBigInt& k);
TECpointbin ecMulAdd(const TECurvebin& curve, const TBigInt& a, const TBigInt& b,
                     const TECpointbin& p, const TECpointbin& q);
}  // namespace ecreference

#ifdef PKIT_TEST_SEAMS
namespace ectestseam {
// The field operations the curve code ran on this thread since the last reset.
struct FieldOps {
  uint64_t mul = 0, sqr = 0, inv = 0;
};
FieldOps& fieldOps();
// Runs the constant-time table scan on the plain word loop even where wider vectors exist.
void useGenericScan(bool generic);
}  // namespace ectestseam
#endif

}  // namespace pkit
