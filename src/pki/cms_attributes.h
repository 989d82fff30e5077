#pragma once
// Small value records of signed data: one ESSCertIDv2 of the signingCertificateV2 attribute,
// the SignaturePolicyId of the signature-policy attribute and its qualifiers with their display
// text. The GOST 28147 content-encryption identifier the CMS and PKCS#12 contents carry is
// TContentEncryptionAlgID (pubkey/content_encryption.h, shared with the key container).
//
// Readers are constructors taking (bytes, position). Structural faults of an ESSCertIDv2 or a
// SignaturePolicyId raise ECmsAttribute; those of a qualifier raise der::noticerefexception.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "der/builder.h"
#include "der/distinguished_name.h"
#include "der/policies.h"
#include "platform/bigint.h"
#include "pubkey/content_encryption.h"

namespace pkit {

// SHA-256, the hash of an ESSCertIDv2 that leaves out its AlgorithmIdentifier.
inline constexpr const char* kSha256Oid = "2.16.840.1.101.3.4.2.1";
// Qualifier identifiers of a signature policy.
inline constexpr const char* kSigQualifierSpuri = "1.2.840.113549.1.9.16.5.1";
inline constexpr const char* kSigQualifierUserNotice = "1.2.840.113549.1.9.16.5.2";

// Message "malformed CMS attribute".
class ECmsAttribute : public std::runtime_error {
 public:
  ECmsAttribute() : std::runtime_error("malformed CMS attribute") {}
};

class TPKCS7ESSCertIDv2 {
 public:
  // No issuerSerial.
  TPKCS7ESSCertIDv2(std::string hashAlgorithm, std::span<const uint8_t> certHash);
  // With issuerSerial: copies of the name and of the serial.
  TPKCS7ESSCertIDv2(std::string hashAlgorithm, std::span<const uint8_t> certHash,
                    const der::TDistinguishedName& issuer, const TBigInt& serial);
  // Reads the ESSCertIDv2 at pos. Without an AlgorithmIdentifier the hash is SHA-256; an
  // issuerSerial whose GeneralNames is empty or does not begin with a directory name is a fault.
  TPKCS7ESSCertIDv2(std::span<const uint8_t> der, std::size_t pos);
  TPKCS7ESSCertIDv2(const TPKCS7ESSCertIDv2& other);
  TPKCS7ESSCertIDv2& operator=(const TPKCS7ESSCertIDv2&) = delete;

  void addTo(der::DerBuilder& b) const;
  // Writes the element at pos of out (growing it); count 0 when the OID is not valid.
  void encode(std::vector<uint8_t>& out, std::size_t pos, int32_t& count) const;
  // Copies certhashlength() bytes (a shorter destination raises ECmsAttribute).
  void getCertHash(std::span<uint8_t> out) const;
  der::TDistinguishedName getIssuer() const { return fissuer; }
  // Null without issuerSerial.
  const TBigInt* getSerial() const noexcept { return fserialNumber.get(); }

  const std::string& hashalgorithm() const noexcept { return fhashAlgorithm; }
  int32_t certhashlength() const noexcept { return static_cast<int32_t>(fcertHash.size()); }

 private:
  std::string fhashAlgorithm;
  std::vector<uint8_t> fcertHash;
  der::TDistinguishedName fissuer;
  std::unique_ptr<TBigInt> fserialNumber;
};

class TSigPolicyQualifierInfo {
 public:
  explicit TSigPolicyQualifierInfo(const der::TuserNotice& userNotice);
  // The SPuri is an IA5String: one with a character above 127 is not written (count 0; the
  // signer's attribute writers raise).
  explicit TSigPolicyQualifierInfo(std::u16string cpuri);
  // Raises der::noticerefexception for anything but a readable URI or user-notice qualifier.
  TSigPolicyQualifierInfo(std::span<const uint8_t> der, std::size_t pos);
  TSigPolicyQualifierInfo(const TSigPolicyQualifierInfo& policyQualifierInfo);
  TSigPolicyQualifierInfo& operator=(const TSigPolicyQualifierInfo&) = delete;

  void addTo(der::DerBuilder& b) const;
  void getEncoded(std::vector<uint8_t>& out, std::size_t pos, int32_t& count) const;
  std::u16string toString() const;

  const std::string& policyQualifierId() const noexcept { return fPolicyQualifierId; }
  const std::u16string& cpuri() const noexcept { return fcpUri; }
  // Null for a URI qualifier.
  const der::TuserNotice* userNotice() const noexcept { return fUserNotice.get(); }

 private:
  std::string fPolicyQualifierId;
  std::u16string fcpUri;
  std::unique_ptr<der::TuserNotice> fUserNotice;
};

class TSignaturePolicyID {
 public:
  // No hash, no qualifiers.
  explicit TSignaturePolicyID(std::string policyid);
  TSignaturePolicyID(std::string policyid, std::string hashAlgorithm,
                     std::span<const uint8_t> hash);
  TSignaturePolicyID(std::span<const uint8_t> der, std::size_t pos);
  TSignaturePolicyID(const TSignaturePolicyID& other);
  TSignaturePolicyID& operator=(const TSignaturePolicyID&) = delete;

  void addTo(der::DerBuilder& b) const;
  void encode(std::vector<uint8_t>& out, std::size_t pos, int32_t& count) const;
  // Copies policyhashlength() bytes (a shorter destination raises ECmsAttribute).
  void getpolicyhash(std::span<uint8_t> out) const;
  // The held qualifier; null outside 0 .. policyinfosize() - 1.
  const TSigPolicyQualifierInfo* getpolicyinformationat(int32_t ind) const noexcept;
  // Appends the qualifier, which the policy then holds.
  void setpolicyinformation(std::unique_ptr<TSigPolicyQualifierInfo> policy);

  const std::string& sigpolicyid() const noexcept { return fsigPolicyId; }
  // Empty when there is no hash.
  const std::string& policyhashalgorithm() const noexcept { return fpolicyHashAlgorithm; }
  int32_t policyhashlength() const noexcept {
    return static_cast<int32_t>(fpolicyHashValue.size());
  }
  int32_t policyinfosize() const noexcept {
    return static_cast<int32_t>(fpolicyinformation.size());
  }

 private:
  std::string fsigPolicyId;
  std::string fpolicyHashAlgorithm;
  std::vector<uint8_t> fpolicyHashValue;
  std::vector<std::unique_ptr<TSigPolicyQualifierInfo>> fpolicyinformation;
};

}  // namespace pkit
