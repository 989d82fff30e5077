#pragma once
// The DSTU 4145-2002 signature scheme over a binary curve: random integers, trace and
// quadratic solving in GF(2^m), point compression, key pairs, signing and verification, and
// the byte form of a signature. Nothing here throws; failures are reported by the results.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/bigint.h"
#include "pubkey/ec_binary.h"
#include "pubkey/gf2m.h"

namespace pkit {

// A uniformly random integer in [0, 2^bits): (bits + 7) div 8 bytes, least significant first.
void randomBigInt(TBigInt& a, std::size_t bits);

uint32_t gf2Trace(const Tfield& field, const TGF2element& x);
TGF2element gf2HalfTrace(const Tfield& field, const TGF2element& x);
// A solution z of z^2 + u z = w; returns the number of solutions (0, 1 or 2).
int gf2SolveQuadratic(const Tfield& field, const TGF2element& u, const TGF2element& w,
                      TGF2element& z);

TGF2element compressPoint(const TECurvebin& curve, const TECpointbin& p);
// False when the value compresses no point of the curve (p is then zeroed).
[[nodiscard]] bool decompressPoint(const TECurvebin& curve, const TGF2element& compressed,
                                   TECpointbin& p);

// d in [1, 2^(L(n)-1)), Q = -d P. Throws EDigestArgument when the random generator refuses.
void dstuGenerateKeyPair(const TECurvebin& curve, TBigInt& d, TECpointbin& q);

TGF2element hashToField(const Tfield& field, std::span<const uint8_t> digest);
// The integer of the L(n) - 1 low bits of y.
void fieldToInteger(const TECurvebin& curve, const TGF2element& y, TBigInt& out);

// Signature length ld in bits (0 or below 2 L(n) selects the default); the signature replaces
// the contents of out. Returns the length used, or -1 (out untouched) when the curve yields
// r = 0 or s = 0 on every draw or the random generator refuses to serve.
[[nodiscard]] int32_t dstuSign(const TECurvebin& curve, std::span<const uint8_t> digest,
                               const TBigInt& d, std::vector<uint8_t>& out, int32_t ld);
// With a caller-supplied presignature e and fe = x of e P: the length used, -1 (r = 0) or
// -2 (s = 0).
[[nodiscard]] int32_t dstuSignPresigned(const TECurvebin& curve, std::span<const uint8_t> digest,
                                        const TBigInt& d, std::vector<uint8_t>& out,
                                        const TBigInt& e, const TGF2element& fe, int32_t ld);
[[nodiscard]] bool dstuVerify(const TECurvebin& curve, std::span<const uint8_t> digest,
                              std::span<const uint8_t> signature, const TECpointbin& q);

// ld / 8 bytes: r then s, each little-endian in ld / 16 bytes.
void dstuEncodeSignature(int32_t ld, const TBigInt& r, const TBigInt& s, std::vector<uint8_t>& out);
[[nodiscard]] bool dstuDecodeSignature(const TECurvebin& curve, std::span<const uint8_t> signature,
                                       TBigInt& r, TBigInt& s);

bool isOnCurve(const TECurvebin& curve, const TECpointbin& p);
// Q finite, within the field, on the curve and in the group of order n: decided by traces where
// the curve carries a table cofactor of 2 or 4, by n Q = O otherwise.
[[nodiscard]] bool checkPublicKey(const TECurvebin& curve, const TECpointbin& q);
[[nodiscard]] bool checkKeyPair(const TECurvebin& curve, const TBigInt& d, const TECpointbin& q);

}  // namespace pkit
