/*
 * Opens and writes private keys in two encrypted forms: a bare GOST 28147 CFB blob keyed straight
 * from the password, and a PBES2 container whose key comes from PBKDF2. A DSTU 4145 key has two
 * layouts, an INTEGER under kDstuKeyOidBE inside the program and reversed raw bytes under
 * kDstuKeyOidLE in a container; encrypt and decrypt convert between them while _emode is 0. A
 * Tpkcs8encryption holds the derivation parameters and S-box that encrypt uses, and decrypt
 * replaces both with those of the container it reads. CFB output carries no proof of the password,
 * so the openers parse the result to judge it.
 */
#include "pubkey/pkcs8.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "der/builder.h"
#include "der/codec_helpers.h"
#include "der/primitives.h"
#include "der/reader.h"
#include "digest/gost28147.h"
#include "digest/hash.h"
#include "digest/random.h"
#include "pubkey/content_encryption.h"
#include "pubkey/dstu_keygen.h"
#include "pubkey/ec_binary.h"
#include "pubkey/gf2m.h"
#include "pubkey/key_encoding.h"

namespace pkit {
namespace {

using der::DerElement;
using der::DerReader;
using der::kTagInteger;
using der::kTagOctetString;
using der::kTagOid;
using der::kTagSequence;

// 06 09 2A 86 48 86 F7 0D 01 05 0D: 1.2.840.113549.1.5.13 (PBES2), tag and length included.
constexpr std::array<uint8_t, 11> kPbes2OidElement = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86,
                                                      0xF7, 0x0D, 0x01, 0x05, 0x0D};
// The same identifier as kPbes2OidElement, as text. encrypt writes this one while decrypt and
// isEncryptedPrivateKeyInfo compare against the bytes, so the two must stay equal or our own
// containers stop opening.
constexpr const char* kPbes2Oid = "1.2.840.113549.1.5.13";
constexpr std::size_t kKeySize = 32;
// Indexes 0 to 10 are accepted by readDstuAlgId; 11 and above are refused before they reach the
// makeDstuAlgIdNamed writers.
constexpr int32_t kDefaultCurveCount = 11;

// Being noreturn, it lets the catch blocks in decrypt end here, so the code after them can
// dereference kdf and scheme without a test.
[[noreturn]] void malformedContainer() {
  throw Pkcs8exception("malformed key container");
}

[[noreturn]] void cannotReencode() {
  throw Pkcs8exception("cannot re-encode the private key");
}

// The length fields the quick tests step over: the 0x81 and 0x82 forms, any other byte as a
// short form, the value not believed.
bool skipQuickLength(DerReader& r) {
  // Since withinInput is false, a length larger than the input still passes: a truncated key can
  // satisfy the quick tests and is turned down later by the strict readers.
  constexpr der::LengthLimits kQuickLength{
      .maxLongBytes = 2, .largestShort = 0xFF, .withinInput = false};
  uint64_t ignored = 0;
  return r.readLength(kQuickLength, ignored) == der::LengthRead::kOk;
}

// The privateKey contents handed out by parsePrivateKeyInfo, wiped when done.
struct WipedKey {
  std::vector<uint8_t> bytes;
  ~WipedKey() { secureWipe(bytes); }
};

// The pieces of a DSTU 4145 AlgorithmIdentifier the re-encoders need.
struct DstuAlgId {
  std::string keyOid;
  DerElement curve;               // the curve OID or the ECBinary, whole
  std::span<const uint8_t> sbox;  // empty or 64 bytes
  int32_t index = -1;             // default-curve index for a named curve
  bool explicitCurve = false;
};

// Expects SEQUENCE { key OID, parameters }. The sbox span and the curve element in out point into
// algId, so algId must outlive out.
bool readDstuAlgId(std::span<const uint8_t> algId, DstuAlgId& out) {
  DerReader r(algId);
  DerReader alg(std::span<const uint8_t>{});
  DerElement oid;
  if (!der::takeHeader(r, kTagSequence, alg) || !der::takeElement(alg, kTagOid, oid) ||
      der::decodeOID(oid.whole, out.keyOid, 0) != 0)
    return false;
  uint8_t tag = 0;
  // The parameters may sit in a SEQUENCE of their own or follow the key OID directly. Without the
  // wrapper, params stays a copy of alg, already past the OID, and the curve is its next element.
  // An explicit curve is itself a SEQUENCE, so it is recognised only inside the wrapper.
  DerReader params = alg;
  if (alg.peek(tag) && tag == kTagSequence && !der::takeHeader(alg, kTagSequence, params))
    return false;
  if (!der::takeElement(params, out.curve)) return false;
  if (params.peek(tag) && tag == kTagOctetString) {
    DerElement sbox;
    if (!der::takeElement(params, kTagOctetString, sbox) ||
        sbox.content.size() != Tpkcs8encryption::kSboxSize)
      return false;
    out.sbox = sbox.content;
  }
  out.index = namedCurveIndex(algId);
  // A curve spelled out in full counts as explicit only when namedCurveIndex finds no index for
  // it; with an index it is rewritten by name. A curve OID with index -1 is neither, and the
  // function fails.
  out.explicitCurve = out.curve.tag == kTagSequence && out.index < 0;
  return out.explicitCurve || (out.index >= 0 && out.index < kDefaultCurveCount);
}

// The first n bytes a writer reported, never more than v holds.
std::span<const uint8_t> firstBytes(const std::vector<uint8_t>& v, int32_t n) {
  // With 128 bytes in v, n = 70 gives the first 70, n = 200 gives all 128, and n = 0 or -1 gives
  // an empty span.
  return std::span<const uint8_t>(v).first(
      std::min(v.size(), n > 0 ? static_cast<std::size_t>(n) : std::size_t{0}));
}

// The new AlgorithmIdentifier: named curve or the explicit curve re-encoded, S-box kept.
bool rewriteAlgId(const DstuAlgId& a, bool toContainer, std::vector<uint8_t>& out, int32_t& count) {
  // A count still at 0 after the writer ran is the failure signal. Bytes of out beyond count are
  // not part of the identifier, which is why reencode trims it with firstBytes.
  count = 0;
  if (!a.explicitCurve) {
    if (toContainer) {
      makeDstuAlgIdNamedLE(a.index, a.sbox, out, count);
    } else {
      makeDstuAlgIdNamedBE(a.index, a.sbox, out, count);
    }
    return count > 0;
  }
  // An explicit curve goes through TECurvebin because its two encodings differ: the ECBinary form
  // is read when going to the container, the curve-parameters form when coming back.
  TECurvebin curve;
  std::vector<uint8_t> ecb;
  int32_t ecbLen = 0;
  if (toContainer) {
    if (ecBinaryToCurve(a.curve.whole, curve) != 0) return false;
    encodeCurveParams(curve, curve.ecgf, ecb, ecbLen);
    makeDstuAlgIdExplicitLE(firstBytes(ecb, ecbLen), a.sbox, out, count);
  } else {
    Tfield field;
    if (decodeCurveParams(a.curve.whole, field, curve) != 0) return false;
    curveToECBinary(curve, ecb, ecbLen);
    makeDstuAlgIdExplicitBE(firstBytes(ecb, ecbLen), a.sbox, out, count);
  }
  return count > 0;
}

// SEQUENCE { INTEGER 0, algId, OCTET STRING { key } } in wiping storage; writeKey adds the
// OCTET STRING's content.
template <typename WriteKey>
bool buildSecretPrivateKeyInfo(std::span<const uint8_t> algId, WriteKey&& writeKey,
                               SecureBytes& out) {
  // The secret builder is used because the key bytes pass through its buffer.
  der::DerBuilder b = der::DerBuilder::secret();
  b.element(kTagSequence, [&] {
    b.addUnsignedInteger(uint64_t{0});
    b.addRaw(algId);
    b.element(kTagOctetString, [&] { writeKey(b); });
  });
  return b.finish(out);
}

// Turns one DSTU layout into the other. For example, the INTEGER 02 03 00 8A 1B becomes the raw
// bytes 1B 8A in a container, and those become the same INTEGER on the way back. out is cleared
// before pki is read, so pki must not view out's storage.
bool reencode(std::span<const uint8_t> pki, bool toContainer, SecureBytes& out) {
  out.clear();
  std::vector<uint8_t> algIdBytes;
  WipedKey key;
  if (parsePrivateKeyInfo(pki, algIdBytes, key.bytes) != 0) return false;
  DstuAlgId a;
  {
    // Only the key OID is read at first. Running readDstuAlgId here would reject keys of other
    // algorithms, whose parameters have another shape, instead of passing them through.
    DerReader r(algIdBytes);
    DerReader alg(std::span<const uint8_t>{});
    DerElement oid;
    if (!der::takeHeader(r, kTagSequence, alg) || !der::takeElement(alg, kTagOid, oid) ||
        der::decodeOID(oid.whole, a.keyOid, 0) != 0)
      return false;
  }
  // Only the identifier of the form being left is converted; every other key passes as it is.
  if (a.keyOid != (toContainer ? kDstuKeyOidBE : kDstuKeyOidLE)) {
    out.assign(pki);
    return true;
  }
  if (!readDstuAlgId(algIdBytes, a)) return false;
  std::vector<uint8_t> newAlgId;
  int32_t newAlgIdLen = 0;
  if (!rewriteAlgId(a, toContainer, newAlgId, newAlgIdLen)) return false;
  const std::span<const uint8_t> alg = firstBytes(newAlgId, newAlgIdLen);
  const std::span<const uint8_t> k = key.bytes;

  if (toContainer) {
    // INTEGER d, big-endian, with a 00 in front when the top bit is set: its value reversed.
    DerReader kr(k);
    DerElement integer;
    // The OCTET STRING must hold exactly one INTEGER; bytes after it fail the conversion.
    if (!der::takeElement(kr, kTagInteger, integer) || !kr.atEnd()) return false;
    std::span<const uint8_t> value = integer.content;
    // Drops one sign byte but leaves a lone 00 in place, so that the next line can refuse a zero
    // key.
    if (value.size() > 1 && value[0] == 0) value = value.subspan(1);
    if (value.empty() || (value.size() == 1 && value[0] == 0)) return false;
    return buildSecretPrivateKeyInfo(
        alg,
        [&](der::DerBuilder& b) {
          for (std::size_t i = value.size(); i-- > 0;) b.addByte(value[i]);
        },
        out);
  }
  // Little-endian bytes of d back into an INTEGER, with the 00 the top bit calls for.
  if (k.empty()) return false;
  return buildSecretPrivateKeyInfo(
      alg,
      [&](der::DerBuilder& b) {
        b.element(kTagInteger, [&] {
          // The last little-endian byte becomes the first of the INTEGER. If it is above 7F, as 8A
          // is, the value would read as negative without a 00 in front.
          if (k.back() > 0x7F) b.addByte(0x00);
          for (std::size_t i = k.size(); i-- > 0;) b.addByte(k[i]);
        });
      },
      out);
}

void decryptBlob(const SecureText& password, std::span<const uint8_t> blob, SecureBytes& out) {
  TgostcipherCFB cipher(password.view(), Tgostcipher::kDecrypt);
  cipher.update(blob);
  SecureBytes plain(blob.size());
  (void)cipher.DoFinal(plain.span());  // CFB keeps the length: plain is filled whole
  out = std::move(plain);
}

void encryptBlob(const SecureText& password, std::span<const uint8_t> pki,
                 std::vector<uint8_t>& out, int32_t& outLen) {
  // Only the password and the direction go to the cipher. A blob has no header, salt or iteration
  // count, so nothing in it identifies it as a key.
  TgostcipherCFB cipher(password.view(), Tgostcipher::kEncrypt);
  cipher.update(pki);
  out = cipher.DoFinal();
  outLen = static_cast<int32_t>(out.size());
}

}  // namespace

