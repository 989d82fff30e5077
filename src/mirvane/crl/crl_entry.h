#pragma once
// One entry of a revocation list: the serial number of a revoked certificate, the revocation
// date and the entry's extensions (reason code, invalidity date, hold instruction, and, in
// entries made here, the revoked certificate's subject key identifier and a basicConstraints
// for a CA). The serial text and the reason code are worked out once, when the entry is made,
// because lookups compare them for every entry of a list.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "der/builder.h"
#include "der/constraint_extensions.h"
#include "der/extension_list.h"
#include "der/key_identifier_extensions.h"
#include "der/revocation_extensions.h"
#include "platform/bigint.h"
#include "platform/datetime.h"

namespace pkit {

inline constexpr const char* kRevocationDecodingError = "Error decoding revokation";

// What an entry's reason code says for the lookups.
inline constexpr int32_t kReasonAbsent = -1;      // no reasonCode extension: unspecified
inline constexpr int32_t kReasonUnreadable = -2;  // a reasonCode that does not decode

class TX509revokedCertificate {
 public:
  // The serial's value is copied; a deep copy of extensions (may be null) is kept. The date is
  // local (the repeated autumn hour read as daylight time) or, with kUtcInstant, the UTC
  // instant; the instant is kept.
  TX509revokedCertificate(const TBigInt& aserial, TDateTime arevocationdate,
                          const der::TX509Extensions* extensions);
  TX509revokedCertificate(UtcInstantTag, const TBigInt& aserial, TDateTime revocationUTC,
                          const der::TX509Extensions* extensions);
  // Decodes the entry SEQUENCE at position (short, 0x81 or 0x82 length). The revocation date
  // may be a UTCTime or a GeneralizedTime. x509exception: "X509 exception" for another outer
  // tag, "Error decoding revokation" for an element that does not fit, or an unreadable serial,
  // date or extension list.
  TX509revokedCertificate(std::span<const uint8_t> der, std::size_t position);
  TX509revokedCertificate(const TX509revokedCertificate& other);
  // Copy of an entry that may be absent: "Error decoding revokation" when it is.
  explicit TX509revokedCertificate(const TX509revokedCertificate* other);
  TX509revokedCertificate& operator=(const TX509revokedCertificate&) = delete;
  TX509revokedCertificate(TX509revokedCertificate&&) noexcept = default;
  TX509revokedCertificate& operator=(TX509revokedCertificate&&) noexcept = default;
  ~TX509revokedCertificate();

  // Writes the entry at position of buffer (grown as needed) and sets length to its size.
  void encode(std::vector<uint8_t>& buffer, int32_t position, int32_t& length) const;
  void encode(der::DerBuilder& b) const;

  // Upper-case hexadecimal digits of the serial, as TX509tbsCertificate::serialHex gives them.
  const std::u16string& certificateSerial() const noexcept { return fserialHex; }
  const TBigInt& serialNumber() const noexcept { return *fcertSerialnumber; }
  // The revocation date in local time (worked out at each call) and as the instant read.
  TDateTime revocationDate() const { return utcToLocalTime(frevocationdate); }
  TDateTime revocationDateUTC() const noexcept { return frevocationdate; }

  // New objects read from the entry's extensions; none without the extension (or without any
  // list). A present extension whose value does not decode raises extensionexception.
  std::unique_ptr<der::TX509reasoncode> reasonCode() const;
  std::unique_ptr<der::TX509invaliditydate> invalidity_date() const;
  std::unique_ptr<der::TX509HoldInstruction> HoldInstruction() const;
  std::unique_ptr<der::TX509subjectKeyIdentifier> subjectkeyIdentifier() const;
  std::unique_ptr<der::TX509basicConstraints> BasicConstraints() const;
  // The cA flag of basicConstraints; false without one (or with one that does not decode).
  bool isCA() const;
  // The entry's own list, or none.
  const der::TX509Extensions* extensions() const noexcept { return frevextensions.get(); }

  // The reason code as the lookups see it: 0-10, kReasonAbsent or kReasonUnreadable.
  int32_t reasonForLookup() const noexcept { return freason; }

 private:
  void cacheDerived();

  BigIntOwner fcertSerialnumber;
  TDateTime frevocationdate = kZeroDateTime;  // UTC
  std::unique_ptr<der::TX509Extensions> frevextensions;
  std::u16string fserialHex;
  int32_t freason = kReasonAbsent;
};

}  // namespace pkit
