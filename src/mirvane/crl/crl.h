#pragma once
// A whole revocation list (CertificateList): the body, the exact body bytes the signature
// covers, the signature algorithm and the signature value. It reads a list from bytes or a
// file, writes it back, signs the body with a key container (the signature-class table of the
// certificates) and verifies the signature with the issuer's certificate.
//
// What the validation exports call. A certificate check against a list: TX509CRL(fileName)
// (or TX509CRL(bytes, 0)), verify(issuerCertificate) (0 valid, 1 invalid, -1/-2 no verifying
// object or class), nextupdateUTC() / thisupdateUTC() for freshness, then isRevokedUTC(C, now)
// and isonHoldUTC(C, now) (entry index or -1), and for the entry found getRevokedAt(i) or
// revokedAt(i) with reasonForLookup() / reasonCode() / revocationDateUTC(). The certificate's
// own signature: TX509Certificate::verify(issuer) (pki/certificate.h). Decoding raises
// x509exception only ("CRL decoding error", "X509 exception" or "Error decoding revokation");
// verify lets the verifying constructors' exceptions through (an issuer key of another kind:
// Rsaexception, dsaexception, Dstu4145exception, ecdsabinexception, primeecdsaexception, ...);
// the lookups never raise.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "mirvane/crl/crl_body.h"
#include "platform/wipe.h"

namespace pkit {

inline constexpr const char* kCrlDecodingError = "CRL decoding error";

class TX509CRL : public TX509tbsCRL {
 public:
  // A new, empty list for issuer C (see TX509tbsCRL), to be filled and signed.
  TX509CRL(const TX509Certificate& C, const std::string& signatureOID);
  // Decodes the CertificateList at position.
  TX509CRL(std::span<const uint8_t> der, std::size_t position);
  // Reads the whole file and decodes it; a file that cannot be read raises "X509 exception".
  explicit TX509CRL(const std::u16string& fname);
  TX509CRL(const TX509CRL& crl);

  // The body re-encoded from the fields, the signature algorithm (identifier only) and the
  // signature value as kept, in the outer SEQUENCE.
  void encode(std::vector<uint8_t>& buffer, int32_t position, int32_t& length) const override;
  // Writes the encoded list to the file (created or replaced): 0; -1 when the list cannot be
  // encoded or the file cannot be written.
  [[nodiscard]] int32_t saveToFile(const std::u16string& fname) const;

  // Copies the signature value to the start of buffer (grown when shorter); returns its length.
  int32_t getSignatureValue(std::vector<uint8_t>& buffer) const;
  std::span<const uint8_t> signatureValue() const noexcept;
  int32_t signaturelen() const noexcept { return static_cast<int32_t>(signatureValue().size()); }
  int32_t rawsignaturelen() const noexcept { return static_cast<int32_t>(fsignatureValue.size()); }
  std::span<const uint8_t> rawSignature() const noexcept { return fsignatureValue; }
  const std::string& signaturealgorithm() const noexcept { return fsignaturealgorithm; }
  // The body bytes the signature covers: as decoded, or as last signed.
  std::span<const uint8_t> tbscrl() const noexcept { return ftbscrl; }

  // Signs the body under its signature identifier: 0; -2 no signature class or no signature
  // (the algorithm and body bytes are then replaced, the old signature value kept). The
  // signing constructors' exceptions (wrong password, unreadable container) pass.
  int32_t sign(const SecureText& password, std::span<const uint8_t> container);
  // Prepares the body for issuer C (its subject as issuer, signatureOID when not empty, the
  // authority key identifier, issuer alternative name and freshest CRL taken from C) and signs
  // it; -1 and nothing changed but issuer and identifier when C has no extensions.
  int32_t sign(const SecureText& password, std::span<const uint8_t> container,
               const TX509Certificate& C, const std::string& signatureOID);
  // 0 valid, 1 invalid, -1 no verifying object, -2 no class for the identifier. The outer
  // signatureAlgorithm must equal the one in the body byte for byte and the signature value be
  // in the one encoding signing writes, else it is invalid; the class is chosen by the signed
  // identifier. There is no second attempt under another S-box.
  int32_t verify(const TX509Certificate& C) const;

 private:
  void decodeList(std::span<const uint8_t> der, std::size_t position);

  std::vector<uint8_t> ftbscrl;
  std::string fsignaturealgorithm;
  std::vector<uint8_t> fsignatureValue;
  // The outer signatureAlgorithm element exactly as decoded (or as signed), parameters included.
  std::vector<uint8_t> fsignaturealgorithmbinary;
};

}  // namespace pkit
