/*
 * Turns a CMS SignerInfo into fields and back: read() walks the DER strictly in field order and
 * fills the members, and addTo() writes them out again through a DerBuilder. The signed attributes
 * are held twice, as separate values and as one encoded SET in fsignedattributes, and only the SET
 * is hashed and written. After changing a value that belongs to it, callers therefore run
 * refreshSignedAttr() before taking the bytes to sign. Unsigned attributes have no such copy and
 * are built from their fields at each write. Counter signatures are TsignerInfo objects
 * themselves, so copying, reading, writing, removing and replacing all recurse.
 */
#include "pki/signer_info.h"

#include <algorithm>
#include <string_view>

#include "der/codec_helpers.h"
#include "der/extension_list.h"
#include "der/key_identifier_extensions.h"
#include "der/primitives.h"
#include "der/reader.h"
#include "pki/certificate.h"

namespace pkit {
namespace {

using der::DerBuilder;
using der::DerElement;
using der::DerReader;

// Longest length form read: SignerInfos carry certificates' worth of attributes.
constexpr unsigned kLen = 4;
// Context tags 0 and 1 in constructed form (0x80 + 0x20 + number). The subject key identifier can
// carry 0xA0 as well; the two are told apart by position, before or after the digest algorithm.
constexpr uint8_t kSignedAttrsTag = 0xA0;
constexpr uint8_t kUnsignedAttrsTag = 0xA1;

// Being noreturn, it can end a branch in a function that must return a value, or guard a value
// used on the next line.
[[noreturn]] void fail(const char* message) {
  throw cmsexception(message);
}

// Takes the next element only if it has this tag, with the length limit that this code uses
// throughout.
bool take(DerReader& r, uint8_t tag, DerElement& e) {
  return der::takeElement(r, tag, e, kLen);
}

// The decoder gets the whole element, tag and length included, which is why the offset is 0.
bool readOid(const DerElement& e, std::string& oid) {
  return der::decodeOID(e.whole, oid, 0) == 0;
}

// A builder keeps a failure until it is finished, so a b.fail() deep inside nested lambdas, such
// as the serial step of addTo, turns into an exception here or in placeAt.
std::vector<uint8_t> finished(DerBuilder& b) {
  std::vector<uint8_t> out;
  if (!b.finish(out)) fail("Invalid coding");
  return out;
}

// The counterpart of finished() for the public encode methods: the bytes go into the caller's
// buffer at pos and count receives their number.
void placeAt(DerBuilder& b, std::vector<uint8_t>& out, std::size_t pos, int32_t& count) {
  if (!b.finishAt(out, pos, count)) fail("Invalid coding");
}

// UTCTime for UTC years 1950-2049, GeneralizedTime otherwise, as certificates write validity.
void addTime(DerBuilder& b, TDateTime t) {
  // The year is judged in UTC because that is what gets written. At UTC+2, 01:00 on 1 January 2050
  // is still 23:00 on 31 December 2049, so it goes out as UTCTime.
  const int year = decodeDateTime(localTimeToUTC(t, true)).year;
  std::vector<uint8_t> bytes;
  int32_t count = 0;
  if (year >= 1950 && year <= 2049) {
    der::encodeUTCTime(t, bytes, count, 0);
  } else {
    der::encodeGeneralizedTime(t, bytes, count, 0);
  }
  // The encoder reports its length in count, so exactly that many bytes are passed on, whatever
  // the size of the vector.
  b.addRaw(std::span<const uint8_t>(bytes.data(), static_cast<std::size_t>(count)));
}

// Attribute = SEQUENCE { OID, SET { values } }, opened at pos: 0; -1 not a SEQUENCE or no SET;
// -2 the OID cannot be read.
int32_t openAttribute(std::span<const uint8_t> der, std::size_t pos, std::string& oid,
                      DerReader& values) {
  // On success, values stands at the first byte of the SET's content, ready for the caller to take
  // the attribute value. The empty span is a placeholder that takeHeader replaces.
  DerReader r(der);
  DerReader attr(std::span<const uint8_t>{});
  if (!r.seek(pos) || !der::takeHeader(r, der::kTagSequence, attr, kLen)) return -1;
  DerElement id;
  if (!take(attr, der::kTagOid, id) || !readOid(id, oid)) return -2;
  if (!der::takeHeader(attr, der::kTagSet, values, kLen)) return -1;
  return 0;
}

// The attribute at pos when its OID is expected: 0; -1, -2 as openAttribute; -3 another OID.
int32_t openAttributeOf(std::span<const uint8_t> der, std::size_t pos, std::string_view expected,
                        DerReader& values) {
  std::string oid;
  // Structural errors come first: -3 is returned only for an attribute that opened properly but
  // carries another OID.
  if (const int32_t rc = openAttribute(der, pos, oid, values); rc != 0) return rc;
  return oid == expected ? 0 : -3;
}

// A time-stamp attribute: the token is the SET's content as it stands. Codes as openAttributeOf.
int32_t readTimeStampToken(std::span<const uint8_t> der, std::size_t pos, std::string_view expected,
                           std::vector<uint8_t>& token) {
  DerReader values(std::span<const uint8_t>{});
  if (const int32_t rc = openAttributeOf(der, pos, expected, values); rc != 0) return rc;
  // Everything left in the SET is kept undecoded, so the token can later be written back byte for
  // byte with addRaw. An empty SET gives an empty token and still returns 0.
  const std::span<const uint8_t> rest = values.data().subspan(values.position());
  token.assign(rest.begin(), rest.end());
  return 0;
}

// The digest AlgorithmIdentifier: GOST 34.311 without parameters, the others with NULL.
void addDigestAlgorithm(DerBuilder& b, const std::string& oid) {
  // Without an OID the SEQUENCE is still written, but empty (30 00). read() accepts that form and
  // leaves fmdoid empty, so a signer with no digest algorithm survives a round trip.
  b.element(der::kTagSequence, [&] {
    if (oid.empty()) return;
    b.addOid(oid);
    if (oid != kOidGost34311) b.addNull();
  });
}

}  // namespace

TsignerInfo::TsignerInfo(Empty) {}

// Fills in the identifier and the algorithm only. Time, content type and digest are still unset,
// so fsignedattributes stays empty until the caller sets them and calls refreshSignedAttr().
TsignerInfo::TsignerInfo(const TX509Certificate& C, const std::string& signatureAlgorithm,
                         int32_t usePKID)
    : fsignatureAlgorithm(signatureAlgorithm.empty() ? kOidDstu4145Gost34311 : signatureAlgorithm) {
  if (usePKID != 0) {
    fversion = 1;
    // The serial is held as hex text, the form addTo() parses back into an integer.
    fserial = der::bigIntToHex(C.serialNumber());
    fdn = C.issuer();
    return;
  }
  const der::TX509Extensions* list = C.extensions();
  if (list == nullptr) fail("No extensions found");
  const der::TX509basicExtension* ski = list->findExtension(der::kOidSubjectKeyIdentifier);
  if (ski == nullptr) fail("No subject key idenfier extension");
  // Whatever the extension parser throws is turned into the same cmsexception message as a missing
  // extension, so callers see one error for both.
  try {
    fsid = der::TX509subjectKeyIdentifier(ski->value()).keyID();
  } catch (const std::exception&) {
    fail("No subject key idenfier extension");
  }
  fversion = 3;
}

// The signature is taken as the bare value: fdirty keeps its default of false, so addTo() wraps it
// in an OCTET STRING. The digest algorithm is not a parameter and stays empty until
// setmessageoid().
TsignerInfo::TsignerInfo(const std::string& contentType, std::span<const uint8_t> digest,
                         std::span<const uint8_t> keyId, const std::string& signatureAlgorithm,
                         std::span<const uint8_t> signature, TDateTime signingTime,
                         std::span<const uint8_t> timeStamp)
    : fversion(3),
      fsid(keyId.begin(), keyId.end()),
      fsigningtime(signingTime),
      contentoid(contentType),
      fmessagedigest(digest.begin(), digest.end()),
      fsignatureAlgorithm(signatureAlgorithm.empty() ? kOidDstu4145Gost34311 : signatureAlgorithm),
      fsignatureBody(signature.begin(), signature.end()),
      ftimestampsignature(timeStamp.begin(), timeStamp.end()) {
  buildValueAttributes();
}

// Works as the key identifier form above, but leaves fsid empty, which is what makes addTo() write
// issuer and serial. The serial must be hex text.
TsignerInfo::TsignerInfo(const std::string& contentType, std::span<const uint8_t> digest,
                         const der::TDistinguishedName& issuer, const std::string& serial,
                         const std::string& signatureAlgorithm, std::span<const uint8_t> signature,
                         TDateTime signingTime, std::span<const uint8_t> timeStamp)
    : fversion(1),
      fdn(issuer),
      fserial(serial),
      fsigningtime(signingTime),
      contentoid(contentType),
      fmessagedigest(digest.begin(), digest.end()),
      fsignatureAlgorithm(signatureAlgorithm.empty() ? kOidDstu4145Gost34311 : signatureAlgorithm),
      fsignatureBody(signature.begin(), signature.end()),
      ftimestampsignature(timeStamp.begin(), timeStamp.end()) {
  buildValueAttributes();
}

// A signer read directly is at depth 0; only decodeCounterSignature() passes a greater depth.
TsignerInfo::TsignerInfo(std::span<const uint8_t> der, std::size_t pos)
    : TsignerInfo(der, pos, 0) {}

TsignerInfo::TsignerInfo(std::span<const uint8_t> der, std::size_t pos, int depth) : depth_(depth) {
  // The test comes before any parsing, so nested input cannot drive the recursion without limit.
  // Depth 16 is still read, and 17 throws.
  if (depth > kMaxCounterSignatureDepth) fail("Invalid counter signatures");
  read(der, pos);
}

// Written out by hand because the unique_ptr members cannot be copied. The copy is deep: it shares
// no certificate identifier, policy or counter signature with the source. A member added to the
// class must be added here too, or copies will silently hold its default.
TsignerInfo::TsignerInfo(const TsignerInfo& signer)
    : fversion(signer.fversion),
      fsid(signer.fsid),
      fdn(signer.fdn),
      fserial(signer.fserial),
      fmdoid(signer.fmdoid),
      fsigningtime(signer.fsigningtime),
      contentoid(signer.contentoid),
      fmessagedigest(signer.fmessagedigest),
      ftimestampcontent(signer.ftimestampcontent),
      fsignatureAlgorithm(signer.fsignatureAlgorithm),
      fsignatureBody(signer.fsignatureBody),
      ftimestampsignature(signer.ftimestampsignature),
      fsignedattributes(signer.fsignedattributes),
      fdirty(signer.fdirty),
      depth_(signer.depth_) {
  for (const auto& id : signer.fesscertid)
    fesscertid.push_back(std::make_unique<TPKCS7ESSCertIDv2>(*id));
  if (signer.fsignaturepolicy)
    fsignaturepolicy = std::make_unique<TSignaturePolicyID>(*signer.fsignaturepolicy);
  // Each counter signature is copied by this same constructor, so the whole tree below it comes
  // along.
  for (const auto& cs : signer.fcountersignature)
    fcountersignature.push_back(std::make_unique<TsignerInfo>(*cs));
}

TsignerInfo::~TsignerInfo() = default;

void TsignerInfo::buildValueAttributes() {
  // A time of zero or less means that none is set. With all three values missing, no SET is built
  // and fsignedattributes stays empty, so addTo() leaves the [0] field out.
  if (fsigningtime <= 0 && contentoid.empty() && fmessagedigest.empty()) return;
  DerBuilder b;
  b.element(der::kTagSet, [&] {
    if (fsigningtime > 0) addSigningTime(b);
    if (!contentoid.empty()) addContentAttr(b);
    if (!fmessagedigest.empty()) addMessageDigestAttr(b);
  });
  fsignedattributes = finished(b);
}

void TsignerInfo::refreshSignedAttr() {
  // With no time, type or digest the existing SET is left as it is, even when certificate
  // identifiers, a policy or a content time stamp are held. Otherwise it is replaced outright. On
  // a signer that was read, this drops signed attributes read() has no field for and may change
  // the order, so a signature made over the earlier bytes no longer matches.
  if (fsigningtime <= 0 && contentoid.empty() && fmessagedigest.empty()) return;
  // The fixed order below, not sorted: signers and verifiers hash these exact bytes.
  DerBuilder b;
  b.element(der::kTagSet, [&] {
    if (fsigningtime > 0) addSigningTime(b);
    if (!contentoid.empty()) addContentAttr(b);
    if (!fmessagedigest.empty()) addMessageDigestAttr(b);
    if (!fesscertid.empty()) addEssCertidAttr(b);
    if (fsignaturepolicy) addSignaturePolicy(b);
    if (!ftimestampcontent.empty()) addContentTimeStampAttr(b);
  });
  fsignedattributes = finished(b);
}

// The flag decides how addTo() writes the value. With dirty false, AA BB goes out as 04 02 AA BB;
// with dirty true, the caller passes 04 02 AA BB and it is copied unchanged. A wrong flag gives a
// doubled or a missing OCTET STRING header.
void TsignerInfo::setSignatureBytes(std::span<const uint8_t> signature, bool dirty) {
  fsignatureBody.assign(signature.begin(), signature.end());
  fdirty = dirty;
}

// Null is ignored here, whereas in setSignaturePolicy() null removes the held policy. Neither call
// touches fsignedattributes; the change shows there after refreshSignedAttr().
void TsignerInfo::setEssCertId(std::unique_ptr<TPKCS7ESSCertIDv2> certid) {
  if (certid) fesscertid.push_back(std::move(certid));
}

void TsignerInfo::setSignaturePolicy(std::unique_ptr<TSignaturePolicyID> sigPolicy) {
  fsignaturepolicy = std::move(sigPolicy);
}

const TPKCS7ESSCertIDv2* TsignerInfo::getEssCertID(int32_t ind) const noexcept {
  // The negative test has to come before the cast, which would turn -1 into a huge index.
  if (ind < 0 || static_cast<std::size_t>(ind) >= fesscertid.size()) return nullptr;
  return fesscertid[static_cast<std::size_t>(ind)].get();
}

void TsignerInfo::addCounterSignature(const TsignerInfo& cs) {
  fcountersignature.push_back(std::make_unique<TsignerInfo>(cs));
}

TsignerInfo* TsignerInfo::geTsignerInfoAt(int32_t ind) noexcept {
  if (ind < 0 || static_cast<std::size_t>(ind) >= fcountersignature.size()) return nullptr;
  return fcountersignature[static_cast<std::size_t>(ind)].get();
}

const TsignerInfo* TsignerInfo::geTsignerInfoAt(int32_t ind) const noexcept {
  if (ind < 0 || static_cast<std::size_t>(ind) >= fcountersignature.size()) return nullptr;
  return fcountersignature[static_cast<std::size_t>(ind)].get();
}

bool TsignerInfo::sameEncoding(const TsignerInfo& other) const {
  // Both sides are encoded afresh, so the comparison covers every written field, unsigned
  // attributes included. Two signers that differ only in a time stamp or a nested counter
  // signature are not equal. A signer that cannot be encoded throws.
  const std::vector<uint8_t> a = encoded(), b = other.encoded();
  return !a.empty() && a == b;
}

// A match in the signer's own list ends the search after one removal. Only without one are the
// lists below searched, and then every branch is visited, so several branches can lose one entry
// each.
bool TsignerInfo::removeSigner(const TsignerInfo& signer) {
  for (auto it = fcountersignature.begin(); it != fcountersignature.end(); ++it) {
    if ((*it)->sameEncoding(signer)) {
      // Erasing invalidates the iterator, so the loop must not go on after it.
      fcountersignature.erase(it);
      return true;
    }
  }
  bool removed = false;
  // The recursive call stands on the left of || so that it still runs once removed is true;
  // swapped, the later branches would be skipped.
  for (auto& cs : fcountersignature) removed = cs->removeSigner(signer) || removed;
  return removed;
}

bool TsignerInfo::replaceSigner(const TsignerInfo& oldSigner, const TsignerInfo& newsigner) {
  for (auto it = fcountersignature.begin(); it != fcountersignature.end(); ++it) {
    if ((*it)->sameEncoding(oldSigner)) {
      fcountersignature.erase(it);
      fcountersignature.push_back(std::make_unique<TsignerInfo>(newsigner));
      return true;
    }
  }
  // Unlike removeSigner(), the search stops at the first branch that made a replacement, so at
  // most one entry changes in the whole tree.
  for (auto& cs : fcountersignature)
    if (cs->replaceSigner(oldSigner, newsigner)) return true;
  return false;
}

int32_t TsignerInfo::getAttrOID(std::span<const uint8_t> der, std::size_t pos, std::string& oid) {
  // Reads just as far as the OID and does not look at the SET. read() uses it to pick the decoder,
  // which then opens the attribute again in full.
  DerReader r(der);
  DerReader attr(std::span<const uint8_t>{});
  if (!r.seek(pos) || !der::takeHeader(r, der::kTagSequence, attr, kLen)) return -1;
  DerElement id;
  if (!take(attr, der::kTagOid, id) || !readOid(id, oid)) return -2;
  return 0;
}

// ---- attribute writers ----

void TsignerInfo::addSigningTime(DerBuilder& b) const {
  // Attribute writers share one shape, a SEQUENCE of the OID and a SET with the value. This one
  // does not test whether a time is set; the callers that build the SET do.
  b.element(der::kTagSequence, [&] {
    b.addOid(kOidSigningTime);
    b.element(der::kTagSet, [&] { addTime(b, fsigningtime); });
  });
}

void TsignerInfo::addContentAttr(DerBuilder& b) const {
  b.element(der::kTagSequence, [&] {
    b.addOid(kOidContentType);
    b.element(der::kTagSet, [&] { b.addOid(contentoid); });
  });
}

void TsignerInfo::addMessageDigestAttr(DerBuilder& b) const {
  b.element(der::kTagSequence, [&] {
    b.addOid(kOidMessageDigest);
    b.element(der::kTagSet, [&] { b.addOctetString(fmessagedigest); });
  });
}

void TsignerInfo::addEssCertidAttr(DerBuilder& b) const {
  // All held identifiers go into the one certs list of a single attribute, in the order they were
  // added.
  b.element(der::kTagSequence, [&] {
    b.addOid(kOidSigningCertificateV2);
    b.element(der::kTagSet, [&] {
      b.element(der::kTagSequence, [&] {    // SigningCertificateV2
        b.element(der::kTagSequence, [&] {  // certs
          for (const auto& id : fesscertid) id->addTo(b);
        });
      });
    });
  });
}

void TsignerInfo::addSignaturePolicy(DerBuilder& b) const {
  // Dereferences the policy without a test, so callers must make sure that one is held, as
  // refreshSignedAttr() and encodeSignaturePolicy() do.
  b.element(der::kTagSequence, [&] {
    b.addOid(kOidSignaturePolicy);
    b.element(der::kTagSet, [&] { fsignaturepolicy->addTo(b); });
  });
}

void TsignerInfo::addContentTimeStampAttr(DerBuilder& b) const {
  b.element(der::kTagSequence, [&] {
    b.addOid(kOidContentTimeStamp);
    // The token is already complete DER, so it is added raw; addOctetString would put a header
    // around it that readTimeStampToken() would then return as part of the token.
    b.element(der::kTagSet, [&] { b.addRaw(ftimestampcontent); });
  });
}

void TsignerInfo::addSignatureTimeStampAttr(DerBuilder& b) const {
  b.element(der::kTagSequence, [&] {
    b.addOid(kOidSignatureTimeStamp);
    b.element(der::kTagSet, [&] { b.addRaw(ftimestampsignature); });
  });
}

void TsignerInfo::addCounterSignature(DerBuilder& b) const {
  // addTo() calls this without a test of its own when only a time stamp is held, and this return
  // keeps an empty attribute out of the output.
  if (fcountersignature.empty()) return;
  b.element(der::kTagSequence, [&] {
    b.addOid(kOidCounterSignature);
    b.element(der::kTagSet, [&] {
      // Each counter signature in an OCTET STRING of its own, as stored files carry them.
      for (const auto& cs : fcountersignature)
        b.element(der::kTagOctetString, [&] { cs->addTo(b); });
    });
  });
}

// Each use defines one public encode method around the private writer of the same attribute.
// encodeSignaturePolicy() is written separately because its writer needs a policy to be present.
#define PKIT_ATTRIBUTE_WRITER(name, adder)                                                   \
  void TsignerInfo::name(std::vector<uint8_t>& out, std::size_t pos, int32_t& count) const { \
    DerBuilder b;                                                                            \
    adder(b);                                                                                \
    placeAt(b, out, pos, count);                                                             \
  }
PKIT_ATTRIBUTE_WRITER(encodeSigningTime, addSigningTime)
PKIT_ATTRIBUTE_WRITER(encodeContentAttr, addContentAttr)
PKIT_ATTRIBUTE_WRITER(encodeMessageDigestAttr, addMessageDigestAttr)
PKIT_ATTRIBUTE_WRITER(encodeEssCertidAttr, addEssCertidAttr)
PKIT_ATTRIBUTE_WRITER(encodeContentTimeStampAttr, addContentTimeStampAttr)
PKIT_ATTRIBUTE_WRITER(encodeSignatureTimeStampAttr, addSignatureTimeStampAttr)
PKIT_ATTRIBUTE_WRITER(encodeCounterSignature, addCounterSignature)
#undef PKIT_ATTRIBUTE_WRITER

void TsignerInfo::encodeSignaturePolicy(std::vector<uint8_t>& out, std::size_t pos,
                                        int32_t& count) const {
  // Without a policy, count is 0 and out is left untouched, which callers can take as nothing
  // written.
  count = 0;
  if (!fsignaturepolicy) return;
  DerBuilder b;
  addSignaturePolicy(b);
  placeAt(b, out, pos, count);
}

// ---- attribute readers ----

int32_t TsignerInfo::decodeSigningTime(std::span<const uint8_t> der, std::size_t pos) {
  DerReader values(std::span<const uint8_t>{});
  if (const int32_t rc = openAttributeOf(der, pos, kOidSigningTime, values); rc != 0) return rc;
  uint8_t tag = 0;
  if (!values.peek(tag)) return -2;
  TDateTime t = 0;
  // Only the GeneralizedTime tag is recognised by name. Any other tag goes to the UTCTime decoder,
  // and its error becomes -2. The field is assigned after success, so a failed read keeps the
  // earlier time.
  const int32_t rc = tag == der::kTagGeneralizedTime
                         ? der::decodeGeneralizedTime(values.data(), t, values.position())
                         : der::decodeUTCTime(values.data(), t, values.position());
  if (rc != 0) return -2;
  fsigningtime = t;
  return 0;
}

int32_t TsignerInfo::decodeContentAttr(std::span<const uint8_t> der, std::size_t pos) {
  DerReader values(std::span<const uint8_t>{});
  if (const int32_t rc = openAttributeOf(der, pos, kOidContentType, values); rc != 0) return rc;
  DerElement type;
  std::string value;
  if (!take(values, der::kTagOid, type) || !readOid(type, value)) return -2;
  contentoid = value;
  return 0;
}

int32_t TsignerInfo::decodeMessageDigestattr(std::span<const uint8_t> der, std::size_t pos) {
  DerReader values(std::span<const uint8_t>{});
  if (const int32_t rc = openAttributeOf(der, pos, kOidMessageDigest, values); rc != 0) return rc;
  DerElement digest;
  // A value that is no OCTET STRING has its own code, -4, apart from the codes of openAttributeOf.
  if (!take(values, der::kTagOctetString, digest)) return -4;
  fmessagedigest.assign(digest.content.begin(), digest.content.end());
  return 0;
}

int32_t TsignerInfo::decodeEssCertidAttr(std::span<const uint8_t> der, std::size_t pos) {
  DerReader values(std::span<const uint8_t>{});
  if (openAttributeOf(der, pos, kOidSigningCertificateV2, values) != 0) return -1;
  DerReader signingCert(std::span<const uint8_t>{});
  DerReader certs(std::span<const uint8_t>{});
  if (!der::takeHeader(values, der::kTagSequence, signingCert, kLen) ||
      !der::takeHeader(signingCert, der::kTagSequence, certs, kLen))
    return -1;
  // The identifiers are gathered in a local list and moved over only when all of them were read,
  // so an error halfway adds none. They are appended to those already held, so a second such
  // attribute extends the list.
  std::vector<std::unique_ptr<TPKCS7ESSCertIDv2>> read;
  while (!certs.atEnd()) {
    DerElement id;
    if (!take(certs, der::kTagSequence, id)) return -1;
    try {
      read.push_back(std::make_unique<TPKCS7ESSCertIDv2>(id.whole, 0));
    } catch (const std::exception&) {
      return -1;
    }
  }
  for (auto& id : read) fesscertid.push_back(std::move(id));
  return 0;
}

int32_t TsignerInfo::decodeSignaturePolicy(std::span<const uint8_t> der, std::size_t pos) {
  DerReader values(std::span<const uint8_t>{});
  if (openAttributeOf(der, pos, kOidSignaturePolicy, values) != 0) return -1;
  DerElement policy;
  if (!take(values, der::kTagSequence, policy)) return -1;
  // The parser's exceptions become -1, in keeping with the return codes of the other readers, and
  // the earlier policy stays in place.
  try {
    fsignaturepolicy = std::make_unique<TSignaturePolicyID>(policy.whole, 0);
  } catch (const std::exception&) {
    return -1;
  }
  return 0;
}

int32_t TsignerInfo::decodeContentTimeStampAttr(std::span<const uint8_t> der, std::size_t pos) {
  return readTimeStampToken(der, pos, kOidContentTimeStamp, ftimestampcontent);
}

int32_t TsignerInfo::decodeSignatureTimeStampAttr(std::span<const uint8_t> der, std::size_t pos) {
  return readTimeStampToken(der, pos, kOidSignatureTimeStamp, ftimestampsignature);
}

int32_t TsignerInfo::decodeCounterSignature(std::span<const uint8_t> der, std::size_t pos) {
  DerReader values(std::span<const uint8_t>{});
  if (const int32_t rc = openAttributeOf(der, pos, kOidCounterSignature, values); rc != 0)
    return rc;
  // Replaces the held list, where decodeEssCertidAttr() appends. A malformed wrapper returns -1,
  // but an error inside a nested SignerInfo leaves as an exception; in both cases the old list is
  // kept.
  std::vector<std::unique_ptr<TsignerInfo>> read;
  while (!values.atEnd()) {
    DerElement wrapped;
    if (!take(values, der::kTagOctetString, wrapped)) return -1;
    // The content of the OCTET STRING is itself a SignerInfo starting at offset 0. The constructor
    // with a depth is private and out of reach of make_unique, hence the plain new. Adding 1 to
    // the depth is what makes the nesting limit work.
    read.push_back(std::unique_ptr<TsignerInfo>(new TsignerInfo(wrapped.content, 0, depth_ + 1)));
  }
  fcountersignature = std::move(read);
  return 0;
}

// ---- SignerInfo ----

void TsignerInfo::read(std::span<const uint8_t> der, std::size_t pos) {
  // r is confined to the content of the SignerInfo SEQUENCE and moves forward through it, so the
  // steps below must keep the order of the fields in the encoding.
  DerReader outer(der);
  DerReader r(std::span<const uint8_t>{});
  if (!outer.seek(pos) || !der::takeHeader(outer, der::kTagSequence, r, kLen))
    fail("Invalid encoding: initial tag");

  DerElement version;
  if (!take(r, der::kTagInteger, version)) fail("Invalid encoding: version tag");
  // The version is only checked and stored. Which identifier is read depends on the tag that
  // follows, and addTo() derives the version it writes from fsid.
  if (version.content.size() != 1 || (version.content[0] != 1 && version.content[0] != 3))
    fail("Invalid version");
  fversion = version.content[0];

  uint8_t tag = 0;
  if (!r.peek(tag)) fail("Invalid encoding: id or dn-serial");
  if (tag == der::contextConstructed(0)) {
    DerReader sid(std::span<const uint8_t>{});
    DerElement keyId;
    if (!der::takeHeader(r, tag, sid, kLen) || !take(sid, der::kTagOctetString, keyId))
      fail("Invalid encoding: pkid tag");
    fsid.assign(keyId.content.begin(), keyId.content.end());
  } else if (tag == der::contextTag(0)) {
    // The subjectKeyIdentifier choice as CMS defines it, IMPLICIT: the content is the key
    // identifier itself. The constructed form above is what this system writes.
    DerElement keyId;
    if (!take(r, tag, keyId)) fail("Invalid encoding: pkid tag");
    // The form is not remembered: 80 02 AB CD is written back by addTo() as A0 04 04 02 AB CD.
    fsid.assign(keyId.content.begin(), keyId.content.end());
  } else if (tag == der::kTagSequence) {
    DerReader ias(std::span<const uint8_t>{});
    if (!der::takeHeader(r, tag, ias, kLen)) fail("Invalid encoding: issuer-serial tag");
    DerElement name;
    if (!take(ias, der::kTagSequence, name)) fail("Invalid encoding: issuer-serial tag");
    (void)der::decodeDN(name.whole, fdn, 0);  // its result is not checked, as for any reader
    DerElement serial;
    // The position is noted before the element is taken because decodeBigInteger starts at the
    // INTEGER's tag, while take() has already moved past it.
    const std::size_t serialAt = ias.position();
    if (!take(ias, der::kTagInteger, serial)) fail("Invalid encoding: serial tag");
    TBigInt value;
    if (der::decodeBigInteger(ias.data(), value, serialAt) != 0) fail("Invalid serial");
    fserial = der::bigIntToHex(value);
  } else {
    fail("Invalid encoding: id or dn-serial");
  }

  DerElement digestAlg;
  if (!take(r, der::kTagSequence, digestAlg)) fail("Invalid encoding: digest");
  // An empty SEQUENCE leaves fmdoid empty instead of failing. Parameters after the OID are not
  // examined, so NULL and no parameters read alike.
  if (!digestAlg.content.empty()) {
    DerReader alg(digestAlg.content);
    DerElement id;
    if (!take(alg, der::kTagOid, id) || !readOid(id, fmdoid)) fail("Invalid digest oid");
  }

  // Signed attributes are optional: at the end of the data, or with another tag, fsignedattributes
  // stays empty and reading goes on with the signature algorithm.
  if (r.peek(tag) && tag == kSignedAttrsTag) {
    DerElement attrs;
    if (!take(r, kSignedAttrsTag, attrs)) fail("Invalid signed attributes");
    DerBuilder set;
    // Only the tag changes, from A0 to 31; the content stays exactly as it arrived. A signature is
    // checked over these bytes, so they are kept and not rebuilt from the decoded values.
    set.addRetagged(der::kTagSet, attrs.whole);
    fsignedattributes = finished(set);
    DerReader list(attrs.content);
    while (!list.atEnd()) {
      // Each attribute is taken whole first, so the loop always moves on or stops.
      DerElement attr;
      std::string oid;
      if (!take(list, der::kTagSequence, attr) || getAttrOID(attr.whole, 0, oid) != 0)
        fail("Invalid signed attributes");
      const std::span<const uint8_t> a = attr.whole;
      // An attribute with an OID not listed here is passed over without error. It is not lost,
      // since its bytes remain in fsignedattributes and are written out with them.
      if (oid == kOidSigningTime) {
        if (decodeSigningTime(a, 0) != 0) fail("Invalid signing time");
      } else if (oid == kOidContentType) {
        if (decodeContentAttr(a, 0) != 0) fail("Invalid content type");
      } else if (oid == kOidSigningCertificateV2) {
        if (decodeEssCertidAttr(a, 0) != 0) fail("Invalid ESS signing type");
      } else if (oid == kOidSignaturePolicy) {
        if (decodeSignaturePolicy(a, 0) != 0) fail("Invalid policy signing type");
      } else if (oid == kOidContentTimeStamp) {
        if (decodeContentTimeStampAttr(a, 0) != 0) fail("Invalid content time stamp  type");
      } else if (oid == kOidMessageDigest) {
        if (decodeMessageDigestattr(a, 0) != 0) fail("Invalid digest attribute");
      }
    }
  }

  DerReader sigAlg(std::span<const uint8_t>{});
  // Only the algorithm's OID is kept. Parameters are not examined, and addTo() writes the OID
  // alone.
  if (!der::takeHeader(r, der::kTagSequence, sigAlg, kLen)) fail("Invalid algorithm ID");
  DerElement sigOid;
  if (!take(sigAlg, der::kTagOid, sigOid) || !readOid(sigOid, fsignatureAlgorithm))
    fail("Invalid algorithm OID");

  DerElement signature;
  if (!take(r, der::kTagOctetString, signature)) fail("Invalid signature data");
  // Suppose the algorithm is DSTU 4145. If the field is 04 40 and 64 bytes that do not begin with
  // 04, all 66 bytes are stored and written back raw. If it is 04 42 04 40 and 64 bytes, the inner
  // 66 are stored and wrapped again on writing. Both give the caller a value starting with 04 40.
  // The test for empty content must come first, as it guards content[0].
  if (fsignatureAlgorithm == kOidDstu4145Gost34311 &&
      (signature.content.empty() || signature.content[0] != der::kTagOctetString)) {
    // A DSTU 4145 signature is always handed out in its OCTET STRING form.
    fsignatureBody.assign(signature.whole.begin(), signature.whole.end());
    fdirty = true;
  } else {
    fsignatureBody.assign(signature.content.begin(), signature.content.end());
    fdirty = false;
  }

  if (r.peek(tag) && tag == kUnsignedAttrsTag) {
    DerElement attrs;
    if (!take(r, kUnsignedAttrsTag, attrs)) fail("Invalid unsigned attributes tag");
    DerReader list(attrs.content);
    while (!list.atEnd()) {
      DerElement attr;
      std::string oid;
      if (!take(list, der::kTagSequence, attr) || getAttrOID(attr.whole, 0, oid) != 0)
        fail("Invalid unsigned attributes tag");
      // Here an unknown OID is an error, unlike among the signed attributes. addTo() rebuilds this
      // part from the time stamp and counter signature fields, so an attribute with no field would
      // vanish on writing.
      if (oid == kOidSignatureTimeStamp) {
        if (decodeSignatureTimeStampAttr(attr.whole, 0) != 0) fail("Invalid timestamp");
      } else if (oid == kOidCounterSignature) {
        if (decodeCounterSignature(attr.whole, 0) != 0) fail("Invalid counter signatures");
      } else {
        fail("Invalid unsigned attributes");
      }
    }
  }
}

// The key identifier takes precedence: when fsid is filled, version 3 is written and issuer and
// serial are ignored. With fsid and fserial both empty, no identifier is written at all.
void TsignerInfo::addTo(DerBuilder& b) const {
  b.element(der::kTagSequence, [&] {
    b.addUnsignedInteger(uint64_t{fsid.empty() ? 1u : 3u});
    if (!fsid.empty()) {
      b.element(der::contextConstructed(0), [&] { b.addOctetString(fsid); });
    } else if (!fserial.empty()) {
      b.element(der::kTagSequence, [&] {
        der::addDN(b, fdn);  // a name that cannot be written fails the builder
        TBigInt serial;
        der::hexToBigInt(fserial, serial);
        // Rounds the bit count up to whole bytes: a 9-bit serial needs (9 + 7) / 8 = 2 bytes, and
        // an 8-bit one needs 1.
        std::vector<uint8_t> be((IBitSize(serial) + 7) / 8);
        if (!IStoreToBufBE(serial, be)) b.fail();
        b.addUnsignedInteger(be);
      });
    }
    addDigestAlgorithm(b, fmdoid);
    // The stored SET is written, not the separate values, so a setter called without
    // refreshSignedAttr() has no effect on the output.
    if (!fsignedattributes.empty()) {
      // [0] IMPLICIT: the SET with its tag changed.
      b.addRetagged(kSignedAttrsTag, fsignedattributes);
    }
    b.element(der::kTagSequence, [&] { b.addOid(fsignatureAlgorithm); });
    // A signer that has not been signed yet is written without the signature field.
    if (!fsignatureBody.empty()) {
      if (fdirty) {
        b.addRaw(fsignatureBody);
      } else {
        b.addOctetString(fsignatureBody);
      }
    }
    // Tested here because the element would otherwise be written even with nothing in it, as an
    // empty A1 field.
    if (!ftimestampsignature.empty() || !fcountersignature.empty()) {
      b.element(kUnsignedAttrsTag, [&] {
        if (!ftimestampsignature.empty()) addSignatureTimeStampAttr(b);
        addCounterSignature(b);
      });
    }
  });
}

// Gives the same bytes as encode() in a vector of their own; sameEncoding() compares signers by
// them.
std::vector<uint8_t> TsignerInfo::encoded() const {
  DerBuilder b;
  addTo(b);
  return finished(b);
}

void TsignerInfo::encode(std::vector<uint8_t>& out, std::size_t pos, int32_t& count) const {
  DerBuilder b;
  addTo(b);
  placeAt(b, out, pos, count);
}

}  // namespace pkit
