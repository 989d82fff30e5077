/*
 * Creates and checks RSA signatures with PKCS #1 v1.5 padding, where a scheme supplies the digest
 * OID, the signature algorithm OID and the digest object. The private-key constructors unwrap a
 * PrivateKeyInfo, parse its integers and try to build a CRT key, while the public-key ones fill
 * just the modulus and exponent. Message data has to be in md before signCore or verifyCore runs,
 * because both start their work from its final digest. Both get the padded block from
 * encodeMessage, so a signature is verified by rebuilding the expected block and comparing it
 * whole.
 */
#include "pubkey/rsa_signature.h"

#include <algorithm>
#include <vector>

#include "der/builder.h"
#include "der/codec_helpers.h"
#include "der/primitives.h"
#include "der/reader.h"
#include "digest/digest_wrappers.h"
#include "platform/wipe.h"
#include "pubkey/key_encoding.h"
#include "pubkey/pkcs8.h"
#include "pubkey/rsa_montgomery.h"

namespace pkit {
namespace {

constexpr const char* kSigningError = "Cannot create RSA class for signing";
constexpr const char* kVerifyingError = "Cannot create rsa for verification";

// Gives every digest class a factory of the same function type, so a Scheme can hold it as plain
// data and setScheme can call it.
template <typename Digest>
std::unique_ptr<Thash> make() {
  return std::make_unique<Digest>();
}

// The first OID goes into the signed DigestInfo, the second names the signature algorithm.
// Constructors that take no scheme use this one.
const TRSASignature::Scheme kSha1 = {"1.3.14.3.2.26", "1.2.840.113549.1.1.5", make<Tsha1md>};
const TRSASignature::Scheme kMd5 = {"1.2.840.113549.2.5", "1.2.840.113549.1.1.4", make<Tmd5md>};
const TRSASignature::Scheme kSha256 = {"2.16.840.1.101.3.4.2.1", "1.2.840.113549.1.1.11",
                                       make<Tsha256md>};
const TRSASignature::Scheme kSha512 = {"2.16.840.1.101.3.4.2.3", "1.2.840.113549.1.1.13",
                                       make<Tsha512md>};

// The INTEGER at the reader's position into value; the reader moves past it.
bool readInteger(der::DerReader& r, TBigInt& value) {
  der::DerElement element;
  // Taken before takeElement moves the reader: decodeBigInteger works on the whole buffer and
  // needs the offset where the element starts.
  const std::size_t at = r.position();
  if (!der::takeElement(r, der::kTagInteger, element)) return false;
  return der::decodeBigInteger(r.data(), value, at) == 0;
}

// Opens the RSAPrivateKey SEQUENCE and reads its version; false unless it is 02 01 00 (the
// two-prime form, the only one this class can use).
bool openRSAPrivateKey(std::span<const uint8_t> bytes, der::DerReader& seq) {
  if (!der::openSequence(bytes, 0, seq)) return false;
  static const uint8_t kVersion0[] = {der::kTagInteger, 0x01, 0x00};
  std::span<const uint8_t> version;
  // The three bytes must match exactly, so a longer encoding of zero such as 02 02 00 00 is
  // refused.
  return seq.readBytes(3, version) && std::equal(version.begin(), version.end(), kVersion0);
}

// The exponent1, exponent2 and coefficient after the five INTEGERs parseRSAPrivateKey reads;
// false when any is missing or cannot be decoded (the key then signs without them).
bool readCrtParameters(std::span<const uint8_t> bytes, TBigInt& dP, TBigInt& dQ, TBigInt& qInv) {
  der::DerReader seq{std::span<const uint8_t>{}};
  if (!openRSAPrivateKey(bytes, seq)) return false;
  TBigInt skipped;
  // Steps over n, e, d, p and q; they must still decode, since the wanted values are found only by
  // their order.
  for (int i = 0; i < 5; ++i) {
    if (!readInteger(seq, skipped)) return false;
  }
  for (TBigInt* v : {&dP, &dQ, &qInv}) {
    if (!readInteger(seq, *v)) return false;
  }
  return true;
}

}  // namespace

// Returns 0, or -1 at the first failure, when the outputs before it have already been overwritten.
// Whatever follows q is left for readCrtParameters.
int32_t parseRSAPrivateKey(std::span<const uint8_t> bytes, TBigInt& n, TBigInt& e, TBigInt& d,
                           TBigInt& p, TBigInt& q) {
  der::DerReader seq{std::span<const uint8_t>{}};
  if (!openRSAPrivateKey(bytes, seq)) return -1;
  for (TBigInt* v : {&n, &e, &d, &p, &q}) {
    if (!readInteger(seq, *v)) return -1;
  }
  return 0;
}

// The negative code tells which step failed: -1 the outer SEQUENCE, -2 the modulus, -3 the
// exponent.
int32_t parseRSAPublicKey(std::span<const uint8_t> bytes, TBigInt& n, TBigInt& e) {
  der::DerReader seq{std::span<const uint8_t>{}};
  if (!der::openSequence(bytes, 0, seq)) return -1;
  if (!readInteger(seq, n)) return -2;
  if (!readInteger(seq, e)) return -3;
  return 0;
}

bool openSigningKeyInto(const SecureText& password, std::span<const uint8_t> key,
                        SecureBytes& out) noexcept {
  return tryOpenPrivateKey(password, key, out);
}

// A temporary returned by openSigningKey lives until the delegated constructor has finished, so
// the span over the key bytes stays valid while they are parsed.
TRSASignature::TRSASignature(const SecureText& password, std::span<const uint8_t> key)
    : TRSASignature(kSha1, FromPrivateKeyInfo{},
                    openSigningKey<Rsaexception>(password, key, kSigningError)) {}

TRSASignature::TRSASignature(FromPrivateKeyInfo tag, std::span<const uint8_t> pki)
    : TRSASignature(kSha1, tag, pki) {}

TRSASignature::TRSASignature(std::span<const uint8_t> publicKeyInfo)
    : TRSASignature(kSha1, publicKeyInfo) {}

TRSASignature::TRSASignature(const TPublicKeySource& C) : TRSASignature(kSha1, C.publicKeyInfo()) {}

TRSASignature::TRSASignature(const Scheme& scheme, FromPrivateKeyInfo, std::span<const uint8_t> pki)
    : m(IAlloc()), d(IAlloc()), e(IAlloc()), p(IAlloc()), q(IAlloc()) {
  std::vector<uint8_t> algId;
  SecureBytes key;  // wiped on every path, exceptions included
  const int32_t split = parsePrivateKeyInfo(pki, algId, key);
  // The parse is skipped when the split failed, and both failures end in the same exception below.
  const int32_t parsed = split == 0 ? parseRSAPrivateKey(key, *m, *e, *d, *p, *q) : -1;
  // The side-channel-silent exponentiation needs an odd modulus and a positive exponent; no
  // real RSA key lacks either.
  if (parsed != 0 || !IIsOdd(*m) || ICompareUI32(*m, 1) <= 0 || ISign(*d) <= 0)
    throw Rsaexception(kSigningError);
  // Signing by the Chinese remainder theorem where the key carries parameters that agree with
  // n and d; any other key signs with d alone, as before.
  TBigInt dP, dQ, qInv;
  // crt stays null when the parameters are missing or make rejects them, and signCore takes that
  // as the signal to use d.
  if (readCrtParameters(key, dP, dQ, qInv)) crt = RsaCrtKey::make(*m, *e, *d, *p, *q, dP, dQ, qInv);
  setScheme(scheme);
  fbtLen = static_cast<int32_t>(IBitSize(*m));
  fOutputDataLen = fbtLen;
}

// Leaves d and crt null; signCore tests d to recognise an object that can only verify.
TRSASignature::TRSASignature(const Scheme& scheme, std::span<const uint8_t> publicKeyInfo)
    : m(IAlloc()), e(IAlloc()) {
  std::vector<uint8_t> algId;
  std::vector<uint8_t> key;
  if (splitPublicKeyInfo(publicKeyInfo, algId, key) < 0 || parseRSAPublicKey(key, *m, *e) != 0)
    throw Rsaexception(kVerifyingError);
  setScheme(scheme);
}

TRSASignature::~TRSASignature() = default;

// Replaces md with a fresh digest, so data hashed before the call is lost. The OID and digest must
// change together, because encodeMessage labels the digest with hashoid.
void TRSASignature::setScheme(const Scheme& scheme) {
  hashoid = scheme.hashOid;
  falgorithmOID = scheme.algorithmOid;
  md = scheme.makeDigest();
}

BigIntOwner TRSASignature::getModule() const {
  BigIntOwner copy = IAlloc();
  IAssign(*copy, *m);
  return copy;
}

BigIntOwner TRSASignature::getEncryptionExp() const {
  BigIntOwner copy = IAlloc();
  IAssign(*copy, *e);
  return copy;
}

std::size_t TRSASignature::modulusBytes() const {
  // Rounds up to whole bytes: 1024 bits give 128, 1025 bits give 129.
  return (IBitSize(*m) + 7) / 8;
}

// Fills em completely, its size setting the padding length. With SHA-256 and a 256-byte em, t has
// 51 bytes: FF fills indexes 2 to 203, 00 stands at 204 and t starts at 205.
bool TRSASignature::encodeMessage(std::span<const uint8_t> digest, std::span<uint8_t> em) const {
  // DigestInfo: SEQUENCE { SEQUENCE { OID, NULL }, OCTET STRING digest }.
  der::DerBuilder b;
  b.element(der::kTagSequence, [&] {
    b.element(der::kTagSequence, [&] {
      b.addOid(hashoid);
      b.addNull();
    });
    b.addOctetString(digest);
  });
  std::vector<uint8_t> t;
  if (!b.finish(t)) return false;
  const std::size_t k = em.size();
  // The 11 bytes are 00 01, at least eight FF and the 00 separator. A smaller em is refused before
  // anything is written.
  if (k < t.size() + 11) return false;
  em[0] = 0x00;
  em[1] = 0x01;
  std::fill(em.begin() + 2, em.end() - static_cast<std::ptrdiff_t>(t.size() + 1), 0xFF);
  em[k - t.size() - 1] = 0x00;
  std::copy(t.begin(), t.end(), em.end() - static_cast<std::ptrdiff_t>(t.size()));
  return true;
}

// Returns the signature length in bits, 0 without a private key, or -1 on failure.
int32_t TRSASignature::signCore(std::span<uint8_t> signature) {
  if (!d) return 0;
  const std::vector<uint8_t> h = md->doFinal();
  const std::size_t k = modulusBytes();
  SecureBytes em(k);
  if (!encodeMessage(h, em.span())) return -1;
  // Must precede first(k), which is undefined on a shorter span. The digest is already finalised
  // when this throws.
  if (signature.size() < k) throw EPKargument("signature buffer too short");
  // The CRT result is checked against e first: a faulty one is never written.
  if (crt) return crt->sign(em.span(), signature.first(k)) ? static_cast<int32_t>(8 * k) : -1;
  NXStackScope scope;
  TBigInt& x = scope.push();
  // The block is below the modulus as the exponentiation needs: its top byte is 00, while a
  // modulus of k bytes has a nonzero one.
  ILoadFromBufBE(x, em.span());
  // The exponent is the private key (odd modulus checked at construction).
  IPowModSec(x, *d, *m);
  if (!IStoreToBufBE(x, signature.first(k))) return -1;
  return static_cast<int32_t>(8 * k);
}

// Returns 0 for a match, -2 when the recovered block lacks the padding form, and 1 for other
// failures.
int32_t TRSASignature::verifyCore(std::span<const uint8_t> signature) {
  const std::vector<uint8_t> h = md->doFinal();
  const std::size_t k = modulusBytes();
  // A signature shorter than k is read as a number without its leading zeros; a longer one is
  // refused even if the extra bytes are zero.
  if (signature.empty() || signature.size() > k) return 1;
  std::vector<uint8_t> em(k);
  // s not below n, or a result longer than k bytes: 1.
  if (!rsaPublicPower(*m, *e, signature, em)) return 1;
  // 00 01, at least eight FF, 00, then a DigestInfo SEQUENCE.
  std::size_t i = 2;
  while (i < k && em[i] == 0xFF) ++i;
  // The order of tests guards the indexing: k < 2 comes before em[0] and em[1], and i + 1 >= k
  // before em[i] and em[i + 1]. i - 2 is the number of FF bytes.
  if (k < 2 || em[0] != 0x00 || em[1] != 0x01 || i - 2 < 8 || i + 1 >= k || em[i] != 0x00 ||
      em[i + 1] != der::kTagSequence)
    return -2;
  // Comparing whole blocks leaves no room for a different hash OID, another DigestInfo encoding or
  // trailing bytes.
  std::vector<uint8_t> expected(k);
  if (!encodeMessage(h, expected)) return 1;
  return em == expected ? 0 : 1;
}

// The derived classes only choose the scheme; parsing, signing and verifying stay in the base.
Trsasignaturemd5::Trsasignaturemd5(const SecureText& password, std::span<const uint8_t> key)
    : TRSASignature(kMd5, FromPrivateKeyInfo{},
                    openSigningKey<Rsaexception>(password, key, kSigningError)) {}
Trsasignaturemd5::Trsasignaturemd5(FromPrivateKeyInfo tag, std::span<const uint8_t> pki)
    : TRSASignature(kMd5, tag, pki) {}
Trsasignaturemd5::Trsasignaturemd5(std::span<const uint8_t> spki) : TRSASignature(kMd5, spki) {}
Trsasignaturemd5::Trsasignaturemd5(const TPublicKeySource& C)
    : TRSASignature(kMd5, C.publicKeyInfo()) {}

Trsasignaturesha256::Trsasignaturesha256(const SecureText& password, std::span<const uint8_t> key)
    : TRSASignature(kSha256, FromPrivateKeyInfo{},
                    openSigningKey<Rsaexception>(password, key, kSigningError)) {}
Trsasignaturesha256::Trsasignaturesha256(FromPrivateKeyInfo tag, std::span<const uint8_t> pki)
    : TRSASignature(kSha256, tag, pki) {}
Trsasignaturesha256::Trsasignaturesha256(std::span<const uint8_t> spki)
    : TRSASignature(kSha256, spki) {}
Trsasignaturesha256::Trsasignaturesha256(const TPublicKeySource& C)
    : TRSASignature(kSha256, C.publicKeyInfo()) {}

// The SHA-512 DigestInfo takes 83 bytes, so encodeMessage needs a modulus of at least 94 bytes
// here.
Trsasignaturesha512::Trsasignaturesha512(const SecureText& password, std::span<const uint8_t> key)
    : TRSASignature(kSha512, FromPrivateKeyInfo{},
                    openSigningKey<Rsaexception>(password, key, kSigningError)) {}
Trsasignaturesha512::Trsasignaturesha512(FromPrivateKeyInfo tag, std::span<const uint8_t> pki)
    : TRSASignature(kSha512, tag, pki) {}
Trsasignaturesha512::Trsasignaturesha512(std::span<const uint8_t> spki)
    : TRSASignature(kSha512, spki) {}
Trsasignaturesha512::Trsasignaturesha512(const TPublicKeySource& C)
    : TRSASignature(kSha512, C.publicKeyInfo()) {}

}  // namespace pkit
