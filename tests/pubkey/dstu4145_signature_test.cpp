#include "pubkey/dstu4145_signature.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "digest/digest_wrappers.h"
#include "digest/gost28147.h"
#include "digest/gost34311.h"
#include "digest/hash.h"
#include "digest/sha.h"
#include "platform/bigint.h"
#include "platform/text.h"
#include "pubkey/dstu4145.h"
#include "pubkey/dstu_curves.h"
#include "pubkey/dstu_keygen.h"
#include "pubkey/key_encoding.h"
#include "pubkey/pbkdf.h"
#include "pubkey/pkcs8.h"
#include "support/test_support.h"

namespace pkit {
namespace {

using test::Bytes;
using test::expectMessage;
using test::fromHex;

class SignatureTables : public ::testing::Environment {
 public:
  void SetUp() override {
    if (dstuDefaultCurves().empty()) {
      ASSERT_TRUE(dstuTablesStart());
    }
  }
};
const auto* const signatureTables = ::testing::AddGlobalTestEnvironment(new SignatureTables);

const SecureText kPassword(u"пароль-1234");
const Bytes kMessage = fromHex("0011223344556677889900aabbccddeeff4d657373616765");

struct KeyPair {
  Bytes spki;
  Bytes blob;       // the internal key blob
  Bytes container;  // the same key in a PBES2 key container
};

KeyPair generate(int32_t curve, std::span<const uint8_t> sbox = {}) {
  KeyPair k;
  Bytes keyId;
  int32_t spkiLen = 0, keyIdLen = 0, blobLen = 0;
  EXPECT_TRUE(generateDstuKeys(kPassword, curve, k.spki, spkiLen, keyId, keyIdLen, k.blob, blobLen,
                               true, sbox));
  k.spki.resize(static_cast<std::size_t>(spkiLen));
  k.blob.resize(static_cast<std::size_t>(blobLen));
  Tpkcs8encryption enc(Pbkdfua(3, 32, fromHex("0102030405060708"), 8));
  int32_t len = 0;
  enc.encrypt(kPassword, openPrivateKey(kPassword, k.blob), k.container, len);
  k.container.resize(static_cast<std::size_t>(len));
  return k;
}

const KeyPair& keyOnCurve(int32_t curve) {
  static std::map<int32_t, KeyPair> cache;
  auto it = cache.find(curve);
  if (it == cache.end()) it = cache.emplace(curve, generate(curve)).first;
  return it->second;
}

Bytes signWith(Tdstu4145Signature& signer, std::span<const uint8_t> message,
               int32_t* bits = nullptr) {
  signer.update(message);
  Bytes sig(static_cast<std::size_t>(signer.outputDataLen()));
  const int32_t rc = signer.sign(sig);
  if (bits) *bits = rc;
  EXPECT_GT(rc, 0);
  return sig;
}

int32_t verifyWith(Tdstu4145Signature& verifier, std::span<const uint8_t> message,
                   std::span<const uint8_t> sig) {
  verifier.update(message);
  return verifier.verify(sig);
}

// One digest variant: how to make its signer and verifier, and the identifier it signs with.
struct Variant {
  const char* name;
  std::function<std::unique_ptr<Tdstu4145Signature>(std::span<const uint8_t>)> signer;
  std::function<std::unique_ptr<Tdstu4145Signature>(std::span<const uint8_t>)> verifier;
  const char* oid;
};

template <typename T>
Variant variant(const char* name, const char* oid) {
  return {name,
          [](std::span<const uint8_t> blob) { return std::make_unique<T>(kPassword, blob, 0); },
          [](std::span<const uint8_t> spki) { return std::make_unique<T>(spki); }, oid};
}

const std::vector<Variant>& variants() {
  static const std::vector<Variant> all = {
      variant<Tdstu4145Signature>("gost", "1.2.804.2.1.1.1.1.3.1.1"),
      variant<TDstu4145Signaturewithsha1>("sha1", "1.2.804.2.1.1.1.1.3.1.9"),
      variant<TDstu4145Signaturewithsha256>("sha256", "1.2.804.2.1.1.1.1.3.1.10"),
      variant<TDstu4145Signaturewithsha384>("sha384", "1.2.804.2.1.1.1.1.3.1.11"),
      variant<TDstu4145Signaturewithsha512>("sha512", "1.2.804.2.1.1.1.1.3.1.12"),
      variant<Tdstu4145SignaturewithNullmd>("null", "1.2.804.2.1.1.1.1.3.1.4"),
  };
  return all;
}

// Keys from internal key blobs and key containers on curves 0 (163 bits), 6 (257) and 9
// (431), every digest variant: a signature verifies with the key's SubjectPublicKeyInfo, and
// not for another message.
TEST(Dstu4145Signature, RoundTripsOnThreeCurvesWithEveryDigest) {
  for (const int32_t curve : {0, 6, 9}) {
    const KeyPair& k = keyOnCurve(curve);
    ASSERT_EQ(isEncryptedPrivateKeyInfo(k.container), 1);
    for (const Variant& v : variants())
      for (const bool fromContainer : {false, true}) {
        SCOPED_TRACE(std::string(v.name) + " curve " + std::to_string(curve) +
                     (fromContainer ? " container" : " blob"));
        auto signer = v.signer(fromContainer ? k.container : k.blob);
        EXPECT_EQ(signer->algorithmOID(), v.oid);
        TECurvebin c;
        ASSERT_TRUE(dstuCurveFromIndex(curve, c));
        const int32_t ln = static_cast<int32_t>(IBitSize(*c.EcOrder));
        EXPECT_EQ(signer->btlen(), ln);
        EXPECT_EQ(signer->outputDataLen(), 2 * ((ln + 7) / 8));
        int32_t bits = 0;
        const Bytes sig = signWith(*signer, kMessage, &bits);
        EXPECT_EQ(bits, 16 * ((ln + 7) / 8));

        auto verifier = v.verifier(k.spki);
        EXPECT_EQ(verifier->outputDataLen(), 0);
        EXPECT_EQ(verifier->btlen(), ln);
        EXPECT_EQ(verifier->algorithmOID(), v.oid);
        EXPECT_EQ(verifyWith(*v.verifier(k.spki), kMessage, sig), 0);
        Bytes other = kMessage;
        other[0] ^= 1;
        EXPECT_EQ(verifyWith(*v.verifier(k.spki), other, sig), -1);
        Bytes bad = sig;
        bad[bad.size() / 2] ^= 0x10;
        EXPECT_EQ(verifyWith(*v.verifier(k.spki), kMessage, bad), -1);
      }
  }
}

// The GOST digest leaves the object ready for the next message.
TEST(Dstu4145Signature, OneObjectServesSeveralMessages) {
  const KeyPair& k = keyOnCurve(6);
  Tdstu4145Signature signer(kPassword, k.blob, 0);
  Tdstu4145Signature verifier(k.spki);
  for (int i = 0; i < 3; ++i) {
    Bytes m = kMessage;
    m.push_back(static_cast<uint8_t>(i));
    const Bytes sig = signWith(signer, m);
    EXPECT_EQ(verifyWith(verifier, m, sig), 0);
  }
}

// Signature length: siglen 0 gives 16 ceil(L(n) / 8) bits; a larger multiple of 16 is kept; 520
// (not a multiple of 16) and 496 (below 2 L(n)) fall back to the default.
TEST(Dstu4145Signature, SignatureLengthRule) {
  const KeyPair& k = keyOnCurve(6);
  struct Case {
    int32_t siglen;
    int32_t bytes;
  };
  for (const Case& c :
       {Case{0, 64}, Case{1024, 128}, Case{520, 64}, Case{496, 64}, Case{528, 66}}) {
    SCOPED_TRACE(c.siglen);
    Tdstu4145Signature signer(kPassword, k.blob, c.siglen);
    EXPECT_EQ(signer.outputDataLen(), c.bytes);
    EXPECT_EQ(signer.btlen(), 256);
    int32_t bits = 0;
    const Bytes sig = signWith(signer, kMessage, &bits);
    EXPECT_EQ(bits, 8 * c.bytes);
    Tdstu4145Signature verifier(k.spki);
    EXPECT_EQ(verifyWith(verifier, kMessage, sig), 0);
  }
}

// A signer does not verify and a verifier does not sign, also in the file forms, which answer
// before they look for the file.
TEST(Dstu4145Signature, SignerAndVerifierKeepTheirRoles) {
  const KeyPair& k = keyOnCurve(0);
  Tdstu4145Signature signer(kPassword, k.blob, 0);
  Tdstu4145Signature verifier(k.spki);
  Bytes buf(64, 0xAA);
  EXPECT_EQ(signer.verify(buf), -2);
  EXPECT_EQ(verifier.sign(buf), 0);
  EXPECT_EQ(buf, Bytes(64, 0xAA));
  EXPECT_EQ(signer.verify(buf, u"/nonexistent/file"), -2);
  EXPECT_EQ(verifier.sign(buf, u"/nonexistent/file"), 0);
  EXPECT_EQ(verifier.verify(buf, u"/nonexistent/file"), -3);
  TBigInt e;
  ISetSI32(e, 5);
  EXPECT_EQ(verifier.sign(buf, e, TGF2element{}), 0);
  // A buffer shorter than the signature is refused before anything is written.
  Bytes small(10);
  signer.update(kMessage);
  EXPECT_THROW((void)signer.sign(small), EPKargument);
}

// The presigned form gives the signature of the core routine for the same presignature.
TEST(Dstu4145Signature, PresignedSignatureIsTheCoreOne) {
  const KeyPair& k = keyOnCurve(6);
  Tdstu4145Signature signer(kPassword, k.blob, 0);
  TECurvebin c = signer.getCurve();
  TBigInt e;
  ISetStr(e, "16#1234567890ABCDEF1234567890ABCDEF#");
  const TGF2element fe = ecMul(c, c.BasePoint, e).x;
  signer.update(kMessage);
  Bytes sig(64);
  EXPECT_EQ(signer.sign(sig, e, fe), 512);
  Tdstu4145Signature verifier(k.spki);
  EXPECT_EQ(verifyWith(verifier, kMessage, sig), 0);
  signer.update(kMessage);
  Bytes again(64);
  EXPECT_EQ(signer.sign(again, e, fe), 512);
  EXPECT_EQ(sig, again);
}

// The file form of the SHA-512 variant digests the whole file.
TEST(Dstu4145Signature, FileFormsDigestTheWholeFile) {
  const KeyPair& k = keyOnCurve(6);
  const std::string path = ::testing::TempDir() + "dstu_sig_file.bin";
  Bytes contents(100000);
  for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<uint8_t>(i * 7);
  {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(contents.data()),
            static_cast<std::streamsize>(contents.size()));
  }
  TDstu4145Signaturewithsha512 signer(kPassword, k.blob, 0);
  const Bytes sig = signWith(signer, contents);
  TDstu4145Signaturewithsha512 verifier(k.spki);
  EXPECT_EQ(verifier.verify(sig, utf8ToText(path)), 0);
  TDstu4145Signaturewithsha512 other(k.spki);
  contents.back() ^= 1;
  other.update(contents);
  EXPECT_EQ(other.verify(sig), -1);
  std::remove(path.c_str());
}

// The key of the little-endian identifier is stored reversed: both forms give the same point.
TEST(Dstu4145Signature, ByteOrderFollowsTheKeyIdentifier) {
  const KeyPair& k = keyOnCurve(6);
  Tdstu4145Signature be(k.spki);  // big-endian identifier, as generated
  ASSERT_EQ(be.keyalgorithm(), kDstuKeyOidBE);

  // The same key under the little-endian identifier, its OCTET STRING content reversed.
  Bytes algId, key;
  ASSERT_EQ(splitPublicKeyInfo(k.spki, algId, key), kKeyFamilyDstu);
  Bytes leAlg;
  int32_t n = 0;
  makeDstuAlgIdNamedLE(6, {}, leAlg, n);
  leAlg.resize(static_cast<std::size_t>(n));
  Bytes leKey = key;
  std::reverse(leKey.begin() + 2, leKey.end());
  Bytes leSpki;
  buildPublicKeyInfo(leAlg, leKey, leSpki, n);
  leSpki.resize(static_cast<std::size_t>(n));
  Tdstu4145Signature le(leSpki);
  EXPECT_EQ(le.keyalgorithm(), kDstuKeyOidLE);
  const TECpointbin a = be.getPublickey(), b = le.getPublickey();
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.y, b.y);

