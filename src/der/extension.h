#pragma once
// The X.509 Extension every certificate, request, revocation-list and revocation-entry
// extension is: its object identifier, its criticality and its extnValue, kept as the complete
// OCTET STRING element (tag, length and the DER of the extension's own structure). The base
// class never interprets the value; the typed extension classes derive from it.
//
// Writing a typed extension class:
//
//   class TX509Example : public TX509basicExtension {
//    public:
//     // Value constructor: fix the OID and criticality, then build the value.
//     explicit TX509Example(int32_t n) : TX509basicExtension(kOidExample, false), fn(n) {
//       buildValue([&](DerBuilder& b) {  // writes inside the extnValue OCTET STRING
//         b.element(kTagSequence, [&] { b.addUnsignedInteger(static_cast<uint64_t>(n)); });
//       });
//     }
//     // DER constructor, shape (extension value, start): the value as the list holds it.
//     TX509Example(std::span<const uint8_t> value, std::size_t start)
//         : TX509basicExtension(kOidExample, false) {
//       DerReader content = takeValue(value, start);  // fValue set; bounded to its content
//       ...  // read content, calling raiseExtensionError() on any fault
//     }
//     TX509Example(const TX509Example&) = default;  // copies the base part with the fields
//     std::u16string toString() const override {
//       return textHeading(u"Розширення: приклад\r\n") + ...;
//     }
//     std::unique_ptr<TX509basicExtension> clone() const override {
//       return std::make_unique<TX509Example>(*this);
//     }
//    private:
//     int32_t fn;
//   };
//
// fOid, fCriticalty and fValue must always agree with the subclass's own fields, because an
// extension list keeps only a base-class copy of them. Faults raise extensionexception with
// "Extension exception".
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "der/builder.h"
#include "der/reader.h"

namespace pkit::der {

class extensionexception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kExtensionError = "Extension exception";

// Raises extensionexception("Extension exception").
[[noreturn]] void raiseExtensionError();

// The extensions the system knows, by the index of the known-extension table.
inline constexpr const char* kOidAuthorityKeyIdentifier = "2.5.29.35";               // 0
inline constexpr const char* kOidSubjectKeyIdentifier = "2.5.29.14";                 // 1
inline constexpr const char* kOidKeyUsage = "2.5.29.15";                             // 2
inline constexpr const char* kOidSubjectAltName = "2.5.29.17";                       // 3
inline constexpr const char* kOidIssuerAltName = "2.5.29.18";                        // 4
inline constexpr const char* kOidBasicConstraints = "2.5.29.19";                     // 5
inline constexpr const char* kOidExtendedKeyUsage = "2.5.29.37";                     // 6
inline constexpr const char* kOidQcStatements = "1.3.6.1.5.5.7.1.3";                 // 7
inline constexpr const char* kOidSubjectDirectoryAttributes = "2.5.29.9";            // 8
inline constexpr const char* kOidReasonCode = "2.5.29.21";                           // 9
inline constexpr const char* kOidBiometricInfo = "1.3.6.1.5.5.7.1.2";                // 10
inline constexpr const char* kOidInvalidityDate = "2.5.29.24";                       // 11
inline constexpr const char* kOidCrlNumber = "2.5.29.20";                            // 12
inline constexpr const char* kOidDeltaCrlIndicator = "2.5.29.27";                    // 13
inline constexpr const char* kOidCertificatePolicies = "2.5.29.32";                  // 14
inline constexpr const char* kOidCrlDistributionPoints = "2.5.29.31";                // 15
inline constexpr const char* kOidFreshestCrl = "2.5.29.46";                          // 16
inline constexpr const char* kOidInhibitAnyPolicy = "2.5.29.54";                     // 17
inline constexpr const char* kOidPolicyConstraints = "2.5.29.36";                    // 18
inline constexpr const char* kOidNameConstraints = "2.5.29.30";                      // 19
inline constexpr const char* kOidPolicyMappings = "2.5.29.33";                       // 20
inline constexpr const char* kOidHoldInstructionCode = "2.5.29.23";                  // 21
inline constexpr const char* kOidOcspNonce = "1.3.6.1.5.5.7.48.1.2";                 // 22
inline constexpr const char* kOidAuthorityInfoAccess = "1.3.6.1.5.5.7.1.1";          // 23
inline constexpr const char* kOidSubjectInfoAccess = "1.3.6.1.5.5.7.1.11";           // 24
inline constexpr const char* kOidNetscapeCertType = "2.16.840.1.113730.1.1";         // 25
inline constexpr const char* kOidNetscapeBaseUrl = "2.16.840.1.113730.1.2";          // 26
inline constexpr const char* kOidNetscapeRevocationUrl = "2.16.840.1.113730.1.3";    // 27
inline constexpr const char* kOidNetscapeCaRevocationUrl = "2.16.840.1.113730.1.4";  // 28
inline constexpr const char* kOidNetscapeCertRenewalUrl = "2.16.840.1.113730.1.7";   // 29
inline constexpr const char* kOidNetscapeCaPolicyUrl = "2.16.840.1.113730.1.8";      // 30
inline constexpr const char* kOidNetscapeSslServerName = "2.16.840.1.113730.1.12";   // 31
inline constexpr const char* kOidNetscapeComment = "2.16.840.1.113730.1.13";         // 32
inline constexpr const char* kOidEdrpou = "1.2.804.2.1.1.1.11.1.4.2.1";              // 33
inline constexpr const char* kOidDrfo = "1.2.804.2.1.1.1.11.1.4.1.1";                // 34
// Known (never reported as unknown), but no class reads it.
inline constexpr const char* kOidUaCode11 = "1.2.804.2.1.1.1.11.1.4.11.1";  // 35

inline constexpr std::size_t kKnownExtensionCount = 36;
// The known-extension table in search order.
inline constexpr std::array<const char*, kKnownExtensionCount> kKnownExtensions = {
    kOidAuthorityKeyIdentifier,
    kOidSubjectKeyIdentifier,
    kOidKeyUsage,
    kOidSubjectAltName,
    kOidIssuerAltName,
    kOidBasicConstraints,
    kOidExtendedKeyUsage,
    kOidQcStatements,
    kOidSubjectDirectoryAttributes,
    kOidReasonCode,
    kOidBiometricInfo,
    kOidInvalidityDate,
    kOidCrlNumber,
    kOidDeltaCrlIndicator,
    kOidCertificatePolicies,
    kOidCrlDistributionPoints,
    kOidFreshestCrl,
    kOidInhibitAnyPolicy,
    kOidPolicyConstraints,
    kOidNameConstraints,
    kOidPolicyMappings,
    kOidHoldInstructionCode,
    kOidOcspNonce,
    kOidAuthorityInfoAccess,
    kOidSubjectInfoAccess,
    kOidNetscapeCertType,
    kOidNetscapeBaseUrl,
    kOidNetscapeRevocationUrl,
    kOidNetscapeCaRevocationUrl,
    kOidNetscapeCertRenewalUrl,
    kOidNetscapeCaPolicyUrl,
    kOidNetscapeSslServerName,
    kOidNetscapeComment,
    kOidEdrpou,
    kOidDrfo,
    kOidUaCode11,
};

// Index (0-35) of the first table entry equal to the text (exact, case-sensitive), or -1.
int32_t findKnownExtension(std::string_view oid) noexcept;

class TX509basicExtension {
 public:
  // oid, critical and a copy of the complete extnValue element (empty for no value). The
  // text must be an OID the writer can write (see isValidOid), else extensionexception.
  TX509basicExtension(std::string oid, bool critical, std::span<const uint8_t> value);
  // The same with length bytes of value from start; a range outside value raises.
  TX509basicExtension(std::string oid, bool critical, std::span<const uint8_t> value,
                      int32_t length, std::size_t start);
  // Reads the Extension SEQUENCE whose tag is at start.
  TX509basicExtension(std::span<const uint8_t> der, std::size_t start);
  // Copies the base part only (OID, criticality, value), also of a typed extension.
  TX509basicExtension(const TX509basicExtension& other) = default;
  TX509basicExtension(TX509basicExtension&& other) noexcept = default;
  virtual ~TX509basicExtension() = default;

