#pragma once
// The certificate model: TX509tbsCertificate holds the fields of a TBSCertificate (version,
// serial, signature algorithm, issuer, validity, subject, SubjectPublicKeyInfo, extensions),
// TX509Certificate adds the outer algorithm, the signature value and the exact body bytes the
// signature covers. Signatures are always checked over those original bytes, never over a
// re-encoding.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "der/distinguished_name.h"
#include "der/extension_list.h"
#include "der/primitives.h"
#include "platform/bigint.h"
#include "platform/datetime.h"
#include "platform/wipe.h"
#include "pubkey/pk_algorithm.h"

namespace pkit {

// The exception of the certificate and revocation-list models.
class x509exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kX509Exception = "X509 exception";
inline constexpr const char* kX509DecodingError = "X509 decoding error";
inline constexpr const char* kX509CertificateError = "Error decoding certificate";

// Display name of a signature algorithm identifier: Ukrainian (0), Russian (1), else empty; the
// names of certificates and revocation lists.
std::u16string signatureAlgorithmName(std::string_view oid, int32_t lng);

class TX509tbsCertificate : public TPublicKeySource {
 public:
  // From values. The serial is copied, the first spkiLength bytes of spki are kept, and a deep
  // copy of extensions (may be null) is stored. Raises "X509 exception" for a version other
  // than 1 or 3, version 1 with extensions, version 3 without, or notBefore not before notAfter.
  // The validity is given in local time (the repeated autumn hour read as daylight time) or as
  // UTC instants; it is kept as the instants.
  TX509tbsCertificate(const TBigInt& serialNumber, const std::string& signatureOid,
                      const der::TDistinguishedName& issuer, const der::Tvalidity& validity,
                      const der::TDistinguishedName& subject, std::span<const uint8_t> spki,
                      int32_t spkiLength, const der::TX509Extensions* extensions, int32_t version);
  TX509tbsCertificate(const TBigInt& serialNumber, const std::string& signatureOid,
                      const der::TDistinguishedName& issuer, const der::UtcValidity& validity,
                      const der::TDistinguishedName& subject, std::span<const uint8_t> spki,
                      int32_t spkiLength, const der::TX509Extensions* extensions, int32_t version);
  // Deep copy; the issuer's original bytes are not copied.
  TX509tbsCertificate(const TX509tbsCertificate& tbs);
  // Decodes the body element at position; raises "X509 decoding error".
  TX509tbsCertificate(std::span<const uint8_t> der, std::size_t position);
  TX509tbsCertificate& operator=(const TX509tbsCertificate&) = delete;
  virtual ~TX509tbsCertificate();

  // Writes the body (re-encoded from the fields) at position, growing buffer, and sets length
  // to its whole size; length 0 (nothing written) when a field cannot be encoded.
  virtual void getEncoded(std::vector<uint8_t>& buffer, int32_t position, int32_t& length) const;

  // notBefore <= d <= notAfter, compared as instants: d is a local date-time (the repeated
  // autumn hour read as daylight time) or, for checkValidityUTC, a UTC instant.
  bool checkValidity(TDateTime d) const;
  bool checkValidityUTC(TDateTime utc) const noexcept;
  // Valid now.
  bool isValid() const { return checkValidityUTC(nowUTC()); }

  // Copies the SubjectPublicKeyInfo to the start of buffer (grown when shorter).
  void getPublicKeyInfo(std::vector<uint8_t>& buffer) const;
  std::span<const uint8_t> publicKeyInfo() const noexcept override { return fSubjectPublicKeyInfo; }
  // Copies the issuer Name as decoded to position of buffer (grown when shorter).
  void getIssuerBinary(std::vector<uint8_t>& buffer, std::size_t position) const;
  std::span<const uint8_t> issuerBytes() const noexcept { return fissuerbinary; }
  // Display name of the body's signature algorithm: Ukrainian (0), Russian (1), else empty.
  std::u16string getAlgorithmName(int32_t lng) const;

