/*
 * Reads certification requests from DER, rebuilds them from their fields, and signs or verifies
 * them through a table that maps a signature OID to factory functions. decode reports malformed
 * input as false, which the constructors turn into Requestexception. A decoded request keeps the
 * exact bytes of its info part in frequesttbs, and verify feeds those to the signature object,
 * while encode writes the info part anew through encodeInfo. sign and setSignForStart refresh
 * frequesttbs from the fields before they store a signature. The table row also decides whether
 * the signature value is wrapped and whether verify makes a second attempt.
 */
#include "pki/request.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include "der/codec_helpers.h"
#include "der/primitives.h"
#include "der/qualified_statement_extensions.h"
#include "der/reader.h"
#include "digest/gost34311.h"
#include "digest/hash.h"
#include "pubkey/dl_signature.h"
#include "pubkey/dstu4145_signature.h"
#include "pubkey/ecdsa_binary.h"
#include "pubkey/ecdsa_binary_params.h"
#include "pubkey/ecdsa_prime.h"
#include "pubkey/rsa_signature.h"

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

// Requests with long names or many extensions may pass 64 KiB; every length is still checked
// against what remains.
constexpr unsigned kMaxLengthBytes = 4;
// The attributes are implicitly tagged, so this tag stands where a SET tag would be and the
// attribute SEQUENCEs follow it directly.
constexpr uint8_t kTagAttributes = der::contextConstructed(0);
constexpr std::string_view kQcStatementsOid = "1.3.6.1.5.5.7.1.3";
// Equal to the first OID in signatureRows, so a request filled by setSignForStart is later
// verified through that row.
constexpr const char* kDstuGost34311Oid = "1.2.804.2.1.1.1.1.3.1.1";

// Being noreturn, it can end a failed check in a constructor without a return after it; the single
// message does not tell which element was bad.
[[noreturn]] void raiseRequest() {
  throw Requestexception(kRequestExceptionMessage);
}

// The OID element at the head of r, as dotted text.
bool takeOid(DerReader& r, std::string& oid) {
  DerElement e;
  // decodeOID reads a complete element from index 0, so it is given the tag and length too, not
  // just the content. r has moved past the OID by then.
  return der::takeElement(r, kTagOid, e, kMaxLengthBytes) && der::decodeOID(e.whole, oid, 0) == 0;
}

// One character per byte, as PrintableString and IA5String values are read.
std::u16string bytesAsText(std::span<const uint8_t> bytes) {
  // Each byte becomes the code unit of the same number: E9 gives U+00E9, while the UTF-8 pair C3
  // A9 gives two characters.
  return std::u16string(bytes.begin(), bytes.end());
}

// The buffer grows but does not shrink. Four bytes copied to position 0 of a ten-byte buffer leave
// its size at 10 and bytes 4 to 9 as they were, so a caller needs the length from elsewhere.
void copyTo(std::span<const uint8_t> from, std::vector<uint8_t>& buffer, std::size_t position) {
  if (buffer.size() < position + from.size()) buffer.resize(position + from.size());
  std::copy(from.begin(), from.end(), buffer.begin() + static_cast<std::ptrdiff_t>(position));
}

// ---- the signature-class table ----

using SignerFactory =
    std::function<std::unique_ptr<TPKsignature>(const SecureText&, std::span<const uint8_t>)>;
using VerifierFactory = std::function<std::unique_ptr<TPKsignature>(std::span<const uint8_t>)>;

// The factory templates give constructors of different shapes the one signature the table stores.
// This one exists beside keySigner because the DSTU 4145 signing classes are passed a third
// argument.
template <typename T>
std::unique_ptr<TPKsignature> dstuSigner(const SecureText& password, std::span<const uint8_t> key) {
  return std::make_unique<T>(password, key, 0);
}
template <typename T>
std::unique_ptr<TPKsignature> keySigner(const SecureText& password, std::span<const uint8_t> key) {
  return std::make_unique<T>(password, key);
}
template <typename T>
std::unique_ptr<TPKsignature> verifier(std::span<const uint8_t> spki) {
  return std::make_unique<T>(spki);
}