  const std::string& oid() const noexcept { return fOid; }
  bool criticalty() const noexcept { return fCriticalty; }
  int32_t extsize() const noexcept { return static_cast<int32_t>(fValue.size()); }
  // The complete extnValue element.
  std::span<const uint8_t> value() const noexcept { return fValue; }

  // Copies the value to out at start (growing out) and returns its size; 0 without a value.
  int32_t getValue(std::vector<uint8_t>& out, std::size_t start) const;

  // The Extension SEQUENCE: OID, 01 01 FF when critical (FALSE is left out), the value.
  void encode(std::vector<uint8_t>& out, int32_t& count, std::size_t start) const;
  void encode(DerBuilder& b) const;

  // Generic text: heading, OID, criticality and the value bytes in hexadecimal.
  virtual std::u16string toString() const;
  // A copy of the whole object, typed part included.
  virtual std::unique_ptr<TX509basicExtension> clone() const;

 protected:
  // For subclass constructors: fixes OID and criticality; the value is set afterwards.
  TX509basicExtension(std::string oid, bool critical);
  TX509basicExtension& operator=(const TX509basicExtension&) = default;
  TX509basicExtension& operator=(TX509basicExtension&&) noexcept = default;

  // Sets fValue to the OCTET STRING around what body(b) writes; a failed builder raises.
  template <typename Body>
  void buildValue(Body&& body) {
    DerBuilder b;
    b.element(kTagOctetString, [&] { body(b); });
    setValueFrom(b);
  }
  // Sets fValue to the builder's output (a complete element); a failed builder raises.
  void setValueFrom(DerBuilder& b);
  // For DER constructors: the OCTET STRING at start (short form or a long form of up to
  // maxLongBytes bytes, 0 for the short form only; inside bytes) becomes fValue; returns a
  // reader over its content, which stays valid while fValue is unchanged. Raises when it is
  // missing or runs past bytes.
  DerReader takeValue(std::span<const uint8_t> bytes, std::size_t start, unsigned maxLongBytes = 2);
  // The first three lines of every text form: heading (with its own CR LF), then
  // "об'єктний ідентифікатор: " OID and "критичність: " true/false, each ending in CR LF.
  std::u16string textHeading(std::u16string_view heading) const;
  // Two upper-case hexadecimal digits and a blank for each byte.
  static std::u16string hexText(std::span<const uint8_t> bytes);
  static std::u16string decimalText(int64_t value);

  std::string fOid;
  bool fCriticalty = false;
  std::vector<uint8_t> fValue;
};

}  // namespace pkit::der
