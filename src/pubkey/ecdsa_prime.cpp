/*
 * Signs and verifies (r, s) pairs over prime-field curves, in an ECDSA form and a GOST R
 * 34.10-2001 form that differ in their equations and in how a digest becomes an integer. A
 * constructor reads the key, fills the curve, then picks a digest and sizes the output; subclass
 * constructors may replace the digest afterwards. An output length of 0 marks a verifying object,
 * and signCore and verifyCore test it before touching the digest. Signing repeats with a new nonce
 * while r or s comes out 0, and both verifications end in one shared point comparison.
 */
#include "pubkey/ecdsa_prime.h"

#include <algorithm>
#include <vector>

#include "der/builder.h"
#include "der/codec_helpers.h"
#include "der/primitives.h"
#include "der/reader.h"
#include "digest/digest_wrappers.h"
#include "digest/gost34311.h"
#include "pubkey/curve_check.h"
#include "pubkey/ecdsa_prime_internal.h"
#include "pubkey/key_encoding.h"
#include "pubkey/nonce.h"
#include "pubkey/rs_signature.h"

namespace pkit {
namespace {

constexpr const char* kSigningError = "Cannot initialize ecdsa signature";
constexpr const char* kVerifyingError = "Cannot initialize ecdsa verification";
constexpr const char* kNoPublicKey = "Class is not  initialized for signature verification";
constexpr const char* kOidSha256 = "1.2.840.10045.4.3.2";
constexpr const char* kOidSha384 = "1.2.840.10045.4.3.3";
constexpr const char* kOidSha512 = "1.2.840.10045.4.3.4";
// Three different digests go out under this one identifier; chooseDigest picks among them by the
// bit length of n.
constexpr const char* kOidRecommended = "1.2.840.10045.4.2";
// Signing attempts before sign gives up: with a prime n, r or s is 0 with probability ~2/n
// (the nonce draw itself draws again while a value is out of range).
constexpr int kMaxSignAttempts = 64;
// The constant-time multiplication covers fields of up to 576 bits; signing refuses larger.
constexpr std::size_t kMaxSigningFieldBits = 576;

using der::DerElement;
using der::DerReader;

// The value is decoded from the position saved before the element is taken. takeElement checks the
// tag and moves the reader on, so a later read starts behind the INTEGER.
bool readInteger(DerReader& r, TBigInt& value) {
  DerElement element;
  const std::size_t at = r.position();
  if (!der::takeElement(r, der::kTagInteger, element)) return false;
  return der::decodeBigInteger(r.data(), value, at) == 0;
}

// The private key octets: an ECPrivateKey SEQUENCE { INTEGER 1, OCTET STRING d, ... } or a
// DER INTEGER d.
bool readPrivateScalar(std::span<const uint8_t> octets, TBigInt& d) {
  DerReader r(octets);
  uint8_t first = 0;
  // peek leaves the byte in place, so either branch still sees the whole element. Empty octets end
  // here as unreadable.
  if (!r.peek(first)) return false;
  if (first != der::kTagSequence) return readInteger(r, d);
  DerReader seq(std::span<const uint8_t>{});
  DerElement version;
  DerElement key;
  if (!der::takeHeader(r, der::kTagSequence, seq) ||
      !der::takeElement(seq, der::kTagInteger, version) ||
      !der::takeElement(seq, der::kTagOctetString, key) || key.content.empty())
    return false;
  ILoadFromBufBE(d, key.content);
  return true;
}

// Both 0 and n itself are refused: for n = 11 the accepted values are 1 to 10.
bool inOrderRange(const TBigInt& v, const TBigInt& n) {
  return ISign(v) > 0 && ICompare(v, n) < 0;
}

// r = x(R) mod n for R = k G; false when it is 0 (or R is the point at infinity).
bool reduceX(const TGostcurve& curve, const Tgostpoint& R, TBigInt& r) {
  // X is used without dividing by Z, so R has to arrive in affine form; Z serves only as the mark
  // of infinity. A coordinate is a field element and may exceed n, hence the reduction: x = 13
  // with n = 11 gives r = 2.
  IAssign(r, R.X);
  IMod(r, curve.n);
  return !IIsZero(r) && !IIsZero(R.Z);
}

// The check both verifications end in: x(u1 G + u2 Q) mod n against r, for u1 = a w and
// u2 = b w mod n with w = divisor^-1 mod n. 0 equal, 1 not (or divisor has no inverse),
// atInfinity when the combined point is the point at infinity.
int32_t matchCombination(const TGostcurve& curve, const Tgostpoint& Q, const TBigInt& divisor,
                         const TBigInt& a, const TBigInt& b, const TBigInt& r, int32_t atInfinity) {
  const TBigInt& n = curve.n;
  NXStackScope scope;
  TBigInt& w = scope.push();
  TBigInt& u1 = scope.push();
  TBigInt& u2 = scope.push();
  IAssign(w, divisor);
  // The divisor is s for ECDSA and the digest integer e for GOST. Without an inverse neither u1
  // nor u2 exists, which counts as a plain mismatch.
  if (!IInvMod(w, n)) return 1;
  IMul3(u1, a, w);
  IMod(u1, n);
  IMul3(u2, b, w);
  IMod(u2, n);
  switch (primeMulAddCompareX(curve, curve.bp, u1, Q, u2, r)) {
    case MulAddX::kEqual:
      return 0;
    case MulAddX::kDiffers:
      return 1;
    case MulAddX::kInfinity:
      break;
  }
  // The caller chooses this code: ECDSA passes -2 to keep the case apart, GOST passes 1 and so
  // merges it with a mismatch.
  return atInfinity;
}

}  // namespace

// ---- the equations ----

void ecdsaDigestToInteger(std::span<const uint8_t> digest, const TBigInt& n, TBigInt& e) {
  ILoadFromBufBE(e, digest);
  const std::size_t bits = 8 * digest.size();
  const std::size_t keep = IBitSize(n);
  // Drops the low bits when the digest is longer than n: 256 digest bits with a 224-bit n shift
  // right by 32. With a 521-bit n and 512 digest bits nothing is shifted, and the test also keeps
  // the unsigned subtraction from wrapping.
  if (bits > keep) IShr(e, bits - keep);
  // After the shift e has no more bits than n but can still be n or larger.
  IMod(e, n);
}

void gost2001DigestToInteger(std::span<const uint8_t> digest, const TBigInt& n, TBigInt& e) {
  // The min keeps first() within its precondition when the digest has fewer than 32 bytes. The
  // first byte is the least significant: 01 02 reads as 513.
  ILoadFromBuf(e, digest.first(std::min<std::size_t>(digest.size(), 32)));
  IMod(e, n);
  // e must not be 0: verification divides by it, and in signing the term k e would vanish, leaving
  // s = r d, from which anyone could compute d.
  if (IIsZero(e)) ISetOne(e);
}

int32_t ecdsaPrimeSignInteger(const TGostcurve& curve, const TBigInt& d, const TBigInt& e,
                              const TBigInt& k, TBigInt& r, TBigInt& s) {
  const TBigInt& n = curve.n;
  NXStackScope scope;
  TBigInt& kinv = scope.push();
  Tgostpoint R;
  // One call yields both the point and the inverse of k. The short circuit keeps reduceX from
  // reading R when that call fails.
  if (!primeMulBaseInvert(curve, k, R, kinv) || !reduceX(curve, R, r)) return -1;
  // s = k^-1 (e + d r) mod n, every step on the secret in the silent forms.
  IAssign(s, d);
  // s holds d on entry and d r + e on return. With n = 11, d = 3, e = 5, r = 4 and k = 2, this
  // gives 17 mod 11 = 6; the inverse of 2 is 6, so the next step gives 36 mod 11 = 3.
  IMulAddModSec(s, r, e, n);
  IMulModSec(s, kinv, n);
  // s is 0 when e + d r is a multiple of n. Such a signature could not be verified, since the
  // verifier inverts s; another k changes r and with it the sum.
  return IIsZero(s) ? -1 : 0;
}

int32_t ecdsaPrimeVerifyInteger(const TGostcurve& curve, const Tgostpoint& Q, const TBigInt& e,
                                const TBigInt& r, const TBigInt& s) {
  // The range test comes before any arithmetic, so s = 0 never reaches the inversion. For the
  // signing example with s = 3, w is 4, u1 = 9 and u2 = 5; 9 + 5 * 3 = 24 mod 11 = 2, the k that
  // was used.
  if (!inOrderRange(r, curve.n) || !inOrderRange(s, curve.n)) return -1;
  // u1 = e / s, u2 = r / s.
  return matchCombination(curve, Q, s, e, r, r, -2);
}

int32_t gost2001SignInteger(const TGostcurve& curve, const TBigInt& d, const TBigInt& e,
                            const TBigInt& k, TBigInt& r, TBigInt& s) {
  const TBigInt& n = curve.n;
  Tgostpoint R;
  // Unlike ECDSA, this equation needs no inverse of k, so the plain multiple of the base point is
  // enough.
  primeMul(curve, curve.bp, k, R);
  if (!reduceX(curve, R, r)) return -1;
  NXStackScope scope;
  TBigInt& ke = scope.push();
  // s and ke each carry one secret product before they are added. With n = 11, d = 3, e = 6, k = 2
  // and r = 4: 12 mod 11 = 1, 12 mod 11 = 1, so s = 2.
  IAssign(s, d);
  IMulModSec(s, r, n);
  IAssign(ke, k);
  IMulModSec(ke, e, n);
  IAddModSec(s, ke, n);
  return IIsZero(s) ? -1 : 0;
}

int32_t gost2001VerifyInteger(const TGostcurve& curve, const Tgostpoint& Q, const TBigInt& e,
                              const TBigInt& r, const TBigInt& s) {
  const TBigInt& n = curve.n;
  if (!inOrderRange(r, n) || !inOrderRange(s, n)) return 1;
  NXStackScope scope;
  TBigInt& minusR = scope.push();
  // Since r lies in 1 to n - 1, n - r does too and stands for -r without a negative number. For r
  // = 4, s = 2, e = 6, n = 11: z1 = 4, z2 = 7 * 2 mod 11 = 3, and 4 + 3 * 3 = 13 mod 11 = 2, the k
  // of signing.
  ISub3(minusR, n, r);
  // z1 = s / e, z2 = -r / e.
  return matchCombination(curve, Q, e, s, minusR, r, 1);
}

// ---- construction ----

TECDSAPrimesignature::TECDSAPrimesignature(const SecureText& password, std::span<const uint8_t> key)
    : TECDSAPrimesignature(FromPrivateKeyInfo{},
                           openSigningKey<primeecdsaexception>(password, key, kSigningError)) {}

TECDSAPrimesignature::TECDSAPrimesignature(FromPrivateKeyInfo, std::span<const uint8_t> pki) {
  // Has to run first, because the checks below read ec and sk. Its separate error codes all become
  // the same exception.
  if (loadPrivateKey(pki) != 0) throw primeecdsaexception(kSigningError);
  // The nonce inverse needs an odd n and the constant-time multiple a field it covers.
  if (!IIsOdd(ec.n) || IBitSize(ec.pfield) > kMaxSigningFieldBits || !inOrderRange(*sk, ec.n))
    throw primeecdsaexception(kSigningError);
  keyDigest();
  sizeFields(true);
}

TECDSAPrimesignature::TECDSAPrimesignature(std::span<const uint8_t> publicKeyInfo) {
  initVerifier(publicKeyInfo);
}

TECDSAPrimesignature::TECDSAPrimesignature(const TPublicKeySource& C) {
  initVerifier(C.publicKeyInfo());
}

TECDSAPrimesignature::~TECDSAPrimesignature() = default;

int32_t TECDSAPrimesignature::readDomainParameters(std::span<const uint8_t> algId) {
  return readPrimeDomainParameters(algId, ec, falgorithmOID);
}

// Returns -1 when the container or the scalar cannot be read and -2 for bad domain parameters. The
// scalar's range is not tested here; the constructor does that once n is known.
int32_t TECDSAPrimesignature::loadPrivateKey(std::span<const uint8_t> pki) {
  std::vector<uint8_t> algId;
  SecureBytes key;  // wiped on every path, exceptions included
  if (parsePrivateKeyInfo(pki, algId, key) != 0) return -1;
  if (readDomainParameters(algId) != 0) return -2;
  sk = IAlloc();
  const bool ok = readPrivateScalar(key, *sk);
  return ok ? 0 : -1;
}

void TECDSAPrimesignature::initVerifier(std::span<const uint8_t> publicKeyInfo) {
  DerReader outer(std::span<const uint8_t>{});
  DerElement alg;
  der::BitString bits;
  // The conditions run left to right on one reader: the algorithm SEQUENCE has to be taken before
  // the BIT STRING behind it. alg.whole is passed because the parameter reader expects the
  // SEQUENCE with its header.
  if (!der::openSequence(publicKeyInfo, 0, outer) ||
      !der::takeElement(outer, der::kTagSequence, alg) || readDomainParameters(alg.whole) != 0 ||
      !der::takeBitString(outer, bits))
    throw primeecdsaexception(kVerifyingError);
  // Explicit parameters only as a curve of the tables, base point included: with a generator
  // of their own choosing anyone could sign for the key. Those curves have cofactor 1, so a
  // finite point of the curve is in the group of G and needs no n Q check.
  if (matchPrimeTableCurve(ec) < 0) throw primeecdsaexception(kVerifyingError);
  auto Q = std::make_unique<Tgostpoint>();
  // The key must be a finite point of the curve: anything else would only ever verify garbage.
  if (decodePrimePoint(ec, bits.bits, 0, *Q, bits.bits.size()) != 0 || IIsZero(Q->Z) ||
      !primeIsOnCurve(ec, *Q))
    throw primeecdsaexception(kVerifyingError);
  // pk is set only after the point has passed every check, so a non-null pk is a finite point of
  // ec.
  pk = std::move(Q);
  keyDigest();
  sizeFields(false);
}

void TECDSAPrimesignature::keyDigest() {
  // Depends on falgorithmOID as the parameter reader left it, so it must follow
  // readDomainParameters. TGost2001Signature keeps this choice, having no constructor body of its
  // own.
  if (falgorithmOID == kGost2001Oid) {
    md = std::make_unique<Tgosthash>();
  } else {
    md = std::make_unique<Tsha1md>();
  }
}

void TECDSAPrimesignature::sizeFields(bool signer) {
  const std::size_t bits = IBitSize(ec.n);
  fbtLen = static_cast<int32_t>(bits);
  // The length is in bits: two integers, each the bytes of n plus 8 spare for DER headers and a
  // sign byte. A 256-bit n gives 16 * (32 + 8) = 640 bits, or 80 bytes, where the encoding needs
  // at most 72.
  fOutputDataLen = signer ? static_cast<int32_t>(16 * ((bits + 7) / 8 + 8)) : 0;
}

// Overwrites the identifier taken from the key, so it must come after keyDigest, which still
// compares that one.
void TECDSAPrimesignature::setDigest(std::unique_ptr<Thash> digest, const char* algorithmOid) {
  md = std::move(digest);
  falgorithmOID = algorithmOid;
}

Tgostpoint TECDSAPrimesignature::getPublickey() const {
  if (!pk) throw primeecdsaexception(kNoPublicKey);
  return *pk;
}

// ---- the signature value ----

int32_t TECDSAPrimesignature::writeSignature(const TBigInt& r, const TBigInt& s,
                                             std::span<uint8_t> out) const {
  const std::size_t written = writeRsSignature(r, s, out);
  // A count of 0 means nothing was written. Otherwise the result is in bits, like the output
  // length: 70 bytes return 560.
  if (written == 0) throw EPKargument("signature buffer too short");
  return static_cast<int32_t>(8 * written);
}

bool TECDSAPrimesignature::readSignature(std::span<const uint8_t> sig, TBigInt& r, TBigInt& s) {
  return readRsSignature(sig, r, s);
}

// Gives the same codes as the guards in signCore and verifyCore: 0 for signing with a verifying
// object, -2 for verifying with a signing one. On false, result is left untouched.
bool TECDSAPrimesignature::fileFormResult(bool signing, int32_t& result) const noexcept {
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

// ---- ECDSA ----

int32_t TECDSAPrimesignature::signCore(std::span<uint8_t> signature) {
  if (outputDataLen() == 0 || !sk) return 0;
  // The digest is finished once, outside the loop, so every attempt signs the same e with a
  // different k.
  const std::vector<uint8_t> h = md->doFinal();
  NXStackScope scope;
  TBigInt& e = scope.push();
  TBigInt& k = scope.push();
  TBigInt& r = scope.push();
  TBigInt& s = scope.push();
  ecdsaDigestToInteger(h, ec.n, e);
  for (int attempt = 0; attempt < kMaxSignAttempts; ++attempt) {
    if (!drawNonce(k, ec.n)) return -1;
    if (ecdsaPrimeSignInteger(ec, *sk, e, k, r, s) == 0) return writeSignature(r, s, signature);
  }
  return -1;
}

int32_t TECDSAPrimesignature::verifyCore(std::span<const uint8_t> signature) {
  if (outputDataLen() > 0 || !pk) return -2;
  // doFinal runs before the signature is parsed, so it is called even when the signature proves
  // unreadable; the GOST version does it the other way round.
  const std::vector<uint8_t> h = md->doFinal();
  NXStackScope scope;
  TBigInt& r = scope.push();
  TBigInt& s = scope.push();
  TBigInt& e = scope.push();
  if (!readSignature(signature, r, s)) return -1;
  ecdsaDigestToInteger(h, ec.n, e);
  return ecdsaPrimeVerifyInteger(ec, *pk, e, r, s);
}

// ---- the ECDSA digest variants ----

#define PKIT_ECDSA_PRIME_VARIANT(Class, Digest, Oid)                                           \
  Class::Class(const SecureText& password, std::span<const uint8_t> key)                       \
      : TECDSAPrimesignature(password, key) {                                                  \
    setDigest(std::make_unique<Digest>(), Oid);                                                \
  }                                                                                            \
  Class::Class(FromPrivateKeyInfo tag, std::span<const uint8_t> pki)                           \
      : TECDSAPrimesignature(tag, pki) {                                                       \
    setDigest(std::make_unique<Digest>(), Oid);                                                \
  }                                                                                            \
  Class::Class(std::span<const uint8_t> publicKeyInfo) : TECDSAPrimesignature(publicKeyInfo) { \
    setDigest(std::make_unique<Digest>(), Oid);                                                \
  }                                                                                            \
  Class::Class(const TPublicKeySource& C) : TECDSAPrimesignature(C) {                          \
    setDigest(std::make_unique<Digest>(), Oid);                                                \
  }

// In each expanded constructor the base runs first and installs the digest chosen by keyDigest;
// the body then replaces it. If the base throws, the body never runs.
PKIT_ECDSA_PRIME_VARIANT(TECDSAPrimesignaturesha256, Tsha256md, kOidSha256)
PKIT_ECDSA_PRIME_VARIANT(TECDSAPrimesignaturesha384, Tsha384md, kOidSha384)
PKIT_ECDSA_PRIME_VARIANT(TECDSAPrimesignaturesha512, Tsha512md, kOidSha512)
#undef PKIT_ECDSA_PRIME_VARIANT

TECDSAPrimesignaturerecommended::TECDSAPrimesignaturerecommended(const SecureText& password,
                                                                 std::span<const uint8_t> key)
    : TECDSAPrimesignature(password, key) {
  // Has to wait for the base constructor, which sets fbtLen from the bit length of n.
  chooseDigest();
}

TECDSAPrimesignaturerecommended::TECDSAPrimesignaturerecommended(FromPrivateKeyInfo tag,
                                                                 std::span<const uint8_t> pki)
    : TECDSAPrimesignature(tag, pki) {
  chooseDigest();
}

TECDSAPrimesignaturerecommended::TECDSAPrimesignaturerecommended(
    std::span<const uint8_t> publicKeyInfo)
    : TECDSAPrimesignature(publicKeyInfo) {
  chooseDigest();
}

TECDSAPrimesignaturerecommended::TECDSAPrimesignaturerecommended(const TPublicKeySource& C)
    : TECDSAPrimesignature(C) {
  chooseDigest();
}

void TECDSAPrimesignaturerecommended::chooseDigest() {
  // The bounds are strict: 521 bits take SHA-512, 512 and 384 take SHA-256, 256 takes SHA-1.
  // Signer and verifier agree because both derive the choice from n alone.
  if (fbtLen > 512) {
    setDigest(std::make_unique<Tsha512md>(), kOidRecommended);
  } else if (fbtLen > 256) {
    setDigest(std::make_unique<Tsha256md>(), kOidRecommended);
  } else {
    setDigest(std::make_unique<Tsha1md>(), kOidRecommended);
  }
}

// ---- GOST R 34.10-2001 ----

void TGost2001Signature::digestInteger(TBigInt& e) {
  const std::vector<uint8_t> h = md->doFinal();
  gost2001DigestToInteger(h, ec.n, e);
}

int32_t TGost2001Signature::signCore(std::span<uint8_t> signature) {
  if (outputDataLen() == 0 || !sk) return 0;
  NXStackScope scope;
  TBigInt& e = scope.push();
  TBigInt& k = scope.push();
  TBigInt& r = scope.push();
  TBigInt& s = scope.push();
  // Calls doFinal, so it stays outside the loop and e is shared by all attempts.
  digestInteger(e);
  for (int attempt = 0; attempt < kMaxSignAttempts; ++attempt) {
    if (!drawNonce(k, ec.n)) return -1;
    if (gost2001SignInteger(ec, *sk, e, k, r, s) == 0) return writeSignature(r, s, signature);
  }
  return -1;
}

int32_t TGost2001Signature::verifyCore(std::span<const uint8_t> signature) {
  if (outputDataLen() > 0 || !pk) return -2;
  NXStackScope scope;
  TBigInt& r = scope.push();
  TBigInt& s = scope.push();
  TBigInt& e = scope.push();
  if (!readSignature(signature, r, s)) return -1;
  // Repeats the test of gost2001VerifyInteger so that an out-of-range pair returns before
  // digestInteger finishes the digest. The code is 1 here, where ECDSA reports -1.
  if (!inOrderRange(r, ec.n) || !inOrderRange(s, ec.n)) return 1;
  digestInteger(e);
  return gost2001VerifyInteger(ec, *pk, e, r, s);
}

}  // namespace pkit
