#pragma once
// What only the DSTU 4145 module and its tests share.
#include "pubkey/ec_binary.h"

namespace pkit {

enum class SubgroupByTrace {
  kInside,   // in the group of order n
  kOutside,  // not in it
  kUnknown,  // the curve's cofactor is not known to be 2 or 4: n Q must decide
};

// Membership of an affine point of the curve in the subgroup of prime order n, from traces
// alone, for a curve whose table cofactor is 2 or 4 (m odd). The caller has checked that the
// point is finite, within the field and on the curve.
SubgroupByTrace subgroupByTrace(const TECurvebin& curve, const TECpointbin& q);

// The public-key check with the order tested as n Q = O on every curve, kept so the trace test
// can be checked against it.
namespace dstureference {
bool checkPublicKey(const TECurvebin& curve, const TECpointbin& q);
}  // namespace dstureference

}  // namespace pkit
