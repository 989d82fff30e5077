#pragma once
// A certificate's revocation status read from one pass over a list's bytes, as verifystatuscrl
// asks it. The list is copied forward a window at a time, so that every byte is read from the
// caller once and a list of many megabytes is never held twice; the signed body goes to the
// signature's digest from that copy as it is made, and the entries are walked where they lie
// in it. Every entry's structure is checked, but only an entry whose serial number equals the
// certificate's is decoded.
//
// The answers are those of TX509CRL(list, 0) (crl.h): a list it would refuse is refused, wherever
// the fault lies, and isRevokedUTC, isonHoldUTC, the revoking entry's reasonCode, nextupdateUTC
// and verify(issuer) give what the pass reports. Nothing is kept between calls.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/datetime.h"

namespace pkit {

class TX509Certificate;

struct ListAnswer {
  // The entry isRevokedUTC(C, now) finds, or -1; its reason code as the export reports it (0
  // without a reasonCode extension), and false when that extension does not decode.
  int32_t revoked = -1;
  int32_t revokedReason = 0;
  bool revokedReasonReadable = true;
  // The entry isonHoldUTC(C, now) finds, or -1.
  int32_t onHold = -1;
  // Zero when the list has none.
  TDateTime nextUpdateUTC = kZeroDateTime;
  // Only with an issuer: verify(issuer) gave 0. Any failure, a verifying constructor's
  // exception included, is false.
  bool signatureValid = false;
};

// The serial number of c as readListOnce compares it: the magnitude, big-endian, without
// leading zero bytes (empty for zero).
std::vector<uint8_t> serialMagnitude(const TX509Certificate& c);

// Reads the CertificateList at the start of list for the certificate of serial at the instant
// now (UTC); the signature is checked only when issuer is given. False when the list does not
// decode; answer is then partly filled and means nothing.
[[nodiscard]] bool readListOnce(std::span<const uint8_t> list, std::span<const uint8_t> serial,
                                TDateTime now, const TX509Certificate* issuer, ListAnswer& answer);

}  // namespace pkit
