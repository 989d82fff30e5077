/*
 * Turns a DER Extensions SEQUENCE into an ordered list of owned base-class entries, writes that
 * list back, and answers lookups by position or OID text. Decoding also sorts the OIDs outside the
 * known table into a critical and a non-critical list; adding or deleting entries leaves those two
 * lists as they are. Lookups by OID go through getExtPos and then extensionAt, so an absent OID
 * becomes -1 and then a null pointer, which each accessor turns into its own empty result. The
 * typed readers share one helper that finds the entry and hands its stored value to the decoder of
 * a specific class.
 */
#include "der/extension_list.h"

#include "der/alt_name_extensions.h"
#include "der/codec_helpers.h"
#include "der/constraint_extensions.h"
#include "der/directory_attribute_extensions.h"
#include "der/distribution_point_extensions.h"
#include "der/key_identifier_extensions.h"
#include "der/key_usage_extensions.h"
#include "der/netscape_extensions.h"
#include "der/policy_extensions.h"
#include "der/qualified_statement_extensions.h"
#include "der/reader.h"
#include "der/revocation_extensions.h"

namespace pkit::der {
namespace {

// Lists and single extensions above 64 KiB carry three or four length bytes.
constexpr unsigned kMaxLengthBytes = 4;

// The sign is tested before the cast, since a negative index converted to size_t would become a
// huge number. Both out-of-range cases give an empty string, so a caller can tell the end of the
// list from it.
std::string oidAt(const std::vector<std::string>& list, int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return {};
  return list[static_cast<std::size_t>(index)];
}

// The first entry with oid decoded by its class: decode(value, entry's criticality). None for
// no entry or an empty value.
template <typename Decode>
auto readTyped(const TX509Extensions& list, std::string_view oid, Decode decode)
    -> decltype(decode(std::span<const uint8_t>(), false)) {
  // The entry is borrowed from the list, and the span given to decode points into that entry's own
  // bytes, so nothing is copied before the decoder runs.
  const TX509basicExtension* entry = list.findExtension(oid);
  // Absence is tested first because the second test dereferences the pointer. An entry that exists
  // but has an empty value gives the same null result as no entry, while a non-empty malformed
  // value still reaches the decoder.
  if (entry == nullptr || entry->value().empty()) return nullptr;
  return decode(entry->value(), entry->criticalty());
}

// Classes whose decoder has the shape (extension value, start).
template <typename T>
std::unique_ptr<T> readTyped(const TX509Extensions& list, std::string_view oid) {
  // Forwards to the overload above with a decoder that drops the entry's criticality. The start is
  // 0 because the stored value begins at its own OCTET STRING tag.
  return readTyped(list, oid, [](std::span<const uint8_t> value, bool) {
    return std::make_unique<T>(value, std::size_t{0});
  });
}

}  // namespace

// Opens the outer SEQUENCE and then takes one inner SEQUENCE at a time until its content is used
// up. A fault in any entry leaves by exception, so no partly filled list is ever seen by the
// caller.
TX509Extensions::TX509Extensions(std::span<const uint8_t> der, std::size_t start) {
  DerReader entries(der);
  if (!openSequence(der, start, entries, kMaxLengthBytes)) raiseExtensionError();
  while (!entries.atEnd()) {
    DerElement entry;
    if (!takeElement(entries, kTagSequence, entry, kMaxLengthBytes)) raiseExtensionError();
    // The start is 0 because entry.whole covers the complete element, tag included, which is what
    // the decoding constructor expects.
    auto ext = std::make_unique<TX509basicExtension>(entry.whole, 0);
    // The OID has to be read here, before ext is moved into fext and becomes null. A critical
    // "1.2.3" is not in the table, gives -1 and goes to funknowncritical; kOidUaCode11 gives 35
    // and is listed nowhere. An unknown OID that occurs twice is recorded twice.
    if (findKnownExtension(ext->oid()) < 0)
      (ext->criticalty() ? funknowncritical : funknownnoncritical).push_back(ext->oid());
    fext.push_back(std::move(ext));
  }
}

// The entries are held by unique_ptr, so a member-wise copy is impossible; each entry is cloned
// into a new object and the two lists share nothing afterwards.
TX509Extensions::TX509Extensions(const TX509Extensions& other)
    : funknowncritical(other.funknowncritical), funknownnoncritical(other.funknownnoncritical) {
  fext.reserve(other.fext.size());
  for (const auto& entry : other.fext)
    fext.push_back(std::make_unique<TX509basicExtension>(*entry));
}

TX509Extensions& TX509Extensions::operator=(const TX509Extensions& other) {
  // The temporary is an rvalue, so this picks the move assignment and does not call itself again.
  // The copy is complete before the target changes, so an exception while copying leaves the old
  // list intact.
  if (this != &other) *this = TX509Extensions(other);
  return *this;
}

// The new entry goes to the end, so with an earlier entry of the same OID the lookups by OID keep
// finding the earlier one, while encoding writes both.
void TX509Extensions::setExtension(const TX509basicExtension& ext) {
  // The base copy constructor keeps only OID, criticality and value, also of a typed class.
  fext.push_back(std::make_unique<TX509basicExtension>(ext));
}

void TX509Extensions::deleteExtension(int32_t index) {
  // Later entries move down by one: deleting index 1 of A, B, C leaves C at index 1, so a loop
  // that deletes while counting upward must not advance after a deletion. Pointers obtained
  // earlier for the deleted entry become invalid; those to the other entries stay good.
  if (index < 0 || index >= size()) return;
  fext.erase(fext.begin() + index);
}

void TX509Extensions::getEncoded(DerBuilder& b) const {
  // Returning before element() keeps an empty SEQUENCE from being written.
  if (fext.empty()) return;
  b.element(kTagSequence, [&] {
    for (const auto& entry : fext) entry->encode(b);
  });
}

void TX509Extensions::getEncoded(std::vector<uint8_t>& out, int32_t& count,
                                 std::size_t start) const {
  // Set before the early return, so the caller reads 0 and not a stale count when the list is
  // empty.
  count = 0;
  if (fext.empty()) return;
  DerBuilder b;
  // Uses the builder form, so both ways of encoding give the same bytes.
  getEncoded(b);
  // A failed finish is reported only through a count of 0, the same result as an empty list; a
  // caller that must tell them apart can check size().
  if (!b.finishAt(out, start, count)) count = 0;
}

int32_t TX509Extensions::getExtPos(std::string_view oid) const noexcept {
  for (std::size_t i = 0; i < fext.size(); ++i)
    if (fext[i]->oid() == oid) return static_cast<int32_t>(i);
  return -1;
}

// The pointer survives later additions, because the vector moves only the owning pointers and not
// the entries. It ends with the entry's deletion, or when the list is assigned to or destroyed.
const TX509basicExtension* TX509Extensions::extensionAt(int32_t index) const noexcept {
  if (index < 0 || index >= size()) return nullptr;
  return fext[static_cast<std::size_t>(index)].get();
}

const TX509basicExtension* TX509Extensions::findExtension(std::string_view oid) const noexcept {
  return extensionAt(getExtPos(oid));
}

// Unlike extensionAt, the result is independent of the list and may outlive it.
std::unique_ptr<TX509basicExtension> TX509Extensions::getExtensionAt(int32_t index) const {
  const TX509basicExtension* entry = extensionAt(index);
  if (!entry) return nullptr;
  return std::make_unique<TX509basicExtension>(*entry);
}

bool TX509Extensions::getExtensionCriticaltyat(std::string_view oid) const noexcept {
  const TX509basicExtension* entry = findExtension(oid);
  // False means either a non-critical entry or no entry; findExtension tells the two apart.
  return entry && entry->criticalty();
}

int32_t TX509Extensions::getExtensionValue(std::string_view oid, std::vector<uint8_t>& out) const {
  // An OID that is not present passes -1 on, which the indexed form answers with 0.
  return getExtensionValueAt(getExtPos(oid), out);
}

int32_t TX509Extensions::getExtensionValueLen(std::string_view oid) const noexcept {
  return getExtensionValueLenAt(getExtPos(oid));
}

int32_t TX509Extensions::getExtensionValueAt(int32_t index, std::vector<uint8_t>& out) const {
  const TX509basicExtension* entry = extensionAt(index);
  // Without an entry, out is left untouched, so the returned count and not out.size() says whether
  // anything was read.
  return entry ? entry->getValue(out, 0) : 0;
}

int32_t TX509Extensions::getExtensionValueLenAt(int32_t index) const noexcept {
  const TX509basicExtension* entry = extensionAt(index);
  // The size counts the whole stored element, with its tag and length bytes, not just the content.
  return entry ? entry->extsize() : 0;
}

std::string TX509Extensions::getUnknownCriticalOID(int32_t index) const {
  return oidAt(funknowncritical, index);
}

std::string TX509Extensions::getUnknownNonCriticalOID(int32_t index) const {
  return oidAt(funknownnoncritical, index);
}

// ---- typed readers ----

std::unique_ptr<TX509subjectKeyIdentifier> TX509Extensions::SubjectKeyIdentifier() const {
  // This class is built from the value alone, without a start, so it needs its own decoder in
  // place of the one-line form.
  return readTyped(*this, kOidSubjectKeyIdentifier, [](std::span<const uint8_t> value, bool) {
    return std::make_unique<TX509subjectKeyIdentifier>(value);
  });
}

std::unique_ptr<TX509authorityKeyIdentifier> TX509Extensions::AuthorityKeyIdentifier() const {
  // Same shape as the subject key identifier: the constructor takes only the value.
  return readTyped(*this, kOidAuthorityKeyIdentifier, [](std::span<const uint8_t> value, bool) {
    return std::make_unique<TX509authorityKeyIdentifier>(value);
  });
}

std::unique_ptr<TX509keyusage> TX509Extensions::KeyUsage() const {
  // Nothing is cached: this and the other typed readers search and decode again at each call, so a
  // caller needing several fields should keep the returned object.
  return readTyped<TX509keyusage>(*this, kOidKeyUsage);
}

std::unique_ptr<TX509Extendedkeyusage> TX509Extensions::extendedkeyusage() const {
  // The criticality is passed through here because this class's constructor takes it as an
  // argument, between the value and the start.
  return readTyped(*this, kOidExtendedKeyUsage, [](std::span<const uint8_t> value, bool critical) {
    return std::make_unique<TX509Extendedkeyusage>(value, critical, std::size_t{0});
  });
}

std::unique_ptr<TX509SubjectAltName> TX509Extensions::subjectAltname() const {
  return readTyped<TX509SubjectAltName>(*this, kOidSubjectAltName);
}

std::unique_ptr<TX509IssuerAltName> TX509Extensions::issuerAltname() const {
  return readTyped<TX509IssuerAltName>(*this, kOidIssuerAltName);
}

std::unique_ptr<TX509SubjectDirectoryAttributes> TX509Extensions::subjectDirectoryAttributes()
    const {
  return readTyped<TX509SubjectDirectoryAttributes>(*this, kOidSubjectDirectoryAttributes);
}

std::unique_ptr<TX509Edrpu> TX509Extensions::edrpou() const {
  return readTyped<TX509Edrpu>(*this, kOidEdrpou);
}

std::unique_ptr<TX509drfo> TX509Extensions::drfo() const {
  return readTyped<TX509drfo>(*this, kOidDrfo);
}

std::unique_ptr<TX509basicConstraints> TX509Extensions::basicConstraints() const {
  return readTyped<TX509basicConstraints>(*this, kOidBasicConstraints);
}

std::unique_ptr<TX509NameConstraints> TX509Extensions::nameConstraints() const {
  return readTyped<TX509NameConstraints>(*this, kOidNameConstraints);
}

std::unique_ptr<TX509PolicyConstraints> TX509Extensions::policyconstraints() const {
  return readTyped<TX509PolicyConstraints>(*this, kOidPolicyConstraints);
}

std::unique_ptr<TX509inhibitanypolicy> TX509Extensions::inhibitanypolicy() const {
  return readTyped<TX509inhibitanypolicy>(*this, kOidInhibitAnyPolicy);
}

std::unique_ptr<TX509crlDistributionPoints> TX509Extensions::CRLDistributionpoints() const {
  return readTyped<TX509crlDistributionPoints>(*this, kOidCrlDistributionPoints);
}

std::unique_ptr<TX509FreshestCRL> TX509Extensions::freshestcrl() const {
  return readTyped<TX509FreshestCRL>(*this, kOidFreshestCrl);
}

std::unique_ptr<TX509AuthorityInfoAccess> TX509Extensions::authorityinfoaccess() const {
  return readTyped<TX509AuthorityInfoAccess>(*this, kOidAuthorityInfoAccess);
}

std::unique_ptr<TX509SubjectInfoAccess> TX509Extensions::Subjectinfoaccess() const {
  // This OID ends in .1.11 and the authority one in .1.1; comparing the full text keeps the
  // shorter from matching the longer.
  return readTyped<TX509SubjectInfoAccess>(*this, kOidSubjectInfoAccess);
}

std::unique_ptr<TX509qsStatements> TX509Extensions::qsStatements() const {
  return readTyped<TX509qsStatements>(*this, kOidQcStatements);
}

std::unique_ptr<TX509BiometricInfo> TX509Extensions::biometricInfo() const {
  return readTyped<TX509BiometricInfo>(*this, kOidBiometricInfo);
}

std::unique_ptr<TX509reasoncode> TX509Extensions::reasonCode() const {
  return readTyped<TX509reasoncode>(*this, kOidReasonCode);
}

std::unique_ptr<TX509invaliditydate> TX509Extensions::invaliditydate() const {
  return readTyped<TX509invaliditydate>(*this, kOidInvalidityDate);
}

std::unique_ptr<TX509HoldInstruction> TX509Extensions::holdinstruction() const {
  return readTyped<TX509HoldInstruction>(*this, kOidHoldInstructionCode);
}

std::unique_ptr<TX509CRLnumber> TX509Extensions::crlNumber() const {
  return readTyped<TX509CRLnumber>(*this, kOidCrlNumber);
}

std::unique_ptr<TX509deltaCRLIndicator> TX509Extensions::deltaCRLNumber() const {
  return readTyped<TX509deltaCRLIndicator>(*this, kOidDeltaCrlIndicator);
}

std::unique_ptr<TX509OCSPNonce> TX509Extensions::nonce() const {
  return readTyped<TX509OCSPNonce>(*this, kOidOcspNonce);
}

std::unique_ptr<TX509NetscapeCertType> TX509Extensions::netscapecerttype() const {
  return readTyped<TX509NetscapeCertType>(*this, kOidNetscapeCertType);
}

std::unique_ptr<TX509NetscapeBaseUrl> TX509Extensions::netscapeBaseURL() const {
  return readTyped<TX509NetscapeBaseUrl>(*this, kOidNetscapeBaseUrl);
}

std::unique_ptr<TX509NetscapeRevocationURL> TX509Extensions::netscapeRevocationURL() const {
  return readTyped<TX509NetscapeRevocationURL>(*this, kOidNetscapeRevocationUrl);
}

std::unique_ptr<TX509NetscapeCARevocationURL> TX509Extensions::netscapeCARevocationURL() const {
  return readTyped<TX509NetscapeCARevocationURL>(*this, kOidNetscapeCaRevocationUrl);
}

std::unique_ptr<TX509NetscapeCertRenewalURL> TX509Extensions::netscapeCertRenewalurl() const {
  return readTyped<TX509NetscapeCertRenewalURL>(*this, kOidNetscapeCertRenewalUrl);
}

std::unique_ptr<TX509NetscapeCAPolicyURL> TX509Extensions::netscapecapolicyurl() const {
  return readTyped<TX509NetscapeCAPolicyURL>(*this, kOidNetscapeCaPolicyUrl);
}

std::unique_ptr<TX509NetscapeSSLServerName> TX509Extensions::netscapeSSLServerName() const {
  return readTyped<TX509NetscapeSSLServerName>(*this, kOidNetscapeSslServerName);
}

std::unique_ptr<TX509NetscapeComment> TX509Extensions::netscapeComment() const {
  return readTyped<TX509NetscapeComment>(*this, kOidNetscapeComment);
}

std::unique_ptr<TX509certificatePolicies> TX509Extensions::CertificatePolicies() const {
  return readTyped<TX509certificatePolicies>(*this, kOidCertificatePolicies);
}

std::unique_ptr<TX509PolicyMapping> TX509Extensions::policymappings() const {
  // The class and the OID constant are paired only here; the compiler can't detect a mismatch, so
  // a new reader must name both with care.
  return readTyped<TX509PolicyMapping>(*this, kOidPolicyMappings);
}

}  // namespace pkit::der
