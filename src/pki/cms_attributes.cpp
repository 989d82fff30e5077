/*
 * Reads and writes the DER form of a certificate reference and of a signature policy identifier
 * with its qualifiers, as carried in CMS attributes. The reading constructors walk a DerReader
 * field by field and copy what they keep, so the objects do not depend on the input buffer.
 * Writing goes through addTo, which appends to a builder owned by the caller; that lets a policy
 * nest its qualifiers, while encodeInto supplies the builder for a standalone element. Malformed
 * input ends in an exception, whereas a failed encoding is reported as a count of 0.
 */
#include "pki/cms_attributes.h"

#include <algorithm>

#include "der/codec_helpers.h"
#include "der/general_names.h"
#include "der/primitives.h"
#include "der/reader.h"
#include "platform/text.h"

namespace pkit {
namespace {

using der::DerElement;
using der::DerReader;
using der::kTagInteger;
using der::kTagOctetString;
using der::kTagOid;
using der::kTagSequence;

constexpr std::u16string_view kCrLf = u"\r\n";

// The one way out for malformed input in the helpers below. Being noreturn, it lets them use their
// results right after the check.
[[noreturn]] void fault() {
  throw ECmsAttribute();
}

DerReader readerAt(std::span<const uint8_t> bytes, std::size_t pos) {
  DerReader r(bytes);
  if (!r.seek(pos)) fault();
  return r;
}

// Moves r past the whole SEQUENCE and hands back a separate reader over its content. The caller
// can therefore leave that content partly read and still find the next element in r, which is how
// readAlgorithm skips parameters.
DerReader sequenceContent(DerReader& r) {
  DerReader content(std::span<const uint8_t>{});
  if (!der::takeHeader(r, kTagSequence, content)) fault();
  return content;
}

std::string readOid(DerReader& r) {
  DerElement e;
  std::string oid;
  if (!der::takeElement(r, kTagOid, e) || der::decodeOID(e.whole, oid, 0) != 0) fault();
  return oid;
}

// AlgorithmIdentifier: its OID; parameters, if any, are passed over.
std::string readAlgorithm(DerReader& r) {
  DerReader alg = sequenceContent(r);
  return readOid(alg);
}

std::vector<uint8_t> readOctets(DerReader& r) {
  DerElement e;
  if (!der::takeElement(r, kTagOctetString, e)) fault();
  return {e.content.begin(), e.content.end()};
}

// Builds the element on its own and places it in out at pos. A builder that failed at any depth
// throws nothing here; the caller learns of it only by count being 0.
template <typename T>
void encodeInto(const T& value, std::vector<uint8_t>& out, std::size_t pos, int32_t& count) {
  der::DerBuilder b;
  value.addTo(b);
  if (!b.finishAt(out, pos, count)) count = 0;
}

// The size is tested before anything is copied, so a refused buffer stays untouched: a 32-byte
// hash into 20 bytes faults. A larger buffer is accepted and its tail is left as it was.
void copyOut(std::span<const uint8_t> from, std::span<uint8_t> to) {
  if (to.size() < from.size()) fault();
  std::copy(from.begin(), from.end(), to.begin());
}

}  // namespace

// ---- TPKCS7ESSCertIDv2 ----

TPKCS7ESSCertIDv2::TPKCS7ESSCertIDv2(std::string hashAlgorithm, std::span<const uint8_t> certHash)
    : fhashAlgorithm(std::move(hashAlgorithm)), fcertHash(certHash.begin(), certHash.end()) {}

// Issuer and serial number come as a pair. A non-null fserialNumber is the sign that both are
// present, and addTo tests that alone.
TPKCS7ESSCertIDv2::TPKCS7ESSCertIDv2(std::string hashAlgorithm, std::span<const uint8_t> certHash,
                                     const der::TDistinguishedName& issuer, const TBigInt& serial)
    : fhashAlgorithm(std::move(hashAlgorithm)),
      fcertHash(certHash.begin(), certHash.end()),
      fissuer(issuer),
      fserialNumber(std::make_unique<TBigInt>(serial)) {}

TPKCS7ESSCertIDv2::TPKCS7ESSCertIDv2(std::span<const uint8_t> der, std::size_t pos) {
  DerReader r = readerAt(der, pos);
  DerReader content = sequenceContent(r);
  uint8_t tag = 0;
  // The hash algorithm may be left out, and the next tag tells which case it is: 30 starts an
  // AlgorithmIdentifier, while anything else must be the OCTET STRING of the hash, with SHA-256 as
  // the default.
  if (content.peek(tag) && tag == kTagSequence) {
    fhashAlgorithm = readAlgorithm(content);
  } else {
    fhashAlgorithm = kSha256Oid;
  }
  fcertHash = readOctets(content);
  // The issuer and serial number are optional; ending here leaves fserialNumber null.
  if (content.atEnd()) return;

  DerReader issuerSerial = sequenceContent(content);
  DerElement names;
  if (!der::takeElement(issuerSerial, kTagSequence, names)) fault();
  // Only the first name counts, and it must be a directory name. The exception of the names parser
  // is turned into ECmsAttribute, so callers need not know of it.
  try {
    const der::Tgeneralnames list(names.whole, 0);
    const der::TgeneralName* first = list.getGeneralNameAt(0);
    if (first == nullptr || !first->isDN()) fault();
    fissuer = first->DN();
  } catch (const der::generalnamesexception&) {
    fault();
  }
  DerElement serial;
  auto value = std::make_unique<TBigInt>();
  if (!der::takeElement(issuerSerial, kTagInteger, serial) ||
      der::decodeBigInteger(serial.whole, *value, 0) != 0)
    fault();
  fserialNumber = std::move(value);
}

TPKCS7ESSCertIDv2::TPKCS7ESSCertIDv2(const TPKCS7ESSCertIDv2& other)
    : fhashAlgorithm(other.fhashAlgorithm),
      fcertHash(other.fcertHash),
      fissuer(other.fissuer),
      fserialNumber(other.fserialNumber ? std::make_unique<TBigInt>(*other.fserialNumber)
                                        : nullptr) {}

// Rebuilds the element from the fields, not from the bytes read, so algorithm parameters passed
// over in reading do not come back.
void TPKCS7ESSCertIDv2::addTo(der::DerBuilder& b) const {
  b.element(kTagSequence, [&] {
    b.element(kTagSequence, [&] { b.addOid(fhashAlgorithm); });
    b.addOctetString(fcertHash);
    // Leaves only the lambda; the enclosing element is still closed around the algorithm and hash.
    if (!fserialNumber) return;
    b.element(kTagSequence, [&] {
      der::Tgeneralnames names;
      names.setDN(fissuer);
      names.addEncoded(b);  // an issuer that cannot be written fails the builder
      std::vector<uint8_t> bytes;
      int32_t n = 0;
      // n is the count of bytes the encoder produced, and written limits the buffer to them before
      // they are added.
      der::encodeBigInteger(*fserialNumber, bytes, n, 0);
      b.addRaw(der::written(bytes, n));
    });
  });
}

void TPKCS7ESSCertIDv2::encode(std::vector<uint8_t>& out, std::size_t pos, int32_t& count) const {
  encodeInto(*this, out, pos, count);
}

void TPKCS7ESSCertIDv2::getCertHash(std::span<uint8_t> out) const {
  copyOut(fcertHash, out);
}

// ---- TSigPolicyQualifierInfo ----

TSigPolicyQualifierInfo::TSigPolicyQualifierInfo(const der::TuserNotice& userNotice)
    : fPolicyQualifierId(kSigQualifierUserNotice),
      fUserNotice(std::make_unique<der::TuserNotice>(userNotice)) {}

TSigPolicyQualifierInfo::TSigPolicyQualifierInfo(std::u16string cpuri)
    : fPolicyQualifierId(kSigQualifierSpuri), fcpUri(std::move(cpuri)) {}

// Faults here raise noticerefexception, not ECmsAttribute. Only the user notice and URI
// identifiers are accepted, so an element with another qualifier is refused whole.
TSigPolicyQualifierInfo::TSigPolicyQualifierInfo(std::span<const uint8_t> der, std::size_t pos) {
  DerReader r(der);
  DerReader content(std::span<const uint8_t>{});
  DerElement oid, qualifier;
  if (!r.seek(pos) || !der::takeHeader(r, kTagSequence, content) ||
      !der::takeElement(content, kTagOid, oid) ||
      der::decodeOID(oid.whole, fPolicyQualifierId, 0) != 0 ||
      (fPolicyQualifierId != kSigQualifierUserNotice && fPolicyQualifierId != kSigQualifierSpuri) ||
      !der::takeElement(content, qualifier))
    throw der::noticerefexception();
  if (fPolicyQualifierId == kSigQualifierUserNotice) {
    fUserNotice = std::make_unique<der::TuserNotice>(qualifier.whole, 0);
  } else {
    // One character per byte; the string type is not checked.
    fcpUri = bytesToText(qualifier.content);
  }
}

TSigPolicyQualifierInfo::TSigPolicyQualifierInfo(const TSigPolicyQualifierInfo& policyQualifierInfo)
    : fPolicyQualifierId(policyQualifierInfo.fPolicyQualifierId),
      fcpUri(policyQualifierInfo.fcpUri),
      fUserNotice(policyQualifierInfo.fUserNotice
                      ? std::make_unique<der::TuserNotice>(*policyQualifierInfo.fUserNotice)
                      : nullptr) {}

void TSigPolicyQualifierInfo::addTo(der::DerBuilder& b) const {
  b.element(kTagSequence, [&] {
    b.addOid(fPolicyQualifierId);
    // The presence of a notice decides the form written. The URI is checked only here: its
    // constructors take any text, and one outside IA5 makes the whole build fail.
    if (fUserNotice) {
      fUserNotice->addTo(b);
    } else if (der::fitsIa5String(fcpUri)) {
      b.addElement(der::kTagIa5String, textLowBytes(fcpUri));
    } else {
      b.fail();  // SPuri is an IA5String: a character above 127 has no byte there
    }
  });
}

void TSigPolicyQualifierInfo::getEncoded(std::vector<uint8_t>& out, std::size_t pos,
                                         int32_t& count) const {
  encodeInto(*this, out, pos, count);
}

// Gives a Russian text for display: a heading, then either the address line or the notice's own
// text.
std::u16string TSigPolicyQualifierInfo::toString() const {
  std::u16string s = u"Сведения о политке безопасности:";
  s += kCrLf;
  if (fPolicyQualifierId == kSigQualifierSpuri) {
    s += u"адрес ресурса: ";
    s += fcpUri;
    s += kCrLf;
  } else if (fUserNotice) {
    s += fUserNotice->toString();
  }
  return s;
}

// ---- TSignaturePolicyID ----

TSignaturePolicyID::TSignaturePolicyID(std::string policyid) : fsigPolicyId(std::move(policyid)) {}

TSignaturePolicyID::TSignaturePolicyID(std::string policyid, std::string hashAlgorithm,
                                       std::span<const uint8_t> hash)
    : fsigPolicyId(std::move(policyid)),
      fpolicyHashAlgorithm(std::move(hashAlgorithm)),
      fpolicyHashValue(hash.begin(), hash.end()) {}

// Only the policy OID is required. The hash and then the qualifiers may follow, each read only if
// content remains. A caller must expect two exception types, as the noticerefexception of a
// qualifier passes through.
TSignaturePolicyID::TSignaturePolicyID(std::span<const uint8_t> der, std::size_t pos) {
  DerReader r = readerAt(der, pos);
  DerReader content = sequenceContent(r);
  fsigPolicyId = readOid(content);
  if (content.atEnd()) return;
  DerReader hash = sequenceContent(content);
  // An empty hash SEQUENCE (30 00) is accepted and leaves the algorithm and value empty.
  if (!hash.atEnd()) {
    fpolicyHashAlgorithm = readAlgorithm(hash);
    fpolicyHashValue = readOctets(hash);
  }
  if (content.atEnd()) return;
  DerReader qualifiers = sequenceContent(content);
  while (!qualifiers.atEnd()) {
    DerElement q;
    if (!der::takeElement(qualifiers, q)) fault();
    fpolicyinformation.push_back(std::make_unique<TSigPolicyQualifierInfo>(q.whole, 0));
  }
}

// The qualifiers are held by unique_ptr, so each is cloned and the two objects share none.
TSignaturePolicyID::TSignaturePolicyID(const TSignaturePolicyID& other)
    : fsigPolicyId(other.fsigPolicyId),
      fpolicyHashAlgorithm(other.fpolicyHashAlgorithm),
      fpolicyHashValue(other.fpolicyHashValue) {
  for (const auto& q : other.fpolicyinformation)
    fpolicyinformation.push_back(std::make_unique<TSigPolicyQualifierInfo>(*q));
}

void TSignaturePolicyID::addTo(der::DerBuilder& b) const {
  b.element(kTagSequence, [&] {
    b.addOid(fsigPolicyId);
    // An empty algorithm stands for a policy without a hash. The element then ends after the OID,
    // so qualifiers are written only together with a hash.
    if (fpolicyHashAlgorithm.empty()) return;
    b.element(kTagSequence, [&] {
      b.element(kTagSequence, [&] { b.addOid(fpolicyHashAlgorithm); });
      b.addOctetString(fpolicyHashValue);
    });
    // Written also without qualifiers (30 00).
    b.element(kTagSequence, [&] {
      for (const auto& q : fpolicyinformation) q->addTo(b);
    });
  });
}

void TSignaturePolicyID::encode(std::vector<uint8_t>& out, std::size_t pos, int32_t& count) const {
  encodeInto(*this, out, pos, count);
}

void TSignaturePolicyID::getpolicyhash(std::span<uint8_t> out) const {
  copyOut(fpolicyHashValue, out);
}

// An index below zero or past the end gives null. The object keeps ownership, and the pointer
// stays valid while the list grows, because the vector moves only its unique_ptrs.
const TSigPolicyQualifierInfo* TSignaturePolicyID::getpolicyinformationat(
    int32_t ind) const noexcept {
  if (ind < 0 || ind >= policyinfosize()) return nullptr;
  return fpolicyinformation[static_cast<std::size_t>(ind)].get();
}

// Appends and takes ownership; earlier qualifiers stay. Null is ignored, which keeps the list free
// of null entries that addTo and the copy constructor would dereference.
void TSignaturePolicyID::setpolicyinformation(std::unique_ptr<TSigPolicyQualifierInfo> policy) {
  if (policy) fpolicyinformation.push_back(std::move(policy));
}

}  // namespace pkit