// ---- opening a key ----

bool tryOpenPrivateKey(const SecureText& password, std::span<const uint8_t> key,
                       SecureBytes& out) noexcept {
  try {
    SecureBytes pki;
    // Input not recognised as a container is taken for a blob, since a blob has no mark of its own
    // to test.
    if (isEncryptedPrivateKeyInfo(key) == 1) {
      Tpkcs8encryption enc;
      enc.decrypt(password, key, pki);
    } else {
      decryptBlob(password, key, pki);
    }
    std::vector<uint8_t> algId;
    WipedKey k;
    // Decrypting with a wrong password still yields bytes of the right length, so this parse is
    // the actual password test. out receives the key only after it succeeds and is cleared on
    // every failure.
    if (parsePrivateKeyInfo(pki, algId, k.bytes) != 0) {
      out.clear();
      return false;
    }
    out = std::move(pki);
    return true;
  } catch (...) {
    out.clear();
    return false;
  }
}

bool containerOpensWith(const SecureText& password, std::span<const uint8_t> container) noexcept {
  try {
    // Skipping the DSTU conversion keeps the answer about the password alone: a key that decrypts
    // and parses counts as opened even if its curve could not be re-encoded.
    Tpkcs8encryption enc;
    enc.setCZOmode(1);  // the PrivateKeyInfo as the container holds it
    SecureBytes pki;
    enc.decrypt(password, container, pki);
    std::vector<uint8_t> algId;
    WipedKey k;
    return parsePrivateKeyInfo(pki, algId, k.bytes) == 0;
  } catch (...) {
    return false;
  }
}