// The binary-curve class first; a key it cannot take goes to the prime-curve class.
template <typename Binary, typename Prime>
std::unique_ptr<TPKsignature> ecdsaSigner(const SecureText& password,
                                          std::span<const uint8_t> key) {
  try {
    // Only ecdsabinexception leads to the second attempt. Another exception from Binary, or one
    // thrown by Prime, passes on to the caller of sign.
    return std::make_unique<Binary>(password, key);
  } catch (const ecdsabinexception&) {
    return std::make_unique<Prime>(password, key);
  }
}
// Chosen beforehand by the key's curve.
template <typename Binary, typename Prime>
std::unique_ptr<TPKsignature> ecdsaVerifier(std::span<const uint8_t> spki) {
  // The test is for exactly 1; with a different result the key goes to the prime-curve class,
  // whose constructor then has to accept or refuse it.
  if (isBinaryCurveKeyInfo(spki) == 1) return std::make_unique<Binary>(spki);
  return std::make_unique<Prime>(spki);
}

// One supported algorithm. sign reads signer and octetStringWrap, verify reads verifier and dstu,
// so a new row needs all of them to agree with each other.
struct SignatureRow {
  std::string_view oid;
  SignerFactory signer;  // empty: the row cannot sign
  VerifierFactory verifier;
  // Applies to writing only; signatureValue finds out from the bytes themselves whether there is a
  // wrapper to remove.
  bool octetStringWrap;
  bool dstu;  // a Tdstu4145Signature: the second check applies
};

// The request rows: the certificate rows plus the DSTU 4145 key-agreement identifiers.
const std::vector<SignatureRow>& signatureRows() {
  // Built on the first call and not changed afterwards, which keeps the row pointers handed out by
  // findRow valid. A nullptr signer makes an empty std::function: such a row verifies, but sign
  // returns -2 for it. The rows under 3.3.1 sign with Tdstu4145Signature and verify with
  // Tdstu4145DH.
  static const std::vector<SignatureRow> rows = {
      {"1.2.804.2.1.1.1.1.3.1.1", dstuSigner<Tdstu4145Signature>, verifier<Tdstu4145Signature>,
       true, true},
      {"1.2.804.2.1.1.1.1.3.1.1.1.1", nullptr, verifier<Tdstu4145Signature>, true, true},
      {"1.2.804.2.1.1.1.1.3.3.1.1", dstuSigner<Tdstu4145Signature>, verifier<Tdstu4145DH>, true,
       true},
      {"1.2.804.2.1.1.1.1.3.3.1", dstuSigner<Tdstu4145Signature>, verifier<Tdstu4145DH>, true,
       true},
      {"1.2.804.2.1.1.1.1.3.1.9", dstuSigner<TDstu4145Signaturewithsha1>,
       verifier<TDstu4145Signaturewithsha1>, true, true},
      {"1.2.804.2.1.1.1.1.3.1.10", dstuSigner<TDstu4145Signaturewithsha256>,
       verifier<TDstu4145Signaturewithsha256>, true, true},
      {"1.2.804.2.1.1.1.1.3.1.11", dstuSigner<TDstu4145Signaturewithsha384>,
       verifier<TDstu4145Signaturewithsha384>, true, true},
      {"1.2.804.2.1.1.1.1.3.1.12", dstuSigner<TDstu4145Signaturewithsha512>,
       verifier<TDstu4145Signaturewithsha512>, true, true},
      {"1.2.804.2.1.1.1.1.3.2", keySigner<Tgost34310signature>, verifier<Tgost34310signature>,
       false, false},
      {"1.2.804.2.1.1.1.1.3.7", keySigner<TGost2001Signature>, verifier<TGost2001Signature>, false,
       false},
      {"1.2.840.10040.4.3", keySigner<Tdsasignature>, verifier<Tdsasignature>, false, false},
      {"1.2.840.113549.1.1.5", keySigner<TRSASignature>, verifier<TRSASignature>, false, false},
      {"1.2.840.113549.1.1.11", keySigner<Trsasignaturesha256>, verifier<Trsasignaturesha256>,
       false, false},
      {"1.2.840.113549.1.1.13", keySigner<Trsasignaturesha512>, verifier<Trsasignaturesha512>,
       false, false},
      {"1.2.840.113549.1.1.4", keySigner<Trsasignaturemd5>, verifier<Trsasignaturemd5>, false,
       false},
      {"1.2.840.10045.4.1", ecdsaSigner<TECDSAsignature, TECDSAPrimesignature>,
       ecdsaVerifier<TECDSAsignature, TECDSAPrimesignature>, false, false},
      {"1.2.840.10045.4.3.2", ecdsaSigner<TECDSAsignatureSha256, TECDSAPrimesignaturesha256>,
       ecdsaVerifier<TECDSAsignatureSha256, TECDSAPrimesignaturesha256>, false, false},
      {"1.2.840.10045.4.3.3", ecdsaSigner<TECDSAsignatureSha384, TECDSAPrimesignaturesha384>,
       ecdsaVerifier<TECDSAsignatureSha384, TECDSAPrimesignaturesha384>, false, false},
      {"1.2.840.10045.4.3.4", ecdsaSigner<TECDSAsignatureSha512, TECDSAPrimesignaturesha512>,
       ecdsaVerifier<TECDSAsignatureSha512, TECDSAPrimesignaturesha512>, false, false},
      {"1.2.840.10045.4.2",
       ecdsaSigner<TECDSAsignatureRecommended, TECDSAPrimesignaturerecommended>,
       ecdsaVerifier<TECDSAsignatureRecommended, TECDSAPrimesignaturerecommended>, false, false},
  };
  return rows;
}

