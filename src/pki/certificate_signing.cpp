#include "pki/certificate_signing.h"

#include <algorithm>
#include <array>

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
#include "pubkey/rsa_signature.h"

namespace pkit {
namespace {

using SignerFactory = std::unique_ptr<TPKsignature> (*)(const SecureText&,
                                                        std::span<const uint8_t>);
using VerifierFactory = std::unique_ptr<TPKsignature> (*)(const TPublicKeySource&);

struct SignatureRow {
  std::string_view oid;
  SignerFactory signer;
  VerifierFactory verifier;
  bool dstu;
};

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
constexpr SignatureRow row(std::string_view oid) {
  return {oid, &signerOf<T>, &verifierOf<T>, std::is_base_of_v<Tdstu4145Signature, T>};
}

// ECDSA: the binary-curve class signs unless it refuses the key, then the prime-curve class;
// a named binary-field curve of the issuer's key picks the binary-curve verifier.
template <typename Binary, typename Prime>
std::unique_ptr<TPKsignature> ecdsaSignerOf(const SecureText& password,
                                            std::span<const uint8_t> container) {
  try {
    return std::make_unique<Binary>(password, container);
  } catch (const ecdsabinexception&) {
  }
  return std::make_unique<Prime>(password, container);
}

template <typename Binary, typename Prime>
std::unique_ptr<TPKsignature> ecdsaVerifierOf(const TPublicKeySource& issuer) {
  if (isBinaryCurvePublicKeyInfo(issuer.publicKeyInfo()) == 1)
    return std::make_unique<Binary>(issuer.publicKeyInfo());
  return std::make_unique<Prime>(issuer);
}

template <typename Binary, typename Prime>
constexpr SignatureRow ecdsaRow(std::string_view oid) {
  return {oid, &ecdsaSignerOf<Binary, Prime>, &ecdsaVerifierOf<Binary, Prime>, false};
}

constexpr std::array kRows = {
    row<Tdstu4145Signature>("1.2.804.2.1.1.1.1.3.1.1"),
    row<TDstu4145Signaturewithsha1>("1.2.804.2.1.1.1.1.3.1.9"),
    row<TDstu4145Signaturewithsha256>("1.2.804.2.1.1.1.1.3.1.10"),
    row<TDstu4145Signaturewithsha384>("1.2.804.2.1.1.1.1.3.1.11"),
    row<TDstu4145Signaturewithsha512>("1.2.804.2.1.1.1.1.3.1.12"),
    row<Tgost34310signature>("1.2.804.2.1.1.1.1.3.2"),
    row<TGost2001Signature>("1.2.804.2.1.1.1.1.3.7"),
    row<Tdsasignature>("1.2.840.10040.4.3"),
    row<TRSASignature>("1.2.840.113549.1.1.5"),
    row<Trsasignaturemd5>("1.2.840.113549.1.1.4"),
    row<Trsasignaturesha256>("1.2.840.113549.1.1.11"),
    row<Trsasignaturesha512>("1.2.840.113549.1.1.13"),
    ecdsaRow<TECDSAsignature, TECDSAPrimesignature>("1.2.840.10045.4.1"),
    ecdsaRow<TECDSAsignatureSha256, TECDSAPrimesignaturesha256>("1.2.840.10045.4.3.2"),
    ecdsaRow<TECDSAsignatureSha384, TECDSAPrimesignaturesha384>("1.2.840.10045.4.3.3"),
    ecdsaRow<TECDSAsignatureSha512, TECDSAPrimesignaturesha512>("1.2.840.10045.4.3.4"),
    ecdsaRow<TECDSAsignatureRecommended, TECDSAPrimesignaturerecommended>("1.2.840.10045.4.2"),
};

const SignatureRow* findRow(std::string_view oid) noexcept {
  for (const SignatureRow& r : kRows)
    if (r.oid == oid) return &r;
  return nullptr;
}

// RSA signatures are delivered as they stand, whatever their first byte.
constexpr std::string_view kRsaSignatureOids[] = {"1.2.840.113549.1.1.5", "1.2.840.113549.1.1.4",
                                                  "1.2.840.113549.1.1.1", "1.2.840.113549.1.1.11",
                                                  "1.2.840.113549.1.1.13"};

}  // namespace

bool isDstuSignatureOid(std::string_view oid) noexcept {
  const SignatureRow* r = findRow(oid);
  return r != nullptr && r->dstu;
}

bool hasSignatureClass(std::string_view oid) noexcept {
  return findRow(oid) != nullptr;
}

std::unique_ptr<TPKsignature> makeSigningObject(std::string_view oid, const SecureText& password,
                                                std::span<const uint8_t> container) {
  const SignatureRow* r = findRow(oid);
  return r ? r->signer(password, container) : nullptr;
}

std::unique_ptr<TPKsignature> makeVerifyingObject(std::string_view oid,
                                                  const TPublicKeySource& issuer) {
  const SignatureRow* r = findRow(oid);
  return r ? r->verifier(issuer) : nullptr;
}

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
                 std::vector<uint8_t>& bitString) {
  const SignatureRow* r = findRow(oid);
  if (r == nullptr) return -2;
  std::unique_ptr<TPKsignature> signer = r->signer(password, container);
  if (!signer) return -1;
  std::vector<uint8_t> signature(static_cast<std::size_t>(signer->outputDataLen()));
  signer->update(body);
  const int32_t bits = signer->sign(signature);
  signer.reset();
  if (bits <= 0) return -2;
  signature.resize(std::min(signature.size(), static_cast<std::size_t>(bits / 8)));

  std::vector<uint8_t> out = signatureBitString(r->oid, signature);
  if (out.empty()) return -2;
  bitString = std::move(out);
  return 0;
}

