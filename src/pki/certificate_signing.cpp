/*
 * Chooses a signature class for an algorithm identifier from one constant table and runs signing
 * and verification through it. Signing goes from a table row to a signer object, to the raw
 * signature, to the BIT STRING that signatureBitString writes. Verification runs the other way:
 * verifySignedBody compares the two algorithm identifiers, signatureToVerify unwraps the value,
 * and verifyBody feeds the body to the verifier the row builds. TX509Certificate::sign and verify
 * join these steps to the certificate's stored bytes. The table is read-only, so the free
 * functions share no changing state.
 */
#include "pki/certificate_signing.h"

#include <algorithm>
#include <array>
#include <string>

#include "der/builder.h"
#include "der/codec_helpers.h"
#include "der/reader.h"
#include "digest/gost34311.h"
#include "pki/certificate.h"
#include "pubkey/dl_signature.h"
#include "pubkey/dstu4145_signature.h"
#include "pubkey/ecdsa_binary.h"
#include "pubkey/ecdsa_binary_params.h"
#include "pubkey/ecdsa_prime.h"
#include "pubkey/oids.h"
#include "pubkey/rsa_signature.h"

namespace pkit {
namespace {

using SignerFactory = std::unique_ptr<TPKsignature> (*)(const SecureText&,
                                                        std::span<const uint8_t>);
using CertificateVerifier = std::unique_ptr<TPKsignature> (*)(const TPublicKeySource&);
using KeyInfoVerifier = std::unique_ptr<TPKsignature> (*)(std::span<const uint8_t>);

// Ties an identifier to the ways of building its objects. makeSigningObject calls signer without a
// null test, so a row with fromCertificate set must have signer set too. fromKeyInfo must be set
// in every row, because verifyBody calls it unchecked for requests.
struct SignatureRow {
  std::string_view oid;
  SignerFactory signer;                 // null: the row cannot sign
  CertificateVerifier fromCertificate;  // null: a row of requests alone
  KeyInfoVerifier fromKeyInfo;
  bool dstu;  // the OCTET STRING wrap and the second check
};

// Gives constructors of different shapes one plain function type, so that their addresses fit in
// the constant table. The choice is made at compile time: a class outside the DSTU family needs no
// three-argument constructor, as that branch is discarded for it.
template <typename T>
std::unique_ptr<TPKsignature> signerOf(const SecureText& password,
                                       std::span<const uint8_t> container) {
  if constexpr (std::is_base_of_v<Tdstu4145Signature, T>)
    return std::make_unique<T>(password, container, 0);
  else
    return std::make_unique<T>(password, container);
}

template <typename T>
std::unique_ptr<TPKsignature> verifierOf(const TPublicKeySource& issuer) {
  return std::make_unique<T>(issuer);
}

template <typename T>
std::unique_ptr<TPKsignature> keyInfoVerifierOf(std::span<const uint8_t> spki) {
  return std::make_unique<T>(spki);
}

// The dstu flag follows from inheritance: a class gets the OCTET STRING wrap and the second check
// only if it derives from Tdstu4145Signature. A new DSTU class outside that hierarchy would get
// neither through this helper.
template <typename T>
constexpr SignatureRow row(std::string_view oid) {
  return {oid, &signerOf<T>, &verifierOf<T>, &keyInfoVerifierOf<T>,
          std::is_base_of_v<Tdstu4145Signature, T>};
}

// Requests alone: a signer (or none) and a verifier of the request's own key.
template <typename Verifier>
constexpr SignatureRow requestRow(std::string_view oid, SignerFactory signer) {
  // dstu is fixed to true instead of being worked out from Verifier, so the wrap does not depend
  // on the verifier's base class. The null certificate constructor is what hides the row from
  // certificate lookups in findRow.
  return {oid, signer, nullptr, &keyInfoVerifierOf<Verifier>, true};
}

// ECDSA: the binary-curve class signs unless it refuses the key, then the prime-curve class;
// a named binary-field curve of the issuer's key picks the binary-curve verifier.
template <typename Binary, typename Prime>
std::unique_ptr<TPKsignature> ecdsaSignerOf(const SecureText& password,
                                            std::span<const uint8_t> container) {
  // Only ecdsabinexception leads on to the prime-curve class. An exception of another type leaves
  // this function at once, and so does whatever the prime-curve constructor throws.
  try {
    return std::make_unique<Binary>(password, container);
  } catch (const ecdsabinexception&) {
  }
  return std::make_unique<Prime>(password, container);
}

template <typename Binary, typename Prime>
std::unique_ptr<TPKsignature> ecdsaVerifierOf(const TPublicKeySource& issuer) {
  // Only the answer 1 selects the binary-curve class; every other result falls to the prime-curve
  // one. The binary verifier is built from the key info, the prime one from the issuer itself.
  if (isBinaryCurvePublicKeyInfo(issuer.publicKeyInfo()) == 1)
    return std::make_unique<Binary>(issuer.publicKeyInfo());
  return std::make_unique<Prime>(issuer);
}

// A request's own key is classified by the key-info test, which also knows the SEC 2 arcs.
template <typename Binary, typename Prime>
std::unique_ptr<TPKsignature> ecdsaKeyInfoVerifierOf(std::span<const uint8_t> spki) {
  if (isBinaryCurveKeyInfo(spki) == 1) return std::make_unique<Binary>(spki);
  return std::make_unique<Prime>(spki);
}

template <typename Binary, typename Prime>
constexpr SignatureRow ecdsaRow(std::string_view oid) {
  return {oid, &ecdsaSignerOf<Binary, Prime>, &ecdsaVerifierOf<Binary, Prime>,
          &ecdsaKeyInfoVerifierOf<Binary, Prime>, false};
}

// findRow stops at the first equal identifier, so a second row for the same one would never be
// reached. The table has static storage, so the row pointers findRow gives out stay valid.
constexpr std::array kRows = {
    row<Tdstu4145Signature>(kOidDstu4145Gost34311),
    row<TDstu4145Signaturewithsha1>(kOidDstu4145Sha1),
    row<TDstu4145Signaturewithsha256>(kOidDstu4145Sha256),
    row<TDstu4145Signaturewithsha384>(kOidDstu4145Sha384),
    row<TDstu4145Signaturewithsha512>(kOidDstu4145Sha512),
    requestRow<Tdstu4145Signature>(kOidDstu4145Gost34311BE, nullptr),
    requestRow<Tdstu4145DH>(kOidDstu4145KeaExt, &signerOf<Tdstu4145Signature>),
    requestRow<Tdstu4145DH>(kOidDstu4145Kea, &signerOf<Tdstu4145Signature>),
    row<Tgost34310signature>(kOidGost34310),
    row<TGost2001Signature>(kOidGost2001),
    row<Tdsasignature>(kOidDsaSha1),
    row<TRSASignature>(kOidRsaSha1),
    row<Trsasignaturemd5>(kOidRsaMd5),
    row<Trsasignaturesha256>(kOidRsaSha256),
    row<Trsasignaturesha512>(kOidRsaSha512),
    ecdsaRow<TECDSAsignature, TECDSAPrimesignature>(kOidEcdsaSha1),
    ecdsaRow<TECDSAsignatureSha256, TECDSAPrimesignaturesha256>(kOidEcdsaSha256),
    ecdsaRow<TECDSAsignatureSha384, TECDSAPrimesignaturesha384>(kOidEcdsaSha384),
    ecdsaRow<TECDSAsignatureSha512, TECDSAPrimesignaturesha512>(kOidEcdsaSha512),
    ecdsaRow<TECDSAsignatureRecommended, TECDSAPrimesignaturerecommended>(kOidEcdsaRecommended),
};

// A request may use each row, a certificate or list only those with a certificate constructor. For
// example, kOidDstu4145Kea yields its row for a request and null for a certificate, the same
// answer as for an unknown identifier. Callers asking with the certificate kind may therefore call
// fromCertificate without testing it.
const SignatureRow* findRow(std::string_view oid, SignedKind kind) noexcept {
  for (const SignatureRow& r : kRows)
    if (r.oid == oid)
      return kind == SignedKind::request || r.fromCertificate != nullptr ? &r : nullptr;
  return nullptr;
}

// RSA signatures are delivered as they stand, whatever their first byte.
constexpr std::string_view kRsaSignatureOids[] = {kOidRsaSha1, kOidRsaMd5, kOidRsaEncryption,
                                                  kOidRsaSha256, kOidRsaSha512};

// Certificates and lists have bodies of many kilobytes; every length is still checked against
// what remains.
constexpr unsigned kMaxLengthBytes = 4;

}  // namespace

bool isDstuSignatureOid(std::string_view oid) noexcept {
  // Looked up as a request because that kind sees the whole table. With the certificate kind the
  // request rows would answer false and their signatures would lose the OCTET STRING.
  const SignatureRow* r = findRow(oid, SignedKind::request);
  return r != nullptr && r->dstu;
}

bool hasSignatureClass(std::string_view oid, SignedKind kind) noexcept {
  return findRow(oid, kind) != nullptr;
}

std::unique_ptr<TPKsignature> makeSigningObject(std::string_view oid, const SecureText& password,
                                                std::span<const uint8_t> container) {
  const SignatureRow* r = findRow(oid, SignedKind::certificate);
  return r ? r->signer(password, container) : nullptr;
}

std::unique_ptr<TPKsignature> makeVerifyingObject(std::string_view oid,
                                                  const TPublicKeySource& issuer) {
  const SignatureRow* r = findRow(oid, SignedKind::certificate);
  return r ? r->fromCertificate(issuer) : nullptr;
}

// A one-byte signature AB becomes 03 04 00 04 01 AB under a DSTU identifier and 03 02 00 AB under
// another. An empty result means that the builder failed, since even an empty signature gives 03
// 01 00.
std::vector<uint8_t> signatureBitString(std::string_view oid, std::span<const uint8_t> signature) {
  der::DerBuilder b;
  b.open(der::kTagBitString);
  b.addByte(0);  // no unused bits
  if (isDstuSignatureOid(oid))
    b.addOctetString(signature);
  else
    b.addRaw(signature);
  b.close();
  std::vector<uint8_t> out;
  if (!b.finish(out)) out.clear();
  return out;
}

int32_t signBody(std::string_view oid, const SecureText& password,
                 std::span<const uint8_t> container, std::span<const uint8_t> body,
                 std::vector<uint8_t>& bitString, SignedKind kind) {
  const SignatureRow* r = findRow(oid, kind);
  if (r == nullptr || r->signer == nullptr) return -2;
  std::unique_ptr<TPKsignature> signer = r->signer(password, container);
  if (!signer) return -1;
  std::vector<uint8_t> signature(static_cast<std::size_t>(signer->outputDataLen()));
  signer->update(body);
  const int32_t bits = signer->sign(signature);
  signer.reset();
  if (bits <= 0) return -2;
  // sign answers in bits while the buffer counts bytes: 512 bits keep 64 bytes. The min stops
  // resize from lengthening the signature with zero bytes when the count exceeds the buffer.
  signature.resize(std::min(signature.size(), static_cast<std::size_t>(bits / 8)));

  std::vector<uint8_t> out = signatureBitString(r->oid, signature);
  if (out.empty()) return -2;
  bitString = std::move(out);
  return 0;
}

int32_t verifyBody(std::string_view oid, const TPublicKeySource& key, std::span<const uint8_t> body,
                   std::span<const uint8_t> signature, bool dstuSecondForm, SignedKind kind) {
  const SignatureRow* r = findRow(oid, kind);
  if (r == nullptr) return -2;
  const bool fromCertificate = kind == SignedKind::certificate;
  std::unique_ptr<TPKsignature> verifier =
      fromCertificate ? r->fromCertificate(key) : r->fromKeyInfo(key.publicKeyInfo());
  if (!verifier) return -1;
  verifier->update(body);
  if (verifier->verify(signature) == 0) return 0;
  verifier.reset();
  // A failed check is final unless the row is a DSTU one and the caller allows the second form.
  if (!r->dstu || !dstuSecondForm) return 1;

  // Signers that hashed under the test parameter set's S-box whatever their key carried.
  std::vector<uint8_t> digest;
  {
    Tgosthash h(kTestParamDke);
    h.update(body);
    digest = h.doFinal();
  }
  // This object is given the finished digest as its input, not the body, because the hash must use
  // the S-box chosen above and not one that comes with the key.
  std::unique_ptr<TPKsignature> second =
      fromCertificate ? std::make_unique<Tdstu4145SignaturewithNullmd>(key)
                      : std::make_unique<Tdstu4145SignaturewithNullmd>(key.publicKeyInfo());
  second->update(digest);
  return second->verify(signature) == 0 ? 0 : 1;
}

bool signatureToVerify(std::string_view oid, std::span<const uint8_t> bitString,
                       std::vector<uint8_t>& signature) {
  der::DerReader r(bitString);
  der::DerElement bits;
  // atEnd refuses bytes after the element. Empty content is refused before subspan(1), which needs
  // at least one byte.
  if (!der::takeElement(r, der::kTagBitString, bits, kMaxLengthBytes) || !r.atEnd() ||
      bits.content.empty())
    return false;
  std::span<const uint8_t> value = bits.content.subspan(1);  // past the unused-bits byte
  if (isDstuSignatureOid(oid)) {
    der::DerReader inner(value);
    der::DerElement octets;
    if (!der::takeElement(inner, der::kTagOctetString, octets, kMaxLengthBytes)) return false;
    value = octets.content;
  }
  // The encoding signing gives this value is the only one accepted: it settles the unused
  // bits, the OCTET STRING spanning the rest and the shortest length forms in one comparison.
  const std::vector<uint8_t> expected = signatureBitString(oid, value);
  // Example for a DSTU row: 03 04 00 04 01 AB gives AB and encodes back to the same bytes. With a
  // stray byte, 03 05 00 04 01 AB FF also gives AB, but the new encoding is shorter, so the answer
  // is false. signature is written only after this test, so a refusal leaves it alone.
  if (!std::ranges::equal(expected, bitString)) return false;
  signature.assign(value.begin(), value.end());
  return true;
}

// The result is a view into body, header included, so body must outlive it.
std::span<const uint8_t> signedAlgorithmOf(std::span<const uint8_t> body) noexcept {
  der::DerReader outer(body);
  der::DerReader content({});
  if (!der::takeHeader(outer, der::kTagSequence, content, kMaxLengthBytes)) return {};
  while (!content.atEnd()) {
    der::DerElement e;
    if (!der::takeElement(content, e, kMaxLengthBytes)) return {};
    if (e.tag == der::kTagSequence) return e.whole;
  }
  return {};
}

// The identifiers are compared before the row is looked up, so a mismatch gives 1 even for an
// unknown algorithm, and -2 is reached only when both identifiers agree.
int32_t verifySignedBody(std::span<const uint8_t> outerAlgorithm, std::span<const uint8_t> body,
                         std::span<const uint8_t> bitString, const TPublicKeySource& issuer,
                         bool dstuSecondForm) {
  // The outer identifier is not signed: one that differs from the signed one in any byte (its
  // parameters included) could steer verification, so it is a signature that does not verify.
  const std::span<const uint8_t> signedAlgorithm = signedAlgorithmOf(body);
  if (!std::ranges::equal(outerAlgorithm, signedAlgorithm)) return 1;
  std::string oid;
  der::DerReader alg(signedAlgorithm);
  der::DerReader algContent({});
  der::DerElement oidElement;
  // Whatever a failed decoding left in oid is cleared, so a partly read identifier cannot pick a
  // row.
  if (!der::takeHeader(alg, der::kTagSequence, algContent, kMaxLengthBytes) ||
      !der::takeElement(algContent, der::kTagOid, oidElement, kMaxLengthBytes) ||
      der::decodeOID(oidElement.whole, oid, 0) != 0)
    oid.clear();
  if (findRow(oid, SignedKind::certificate) == nullptr) return -2;
  std::vector<uint8_t> signature;
  if (!signatureToVerify(oid, bitString, signature)) return 1;
  return verifyBody(oid, issuer, body, signature, dstuSecondForm);
}

// Reads more loosely than signatureToVerify: the unused-bits byte is skipped unseen and bytes
// after the element are not looked at. The result is a view into bitString.
std::span<const uint8_t> signatureValueOf(std::string_view oid,
                                          std::span<const uint8_t> bitString) noexcept {
  der::DerReader r(bitString);
  der::DerElement bits;
  if (!der::takeElement(r, der::kTagBitString, bits, 4) || bits.content.empty()) return {};
  const std::span<const uint8_t> content = bits.content.subspan(1);  // past the unused bits
  // Without this exemption an RSA value that happens to begin with 04 would be taken for an OCTET
  // STRING and lose its first bytes.
  if (std::find(std::begin(kRsaSignatureOids), std::end(kRsaSignatureOids), oid) !=
      std::end(kRsaSignatureOids))
    return content;
  if (content.empty() || content[0] != der::kTagOctetString) return content;
  // An OCTET STRING around the value: its header is dropped (short, 0x81 or 0x82 form).
  constexpr der::LengthLimits kInnerLength{
      .maxLongBytes = 2, .largestShort = 0xFF, .withinInput = false};
  // The reader starts after the tag, so position() counts the length bytes alone and the added 1
  // below is the tag. For 04 81 02 AA BB the position is 2 and the value starts at offset 3. A
  // length that cannot be read leaves the content whole.
  der::DerReader header(content.subspan(1));
  uint64_t declared = 0;
  if (header.readLength(kInnerLength, declared) != der::LengthRead::kOk) return content;
  const std::span<const uint8_t> inner = content.subspan(1 + header.position());
  // The declared length may exceed what is there, and the min cuts it to the remaining bytes: 04
  // 05 AA BB gives AA BB.
  return inner.first(static_cast<std::size_t>(std::min<uint64_t>(declared, inner.size())));
}

// ---- TX509Certificate: sign and verify ----

int32_t TX509Certificate::sign(const SecureText& password, std::span<const uint8_t> container) {
  fsignaturealgorithm = fSignatureOid;
  fencoded.clear();  // the bytes read no longer hold what this certificate becomes
  std::vector<uint8_t> body;
  if (!encodeBody(body)) return -1;
  ftbs = std::move(body);
  // Written as the identifier the body carries, so the two agree byte for byte.
  const std::span<const uint8_t> algorithm = signedAlgorithmOf(ftbs);
  fsignaturealgorithmbinary.assign(algorithm.begin(), algorithm.end());
  return signBody(fsignaturealgorithm, password, container, ftbs, fsignaturevalue);
}

int32_t TX509Certificate::verify(const TX509Certificate& C) const {
  return verifySignedBody(fsignaturealgorithmbinary, ftbs, fsignaturevalue, C, true);
}

}  // namespace pkit
