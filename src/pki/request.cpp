/*
 * Reads, builds, signs and verifies PKCS#10 certificate requests. Reading cuts the outer SEQUENCE
 * into body, algorithm and signature, keeps the body bytes as they came in frequesttbs, and lets
 * decode split them into fields. In the other direction encodeInfo builds a body from the fields,
 * and encodeTbs stores it in frequesttbs before a signature is made or attached. Verification
 * works on frequesttbs, whereas encode writes the fields afresh, so the two must describe the same
 * request. Constructors refuse bad input with Requestexception; the encode methods report failure
 * as length 0.
 */
#include "pki/request.h"

#include <algorithm>
#include <string_view>

#include "der/codec_helpers.h"
#include "der/primitives.h"
#include "der/qualified_statement_extensions.h"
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
using der::kTagPrintableString;
using der::kTagSequence;
using der::kTagSet;
using der::kTagUtf8String;

// Requests with long names or many extensions may pass 64 KiB; every length is still checked
// against what remains.
constexpr unsigned kMaxLengthBytes = 4;
constexpr uint8_t kTagAttributes = der::contextConstructed(0);
constexpr std::string_view kQcStatementsOid = "1.3.6.1.5.5.7.1.3";

[[noreturn]] void raiseRequest() {
  throw Requestexception(kRequestExceptionMessage);
}

// The OID element at the head of r, as dotted text.
bool takeOid(DerReader& r, std::string& oid) {
  DerElement e;
  return der::takeElement(r, kTagOid, e, kMaxLengthBytes) && der::decodeOID(e.whole, oid, 0) == 0;
}

// One character per byte, as PrintableString and IA5String values are read.
std::u16string bytesAsText(std::span<const uint8_t> bytes) {
  // Bytes from 0x80 up become U+0080 to U+00FF; UTF-8 is not decoded, so C3 A9 gives two
  // characters.
  return std::u16string(bytes.begin(), bytes.end());
}

// The buffer only ever grows: when it is longer than needed, the bytes behind the copy keep their
// old values, so a caller has to know the copied size.
void copyTo(std::span<const uint8_t> from, std::vector<uint8_t>& buffer, std::size_t position) {
  if (buffer.size() < position + from.size()) buffer.resize(position + from.size());
  std::copy(from.begin(), from.end(), buffer.begin() + static_cast<std::ptrdiff_t>(position));
}

// The request's own key, handed to the signature-class table for its key-info constructors.
class OwnKey final : public TPublicKeySource {
 public:
  // Only a view is held, so the key bytes must outlive this object; verify uses it as a temporary
  // over a member, which satisfies that.
  explicit OwnKey(std::span<const uint8_t> spki) : spki_(spki) {}
  std::span<const uint8_t> publicKeyInfo() const noexcept override { return spki_; }

 private:
  std::span<const uint8_t> spki_;
};

// Signature algorithms whose AlgorithmIdentifier carries NULL parameters.
bool takesNullParameters(std::string_view oid) {
  return oid == kOidRsaMd5 || oid == kOidRsaSha1 || oid == kOidDsaSha1;
}

// RSA signatures are delivered as they stand, whatever their first byte.
bool isRsaSignatureOid(std::string_view oid) {
  // signatureValue needs this distinction because a raw RSA signature may happen to begin with 04
  // and look like an OCTET STRING.
  return oid == kOidRsaSha1 || oid == kOidRsaMd5 || oid == kOidRsaEncryption ||
         oid == kOidRsaSha256 || oid == kOidRsaSha512;
}

}  // namespace

// ---- TchallengePassword ----

TchallengePassword::TchallengePassword(const std::u16string& apassword)
    : foid(kOidChallengePassword), fpassword(apassword) {}

TchallengePassword::TchallengePassword(std::span<const uint8_t> der, std::size_t position) {
  DerReader outer(der);
  DerReader attribute({});
  DerReader values({});
  // The attribute type is stored in foid without being compared with the challengePassword OID,
  // and encode later writes that same OID back.
  if (!outer.seek(position) || !der::takeHeader(outer, kTagSequence, attribute, kMaxLengthBytes) ||
      !takeOid(attribute, foid) || !der::takeHeader(attribute, kTagSet, values, kMaxLengthBytes))
    raiseRequest();
  DerElement value;
  if (!der::takeElement(values, value, kMaxLengthBytes) ||
      der::decodeString(value.whole, fpassword, 0) != 0)
    raiseRequest();
}