SecureBytes openPrivateKey(const SecureText& password, std::span<const uint8_t> key) {
  SecureBytes out;
  if (!tryOpenPrivateKey(password, key, out)) throw Pkcs8exception(kCannotOpenKeyMessage);
  return out;
}

// ---- Tpkcs8encryption ----

Tpkcs8encryption::Tpkcs8encryption() = default;

// Takes its own copy of kdf, so the caller's object may be changed or destroyed afterwards. dkelen
// is 64 here too, with the default S-box copied into _dke.
Tpkcs8encryption::Tpkcs8encryption(const Pbkdfua& kdf)
    : pbkdf(std::make_unique<Pbkdfua>(kdf)), dkelen(static_cast<int32_t>(kSboxSize)) {
  std::copy(kDefaultDke.begin(), kDefaultDke.end(), _dke.begin());
}

Tpkcs8encryption::Tpkcs8encryption(const Pbkdfua& kdf, std::span<const uint8_t> dke)
    : pbkdf(std::make_unique<Pbkdfua>(kdf)), dkelen(static_cast<int32_t>(kSboxSize)) {
  if (dke.size() != kSboxSize) throw Pkcs8exception("the S-box must hold 64 bytes");
  std::copy(dke.begin(), dke.end(), _dke.begin());
}

