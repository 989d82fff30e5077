#pragma once
// The Extensions SEQUENCE of a certificate, a request, a revocation list or a revocation entry.
// Entries are kept as plain TX509basicExtension copies in the order read or added; the OIDs of
// decoded entries outside the known-extension table are listed apart by criticality, so a
// caller can refuse a certificate with an unknown critical extension. The list itself keeps
// such entries and writes them back unchanged. Lookups by OID use the first entry with that
// text; absence is -1, 0, false, empty text or none, never an exception.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "der/builder.h"
#include "der/extension.h"

namespace pkit::der {

// The typed extension classes the typed readers return (each in its own module's header).
class TX509subjectKeyIdentifier;
class TX509authorityKeyIdentifier;
class TX509keyusage;
class TX509Extendedkeyusage;
class TX509SubjectAltName;
class TX509IssuerAltName;
class TX509SubjectDirectoryAttributes;
class TX509Edrpu;
class TX509drfo;
class TX509basicConstraints;
class TX509NameConstraints;
class TX509PolicyConstraints;
class TX509inhibitanypolicy;
class TX509crlDistributionPoints;
class TX509FreshestCRL;
class TX509AuthorityInfoAccess;
class TX509SubjectInfoAccess;
class TX509qsStatements;
class TX509BiometricInfo;
class TX509reasoncode;
class TX509invaliditydate;
class TX509HoldInstruction;
class TX509CRLnumber;
class TX509deltaCRLIndicator;
class TX509OCSPNonce;
class TX509NetscapeCertType;
class TX509NetscapeBaseUrl;
class TX509NetscapeRevocationURL;
class TX509NetscapeCARevocationURL;
class TX509NetscapeCertRenewalURL;
class TX509NetscapeCAPolicyURL;
class TX509NetscapeSSLServerName;
class TX509NetscapeComment;
class TX509certificatePolicies;
class TX509PolicyMapping;

class TX509Extensions {
 public:
  TX509Extensions() = default;
  // Decodes the Extensions SEQUENCE whose tag is at start; faults raise extensionexception.
  TX509Extensions(std::span<const uint8_t> der, std::size_t start);
  TX509Extensions(const TX509Extensions& other);
  TX509Extensions& operator=(const TX509Extensions& other);
  TX509Extensions(TX509Extensions&&) noexcept = default;
  TX509Extensions& operator=(TX509Extensions&&) noexcept = default;
  ~TX509Extensions() = default;

  int32_t size() const noexcept { return static_cast<int32_t>(fext.size()); }
  int32_t unknowncriticalsize() const noexcept {
    return static_cast<int32_t>(funknowncritical.size());
  }
  int32_t unknownnoncritical() const noexcept {
    return static_cast<int32_t>(funknownnoncritical.size());
  }

  // Appends a copy of the extension's base part (OID, criticality, value); no duplicate check.
  void setExtension(const TX509basicExtension& ext);
  // Removes the entry at index, keeping the order of the others; outside the list nothing.
  void deleteExtension(int32_t index);

  // The Extensions SEQUENCE; nothing (count 0) for an empty list, whose enclosing element the
  // caller leaves out.
  void getEncoded(std::vector<uint8_t>& out, int32_t& count, std::size_t start) const;
  void getEncoded(DerBuilder& b) const;

  int32_t getExtPos(std::string_view oid) const noexcept;
  // A new copy of the entry; none outside the list.
  std::unique_ptr<TX509basicExtension> getExtensionAt(int32_t index) const;
  // The entry itself, still owned by the list; none outside it or for an OID not present.
  const TX509basicExtension* extensionAt(int32_t index) const noexcept;
  const TX509basicExtension* findExtension(std::string_view oid) const noexcept;
  bool getExtensionCriticaltyat(std::string_view oid) const noexcept;
  // Copy the value (the whole extnValue element) to the start of out, growing it; the count,
  // 0 when absent.
  int32_t getExtensionValue(std::string_view oid, std::vector<uint8_t>& out) const;
  int32_t getExtensionValueLen(std::string_view oid) const noexcept;
  int32_t getExtensionValueAt(int32_t index, std::vector<uint8_t>& out) const;
  int32_t getExtensionValueLenAt(int32_t index) const noexcept;
  // The OID at index of the unknown critical / non-critical list; empty beyond it.
  std::string getUnknownCriticalOID(int32_t index) const;
  std::string getUnknownNonCriticalOID(int32_t index) const;