TchallengePassword::~TchallengePassword() {
  // The whole capacity is wiped, not just the current length, because characters of a longer
  // earlier value may still lie behind the end.
  secureWipe(fpassword.data(), fpassword.capacity() * sizeof(char16_t));
}

// "abc" is written as 13 03 61 62 63, while "é" does not fit a PrintableString and becomes 0C 02
// C3 A9. The UTF-8 copy is held in SecureBytes because it is the password in clear.
void TchallengePassword::encode(DerBuilder& b) const {
  // challengePassword is a DirectoryString: a PrintableString when that holds the password (its
  // UTF-8 is then one byte per character), a UTF8String otherwise.
  SecureBytes content;
  textToUtf8Secret(fpassword, content);
  const uint8_t tag = der::fitsPrintableString(fpassword) ? kTagPrintableString : kTagUtf8String;
  b.element(kTagSequence, [&] {
    b.addOid(foid);
    b.element(kTagSet, [&] { b.addElement(tag, content.span()); });
  });
}

void TchallengePassword::encode(std::vector<uint8_t>& buffer, int32_t position,
                                int32_t& length) const {
  // Set first so that every early exit reports 0; a negative position leaves the buffer alone, and
  // length gets the size only after finishAt succeeds.
  length = 0;
  if (position < 0) return;
  DerBuilder b;
  encode(b);
  int32_t count = 0;
  if (b.finishAt(buffer, static_cast<std::size_t>(position), count)) length = count;
}

// ---- TX509RequestInfo ----

TX509RequestInfo::TX509RequestInfo(const der::TDistinguishedName& subject,
                                   std::span<const uint8_t> spki, int32_t spkiLength,
                                   const der::TX509Extensions* extensions,
                                   const TchallengePassword* challengePassword)
    : fsubject(subject) {
  // The length must be checked before first(), which has undefined behaviour for a count beyond
  // the span.
  if (spkiLength < 0 || static_cast<std::size_t>(spkiLength) > spki.size()) raiseRequest();
  const auto key = spki.first(static_cast<std::size_t>(spkiLength));
  fsubjectPublicKeyInfo.assign(key.begin(), key.end());
  // A null pointer means the part is absent. What is given gets copied, so the caller's objects
  // need not outlive this one.
  if (extensions) fextensions = std::make_unique<der::TX509Extensions>(*extensions);
  if (challengePassword)
    fchallengePassword = std::make_unique<TchallengePassword>(*challengePassword);
}

TX509RequestInfo::TX509RequestInfo(std::span<const uint8_t> der, std::size_t position) {
  if (!decode(der, position)) raiseRequest();
}

// Written by hand because the two optional parts are held by unique_ptr, which cannot be copied;
// each copy gets its own objects.
TX509RequestInfo::TX509RequestInfo(const TX509RequestInfo& arequestInfo)
    : fversion(arequestInfo.fversion),
      fsubject(arequestInfo.fsubject),
      fsubjectPublicKeyInfo(arequestInfo.fsubjectPublicKeyInfo),
      funsupportedattributes(arequestInfo.funsupportedattributes) {
  if (arequestInfo.fextensions)
    fextensions = std::make_unique<der::TX509Extensions>(*arequestInfo.fextensions);
  if (arequestInfo.fchallengePassword)
    fchallengePassword = std::make_unique<TchallengePassword>(*arequestInfo.fchallengePassword);
}

TX509RequestInfo::~TX509RequestInfo() = default;

