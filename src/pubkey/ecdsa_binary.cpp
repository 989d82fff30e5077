#include "pubkey/ecdsa_binary.h"

#include <algorithm>
#include <memory>

#include "der/builder.h"
#include "der/codec_helpers.h"
#include "der/primitives.h"
#include "der/reader.h"
#include "digest/digest_wrappers.h"
#include "digest/hash.h"
#include "pubkey/curve_check.h"
#include "pubkey/dstu4145.h"
#include "pubkey/ecdsa_binary_params.h"
#include "pubkey/key_encoding.h"
#include "pubkey/nonce.h"
#include "pubkey/rs_signature.h"

namespace pkit {
namespace {

using der::DerElement;
using der::DerReader;

// Signing attempts before sign gives up: r = 0 or s = 0 about once in n (the nonce draw itself
// draws again while k is outside [1, n - 1]).
constexpr int kMaxSignAttempts = 128;

// The offset is saved before takeElement moves the reader on, because decodeBigInteger gets the
// whole buffer and the place where the element starts.
bool readInteger(DerReader& r, TBigInt& value) {
  const std::size_t at = r.position();
  DerElement element;
  if (!der::takeElement(r, der::kTagInteger, element)) return false;
  return der::decodeBigInteger(r.data(), value, at) == 0;
}

// The integer whose bit i is the coefficient of t^i of a field element.
void elementToInteger(const Tfield& field, const TGF2element& x, TBigInt& out) {
  // Words are joined from the highest down: x[1] = 2 and x[0] = 5 give 2 * 2^32 + 5. Index
  // _Gfdegree is included, so x must hold _Gfdegree + 1 words.
  ISetZero(out);
  for (int32_t i = field._Gfdegree; i >= 0; --i) {
    IShl(out, 32);
    IAddUI32(out, x[static_cast<std::size_t>(i)]);
  }
}

std::size_t orderBits(const TECurvebin& curve) {
  return curve.EcOrder ? IBitSize(*curve.EcOrder) : 0;
}

}  // namespace

// ---- the signature value ----

void ecdsaDigestInteger(std::span<const uint8_t> digest, std::size_t orderBits, TBigInt& e) {
  ILoadFromBufBE(e, digest);
  const std::size_t hashBits = 8 * digest.size();
  // Keeps the leftmost orderBits bits: a 256-bit digest with a 233-bit order is shifted right by
  // 23. A shorter digest is used whole. The result can still reach n, so callers reduce it.
  if (hashBits > orderBits) IShr(e, hashBits - orderBits);
}

// The first octet is only peeked at, so the chosen branch still reads its element from the start:
// a SEQUENCE is taken as ECPrivateKey, anything else must be a bare INTEGER. The range of d is
// left to loadPrivateKey, which knows n.
bool readEcPrivateKey(std::span<const uint8_t> keyOctets, TBigInt& d) {
  DerReader r(keyOctets);
  uint8_t first = 0;
  if (!r.peek(first)) return false;
  if (first != der::kTagSequence) return readInteger(r, d);
  // ECPrivateKey: the parameters and public key that may follow are those of the
  // AlgorithmIdentifier, which is what the curve is taken from.
  DerReader seq(std::span<const uint8_t>{});
  if (!der::takeHeader(r, der::kTagSequence, seq)) return false;
  static const uint8_t kVersion1[] = {der::kTagInteger, 0x01, 0x01};
  std::span<const uint8_t> version;
  if (!seq.readBytes(3, version) || !std::equal(version.begin(), version.end(), kVersion1))
    return false;
  DerElement priv;
  if (!der::takeElement(seq, der::kTagOctetString, priv) || priv.content.empty()) return false;
  ILoadFromBufBE(d, priv.content);
  return true;
}

// ---- construction ----

TECDSAsignature::TECDSAsignature(const SecureText& password, std::span<const uint8_t> key)
    : TECDSAsignature(Digest::Sha1, FromPrivateKeyInfo{},
                      openSigningKey<ecdsabinexception>(password, key, kEcdsaBinSigningError)) {}

TECDSAsignature::TECDSAsignature(FromPrivateKeyInfo tag, std::span<const uint8_t> pki)
    : TECDSAsignature(Digest::Sha1, tag, pki) {}

TECDSAsignature::TECDSAsignature(std::span<const uint8_t> publicKeyInfo)
    : TECDSAsignature(Digest::Sha1, publicKeyInfo) {}

TECDSAsignature::TECDSAsignature(Digest digest, FromPrivateKeyInfo, std::span<const uint8_t> pki) {
  // The key must be loaded first: useDigest may read the field degree and orderBits reads the
  // order, both from the curve this call fills.
  if (loadPrivateKey(pki) != 0) throw ecdsabinexception(kEcdsaBinSigningError);
  useDigest(digest);
  fbtLen = static_cast<int32_t>(orderBits(ec));
  // For a 233-bit order this is 16 * (30 + 8) = 608. It is nonzero for any order, which is what
  // marks the object as a signer.
  fOutputDataLen = 16 * ((fbtLen + 7) / 8 + 8);
}

TECDSAsignature::TECDSAsignature(Digest digest, std::span<const uint8_t> publicKeyInfo) {
  DerReader outer(std::span<const uint8_t>{});
  DerElement alg;
  der::BitString bits;
  const bool ok =
      der::openSequence(publicKeyInfo, 0, outer) &&
      der::takeElement(outer, der::kTagSequence, alg) && readDomainParameters(alg.whole) == 0 &&
      // Explicit parameters only as a curve of the tables: with a base point of their own
      // choosing anyone could sign for the key. The match gives the curve its table cofactor.
      trustCurveParams(ec) == CurveCheck::kOk && der::takeBitString(outer, bits) &&
      decodeBinaryPoint(ec, bits.bits, 0, pk) == 0 &&
      // A key off the curve, at infinity or outside the group of G would let anyone forge.
      checkPublicKey(ec, pk);
  if (!ok) throw ecdsabinexception(kEcdsaBinVerifyingError);
  useDigest(digest);
  fbtLen = static_cast<int32_t>(orderBits(ec));
  fOutputDataLen = 0;
}

TECDSAsignature::~TECDSAsignature() = default;

int32_t TECDSAsignature::readDomainParameters(std::span<const uint8_t> algId) {
  return readBinaryDomainParameters(algId, ec);
}

// Returns -1 for an unreadable structure or a scalar out of range and -2 for unusable curve
// parameters. A refused scalar is dropped again, so signCore's test of sk never sees it.
int32_t TECDSAsignature::loadPrivateKey(std::span<const uint8_t> privateKeyInfo) {
  std::vector<uint8_t> algId;
  SecureBytes key;  // wiped on every path, exceptions included
  if (parsePrivateKeyInfo(privateKeyInfo, algId, key) != 0) return -1;
  if (readDomainParameters(algId) != 0) return -2;
  sk = IAlloc();
  const bool read = readEcPrivateKey(key, *sk);
  // d in [1, n - 1]: anything else is no key of this curve.
  if (!read || IIsZero(*sk) || ICompare(*sk, *ec.EcOrder) >= 0) {
    sk.reset();
    return -1;
  }
  return 0;
}

void TECDSAsignature::useDigest(Digest digest) {
  switch (digest) {
    case Digest::Sha1:
      md = std::make_unique<Tsha1md>();
      falgorithmOID = "1.2.840.10045.4.1";
      break;
    case Digest::Sha256:
      md = std::make_unique<Tsha256md>();
      falgorithmOID = "1.2.840.10045.4.3.2";
      break;
    case Digest::Sha384:
      md = std::make_unique<Tsha384md>();
      falgorithmOID = "1.2.840.10045.4.3.3";
      break;
    case Digest::Sha512:
      md = std::make_unique<Tsha512md>();
      falgorithmOID = "1.2.840.10045.4.3.4";
      break;
    case Digest::Recommended: {
      // The degree picks the hash: 163 gives SHA-1, 283 SHA-256, 571 SHA-512. The identifier set
      // below is the same for all three, so signer and verifier agree only by applying the same
      // thresholds.
      const int32_t m = ec.ecgf.Fdegree;
      if (m > 512) {
        md = std::make_unique<Tsha512md>();
      } else if (m > 256) {
        md = std::make_unique<Tsha256md>();
      } else {
        md = std::make_unique<Tsha1md>();
      }
      falgorithmOID = "1.2.840.10045.4.2";
      break;
    }
  }
}

// ---- signing and verification ----

bool TECDSAsignature::fileFormResult(bool signing, int32_t& result) const noexcept {
  // True means result is final because the object has the wrong role, with the same codes signCore
  // and verifyCore give: 0 for signing, -2 for verifying. On false, result is not written.
  if (signing && outputDataLen() == 0) {
    result = 0;
    return true;
  }
  if (!signing && outputDataLen() > 0) {
    result = -2;
    return true;
  }
  return false;
}

int32_t TECDSAsignature::signCore(std::span<uint8_t> signature) {
  if (outputDataLen() == 0 || !sk) return 0;
  if (signature.size() < static_cast<std::size_t>(outputDataLen()))
    throw EPKargument("signature buffer too short");
  const std::vector<uint8_t> h = md->doFinal();
  const TBigInt& n = *ec.EcOrder;
  const std::size_t ln = orderBits(ec);
  TBigInt e, k, kinv, r, s;
  ecdsaDigestInteger(h, ln, e);
  IMod(e, n);
  for (int attempt = 0; attempt < kMaxSignAttempts; ++attempt) {
    // k uniform in [1, n - 1]: L(n) random bits, drawn again when outside.
    try {
      if (!drawNonce(k, n)) return -1;
    } catch (const EDigestArgument&) {
      return -1;  // the generator refuses to serve without kernel randomness
    }
    const TECpointbin rp = ecMulSecret(ec, ec.BasePoint, k);
    if (gf2IsZero(ec.ecgf, rp.z)) continue;
    elementToInteger(ec.ecgf, rp.x, r);
    IMod(r, n);
    if (IIsZero(r)) continue;
    // s = k^-1 (e + d r) mod n on the private key and the nonce: side-channel silent forms.
    IAssign(s, *sk);
    IMulModSec(s, r, n);
    IAddModSec(s, e, n);
    IAssign(kinv, k);
    if (!IInvModSec(kinv, n)) continue;
    IMulModSec(s, kinv, n);
    if (IIsZero(s)) continue;
    const std::size_t written = writeRsSignature(r, s, signature);
    if (written == 0) throw EPKargument("signature buffer too short");
    return static_cast<int32_t>(8 * written);
  }
  return -1;
}

int32_t TECDSAsignature::verifyCore(std::span<const uint8_t> signature) {
  if (outputDataLen() > 0) return -2;
  const std::vector<uint8_t> h = md->doFinal();
  const TBigInt& n = *ec.EcOrder;
  TBigInt r, s;
  if (!readRsSignature(signature, r, s)) return -1;
  // Zero is excluded because s = 0 has no inverse and r = 0 would make u2 zero, dropping the
  // public key from the equation.
  if (IIsZero(r) || IIsZero(s) || ICompare(r, n) >= 0 || ICompare(s, n) >= 0) return -1;
  TBigInt e, w, u1, u2, v;
  ecdsaDigestInteger(h, orderBits(ec), e);
  IMod(e, n);
  IAssign(w, s);
  if (!IInvMod(w, n)) return -1;
  // u1 G + u2 pk rebuilds the signer's k G. Continuing the numbers in signCore: w = 4^-1 = 3, u1 =
  // 4 * 3 = 1, u2 = 5 * 3 = 4, and u1 + u2 d = 13 = 2 = k modulo 11.
  IMul3(u1, e, w);
  IMod(u1, n);
  IMul3(u2, r, w);
  IMod(u2, n);
  const TECpointbin x = ecMulAdd(ec, u1, u2, ec.BasePoint, pk);
  if (gf2IsZero(ec.ecgf, x.z)) return -2;
  elementToInteger(ec.ecgf, x.x, v);
  // The signer reduced x modulo n to get r, so x must be reduced here too before comparing. A
  // mismatch gives 1, apart from the negative codes for input that could not be evaluated.
  IMod(v, n);
  return ICompare(v, r) == 0 ? 0 : 1;
}

// ---- the digest variants ----

#define PKIT_ECDSA_BIN_VARIANT(Class, Which)                                                       \
  Class::Class(const SecureText& password, std::span<const uint8_t> key)                           \
      : TECDSAsignature(Digest::Which, FromPrivateKeyInfo{},                                       \
                        openSigningKey<ecdsabinexception>(password, key, kEcdsaBinSigningError)) { \
  }                                                                                                \
  Class::Class(FromPrivateKeyInfo tag, std::span<const uint8_t> pki)                               \
      : TECDSAsignature(Digest::Which, tag, pki) {}                                                \
  Class::Class(std::span<const uint8_t> spki) : TECDSAsignature(Digest::Which, spki) {}

// Each use defines the password, PrivateKeyInfo and public key constructors of one class, which
// differ only in the digest handed to the base. The certificate constructors are written out
// below.
PKIT_ECDSA_BIN_VARIANT(TECDSAsignatureSha256, Sha256)
PKIT_ECDSA_BIN_VARIANT(TECDSAsignatureSha384, Sha384)
PKIT_ECDSA_BIN_VARIANT(TECDSAsignatureSha512, Sha512)
PKIT_ECDSA_BIN_VARIANT(TECDSAsignatureRecommended, Recommended)

#undef PKIT_ECDSA_BIN_VARIANT

// ---- the certificate forms: the key info a certificate hands out ----
int32_t isBinaryCurveCertificate(const TPublicKeySource& certificate) {
  return isBinaryCurvePublicKeyInfo(certificate.publicKeyInfo());
}

// A certificate yields only a public key, so this builds a verifying object and the key passes the
// same curve and point checks as one given directly.
TECDSAsignature::TECDSAsignature(const TPublicKeySource& C)
    : TECDSAsignature(Digest::Sha1, C.publicKeyInfo()) {}

TECDSAsignatureSha256::TECDSAsignatureSha256(const TPublicKeySource& C)
    : TECDSAsignature(Digest::Sha256, C.publicKeyInfo()) {}

TECDSAsignatureSha384::TECDSAsignatureSha384(const TPublicKeySource& C)
    : TECDSAsignature(Digest::Sha384, C.publicKeyInfo()) {}

TECDSAsignatureSha512::TECDSAsignatureSha512(const TPublicKeySource& C)
    : TECDSAsignature(Digest::Sha512, C.publicKeyInfo()) {}

TECDSAsignatureRecommended::TECDSAsignatureRecommended(const TPublicKeySource& C)
    : TECDSAsignature(Digest::Recommended, C.publicKeyInfo()) {}

}  // namespace pkit
