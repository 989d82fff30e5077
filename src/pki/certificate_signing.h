#pragma once
// The signature-class table shared by certificates, revocation lists and requests: which
// signature class signs and verifies a body under a signature algorithm identifier, how the
// signature value is wrapped in its BIT STRING, and the signature value a BIT STRING delivers
// back.
//
// The rows, in the order they are tried: DSTU 4145 with GOST 34.311 and with SHA-1, SHA-256,
// SHA-384 and SHA-512 (the signature wrapped in an OCTET STRING), GOST 34.310, GOST R
// 34.10-2001, DSA, RSA with SHA-1, MD5, SHA-256 and SHA-512, and ECDSA with SHA-1, SHA-256,
// SHA-384, SHA-512 and the recommended digest: signed by the binary-curve class unless its
// constructor refuses the key with ecdsabinexception (then the prime-curve class), verified
// by the binary-curve class when the issuer's key lies on a named binary-field curve. Requests
// have three rows more, for DSTU 4145 keys written big-endian (verified only) and for DSTU 4145
// key-agreement keys (signed as DSTU 4145, verified by Tdstu4145DH).
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wipe.h"
#include "pubkey/pk_algorithm.h"

namespace pkit {

// Which rows and which constructors: certificates and lists take the issuer's key through the
// classes' certificate constructors and have no key-agreement rows; a request verifies with its
// own SubjectPublicKeyInfo through the key-info constructors and has them.
enum class SignedKind { certificate, request };

// True for the DSTU 4145 rows (the five of certificates and the three of requests alone), whose
// signatures go into the BIT STRING inside an OCTET STRING.
bool isDstuSignatureOid(std::string_view oid) noexcept;
// True when the table has a row of the kind for the identifier.
bool hasSignatureClass(std::string_view oid, SignedKind kind = SignedKind::certificate) noexcept;

// The signing object of the certificate row, opened from the password and the key container (DSTU
// objects with their default signature length); none for an identifier outside the table. The
// signing constructors' exceptions (wrong password, unreadable container, a key of another kind)
// pass.
std::unique_ptr<TPKsignature> makeSigningObject(std::string_view oid, const SecureText& password,
                                                std::span<const uint8_t> container);
// The verifying object of the certificate row for the key of the issuer; none outside the table.
// The verifying constructors' exceptions pass.
std::unique_ptr<TPKsignature> makeVerifyingObject(std::string_view oid,
                                                  const TPublicKeySource& issuer);

// The signatureValue element of a signature under oid: 03, length, 00 and the signature (inside
// an OCTET STRING for the DSTU rows), each length in its shortest form.
std::vector<uint8_t> signatureBitString(std::string_view oid, std::span<const uint8_t> signature);

// Signs body with the row of oid and sets bitString to the whole signatureValue element:
// 03, length, 00 and the signature (inside an OCTET STRING for the DSTU rows). 0 done; -1 no
// signing object; -2 no row for the identifier, a row that cannot sign, or no signature
// produced (bitString untouched).
[[nodiscard]] int32_t signBody(std::string_view oid, const SecureText& password,
                               std::span<const uint8_t> container, std::span<const uint8_t> body,
                               std::vector<uint8_t>& bitString,
                               SignedKind kind = SignedKind::certificate);

// Checks signature over body with key (the issuer's certificate, or for a request the request
// itself) under the row of oid: 0 valid, 1 invalid, -1 no verifying object, -2 no row. With
// dstuSecondForm, a DSTU signature that fails is checked once more over the GOST 34.311 digest
// of body under the S-box of the GOST R 34.11-94 test parameter set.
[[nodiscard]] int32_t verifyBody(std::string_view oid, const TPublicKeySource& key,
                                 std::span<const uint8_t> body, std::span<const uint8_t> signature,
                                 bool dstuSecondForm, SignedKind kind = SignedKind::certificate);

// The signature a signatureValue element carries, accepted only in the one encoding signing
// writes: no unused bits, for the DSTU rows one OCTET STRING spanning the rest, every length in
// its shortest form. Any other encoding gives false: such a signature does not verify, whatever
// a reader of the same bytes would make of them.
[[nodiscard]] bool signatureToVerify(std::string_view oid, std::span<const uint8_t> bitString,
                                     std::vector<uint8_t>& signature);

// The signature AlgorithmIdentifier element inside a signed TBSCertificate or TBSCertList (the
// first SEQUENCE of its content: only a version and a serial number come before it); empty
// when the body holds none.
std::span<const uint8_t> signedAlgorithmOf(std::span<const uint8_t> body) noexcept;

// Verifies a certificate or list as it was read: outerAlgorithm, its whole signatureAlgorithm
// element, must equal the AlgorithmIdentifier inside body byte for byte, the class is chosen
// by that signed identifier, and the signature is taken only in the encoding signing writes
// (signatureToVerify). 0 valid; 1 invalid, any mismatch of the encoding included; -1 no
// verifying object; -2 no row for the identifier.
[[nodiscard]] int32_t verifySignedBody(std::span<const uint8_t> outerAlgorithm,
                                       std::span<const uint8_t> body,
                                       std::span<const uint8_t> bitString,
                                       const TPublicKeySource& issuer, bool dstuSecondForm);

// The signature value of a signatureValue BIT STRING element as the getters deliver it: its
// content after the unused-bits byte, with a leading OCTET STRING header dropped except for the
// RSA identifiers (whose values are delivered as they stand, whatever their first byte). Empty
// for an unreadable element. Verification takes it by signatureToVerify instead.
std::span<const uint8_t> signatureValueOf(std::string_view oid,
                                          std::span<const uint8_t> bitString) noexcept;

}  // namespace pkit