// Fields are filled as the reading proceeds, so after false they may be half set; the constructors
// here throw in that case and no such object gets out.
bool TX509RequestInfo::decode(std::span<const uint8_t> bytes, std::size_t position) {
  fextensions.reset();
  fchallengePassword.reset();
  funsupportedattributes.clear();

  DerReader outer(bytes);
  DerReader r({});
  if (!outer.seek(position) || !der::takeHeader(outer, kTagSequence, r, kMaxLengthBytes))
    return false;

  // The version: tag, a length byte that is not looked at, one value byte.
  std::span<const uint8_t> v;
  if (!r.readBytes(3, v) || v[0] != kTagInteger) return false;
  // The field counts from 1: the usual 02 01 00 gives fversion 1, and encodeInfo subtracts the 1
  // again.
  fversion = v[2] + 1;

  // A Name holds SETs; an element holding a SEQUENCE is already the SubjectPublicKeyInfo, as
  // written for an empty subject.
  DerElement element;
  if (!der::takeElement(r, kTagSequence, element, kMaxLengthBytes)) return false;
  // Cleared up front so the subject is empty, not stale, when the body goes straight from version
  // to key.
  der::clearDN(fsubject);
  // The empty() test guards content[0] and also sends an empty Name, 30 00, down the Name branch;
  // the key is then the next element.
  if (element.content.empty() || element.content[0] != kTagSequence) {
    if (der::decodeDN(element.whole, fsubject, 0) != 0) return false;
    if (!der::takeElement(r, kTagSequence, element, kMaxLengthBytes)) return false;
  }
  // Tag and length are kept too, so encodeInfo can put the key back byte for byte with addRaw.
  fsubjectPublicKeyInfo.assign(element.whole.begin(), element.whole.end());

  // The attributes are optional here: a body that ends after the key is complete.
  if (r.atEnd()) return true;
  DerReader attributes({});
  if (!der::takeHeader(r, kTagAttributes, attributes, kMaxLengthBytes)) return false;
  // Each pass consumes one attribute, and its own reader keeps inner lengths from reaching into
  // the next. When a known type comes twice, the later one replaces the earlier.
  while (!attributes.atEnd()) {
    DerReader attribute({});
    DerReader values({});
    std::string type;
    if (!der::takeHeader(attributes, kTagSequence, attribute, kMaxLengthBytes) ||
        !takeOid(attribute, type) || !der::takeHeader(attribute, kTagSet, values, kMaxLengthBytes))
      return false;
    // Only the first value of the SET is read.
    DerElement value;
    // An attribute with an empty SET fails here, even if its type is unknown.
    if (!der::takeElement(values, value, kMaxLengthBytes)) return false;
    if (type == kOidExtensionRequest || type == kOidExtendedAttributes) {
      try {
        // Both OIDs fill the same field; encodeInfo writes it under kOidExtensionRequest whichever
        // one was read.
        fextensions = std::make_unique<der::TX509Extensions>(value.whole, 0);
      } catch (const der::extensionexception&) {
        // Turned into false so that callers see the same Requestexception as for any other
        // malformed body.
        return false;
      }
    } else if (type == kOidChallengePassword) {
      // Whatever the string type, one character per byte.
      fchallengePassword = std::make_unique<TchallengePassword>(bytesAsText(value.content));
    } else {
      // Only the type is remembered. The value is dropped, and encodeInfo writes nothing for it.
      funsupportedattributes.push_back(type);
    }
  }
  // Nothing may follow the attributes.
  return r.atEnd();
}