Tpkcs8encryption::Tpkcs8encryption(const Tpkcs8encryption& enc)
    : pbkdf(enc.pbkdf ? std::make_unique<Pbkdfua>(*enc.pbkdf) : nullptr), dkelen(enc.dkelen) {
  // dkelen above 0 means _dke is in use; at 0 its contents have no meaning and the ciphers take
  // kDefaultDke.
  if (dkelen > 0) _dke = enc._dke;
}

Tpkcs8encryption::~Tpkcs8encryption() {
  secureWipe(std::span<uint8_t>(_dke));
}

void Tpkcs8encryption::encrypt(const SecureText& password, std::span<const uint8_t> pki,
                               std::vector<uint8_t>& out, int32_t& outLen) {
  // Each call draws a new IV, so encrypting the same key twice under the same derived key does not
  // repeat the ciphertext's start.
  std::array<uint8_t, kIvSize> iv{};
  getRandomBytes(iv);
  encrypt(password, pki, iv, out, outLen);
}

void Tpkcs8encryption::encrypt(const SecureText& password, std::span<const uint8_t> pki,
                               std::span<const uint8_t> iv, std::vector<uint8_t>& out,
                               int32_t& outLen) {
  // A default-constructed object can encrypt only after a decrypt has supplied parameters.
  if (!pbkdf) throw Pkcs8exception("no key-derivation parameters");
  if (iv.size() != kIvSize) throw Pkcs8exception("the IV must hold 8 bytes");

  SecureBytes converted;
  std::span<const uint8_t> plain = pki;
  // Only a DSTU key is rewritten; any other content, even bytes that are not a key, is encrypted
  // as given.
  if (_emode == 0 && privateKeyInfoKind(pki) == 0) {
    if (!dstuKeyToContainerForm(pki, converted)) cannotReencode();
    plain = converted.span();
  }

  SecureBytes key(kKeySize);
  pbkdf->derivekeydata(password, key.span());
  const std::span<const uint8_t> sbox =
      dkelen != 0 ? std::span<const uint8_t>(_dke) : std::span<const uint8_t>(kDefaultDke);
  TgostcipherCFB cipher(key.span(), Tgostcipher::kEncrypt, iv, sbox);
  cipher.update(plain);
  const std::vector<uint8_t> ciphertext = cipher.DoFinal();

  // The container always names its S-box, the default one included.
  const TContentEncryptionAlgID scheme(std::string(kGost28147CfbOid), iv, sbox);
  std::vector<uint8_t> kdfBytes;
  int32_t kdfLen = 0;
  pbkdf->encode(kdfBytes, 0, kdfLen);

  // Builds SEQUENCE { SEQUENCE { PBES2 OID, SEQUENCE { kdf, scheme } }, OCTET STRING ciphertext },
  // the order in which decrypt takes the pieces apart.
  der::DerBuilder b;
  b.element(kTagSequence, [&] {
    b.element(kTagSequence, [&] {
      b.addOid(kPbes2Oid);
      b.element(kTagSequence, [&] {
        b.addRaw(firstBytes(kdfBytes, kdfLen));
        scheme.addTo(b);
      });
    });
    b.addOctetString(ciphertext);
  });
  // Built in a local, so out and outLen keep their old values if anything above throws.
  std::vector<uint8_t> container;
  if (!b.finish(container)) throw Pkcs8exception("cannot write the key container");
  out = std::move(container);
  outLen = static_cast<int32_t>(out.size());
}

