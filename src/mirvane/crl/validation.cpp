/*
 * Turns raw certificate, issuer and revocation list bytes into one status code. Both checks first
 * decode their certificates, then return at the first test that fails, so the order of the tests
 * decides which code a caller sees when several things are wrong. The list check leaves the walk
 * and the signature to readListOnce and only ranks what that reports.
 */
#include "mirvane/crl/validation.h"

#include <algorithm>
#include <memory>

#include "der/extension.h"
#include "der/extension_list.h"
#include "der/key_identifier_extensions.h"
#include "der/key_usage_extensions.h"
#include "mirvane/crl/status_pass.h"
#include "pki/certificate.h"

namespace pkit::mirvane {
namespace {

// Null stands for absent and undecodable bytes alike; exceptions other than x509exception pass
// through to the caller.
std::unique_ptr<TX509Certificate> decodeCertificate(const Input& bytes) {
  if (!bytes) return nullptr;
  try {
    return std::make_unique<TX509Certificate>(*bytes, 0);
  } catch (const x509exception&) {
    return nullptr;
  }
}

const der::TX509basicExtension* extensionOf(const TX509Certificate& c, std::string_view oid) {
  const der::TX509Extensions* list = c.extensions();
  return list == nullptr ? nullptr : list->findExtension(oid);
}

// The authorityKeyIdentifier's key identifier of c and the subjectKeyIdentifier's of issuer,
// compared whole: same length, same bytes. A missing or unreadable extension never matches.
bool keyIdentifiersMatch(const TX509Certificate& c, const TX509Certificate& issuer) {
  const der::TX509basicExtension* aki = extensionOf(c, der::kOidAuthorityKeyIdentifier);
  const der::TX509basicExtension* ski = extensionOf(issuer, der::kOidSubjectKeyIdentifier);
  if (aki == nullptr || ski == nullptr) return false;
  try {
    const der::TX509authorityKeyIdentifier authority(aki->value());
    const der::TX509subjectKeyIdentifier subject(ski->value());
    // Two empty identifiers would compare equal, so an empty one is refused first.
    return !authority.authorityKeyID().empty() && authority.authorityKeyID() == subject.keyID();
  } catch (const std::exception&) {
    return false;
  }
}

bool grantsCertSign(const TX509Certificate& issuer) {
  const der::TX509basicExtension* ku = extensionOf(issuer, der::kOidKeyUsage);
  // An issuer without the extension is refused, not taken as unrestricted.
  if (ku == nullptr) return false;
  try {
    return der::TX509keyusage(ku->value(), 0).IskeyCertSign();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

// A certificate that is both expired and from another issuer reports kVerifyKeyIdMismatch, because
// the identifiers are compared before the dates.
int32_t checkCertificate(const Input& certBytes, const Input& issuerBytes, TDateTime now) {
  const std::unique_ptr<TX509Certificate> cert = decodeCertificate(certBytes);
  if (!cert) return kVerifyBadCertificate;
  const std::unique_ptr<TX509Certificate> issuer = decodeCertificate(issuerBytes);
  if (!issuer) return kVerifyBadIssuer;
  if (!keyIdentifiersMatch(*cert, *issuer)) return kVerifyKeyIdMismatch;
  if (!cert->checkValidityUTC(now)) return kVerifyNotValidNow;
  if (!grantsCertSign(*issuer)) return kVerifyNoCertSignRight;
  try {
    return cert->verify(*issuer) == 0 ? kVerifyOk : kVerifyBadSignature;
  } catch (const std::exception&) {
    return kVerifyBadSignature;
  }
}

// reason is written only when the end is reached: a return for undecodable input or a bad
// signature leaves the caller's value untouched.
int32_t crlStatusOfView(const Input& certBytes, InputView crlBytes, bool issuerGiven,
                        const Input& issuerBytes, TDateTime now, int32_t* reason) {
  const std::unique_ptr<TX509Certificate> cert = decodeCertificate(certBytes);
  if (!cert) return kCrlUndecodable;
  std::unique_ptr<TX509Certificate> issuer;
  if (issuerGiven) {
    issuer = decodeCertificate(issuerBytes);
    if (!issuer) return kCrlUndecodable;
  }
  ListAnswer answer;
  if (!crlBytes || !readListOnce(*crlBytes, serialMagnitude(*cert), now, issuer.get(), answer))
    return kCrlUndecodable;
  // A list whose signature cannot be checked at all counts as one that does not verify.
  if (issuer && !answer.signatureValid) return kCrlBadSignature;
  int32_t status = kCrlGood;
  int32_t why = kReasonNone;
  // A revoking entry outranks a hold, so a serial with both is reported as revoked.
  if (answer.revoked >= 0) {
    if (!answer.revokedReasonReadable) return kCrlUndecodable;
    status = kCrlRevoked;
    why = answer.revokedReason;
  } else if (answer.onHold >= 0) {
    status = kCrlOnHold;
    why = kReasonHold;
  }
  // A list past its nextUpdate, or without one (the zero date-time), is not current.
  if (answer.nextUpdateUTC < now) status = kCrlNotCurrent;
  // The not-current status replaces the others but why is kept: a revoking entry with reason 1 in
  // an outdated list gives kCrlNotCurrent and reason 1.
  if (reason != nullptr) *reason = why;
  return status;
}

int32_t crlStatus(const Input& certBytes, const Input& crlBytes, bool issuerGiven,
                  const Input& issuerBytes, TDateTime now, int32_t* reason) {
  InputView view;
  // The view borrows crlBytes for the length of the call; without a list it stays unset and the
  // result is kCrlUndecodable.
  if (crlBytes) view = std::span<const uint8_t>(*crlBytes);
  return crlStatusOfView(certBytes, view, issuerGiven, issuerBytes, now, reason);
}

}  // namespace pkit::mirvane