// The whole dotted text must match, so an OID that merely begins like a listed one finds nothing.
// Callers turn the null result into -2.
const SignatureRow* findRow(std::string_view oid) {
  for (const SignatureRow& row : signatureRows())
    if (row.oid == oid) return &row;
  return nullptr;
}

// Signature algorithms whose AlgorithmIdentifier carries NULL parameters.
bool takesNullParameters(std::string_view oid) {
  return oid == "1.2.840.113549.1.1.4" || oid == "1.2.840.113549.1.1.5" ||
         oid == "1.2.840.10040.4.3";
}

// RSA signatures are delivered as they stand, whatever their first byte.
bool isRsaSignatureOid(std::string_view oid) {
  // Wider than the table: 1.2.840.113549.1.1.1 has no row, so verify returns -2 for it, yet
  // signatureValue still hands out its content untouched.
  return oid == "1.2.840.113549.1.1.5" || oid == "1.2.840.113549.1.1.4" ||
         oid == "1.2.840.113549.1.1.1" || oid == "1.2.840.113549.1.1.11" ||
         oid == "1.2.840.113549.1.1.13";
}

}  // namespace

// ---- TchallengePassword ----

TchallengePassword::TchallengePassword(const std::u16string& apassword)
    : foid(kOidChallengePassword), fpassword(apassword) {}

// foid takes whatever identifier the input carries, without comparing it to kOidChallengePassword.
// The sub-readers start empty and are filled by takeHeader, each one limited to the content of its
// element.
TchallengePassword::TchallengePassword(std::span<const uint8_t> der, std::size_t position) {
  DerReader outer(der);
  DerReader attribute({});
  DerReader values({});
  if (!outer.seek(position) || !der::takeHeader(outer, kTagSequence, attribute, kMaxLengthBytes) ||
      !takeOid(attribute, foid) || !der::takeHeader(attribute, kTagSet, values, kMaxLengthBytes))
    raiseRequest();
  // An empty SET is refused here, and values after the first are not looked at. The text is
  // decoded according to its own string tag, unlike in TX509RequestInfo::decode, which takes the
  // bytes one by one.
  DerElement value;
  if (!der::takeElement(values, value, kMaxLengthBytes) ||
      der::decodeString(value.whole, fpassword, 0) != 0)
    raiseRequest();
}

