/*
 * Reads DSA and GOST 34.310 keys out of DER and signs or verifies (r, s) pairs with them. A
 * constructor parses the key, checks the domain parameters and sets up the digest, and throws if
 * any of that fails, so signCore and verifyCore work on parameters already checked for range and
 * parity. Both finalise the shared digest object, turn its output into a number mod q, and work
 * modulo p for powers and modulo q for the rest. Signing uses the side-channel-silent arithmetic
 * on x and the nonce, while verifying handles public values and uses the ordinary forms.
 */
#include "pubkey/dl_signature.h"

#include <algorithm>

#include "der/builder.h"
#include "der/codec_helpers.h"
#include "der/primitives.h"
#include "der/reader.h"
#include "digest/digest_wrappers.h"
#include "digest/gost34311.h"
#include "platform/wipe.h"
#include "pubkey/key_encoding.h"
#include "pubkey/nonce.h"
#include "pubkey/rs_signature.h"

namespace pkit {
namespace {

constexpr const char* kDsaError = "Cannot create DSA for signing";
constexpr const char* kGostSigningError = "Cannot init gost 34310 for signing";
constexpr const char* kGostVerifyingError = "Cannot init gost 34310 for verifying";
constexpr const char* kGost34310Oid = "1.2.804.2.1.1.1.1.3.2";
// Signing attempts before sign gives up: with a prime q, r or s is 0 with probability ~2/q
// (the nonce draw itself draws again while a value is out of range).
constexpr int kMaxSignAttempts = 64;

using der::DerElement;
using der::DerReader;

// The INTEGER at the reader's position into value; the reader moves past it.
bool readInteger(DerReader& r, TBigInt& value) {
  DerElement element;
  // The offset has to be saved before takeElement moves the reader on, because decodeBigInteger
  // decodes from the start of the element within the whole buffer.
  const std::size_t at = r.position();
  if (!der::takeElement(r, der::kTagInteger, element)) return false;
  return der::decodeBigInteger(r.data(), value, at) == 0;
}

// A whole buffer that is one DER INTEGER (the private key x, the public key y).
bool readWholeInteger(std::span<const uint8_t> bytes, TBigInt& value) {
  DerReader r(bytes);
  return readInteger(r, value);
}

// a := b^e mod m where e is secret (m odd: checked when the parameters are read).
void powModSecret(TBigInt& a, const TBigInt& b, const TBigInt& e, const TBigInt& m) {
  // IPowModSec works in place, so the base is copied first and the caller's b (the generator in
  // gf) stays unchanged.
  IAssign(a, b);
  IPowModSec(a, e, m);
}

}  // namespace

// ---- DSA parameters ----

int32_t parseDssParms(std::span<const uint8_t> bytes, TGaloisfield& gf) {
  // The type is set before anything is read, so it says nothing about success; callers must test
  // the return value first.
  gf.FieldType = kFieldTypeDsa;
  DerReader seq(std::span<const uint8_t>{});
  if (!der::openSequence(bytes, 0, seq)) return -1;
  for (TBigInt* v : {&gf.GFbase, &gf.Gforder, &gf.Alpha}) {
    if (!readInteger(seq, *v)) return -1;
  }
  // The generation seed and counter, when present, are carried along.
  DerElement seed;
  // Both trailing fields are optional: a missing seed, or one that is not 20 bytes long, leaves
  // gf.Seed as it was and does not fail the parse.
  if (der::takeElement(seq, der::kTagOctetString, seed) && seed.content.size() == gf.Seed.size())
    std::copy(seed.content.begin(), seed.content.end(), gf.Seed.begin());
  DerElement counter;
  if (der::takeElement(seq, der::kTagInteger, counter) && !counter.content.empty() &&
      counter.content.size() <= 4) {
    // Big-endian accumulation: content 01 2C gives 1 * 256 + 44 = 300. The limit of four bytes
    // keeps the shifts from pushing data out of v.
    uint32_t v = 0;
    for (uint8_t b : counter.content) v = (v << 8) | b;
    gf.Counter = static_cast<int32_t>(v);
  }
  return 0;
}

int32_t parseDsaAlgorithmIdentifier(std::span<const uint8_t> bytes, std::string& oid,
                                    TGaloisfield& gf) {
  DerReader seq(std::span<const uint8_t>{});
  if (!der::openSequence(bytes, 0, seq)) return -1;
  DerElement id;
  const std::size_t at = seq.position();
  if (!der::takeElement(seq, der::kTagOid, id) || der::decodeOID(seq.data(), oid, at) != 0)
    return -1;
  DerElement params;
  // NULL parameters parse successfully but leave p, q and g unread. The constructors therefore
  // also require kFieldTypeDsa before they accept a key.
  if (der::takeElement(seq, der::kTagNull, params)) {
    gf.FieldType = kFieldTypeNull;
    return 0;
  }
  if (!der::takeElement(seq, der::kTagSequence, params)) return -1;
  // The whole element is passed on, header included, because parseDssParms opens the SEQUENCE
  // itself.
  return parseDssParms(params.whole, gf);
}

// The first digest byte is the most significant, the reverse of gostHashToInteger: bytes 01 02
// give 258 here and 513 there.
void dsaDigestToInteger(std::span<const uint8_t> digest, TBigInt& out) {
  ILoadFromBufBE(out, digest);
}

// ---- GOST 34.310 parameters ----

int32_t parseGost34310Params(std::span<const uint8_t> bytes, TGaloisfield& gf) {
  gf.FieldType = kFieldTypeGost34310;
  // x0 and c may be missing from the input, so they are cleared here to keep values from an
  // earlier parse from surviving in gf.
  gf.GenX = gf.GenC = 0;
  DerReader r(bytes);
  uint8_t first = 0;
  if (!r.peek(first)) return 11;
  DerReader content(std::span<const uint8_t>{});
  if (first == der::kTagSequence) {
    if (!der::takeHeader(r, der::kTagSequence, content)) return 11;
  } else if (first == der::kTagInteger) {
    content = r;  // a bare run of INTEGERs
  } else {
    return 11;
  }
  for (TBigInt* v : {&gf.GFbase, &gf.Gforder, &gf.Alpha}) {
    if (!readInteger(content, *v)) return 11;
  }
  // x0 and c: small values whatever their tag.
  for (uint32_t* v : {&gf.GenX, &gf.GenC}) {
    if (content.atEnd()) break;
    DerElement e;
    // More than four content bytes would not fit the uint32_t, so the parse fails instead of
    // dropping high bytes. Empty content gives 0.
    if (!der::takeElement(content, e, 0) || e.content.size() > 4) return 11;
    uint32_t x = 0;
    for (uint8_t b : e.content) x = (x << 8) | b;
    *v = x;
  }
  return 0;
}

int32_t decodeGostAlgorithmIdentifier(std::span<const uint8_t> bytes, std::string& oid,
                                      std::array<uint8_t, 64>& sbox, TGaloisfield& gf) {
  // Zeroing comes first so that every return without an S-box, failures included, leaves the
  // all-zero value that callers take as "none".
  sbox.fill(0);
  DerReader seq(std::span<const uint8_t>{});
  if (!der::openSequence(bytes, 0, seq)) return 1;
  DerElement id;
  const std::size_t at = seq.position();
  if (!der::takeElement(seq, der::kTagOid, id) || der::decodeOID(seq.data(), oid, at) != 0 ||
      oid != kGost34310Oid)
    return 1;
  DerElement params;
  if (der::takeElement(seq, der::kTagNull, params)) {
    gf.FieldType = kFieldTypeNull;
    return 0;
  }
  if (!der::takeElement(seq, der::kTagSequence, params)) return -1;
  DerReader inner(params.content);
  DerElement first;
  if (!der::takeElement(inner, first) || parseGost34310Params(first.whole, gf) != 0) return 1;
  // The S-box is optional, so parameters that end here are complete and sbox stays zero.
  if (inner.atEnd()) return 0;
  // The packed S-box: exactly 64 bytes, or the key is not one this class can use.
  DerElement box;
  if (!der::takeElement(inner, der::kTagOctetString, box) || box.content.size() != sbox.size())
    return 1;
  std::copy(box.content.begin(), box.content.end(), sbox.begin());
  return 0;
}

int32_t decodeGostPublicKeyInfo(std::span<const uint8_t> bytes, Tgostpublickey& key) {
  DerReader outer(std::span<const uint8_t>{});
  if (!der::openSequence(bytes, 0, outer)) return 1;
  DerElement alg;
  if (!der::takeElement(outer, der::kTagSequence, alg)) return 1;
  std::array<uint8_t, 64> sbox{};
  // The inner codes 1 and -1 both become 7 here. NULL parameters still pass, with FieldType
  // kFieldTypeNull, and it is the constructor that turns them away.
  if (decodeGostAlgorithmIdentifier(alg.whole, key.algorithm, sbox, key.gf) != 0) return 7;
  // An S-box whose first two bytes are zero counts as absent.
  key.sbox.clear();
  if (sbox[0] != 0 || sbox[1] != 0) key.sbox.assign(sbox.begin(), sbox.end());
  DerElement bits;
  // The BIT STRING content is one count byte followed by the DER INTEGER y, hence the subspan(1)
  // below.
  if (!der::takeElement(outer, der::kTagBitString, bits)) return 1;
  // At most 7 unused bits, der::takeBitString's rule; a bad count is a bad key as an empty one.
  if (bits.content.empty() || bits.content[0] > 7 ||
      !readWholeInteger(bits.content.subspan(1), key.publickey))
    return 7;
  return 0;
}

void gostHashToInteger(std::span<const uint8_t> digest, TBigInt& out) {
  ILoadFromBuf(out, digest);
}

// ---- shared ----

BigIntOwner TDiscreteLogSignature::getPK() const {
  BigIntOwner copy = IAlloc();
  if (pk) IAssign(*copy, *pk);
  return copy;
}

// The smallest p that passes is 5 and the smallest q is 3. A generator of 1 is refused because all
// its powers are 1. Constructors call this once gf is filled and before any arithmetic uses it.
bool TDiscreteLogSignature::usableParameters() const {
  return IIsOdd(gf.GFbase) && ICompareUI32(gf.GFbase, 3) > 0 && IIsOdd(gf.Gforder) &&
         ICompareUI32(gf.Gforder, 2) > 0 && ICompareUI32(gf.Alpha, 1) > 0 &&
         ICompare(gf.Alpha, gf.GFbase) < 0;
}

void TDiscreteLogSignature::sizeOutput(std::size_t baseBytes) {
  // Two INTEGERs of up to q's size plus a pad byte each, in a SEQUENCE.
  const std::size_t intContent = (IBitSize(gf.Gforder) + 7) / 8 + 1;
  // For a 160-bit q the content is 21 bytes, each INTEGER 23 and the SEQUENCE 48, so a base of 49
  // wins and the result is 392 bits. For a 256-bit q the sizes are 33, 35 and 72, which exceeds 49
  // and gives 576 bits.
  const std::size_t intSize = 1 + der::lengthSize(intContent) + intContent;
  const std::size_t need = 1 + der::lengthSize(2 * intSize) + 2 * intSize;
  fOutputDataLen = static_cast<int32_t>(8 * std::max(baseBytes, need));
}

int32_t TDiscreteLogSignature::writeSignature(const TBigInt& r, const TBigInt& s,
                                              std::span<uint8_t> out) const {
  const std::size_t written = writeRsSignature(r, s, out);
  // Zero bytes written is raised as an exception, since a returned 0 would look like signCore's
  // answer for an object without a private key.
  if (written == 0) throw EPKargument("signature buffer too short");
  return static_cast<int32_t>(8 * written);
}

bool TDiscreteLogSignature::readSignature(std::span<const uint8_t> sig, TBigInt& r, TBigInt& s) {
  return readRsSignature(sig, r, s);
}

// Verification needs this before its arithmetic: s = 0 has no inverse mod q, and r < q keeps the
// GOST step q - r positive.
bool TDiscreteLogSignature::inSubgroupRange(const TBigInt& v) const {
  return ICompareUI32(v, 0) > 0 && ICompare(v, gf.Gforder) < 0;
}

// ---- DSA ----

Tdsasignature::Tdsasignature(const SecureText& password, std::span<const uint8_t> key)
    : Tdsasignature(FromPrivateKeyInfo{}, openSigningKey<dsaexception>(password, key, kDsaError)) {}

Tdsasignature::Tdsasignature(FromPrivateKeyInfo, std::span<const uint8_t> pki) {
  std::vector<uint8_t> algId;
  SecureBytes key;  // wiped on every path, exceptions included
  sk = IAlloc();
  // The order of the && chain matters: parsePrivateKeyInfo fills algId and key for the later
  // steps, and usableParameters reads the gf that the algorithm parse has just filled. Any failure
  // ends in the same exception.
  const bool ok = parsePrivateKeyInfo(pki, algId, key) == 0 && readWholeInteger(key, *sk) &&
                  parseDsaAlgorithmIdentifier(algId, falgorithmOID, gf) == 0 &&
                  gf.FieldType == kFieldTypeDsa && usableParameters();
  if (!ok) throw dsaexception(kDsaError);
  md = std::make_unique<Tsha1md>();
  fbtLen = static_cast<int32_t>(IBitSize(gf.GFbase));
  sizeOutput(49);
}

Tdsasignature::Tdsasignature(const TPublicKeySource& C) : Tdsasignature(C.publicKeyInfo()) {}

Tdsasignature::Tdsasignature(std::span<const uint8_t> publicKeyInfo) {
  std::vector<uint8_t> algId;
  std::vector<uint8_t> key;
  pk = IAlloc();
  // Only pk is set here, never sk, so signCore on this object returns 0.
  const bool ok = splitPublicKeyInfo(publicKeyInfo, algId, key) >= 0 &&
                  parseDsaAlgorithmIdentifier(algId, falgorithmOID, gf) == 0 &&
                  gf.FieldType == kFieldTypeDsa && usableParameters() && readWholeInteger(key, *pk);
  if (!ok) throw dsaexception(kDsaError);
  md = std::make_unique<Tsha1md>();
  fbtLen = static_cast<int32_t>(IBitSize(gf.GFbase));
}

int32_t Tdsasignature::signCore(std::span<uint8_t> signature) {
  if (!sk) return 0;
  // The digest is finalised once, outside the loop; every attempt reuses the same e and only the
  // nonce changes.
  const std::vector<uint8_t> h = md->doFinal();
  NXStackScope scope;
  TBigInt& e = scope.push();
  TBigInt& k = scope.push();
  TBigInt& r = scope.push();
  TBigInt& s = scope.push();
  TBigInt& kinv = scope.push();
  dsaDigestToInteger(h, e);
  // A zero e is kept, unlike in the GOST scheme: s is then k^-1 x r, which is still well defined.
  IMod(e, gf.Gforder);
  for (int attempt = 0; attempt < kMaxSignAttempts; ++attempt) {
    // k uniform in [1, q - 1]: L(q) random bits, drawn again when outside.
    if (!drawNonce(k, gf.Gforder)) return -1;
    powModSecret(r, gf.Alpha, k, gf.GFbase);
    IMod(r, gf.Gforder);
    if (IIsZero(r)) continue;
    // s = k^-1 (e + x r) mod q, every step on the secrets side-channel silent.
    IAssign(kinv, k);
    // With a prime q every k in [1, q - 1] has an inverse. Primality is not tested on the key's q,
    // so a failed inversion just leads to another draw.
    if (!IInvModSec(kinv, gf.Gforder)) continue;
    // s starts as a copy of x so that the in-place steps never change the stored key. With p = 23,
    // q = 11, g = 4, x = 3, e = 4 and k = 2: r = 16 mod 11 = 5, kinv = 6, s = (4 + 15) * 6 mod 11
    // = 4.
    IAssign(s, *sk);
    IMulModSec(s, r, gf.Gforder);
    IAddModSec(s, e, gf.Gforder);
    IMulModSec(s, kinv, gf.Gforder);
    // With the same small numbers but e = 7, the sum 7 + 15 = 22 is 0 mod 11, so s is 0 and a new
    // nonce is drawn.
    if (IIsZero(s)) continue;
    return writeSignature(r, s, signature);
  }
  return -1;
}

int32_t Tdsasignature::verifyCore(std::span<const uint8_t> signature) {
  const std::vector<uint8_t> h = md->doFinal();
  NXStackScope scope;
  TBigInt& r = scope.push();
  TBigInt& s = scope.push();
  // The result tells the cases apart: -1 for a signature that cannot be parsed, 1 for one that
  // parses but does not match, 0 for a match.
  if (!readSignature(signature, r, s)) return -1;
  if (!inSubgroupRange(r) || !inSubgroupRange(s)) return 1;
  TBigInt& w = scope.push();
  TBigInt& u1 = scope.push();
  TBigInt& u2 = scope.push();
  TBigInt& v = scope.push();
  IAssign(w, s);
  if (!IInvMod(w, gf.Gforder)) return 1;
  dsaDigestToInteger(h, u1);
  IMul(u1, w);
  IMod(u1, gf.Gforder);
  IMul3(u2, r, w);
  IMod(u2, gf.Gforder);
  // v = g^u1 y^u2 mod p, which equals g^k for a genuine signature. Continuing the example with y =
  // 18: w = 3, u1 = 1, u2 = 4, v = 16, and 16 mod 11 = 5 = r.
  IPowMod2(v, gf.Alpha, u1, *pk, u2, gf.GFbase);
  // r was reduced mod q after the power mod p, so v needs the same second reduction before the two
  // can be compared.
  IMod(v, gf.Gforder);
  return ICompare(v, r) == 0 ? 0 : 1;
}

// ---- GOST 34.310 ----

Tgost34310signature::Tgost34310signature(const SecureText& password, std::span<const uint8_t> key)
    : Tgost34310signature(FromPrivateKeyInfo{},
                          openSigningKey<gost34310exception>(password, key, kGostSigningError)) {}

Tgost34310signature::Tgost34310signature(FromPrivateKeyInfo, std::span<const uint8_t> pki) {
  std::vector<uint8_t> algId;
  SecureBytes key;  // wiped on every path, exceptions included
  std::array<uint8_t, 64> box{};
  sk = IAlloc();
  const bool ok = parsePrivateKeyInfo(pki, algId, key) == 0 &&
                  decodeGostAlgorithmIdentifier(algId, falgorithmOID, box, gf) == 0 &&
                  gf.FieldType == kFieldTypeGost34310 && usableParameters() &&
                  readWholeInteger(key, *sk);
  if (!ok) throw gost34310exception(kGostSigningError);
  // Same rule as in decodeGostPublicKeyInfo: two leading zero bytes mean no S-box. Signer and
  // verifier must agree on this or they would hash differently. It has to be settled before
  // makeDigest reads sbox.
  if (box[0] != 0 || box[1] != 0) sbox.assign(box.begin(), box.end());
  makeDigest();
  pkid.assign(32, 0);
  // signCore derives the nonce width from this value, so it must hold the bit length of p before
  // the first signature.
  fbtLen = static_cast<int32_t>(IBitSize(gf.GFbase));
  sizeOutput(73);
}

Tgost34310signature::Tgost34310signature(const TPublicKeySource& C)
    : Tgost34310signature(C.publicKeyInfo()) {}

Tgost34310signature::Tgost34310signature(std::span<const uint8_t> publicKeyInfo) {
  Tgostpublickey key;
  // The type check also refuses keys with NULL parameters, which decode without error but carry no
  // p, q or a.
  if (decodeGostPublicKeyInfo(publicKeyInfo, key) != 0 || key.gf.FieldType != kFieldTypeGost34310)
    throw gost34310exception(kGostVerifyingError);
  gf = std::move(key.gf);
  if (!usableParameters()) throw gost34310exception(kGostVerifyingError);
  falgorithmOID = kGost34310Oid;
  sbox = key.sbox;
  pk = IAlloc();
  IAssign(*pk, key.publickey);
  makeDigest();
  fbtLen = static_cast<int32_t>(IBitSize(gf.GFbase));
}

// Needs sbox in its final state; an empty one selects the digest's default constructor.
void Tgost34310signature::makeDigest() {
  if (sbox.empty()) {
    md = std::make_unique<Tgosthash>();
  } else {
    md = std::make_unique<Tgosthash>(sbox);
  }
}

void Tgost34310signature::digestInteger(TBigInt& e) {
  const std::vector<uint8_t> h = md->doFinal();
  gostHashToInteger(h, e);
  IMod(e, gf.Gforder);
  // e must be non-zero: signing would otherwise give s = x r with no nonce in it, and verifying
  // could not invert e. With q = 11, a hash value of 22 reduces to 0 and becomes 1. Both sides go
  // through this method, so they make the same substitution.
  if (IIsZero(e)) ISetOne(e);
}

int32_t Tgost34310signature::signCore(std::span<uint8_t> signature) {
  if (!sk) return 0;
  NXStackScope scope;
  TBigInt& e = scope.push();
  TBigInt& k = scope.push();
  TBigInt& kq = scope.push();
  TBigInt& r = scope.push();
  TBigInt& s = scope.push();
  digestInteger(e);
  for (int attempt = 0; attempt < kMaxSignAttempts; ++attempt) {
    // k below 2^(L(p) - 1) and its residue mod q, drawn again when that is 0 (r = 1 and s = x r
    // would give the key away).
    if (!drawWideNonce(k, kq, static_cast<std::size_t>(fbtLen - 1), gf.Gforder)) return -1;
    // The full k is the exponent and kq, its residue mod q, goes into s. The two agree because a
    // has order q, so a^k and a^kq are the same mod p.
    powModSecret(r, gf.Alpha, k, gf.GFbase);
    IMod(r, gf.Gforder);
    if (IIsZero(r)) continue;
    // s = x r + k e mod q, on the secrets side-channel silent.
    IAssign(s, *sk);
    IMulModSec(s, r, gf.Gforder);
    // This overwrites kq with k e mod q; a further attempt gets a fresh kq from drawWideNonce.
    // With x = 3, r = 5, k = 2, e = 4 and q = 11, s = 15 + 8 = 23 mod 11 = 1.
    IMulModSec(kq, e, gf.Gforder);
    IAddModSec(s, kq, gf.Gforder);
    if (IIsZero(s)) continue;
    return writeSignature(r, s, signature);
  }
  return -1;
}

int32_t Tgost34310signature::verifyCore(std::span<const uint8_t> signature) {
  NXStackScope scope;
  TBigInt& e = scope.push();
  digestInteger(e);
  TBigInt& r = scope.push();
  TBigInt& s = scope.push();
  if (!readSignature(signature, r, s)) return -1;
  if (!inSubgroupRange(r) || !inSubgroupRange(s)) return 1;
  TBigInt& v = scope.push();
  TBigInt& z1 = scope.push();
  TBigInt& z2 = scope.push();
  TBigInt& u = scope.push();
  IAssign(v, e);
  // The inverse taken is that of e, not of s as in DSA, because GOST signing multiplies the nonce
  // by e.
  if (!IInvMod(v, gf.Gforder)) return 1;
  IMul3(z1, s, v);
  IMod(z1, gf.Gforder);
  // q - r stands for -r mod q without going negative, so z2 becomes -r / e.
  ISub3(z2, gf.Gforder, r);
  IMul(z2, v);
  IMod(z2, gf.Gforder);
  // s / e - x r / e = k, so u comes back to a^k mod p. With the signing example and y = 18: v = 3,
  // z1 = 3, z2 = 6 * 3 mod 11 = 7, u = 16, and 16 mod 11 = 5 = r.
  IPowMod2(u, gf.Alpha, z1, *pk, z2, gf.GFbase);
  IMod(u, gf.Gforder);
  return ICompare(u, r) == 0 ? 0 : 1;
}

}  // namespace pkit
