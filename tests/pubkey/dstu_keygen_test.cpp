/*
 * Generates DSTU key pairs and takes the three outputs apart again: the public key info, the key
 * identifier and the private key info encrypted under a password. The algorithm identifiers are
 * tested on their own first, since both key encodings embed them. One helper runs the generation
 * with real randomness and another with a scripted draw, so that d is known and whole outputs can
 * be compared. The curve tables must be filled first, which an environment here does if they are
 * still empty. The last test blocks kernel randomness and has to release it again before
 * generation can succeed.
 */
#include "pubkey/dstu_keygen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "der/primitives.h"
#include "digest/gost28147.h"
#include "digest/gost34311.h"
#include "digest/random.h"
#include "digest/random_seam.h"
#include "platform/bigint.h"
#include "pubkey/dstu4145.h"
#include "pubkey/dstu_curves.h"
#include "pubkey/key_encoding.h"
#include "support/test_support.h"
#include "support/vector_file.h"

namespace pkit {
namespace {

using test::fromHex;
using test::VectorFile;

// Filling is skipped when another environment has already done it. There is no TearDown, so this
// class leaves the tables as they are.
class KeygenTables : public ::testing::Environment {
 public:
  void SetUp() override {
    if (dstuDefaultCurves().empty()) {
      ASSERT_TRUE(dstuTablesStart());
    }
  }
};
const auto* const keygenTables = ::testing::AddGlobalTestEnvironment(new KeygenTables);

// from + n must not exceed v.size(), because the iterator arithmetic checks nothing.
std::vector<uint8_t> slice(const std::vector<uint8_t>& v, std::size_t from, std::size_t n) {
  return std::vector<uint8_t>(v.begin() + static_cast<std::ptrdiff_t>(from),
                              v.begin() + static_cast<std::ptrdiff_t>(from + n));
}

// "1.2.804.2.1.1.1.1.3.1.1.1.1", "1.2.804.2.1.1.1.1.3.1.1" and curve 6, "...3.1.1.2.6".
const std::string kOidBE = "060d2a862402010101010301010101";
// The second byte is the content length, 0x0b = 11 here. 2a stands for 1.2, and 86 24 for 804 = 6
// * 128 + 36 in base 128.
const std::string kOidLE = "060b2a86240201010101030101";
const std::string kCurve6Oid = "060d2a862402010101010301010206";

// The high half of each byte counts up while the low half counts down: 0x0F, 0x1E and so on to
// 0xF0, four times over. Each run of 16 bytes therefore holds two permutations of 0 to 15.
std::vector<uint8_t> testSbox() {
  std::vector<uint8_t> s(64);
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<uint8_t>(0x10 * (i % 16) + (15 - i % 16));
  return s;
}

TEST(DstuAlgId, NamedCurveInBothForms) {
  std::vector<uint8_t> out;
  int32_t count = 0;
  makeDstuAlgIdNamedBE(6, {}, out, count);
  // 34 is 2 + 15 for the outer header and algorithm OID, then 2 + 15 for the inner SEQUENCE with
  // the curve OID. The LE algorithm OID is two bytes shorter, so its outer length drops from 0x20
  // to 0x1e.
  EXPECT_EQ(count, 34);
  EXPECT_EQ(out, fromHex("3020" + kOidBE + "300f" + kCurve6Oid));
  out.clear();
  makeDstuAlgIdNamedLE(6, {}, out, count);
  EXPECT_EQ(out, fromHex("301e" + kOidLE + "300f" + kCurve6Oid));
  EXPECT_EQ(namedCurveIndex(out), 6);

  const std::vector<uint8_t> sbox = testSbox();
  out.clear();
  makeDstuAlgIdNamedBE(6, sbox, out, count);
  // The S-box adds 66 bytes, a two-byte header and 64 of content, inside the inner SEQUENCE. Both
  // lengths grow by 66, from 0x20 to 0x62 and from 0x0f to 0x51, and still fit one byte.
  ASSERT_EQ(count, 34 + 66);
  EXPECT_EQ(slice(out, 0, 2), fromHex("3062"));
  EXPECT_EQ(slice(out, 17, 2), fromHex("3051"));
  EXPECT_EQ(slice(out, 34, 2), fromHex("0440"));
  EXPECT_EQ(slice(out, 36, 64), sbox);
  EXPECT_EQ(namedCurveIndex(out), 6);
}

TEST(DstuAlgId, RefusesWhatItCannotWrite) {
  const std::vector<uint8_t> shortSbox(63);
  // These parameters are a well-formed SEQUENCE, so the short S-box is what the second explicit
  // call must refuse.
  const std::vector<uint8_t> params = fromHex("3003020101");
  const struct {
    const char* name;
    int32_t index;
    std::vector<uint8_t> sbox;
  } rows[] = {{"index -1", -1, {}}, {"index 11", 11, {}}, {"63-byte S-box", 0, shortSbox}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> out;
    // The starting 7 shows that a refusal writes 0 to count and does not merely leave it alone.
    int32_t count = 7;
    makeDstuAlgIdNamedBE(row.index, row.sbox, out, count);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(out.empty());
  }
  std::vector<uint8_t> out;
  int32_t count = 7;
  makeDstuAlgIdExplicitLE({}, {}, out, count);
  EXPECT_EQ(count, 0);
  makeDstuAlgIdExplicitLE(params, shortSbox, out, count);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(out.empty());
}

TEST(DstuAlgId, ExplicitParametersTakeLongLengths) {
  TECurvebin curve;
  ASSERT_TRUE(dstuCurveFromIndex(10, curve));  // 571 bits: well over 127 bytes of parameters
  std::vector<uint8_t> params;
  int32_t paramsLen = 0;
  encodeCurveParams(curve, curve.ecgf, params, paramsLen);
  ASSERT_GT(paramsLen, 127);
  ASSERT_EQ(paramsLen, 245);  // 30 81 F2: field 17, a 3, then b, n and base point of 74 each
  std::vector<uint8_t> out;
  int32_t count = 0;
  makeDstuAlgIdExplicitLE(params, {}, out, count);
  // DER lengths above 127 take 81 and one byte, and those above 255 take 82 and two bytes. The
  // parameters give 245 = 81 f5, and the whole content 13 + 3 + 245 = 261 = 82 01 05. The
  // parameters thus begin at offset 4 + 13 + 3 = 20, where decoding starts below.
  ASSERT_EQ(count, 4 + 13 + 3 + 245);
  EXPECT_EQ(slice(out, 0, 4), fromHex("30820105"));
  EXPECT_EQ(slice(out, 4, 13), fromHex(kOidLE));
  EXPECT_EQ(slice(out, 17, 3), fromHex("3081f5"));
  EXPECT_EQ(slice(out, 20, params.size()), params);
  TECurvebin back;
  Tfield field;
  ASSERT_EQ(decodeCurveParams(out, field, back, 20), 0);
  EXPECT_EQ(back.BasePoint.x, curve.BasePoint.x);
  EXPECT_EQ(back.BasePoint.y, curve.BasePoint.y);
}

// d as the generator draws it: 32 bytes, least significant first, cut to 255 bits.
const std::vector<uint8_t> kDrawnD =
    fromHex("0f1e2d3c4b5a69788796a5b4c3d2e1f00112233445566778899aabbccddeeff7");

// The lengths start at -1 so that a 0 after a refusal is known to come from the call.
struct Generated {
  bool ok = false;
  std::vector<uint8_t> spki, keyId, blob;
  int32_t spkiLen = -1, keyIdLen = -1, blobLen = -1;
};

Generated generate(const std::u16string& password, int32_t index, bool named,
                   const std::vector<uint8_t>& sbox) {
  Generated g;
  g.ok = generateDstuKeys(SecureText(password), index, g.spki, g.spkiLen, g.keyId, g.keyIdLen,
                          g.blob, g.blobLen, named, sbox);
  return g;
}

// The curve is fixed at 6 because the script holds exactly the 32 bytes its draw of d takes. The
// consumed() check also shows that generation draws nothing else, such as a salt or an IV.
Generated generateScripted(const std::u16string& password, bool named,
                           const std::vector<uint8_t>& sbox) {
  testseam::ScriptedRandomSource source(kDrawnD);
  testseam::ScopedRandomSource scoped(source);
  Generated g = generate(password, 6, named, sbox);
  EXPECT_EQ(source.consumed(), kDrawnD.size());
  return g;
}

// Repeats the generator's steps on the same bytes. The last byte, f7, is the most significant, and
// the cut to 255 bits turns it into 77.
TBigInt expectedD() {
  TBigInt d;
  ILoadFromBuf(d, kDrawnD);
  ICut(d, 255);
  return d;
}

std::vector<uint8_t> gostDigest(const std::vector<uint8_t>& data,
                                const std::vector<uint8_t>& sbox) {
  Tgosthash h = sbox.empty() ? Tgosthash() : Tgosthash(sbox);
  h.update(data);
  return h.doFinal();
}

TEST(GenerateDstuKeys, ScriptedPairDecodesBackToTheSameKey) {
  const std::u16string password = u"Пароль 1";
  const Generated g = generateScripted(password, true, {});
  ASSERT_TRUE(g.ok);

  // SubjectPublicKeyInfo: 30 48, the 34-byte AlgorithmIdentifier, 03 24 00 04 21 and 33 bytes.
  ASSERT_EQ(g.spkiLen, 74);
  ASSERT_EQ(g.spki.size(), 74u);
  EXPECT_EQ(slice(g.spki, 0, 2), fromHex("3048"));
  EXPECT_EQ(slice(g.spki, 2, 34), fromHex("3020" + kOidBE + "300f" + kCurve6Oid));
  EXPECT_EQ(slice(g.spki, 36, 5), fromHex("0324000421"));

  // key keeps its OCTET STRING header, which octetStringToGF2 expects and which is hashed into the
  // key identifier as well.
  std::vector<uint8_t> algId, key;
  ASSERT_EQ(splitPublicKeyInfo(g.spki, algId, key), kKeyFamilyDstu);
  ASSERT_EQ(namedCurveIndex(algId), 6);
  TECurvebin curve;
  ASSERT_TRUE(dstuCurveFromIndex(6, curve));
  TGF2element compressed{};
  ASSERT_EQ(octetStringToGF2(curve.ecgf, key, compressed), 0);
  TECpointbin q;
  ASSERT_TRUE(decompressPoint(curve, compressed, q));
  EXPECT_TRUE(checkPublicKey(curve, q));
  const TBigInt d = expectedD();
  EXPECT_TRUE(checkKeyPair(curve, d, q));

  // The key identifier: GOST 34.311 of the OCTET STRING inside the BIT STRING.
  ASSERT_EQ(g.keyIdLen, 32);
  EXPECT_EQ(g.keyId, gostDigest(key, {}));

  // The blob: the PrivateKeyInfo under the password, byte for byte as long.
  ASSERT_EQ(g.blobLen, 75);
  TgostcipherCFB decrypt(password, Tgostcipher::kDecrypt);
  decrypt.update(std::span<const uint8_t>(g.blob).first(static_cast<std::size_t>(g.blobLen)));
  const std::vector<uint8_t> pki = decrypt.DoFinal();
  EXPECT_EQ(slice(pki, 0, 5), fromHex("3049020100"));
  std::vector<uint8_t> pkAlg, pkKey;
  ASSERT_EQ(parsePrivateKeyInfo(pki, pkAlg, pkKey), 0);
  EXPECT_EQ(pkAlg, slice(g.spki, 2, 34));
  ASSERT_EQ(pkKey.size(), 34u);
  // The top byte of d is 0x77, with its high bit clear, so the INTEGER needs no leading zero and
  // stays at 32 bytes.
  EXPECT_EQ(slice(pkKey, 0, 2), fromHex("0220"));
  TBigInt dBack;
  ASSERT_EQ(der::decodeBigInteger(pkKey, dBack, 0), 0);
  EXPECT_EQ(ICompare(dBack, d), 0);
  EXPECT_TRUE(checkKeyPair(curve, dBack, q));

  // Another password opens something else.
  TgostcipherCFB wrong(u"Пароль 2", Tgostcipher::kDecrypt);
  // CFB carries no check value, so a wrong password shows up as different plaintext and not as a
  // cipher error.
  wrong.update(g.blob);
  EXPECT_NE(wrong.DoFinal(), pki);
}

TEST(GenerateDstuKeys, AgreesWithAnIndependentPeer) {
  const auto fx = VectorFile::blocks("dstu_keygen_fixture.txt").merged();
  // Stops here if the fixture was not read; otherwise fx.at would throw.
  ASSERT_EQ(fx.count("drawn"), 1u);
  testseam::ScriptedRandomSource source(fromHex(fx.at("drawn")));
  testseam::ScopedRandomSource scoped(source);
  const Generated g = generate(u"pw", 6, true, {});
  ASSERT_TRUE(g.ok);
  std::vector<uint8_t> algId, key;
  ASSERT_EQ(splitPublicKeyInfo(g.spki, algId, key), kKeyFamilyDstu);
  EXPECT_EQ(key, fromHex(fx.at("octets")));
  EXPECT_EQ(g.keyId, fromHex(fx.at("keyid")));

  TgostcipherCFB decrypt(u"pw", Tgostcipher::kDecrypt);
  decrypt.update(g.blob);
  std::vector<uint8_t> pkAlg, pkKey;
  ASSERT_EQ(parsePrivateKeyInfo(decrypt.DoFinal(), pkAlg, pkKey), 0);
  TBigInt d;
  ASSERT_EQ(der::decodeBigInteger(pkKey, d, 0), 0);
  // This compares text, so the fixture has to write d with the letter case and width that
  // bigIntToHex produces.
  EXPECT_EQ(der::bigIntToHex(d), fx.at("d"));
}

TEST(GenerateDstuKeys, SameDrawGivesTheSameOutputs) {
  const Generated a = generateScripted(u"pw", true, {});
  const Generated b = generateScripted(u"pw", true, {});
  EXPECT_EQ(a.spki, b.spki);
  EXPECT_EQ(a.keyId, b.keyId);
  // Equal blobs mean the encryption takes no random input of its own: the same d, password and
  // parameters give the same bytes.
  EXPECT_EQ(a.blob, b.blob);
}

TEST(GenerateDstuKeys, WithoutNamedCurveTheKeyCarriesNullParameters) {
  const Generated named = generateScripted(u"pw", true, {});
  const Generated g = generateScripted(u"pw", false, {});
  ASSERT_TRUE(g.ok);
  // The AlgorithmIdentifier shrinks to 17 bytes, an OID of 13 and NULL of 2 behind a two-byte
  // header, so the total is 2 + 17 + 38 = 57.
  ASSERT_EQ(g.spkiLen, 57);
  EXPECT_EQ(slice(g.spki, 0, 19), fromHex("3037300f" + kOidLE + "0500"));
  std::vector<uint8_t> algId, key;
  EXPECT_EQ(splitPublicKeyInfo(g.spki, algId, key), kKeyFamilyDstu);
  EXPECT_EQ(namedCurveIndex(algId), -1);
  // Same key, identifier and private key; only the public AlgorithmIdentifier differs.
  EXPECT_EQ(slice(g.spki, 19, 38), slice(named.spki, 36, 38));
  EXPECT_EQ(g.keyId, named.keyId);
  // The private key still names the curve, so it can be recovered from there when the public key
  // omits it.
  EXPECT_EQ(g.blob, named.blob);
}

TEST(GenerateDstuKeys, SboxGoesIntoBothAlgorithmIdentifiersAndTheKeyIdentifier) {
  const std::vector<uint8_t> sbox = testSbox();
  const Generated plain = generateScripted(u"pw", true, {});
  const Generated g = generateScripted(u"pw", true, sbox);
  ASSERT_TRUE(g.ok);
  // The content is 138 bytes, above 127, so the outer header takes 3 bytes where it took 2 without
  // the S-box.
  ASSERT_EQ(g.spkiLen, 3 + 34 + 66 + 38);  // 30 81 8A
  std::vector<uint8_t> algId, key;
  ASSERT_EQ(splitPublicKeyInfo(g.spki, algId, key), kKeyFamilyDstu);
  EXPECT_EQ(slice(algId, 36, 64), sbox);
  EXPECT_EQ(g.keyId, gostDigest(key, sbox));
  EXPECT_NE(g.keyId, plain.keyId);

  TgostcipherCFB decrypt(u"pw", Tgostcipher::kDecrypt);
  decrypt.update(g.blob);
  std::vector<uint8_t> pkAlg, pkKey;
  ASSERT_EQ(parsePrivateKeyInfo(decrypt.DoFinal(), pkAlg, pkKey), 0);
  EXPECT_EQ(pkAlg, algId);
}

TEST(GenerateDstuKeys, EveryDefaultCurveGivesAValidPair) {
  for (int32_t index = 0; index < 11; ++index) {
    SCOPED_TRACE(index);
    const Generated g = generate(u"pw", index, true, {});
    ASSERT_TRUE(g.ok);
    std::vector<uint8_t> algId, key;
    ASSERT_EQ(splitPublicKeyInfo(g.spki, algId, key), kKeyFamilyDstu);
    EXPECT_EQ(namedCurveIndex(algId), index);
    TECurvebin curve;
    ASSERT_TRUE(dstuCurveFromIndex(index, curve));
    // The point is written in whole bytes behind a two-byte header: degree 163 gives 2 + 21 and
    // degree 571 gives 2 + 72.
    EXPECT_EQ(key.size(), 2 + static_cast<std::size_t>(curve.ecgf.Fdegree + 7) / 8);
    TGF2element x{};
    ASSERT_EQ(octetStringToGF2(curve.ecgf, key, x), 0);
    TECpointbin q;
    ASSERT_TRUE(decompressPoint(curve, x, q));

    TgostcipherCFB decrypt(u"pw", Tgostcipher::kDecrypt);
    decrypt.update(g.blob);
    std::vector<uint8_t> pkAlg, pkKey;
    ASSERT_EQ(parsePrivateKeyInfo(decrypt.DoFinal(), pkAlg, pkKey), 0);
    TBigInt d;
    ASSERT_EQ(der::decodeBigInteger(pkKey, d, 0), 0);
    EXPECT_TRUE(checkKeyPair(curve, d, q));
  }
}

// Password and curve are equal and no source is scripted, so the differences come from a fresh d
// in each call.
TEST(GenerateDstuKeys, TwoCallsDiffer) {
  const Generated a = generate(u"pw", 6, true, {});
  const Generated b = generate(u"pw", 6, true, {});
  ASSERT_TRUE(a.ok && b.ok);
  EXPECT_NE(a.spki, b.spki);
  EXPECT_NE(a.keyId, b.keyId);
  EXPECT_NE(a.blob, b.blob);
}

TEST(GenerateDstuKeys, RefusesAnotherIndexOrSboxSize) {
  const struct {
    const char* name;
    int32_t index;
    std::vector<uint8_t> sbox;
  } rows[] = {
      {"index -1", -1, {}}, {"index 11", 11, {}}, {"10-byte S-box", 6, std::vector<uint8_t>(10)}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testseam::ScriptedRandomSource none({});  // nothing may be drawn
    testseam::ScopedRandomSource scoped(none);
    // The arguments must be judged before d is drawn, and a refusal must replace the three
    // starting lengths of -1 with 0.
    const Generated g = generate(u"pw", row.index, true, row.sbox);
    EXPECT_FALSE(g.ok);
    EXPECT_EQ(g.spkiLen, 0);
    EXPECT_EQ(g.keyIdLen, 0);
    EXPECT_EQ(g.blobLen, 0);
  }
}

}  // namespace
}  // namespace pkit

