#pragma once
// The signed part of a revocation list (TBSCertList): version, signature algorithm, issuer,
// this and next update, the revoked entries and the list's extensions. It decodes and writes
// that structure, builds a new list for an issuer certificate, appends entries, manages the
// list-level extensions, and answers the validation questions: is a certificate revoked at a
// time, is it on hold.
//
// What the validation exports call: TX509CRL (crl.h) from the file or bytes, verify(issuer),
// then isRevokedUTC(C, now) / isonHoldUTC(C, now) and, for the entry found, getRevokedAt(i) and
// its reasonCode(). Lookups never raise; decoding raises x509exception.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "der/alt_name_extensions.h"
#include "der/distinguished_name.h"
#include "der/distribution_point_extensions.h"
#include "der/extension_list.h"
#include "der/key_identifier_extensions.h"
#include "der/revocation_extensions.h"
#include "mirvane/crl/crl_entry.h"
#include "platform/datetime.h"

namespace pkit {

class TX509Certificate;

class TX509tbsCRL {
 public:
  // A new, empty version-2 list for issuer C: C's subject as issuer, zero dates, no entries,
  // and an extension list holding, when C has extensions, an issuerAltName made from C's
  // subjectAltName, an authorityKeyIdentifier of C's subject key identifier, and a copy of C's
  // freshestCRL, each only when C has it.
  TX509tbsCRL(const TX509Certificate& C, const std::string& signatureOID);
  // Decodes the TBSCertList at position. Every fault raises x509exception "X509 exception"
  // (an entry's own faults "Error decoding revokation"). Times may be UTCTime or
  // GeneralizedTime; every element is read by its own bounded header.
  TX509tbsCRL(std::span<const uint8_t> der, std::size_t position);
  TX509tbsCRL(const TX509tbsCRL& tbscrl);
  TX509tbsCRL& operator=(const TX509tbsCRL&) = delete;
  virtual ~TX509tbsCRL();

  // Writes the body (from the fields) at position, grown as needed, and sets length to its
  // whole size; 0 when a field cannot be written.
  virtual void encode(std::vector<uint8_t>& buffer, int32_t position, int32_t& length) const;

  int32_t version() const noexcept { return fversion; }
  int32_t count() const noexcept { return static_cast<int32_t>(frevokedCertificates.size()); }
  const std::string& signature() const noexcept { return fsignature; }
  void setSignature(const std::string& oid) { fsignature = oid; }
  // The dates are kept as UTC instants. thisupdate / nextupdate give and take local time (the
  // repeated autumn hour read as daylight time), worked out at each call; the UTC forms the
  // instants themselves. The zero date-time stays zero both ways.
  TDateTime thisupdate() const;
  void setThisupdate(TDateTime t);
  TDateTime thisupdateUTC() const noexcept { return fthisupdate; }
  void setThisupdateUTC(TDateTime utc) noexcept { fthisupdate = utc; }
  // Zero when the list has no nextUpdate; a zero value is not written.
  TDateTime nextupdate() const;
  void setNextupdate(TDateTime t);
  TDateTime nextupdateUTC() const noexcept { return fnextUpdate; }
  void setNextupdateUTC(TDateTime utc) noexcept { fnextUpdate = utc; }
  const der::TDistinguishedName& issuer() const noexcept { return fissuer; }
  // The list's own extensions, or none.
  const der::TX509Extensions* extensions() const noexcept { return fcrlextensions.get(); }

  // The cRLNumber (deltaCRLIndicator) value, -1 without one; setting removes the first such
  // extension and, for 0 and above, appends a new one.
  int32_t crlNumber() const;
  void setCrlNumber(int32_t n);
  int32_t deltaCrlIndicator() const;
  void setDeltaCrlIndicator(int32_t n);
  // New objects read from the extensions, none when absent; an extension that does not decode
  // raises its class's exception.
  std::unique_ptr<der::TX509authorityKeyIdentifier> authorityKeyIdentifier() const;
  std::unique_ptr<der::TX509IssuerAltName> IssuerAltName() const;
  std::unique_ptr<der::TX509FreshestCRL> freshestcrlentry() const;
  // Removes the freshestCRL extension and appends a copy of f when given.
  void setFreshestcrlentry(const der::TX509FreshestCRL* f);
  // The first location of the cRLDistributionPoints extension; empty without one. Setting
  // replaces the extension by one holding the location alone.
  std::u16string crldistributionpoint() const;
  void setCrldistributionpoint(const std::u16string& location);

