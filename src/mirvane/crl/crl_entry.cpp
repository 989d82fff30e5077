/*
 * Decodes, builds and writes one revoked entry, and keeps its serial text and reason code ready
 * for the list's lookups. The constructors that read or are given a serial end in cacheDerived,
 * which needs the serial and extensions in place; copying takes over the cached values instead.
 * Only move assignment changes an entry later, and it moves the cache along, so cache and fields
 * stay in step. The typed getters decode again at each call and may throw, while the cached reason
 * is a plain number.
 */
#include "mirvane/crl/crl_entry.h"

#include <algorithm>
#include <string_view>

#include "der/codec_helpers.h"
#include "der/primitives.h"
#include "der/reader.h"
#include "mirvane/crl/crl_internal.h"
#include "pki/certificate.h"
#include "platform/text.h"

namespace pkit {
namespace {

constexpr std::string_view kOidReasonCode = "2.5.29.21";

}  // namespace

TX509revokedCertificate::TX509revokedCertificate(const TBigInt& aserial, TDateTime arevocationdate,
                                                 const der::TX509Extensions* extensions)
    : TX509revokedCertificate(kUtcInstant, aserial, localTimeToUTC(arevocationdate, true),
                              extensions) {}

TX509revokedCertificate::TX509revokedCertificate(UtcInstantTag, const TBigInt& aserial,
                                                 TDateTime revocationUTC,
                                                 const der::TX509Extensions* extensions)
    : fcertSerialnumber(IAlloc()), frevocationdate(revocationUTC) {
  // The value is copied into this entry's own big integer, so the caller's may change or go away
  // afterwards.
  IAssign(*fcertSerialnumber, aserial);
  if (extensions) frevextensions = std::make_unique<der::TX509Extensions>(*extensions);
  cacheDerived();
}

TX509revokedCertificate::TX509revokedCertificate(std::span<const uint8_t> der, std::size_t position)
    : fcertSerialnumber(IAlloc()) {
  der::DerReader outer(der);
  uint8_t tag = 0;
  // The tag is checked apart from the header because a wrong outer tag raises a different text
  // from the other faults.
  if (!outer.seek(position) || !outer.peek(tag) || tag != der::kTagSequence)
    throw x509exception(kX509Exception);
  der::DerReader r({});
  if (!der::takeHeader(outer, der::kTagSequence, r, 2))
    throw x509exception(kRevocationDecodingError);

  der::DerElement serial;
  // The number is decoded into the object allocated in the initializer list, which therefore has
  // to exist before this call.
  if (!der::takeElement(r, der::kTagInteger, serial, 2) ||
      der::decodeBigInteger(serial.whole, *fcertSerialnumber, 0) != 0)
    throw x509exception(kRevocationDecodingError);
  if (!crl_internal::readTime(r, frevocationdate)) throw x509exception(kRevocationDecodingError);

  if (!r.atEnd()) {
    der::DerElement ext;
    // Unlike the list's own extensions these have no [0] wrapper, so the whole element, header
    // included, is passed on. Four length bytes are accepted, but the element must still fit
    // within the entry.
    if (!der::takeElement(r, der::kTagSequence, ext, 4))
      throw x509exception(kRevocationDecodingError);
    try {
      frevextensions = std::make_unique<der::TX509Extensions>(ext.whole, 0);
    } catch (const der::extensionexception&) {
      throw x509exception(kRevocationDecodingError);
    }
  }
  cacheDerived();
}

// The serial text and reason are copied, not worked out again, so copying an entry decodes no
// extension.
TX509revokedCertificate::TX509revokedCertificate(const TX509revokedCertificate& other)
    : fcertSerialnumber(IAlloc()),
      frevocationdate(other.frevocationdate),
      fserialHex(other.fserialHex),
      freason(other.freason) {
  IAssign(*fcertSerialnumber, *other.fcertSerialnumber);
  if (other.frevextensions)
    frevextensions = std::make_unique<der::TX509Extensions>(*other.frevextensions);
}

// The null test runs before the delegated constructor reads any member.
TX509revokedCertificate::TX509revokedCertificate(const TX509revokedCertificate* other)
    : TX509revokedCertificate(other ? *other : throw x509exception(kRevocationDecodingError)) {}

TX509revokedCertificate::~TX509revokedCertificate() = default;

// Has to run after the serial and extensions are set. A readable reason 6 is cached as 6, no
// reason extension as -1, and one that does not decode as -2.
void TX509revokedCertificate::cacheDerived() {
  fserialHex = bytesToText(der::bigIntToHex(*fcertSerialnumber));
  freason = kReasonAbsent;
  // Looking for the extension by OID first keeps an absent reason apart from one that is present
  // but gives no value.
  if (!frevextensions || frevextensions->findExtension(kOidReasonCode) == nullptr) return;
  try {
    const auto reason = reasonCode();
    freason = reason ? reason->reasonCode() : kReasonUnreadable;  // present but empty
  } catch (const der::extensionexception&) {
    freason = kReasonUnreadable;
  }
}

void TX509revokedCertificate::encode(der::DerBuilder& b) const {
  std::vector<uint8_t> serial;
  int32_t count = 0;
  der::encodeBigInteger(*fcertSerialnumber, serial, count, 0);
  // Marking the builder as failed makes the whole list's encoding fail, so no list is written with
  // this entry silently left out.
  if (count <= 0) {
    b.fail();
    return;
  }
  serial.resize(static_cast<std::size_t>(count));
  b.element(der::kTagSequence, [&] {
    b.addRaw(serial);
    crl_internal::addTime(b, frevocationdate);
    // An empty extension list is left out, so the entry ends after its date.
    if (frevextensions && frevextensions->size() > 0) frevextensions->getEncoded(b);
  });
}

void TX509revokedCertificate::encode(std::vector<uint8_t>& buffer, int32_t position,
                                     int32_t& length) const {
  length = 0;
  if (position < 0) return;
  der::DerBuilder b;
  encode(b);
  int32_t count = 0;
  // length keeps its 0 unless the bytes were really placed in the buffer.
  if (b.finishAt(buffer, static_cast<std::size_t>(position), count)) length = count;
}

std::unique_ptr<der::TX509reasoncode> TX509revokedCertificate::reasonCode() const {
  return frevextensions ? frevextensions->reasonCode() : nullptr;
}

std::unique_ptr<der::TX509invaliditydate> TX509revokedCertificate::invalidity_date() const {
  return frevextensions ? frevextensions->invaliditydate() : nullptr;
}

std::unique_ptr<der::TX509HoldInstruction> TX509revokedCertificate::HoldInstruction() const {
  return frevextensions ? frevextensions->holdinstruction() : nullptr;
}

std::unique_ptr<der::TX509subjectKeyIdentifier> TX509revokedCertificate::subjectkeyIdentifier()
    const {
  return frevextensions ? frevextensions->SubjectKeyIdentifier() : nullptr;
}

std::unique_ptr<der::TX509basicConstraints> TX509revokedCertificate::BasicConstraints() const {
  return frevextensions ? frevextensions->basicConstraints() : nullptr;
}

// Callers that must tell an unreadable basicConstraints from an absent one have to use
// BasicConstraints and handle its exception, since both give false here.
bool TX509revokedCertificate::isCA() const {
  try {
    const auto bc = BasicConstraints();
    return bc != nullptr && bc->isCA();
  } catch (const der::extensionexception&) {
    return false;
  }
}

}  // namespace pkit