  // The typed readers: each decodes the first entry with its extension's OID into a new object
  // of the extension's class, or gives none when there is no such entry or its value is empty.
  // The object's criticality is what its class's decoder sets; only extendedkeyusage takes the
  // entry's. A malformed value raises what the class's decoder raises. The caller includes the
  // class's header to use (and release) the object.
  std::unique_ptr<TX509subjectKeyIdentifier> SubjectKeyIdentifier() const;
  std::unique_ptr<TX509authorityKeyIdentifier> AuthorityKeyIdentifier() const;
  std::unique_ptr<TX509keyusage> KeyUsage() const;
  std::unique_ptr<TX509Extendedkeyusage> extendedkeyusage() const;
  std::unique_ptr<TX509SubjectAltName> subjectAltname() const;
  std::unique_ptr<TX509IssuerAltName> issuerAltname() const;
  std::unique_ptr<TX509SubjectDirectoryAttributes> subjectDirectoryAttributes() const;
  std::unique_ptr<TX509Edrpu> edrpou() const;
  std::unique_ptr<TX509drfo> drfo() const;
  std::unique_ptr<TX509basicConstraints> basicConstraints() const;
  std::unique_ptr<TX509NameConstraints> nameConstraints() const;
  std::unique_ptr<TX509PolicyConstraints> policyconstraints() const;
  std::unique_ptr<TX509inhibitanypolicy> inhibitanypolicy() const;
  std::unique_ptr<TX509crlDistributionPoints> CRLDistributionpoints() const;
  std::unique_ptr<TX509FreshestCRL> freshestcrl() const;
  std::unique_ptr<TX509AuthorityInfoAccess> authorityinfoaccess() const;
  std::unique_ptr<TX509SubjectInfoAccess> Subjectinfoaccess() const;
  std::unique_ptr<TX509qsStatements> qsStatements() const;
  std::unique_ptr<TX509BiometricInfo> biometricInfo() const;
  std::unique_ptr<TX509reasoncode> reasonCode() const;
  std::unique_ptr<TX509invaliditydate> invaliditydate() const;
  std::unique_ptr<TX509HoldInstruction> holdinstruction() const;
  std::unique_ptr<TX509CRLnumber> crlNumber() const;
  std::unique_ptr<TX509deltaCRLIndicator> deltaCRLNumber() const;
  std::unique_ptr<TX509OCSPNonce> nonce() const;
  std::unique_ptr<TX509NetscapeCertType> netscapecerttype() const;
  std::unique_ptr<TX509NetscapeBaseUrl> netscapeBaseURL() const;
  std::unique_ptr<TX509NetscapeRevocationURL> netscapeRevocationURL() const;
  std::unique_ptr<TX509NetscapeCARevocationURL> netscapeCARevocationURL() const;
  std::unique_ptr<TX509NetscapeCertRenewalURL> netscapeCertRenewalurl() const;
  std::unique_ptr<TX509NetscapeCAPolicyURL> netscapecapolicyurl() const;
  std::unique_ptr<TX509NetscapeSSLServerName> netscapeSSLServerName() const;
  std::unique_ptr<TX509NetscapeComment> netscapeComment() const;
  std::unique_ptr<TX509certificatePolicies> CertificatePolicies() const;
  std::unique_ptr<TX509PolicyMapping> policymappings() const;

 private:
  std::vector<std::unique_ptr<TX509basicExtension>> fext;
  std::vector<std::string> funknowncritical;
  std::vector<std::string> funknownnoncritical;
};

}  // namespace pkit::der
