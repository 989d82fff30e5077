#include "pubkey/dstu_keygen.h"

#include <algorithm>
#include <string>

#include "der/codec_helpers.h"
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

using der::kTagInteger;
using der::kTagOctetString;
using der::kTagSequence;
constexpr std::size_t kSboxSize = 64;
constexpr int32_t kDefaultCurveCount = 11;

std::vector<uint8_t> oidBytes(std::string_view oid) {
  std::vector<uint8_t> out;
  int32_t n = 0;
  der::encodeOID(std::string(oid), out, n, 0);
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

using der::putHeader;
using der::room;

// SEQUENCE { key OID, SEQUENCE { curve element, [OCTET STRING S-box] } }.
void writeDstuAlgId(std::string_view keyOid, std::span<const uint8_t> curve,
                    std::span<const uint8_t> sbox, std::vector<uint8_t>& out, int32_t& count,
                    std::size_t start) {
  count = 0;
  if (curve.empty() || (!sbox.empty() && sbox.size() != kSboxSize)) return;
  const std::vector<uint8_t> oid = oidBytes(keyOid);
  const std::size_t sboxPart = sbox.empty() ? 0 : 2 + kSboxSize;
  const std::size_t params = curve.size() + sboxPart;
  const std::size_t content = oid.size() + 1 + der::lengthSize(params) + params;
  std::size_t at = start + putHeader(kTagSequence, content, out, start);
  at += der::putBytes(out, at, oid);
  at += putHeader(kTagSequence, params, out, at);
  at += der::putBytes(out, at, curve);
  if (!sbox.empty()) {
    at += putHeader(kTagOctetString, kSboxSize, out, at);
    at += der::putBytes(out, at, sbox);
  }
  count = static_cast<int32_t>(at - start);
}

void writeNamed(std::string_view keyOid, int32_t index, std::span<const uint8_t> sbox,
                std::vector<uint8_t>& out, int32_t& count, std::size_t start) {
  count = 0;
  if (index < 0 || index >= kDefaultCurveCount) return;
  const std::vector<uint8_t> curveOid = oidBytes(dstuPbCurveOids[static_cast<std::size_t>(index)]);
  writeDstuAlgId(keyOid, curveOid, sbox, out, count, start);
}

// DER INTEGER of a secret, built in wiped storage (the same bytes as encodeBigInteger).
SecureBytes encodeSecretInteger(const TBigInt& value) {
  const std::size_t bits = IBitSize(value);
  const std::size_t len = bits == 0 ? 1 : (bits + 7) / 8;
  const bool pad = bits != 0 && bits % 8 == 0;
  const std::size_t content = len + (pad ? 1 : 0);
  // Keys of every default curve are below 128 content bytes: a short-form length.
  SecureBytes out(2 + content);
  out[0] = kTagInteger;
  out[1] = static_cast<uint8_t>(content);
  out[2] = 0;
  IStoreToBufBE(value, out.span().subspan(2 + (pad ? 1 : 0), len));
  return out;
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
  writeDstuAlgId(kDstuKeyOidBE, ecBinary, sbox, out, count, start);
}

void makeDstuAlgIdExplicitLE(std::span<const uint8_t> ecBinary, std::span<const uint8_t> sbox,
                             std::vector<uint8_t>& out, int32_t& count, std::size_t start) {
  writeDstuAlgId(kDstuKeyOidLE, ecBinary, sbox, out, count, start);
}

bool generateDstuKeys(std::u16string_view password, int32_t curveIndex,
                      std::vector<uint8_t>& publicKeyInfo, int32_t& publicKeyInfoLen,
                      std::vector<uint8_t>& keyId, int32_t& keyIdLen, std::vector<uint8_t>& blob,
                      int32_t& blobLen, bool named, std::span<const uint8_t> sbox) {
  publicKeyInfoLen = 0;
  keyIdLen = 0;
  blobLen = 0;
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
  if (!checkPublicKey(curve, q) || !checkKeyPair(curve, d, q)) return false;

  const SecureBytes privateInteger = encodeSecretInteger(d);
  d.wipe();

  std::vector<uint8_t> publicOctets;
  gf2ToOctetString(curve.ecgf, compressPoint(curve, q), publicOctets, 0);

  {
    Tgosthash hash = sbox.empty() ? Tgosthash() : Tgosthash(sbox);
    hash.update(publicOctets);
    const std::size_t idLen = static_cast<std::size_t>(hash.hashlength());
    hash.doFinal(std::span<uint8_t>(room(keyId, 0, idLen), idLen));
    keyIdLen = hash.hashlength();
  }

  std::vector<uint8_t> algId;
  int32_t algIdLen = 0;
  if (named) {
    makeDstuAlgIdNamedBE(curveIndex, sbox, algId, algIdLen);
  } else {
    algorithmIdWithNull(std::string(kDstuKeyOidLE), algId, algIdLen);
  }
  buildPublicKeyInfo(std::span<const uint8_t>(algId).first(static_cast<std::size_t>(algIdLen)),
                     publicOctets, publicKeyInfo, publicKeyInfoLen);

  // The private key always carries the named curve with the big-endian key identifier.
  makeDstuAlgIdNamedBE(curveIndex, sbox, algId, algIdLen);
  // The plaintext holds the private key: room for all of it up front, so the writer never
  // moves it and leaves a copy behind, and it is wiped however this scope is left.
  struct WipedOnExit {
    std::vector<uint8_t> bytes;
    ~WipedOnExit() { secureWipe(bytes); }
  } privateKeyInfo;
  privateKeyInfo.bytes.reserve(static_cast<std::size_t>(algIdLen) + privateInteger.size() + 16);
  int32_t pkiLen = 0;
  buildPrivateKeyInfo(std::span<const uint8_t>(algId).first(static_cast<std::size_t>(algIdLen)),
                      privateInteger, privateKeyInfo.bytes, pkiLen);

  TgostcipherCFB cipher(password, Tgostcipher::kEncrypt);
  cipher.update(
      std::span<const uint8_t>(privateKeyInfo.bytes).first(static_cast<std::size_t>(pkiLen)));
  room(blob, 0, static_cast<std::size_t>(pkiLen));
  blobLen = cipher.DoFinal(std::span<uint8_t>(blob));
  return true;
}

}  // namespace pkit