  // A new copy of entry i (from 0); none outside the list.
  std::unique_ptr<TX509revokedCertificate> getRevokedAt(int32_t i) const;
  // The entry itself, still owned by the list; none outside it.
  const TX509revokedCertificate* revokedAt(int32_t i) const noexcept;
  // Appends a copy; none is ignored.
  void setRevoked(const TX509revokedCertificate* rcer);
  // Display name of the signature algorithm: Ukrainian (0), Russian (1), else empty.
  std::u16string getSignaturename(int32_t lng) const;

  // The index of the first entry (in list order; every entry is looked at, whatever their date
  // order) for C's serial, dated not later than adate, whose reason code revokes: 0-5, 9, 10,
  // none (unspecified), or one that does not decode. -1 when there is none. adate is a local
  // date-time (the repeated autumn hour read as daylight time), the UTC forms take the instant;
  // either way the dates are compared as instants. The forms without a date use the current
  // time; the serial text is upper-case hexadecimal as serialHex gives it. One pass over the
  // entries.
  int32_t isRevoked(const TX509Certificate& C, TDateTime adate) const;
  int32_t isRevoked(const TX509Certificate& C) const;
  int32_t isRevoked(const std::u16string& serial) const;
  int32_t isRevoked(const std::u16string& serial, TDateTime adate) const;
  int32_t isRevokedUTC(const TX509Certificate& C, TDateTime utc) const;
  int32_t isRevokedUTC(const std::u16string& serial, TDateTime utc) const;
  // The index of the hold entry (reason 6) for the serial, dated not later than adate, that no
  // removeFromCRL entry (reason 8) for the serial releases; a removeFromCRL releases the holds
  // dated before it (or on the same date, earlier in the list), whatever the entries' order.
  // -1 when the serial is not on hold. Dates as for isRevoked.
  int32_t isonHold(const TX509Certificate& C, TDateTime adate) const;
  int32_t isonHold(const TX509Certificate& C) const;
  int32_t isOnHold(const std::u16string& serial) const;
  int32_t isOnHold(const std::u16string& serial, TDateTime adate) const;
  int32_t isonHoldUTC(const TX509Certificate& C, TDateTime utc) const;
  int32_t isOnHoldUTC(const std::u16string& serial, TDateTime utc) const;

  // Appends an entry for C dated date with, in this order, C's subject key identifier (when it
  // has one), the reason code, the invalidity date and hold instruction when given, and a
  // basicConstraints with cA when C is a CA. 0 done. A reason code of 7, below 0 or above 10
  // raises extensionexception and appends nothing. date is local (the repeated autumn hour
  // read as daylight time); revokeCertificateUTC takes the instant.
  int32_t revokeCertificate(const TX509Certificate& C, TDateTime date, int32_t reasoncode,
                            const der::TX509invaliditydate* invaliditydate,
                            const der::TX509HoldInstruction* holdInstruction);
  int32_t revokeCertificateUTC(const TX509Certificate& C, TDateTime utc, int32_t reasoncode,
                               const der::TX509invaliditydate* invaliditydate,
                               const der::TX509HoldInstruction* holdInstruction);

 protected:
  struct Empty {};
  explicit TX509tbsCRL(Empty);
  // Reads the TBSCertList element at position into the fields; raises as the constructor.
  void decodeBody(std::span<const uint8_t> der, std::size_t position);
  // The body element, or false when a field cannot be written.
  [[nodiscard]] bool encodeBody(std::vector<uint8_t>& out) const;

  // Removes the first authorityKeyIdentifier and appends one of the key identifier, if given.
  void setauthorityKeyIdentifier(const der::TX509subjectKeyIdentifier* ski);
  // Removes the first issuerAltName and appends a copy of ian, if given.
  void setIssuerAltName(const der::TX509IssuerAltName* ian);
  der::TX509Extensions& extensionList();
  void replaceExtension(std::string_view oid, const der::TX509basicExtension* ext);

  int32_t fversion = 2;
  std::string fsignature;
  der::TDistinguishedName fissuer;
  TDateTime fthisupdate = kZeroDateTime;  // UTC
  TDateTime fnextUpdate = kZeroDateTime;  // UTC
  std::vector<TX509revokedCertificate> frevokedCertificates;
  std::unique_ptr<der::TX509Extensions> fcrlextensions;
};

}  // namespace pkit