  Tdstu4145Signature signer(kPassword, k.blob, 0);
  const Bytes sig = signWith(signer, kMessage);
  EXPECT_EQ(verifyWith(le, kMessage, sig), 0);

  // The key-agreement verifier reverses under its own identifier and signs with it.
  Bytes keaAlg = leAlg;
  // 1.2.804.2.1.1.1.1.3.1.1 -> 1.2.804.2.1.1.1.1.3.3.1: the second-last arc.
  ASSERT_EQ(keaAlg[13], 0x01);
  keaAlg[13] = 0x03;
  Bytes keaSpki;
  buildPublicKeyInfo(keaAlg, leKey, keaSpki, n);
  keaSpki.resize(static_cast<std::size_t>(n));
  Tdstu4145DH dh(keaSpki);
  EXPECT_EQ(dh.algorithmOID(), "1.2.804.2.1.1.1.1.3.3.1");
  EXPECT_EQ(dh.getPublickey().x, a.x);
  EXPECT_EQ(verifyWith(dh, kMessage, sig), 0);
  // The plain verifier reads that key as big-endian: another point, which verifies nothing.
  try {
    Tdstu4145Signature plain(keaSpki);
    EXPECT_NE(verifyWith(plain, kMessage, sig), 0);
  } catch (const Dstu4145exception&) {
  }
}

