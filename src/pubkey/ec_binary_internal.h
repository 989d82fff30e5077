#pragma once
// What only the curve module and its tests share.
#include "platform/bigint.h"
#include "pubkey/ec_binary.h"

namespace pkit {

// The plain scalar methods (signed binary with h = 3k, joint sparse form over the public point
// operations), kept so the fast paths can be checked against them.
namespace ecreference {
TECpointbin ecMul(const TECurvebin& curve, const TECpointbin& p, const TBigInt& k);
TECpointbin ecMulAdd(const TECurvebin& curve, const TBigInt& a, const TBigInt& b,
                     const TECpointbin& p, const TECpointbin& q);
}  // namespace ecreference

}  // namespace pkit