void Tpkcs8encryption::decrypt(const SecureText& password, std::span<const uint8_t> container,
                               SecureBytes& out) {
  // Containers of large keys pass 64 KiB; four length bytes are accepted on the outside.
  constexpr unsigned kOuterLengthBytes = 4;
  DerReader r(container);
  DerReader outer(std::span<const uint8_t>{}), encAlg(std::span<const uint8_t>{}),
      params(std::span<const uint8_t>{});
  DerElement oid, kdfElement, schemeElement, data;
  if (!der::takeHeader(r, kTagSequence, outer, kOuterLengthBytes) ||
      !der::takeHeader(outer, kTagSequence, encAlg) || !der::takeElement(encAlg, kTagOid, oid) ||
      !std::equal(oid.whole.begin(), oid.whole.end(), kPbes2OidElement.begin(),
                  kPbes2OidElement.end()) ||
      !der::takeHeader(encAlg, kTagSequence, params) ||
      !der::takeElement(params, kTagSequence, kdfElement) ||
      !der::takeElement(params, kTagSequence, schemeElement) ||
      !der::takeElement(outer, kTagOctetString, data, kOuterLengthBytes))
    malformedContainer();

  std::unique_ptr<Pbkdfua> kdf;
  std::optional<TContentEncryptionAlgID> scheme;
  try {
    // Errors from either parser become the one Pkcs8exception; the separate message for an
    // iteration count over the limit is not passed on. This object is still unchanged at that
    // point.
    kdf = std::make_unique<Pbkdfua>(kdfElement.whole, 0);
    scheme.emplace(schemeElement.whole, 0);
  } catch (const Pbkdfexception&) {
    malformedContainer();
  } catch (const EContentEncryptionAlgID&) {
    malformedContainer();
  }

  SecureBytes key(kKeySize);
  // Must come before kdf is moved into pbkdf below. The parser limits keylength() to 32, so the
  // buffer is long enough.
  kdf->derivekeydata(password, key.span());
  // A container without an IV runs from eight zero bytes.
  std::array<uint8_t, kIvSize> iv{};
  std::copy(scheme->iv().begin(), scheme->iv().end(), iv.begin());
  if (scheme->sboxlen() == static_cast<int32_t>(kSboxSize)) {
    std::copy(scheme->sbox().begin(), scheme->sbox().end(), _dke.begin());
    dkelen = static_cast<int32_t>(kSboxSize);
  } else {
    secureWipe(std::span<uint8_t>(_dke));
    dkelen = 0;
  }
  // From here on the object describes this container: a later encrypt reuses its salt, iteration
  // count and S-box.
  pbkdf = std::move(kdf);

  const std::span<const uint8_t> sbox =
      dkelen != 0 ? std::span<const uint8_t>(_dke) : std::span<const uint8_t>(kDefaultDke);
  TgostcipherCFB cipher(key.span(), Tgostcipher::kDecrypt, iv, sbox);
  cipher.update(data.content);
  SecureBytes plain(data.content.size());
  (void)cipher.DoFinal(plain.span());  // CFB keeps the length: plain is filled whole

  if (_emode == 0 && privateKeyInfoKind(plain) == 0) {
    if (!dstuKeyToInternalForm(plain, out)) cannotReencode();
  } else {
    out = std::move(plain);
  }
}

void Tpkcs8encryption::translatekey(const SecureText& password, std::span<const uint8_t> in,
                                    std::vector<uint8_t>& out, int32_t& outLen, int32_t direction) {
  translatekey(password, password, in, out, outLen, direction);
}