void TX509RequestInfo::encodeInfo(DerBuilder& b) const {
  std::vector<uint8_t> name;
  // For an empty subject name stays empty and the key directly follows the version, which is the
  // form decode recognises by the SEQUENCE inside.
  if (!der::isEmptyDN(fsubject)) {
    int32_t count = 0;
    der::encodeDN(fsubject, name, count, 0);
    if (count <= 0) {
      // Failing the builder carries the error to finish or finishAt, since this method returns no
      // status itself.
      b.fail();
      return;
    }
    name.resize(static_cast<std::size_t>(count));
  }
  // The extensions go into a builder of their own first, because the size tells whether the
  // attribute is needed at all.
  DerBuilder extensions;
  if (fextensions) fextensions->getEncoded(extensions);
  // An error in the separate builder would otherwise go unnoticed, so it is passed on to b.
  if (!extensions.ok()) b.fail();

  const bool hasExtensions = extensions.size() > 0;
  b.element(kTagSequence, [&] {
    const uint8_t version = static_cast<uint8_t>(fversion - 1);
    b.addElement(kTagInteger, std::span<const uint8_t>(&version, 1));
    b.addRaw(name);
    b.addRaw(fsubjectPublicKeyInfo);
    // With neither part present the [0] element is left out entirely, not written empty.
    if (!hasExtensions && !fchallengePassword) return;
    b.element(kTagAttributes, [&] {
      if (hasExtensions)
        b.element(kTagSequence, [&] {
          b.addOid(kOidExtensionRequest);
          b.element(kTagSet, [&] { b.addRaw(extensions.bytes()); });
        });
      if (fchallengePassword) fchallengePassword->encode(b);
    });
  });
}

void TX509RequestInfo::encode(std::vector<uint8_t>& buffer, int32_t position,
                              int32_t& length) const {
  length = 0;
  if (position < 0) return;
  DerBuilder b;
  encodeInfo(b);
  int32_t count = 0;
  if (b.finishAt(buffer, static_cast<std::size_t>(position), count)) length = count;
}

// The key starts at index 0, and a longer buffer is not shortened to the key's size.
void TX509RequestInfo::getsubjectPublicKeyInfo(std::vector<uint8_t>& buffer) const {
  copyTo(fsubjectPublicKeyInfo, buffer, 0);
}

// An index outside the list gives an empty string, so a caller can count up from 0 until one comes
// back.
std::string TX509RequestInfo::getUnknownAttribute(int32_t i) const {
  if (i < 0 || static_cast<std::size_t>(i) >= funsupportedattributes.size()) return {};
  return funsupportedattributes[static_cast<std::size_t>(i)];
}

bool TX509RequestInfo::qualified() const {
  if (!fextensions) return false;
  const der::TX509basicExtension* qc = fextensions->findExtension(kQcStatementsOid);
  if (qc == nullptr) return false;
  try {
    // Built only to see whether the value decodes: an extension that is present but unreadable
    // does not make the request qualified.
    const der::TX509qsStatements statements(qc->value(), 0);
    return true;
  } catch (const der::extensionexception&) {
    return false;
  }
}

// ---- TX509Request ----

TX509Request::TX509Request(std::span<const uint8_t> der, std::size_t position)
    : TX509RequestInfo(Empty{}) {
  DerReader outer(der);
  DerReader r({});
  if (!outer.seek(position) || !der::takeHeader(outer, kTagSequence, r, kMaxLengthBytes))
    raiseRequest();

  DerElement info;
  if (!der::takeElement(r, kTagSequence, info, kMaxLengthBytes)) raiseRequest();
  // The bytes are kept exactly as received because the signature covers them; a fresh encoding of
  // the fields could differ and would then not verify.
  frequesttbs.assign(info.whole.begin(), info.whole.end());
  if (!decode(frequesttbs, 0)) raiseRequest();

  DerReader alg({});
  // Only the OID is kept. Parameters behind it are not stored, and encode decides about NULL from
  // the OID alone.
  if (!der::takeHeader(r, kTagSequence, alg, kMaxLengthBytes) || !takeOid(alg, fsignaturealgorithm))
    raiseRequest();

  DerElement value;
  if (!der::takeElement(r, kTagBitString, value, kMaxLengthBytes)) raiseRequest();
  // Stored with tag and length, so encode can write it raw and signatureValue parses it again.
  fsignaturevalue.assign(value.whole.begin(), value.whole.end());
}

TX509Request::TX509Request(const TX509Request& R)
    : TX509RequestInfo(R),
      frequesttbs(R.frequesttbs),
      fsignaturevalue(R.fsignaturevalue),
      fsignaturealgorithm(R.fsignaturealgorithm) {}

