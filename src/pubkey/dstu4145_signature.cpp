/*
 * Builds DSTU 4145 signers and verifiers from encoded keys and runs the signing and checking of
 * the data fed to them. Both kinds pass the key's AlgorithmIdentifier through parseDstuParams,
 * which fills the curve, the S-box and the key identifier that the later steps read. A signer then
 * loads its secret number and picks a signature length; a verifier also matches the curve against
 * the tables, decompresses the point and checks it. The role is held in fOutputDataLen: above 0
 * for a signer, 0 for a verifier, and signing, verifying and fileFormResult branch on it.
 */
#include "pubkey/dstu4145_signature.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "der/builder.h"
#include "der/codec_helpers.h"
#include "der/primitives.h"
#include "der/reader.h"
#include "digest/digest_wrappers.h"
#include "digest/gost34311.h"
#include "digest/null_hash.h"
#include "pubkey/curve_check.h"
#include "pubkey/dstu4145.h"
#include "pubkey/dstu_curves.h"
#include "pubkey/gf2m_internal.h"
#include "pubkey/key_encoding.h"
#include "pubkey/pkcs8.h"

namespace pkit {
namespace {

using der::DerElement;
using der::DerReader;
using der::kTagNull;
using der::kTagOctetString;
using der::kTagOid;
using der::kTagSequence;

// Key structures stay far below 64 KiB; longer length forms (up to four bytes, as the key
// readers accept) are still read, each checked against what remains.
constexpr unsigned kMaxLengthBytes = 4;
constexpr std::size_t kSboxSize = 64;
// Compared with the identifier read from the key, not only stored: a match in setKeyFromBitString
// means the compressed point is little-endian and must be reversed.
constexpr std::string_view kDstuKeaOidLE = "1.2.804.2.1.1.1.1.3.3.1";

// Explicit parameters from outside are used only when arithmetic on them is sound: a field the
// word arithmetic handles, 2 <= n with L(n) <= m + 1, and a base point of order n on the curve.
bool usableCurve(const TECurvebin& curve) {
  const Tfield& f = curve.ecgf;
  // The null test has to precede the next line, which dereferences EcOrder.
  if (!gf2FastPathUsable(f) || !curve.EcOrder) return false;
  const std::size_t ln = IBitSize(*curve.EcOrder);
  // The extra bit is needed because a curve over GF(2^m) can have slightly more than 2^m points,
  // so its order may take m + 1 bits.
  if (ln < 2 || ln > static_cast<std::size_t>(f.Fdegree) + 1) return false;
  const TECpointbin& g = curve.BasePoint;
  if (gf2IsZero(f, g.z) || !isOnCurve(curve, g)) return false;
  // The multiplication by n is the costly step and comes last, once the field, the size of n and
  // the base point have passed. Infinity is recognised by z = 0.
  return gf2IsZero(f, ecMul(curve, g, *curve.EcOrder).z);
}

}  // namespace

// ---- construction ----

Tdstu4145Signature::Tdstu4145Signature(const SecureText& password,
                                       std::span<const uint8_t> container, int32_t siglen) {
  SecureBytes privateKeyInfo;
  // A container that does not open and a key that does not load raise the same message, so the
  // codes of loadPrivateKey do not reach the caller.
  if (!tryOpenPrivateKey(password, container, privateKeyInfo) ||
      loadPrivateKey(privateKeyInfo) != 0)
    throw Dstu4145exception(kDstuMsgPrivateKey);
  falgorithmOID = std::string(kDstuKeyOidLE);
  useKeyDigest();
  const int32_t ln = static_cast<int32_t>(IBitSize(*ec.EcOrder));
  fbtLen = ln;
  // With L(n) = 163, a siglen of 512 is kept, while 326 is not a multiple of 16 and falls back to
  // 16 * ((163 + 7) / 8) = 336 bits, that is 21 bytes each for r and s. Zero and negative values
  // also end in the default.
  if (siglen != 0 && siglen >= 2 * ln && siglen % 16 == 0)
    fOutputDataLen = siglen;
  else
    fOutputDataLen = 16 * ((ln + 7) / 8);
}

Tdstu4145Signature::Tdstu4145Signature(std::span<const uint8_t> subjectPublicKeyInfo) {
  initVerifier(subjectPublicKeyInfo, kDstuKeyOidLE);
}

Tdstu4145Signature::Tdstu4145Signature(KeyAgreement,
                                       std::span<const uint8_t> subjectPublicKeyInfo) {
  initVerifier(subjectPublicKeyInfo, kDstuKeaOidLE);
  // Must follow initVerifier, which ends by setting falgorithmOID to the signature key identifier.
  falgorithmOID = fkeyalg;
}

Tdstu4145Signature::Tdstu4145Signature(const TPublicKeySource& C) {
  std::vector<uint8_t> algId;
  std::vector<uint8_t> key;
  if (splitPublicKeyInfo(C.publicKeyInfo(), algId, key) != kKeyFamilyDstu)
    throw Dstu4145exception(kDstuMsgPublicKey);
  // The order matters: trustedCurve examines the ec that parseDstuParams has just stored, and
  // useKeyDigest below needs its S-box.
  if (parseDstuParams(algId) != 0 || !trustedCurve()) throw Dstu4145exception(kDstuMsgPublicKey);
  useKeyDigest();
  setKeyFromBitString(key, kDstuKeyOidLE);
}

Tdstu4145Signature::~Tdstu4145Signature() = default;

// Walks the SubjectPublicKeyInfo in order: outer SEQUENCE, AlgorithmIdentifier, BIT STRING.
// littleEndianOid is the key identifier whose points are stored least significant byte first.
void Tdstu4145Signature::initVerifier(std::span<const uint8_t> spki,
                                      std::string_view littleEndianOid) {
  DerReader outer(spki);
  DerReader content({});
  uint8_t tag = 0;
  if (!der::takeHeader(outer, kTagSequence, content, kMaxLengthBytes) || !content.peek(tag) ||
      tag != kTagSequence)
    throw Dstu4145exception(kDstuMsgPublicKey);
  DerElement algId;
  if (!der::takeElement(content, kTagSequence, algId, kMaxLengthBytes))
    throw Dstu4145exception(kDstuMsgBasicPublicKey);
  // The whole element is passed, tag and length included, because parseDstuParams takes the
  // SEQUENCE header itself.
  if (parseDstuParams(algId.whole) != 0 || !trustedCurve())
    throw Dstu4145exception(kDstuMsgBasicPublicKey);
  useKeyDigest();
  der::BitString bits;
  if (!der::takeBitString(content, bits, kMaxLengthBytes))
    throw Dstu4145exception(kDstuMsgPublicKey);
  setKeyFromBitString(bits.bits, littleEndianOid);
}

// The OCTET STRING that a DSTU key's BIT STRING holds (after the unused-bits byte).
void Tdstu4145Signature::setKeyFromBitString(std::span<const uint8_t> octetString,
                                             std::string_view littleEndianOid) {
  DerReader r(octetString);
  DerElement key;
  if (!der::takeElement(r, kTagOctetString, key, kMaxLengthBytes))
    throw Dstu4145exception(kDstuMsgPublicKey);
  std::vector<uint8_t> bytes(key.whole.begin(), key.whole.end());
  // Only the content is reversed; the tag and length in front stay, since octetStringToGF2 is
  // given the complete element. For example 04 03 01 02 03 becomes 04 03 03 02 01. Under another
  // key identifier the bytes are used as they stand.
  if (fkeyalg == littleEndianOid)
    std::reverse(bytes.end() - static_cast<std::ptrdiff_t>(key.content.size()), bytes.end());
  TGF2element x{};
  if (octetStringToGF2(ec.ecgf, bytes, x) != 0) throw Dstu4145exception(kDstuMsgPublicKey);
  fbtLen = static_cast<int32_t>(IBitSize(*ec.EcOrder));
  // A point that fails here does not throw: the object is built with pkValid false and verifyCore
  // answers -1. The curve must have passed trustedCurve before this, as checkPublicKey uses the
  // cofactor recorded there.
  pkValid = decompressPoint(ec, x, pk) && checkPublicKey(ec, pk);
  falgorithmOID = std::string(kDstuKeyOidLE);
  // Zero marks the object as a verifier.
  fOutputDataLen = 0;
}

// Returns 0, -1 when the PrivateKeyInfo cannot be parsed, -2 when its parameters are refused, or 7
// when the secret number cannot be decoded. sk is allocated only after the parameters are
// accepted, and released again on 7.
int32_t Tdstu4145Signature::loadPrivateKey(std::span<const uint8_t> privateKeyInfo) {
  std::vector<uint8_t> algId;
  SecureBytes key;  // wiped on every path, exceptions included
  int32_t rc = 0;
  if (parsePrivateKeyInfo(privateKeyInfo, algId, key) != 0) {
    rc = -1;
  } else if (parseDstuParams(algId) != 0) {
    rc = -2;
  } else {
    sk = IAlloc();
    if (der::decodeBigInteger(key, *sk, 0) != 0) {
      IFree(sk);
      rc = 7;
    }
  }
  return rc;
}

bool Tdstu4145Signature::trustedCurve() {
  // A named curve is a table curve already; explicit parameters must be one, base point
  // included, or the key could be paired with a base point of anyone's choosing. The match also
  // gives the curve its table cofactor, which the key's subgroup check relies on.
  return trustCurveParams(ec) == CurveCheck::kOk;
}

// Depends on the S-box left by parseDstuParams, so it has to run after it. Without an S-box in the
// key, Tgosthash is built with its own default.
void Tdstu4145Signature::useKeyDigest() {
  if (sbox.empty())
    md = std::make_unique<Tgosthash>();
  else
    md = std::make_unique<Tgosthash>(sbox);
}

void Tdstu4145Signature::useDigest(std::unique_ptr<Thash> digest, const char* oid) {
  md = std::move(digest);
  falgorithmOID = oid;
}

// Expects SEQUENCE { OID, SEQUENCE { curve OID or explicit SEQUENCE, optional S-box OCTET STRING }
// }. The curve and S-box are gathered in locals, so a failure leaves ec and sbox as they were.
int32_t Tdstu4145Signature::parseDstuParams(std::span<const uint8_t> algId) {
  DerReader outer(algId);
  DerReader seq({});
  if (!der::takeHeader(outer, kTagSequence, seq, kMaxLengthBytes)) return 1;
  DerElement oidElem;
  std::string oid;
  if (!der::takeElement(seq, kTagOid, oidElem) || der::decodeOID(oidElem.whole, oid, 0) != 0)
    return 7;
  // Stored before the parameters are read because it selects the explicit-parameter reader below;
  // it therefore stays changed even when a later step fails.
  fkeyalg = oid;

  uint8_t tag = 0;
  if (!seq.peek(tag) || tag == kTagNull) return 1;
  DerReader params({});
  if (!der::takeHeader(seq, kTagSequence, params, kMaxLengthBytes) || !params.peek(tag)) return 1;

  TECurvebin curve;
  if (tag == kTagOid) {
    DerElement curveOid;
    std::string name;
    if (!der::takeElement(params, kTagOid, curveOid) ||
        der::decodeOID(curveOid.whole, name, 0) != 0)
      return 7;
    const auto it = std::find(dstuPbCurveOids.begin(), dstuPbCurveOids.end(), name);
    if (it == dstuPbCurveOids.end()) return 7;
    // The position in dstuPbCurveOids is used directly as the row index of the curve table, so
    // both lists must keep the same order. A false result also covers tables that have not been
    // started.
    if (!dstuCurveFromIndex(static_cast<int32_t>(it - dstuPbCurveOids.begin()), curve)) return 7;
  } else if (tag == kTagSequence) {
    DerElement explicitParams;
    if (!der::takeElement(params, kTagSequence, explicitParams, kMaxLengthBytes)) return 7;
    Tfield field;
    const int32_t rc = fkeyalg == kDstuKeyOidBE
                           ? ecBinaryToCurve(explicitParams.whole, curve)
                           : decodeCurveParams(explicitParams.whole, field, curve);
    if (rc != 0 || !usableCurve(curve)) return 7;
  } else {
    return 1;
  }

  std::vector<uint8_t> keySbox;
  if (!params.atEnd()) {
    DerElement s;
    // Exactly 04 40 and the 64 bytes: the packed form of a GOST S-box has no other size.
    if (!der::takeElement(params, kTagOctetString, s) || s.whole.size() != 2 + kSboxSize ||
        s.content.size() != kSboxSize)
      return 1;
    keySbox.assign(s.content.begin(), s.content.end());
  }
  // Nothing below can refuse the input any more. The old S-box is wiped before it is replaced, and
  // a key without one leaves sbox empty, so an earlier key's S-box is not carried over.
  ec = std::move(curve);
  secureWipe(sbox);
  sbox = std::move(keySbox);
  return 0;
}

// ---- signing and verification ----

int32_t Tdstu4145Signature::finishDigest(SecureBytes& digest) {
  digest.resize(static_cast<std::size_t>(md->hashlength()));
  md->doFinal(digest.span());
  return md->hashlength();
}

int32_t Tdstu4145Signature::signCore(std::span<uint8_t> signature) {
  if (fOutputDataLen == 0) return 0;
  // Checked before finishDigest, so a short buffer throws while the hash of the fed data is still
  // open.
  if (signature.size() < static_cast<std::size_t>(outputDataLen()))
    throw EPKargument("signature buffer too short");
  SecureBytes digest;
  finishDigest(digest);
  std::vector<uint8_t> out;
  const int32_t rc = dstuSign(ec, digest, *sk, out, fOutputDataLen);
  // The caller's buffer is written only on success; on -1 it keeps its contents.
  if (rc > 0) std::copy_n(out.begin(), std::min(out.size(), signature.size()), signature.begin());
  return rc;
}

// Same path as signCore, but the random step is replaced by the caller's e and F_e. Each e may
// serve one signature only: as s = e + d r mod n, two different r under the same e give d = (s1 -
// s2) / (r1 - r2) mod n.
int32_t Tdstu4145Signature::sign(std::span<uint8_t> signature, const TBigInt& e,
                                 const TGF2element& F_e) {
  if (fOutputDataLen == 0) return 0;
  if (signature.size() < static_cast<std::size_t>(outputDataLen()))
    throw EPKargument("signature buffer too short");
  SecureBytes digest;
  finishDigest(digest);
  std::vector<uint8_t> out;
  const int32_t rc = dstuSignPresigned(ec, digest, *sk, out, e, F_e, fOutputDataLen);
  if (rc > 0) std::copy_n(out.begin(), std::min(out.size(), signature.size()), signature.begin());
  return rc;
}

// Returns 0 for a valid signature, -1 for a wrong signature or an unusable key, and -2 when the
// object is a signer. The hash is finished before pkValid is tested, so a bad key ends it as well.
int32_t Tdstu4145Signature::verifyCore(std::span<const uint8_t> signature) {
  if (fOutputDataLen > 0) return -2;
  SecureBytes digest;
  finishDigest(digest);
  if (!pkValid) return -1;
  return dstuVerify(ec, digest, signature, pk) ? 0 : -1;
}

// Reports a call that does not fit the object's role, with the codes signCore and verifyCore give:
// 0 for signing with a verifier, -2 for verifying with a signer. False means the role fits and
// result is untouched.
bool Tdstu4145Signature::fileFormResult(bool signing, int32_t& result) const noexcept {
  if (signing && fOutputDataLen == 0) {
    result = 0;
    return true;
  }
  if (!signing && fOutputDataLen > 0) {
    result = -2;
    return true;
  }
  return false;
}

// ---- variants ----

#define PKIT_DSTU_VARIANT(Class, Digest, Oid)                                                  \
  Class::Class(const SecureText& password, std::span<const uint8_t> container, int32_t siglen) \
      : Tdstu4145Signature(password, container, siglen) {                                      \
    useDigest(std::make_unique<Digest>(), Oid);                                                \
  }                                                                                            \
  Class::Class(std::span<const uint8_t> subjectPublicKeyInfo)                                  \
      : Tdstu4145Signature(subjectPublicKeyInfo) {                                             \
    useDigest(std::make_unique<Digest>(), Oid);                                                \
  }                                                                                            \
  Class::Class(const TPublicKeySource& C) : Tdstu4145Signature(C) {                            \
    useDigest(std::make_unique<Digest>(), Oid);                                                \
  }

// The base constructor runs first and installs the GOST hash and the plain key identifier;
// useDigest in the body then replaces both. fkeyalg keeps the identifier read from the key.
PKIT_DSTU_VARIANT(Tdstu4145SignaturewithNullmd, Tnullhash, "1.2.804.2.1.1.1.1.3.1.4")
PKIT_DSTU_VARIANT(TDstu4145Signaturewithsha1, Tsha1md, "1.2.804.2.1.1.1.1.3.1.9")
PKIT_DSTU_VARIANT(TDstu4145Signaturewithsha256, Tsha256md, "1.2.804.2.1.1.1.1.3.1.10")
PKIT_DSTU_VARIANT(TDstu4145Signaturewithsha384, Tsha384md, "1.2.804.2.1.1.1.1.3.1.11")
PKIT_DSTU_VARIANT(TDstu4145Signaturewithsha512, Tsha512md, "1.2.804.2.1.1.1.1.3.1.12")

#undef PKIT_DSTU_VARIANT

Tdstu4145DH::Tdstu4145DH(std::span<const uint8_t> subjectPublicKeyInfo)
    : Tdstu4145Signature(KeyAgreement{}, subjectPublicKeyInfo) {}

}  // namespace pkit