TchallengePassword::~TchallengePassword() {
  // capacity() counts characters, hence the factor. The spare room behind the text is covered as
  // well as the text.
  secureWipe(fpassword.data(), fpassword.capacity() * sizeof(char16_t));
}

void TchallengePassword::encode(DerBuilder& b) const {
  SecureBytes low(fpassword.size());
  // Characters above U+00FF lose their upper byte: U+0416 is written as 16.
  for (std::size_t i = 0; i < fpassword.size(); ++i) low[i] = static_cast<uint8_t>(fpassword[i]);
  b.element(kTagSequence, [&] {
    b.addOid(foid);
    b.element(kTagSet, [&] { b.addElement(kTagPrintableString, low.span()); });
  });
}

void TchallengePassword::encode(std::vector<uint8_t>& buffer, int32_t position,
                                int32_t& length) const {
  length = 0;
  if (position < 0) return;
  DerBuilder b;
  encode(b);
  int32_t count = 0;
  // count is separate from length, so length stays 0 unless the builder reports success.
  if (b.finishAt(buffer, static_cast<std::size_t>(position), count)) length = count;
}

// ---- TX509RequestInfo ----

TX509RequestInfo::TX509RequestInfo(const der::TDistinguishedName& subject,
                                   std::span<const uint8_t> spki, int32_t spkiLength,
                                   const der::TX509Extensions* extensions,
                                   const TchallengePassword* challengePassword)
    : fsubject(subject) {
  // The sign is tested first, because a negative length cast to size_t would become a huge number.
  // A length equal to spki.size() is allowed.
  if (spkiLength < 0 || static_cast<std::size_t>(spkiLength) > spki.size()) raiseRequest();
  const auto key = spki.first(static_cast<std::size_t>(spkiLength));
  fsubjectPublicKeyInfo.assign(key.begin(), key.end());
  if (extensions) fextensions = std::make_unique<der::TX509Extensions>(*extensions);
  if (challengePassword)
    fchallengePassword = std::make_unique<TchallengePassword>(*challengePassword);
}

TX509RequestInfo::TX509RequestInfo(std::span<const uint8_t> der, std::size_t position) {
  if (!decode(der, position)) raiseRequest();
}

// Written out because the two unique_ptr members cannot be copied by default; each gets its own
// new object. A field added to the class must be added here too, or copies will silently lack it.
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