namespace pkit {
namespace {

// Without kernel randomness the generator refuses, and key generation and signing report
// their failure codes instead of running on system state alone.
TEST(GenerateDstuKeys, RefusedWhenTheKernelGivesNoRandomness) {
  // A generator that is already seeded might not need the kernel, so its state is wiped first to
  // force a new read. The large count keeps repeated attempts failing too.
  wipeRandomGenerator();
  testseam::failNextKernelReads(1000);
  const Generated g = generate(u"password", 6, true, {});
  EXPECT_FALSE(g.ok);
  EXPECT_EQ(g.spkiLen, 0);
  EXPECT_EQ(g.keyIdLen, 0);
  EXPECT_EQ(g.blobLen, 0);

  TECurvebin c;
  ASSERT_TRUE(dstuCurveFromIndex(6, c));
  TBigInt d;
  ISetUI32(d, 12345);
  // The old contents show that a failed signing returns -1 and leaves the output buffer untouched.
  std::vector<uint8_t> sig = {1, 2, 3};
  EXPECT_EQ(dstuSign(c, std::vector<uint8_t>(32, 7), d, sig, 0), -1);
  EXPECT_EQ(sig, (std::vector<uint8_t>{1, 2, 3}));

  // Cancels the failures still pending, which would otherwise reach later tests in this process.
  // Generation and signing then recover with no further set-up.
  testseam::failNextKernelReads(0);
  EXPECT_TRUE(generate(u"password", 6, true, {}).ok);
  EXPECT_EQ(dstuSign(c, std::vector<uint8_t>(32, 7), d, sig, 0), 512);
}

}  // namespace
}  // namespace pkit
