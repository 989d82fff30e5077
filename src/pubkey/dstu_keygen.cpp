/*
 * Writes DSTU 4145 algorithm identifiers and generates key pairs on the built-in curves. The four
 * public identifier functions choose a key identifier and share one writer, which takes the curve
 * part as a callback. Generation draws and checks a pair, then derives from it the public key
 * structure, the key identifier and the encrypted private key. It needs the curve tables started,
 * and it holds the encoded private key in wiping storage until it is encrypted.
 */
#include "pubkey/dstu_keygen.h"

#include <algorithm>
#include <string>

#include "der/builder.h"
#include "der/primitives.h"
#include "digest/gost28147.h"
#include "digest/gost34311.h"
#include "digest/hash.h"
#include "platform/bigint.h"
#include "platform/wipe.h"
#include "pubkey/dstu4145.h"
#include "pubkey/dstu_curves.h"
#include "pubkey/ec_binary.h"
#include "pubkey/key_encoding.h"

namespace pkit {
namespace {

using der::DerBuilder;
using der::kTagSequence;
constexpr std::size_t kSboxSize = 64;
// Bounds the index into dstuPbCurveOids, so it must agree with that array and with the number of
// rows in the curve table.
constexpr int32_t kDefaultCurveCount = 11;

// SEQUENCE { key OID, SEQUENCE { curve, [OCTET STRING S-box] } }; addCurve writes the curve.
template <typename AddCurve>
void writeDstuAlgId(std::string_view keyOid, AddCurve&& addCurve, std::span<const uint8_t> sbox,
                    std::vector<uint8_t>& out, int32_t& count, std::size_t start) {
  // Cleared before the checks, so a refused S-box reports zero bytes.
  count = 0;
  if (!sbox.empty() && sbox.size() != kSboxSize) return;
  DerBuilder b;
  b.element(kTagSequence, [&] {
    b.addOid(std::string(keyOid));
    b.element(kTagSequence, [&] {
      addCurve(b);
      if (!sbox.empty()) b.addOctetString(sbox);
    });
  });
  (void)b.finishAt(out, start, count);  // count 0 on a refusal
}

void writeNamed(std::string_view keyOid, int32_t index, std::span<const uint8_t> sbox,
                std::vector<uint8_t>& out, int32_t& count, std::size_t start) {
  count = 0;
  // Checked before the array access below; negative values are refused too.
  if (index < 0 || index >= kDefaultCurveCount) return;
  const std::string curveOid(dstuPbCurveOids[static_cast<std::size_t>(index)]);
  writeDstuAlgId(
      keyOid, [&](DerBuilder& b) { b.addOid(curveOid); }, sbox, out, count, start);
}

void writeExplicit(std::string_view keyOid, std::span<const uint8_t> ecBinary,
                   std::span<const uint8_t> sbox, std::vector<uint8_t>& out, int32_t& count,
                   std::size_t start) {
  count = 0;
  // Without this check the parameters would be written with no curve in them.
  if (ecBinary.empty()) return;
  writeDstuAlgId(
      keyOid, [&](DerBuilder& b) { b.addRaw(ecBinary); }, sbox, out, count, start);
}

// DER INTEGER of a secret, built in wiped storage (the same bytes as encodeBigInteger, any
// length in its shortest form).
bool encodeSecretInteger(const TBigInt& value, SecureBytes& out) {
  // The secret mode of the builder matters here: an ordinary one would leave the private integer
  // in unwiped buffers.
  DerBuilder b = DerBuilder::secret();
  der::addBigInteger(b, value);
  return b.finish(out);
}

// Grows out to n bytes (never shrinks it).
void ensureSize(std::vector<uint8_t>& out, std::size_t n) {
  // A caller's longer buffer keeps its size and its old tail, so the valid part is given by the
  // returned length, not by the vector's size.
  if (out.size() < n) out.resize(n);
}

}  // namespace

void makeDstuAlgIdNamedBE(int32_t index, std::span<const uint8_t> sbox, std::vector<uint8_t>& out,
                          int32_t& count, std::size_t start) {
  writeNamed(kDstuKeyOidBE, index, sbox, out, count, start);
}

void makeDstuAlgIdNamedLE(int32_t index, std::span<const uint8_t> sbox, std::vector<uint8_t>& out,
                          int32_t& count, std::size_t start) {
  writeNamed(kDstuKeyOidLE, index, sbox, out, count, start);
}

void makeDstuAlgIdExplicitBE(std::span<const uint8_t> ecBinary, std::span<const uint8_t> sbox,
                             std::vector<uint8_t>& out, int32_t& count, std::size_t start) {
  writeExplicit(kDstuKeyOidBE, ecBinary, sbox, out, count, start);
}

void makeDstuAlgIdExplicitLE(std::span<const uint8_t> ecBinary, std::span<const uint8_t> sbox,
                             std::vector<uint8_t>& out, int32_t& count, std::size_t start) {
  writeExplicit(kDstuKeyOidLE, ecBinary, sbox, out, count, start);
}

// Lengths are set as each output is completed; the one failure after that point has to clear them
// again.
bool generateDstuKeys(const SecureText& password, int32_t curveIndex,
                      std::vector<uint8_t>& publicKeyInfo, int32_t& publicKeyInfoLen,
                      std::vector<uint8_t>& keyId, int32_t& keyIdLen, std::vector<uint8_t>& blob,
                      int32_t& blobLen, bool named, std::span<const uint8_t> sbox) {
  publicKeyInfoLen = 0;
  keyIdLen = 0;
  blobLen = 0;
  // Refused before any key is drawn. The identifier writers below would signal a bad size just
  // through a zero count, which is not examined here.
  if (!sbox.empty() && sbox.size() != kSboxSize) return false;
  TECurvebin curve;
  if (!dstuCurveFromIndex(curveIndex, curve)) return false;

  TBigInt d;
  TECpointbin q;
  try {
    dstuGenerateKeyPair(curve, d, q);
  } catch (const EDigestArgument&) {
    return false;  // no kernel randomness: no key
  }
  // Both the public point alone and its match with d must pass before anything is written to the
  // outputs.
  if (!checkPublicKey(curve, q) || !checkKeyPair(curve, d, q)) return false;

  SecureBytes privateInteger;
  const bool encoded = encodeSecretInteger(d, privateInteger);
  // Wiped before the encoding result is tested, so the success and failure paths both drop d; from
  // here on the secret lives in privateInteger.
  d.wipe();
  if (!encoded) return false;

  std::vector<uint8_t> publicOctets;
  // These bytes, tag and length included, are both hashed for the key identifier and placed in the
  // public key structure, so the two always describe the same encoding.
  gf2ToOctetString(curve.ecgf, compressPoint(curve, q), publicOctets, 0);

  {
    Tgosthash hash = sbox.empty() ? Tgosthash() : Tgosthash(sbox);
    hash.update(publicOctets);
    const std::size_t idLen = static_cast<std::size_t>(hash.hashlength());
    ensureSize(keyId, idLen);
    // The view is cut to the digest length because keyId may be a larger caller buffer.
    hash.doFinal(std::span<uint8_t>(keyId).first(idLen));
    keyIdLen = hash.hashlength();
  }

  std::vector<uint8_t> publicAlgId;
  int32_t publicAlgIdLen = 0;
  if (named) {
    makeDstuAlgIdNamedBE(curveIndex, sbox, publicAlgId, publicAlgIdLen);
  } else {
    // This form does not name the curve, so whoever reads the public key must get the curve from
    // elsewhere.
    algorithmIdWithNull(std::string(kDstuKeyOidLE), publicAlgId, publicAlgIdLen);
  }
  buildPublicKeyInfo(publicAlgId, publicOctets, publicKeyInfo, publicKeyInfoLen);

  // The private key always carries the named curve with the big-endian key identifier.
  std::vector<uint8_t> privateAlgId;
  int32_t privateAlgIdLen = 0;
  makeDstuAlgIdNamedBE(curveIndex, sbox, privateAlgId, privateAlgIdLen);
  // The plaintext holds the private key: built and kept in wiping storage.
  SecureBytes privateKeyInfo;
  if (!buildPrivateKeyInfo(privateAlgId, privateInteger, privateKeyInfo)) {
    // The public structure and key identifier are already written; clearing their lengths
    // withdraws them, while blobLen is still zero.
    publicKeyInfoLen = 0;
    keyIdLen = 0;
    return false;
  }

  TgostcipherCFB cipher(password.view(), Tgostcipher::kEncrypt);
  cipher.update(privateKeyInfo.span());
  // CFB adds no padding, so the ciphertext needs exactly as many bytes as the plaintext.
  ensureSize(blob, privateKeyInfo.size());
  blobLen = cipher.DoFinal(std::span<uint8_t>(blob));
  return true;
}

}  // namespace pkit
