/*
 * Reads X.509 certificates into fields and writes them back from those fields. Decoding cuts the
 * certificate into body, outer algorithm and signature, keeps the exact bytes of each, and then
 * runs the body through the same decode that a standalone body uses. Encoding goes the other way
 * through encodeBody, which both getEncoded methods share, so its result can differ from the bytes
 * that were read. Decoding helpers report failure as false, which the constructors turn into
 * x509exception, while encoding reports failure as length 0. Validity is held as UTC instants and
 * local times are converted on the way in.
 */
#include "pki/certificate.h"

#include <algorithm>
#include <string_view>

#include "der/builder.h"
#include "der/codec_helpers.h"
#include "der/constraint_extensions.h"
#include "der/extension.h"
#include "der/reader.h"
#include "pki/certificate_signing.h"
#include "platform/text.h"
#include "pubkey/oids.h"

namespace pkit {
namespace {

using der::DerBuilder;
using der::DerElement;
using der::DerReader;
using der::kTagBitString;
using der::kTagInteger;
using der::kTagOctetString;
using der::kTagOid;
using der::kTagSequence;

// Certificates with many extensions can pass 64 KiB; four length bytes are plenty and every
// length is still checked against what remains.
constexpr unsigned kMaxLengthBytes = 4;
// Context tags 0 and 3 in constructed form, the bytes A0 and A3.
constexpr uint8_t kTagVersion = der::contextConstructed(0);
constexpr uint8_t kTagExtensions = der::contextConstructed(3);
constexpr std::string_view kBasicConstraintsOid = "2.5.29.19";

struct AlgorithmNameRow {
  std::string_view oid;
  std::u16string_view ukrainian;
  std::u16string_view russian;
};

// Searched from the top by exact OID text, so the first matching row wins and an OID without a row
// gets the unknown-algorithm name.
constexpr AlgorithmNameRow kAlgorithmNames[] = {
    {kOidDstu4145Gost34311, u"ДСТУ 4145 (поліноміальний базис)+ ГОСТ 34.311",
     u"ДСТУ 4145 (полиномиальный базис)+ ГОСТ 34.311"},
    {kOidDstu4145OnbGost34311, u"ДСТУ 4145 (ОНБ)+ ГОСТ 34.311", u"ДСТУ 4145 (ОНБ)+ ГОСТ 34.311"},
    {kOidDstu4145Rhash256, u"ДСТУ 4145 (поліноміальний базис)+ Rhash256",
     u"ДСТУ 4145 (полиномиальный базис)+ Rhash256"},
    {kOidDstu4145Sha1, u"ДСТУ 4145 (поліноміальний базис)+ SHA1",
     u"ДСТУ 4145 (полиномиальный базис)+ SHA1"},
    {kOidDstu4145Sha256, u"ДСТУ 4145 (поліноміальний базис)+ SHA256",
     u"ДСТУ 4145 (полиномиальный базис)+ SHA256"},
    {kOidDstu4145Sha384, u"ДСТУ 4145 (поліноміальний базис)+ SHA384",
     u"ДСТУ 4145 (полиномиальный базис)+ SHA384"},
    {kOidDstu4145Sha512, u"ДСТУ 4145 (поліноміальний базис)+ SHA512",
     u"ДСТУ 4145 (полиномиальный базис)+ SHA512"},
    {kOidDstu4145OnbRhash256, u"ДСТУ 4145 (ОНБ)+ Rhash256", u"ДСТУ 4145 (ОНБ)+ Rhash256"},
    {kOidDstu4145OnbSha1, u"ДСТУ 4145 (ОНБ)+ SHA1", u"ДСТУ 4145 (ОНБ)+ SHA1"},
    {kOidDstu4145OnbSha256, u"ДСТУ 4145 (ОНБ)+ SHA256", u"ДСТУ 4145 (ОНБ)+ SHA256"},
    {kOidDstu4145OnbSha384, u"ДСТУ 4145 (ОНБ)+ SHA384", u"ДСТУ 4145 (ОНБ)+ SHA384"},
    {kOidDstu4145OnbSha512, u"ДСТУ 4145 (ОНБ)+ SHA512", u"ДСТУ 4145 (ОНБ)+ SHA512"},
    {kOidGost34310, u"ГОСТ 34.310 + ГОСТ 34.311", u"ГОСТ 34.310 + ГОСТ 34.311"},
    {kOidGost2001, u"Р 34.10 -2001 + ГОСТ 34.311", u"Р 34.10 -2001 + ГОСТ 34.311"},
    {kOidRsaMd5, u"RSA + MD5", u"RSA + MD5"},
    {kOidRsaSha1, u"RSA + SHA1", u"RSA + SHA1"},
    // RSA with SHA-256 and SHA-512 are told apart from unknown algorithms, in the style of
    // the rows around them.
    {kOidRsaSha256, u"RSA + SHA256", u"RSA + SHA256"},
    {kOidRsaSha512, u"RSA + SHA512", u"RSA + SHA512"},
    {kOidDsaSha1, u"DSA + SHA1", u"DSA + SHA1"},
    {kOidEcdsaRecommended, u"ECDSA + recommended hash-function",
     u"ECDSA + recommended hash-function"},
    {kOidEcdsaSha1, u"ECDSA + SHA1", u"ECDSA + SHA1"},
    {kOidEcdsaSha256, u"ECDSA + SHA256", u"ECDSA + SHA256"},
    {kOidEcdsaSha384, u"ECDSA + SHA384", u"ECDSA + SHA384"},
    {kOidEcdsaSha512, u"ECDSA + SHA512", u"ECDSA + SHA512"},
};
constexpr std::u16string_view kUnknownUkrainian = u"невідомий алгоритм";
constexpr std::u16string_view kUnknownRussian = u"неизвестный алгоритм";

// The OID of an AlgorithmIdentifier whose content is given; false when it is unreadable.
bool algorithmOid(const DerElement& alg, std::string& oid) {
  // Reads just the OID, the first element inside the identifier. Parameters after it are neither
  // read nor refused here.
  DerReader r(alg.content);
  DerElement e;
  return der::takeElement(r, kTagOid, e, kMaxLengthBytes) && der::decodeOID(e.whole, oid, 0) == 0;
}

// The bytes of a writer of the (value, out, count, start) shape.
template <typename Writer>
bool written(Writer&& writer, std::vector<uint8_t>& out) {
  // The writers report failure through the count, so zero or less means nothing usable was
  // written. On success the buffer is cut to the count, because callers add it whole.
  int32_t count = 0;
  writer(out, count);
  if (count <= 0) return false;
  out.resize(static_cast<std::size_t>(count));
  return true;
}

// A name that cannot be encoded marks the builder as failed instead of returning a status;
// encodeBody learns of it from finish.
void addName(DerBuilder& b, const der::TDistinguishedName& name) {
  std::vector<uint8_t> bytes;
  if (!written([&](std::vector<uint8_t>& out, int32_t& n) { der::encodeDN(name, out, n, 0); },
               bytes))
    b.fail();
  b.addRaw(bytes);
}

// Grows the buffer when needed but never shrinks it. Three bytes at position 2 of an empty buffer
// give size 5, while in a buffer of 10 the size stays 10, so callers need the separate length to
// know where the data ends.
void copyTo(std::span<const uint8_t> from, std::vector<uint8_t>& buffer, std::size_t position) {
  if (buffer.size() < position + from.size()) buffer.resize(position + from.size());
  std::copy(from.begin(), from.end(), buffer.begin() + static_cast<std::ptrdiff_t>(position));
}

}  // namespace

// ---- TX509tbsCertificate ----

TX509tbsCertificate::TX509tbsCertificate(Empty) : fSerialNumber(IAlloc()) {}

// Converts the local validity to UTC and hands over to the constructor below, so the argument
// checks exist once.
TX509tbsCertificate::TX509tbsCertificate(const TBigInt& serialNumber,
                                         const std::string& signatureOid,
                                         const der::TDistinguishedName& issuer,
                                         const der::Tvalidity& validity,
                                         const der::TDistinguishedName& subject,
                                         std::span<const uint8_t> spki, int32_t spkiLength,
                                         const der::TX509Extensions* extensions, int32_t version)
    : TX509tbsCertificate(serialNumber, signatureOid, issuer, der::validityToUTC(validity), subject,
                          spki, spkiLength, extensions, version) {}

TX509tbsCertificate::TX509tbsCertificate(const TBigInt& serialNumber,
                                         const std::string& signatureOid,
                                         const der::TDistinguishedName& issuer,
                                         const der::UtcValidity& validity,
                                         const der::TDistinguishedName& subject,
                                         std::span<const uint8_t> spki, int32_t spkiLength,
                                         const der::TX509Extensions* extensions, int32_t version)
    : TX509tbsCertificate(Empty{}) {
  // All arguments are checked before a field is set. Version 2 is refused, and so is a notBefore
  // equal to notAfter. The two spkiLength tests also guard the first() call below, which needs a
  // length within the span.
  if ((version != 1 && version != 3) || (version == 1 && extensions != nullptr) ||
      (version == 3 && extensions == nullptr) || !(validity.notBefore < validity.notAfter) ||
      spkiLength < 0 || static_cast<std::size_t>(spkiLength) > spki.size())
    throw x509exception(kX509Exception);
  fVersion = version;
  // Copies the value into the number this object allocated, so the caller's serial may change or
  // go away afterwards.
  IAssign(*fSerialNumber, serialNumber);
  fSignatureOid = signatureOid;
  fIssuer = issuer;
  fValidity = validity;
  fSubject = subject;
  const auto key = spki.first(static_cast<std::size_t>(spkiLength));
  fSubjectPublicKeyInfo.assign(key.begin(), key.end());
  if (extensions) fExtensions = std::make_unique<der::TX509Extensions>(*extensions);
}

// fissuerbinary is left out, so issuerBytes() of a copy is empty even when the source was decoded;
// the decoded issuer() is carried over.
TX509tbsCertificate::TX509tbsCertificate(const TX509tbsCertificate& tbs)
    : TX509tbsCertificate(Empty{}) {
  fVersion = tbs.fVersion;
  IAssign(*fSerialNumber, *tbs.fSerialNumber);
  fSignatureOid = tbs.fSignatureOid;
  fIssuer = tbs.fIssuer;
  fValidity = tbs.fValidity;
  fSubject = tbs.fSubject;
  fSubjectPublicKeyInfo = tbs.fSubjectPublicKeyInfo;
  // A new list is made, as each certificate owns its own; a null list stays null.
  if (tbs.fExtensions) fExtensions = std::make_unique<der::TX509Extensions>(*tbs.fExtensions);
}

TX509tbsCertificate::TX509tbsCertificate(std::span<const uint8_t> der, std::size_t position)
    : TX509tbsCertificate(Empty{}) {
  if (!decode(der, position)) throw x509exception(kX509DecodingError);
}

TX509tbsCertificate::~TX509tbsCertificate() = default;

// Reads the body's elements in their fixed order and stores each field as soon as it is read. On
// false the object may therefore be partly filled, which is why both decoding constructors throw.
bool TX509tbsCertificate::decode(std::span<const uint8_t> bytes, std::size_t position) {
  DerReader outer(bytes);
  DerReader r({});
  if (!outer.seek(position) || !der::takeHeader(outer, kTagSequence, r, kMaxLengthBytes))
    return false;

  uint8_t tag = 0;
  // Version 1 is the default of the standard, so a body without the A0 element keeps it.
  fVersion = 1;
  if (r.peek(tag) && tag == kTagVersion) {
    // Exactly A0 03 02 01 v.
    std::span<const uint8_t> v;
    if (!r.readBytes(5, v) || v[1] != 0x03 || v[2] != kTagInteger || v[3] != 0x01) return false;
    // The encoded number is the version minus one: 0 reads as version 1 and 2 as version 3. A 1,
    // meaning version 2, is refused, matching the constructor from values.
    if (v[4] == 0)
      fVersion = 1;
    else if (v[4] == 2)
      fVersion = 3;
    else
      return false;
  }

  DerElement serial;
  if (!der::takeElement(r, kTagInteger, serial, kMaxLengthBytes) ||
      der::decodeBigInteger(serial.whole, *fSerialNumber, 0) != 0)
    return false;

  DerElement alg;
  if (!der::takeElement(r, kTagSequence, alg, kMaxLengthBytes) || !algorithmOid(alg, fSignatureOid))
    return false;

  // Each Name is decoded from its own element, however long it is.
  DerElement issuer;
  if (!der::takeElement(r, kTagSequence, issuer, kMaxLengthBytes) ||
      der::decodeDN(issuer.whole, fIssuer, 0) != 0)
    return false;
  // The issuer's own bytes are kept beside the decoded name, since encoding the name again need
  // not give the same bytes.
  fissuerbinary.assign(issuer.whole.begin(), issuer.whole.end());

  DerElement validity;
  if (!der::takeElement(r, kTagSequence, validity, kMaxLengthBytes) ||
      der::decodeValidityUTC(validity.whole, fValidity, 0) != 0)
    return false;

  DerElement subject;
  if (!der::takeElement(r, kTagSequence, subject, kMaxLengthBytes) ||
      der::decodeDN(subject.whole, fSubject, 0) != 0)
    return false;

  DerElement spki;
  if (!der::takeElement(r, kTagSequence, spki, kMaxLengthBytes)) return false;
  // The key element is stored whole and not interpreted here; its tag and length are part of what
  // publicKeyInfo() returns.
  fSubjectPublicKeyInfo.assign(spki.whole.begin(), spki.whole.end());

  fExtensions.reset();
  // No extensions leaves the pointer null, which encodeBody and CA() tell apart from an empty
  // list.
  if (r.atEnd()) return true;
  DerElement ext;
  // Whatever follows the key must be the A3 element. The unique identifiers the standard allows in
  // this place, under tags 1 and 2, are not read, and a body carrying them fails.
  if (!der::takeElement(r, kTagExtensions, ext, kMaxLengthBytes)) return false;
  // An empty list is written as A3 00; read it back as one.
  if (ext.content.empty()) {
    fExtensions = std::make_unique<der::TX509Extensions>();
    return true;
  }
  try {
    // Only the list's own exception becomes a false result; others, such as a failed allocation,
    // pass to the caller.
    fExtensions = std::make_unique<der::TX509Extensions>(ext.content, 0);
  } catch (const der::extensionexception&) {
    return false;
  }
  return true;
}

bool TX509tbsCertificate::encodeBody(std::vector<uint8_t>& out) const {
  std::vector<uint8_t> serial;
  std::vector<uint8_t> validity;
  // Serial and validity are encoded ahead of the builder because their writers report failure
  // through a count, and stopping here leaves out untouched.
  const bool fieldsOk = written([&](std::vector<uint8_t>& o,
                                    int32_t& n) { der::encodeBigInteger(*fSerialNumber, o, n, 0); },
                                serial) &&
                        written([&](std::vector<uint8_t>& o,
                                    int32_t& n) { der::encodeValidityUTC(fValidity, o, n, 0); },
                                validity);
  if (!fieldsOk) return false;

  DerBuilder b;
  b.element(kTagSequence, [&] {
    // The version is written in every case, as one less than fVersion: version 3 gives A0 03 02 01
    // 02 and version 1 gives A0 03 02 01 00, both of which decode accepts.
    b.element(kTagVersion, [&] { b.addUnsignedInteger(static_cast<uint64_t>(fVersion - 1)); });
    b.addRaw(serial);
    b.element(kTagSequence, [&] { b.addOid(fSignatureOid); });
    addName(b, fIssuer);
    b.addRaw(validity);
    addName(b, fSubject);
    b.addRaw(fSubjectPublicKeyInfo);
    if (fExtensions) b.element(kTagExtensions, [&] { fExtensions->getEncoded(b); });
  });
  // Reports failures collected along the way, including a name that addName could not encode.
  return b.finish(out);
}

void TX509tbsCertificate::getEncoded(std::vector<uint8_t>& buffer, int32_t position,
                                     int32_t& length) const {
  length = 0;
  std::vector<uint8_t> body;
  // The sign test comes before the cast below, where -1 would turn into a huge offset.
  if (position < 0 || !encodeBody(body)) return;
  copyTo(body, buffer, static_cast<std::size_t>(position));
  length = static_cast<int32_t>(body.size());
}

bool TX509tbsCertificate::checkValidity(TDateTime d) const {
  return checkValidityUTC(localTimeToUTC(d, true));
}

bool TX509tbsCertificate::checkValidityUTC(TDateTime utc) const noexcept {
  return fValidity.notBefore <= utc && utc <= fValidity.notAfter;
}

// A buffer longer than the key keeps its old tail, so the key's length comes from
// SubjectPublickeyInfolength().
void TX509tbsCertificate::getPublicKeyInfo(std::vector<uint8_t>& buffer) const {
  copyTo(fSubjectPublicKeyInfo, buffer, 0);
}

void TX509tbsCertificate::getIssuerBinary(std::vector<uint8_t>& buffer,
                                          std::size_t position) const {
  copyTo(fissuerbinary, buffer, position);
}

std::u16string signatureAlgorithmName(std::string_view oid, int32_t lng) {
  // The language is checked first: 2 gives an empty text even for a known OID, while 1 with an
  // unknown OID gives the Russian unknown-algorithm name.
  if (lng != 0 && lng != 1) return {};
  for (const AlgorithmNameRow& row : kAlgorithmNames)
    if (row.oid == oid) return std::u16string(lng == 0 ? row.ukrainian : row.russian);
  return std::u16string(lng == 0 ? kUnknownUkrainian : kUnknownRussian);
}

std::u16string TX509tbsCertificate::getAlgorithmName(int32_t lng) const {
  return signatureAlgorithmName(fSignatureOid, lng);
}

std::u16string TX509tbsCertificate::serialHex() const {
  return bytesToText(der::bigIntToHex(*fSerialNumber));
}

// Compares names only. Whether the certificate is marked as an authority is a separate question,
// answered by CA().
bool TX509tbsCertificate::rootCA() const {
  return der::equalDN(fSubject, fIssuer);
}

bool TX509tbsCertificate::CA() const {
  if (!fExtensions) return false;
  const der::TX509basicExtension* bc = fExtensions->findExtension(kBasicConstraintsOid);
  if (bc == nullptr) return false;
  // A value that does not read as basicConstraints grants nothing.
  try {
    // The stored value is decoded anew at each call, so a malformed one shows up here and not when
    // the certificate is read.
    return der::TX509basicConstraints(bc->value(), 0).isCA();
  } catch (const der::extensionexception&) {
    return false;
  }
}

// ---- TX509Certificate ----

TX509Certificate::TX509Certificate(std::span<const uint8_t> der, std::size_t position)
    : TX509tbsCertificate(Empty{}) {
  DerReader outer(der);
  DerElement whole;
  if (!outer.seek(position) || !der::takeElement(outer, kTagSequence, whole, kMaxLengthBytes))
    throw x509exception(kX509CertificateError);
  DerReader r(whole.content);

  DerElement body;
  if (!der::takeElement(r, kTagSequence, body, kMaxLengthBytes))
    throw x509exception(kX509CertificateError);
  // The body is copied first and then decoded from that copy, so the fields and the bytes the
  // signature is checked over come from the same data.
  ftbs.assign(body.whole.begin(), body.whole.end());
  if (!decode(ftbs, 0)) throw x509exception(kX509CertificateError);

  uint8_t tag = 0;
  // Looking at the tag first separates two failures: another element, or none, in this place
  // raises "X509 exception", while the right tag with unreadable content raises "Error decoding
  // certificate". The signature below follows the same pattern.
  if (!r.peek(tag) || tag != kTagSequence) throw x509exception(kX509Exception);
  DerElement alg;
  if (!der::takeElement(r, kTagSequence, alg, kMaxLengthBytes) ||
      !algorithmOid(alg, fsignaturealgorithm))
    throw x509exception(kX509CertificateError);
  // Kept whole: verify compares it with the signed one. A mismatch still reads, for display.
  fsignaturealgorithmbinary.assign(alg.whole.begin(), alg.whole.end());

  if (!r.peek(tag) || tag != kTagBitString) throw x509exception(kX509Exception);
  DerElement value;
  if (!der::takeElement(r, kTagBitString, value, kMaxLengthBytes))
    throw x509exception(kX509CertificateError);
  // Holds the complete BIT STRING element with its tag and length, so getEncoded can add it
  // unchanged; signatureValue() derives the bare value from it.
  fsignaturevalue.assign(value.whole.begin(), value.whole.end());
  fencoded.assign(whole.whole.begin(), whole.whole.end());
}

TX509Certificate::TX509Certificate(const TX509Certificate& C)
    : TX509tbsCertificate(C),
      fencoded(C.fencoded),
      ftbs(C.ftbs),
      fsignaturevalue(C.fsignaturevalue),
      fsignaturealgorithm(C.fsignaturealgorithm),
      fsignaturealgorithmbinary(C.fsignaturealgorithmbinary) {}

void TX509Certificate::getEncoded(std::vector<uint8_t>& buffer, int32_t position,
                                  int32_t& length) const {
  length = 0;
  std::vector<uint8_t> body;
  if (position < 0 || !encodeBody(body)) return;
  DerBuilder b;
  // The body is encoded again but the signature is added as stored, not recomputed. It matches the
  // output only where the new body equals the signed bytes.
  b.element(kTagSequence, [&] {
    b.addRaw(body);
    b.element(kTagSequence, [&] { b.addOid(fsignaturealgorithm); });
    b.addRaw(fsignaturevalue);
  });
  int32_t count = 0;
  // length is set only after the builder succeeds, so a failure leaves the 0 set at the start.
  if (!b.finishAt(buffer, static_cast<std::size_t>(position), count)) return;
  length = count;
}

std::span<const uint8_t> TX509Certificate::signatureValue() const noexcept {
  // The outer algorithm's OID is passed along because it determines how the value is taken from
  // the stored element.
  return signatureValueOf(fsignaturealgorithm, fsignaturevalue);
}

int32_t TX509Certificate::getSignaturevalue(std::vector<uint8_t>& buffer) const {
  const std::span<const uint8_t> value = signatureValue();
  copyTo(value, buffer, 0);
  // Returns the value's length and not the buffer's: a 64-byte value copied into a 100-byte buffer
  // returns 64 and leaves the last 36 bytes as they were.
  return static_cast<int32_t>(value.size());
}

}  // namespace pkit