bool TX509RequestInfo::decode(std::span<const uint8_t> bytes, std::size_t position) {
  // Results of an earlier decode are dropped first, since these three are not overwritten when the
  // input has no attributes. After a false return the fields hold whatever was read up to the
  // failure, so the object must not be used.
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
  // The encoded number is one lower than version(): 0 in the input gives 1, and encodeInfo
  // subtracts the one again.
  fversion = v[2] + 1;

  // A Name holds SETs; an element holding a SEQUENCE is already the SubjectPublicKeyInfo, as
  // written for an empty subject.
  DerElement element;
  if (!der::takeElement(r, kTagSequence, element, kMaxLengthBytes)) return false;
  der::clearDN(fsubject);
  // 30 00 is a Name without parts and is followed by the key. 30 59 30 13 opens with an inner
  // SEQUENCE, the key's algorithm, so it is the key itself and no further element is taken. On
  // both paths element holds the key afterwards.
  if (element.content.empty() || element.content[0] != kTagSequence) {
    if (der::decodeDN(element.whole, fsubject, 0) != 0) return false;
    if (!der::takeElement(r, kTagSequence, element, kMaxLengthBytes)) return false;
  }
  // Kept with its tag and length, so encodeInfo can write it back raw and the verifier gets a
  // complete structure.
  fsubjectPublicKeyInfo.assign(element.whole.begin(), element.whole.end());

  // The attributes may be absent altogether, which is also what encodeInfo produces when it has
  // none to write.
  if (r.atEnd()) return true;
  DerReader attributes({});
  if (!der::takeHeader(r, kTagAttributes, attributes, kMaxLengthBytes)) return false;
  while (!attributes.atEnd()) {
    DerReader attribute({});
    DerReader values({});
    std::string type;
    if (!der::takeHeader(attributes, kTagSequence, attribute, kMaxLengthBytes) ||
        !takeOid(attribute, type) || !der::takeHeader(attribute, kTagSet, values, kMaxLengthBytes))
      return false;
    // Only the first value of the SET is read.
    DerElement value;
    if (!der::takeElement(values, value, kMaxLengthBytes)) return false;
    // Both identifiers fill the same field, so if more than one such attribute is present the last
    // one stays.
    if (type == kOidExtensionRequest || type == kOidExtendedAttributes) {
      try {
        fextensions = std::make_unique<der::TX509Extensions>(value.whole, 0);
      } catch (const der::extensionexception&) {
        // Turned into false so that a bad extension list reaches the constructor's caller as
        // Requestexception, like other malformed input.
        return false;
      }
    } else if (type == kOidChallengePassword) {
      // Whatever the string type, one character per byte.
      fchallengePassword = std::make_unique<TchallengePassword>(bytesAsText(value.content));
    } else {
      // Only the identifier is kept, for getUnknownAttribute; the value is passed over.
      funsupportedattributes.push_back(type);
    }
  }
  // Nothing may follow the attributes.
  return r.atEnd();
}