int32_t verifyBody(std::string_view oid, const TPublicKeySource& issuer,
                   std::span<const uint8_t> body, std::span<const uint8_t> signature,
                   bool dstuSecondForm) {
  const SignatureRow* r = findRow(oid);
  if (r == nullptr) return -2;
  std::unique_ptr<TPKsignature> verifier = r->verifier(issuer);
  if (!verifier) return -1;
  verifier->update(body);
  if (verifier->verify(signature) == 0) return 0;
  const bool dstu = dynamic_cast<const Tdstu4145Signature*>(verifier.get()) != nullptr;
  verifier.reset();
  if (!dstu || !dstuSecondForm) return 1;

  // Signers that hashed under the test parameter set's S-box whatever their key carried.
  std::vector<uint8_t> digest;
  {
    Tgosthash h(kTestParamDke);
    h.update(body);
    digest = h.doFinal();
  }
  Tdstu4145SignaturewithNullmd second(issuer);
  second.update(digest);
  return second.verify(signature) == 0 ? 0 : 1;
}

std::span<const uint8_t> signatureValueOf(std::string_view oid,
                                          std::span<const uint8_t> bitString) noexcept {
  der::DerReader r(bitString);
  der::DerElement bits;
  if (!der::takeElement(r, der::kTagBitString, bits, 4) || bits.content.empty()) return {};
  const std::span<const uint8_t> content = bits.content.subspan(1);  // past the unused bits
  if (std::find(std::begin(kRsaSignatureOids), std::end(kRsaSignatureOids), oid) !=
      std::end(kRsaSignatureOids))
    return content;
  if (content.empty() || content[0] != der::kTagOctetString) return content;
  // An OCTET STRING around the value: its header is dropped (short, 0x81 or 0x82 form).
  std::size_t header = 2;
  std::size_t declared = content.size() > 1 ? content[1] : 0;
  if (content.size() > 1 && content[1] == 0x81) {
    header = 3;
    declared = content.size() > 2 ? content[2] : 0;
  } else if (content.size() > 1 && content[1] == 0x82) {
    header = 4;
    declared = content.size() > 3 ? (std::size_t{content[2]} << 8 | content[3]) : 0;
  }
  if (header > content.size()) return content;
  const std::span<const uint8_t> inner = content.subspan(header);
  return inner.first(std::min(declared, inner.size()));
}

// ---- TX509Certificate: sign and verify ----

int32_t TX509Certificate::sign(const SecureText& password, std::span<const uint8_t> container) {
  fsignaturealgorithm = fSignatureOid;
  fencoded.clear();  // the bytes read no longer hold what this certificate becomes
  std::vector<uint8_t> body;
  if (!encodeBody(body)) return -1;
  ftbs = std::move(body);
  return signBody(fsignaturealgorithm, password, container, ftbs, fsignaturevalue);
}

int32_t TX509Certificate::verify(const TX509Certificate& C) const {
  const std::span<const uint8_t> value = signatureValue();
  const std::vector<uint8_t> signature(value.begin(), value.end());
  return verifyBody(fsignaturealgorithm, C, ftbs, signature, true);
}

}  // namespace pkit
