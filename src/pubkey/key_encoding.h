#pragma once
// The DER pieces every key format shares: DSTU 4145 curve parameters (ECBinary) in both byte
// orders, SubjectPublicKeyInfo and PrivateKeyInfo, the named-curve tables and the
// AlgorithmIdentifier with NULL parameters.
//
// Writers take (values..., out, count, start): they write at start, grow out when it is too
// short and set count to the bytes written. Readers take the bytes they are given and check
// every element against them; they never raise.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wipe.h"
#include "pubkey/ec_binary.h"
#include "pubkey/gf2m.h"

namespace pkit {

// Key identifiers of DSTU 4145 keys; the identifier fixes the byte order of the key material.
inline constexpr std::string_view kDstuKeyOidLE = "1.2.804.2.1.1.1.1.3.1.1";
inline constexpr std::string_view kDstuKeyOidBE = "1.2.804.2.1.1.1.1.3.1.1.1.1";

// Key families reported by splitPublicKeyInfo.
inline constexpr int32_t kKeyFamilyUnknown = -1;
inline constexpr int32_t kKeyFamilyDstu = 0;
inline constexpr int32_t kKeyFamilyGost34310 = 1;
inline constexpr int32_t kKeyFamilyGostR3410 = 2;
inline constexpr int32_t kKeyFamilyDsa = 3;
inline constexpr int32_t kKeyFamilyRsa = 4;
inline constexpr int32_t kKeyFamilyEc = 5;
inline constexpr int32_t kKeyFamilyDstuKeaExt = 7;
inline constexpr int32_t kKeyFamilyDstuKea = 8;
inline constexpr int32_t kKeyFamilyDstuOnb = 16;

// Named-curve tables, in the order of their codes.
inline constexpr std::array<std::string_view, 11> dstuPbCurveOids = {
    "1.2.804.2.1.1.1.1.3.1.1.2.0", "1.2.804.2.1.1.1.1.3.1.1.2.1", "1.2.804.2.1.1.1.1.3.1.1.2.2",
    "1.2.804.2.1.1.1.1.3.1.1.2.3", "1.2.804.2.1.1.1.1.3.1.1.2.4", "1.2.804.2.1.1.1.1.3.1.1.2.5",
    "1.2.804.2.1.1.1.1.3.1.1.2.6", "1.2.804.2.1.1.1.1.3.1.1.2.7", "1.2.804.2.1.1.1.1.3.1.1.2.8",
    "1.2.804.2.1.1.1.1.3.1.1.2.9", "1.2.804.2.1.1.1.1.3.1.1.2.10"};
inline constexpr std::array<std::string_view, 5> dstuOnbCurveOids = {
    "1.2.804.2.1.1.1.1.3.1.2.2.0", "1.2.804.2.1.1.1.1.3.1.2.2.1", "1.2.804.2.1.1.1.1.3.1.2.2.2",
    "1.2.804.2.1.1.1.1.3.1.2.2.3", "1.2.804.2.1.1.1.1.3.1.2.2.4"};
// B-163, B-233, B-283, B-409, B-571.
inline constexpr std::array<std::string_view, 5> nistBCurveOids = {
    "1.3.132.0.15", "1.3.132.0.27", "1.3.132.0.17", "1.3.132.0.37", "1.3.132.0.39"};
// K-163, K-233, K-283, K-409, K-571.
inline constexpr std::array<std::string_view, 5> nistKCurveOids = {
    "1.3.132.0.1", "1.3.132.0.26", "1.3.132.0.16", "1.3.132.0.36", "1.3.132.0.38"};
// P-192, P-224, P-256, P-384, P-521.
inline constexpr std::array<std::string_view, 5> nistPCurveOids = {
    "1.2.840.10045.3.1.1", "1.3.132.0.33", "1.2.840.10045.3.1.7", "1.3.132.0.34", "1.3.132.0.35"};
inline constexpr std::array<std::string_view, 11> secPrimeCurveOids = {
    "1.3.132.0.9",         "1.3.132.0.8",  "1.3.132.0.30", "1.3.132.0.31",
    "1.2.840.10045.3.1.1", "1.3.132.0.32", "1.3.132.0.33", "1.3.132.0.10",
    "1.2.840.10045.3.1.7", "1.3.132.0.34", "1.3.132.0.35"};

// Codes of namedCurveIndex: table base + position. The polynomial-basis DSTU curves are 0-10
// (the index into the default curves). The normal-basis ones get a range of their own, so that
// no code of one curve family can be taken for a curve of another.
inline constexpr int32_t kDstuPbCurveCodeBase = 0;
inline constexpr int32_t kDstuOnbCurveCodeBase = 100;
inline constexpr int32_t kNistBCurveCodeBase = 20;
inline constexpr int32_t kNistKCurveCodeBase = 30;
inline constexpr int32_t kNistPCurveCodeBase = 40;
inline constexpr int32_t kSecPrimeCurveCodeBase = 50;
// namedCurveIndex when the parameters hold no curve identifier, and when it is not an
// AlgorithmIdentifier or the curve is unknown.
inline constexpr int32_t kCurveNotNamed = -1;
inline constexpr int32_t kCurveUnknown = -2;
// parsePrivateKeyInfo when it is not a PrivateKeyInfo.
inline constexpr int32_t kPrivateKeyInfoMalformed = -1;

// ---- DSTU 4145 curve parameters (ECBinary) ----

// Big-endian form (goes with kDstuKeyOidBE).
void curveToECBinary(const TECurvebin& curve, std::vector<uint8_t>& out, int32_t& count,
                     std::size_t start = 0);
// 0; -1 not a SEQUENCE, a malformed a, n or element, a negative a or n, or input that ends
// early; 7, 1 or 2 from the BinaryField; 1 from an OCTET STRING (wrong tag, bad length, or a
// value that does not belong to the field); 3 a base point that compresses no point of the
// curve. The SEQUENCE starts at start. Parameters without a base point (NULL, or nothing
// after n) give 0 with the base point all zero; callers that need one check it
// (curveHasBasePoint). Reading them is no trust in them: a verifier takes such parameters only
// when checkCurveParams (pubkey/curve_check.h) finds them a curve of the tables.
[[nodiscard]] int32_t ecBinaryToCurve(std::span<const uint8_t> bytes, TECurvebin& curve,
                                      std::size_t start = 0);

// Little-endian form (goes with kDstuKeyOidLE): the same with the contents of the b and
// base-point OCTET STRINGs reversed; the field comes from the separate argument.
void encodeCurveParams(const TECurvebin& curve, const Tfield& field, std::vector<uint8_t>& out,
                       int32_t& count, std::size_t start = 0);
// As ecBinaryToCurve; the field is decoded into field and copied into curve.
[[nodiscard]] int32_t decodeCurveParams(std::span<const uint8_t> bytes, Tfield& field,
                                        TECurvebin& curve, std::size_t start = 0);

// ---- SubjectPublicKeyInfo and PrivateKeyInfo ----

// Splits a SubjectPublicKeyInfo: algId receives the AlgorithmIdentifier whole (tag, length,
// content), key the BIT STRING content after its unused-bits byte. Returns the key family of
// the algorithm identifier, or -1 (also when the structure is malformed or the BIT STRING
// claims more than 7 unused bits; algId may then hold the AlgorithmIdentifier already).
[[nodiscard]] int32_t splitPublicKeyInfo(std::span<const uint8_t> spki, std::vector<uint8_t>& algId,
                                         std::vector<uint8_t>& key);

// SEQUENCE { INTEGER 0, algId as given, OCTET STRING key }.
void buildPrivateKeyInfo(std::span<const uint8_t> algId, std::span<const uint8_t> key,
                         std::vector<uint8_t>& out, int32_t& count, std::size_t start = 0);
// The same bytes in wiping storage, for a private key; false (out untouched) on failure.
[[nodiscard]] bool buildPrivateKeyInfo(std::span<const uint8_t> algId, std::span<const uint8_t> key,
                                       SecureBytes& out);
// 0, or -1 when it is not a PrivateKeyInfo; algId receives the AlgorithmIdentifier whole, key
// the privateKey contents (both emptied on -1; key is wiped before it is replaced).
[[nodiscard]] int32_t parsePrivateKeyInfo(std::span<const uint8_t> pki, std::vector<uint8_t>& algId,
                                          std::vector<uint8_t>& key);
// The same with the private key into wiping storage.
[[nodiscard]] int32_t parsePrivateKeyInfo(std::span<const uint8_t> pki, std::vector<uint8_t>& algId,
                                          SecureBytes& key);

// SEQUENCE { algId as given, BIT STRING { 00, key } }.
void buildPublicKeyInfo(std::span<const uint8_t> algId, std::span<const uint8_t> key,
                        std::vector<uint8_t>& out, int32_t& count, std::size_t start = 0);

// The named curve of an AlgorithmIdentifier's parameters (SEQUENCE { OID, SEQUENCE { curve
// OID, ... } } or SEQUENCE { OID, curve OID }): its code (above), -1 when the parameters hold
// no curve identifier, -2 when it is not an AlgorithmIdentifier or the curve is unknown.
[[nodiscard]] int32_t namedCurveIndex(std::span<const uint8_t> algId);

// SEQUENCE { OID, NULL }; count 0 (nothing written) for a text that is no object identifier.
void algorithmIdWithNull(const std::string& oid, std::vector<uint8_t>& out, int32_t& count,
                         std::size_t start = 0);
// The same added to a builder (an invalid text fails the builder).
void addAlgorithmIdWithNull(der::DerBuilder& b, const std::string& oid);

}  // namespace pkit