void TX509Request::encode(std::vector<uint8_t>& buffer, int32_t position, int32_t& length) const {
  length = 0;
  if (position < 0) return;
  DerBuilder b;
  b.element(kTagSequence, [&] {
    // The body comes from the fields here, not from frequesttbs.
    encodeInfo(b);
    b.element(kTagSequence, [&] {
      b.addOid(fsignaturealgorithm);
      if (takesNullParameters(fsignaturealgorithm)) b.addNull();
    });
    b.addRaw(fsignaturevalue);
  });
  int32_t count = 0;
  if (b.finishAt(buffer, static_cast<std::size_t>(position), count)) length = count;
}

// For the stored value 03 04 00 04 01 AB an RSA algorithm yields 04 01 AB, any other yields AB.
// The result points into fsignaturevalue and is valid only until that member changes. An
// unreadable or empty BIT STRING gives an empty span, which also keeps subspan(1) within bounds.
std::span<const uint8_t> TX509Request::signatureValue() const noexcept {
  DerReader r(fsignaturevalue);
  DerElement bits;
  if (!der::takeElement(r, kTagBitString, bits, kMaxLengthBytes) || bits.content.empty()) return {};
  const std::span<const uint8_t> content = bits.content.subspan(1);  // past the unused bits
  if (isRsaSignatureOid(fsignaturealgorithm)) return content;
  // The OCTET STRING around the value is dropped; a content that is not one stands as it is.
  DerReader inner(content);
  DerElement octets;
  if (!der::takeElement(inner, kTagOctetString, octets, kMaxLengthBytes)) return content;
  return octets.content;
}

// Callers need the returned count, since a buffer that was already longer keeps its size.
int32_t TX509Request::getSignaturevalue(std::vector<uint8_t>& buffer) const {
  const std::span<const uint8_t> value = signatureValue();
  copyTo(value, buffer, 0);
  return static_cast<int32_t>(value.size());
}

bool TX509Request::encodeTbs() {
  DerBuilder b;
  encodeInfo(b);
  // Cleared before finish so that an earlier body cannot be taken for the new one.
  frequesttbs.clear();
  return b.finish(frequesttbs);
}

int32_t TX509Request::sign(const std::string& signatureOid, const SecureText& password,
                           std::span<const uint8_t> keyContainer) {
  fsignaturealgorithm = signatureOid;
  // The body must be stored before signBody, which signs these very bytes. -2 means it could not
  // be encoded; otherwise the status is that of signBody.
  if (!encodeTbs()) return -2;
  return signBody(fsignaturealgorithm, password, keyContainer, frequesttbs, fsignaturevalue,
                  SignedKind::request);
}

// Attaches a signature made elsewhere, with the algorithm fixed to kOidDstu4145Gost34311. The body
// is encoded anew, and left empty if that fails.
void TX509Request::setSignForStart(std::span<const uint8_t> signature, int32_t length) {
  fsignaturealgorithm = kOidDstu4145Gost34311;
  if (!encodeTbs()) frequesttbs.clear();
  // max comes before the cast so a negative length counts as 0, and min holds it to the bytes
  // present: length 100 with 64 bytes gives 64.
  const std::size_t n = std::min(static_cast<std::size_t>(std::max(length, 0)), signature.size());
  std::vector<uint8_t> value = signatureBitString(fsignaturealgorithm, signature.first(n));
  // An empty result means no BIT STRING could be made, and the previous fsignaturevalue then
  // stays.
  if (!value.empty()) fsignaturevalue = std::move(value);
}

// Checks the signature with the key inside the request itself, so success shows that the signer
// held the matching private key, not who the subject is. -2 stands for an algorithm without a
// signature class and 1 for a signature in another encoding; everything else is the status of
// verifyBody.
int32_t TX509Request::verify() const {
  if (!hasSignatureClass(fsignaturealgorithm, SignedKind::request)) return -2;
  // Only the encoding signing writes verifies, whatever signatureValue makes of other ones.
  std::vector<uint8_t> signature;
  if (!signatureToVerify(fsignaturealgorithm, fsignaturevalue, signature)) return 1;
  return verifyBody(fsignaturealgorithm, OwnKey(fsubjectPublicKeyInfo), frequesttbs, signature,
                    true, SignedKind::request);
}

}  // namespace pkit
