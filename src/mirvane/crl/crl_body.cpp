/*
 * Reads the to-be-signed body of a revocation list from DER into fields, writes it back, edits its
 * extensions and answers lookups by serial. decodeBody takes the elements in their DER order and
 * hands each revoked entry to TX509revokedCertificate; encodeBody writes the same order from the
 * fields, not from bytes kept aside. The extension setters go through replaceExtension, and the
 * typed getters through the helper typed. The lookups end in isRevokedUTC or isOnHoldUTC, which
 * share out the entries by reason code. Dates are held as UTC instants, so local times are
 * converted on the way in and out.
 */
#include "mirvane/crl/crl_body.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "der/builder.h"
#include "der/codec_helpers.h"
#include "der/constraint_extensions.h"
#include "der/primitives.h"
#include "der/reader.h"
#include "mirvane/crl/crl_internal.h"
#include "pki/certificate.h"

namespace pkit {
namespace {

// replaceExtension finds the old extension by these OIDs. A setter must pass the OID its extension
// type carries, or the old extension stays in the list beside the new one.
constexpr std::string_view kOidIssuerAltName = "2.5.29.18";
constexpr std::string_view kOidCrlNumber = "2.5.29.20";
constexpr std::string_view kOidDeltaCrlIndicator = "2.5.29.27";
constexpr std::string_view kOidCrlDistributionPoints = "2.5.29.31";
constexpr std::string_view kOidAuthorityKeyIdentifier = "2.5.29.35";
constexpr std::string_view kOidFreshestCrl = "2.5.29.46";

// These two reasons do not revoke for good: isRevokedUTC passes over them and isOnHoldUTC looks at
// nothing else.
constexpr int32_t kReasonCertificateHold = 6;
constexpr int32_t kReasonRemoveFromCrl = 8;
// This tag tells the extensions from the revoked entries, which are optional too but start with a
// plain SEQUENCE tag.
constexpr uint8_t kTagCrlExtensions = der::contextConstructed(0);
// Lists of many entries pass 64 KiB; every length is still checked against what remains.
constexpr unsigned kMaxLengthBytes = 4;

// The list's typed reader, or none without a list.
template <typename Getter>
auto typed(const der::TX509Extensions* list, Getter getter) -> decltype((list->*getter)()) {
  // A missing list gives the same null as a list without the extension, so callers need one test
  // for both.
  return list ? (list->*getter)() : nullptr;
}

[[noreturn]] void fail() {
  throw x509exception(kX509Exception);
}

}  // namespace

// Leaves the member defaults (version 2, zero dates, no extension list) until something such as
// decodeBody fills the fields.
TX509tbsCRL::TX509tbsCRL(Empty) {}

TX509tbsCRL::TX509tbsCRL(const TX509Certificate& C, const std::string& signatureOID)
    : fversion(2),
      fsignature(signatureOID),
      fissuer(C.subject()),
      fcrlextensions(std::make_unique<der::TX509Extensions>()) {
  // The extension list already exists here, so a certificate without extensions gives an empty
  // list, not a null one; encodeBody leaves an empty list out.
  const der::TX509Extensions* ce = C.extensions();
  if (ce == nullptr) return;
  // The subject of C is the issuer of this list, so its subject names and subject key identifier
  // change roles and become the issuer's names and the authority's key.
  if (const auto san = typed(ce, &der::TX509Extensions::subjectAltname))
    fcrlextensions->setExtension(der::TX509IssuerAltName(*san));
  if (const auto ski = typed(ce, &der::TX509Extensions::SubjectKeyIdentifier))
    fcrlextensions->setExtension(der::TX509authorityKeyIdentifier(*ski));
  // Copied as a basic extension, without going through the typed freshestCRL reader.
  if (const der::TX509basicExtension* fresh = ce->findExtension(kOidFreshestCrl))
    fcrlextensions->setExtension(*fresh);
}

TX509tbsCRL::TX509tbsCRL(std::span<const uint8_t> der, std::size_t position) {
  decodeBody(der, position);
}

// The extension list is held by unique_ptr, so a deep copy has to be spelled out; the two lists
// can then be changed independently.
TX509tbsCRL::TX509tbsCRL(const TX509tbsCRL& tbscrl)
    : fversion(tbscrl.fversion),
      fsignature(tbscrl.fsignature),
      fissuer(tbscrl.fissuer),
      fthisupdate(tbscrl.fthisupdate),
      fnextUpdate(tbscrl.fnextUpdate),
      frevokedCertificates() {
  frevokedCertificates.reserve(tbscrl.frevokedCertificates.size());
  for (const TX509revokedCertificate& e : tbscrl.frevokedCertificates)
    frevokedCertificates.emplace_back(e);
  if (tbscrl.fcrlextensions)
    fcrlextensions = std::make_unique<der::TX509Extensions>(*tbscrl.fcrlextensions);
}

TX509tbsCRL::~TX509tbsCRL() = default;

// Fields are overwritten as the elements are read, with no rollback on a throw. Bytes after the
// outer element are no error: in a whole CRL the signature algorithm and signature value follow
// it.
void TX509tbsCRL::decodeBody(std::span<const uint8_t> der, std::size_t position) {
  der::DerReader outer(der);
  der::DerReader r({});
  if (!outer.seek(position) || !der::takeHeader(outer, der::kTagSequence, r, kMaxLengthBytes))
    fail();

  uint8_t tag = 0;
  // The version INTEGER is optional and holds one less than the version: content 01 gives fversion
  // 2, while a body without the INTEGER is version 1.
  fversion = 1;
  if (r.peek(tag) && tag == der::kTagInteger) {
    der::DerElement v;
    if (!der::takeElement(r, der::kTagInteger, v, 2) || v.content.size() != 1) fail();
    fversion = v.content[0] + 1;
  }

  // Only the OID is taken. Whatever follows it inside the algorithm SEQUENCE stays in alg and does
  // not disturb r, which goes on with the issuer name.
  der::DerReader alg({});
  der::DerElement oid;
  if (!der::takeHeader(r, der::kTagSequence, alg, kMaxLengthBytes) ||
      !der::takeElement(alg, der::kTagOid, oid, 2) || der::decodeOID(oid.whole, fsignature, 0) != 0)
    fail();

  der::DerElement name;
  if (!der::takeElement(r, der::kTagSequence, name, kMaxLengthBytes) ||
      der::decodeDN(name.whole, fissuer, 0) != 0)
    fail();

  if (!crl_internal::readTime(r, fthisupdate)) fail();
  // Everything from here on is optional. The old values are cleared before the first early return,
  // so that decoding a short body into a used object cannot leave earlier entries or extensions
  // behind.
  fnextUpdate = kZeroDateTime;
  frevokedCertificates.clear();
  fcrlextensions.reset();
  if (r.atEnd()) return;

  // Peeking first separates an absent nextUpdate, which is allowed, from one that is present but
  // unreadable, which fails.
  if (crl_internal::nextIsTime(r) && !crl_internal::readTime(r, fnextUpdate)) fail();

  // Any tag but [0] is taken for the entry list, and takeHeader then insists on a SEQUENCE. A
  // stray INTEGER here therefore fails instead of being skipped.
  if (r.peek(tag) && tag != kTagCrlExtensions) {
    der::DerReader entries({});
    if (!der::takeHeader(r, der::kTagSequence, entries, kMaxLengthBytes)) fail();
    // The entry gets the position by value, so entries itself moves only when takeElement steps
    // over the element; without that step the loop would read the same entry for ever. An empty
    // SEQUENCE gives no entries.
    while (!entries.atEnd()) {
      // The entry reports its own faults; its whole element is then skipped.
      TX509revokedCertificate entry(entries.data(), entries.position());
      der::DerElement whole;
      if (!der::takeElement(entries, whole, 2)) fail();
      frevokedCertificates.push_back(std::move(entry));
    }
  }

  if (r.atEnd()) return;
  der::DerReader ext({});
  if (!der::takeHeader(r, kTagCrlExtensions, ext, kMaxLengthBytes)) fail();
  // The extension SEQUENCE starts at offset 0 of the content of [0]. Its own exception type is
  // turned into x509exception, so callers have one type to catch for a malformed body.
  try {
    fcrlextensions = std::make_unique<der::TX509Extensions>(ext.data(), 0);
  } catch (const der::extensionexception&) {
    fail();
  }
}

bool TX509tbsCRL::encodeBody(std::vector<uint8_t>& out) const {
  std::vector<uint8_t> name;
  int32_t nameLen = 0;
  // The name is encoded before the builder starts, so a failure can return at once. The vector is
  // then set to exactly nameLen bytes, because addRaw is given the whole of it.
  der::encodeDN(fissuer, name, nameLen, 0);
  if (nameLen <= 0) return false;
  name.resize(static_cast<std::size_t>(nameLen));

  der::DerBuilder b;
  b.element(der::kTagSequence, [&] {
    // The reverse of decodeBody: fversion 2 is written as 1. Values of 0 and below are written as
    // 0, so the cast to unsigned cannot wrap.
    b.addUnsignedInteger(static_cast<uint64_t>(fversion > 0 ? fversion - 1 : 0));
    b.element(der::kTagSequence, [&] { b.addOid(fsignature); });
    b.addRaw(name);
    crl_internal::addTime(b, fthisupdate);
    if (fnextUpdate != kZeroDateTime) crl_internal::addTime(b, fnextUpdate);
    // Without entries the element is left out altogether, not written as an empty SEQUENCE; the
    // same goes for the extensions below.
    if (!frevokedCertificates.empty())
      b.element(der::kTagSequence, [&] {
        for (const TX509revokedCertificate& e : frevokedCertificates) e.encode(b);
      });
    if (fcrlextensions && fcrlextensions->size() > 0)
      b.element(kTagCrlExtensions, [&] { fcrlextensions->getEncoded(b); });
  });
  // An entry that cannot be written marks the builder as failed, and that shows up in this result.
  return b.finish(out);
}

void TX509tbsCRL::encode(std::vector<uint8_t>& buffer, int32_t position, int32_t& length) const {
  length = 0;
  std::vector<uint8_t> body;
  // The body is built apart first, so on failure the caller's buffer is untouched and length stays
  // 0.
  if (position < 0 || !encodeBody(body)) return;
  const auto at = static_cast<std::size_t>(position);
  // The buffer only grows. With position 10 and a body of 300 bytes it ends up at least 310 long,
  // length is 300, and bytes beyond the body are kept.
  if (buffer.size() < at + body.size()) buffer.resize(at + body.size());
  std::copy(body.begin(), body.end(), buffer.begin() + static_cast<std::ptrdiff_t>(at));
  length = static_cast<int32_t>(body.size());
}

// ---- extensions ----

der::TX509Extensions& TX509tbsCRL::extensionList() {
  // Made on first use, since a list decoded without extensions has none.
  if (!fcrlextensions) fcrlextensions = std::make_unique<der::TX509Extensions>();
  return *fcrlextensions;
}

// The new extension goes to the end of the list, not to the old one's place. The old one is
// deleted before ext is copied, so ext must not point into this same list.
void TX509tbsCRL::replaceExtension(std::string_view oid, const der::TX509basicExtension* ext) {
  der::TX509Extensions& list = extensionList();
  const int32_t at = list.getExtPos(oid);
  if (at >= 0) list.deleteExtension(at);
  if (ext) list.setExtension(*ext);
}

int32_t TX509tbsCRL::crlNumber() const {
  const auto n = typed(fcrlextensions.get(), &der::TX509Extensions::crlNumber);
  return n ? n->Crlnumber() : -1;
}

void TX509tbsCRL::setCrlNumber(int32_t n) {
  // Negative means absent, matching what crlNumber returns, so the result of one list's getter can
  // be passed straight to another list's setter.
  if (n < 0) return replaceExtension(kOidCrlNumber, nullptr);
  const der::TX509CRLnumber ext(n);
  replaceExtension(kOidCrlNumber, &ext);
}

int32_t TX509tbsCRL::deltaCrlIndicator() const {
  const auto n = typed(fcrlextensions.get(), &der::TX509Extensions::deltaCRLNumber);
  return n ? n->deltaCRLIndicator() : -1;
}

void TX509tbsCRL::setDeltaCrlIndicator(int32_t n) {
  if (n < 0) return replaceExtension(kOidDeltaCrlIndicator, nullptr);
  const der::TX509deltaCRLIndicator ext(n);
  replaceExtension(kOidDeltaCrlIndicator, &ext);
}

std::unique_ptr<der::TX509authorityKeyIdentifier> TX509tbsCRL::authorityKeyIdentifier() const {
  return typed(fcrlextensions.get(), &der::TX509Extensions::AuthorityKeyIdentifier);
}

std::unique_ptr<der::TX509IssuerAltName> TX509tbsCRL::IssuerAltName() const {
  return typed(fcrlextensions.get(), &der::TX509Extensions::issuerAltname);
}

std::unique_ptr<der::TX509FreshestCRL> TX509tbsCRL::freshestcrlentry() const {
  return typed(fcrlextensions.get(), &der::TX509Extensions::freshestcrl);
}

void TX509tbsCRL::setFreshestcrlentry(const der::TX509FreshestCRL* f) {
  replaceExtension(kOidFreshestCrl, f);
}

std::u16string TX509tbsCRL::crldistributionpoint() const {
  const auto dp = typed(fcrlextensions.get(), &der::TX509Extensions::CRLDistributionpoints);
  return dp ? dp->getDistributionPoint(0) : std::u16string();
}

void TX509tbsCRL::setCrldistributionpoint(const std::u16string& location) {
  // An empty location removes the extension, which crldistributionpoint then reports as empty text
  // again.
  if (location.empty()) return replaceExtension(kOidCrlDistributionPoints, nullptr);
  der::TX509crlDistributionPoints dp;
  dp.setDistributionPoint(location);
  replaceExtension(kOidCrlDistributionPoints, &dp);
}

void TX509tbsCRL::setauthorityKeyIdentifier(const der::TX509subjectKeyIdentifier* ski) {
  if (!ski) return replaceExtension(kOidAuthorityKeyIdentifier, nullptr);
  const der::TX509authorityKeyIdentifier aki(*ski);
  replaceExtension(kOidAuthorityKeyIdentifier, &aki);
}

void TX509tbsCRL::setIssuerAltName(const der::TX509IssuerAltName* ian) {
  replaceExtension(kOidIssuerAltName, ian);
}

// ---- entries ----

std::unique_ptr<TX509revokedCertificate> TX509tbsCRL::getRevokedAt(int32_t i) const {
  const TX509revokedCertificate* e = revokedAt(i);
  return e ? std::make_unique<TX509revokedCertificate>(*e) : nullptr;
}

// Appending an entry may move the vector's storage, so the pointer must not be kept across
// setRevoked or revokeCertificate; getRevokedAt gives a copy that does not depend on the list. A
// lookup's -1 may be passed in and gives null.
const TX509revokedCertificate* TX509tbsCRL::revokedAt(int32_t i) const noexcept {
  if (i < 0 || static_cast<std::size_t>(i) >= frevokedCertificates.size()) return nullptr;
  return &frevokedCertificates[static_cast<std::size_t>(i)];
}

void TX509tbsCRL::setRevoked(const TX509revokedCertificate* rcer) {
  if (rcer) frevokedCertificates.emplace_back(*rcer);
}

std::u16string TX509tbsCRL::getSignaturename(int32_t lng) const {
  return signatureAlgorithmName(fsignature, lng);
}

TDateTime TX509tbsCRL::thisupdate() const {
  return fthisupdate == kZeroDateTime ? kZeroDateTime : utcToLocalTime(fthisupdate);
}

void TX509tbsCRL::setThisupdate(TDateTime t) {
  fthisupdate = t == kZeroDateTime ? kZeroDateTime : localTimeToUTC(t, true);
}

TDateTime TX509tbsCRL::nextupdate() const {
  return fnextUpdate == kZeroDateTime ? kZeroDateTime : utcToLocalTime(fnextUpdate);
}

void TX509tbsCRL::setNextupdate(TDateTime t) {
  // Zero stands for no date and must skip the conversion: shifted by a zone offset it would no
  // longer equal kZeroDateTime, and encodeBody would write a nextUpdate.
  fnextUpdate = t == kZeroDateTime ? kZeroDateTime : localTimeToUTC(t, true);
}

// Only serials are compared, not issuers, so the caller has to pair the certificate with a list
// from its own issuer.
int32_t TX509tbsCRL::isRevokedUTC(const std::u16string& serial, TDateTime utc) const {
  // Every entry is looked at: lists are often ordered by serial, not by date.
  for (std::size_t i = 0; i < frevokedCertificates.size(); ++i) {
    const TX509revokedCertificate& e = frevokedCertificates[i];
    // An entry dated exactly utc already counts. A later one is skipped, not taken as the end,
    // because entries further on may be older.
    if (e.revocationDateUTC() > utc || e.certificateSerial() != serial) continue;
    const int32_t reason = e.reasonForLookup();
    // Absent (-1) and unreadable (-2) reasons pass this test and so count as revoked. If a serial
    // has a hold at index 0 and reason 1 at index 3, the result is 3, while isOnHoldUTC gives 0.
    if (reason == kReasonCertificateHold || reason == kReasonRemoveFromCrl) continue;
    return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t TX509tbsCRL::isRevoked(const std::u16string& serial, TDateTime adate) const {
  return isRevokedUTC(serial, localTimeToUTC(adate, true));
}

int32_t TX509tbsCRL::isRevoked(const TX509Certificate& C, TDateTime adate) const {
  return isRevoked(C.serialHex(), adate);
}

int32_t TX509tbsCRL::isRevokedUTC(const TX509Certificate& C, TDateTime utc) const {
  return isRevokedUTC(C.serialHex(), utc);
}

int32_t TX509tbsCRL::isRevoked(const TX509Certificate& C) const {
  // Starts from the UTC clock, so the repeated autumn hour plays no part here.
  return isRevokedUTC(C.serialHex(), nowUTC());
}

int32_t TX509tbsCRL::isRevoked(const std::u16string& serial) const {
  return isRevokedUTC(serial, nowUTC());
}

int32_t TX509tbsCRL::isOnHoldUTC(const std::u16string& serial, TDateTime utc) const {
  // The latest hold or removeFromCRL entry decides (the later in the list on the same date).
  int32_t result = -1;
  // Tells whether a match has been found, so that the first one is taken whatever its date; latest
  // alone could not, as it starts from an ordinary value.
  bool seen = false;
  TDateTime latest = kZeroDateTime;
  for (std::size_t i = 0; i < frevokedCertificates.size(); ++i) {
    const TX509revokedCertificate& e = frevokedCertificates[i];
    if (e.revocationDateUTC() > utc || e.certificateSerial() != serial) continue;
    const int32_t reason = e.reasonForLookup();
    if (reason != kReasonCertificateHold && reason != kReasonRemoveFromCrl) continue;
    // Strictly earlier entries are dropped, while one with an equal date goes on and replaces the
    // result.
    if (seen && e.revocationDateUTC() < latest) continue;
    seen = true;
    latest = e.revocationDateUTC();
    // A release resets the result but keeps its date in latest, so an older hold further down
    // cannot revive. Release on day 10 at index 0, hold on day 3 at index 1: the hold is skipped
    // and the result is -1. Hold on day 3, release on day 10, hold on day 20: the result is 2.
    result = reason == kReasonCertificateHold ? static_cast<int32_t>(i) : -1;
  }
  return result;
}

int32_t TX509tbsCRL::isOnHold(const std::u16string& serial, TDateTime adate) const {
  return isOnHoldUTC(serial, localTimeToUTC(adate, true));
}

int32_t TX509tbsCRL::isonHold(const TX509Certificate& C, TDateTime adate) const {
  return isOnHold(C.serialHex(), adate);
}

int32_t TX509tbsCRL::isonHoldUTC(const TX509Certificate& C, TDateTime utc) const {
  return isOnHoldUTC(C.serialHex(), utc);
}

int32_t TX509tbsCRL::isonHold(const TX509Certificate& C) const {
  return isOnHoldUTC(C.serialHex(), nowUTC());
}

int32_t TX509tbsCRL::isOnHold(const std::u16string& serial) const {
  return isOnHoldUTC(serial, nowUTC());
}

int32_t TX509tbsCRL::revokeCertificate(const TX509Certificate& C, TDateTime date,
                                       int32_t reasoncode,
                                       const der::TX509invaliditydate* invaliditydate,
                                       const der::TX509HoldInstruction* holdInstruction) {
  return revokeCertificateUTC(C, localTimeToUTC(date, true), reasoncode, invaliditydate,
                              holdInstruction);
}

int32_t TX509tbsCRL::revokeCertificateUTC(const TX509Certificate& C, TDateTime utc,
                                          int32_t reasoncode,
                                          const der::TX509invaliditydate* invaliditydate,
                                          const der::TX509HoldInstruction* holdInstruction) {
  // The extensions are gathered in a local list first, so an exception from one of them, such as a
  // refused reason code, leaves the entries as they were.
  der::TX509Extensions list;
  if (const auto ski = typed(C.extensions(), &der::TX509Extensions::SubjectKeyIdentifier))
    list.setExtension(*ski);
  list.setExtension(der::TX509reasoncode(reasoncode));
  if (invaliditydate) list.setExtension(*invaliditydate);
  if (holdInstruction) list.setExtension(*holdInstruction);
  if (C.CA()) list.setExtension(der::TX509basicConstraints(true, 255));
  // Earlier entries for the serial are neither sought nor changed. Lifting a hold is thus also an
  // append: reason 8, dated on or after the hold, makes isOnHoldUTC return -1. The entry keeps its
  // own copy of the local list.
  frevokedCertificates.emplace_back(kUtcInstant, C.serialNumber(), utc, &list);
  return 0;
}

}  // namespace pkit