  int32_t version() const noexcept { return fVersion; }
  const der::TDistinguishedName& issuer() const noexcept { return fIssuer; }
  int32_t issuerbinary() const noexcept { return static_cast<int32_t>(fissuerbinary.size()); }
  const der::TDistinguishedName& subject() const noexcept { return fSubject; }
  int32_t SubjectPublickeyInfolength() const noexcept {
    return static_cast<int32_t>(fSubjectPublicKeyInfo.size());
  }
  const std::string& signatureoid() const noexcept { return fSignatureOid; }
  const TBigInt& serialNumber() const noexcept { return *fSerialNumber; }
  std::u16string serialHex() const;
  // The body's own list, or null.
  const der::TX509Extensions* extensions() const noexcept { return fExtensions.get(); }
  // The validity in local time, worked out from the instants at each call.
  TDateTime notBefore() const { return utcToLocalTime(fValidity.notBefore); }
  TDateTime notAfter() const { return utcToLocalTime(fValidity.notAfter); }
  TDateTime notBeforeUTC() const noexcept { return fValidity.notBefore; }
  TDateTime notAfterUTC() const noexcept { return fValidity.notAfter; }
  // Subject and issuer equal in all 22 attribute texts.
  bool rootCA() const;
  // The cA flag of the first basicConstraints entry; false without one.
  bool CA() const;

 protected:
  struct Empty {};
  explicit TX509tbsCertificate(Empty);
  // True when the body element at position of bytes was read into the fields.
  [[nodiscard]] bool decode(std::span<const uint8_t> bytes, std::size_t position);
  // The body element, or false when a field cannot be encoded.
  [[nodiscard]] bool encodeBody(std::vector<uint8_t>& out) const;

  int32_t fVersion = 1;
  BigIntOwner fSerialNumber;
  std::string fSignatureOid;
  der::TDistinguishedName fIssuer;
  std::vector<uint8_t> fissuerbinary;
  der::UtcValidity fValidity;
  der::TDistinguishedName fSubject;
  std::vector<uint8_t> fSubjectPublicKeyInfo;
  std::unique_ptr<der::TX509Extensions> fExtensions;
};

class TX509Certificate : public TX509tbsCertificate {
 public:
  // Decodes the certificate at position: "Error decoding certificate" or "X509 exception".
  TX509Certificate(std::span<const uint8_t> der, std::size_t position);
  TX509Certificate(const TX509Certificate& C);

  // Writes the whole certificate (body re-encoded from the fields).
  void getEncoded(std::vector<uint8_t>& buffer, int32_t position, int32_t& length) const override;

  // Copies the signature value to the start of buffer (grown when shorter) and returns its
  // length, signaturelength().
  int32_t getSignaturevalue(std::vector<uint8_t>& buffer) const;
  std::span<const uint8_t> signatureValue() const noexcept;

  // Signing and verification (pki/certificate_signing.cpp). sign re-encodes the body from the
  // fields, signs it with the row of the body's signature algorithm and stores the signature
  // value: 0; -1 the body cannot be encoded; -2 no signature class for the identifier or no
  // signature produced (the algorithm and body are then already replaced, the old signature
  // value kept). Exceptions of the signing constructors pass.
  int32_t sign(const SecureText& password, std::span<const uint8_t> container);
  // Checks the signature over the body as decoded (or as signed) with the key of the issuer's
  // certificate C: 0 valid, 1 invalid, -1 no verifying object, -2 no class for the identifier.
  // The outer signatureAlgorithm must equal the one in the body byte for byte and the signature
  // value be in the one encoding signing writes, else it is invalid; the class is chosen by the
  // signed identifier. A failed DSTU 4145 signature is tried once more over the GOST 34.311
  // digest under the test parameter set's S-box. Exceptions of the verifying constructors pass.
  int32_t verify(const TX509Certificate& C) const;

  const std::string& signaturealgorithm() const noexcept { return fsignaturealgorithm; }
  int32_t rawsignaturelength() const noexcept {
    return static_cast<int32_t>(fsignaturevalue.size());
  }
  int32_t signaturelength() const noexcept { return static_cast<int32_t>(signatureValue().size()); }
  // The body bytes the signature covers, exactly as decoded.
  std::span<const uint8_t> tbs() const noexcept { return ftbs; }
  int32_t tbslen() const noexcept { return static_cast<int32_t>(ftbs.size()); }
  // The whole signatureValue BIT STRING element.
  std::span<const uint8_t> rawSignature() const noexcept { return fsignaturevalue; }
  // The whole certificate exactly as it was read; empty for one built from values or signed
  // here. getEncoded re-encodes, which drops what the fields do not keep (such as parameters of
  // an algorithm identifier), so a certificate passed on uses these bytes.
  std::span<const uint8_t> encoded() const noexcept { return fencoded; }

 private:
  std::vector<uint8_t> fencoded;
  std::vector<uint8_t> ftbs;
  std::vector<uint8_t> fsignaturevalue;
  std::string fsignaturealgorithm;
  // The outer signatureAlgorithm element exactly as decoded (or as signed), parameters included.
  std::vector<uint8_t> fsignaturealgorithmbinary;
};

}  // namespace pkit