// The name and the extensions are encoded into their own buffers before the outer SEQUENCE is
// opened, so a failure there is known early. Failures are recorded in b, and the callers learn of
// them when they finish the builder.
void TX509RequestInfo::encodeInfo(DerBuilder& b) const {
  std::vector<uint8_t> name;
  // An empty subject is left out completely, not written as 30 00. decode copes with this by
  // looking at the first content byte of the element it finds.
  if (!der::isEmptyDN(fsubject)) {
    int32_t count = 0;
    der::encodeDN(fsubject, name, count, 0);
    if (count <= 0) {
      b.fail();
      return;
    }
    // Cuts the buffer to the encoded size, as all of name is written below.
    name.resize(static_cast<std::size_t>(count));
  }
  DerBuilder extensions;
  if (fextensions) fextensions->getEncoded(extensions);
  if (!extensions.ok()) b.fail();

  // A list that encodes to nothing counts as no list, which avoids an extension request with an
  // empty SET.
  const bool hasExtensions = extensions.size() > 0;
  b.element(kTagSequence, [&] {
    // Version 1 comes out as 02 01 00, exactly the three bytes that decode reads in one step.
    const uint8_t version = static_cast<uint8_t>(fversion - 1);
    b.addElement(kTagInteger, std::span<const uint8_t>(&version, 1));
    b.addRaw(name);
    b.addRaw(fsubjectPublicKeyInfo);
    // Leaves only the lambda; the builder still closes the SEQUENCE. Without this exit an empty
    // [0] element would be written.
    if (!hasExtensions && !fchallengePassword) return;
    b.element(kTagAttributes, [&] {
      if (hasExtensions)
        b.element(kTagSequence, [&] {
          // This identifier is written even when the extensions were read under
          // kOidExtendedAttributes.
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

void TX509RequestInfo::getsubjectPublicKeyInfo(std::vector<uint8_t>& buffer) const {
  copyTo(fsubjectPublicKeyInfo, buffer, 0);
}

std::string TX509RequestInfo::getUnknownAttribute(int32_t i) const {
  if (i < 0 || static_cast<std::size_t>(i) >= funsupportedattributes.size()) return {};
  return funsupportedattributes[static_cast<std::size_t>(i)];
}

bool TX509RequestInfo::qualified() const {
  if (!fextensions) return false;
  const der::TX509basicExtension* qc = fextensions->findExtension(kQcStatementsOid);
  if (qc == nullptr) return false;
  // The parse is the test: the statements object is thrown away, and only whether its constructor
  // throws matters.
  try {
    const der::TX509qsStatements statements(qc->value(), 0);
    return true;
  } catch (const der::extensionexception&) {
    return false;
  }
}

// ---- TX509Request ----

TX509Request::TX509Request(std::span<const uint8_t> der, std::size_t position)
    : TX509RequestInfo(Empty{}) {
  // The base part starts empty because the info is not at position but one SEQUENCE further in; it
  // is decoded below once that element is found.
  DerReader outer(der);
  DerReader r({});
  if (!outer.seek(position) || !der::takeHeader(outer, kTagSequence, r, kMaxLengthBytes))
    raiseRequest();

  DerElement info;
  if (!der::takeElement(r, kTagSequence, info, kMaxLengthBytes)) raiseRequest();
  // These are the bytes the signature covers, tag and length included, so they are saved as they
  // stand before the fields are taken from the copy.
  frequesttbs.assign(info.whole.begin(), info.whole.end());
  if (!decode(frequesttbs, 0)) raiseRequest();

  DerReader alg({});
  // Parameters behind the OID are not read; encode decides from the identifier alone whether to
  // write NULL.
  if (!der::takeHeader(r, kTagSequence, alg, kMaxLengthBytes) || !takeOid(alg, fsignaturealgorithm))
    raiseRequest();

  DerElement value;
  if (!der::takeElement(r, kTagBitString, value, kMaxLengthBytes)) raiseRequest();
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
    encodeInfo(b);
    b.element(kTagSequence, [&] {
      b.addOid(fsignaturealgorithm);
      if (takesNullParameters(fsignaturealgorithm)) b.addNull();
    });
    // Already a complete BIT STRING element, both when decoded and when made by setSignatureValue,
    // so no header is added.
    b.addRaw(fsignaturevalue);
  });
  int32_t count = 0;
  if (b.finishAt(buffer, static_cast<std::size_t>(position), count)) length = count;
}

// For 03 07 00 04 04 AA BB CC DD the content is 00 04 04 AA BB CC DD; dropping the first byte and
// then the 04 04 header leaves the four signature bytes. The span points into fsignaturevalue, so
// it lasts only until that is replaced or the request is destroyed.
std::span<const uint8_t> TX509Request::signatureValue() const noexcept {
  DerReader r(fsignaturevalue);
  DerElement bits;
  if (!der::takeElement(r, kTagBitString, bits, kMaxLengthBytes) || bits.content.empty()) return {};
  const std::span<const uint8_t> content = bits.content.subspan(1);  // past the unused bits
  // Must come before the OCTET STRING test: an RSA value that happens to begin with 04 and a
  // fitting length would lose its first bytes.
  if (isRsaSignatureOid(fsignaturealgorithm)) return content;
  // The OCTET STRING around the value is dropped; a content that is not one stands as it is.
  DerReader inner(content);
  DerElement octets;
  if (!der::takeElement(inner, kTagOctetString, octets, kMaxLengthBytes)) return content;
  return octets.content;
}

int32_t TX509Request::getSignaturevalue(std::vector<uint8_t>& buffer) const {
  const std::span<const uint8_t> value = signatureValue();
  copyTo(value, buffer, 0);
  return static_cast<int32_t>(value.size());
}

bool TX509Request::encodeTbs() {
  DerBuilder b;
  encodeInfo(b);
  // Cleared before finishing, so that a failed encoding does not leave the bytes of an earlier
  // state behind.
  frequesttbs.clear();
  return b.finish(frequesttbs);
}

void TX509Request::setSignatureValue(std::span<const uint8_t> signature, bool wrap) {
  DerBuilder b;
  b.open(kTagBitString);
  // The count of unused bits in the last byte, zero since signatures are whole bytes. For the
  // signature AA BB the wrapped form is 03 05 00 04 02 AA BB and the plain one 03 03 00 AA BB.
  b.addByte(0x00);
  if (wrap)
    b.addOctetString(signature);
  else
    b.addRaw(signature);
  b.close();
  std::vector<uint8_t> value;
  if (b.finish(value)) fsignaturevalue = std::move(value);
}

int32_t TX509Request::sign(const std::string& signatureOid, const SecureText& password,
                           std::span<const uint8_t> keyContainer) {
  // The algorithm and the signed bytes are replaced before the key is opened, so both have changed
  // even when signing then fails or the signer's constructor throws.
  fsignaturealgorithm = signatureOid;
  if (!encodeTbs()) return -2;
  const SignatureRow* row = findRow(fsignaturealgorithm);
  if (row == nullptr || !row->signer) return -2;
  std::unique_ptr<TPKsignature> signer = row->signer(password, keyContainer);
  if (!signer) return -1;
  // A negative length is raised to 0 before the cast, which would otherwise ask for an enormous
  // buffer.
  SecureBytes out(static_cast<std::size_t>(std::max(signer->outputDataLen(), 0)));
  signer->update(frequesttbs);
  const int32_t bits = signer->sign(out.span());
  signer.reset();
  if (bits <= 0) return -2;
  // The signer returns a count of bits: 512 gives 64 bytes. The minimum keeps first(n) inside out.
  const std::size_t n = std::min(static_cast<std::size_t>(bits) / 8, out.size());
  setSignatureValue(out.span().first(n), row->octetStringWrap);
  return 0;
}

void TX509Request::setSignForStart(std::span<const uint8_t> signature, int32_t length) {
  fsignaturealgorithm = kDstuGost34311Oid;
  // The signature must have been made over this same encoding, so the fields may not change
  // between the outside signing and this call.
  if (!encodeTbs()) frequesttbs.clear();
  // Limits length to what is there: -5 becomes 0, and 100 with a 64-byte signature becomes 64.
  const std::size_t n = std::min(static_cast<std::size_t>(std::max(length, 0)), signature.size());
  setSignatureValue(signature.first(n), true);
}

int32_t TX509Request::verify() const {
  const SignatureRow* row = findRow(fsignaturealgorithm);
  if (row == nullptr) return -2;
  // Both calls return spans over the same unchanged fsignaturevalue, so begin and end belong
  // together.
  const std::vector<uint8_t> value(signatureValue().begin(), signatureValue().end());
  const std::vector<uint8_t> spki = fsubjectPublicKeyInfo;
  {
    // The block ends the life of the first verifier before a second one is built.
    std::unique_ptr<TPKsignature> v = row->verifier(spki);
    if (!v) return -1;
    v->update(frequesttbs);
    if (v->verify(value) == 0) return 0;
  }
  // For rows without the dstu mark the first answer is final. The marked rows, those with SHA
  // digests included, go on to a second check.
  if (!row->dstu) return 1;
  // The second form: GOST 34.311 under the test S-box, checked as a ready digest.
  std::vector<uint8_t> digest;
  {
    Tgosthash md(kTestParamDke);
    md.update(frequesttbs);
    digest = md.doFinal();
  }
  Tdstu4145SignaturewithNullmd second(spki);
  // This class is given the finished digest in place of the message, so frequesttbs must be hashed
  // above and not passed here.
  second.update(digest);
  return second.verify(value) == 0 ? 0 : 1;
}

}  // namespace pkit
