#pragma once
// PKCS#10 certification requests: TX509RequestInfo holds the CertificationRequestInfo (version,
// subject, SubjectPublicKeyInfo, the extension request and challenge password attributes),
// TX509Request adds the signature algorithm, the signature value and the exact bytes the
// signature covers, and signs and verifies with the request's own public key.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "der/builder.h"
#include "der/distinguished_name.h"
#include "der/extension_list.h"
#include "platform/wipe.h"

namespace pkit {

class Requestexception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kRequestExceptionMessage = "request exception";
inline constexpr const char* kOidChallengePassword = "1.2.840.113549.1.9.7";
inline constexpr const char* kOidExtensionRequest = "1.2.840.113549.1.9.14";
// Read as an extension request too (older requesters put their extensions there).
inline constexpr const char* kOidExtendedAttributes = "1.2.840.113549.1.9.9";

class TchallengePassword {
 public:
  explicit TchallengePassword(const std::u16string& apassword);
  // Reads the attribute SEQUENCE whose tag is at position; raises "request exception".
  TchallengePassword(std::span<const uint8_t> der, std::size_t position);
  TchallengePassword(const TchallengePassword&) = default;
  TchallengePassword& operator=(const TchallengePassword&) = delete;
  ~TchallengePassword();

  // SEQUENCE { OID, SET { PrintableString } }, one byte per character, at position (growing
  // buffer); a password PrintableString cannot hold goes in a UTF8String instead. Length 0
  // when nothing could be written.
  void encode(std::vector<uint8_t>& buffer, int32_t position, int32_t& length) const;
  void encode(der::DerBuilder& b) const;

  const std::string& oid() const noexcept { return foid; }
  const std::u16string& challenge() const noexcept { return fpassword; }

 private:
  std::string foid;
  std::u16string fpassword;
};

class TX509RequestInfo {
 public:
  // From values: the first spkiLength bytes of spki (a length outside it raises "request
  // exception"), copies of extensions and challengePassword when given; version 1.
  TX509RequestInfo(const der::TDistinguishedName& subject, std::span<const uint8_t> spki,
                   int32_t spkiLength, const der::TX509Extensions* extensions,
                   const TchallengePassword* challengePassword);
  // Decodes the CertificationRequestInfo at position; raises "request exception".
  TX509RequestInfo(std::span<const uint8_t> der, std::size_t position);
  TX509RequestInfo(const TX509RequestInfo& arequestInfo);
  TX509RequestInfo& operator=(const TX509RequestInfo&) = delete;
  virtual ~TX509RequestInfo();

  // Writes the encoding (re-made from the fields) at position, growing buffer, and sets length
  // to its size; length 0 when a field cannot be encoded.
  virtual void encode(std::vector<uint8_t>& buffer, int32_t position, int32_t& length) const;

  // Copies the SubjectPublicKeyInfo to the start of buffer (grown when shorter).
  void getsubjectPublicKeyInfo(std::vector<uint8_t>& buffer) const;
  std::span<const uint8_t> subjectPublicKeyInfo() const noexcept { return fsubjectPublicKeyInfo; }
  // The i-th attribute identifier read but not understood; empty outside the list.
  std::string getUnknownAttribute(int32_t i) const;

  int32_t version() const noexcept { return fversion; }
  const der::TDistinguishedName& subject() const noexcept { return fsubject; }
  int32_t subjectPublickeyInfoLen() const noexcept {
    return static_cast<int32_t>(fsubjectPublicKeyInfo.size());
  }
  // Held by the request; null when there is none.
  const der::TX509Extensions* extensions() const noexcept { return fextensions.get(); }
  const TchallengePassword* challengepassword() const noexcept { return fchallengePassword.get(); }
  int32_t nonsupportedattrsize() const noexcept {
    return static_cast<int32_t>(funsupportedattributes.size());
  }
  // An extension list carrying a readable qcStatements extension.
  bool qualified() const;

 protected:
  struct Empty {};
  explicit TX509RequestInfo(Empty) {}
  [[nodiscard]] bool decode(std::span<const uint8_t> bytes, std::size_t position);
  // The CertificationRequestInfo element.
  void encodeInfo(der::DerBuilder& b) const;

  int32_t fversion = 1;
  der::TDistinguishedName fsubject;
  std::vector<uint8_t> fsubjectPublicKeyInfo;
  std::unique_ptr<der::TX509Extensions> fextensions;
  std::unique_ptr<TchallengePassword> fchallengePassword;
  std::vector<std::string> funsupportedattributes;
};

class TX509Request : public TX509RequestInfo {
 public:
  // From values, unsigned (sign or setSignForStart gives it a signature).
  using TX509RequestInfo::TX509RequestInfo;
  // Decodes the whole CertificationRequest at position; raises "request exception".
  TX509Request(std::span<const uint8_t> der, std::size_t position);
  TX509Request(const TX509Request& R);

  void encode(std::vector<uint8_t>& buffer, int32_t position, int32_t& length) const override;

  // Copies the signature value to the start of buffer (grown when shorter) and returns its
  // length, signaturelength().
  int32_t getSignaturevalue(std::vector<uint8_t>& buffer) const;
  // The signature value: the BIT STRING content, with the OCTET STRING around it removed for
  // every algorithm but RSA.
  std::span<const uint8_t> signatureValue() const noexcept;

  // 0; -1 no signing object; -2 no signing class for the OID, or no signature produced.
  // Exceptions of the signing constructors (wrong password, unreadable key) leave sign.
  [[nodiscard]] int32_t sign(const std::string& signatureOid, const SecureText& password,
                             std::span<const uint8_t> keyContainer);
  // Installs a DSTU 4145 signature (GOST 34.311) made elsewhere over the current encoding.
  void setSignForStart(std::span<const uint8_t> signature, int32_t length);
  // With the request's own key: 0 valid, 1 invalid, -1 no verifying object, -2 no verifying
  // class for the OID. A signature value in any encoding but the one signing writes is
  // invalid. Exceptions of the verifying constructors leave verify.
  [[nodiscard]] int32_t verify() const;

  const std::string& signaturealgorithm() const noexcept { return fsignaturealgorithm; }
  int32_t rawsignaturelength() const noexcept {
    return static_cast<int32_t>(fsignaturevalue.size());
  }
  int32_t signaturelength() const noexcept { return static_cast<int32_t>(signatureValue().size()); }
  std::span<const uint8_t> requesttbs() const noexcept { return frequesttbs; }
  int32_t requesttbslen() const noexcept { return static_cast<int32_t>(frequesttbs.size()); }
  std::span<const uint8_t> rawSignature() const noexcept { return fsignaturevalue; }

 private:
  // frequesttbs from the current fields; false when they cannot be encoded.
  [[nodiscard]] bool encodeTbs();

  std::vector<uint8_t> frequesttbs;
  std::vector<uint8_t> fsignaturevalue;
  std::string fsignaturealgorithm;
};

}  // namespace pkit
