/*
 * Turns a complete revocation list into bytes and back, and ties its body to a signature. Decoding
 * and signing leave the same kept state: the exact body bytes, the outer algorithm element and the
 * signature element. verify works from those kept bytes, while encode, and saveToFile through it,
 * rebuild the body from the current fields. A field changed after decoding or signing therefore
 * shows in the encoded list but not in what verify checks, until sign runs again.
 */
#include "mirvane/crl/crl.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "der/builder.h"
#include "der/codec_helpers.h"
#include "der/primitives.h"
#include "der/reader.h"
#include "pki/certificate.h"
#include "pki/certificate_signing.h"
#include "platform/text.h"

namespace pkit {
namespace {

// Limit for the outer list and its body, which grow with the number of entries; the short
// algorithm and signature elements pass 2 instead.
constexpr unsigned kMaxLengthBytes = 4;

constexpr std::string_view kOidFreshestCrl = "2.5.29.46";

// An empty name or one holding a NUL cannot name a file here.
bool usablePath(const std::u16string& fname) {
  // The system takes paths as NUL-terminated strings, so a name like "a", NUL, "b" would otherwise
  // open "a".
  return !fname.empty() && fname.find(u'\0') == std::u16string::npos;
}

std::vector<uint8_t> readWholeFile(const std::u16string& fname) {
  if (!usablePath(fname)) throw x509exception(kX509Exception);
  std::ifstream in(textToUtf8(fname), std::ios::binary);
  if (!in) throw x509exception(kX509Exception);
  // The extra parentheses keep this from being parsed as a function declaration. An empty file
  // gives an empty vector here and is left to the decoder to refuse.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  if (in.bad()) throw x509exception(kX509Exception);
  return bytes;
}

}  // namespace

// Only the body is set up; the kept bytes, outer algorithm and signature value stay empty until
// sign fills them.
TX509CRL::TX509CRL(const TX509Certificate& C, const std::string& signatureOID)
    : TX509tbsCRL(C, signatureOID) {}

TX509CRL::TX509CRL(std::span<const uint8_t> der, std::size_t position) : TX509tbsCRL(Empty{}) {
  decodeList(der, position);
}

TX509CRL::TX509CRL(const std::u16string& fname) : TX509tbsCRL(Empty{}) {
  const std::vector<uint8_t> bytes = readWholeFile(fname);
  decodeList(bytes, 0);
}

// The members are listed by hand, so a field added to the class must be added here too or copies
// lose it.
TX509CRL::TX509CRL(const TX509CRL& crl)
    : TX509tbsCRL(crl),
      ftbscrl(crl.ftbscrl),
      fsignaturealgorithm(crl.fsignaturealgorithm),
      fsignatureValue(crl.fsignatureValue),
      fsignaturealgorithmbinary(crl.fsignaturealgorithmbinary) {}

void TX509CRL::decodeList(std::span<const uint8_t> der, std::size_t position) {
  der::DerReader outer(der);
  der::DerReader r({});
  if (!outer.seek(position) || !der::takeHeader(outer, der::kTagSequence, r, kMaxLengthBytes))
    throw x509exception(kCrlDecodingError);

  der::DerElement body;
  if (!der::takeElement(r, der::kTagSequence, body, kMaxLengthBytes))
    throw x509exception(kCrlDecodingError);
  // The signature covers the whole element, tag and length included, so that is what is kept, not
  // just the content.
  ftbscrl.assign(body.whole.begin(), body.whole.end());
  decodeBody(ftbscrl, 0);

  uint8_t tag = 0;
  der::DerElement algorithm;
  if (!r.peek(tag) || tag != der::kTagSequence ||
      !der::takeElement(r, der::kTagSequence, algorithm, 2))
    throw x509exception(kX509Exception);
  der::DerReader alg(algorithm.content);
  der::DerElement oid;
  if (!der::takeElement(alg, der::kTagOid, oid, 2) ||
      der::decodeOID(oid.whole, fsignaturealgorithm, 0) != 0)
    throw x509exception(kCrlDecodingError);
  // Kept whole: verify compares it with the signed one. A mismatch still reads, for display.
  fsignaturealgorithmbinary.assign(algorithm.whole.begin(), algorithm.whole.end());

  der::DerElement value;
  if (!r.peek(tag) || tag != der::kTagBitString ||
      !der::takeElement(r, der::kTagBitString, value, 2))
    throw x509exception(kX509Exception);
  // Kept with its tag and length, which lets encode put it back raw.
  fsignatureValue.assign(value.whole.begin(), value.whole.end());
}

void TX509CRL::encode(std::vector<uint8_t>& buffer, int32_t position, int32_t& length) const {
  length = 0;
  std::vector<uint8_t> body;
  // The sign test must come before the cast below, where -1 would become a huge offset. On this
  // return length stays 0, which saveToFile takes as failure.
  if (position < 0 || !encodeBody(body)) return;
  der::DerBuilder b;
  b.element(der::kTagSequence, [&] {
    b.addRaw(body);
    b.element(der::kTagSequence, [&] { b.addOid(fsignaturealgorithm); });
    b.addRaw(fsignatureValue);
  });
  int32_t count = 0;
  if (b.finishAt(buffer, static_cast<std::size_t>(position), count)) length = count;
}

int32_t TX509CRL::saveToFile(const std::u16string& fname) const {
  std::vector<uint8_t> bytes;
  int32_t length = 0;
  encode(bytes, 0, length);
  // Encoding is checked before the file is opened, because opening truncates: a list that cannot
  // be encoded leaves an existing file intact.
  if (length <= 0 || !usablePath(fname)) return -1;
  std::ofstream out(textToUtf8(fname), std::ios::binary | std::ios::trunc);
  if (!out) return -1;
  out.write(reinterpret_cast<const char*>(bytes.data()), length);
  // Closing flushes the buffered bytes, so a late write error shows in the stream state tested
  // next.
  out.close();
  return out ? 0 : -1;
}

std::span<const uint8_t> TX509CRL::signatureValue() const noexcept {
  return signatureValueOf(fsignaturealgorithm, fsignatureValue);
}

int32_t TX509CRL::getSignatureValue(std::vector<uint8_t>& buffer) const {
  const std::span<const uint8_t> value = signatureValue();
  // The buffer never shrinks: a 64-byte value in a 100-byte buffer returns 64 and leaves the last
  // 36 bytes as they were, so callers must use the returned length.
  if (buffer.size() < value.size()) buffer.resize(value.size());
  std::copy(value.begin(), value.end(), buffer.begin());
  return static_cast<int32_t>(value.size());
}

int32_t TX509CRL::sign(const SecureText& password, std::span<const uint8_t> container) {
  fsignaturealgorithm = fsignature;
  std::vector<uint8_t> body;
  // Encoded into a local first, so a failure returns -1 with the previous body bytes and signature
  // still in place; only the algorithm name has changed by then.
  if (!encodeBody(body)) return -1;
  ftbscrl = std::move(body);
  // Written as the identifier the body carries, so the two agree byte for byte.
  const std::span<const uint8_t> algorithm = signedAlgorithmOf(ftbscrl);
  fsignaturealgorithmbinary.assign(algorithm.begin(), algorithm.end());
  return signBody(fsignaturealgorithm, password, container, ftbscrl, fsignatureValue);
}

int32_t TX509CRL::sign(const SecureText& password, std::span<const uint8_t> container,
                       const TX509Certificate& C, const std::string& signatureOID) {
  fissuer = C.subject();
  if (!signatureOID.empty()) fsignature = signatureOID;
  const der::TX509Extensions* ce = C.extensions();
  if (ce == nullptr) return -1;

  setauthorityKeyIdentifier(ce->SubjectKeyIdentifier().get());
  std::unique_ptr<der::TX509IssuerAltName> ian;
  // The issuer's subject alternative name becomes the list's issuer alternative name; without one,
  // ian stays null and is passed on as such.
  if (const auto san = ce->subjectAltname()) ian = std::make_unique<der::TX509IssuerAltName>(*san);
  setIssuerAltName(ian.get());

  replaceExtension(kOidFreshestCrl, ce->findExtension(kOidFreshestCrl));
  // Must come last, since this overload encodes and signs the fields as they stand at the call.
  return sign(password, container);
}

int32_t TX509CRL::verify(const TX509Certificate& C) const {
  return verifySignedBody(fsignaturealgorithmbinary, ftbscrl, fsignatureValue, C, false);
}

}  // namespace pkit