void Tpkcs8encryption::translatekey(const SecureText& inPassword, const SecureText& outPassword,
                                    std::span<const uint8_t> in, std::vector<uint8_t>& out,
                                    int32_t& outLen, int32_t direction) {
  SecureBytes pki;
  // Direction 0 turns a blob into a container and needs pbkdf set beforehand; any other value
  // turns a container into a blob.
  if (direction == 0) {
    decryptBlob(inPassword, in, pki);
    encrypt(outPassword, pki, out, outLen);
  } else {
    decrypt(inPassword, in, pki);
    encryptBlob(outPassword, pki, out, outLen);
  }
}

// ---- routines ----

int32_t isEncryptedPrivateKeyInfo(std::span<const uint8_t> key) noexcept {
  DerReader r(key);
  if (!r.expectByte(kTagSequence) || !skipQuickLength(r)) return 0;
  if (!r.expectByte(kTagSequence) || !skipQuickLength(r)) return 0;
  // Ciphertext of a blob reads as two SEQUENCE headers once in about 65536 passwords; the
  // PBES2 identifier tells a container apart.
  std::span<const uint8_t> oid;
  if (!r.readBytes(kPbes2OidElement.size(), oid) ||
      !std::equal(oid.begin(), oid.end(), kPbes2OidElement.begin()))
    return 0;
  return 1;
}

// Stricter than isEncryptedPrivateKeyInfo: the derivation must be PBKDF2 and the cipher GOST 28147
// CFB. For an outer length of 82 01 2C, lengthByte is 82 and two more bytes are skipped; the 80
// form and more than four length bytes are refused.
bool isOwnKeyContainer(std::span<const uint8_t> key) noexcept {
  constexpr const char* kPbkdf2Oid = "1.2.840.113549.1.5.12";
  DerReader r(key);
  uint8_t lengthByte = 0;
  // The outer header only: its length is not held against what follows.
  if (!r.expectByte(kTagSequence) || !r.readByte(lengthByte) || lengthByte == 0x80 ||
      lengthByte > 0x84 || (lengthByte > 0x80 && !r.skip(lengthByte & 0x7F)))
    return false;
  const auto oidIs = [](DerReader& from, std::string_view expected) {
    DerElement e;
    std::string oid;
    return der::takeElement(from, kTagOid, e) && der::decodeOID(e.whole, oid, 0) == 0 &&
           oid == expected;
  };
  DerReader alg(std::span<const uint8_t>{}), params(std::span<const uint8_t>{}),
      kdf(std::span<const uint8_t>{}), scheme(std::span<const uint8_t>{});
  try {
    return der::takeHeader(r, kTagSequence, alg) && oidIs(alg, kPbes2Oid) &&
           der::takeHeader(alg, kTagSequence, params) &&
           der::takeHeader(params, kTagSequence, kdf) && oidIs(kdf, kPbkdf2Oid) &&
           der::takeHeader(params, kTagSequence, scheme) && oidIs(scheme, kGost28147CfbOid);
  } catch (...) {
    return false;  // no memory for an identifier's text
  }
}

// Returns 0 for a DSTU key in either layout, 1 for any other SEQUENCE and -1 when the first byte
// is not a SEQUENCE tag. Doubtful input gets 1, so encrypt and decrypt leave it unconverted.
int32_t privateKeyInfoKind(std::span<const uint8_t> pki) noexcept {
  DerReader r(pki);
  if (!r.expectByte(kTagSequence)) return -1;
  // SEQUENCE header, the three bytes of INTEGER 0, the AlgorithmIdentifier header.
  if (!skipQuickLength(r) || !r.skip(3) || !r.skip(1) || !skipQuickLength(r)) return 1;
  std::string oid;
  try {
    // With one-byte lengths the OID starts at offset 7; with an outer length of the 82 form it
    // starts at 9.
    if (der::decodeOID(pki, oid, r.position()) != 0) return 1;
  } catch (...) {
    return 1;
  }
  return oid == kDstuKeyOidBE || oid == kDstuKeyOidLE ? 0 : 1;
}

bool dstuKeyToContainerForm(std::span<const uint8_t> pki, SecureBytes& out) {
  return reencode(pki, true, out);
}

bool dstuKeyToInternalForm(std::span<const uint8_t> pki, SecureBytes& out) {
  return reencode(pki, false, out);
}

}  // namespace pkit