// A key with an S-box in its parameters hashes with that S-box.
TEST(Dstu4145Signature, KeySboxSelectsTheDigest) {
  const KeyPair k = generate(6, kTestParamDke);
  Tdstu4145Signature signer(kPassword, k.blob, 0);
  Tdstu4145Signature verifier(k.spki);
  Bytes sb(64);
  EXPECT_EQ(verifier.getSbox(sb), 64);
  EXPECT_EQ(sb, Bytes(kTestParamDke.begin(), kTestParamDke.end()));
  EXPECT_EQ(signer.getSbox(sb), 64);
  const Bytes sig = signWith(signer, kMessage);
  EXPECT_EQ(verifyWith(verifier, kMessage, sig), 0);
  // The signature covers the digest under the test S-box: fed ready-made through the
  // pass-through variant, it gives a signature the same verifier accepts.
  Tgosthash h(kTestParamDke);
  h.update(kMessage);
  const Bytes digest = h.doFinal();
  Tdstu4145SignaturewithNullmd nullSigner(kPassword, k.blob, 0);
  const Bytes sig2 = signWith(nullSigner, digest);
  EXPECT_EQ(verifyWith(verifier, kMessage, sig2), 0);
}

Bytes spkiWithAlgId(std::span<const uint8_t> algId, std::span<const uint8_t> key) {
  Bytes out;
  int32_t n = 0;
  buildPublicKeyInfo(algId, key, out, n);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Refused keys and parameters, with the messages of each constructor.
TEST(Dstu4145Signature, RefusedKeysRaiseTheirMessages) {
  const KeyPair& k = keyOnCurve(6);
  Bytes algId, key;
  ASSERT_EQ(splitPublicKeyInfo(k.spki, algId, key), kKeyFamilyDstu);
  const std::string oidBE = "060d2a862402010101010301010101";
  struct Case {
    const char* what;
    Bytes spki;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"not a SEQUENCE", fromHex("31020500"), kDstuMsgPublicKey},
      {"no AlgorithmIdentifier", fromHex("3003020100"), kDstuMsgPublicKey},
      {"NULL parameters", spkiWithAlgId(fromHex("3011" + oidBE + "0500"), key),
       kDstuMsgBasicPublicKey},
      {"no parameters", spkiWithAlgId(fromHex("300f" + oidBE), key), kDstuMsgBasicPublicKey},
      {"unknown named curve",
       spkiWithAlgId(fromHex("3020" + oidBE + "300f060d2a86240201010101030101020b"), key),
       kDstuMsgBasicPublicKey},
      {"S-box of 63 bytes",
       spkiWithAlgId(fromHex("3062" + oidBE + "3050060d2a862402010101010301010206043f" +
                             std::string(126, 'a')),
                     key),
       kDstuMsgBasicPublicKey},
      {"S-box in a long length form",
       spkiWithAlgId(fromHex("3064" + oidBE +
                             "3052060d2a86240201010101030101020604814"
                             "0" +
                             std::string(128, 'a')),
                     key),
       kDstuMsgBasicPublicKey},
      {"key not an OCTET STRING", spkiWithAlgId(algId, fromHex("0503aabbcc")), kDstuMsgPublicKey},
      {"key length past its end", spkiWithAlgId(algId, fromHex("0405aabbcc")), kDstuMsgPublicKey},
      {"empty key", spkiWithAlgId(algId, fromHex("0400")), kDstuMsgPublicKey},
      {"truncated", Bytes(k.spki.begin(), k.spki.end() - 1), kDstuMsgPublicKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectMessage<Dstu4145exception>([&] { Tdstu4145Signature v(c.spki); }, c.message);
  }
  expectMessage<Dstu4145exception>([&] { Tdstu4145Signature s(SecureText(u"wrong"), k.blob, 0); },
                                   kDstuMsgPrivateKey);
  expectMessage<Dstu4145exception>(
      [&] { Tdstu4145Signature s(SecureText(u"wrong"), k.container, 0); }, kDstuMsgPrivateKey);
  expectMessage<Dstu4145exception>([&] { Tdstu4145Signature s(kPassword, Bytes{}, 0); },
                                   kDstuMsgPrivateKey);
  // A PrivateKeyInfo whose key is not an INTEGER.
  SecureBytes pki = openPrivateKey(kPassword, k.blob);
  Bytes privAlg, privKey;
  ASSERT_EQ(parsePrivateKeyInfo(pki, privAlg, privKey), 0);
  Bytes notInteger;
  int32_t n = 0;
  buildPrivateKeyInfo(privAlg, fromHex("0401aa"), notInteger, n);
  notInteger.resize(static_cast<std::size_t>(n));
  TgostcipherCFB cipher(kPassword.view(), Tgostcipher::kEncrypt);
  cipher.update(notInteger);
  const Bytes badBlob = cipher.DoFinal();
  expectMessage<Dstu4145exception>([&] { Tdstu4145Signature s(kPassword, badBlob, 0); },
                                   kDstuMsgPrivateKey);
}

// A key must be on the curve with order n. The point (0, sqrt b) has order 2: with it, half of
// all (r, s) made from s P alone would verify. The core routine accepts such a forgery; the
// verifier refuses it.
TEST(Dstu4145Signature, KeysFailingTheChecksVerifyNothing) {
  const KeyPair& k = keyOnCurve(0);
  Bytes algId, key;
  ASSERT_EQ(splitPublicKeyInfo(k.spki, algId, key), kKeyFamilyDstu);
  Tdstu4145Signature good(k.spki);
  const TECurvebin c = good.getCurve();
  Bytes zeroKey;
  gf2ToOctetString(c.ecgf, c.ecgf.elzero, zeroKey, 0);
  Tdstu4145Signature weak(spkiWithAlgId(algId, zeroKey));
  const TECpointbin q2 = weak.getPublickey();
  ASSERT_TRUE(isOnCurve(c, q2));

  Tgosthash h;
  h.update(kMessage);
  const Bytes digest = h.doFinal();
  const TGF2element he = hashToField(c.ecgf, digest);
  Bytes forged;
  for (uint32_t sv = 1; forged.empty() && sv < 64; ++sv) {
    TBigInt s, r;
    ISetUI32(s, sv);
    fieldToInteger(c, gf2Mul(c.ecgf, he, ecMul(c, c.BasePoint, s).x), r);
    if (!IIsZero(r) && IIsEven(r))
      dstuEncodeSignature(16 * ((IBitSize(*c.EcOrder) + 7) / 8), r, s, forged);
  }
  ASSERT_FALSE(forged.empty());
  EXPECT_TRUE(dstuVerify(c, digest, forged, q2));
  EXPECT_EQ(verifyWith(weak, kMessage, forged), -1);
}

// Explicit parameters are checked before use: a wrong order or a base point off its order is
// refused, and so is a sound base point that is not the table's (P' = -(d'^-1) Q, which makes
// the key Q that of d': what d' signs under P' verifies in the arithmetic, so only the
// refusal of the parameters stops it); the genuine parameters work in both byte orders.
TEST(Dstu4145Signature, ExplicitParametersAreChecked) {
  TECurvebin c;
  ASSERT_TRUE(dstuCurveFromIndex(3, c));
  TECpointbin q;
  TBigInt d;
  dstuGenerateKeyPair(c, d, q);
  Bytes point;
  gf2ToOctetString(c.ecgf, compressPoint(c, q), point, 0);

  auto spkiFor = [&](const TECurvebin& curve, bool be) {
    Bytes ecb, alg;
    int32_t n = 0;
    if (be) {
      curveToECBinary(curve, ecb, n);
    } else {
      encodeCurveParams(curve, curve.ecgf, ecb, n);
    }
    ecb.resize(static_cast<std::size_t>(n));
    if (be) {
      makeDstuAlgIdExplicitBE(ecb, {}, alg, n);
    } else {
      makeDstuAlgIdExplicitLE(ecb, {}, alg, n);
    }
    alg.resize(static_cast<std::size_t>(n));
    Bytes key = point;
    if (!be) std::reverse(key.begin() + 2, key.end());
    return spkiWithAlgId(alg, key);
  };
  for (const bool be : {true, false}) {
    SCOPED_TRACE(be ? "big-endian" : "little-endian");
    Tdstu4145Signature v(spkiFor(c, be));
    EXPECT_EQ(v.getPublickey().x, q.x);

    TECurvebin wrongOrder = c;
    wrongOrder.EcOrder = std::make_shared<TBigInt>();
    IAssign(*wrongOrder.EcOrder, *c.EcOrder);
    IAddSI32(*wrongOrder.EcOrder, 2);
    expectMessage<Dstu4145exception>([&] { Tdstu4145Signature w(spkiFor(wrongOrder, be)); },
                                     kDstuMsgBasicPublicKey);
    TECurvebin tinyOrder = c;
    tinyOrder.EcOrder = std::make_shared<TBigInt>();
    ISetSI32(*tinyOrder.EcOrder, 1);
    expectMessage<Dstu4145exception>([&] { Tdstu4145Signature w(spkiFor(tinyOrder, be)); },
                                     kDstuMsgBasicPublicKey);

    TBigInt attacker, inverse;
    ISetUI32(attacker, 0x5EED);
    IAssign(inverse, attacker);
    ASSERT_TRUE(IInvMod(inverse, *c.EcOrder));
    TECpointbin t = ecMul(c, q, inverse);
    ecToAffine(c, t);
    TECurvebin substituted = c;
    substituted.exptable.clear();
    substituted.BasePoint = TECpointbin{t.x, gf2Add(c.ecgf, t.x, t.y), c.ecgf.elone};
    Tgosthash h;
    h.update(kMessage);
    const Bytes digest = h.doFinal();
    Bytes forged;
    ASSERT_GT(dstuSign(substituted, digest, attacker, forged, 0), 0);
    ASSERT_TRUE(dstuVerify(substituted, digest, forged, q));
    expectMessage<Dstu4145exception>([&] { Tdstu4145Signature w(spkiFor(substituted, be)); },
                                     kDstuMsgBasicPublicKey);
  }
}

// Every prefix and every bumped byte of a SubjectPublicKeyInfo either makes a verifier or
// raises Dstu4145exception.
TEST(Dstu4145Signature, TruncatedAndInflatedKeysRaiseOnly) {
  const KeyPair& k = keyOnCurve(0);
  auto tryKey = [](const Bytes& spki) {
    try {
      Tdstu4145Signature v(spki);
    } catch (const Dstu4145exception&) {
    }
  };
  for (std::size_t n = 0; n < k.spki.size(); ++n) {
    const Bytes prefix(k.spki.begin(), k.spki.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_THROW(Tdstu4145Signature v(prefix), Dstu4145exception) << n;
  }
  for (std::size_t i = 0; i < k.spki.size(); ++i) {
    for (const uint8_t delta : {uint8_t{1}, uint8_t{0x80}}) {
      Bytes b = k.spki;
      b[i] = static_cast<uint8_t>(b[i] + delta);
      tryKey(b);
    }
  }
}

}  // namespace
}  // namespace pkit
