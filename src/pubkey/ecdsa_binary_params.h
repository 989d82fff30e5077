#pragma once
// Domain parameters of binary-curve ECDSA keys: the ten NIST B and K curves, the named-curve
// and explicit characteristic-two forms of an AlgorithmIdentifier, the octet form of points
// with decompression, and the classifiers that tell a binary-curve key from a prime-curve one.
// Nothing here raises; every reader checks its input against the bytes it is given.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "pubkey/ec_binary.h"
#include "pubkey/gf2m.h"

namespace pkit {

class TPublicKeySource;

// One named binary curve. Texts are views of constants, so the tables are constant-initialised:
// nothing to fill at start-up or release at stop, and valid whatever the teardown order.
struct Tecdsabincurve {
  int32_t a = 0;        // 1 or 0
  std::string_view b;   // hexadecimal digits, most significant first
  std::string_view n;   // order of the base point
  std::string_view bx;  // base point
  std::string_view by;
  int32_t extdeg = 0;  // m
  int32_t k = 0;       // smallest middle exponent of the reduction polynomial
  int32_t j = 0;       // second middle exponent (pentanomial), 0 for a trinomial
  int32_t l = 0;       // largest middle exponent (pentanomial), 0 for a trinomial
  int32_t h = 0;       // cofactor: the group has h n points
};

// Entry i belongs to nistBCurveOids[i] and nistKCurveOids[i] (key_encoding.h).
extern const std::array<Tecdsabincurve, 5> nistBCurves;
extern const std::array<Tecdsabincurve, 5> nistKCurves;

// The curve of a table record: field, a, b, n, the base point (affine) and the cofactor.
void curveFromRecord(const Tecdsabincurve& record, TECurvebin& curve);

// Fills curve from the AlgorithmIdentifier of a key, SEQUENCE { key OID, [NULL,] named curve OID
// or explicit ECParameters }. 0; -1 malformed, an unknown named curve or no parameters; -2
// explicit parameters that cannot be read or describe no usable curve.
[[nodiscard]] int32_t readBinaryDomainParameters(std::span<const uint8_t> algId, TECurvebin& curve);

// Explicit ECParameters over a characteristic-two field, the SEQUENCE at start. 0; -1 the
// ECParameters, version, fieldID or characteristic-two SEQUENCE is missing or wrong; -2 an
// element cannot be read, is out of range (m above 571, exponents not 0 < k < j < l < m,
// OCTET STRINGs longer than the field, an even or oversized order, a base point off the curve
// or not of that order), the basis is neither trinomial nor pentanomial, or a is neither 0 nor
// 1; -3 the field type is not characteristic-two.
[[nodiscard]] int32_t decodeCharTwoParams(std::span<const uint8_t> bytes, std::size_t start,
                                          TECurvebin& curve);

// Point octets (00; 02/03 x; 04/06/07 x y) of exactly 1, 1 + L or 1 + 2L bytes from start to
// the end of bytes, L = (m + 7) div 8. Affine result (z = 1); all zero for the point at
// infinity. 0; -1 for another first octet or length, coordinates outside the field, or a
// compressed x of no point of the curve.
[[nodiscard]] int32_t decodeBinaryPoint(const TECurvebin& curve, std::span<const uint8_t> bytes,
                                        std::size_t start, TECpointbin& point);

// The point (x, y, 1) of the curve whose y / x has bit 0 equal to yBit (for x = 0: y = sqrt b).
// 0, or -1 when x belongs to no point.
[[nodiscard]] int32_t decompressBinaryPoint(const TECurvebin& curve, const TGF2element& x,
                                            uint32_t yBit, TECpointbin& point);

// 1: a binary curve (or an unknown named curve); 0: a prime curve, no named curve or explicit
// parameters; -1: malformed.
[[nodiscard]] int32_t isBinaryCurveKeyInfo(std::span<const uint8_t> subjectPublicKeyInfo);

// The certificate's form, on its SubjectPublicKeyInfo: 1 a NIST B or K curve, 0 a NIST P
// curve or no named curve, -1 otherwise (another named curve, malformed).
[[nodiscard]] int32_t isBinaryCurvePublicKeyInfo(std::span<const uint8_t> subjectPublicKeyInfo);
// The same for a certificate's key (defined with the certificate model, in pki/).
[[nodiscard]] int32_t isBinaryCurveCertificate(const TPublicKeySource& certificate);

}  // namespace pkit
