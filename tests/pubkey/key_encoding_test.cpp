/*
 * Checks the DER forms of DSTU 4145 curve parameters, public keys, private keys and algorithm
 * identifiers, first by writing and reading valid values and then by reading damaged ones. Writers
 * are compared with fixed hex, and their output goes back through the matching reader, where
 * expectSameCurve or a byte comparison closes the circle. The built-in curves come from
 * process-wide tables, which a global test environment starts before the first test runs. The
 * malformed-input tests go mostly through split, parse and readCurve, which drop the decoded
 * values and return the reader's code alone.
 */
#include "pubkey/key_encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "der/primitives.h"
#include "platform/bigint.h"
#include "pubkey/dstu4145.h"
#include "pubkey/dstu_curves.h"
#include "pubkey/dstu_keygen.h"
#include "support/test_support.h"

namespace pkit {
namespace {

using test::cat;
using test::fromHex;

// Starts the curve tables once for the whole run. The emptiness test skips the start when
// something else in the same program has already filled them.
class DstuTables : public ::testing::Environment {
 public:
  void SetUp() override {
    if (dstuDefaultCurves().empty()) {
      ASSERT_TRUE(dstuTablesStart());
    }
  }
};
// GoogleTest takes ownership of the environment, so nothing here deletes it. The variable exists
// to make the registration run during static initialisation, before the tests start.
const auto* const dstuTables = ::testing::AddGlobalTestEnvironment(new DstuTables);

// Gives a complete OID element with tag and length, ready to be joined into a SEQUENCE. encodeOID
// reports the length in n, and the resize makes the vector exactly that long.
std::vector<uint8_t> oid(const std::string& text) {
  std::vector<uint8_t> out;
  int32_t n = 0;
  der::encodeOID(text, out, n, 0);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// The content must already be a run of complete elements, since only the outer tag and length are
// added. A failed finish() marks the test as failed, but the function still returns.
std::vector<uint8_t> seq(const std::vector<uint8_t>& content) {
  der::DerBuilder b;
  b.addElement(der::kTagSequence, content);
  std::vector<uint8_t> out;
  EXPECT_TRUE(b.finish(out));
  return out;
}

// Points are compared coordinate by coordinate, z included, so the same curve point in another
// projective form would count as different. Both sides must therefore hold the base point in the
// same form.
void expectSameCurve(const TECurvebin& x, const TECurvebin& y) {
  EXPECT_EQ(x.ecgf.Fdegree, y.ecgf.Fdegree);
  EXPECT_EQ(x.ecgf.Fk, y.ecgf.Fk);
  EXPECT_EQ(x.ecgf.Fj, y.ecgf.Fj);
  EXPECT_EQ(x.ecgf.Fl, y.ecgf.Fl);
  EXPECT_EQ(x.ecgf.primitive_poly, y.ecgf.primitive_poly);
  EXPECT_EQ(x.a, y.a);
  EXPECT_EQ(x.b, y.b);
  // Both orders are dereferenced on the next line, so a missing one has to stop here. ASSERT
  // leaves just this helper; the calling test goes on after it.
  ASSERT_TRUE(x.EcOrder && y.EcOrder);
  EXPECT_EQ(ICompare(*x.EcOrder, *y.EcOrder), 0);
  EXPECT_EQ(x.BasePoint.x, y.BasePoint.x);
  EXPECT_EQ(x.BasePoint.y, y.BasePoint.y);
  EXPECT_EQ(x.BasePoint.z, y.BasePoint.z);
}

// Built-in curve 6 in big-endian ECBinary (119 bytes), as Bouncy Castle's encoder writes it.
const std::string kCurve6BE =
    "307530070202010102010c020100042101cef494720115657e18f938d7a7942394ff9425c1458c57861f9eea6a"
    "dbe3be10022100800000000000000000000000000000006759213af182e987d3e17714907d470d0421002a29ef"
    "207d0e9b6c55cd260b306c7e007ac491ca1b10c62334a9e8dcd8d20fb6";

// The public key of the DSTU 4145-2002 worked example (163-bit field, the example's own base
// point) as a SubjectPublicKeyInfo with explicit parameters in the big-endian form; Bouncy
// Castle reads it and verifies the example signature with it.
const std::string kExampleSpki =
    "308188306c060d2a862402010101010301010101305b3059300f020200a33009020103020106020107020101041505"
    "ff6108462a2dc8210ab403925e638a19c1455d2102150400000000000000000002bec12be2262d39bcf14d0415072d"
    "867f93a93ac27df9ff01affe74885c8c5404200318000415057de7fde023ff929cb6ac785ce4b79cf64abdc2da";

// Takes the field, a, b and n from the table and replaces the base point. Setting z to one makes x
// and y the affine coordinates. EXPECT is used because ASSERT can't appear in a function that
// returns a value.
TECurvebin exampleCurve() {
  TECurvebin c;
  EXPECT_TRUE(dstuCurveFromIndex(0, c));  // field, a, b and n of row 0
  c.BasePoint.x = hexToGF2(c.ecgf, "72D867F93A93AC27DF9FF01AFFE74885C8C540420");
  c.BasePoint.y = hexToGF2(c.ecgf, "0224A9C3947852B97C5599D5F4AB81122ADC3FD9B");
  c.BasePoint.z = c.ecgf.elone;
  return c;
}

// The little-endian form of an ECBinary: the b and base-point OCTET STRING contents reversed.
std::vector<uint8_t> reversedOctets(std::vector<uint8_t> be, std::size_t bAt, std::size_t pAt,
                                    std::size_t len) {
  // Only the contents are turned round; tags, lengths and the order INTEGER keep their places. For
  // curve 6 that means bytes 16 to 48 and 86 to 118, since 257 bits need 33 bytes. The argument is
  // a copy, so the caller's big-endian bytes survive.
  std::reverse(be.begin() + static_cast<std::ptrdiff_t>(bAt),
               be.begin() + static_cast<std::ptrdiff_t>(bAt + len));
  std::reverse(be.begin() + static_cast<std::ptrdiff_t>(pAt),
               be.begin() + static_cast<std::ptrdiff_t>(pAt + len));
  return be;
}

// The 119 bytes are 2 for the outer header, 9 for the field, 3 for a, and 35 each for b, n and the
// base point. curveToECBinary writes the big-endian form and encodeCurveParams the little-endian
// one, so each is compared with its own expected bytes.
TEST(CurveParams, Curve6InBothByteOrders) {
  TECurvebin curve;
  ASSERT_TRUE(dstuCurveFromIndex(6, curve));
  const std::vector<uint8_t> be = fromHex(kCurve6BE);
  // b content at 16 (after 30 75, the 9-byte field, 02 01 00, 04 21), base point at 86.
  const std::vector<uint8_t> le = reversedOctets(be, 16, 86, 33);

  std::vector<uint8_t> out;
  int32_t count = 0;
  curveToECBinary(curve, out, count);
  EXPECT_EQ(count, 119);
  EXPECT_EQ(out, be);

  out.clear();
  encodeCurveParams(curve, curve.ecgf, out, count);
  EXPECT_EQ(count, 119);
  EXPECT_EQ(out, le);

  TECurvebin back;
  ASSERT_EQ(ecBinaryToCurve(be, back), 0);
  expectSameCurve(back, curve);

  TECurvebin backLe;
  Tfield field;
  ASSERT_EQ(decodeCurveParams(le, field, backLe), 0);
  expectSameCurve(backLe, curve);
  // decodeCurveParams also returns the field on its own, beside the one inside the curve. The
  // values match the encoded 02 02 01 01, which is 257, and 02 01 0c, which is 12.
  EXPECT_EQ(field.Fdegree, 257);
  EXPECT_EQ(field.Fk, 12);
}

TEST(CurveParams, WritesAtStartAndReadsFromStart) {
  TECurvebin curve;
  ASSERT_TRUE(dstuCurveFromIndex(6, curve));
  std::vector<uint8_t> out(5, 0xEE);
  int32_t count = 0;
  // Writing starts at index 3, so the last two of the five marker bytes are overwritten and the
  // vector grows to 122. The bytes before the start must stay as they were.
  curveToECBinary(curve, out, count, 3);
  ASSERT_EQ(out.size(), 3u + 119u);
  EXPECT_EQ(out[2], 0xEE);
  TECurvebin back;
  EXPECT_EQ(ecBinaryToCurve(out, back, 3), 0);
  expectSameCurve(back, curve);
}

// Covers indices 0 to 10 in both byte orders. The output, the curve and the field are new in each
// pass, so a value the reader failed to set can't be left over from the pass before.
TEST(CurveParams, EveryDefaultCurveRoundTrips) {
  for (int32_t i = 0; i < 11; ++i) {
    SCOPED_TRACE(i);
    TECurvebin curve;
    ASSERT_TRUE(dstuCurveFromIndex(i, curve));
    for (bool littleEndian : {false, true}) {
      std::vector<uint8_t> out;
      int32_t count = 0;
      TECurvebin back;
      Tfield field;
      if (littleEndian) {
        encodeCurveParams(curve, curve.ecgf, out, count);
        ASSERT_EQ(decodeCurveParams(out, field, back), 0);
      } else {
        curveToECBinary(curve, out, count);
        ASSERT_EQ(ecBinaryToCurve(out, back), 0);
      }
      EXPECT_EQ(static_cast<std::size_t>(count), out.size());
      expectSameCurve(back, curve);
    }
  }
}

// A default point is written as the NULL element 05 00 in the last position, where the OCTET
// STRING would otherwise stand. Reading it back must set all three coordinates to zero.
TEST(CurveParams, BasePointAtInfinityIsNull) {
  TECurvebin curve;
  ASSERT_TRUE(dstuCurveFromIndex(0, curve));
  curve.BasePoint = TECpointbin{};
  std::vector<uint8_t> out;
  int32_t count = 0;
  curveToECBinary(curve, out, count);
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(out[out.size() - 2], 0x05);
  EXPECT_EQ(out.back(), 0x00);
  TECurvebin back;
  ASSERT_TRUE(dstuCurveFromIndex(1, back));  // a base point to be overwritten
  ASSERT_EQ(ecBinaryToCurve(out, back), 0);
  EXPECT_EQ(back.BasePoint.x, TGF2element{});
  EXPECT_EQ(back.BasePoint.y, TGF2element{});
  EXPECT_EQ(back.BasePoint.z, TGF2element{});
}

// Builds the key from the inside out, so a wrong length shows at the layer that caused it. The
// parameters take 91 bytes; a 2-byte header, the 15-byte OID and another 2-byte header bring the
// identifier to 110.
TEST(PublicKeyInfo, ExampleWithExplicitParametersIsByteExact) {
  const TECurvebin curve = exampleCurve();
  std::vector<uint8_t> params;
  int32_t paramsLen = 0;
  curveToECBinary(curve, params, paramsLen);
  EXPECT_EQ(paramsLen, 91);

  std::vector<uint8_t> algId;
  int32_t algIdLen = 0;
  // The empty second argument adds no bytes: the inner SEQUENCE 30 5B holds exactly the 91 bytes
  // of the parameters.
  makeDstuAlgIdExplicitBE(params, {}, algId, algIdLen);
  EXPECT_EQ(algIdLen, 110);

  // The example's compressed Q equals its x.
  std::vector<uint8_t> key;
  gf2ToOctetString(curve.ecgf, hexToGF2(curve.ecgf, "57DE7FDE023FF929CB6AC785CE4B79CF64ABDC2DA"),
                   key, 0);
  std::vector<uint8_t> spki;
  int32_t spkiLen = 0;
  buildPublicKeyInfo(algId, key, spki, spkiLen);
  // The key is a 23-byte OCTET STRING element, 04 15 and 21 bytes for 163 bits. With the
  // unused-bits byte and a 2-byte header the BIT STRING takes 26, so 3 + 110 + 26 = 139.
  EXPECT_EQ(spkiLen, 139);
  EXPECT_EQ(spki, fromHex(kExampleSpki));
}

// Takes the reverse path, with each step feeding the next: split the key, read the curve, read x,
// recover y, then verify. ASSERT guards the steps whose result is used later.
TEST(PublicKeyInfo, ExampleSplitsIntoAKeyThatVerifiesTheExampleSignature) {
  const std::vector<uint8_t> spki = fromHex(kExampleSpki);
  std::vector<uint8_t> algId, key;
  ASSERT_EQ(splitPublicKeyInfo(spki, algId, key), kKeyFamilyDstu);
  ASSERT_EQ(algId.size(), 110u);
  EXPECT_EQ(namedCurveIndex(algId), -1);  // explicit parameters name no curve

  // The parameters: after 30 6C and the 15-byte key identifier, 30 5B then the ECBinary.
  TECurvebin curve;
  ASSERT_EQ(ecBinaryToCurve(algId, curve, 2 + 15 + 2), 0);
  expectSameCurve(curve, exampleCurve());

  TGF2element qx{};
  // The split drops the unused-bits byte but leaves the OCTET STRING header 04 15 on the key, and
  // octetStringToGF2 reads that header.
  ASSERT_EQ(octetStringToGF2(curve.ecgf, key, qx), 0);
  TECpointbin q;
  ASSERT_TRUE(decompressPoint(curve, qx, q));
  EXPECT_EQ(q.y, hexToGF2(curve.ecgf, "3E85444324BCF06AD85ABF6AD7B5F34770532B9AA"));
  EXPECT_TRUE(checkPublicKey(curve, q));
  EXPECT_TRUE(dstuVerify(
      curve, fromHex("ff4722f5aeed76eb2e5373df6d1680715bb92e3a8886e4ae9a0c917742c4c909"),
      fromHex(
          "a7088d06937ade9af524a4800d4a01aa0c2cea7402ca5a61b332a3d65b0f238c8e2b83317395860d1002"),
      q));
}

// Identifiers must be matched by whole arcs, not as text. The one ending in 3.3.1 is a text prefix
// of the one ending in 3.3.11, yet their families differ, and the one ending in 3.1.11 is unknown
// although 3.1.1 is a DSTU key.
TEST(PublicKeyInfo, FamiliesFollowTheAlgorithmIdentifier) {
  const struct {
    const char* oid;
    int32_t family;
  } rows[] = {
      {"1.2.804.2.1.1.1.1.3.1.1.1.1", kKeyFamilyDstu},
      {"1.2.804.2.1.1.1.1.3.1.1", kKeyFamilyDstu},
      {"1.2.804.2.1.1.1.1.3.1.12", kKeyFamilyDstu},
      {"1.2.804.2.1.1.1.1.3.3.11", kKeyFamilyDstu},
      {"1.2.804.2.1.1.1.1.3.4.1", kKeyFamilyDstu},
      {"1.2.804.2.1.1.1.1.3.1.11", kKeyFamilyUnknown},
      {"1.2.804.2.1.1.1.1.3.2", kKeyFamilyGost34310},
      {"1.2.804.2.1.1.1.1.3.7", kKeyFamilyGostR3410},
      {"1.2.840.10040.4.1", kKeyFamilyDsa},
      {"1.2.840.113549.1.1.1", kKeyFamilyRsa},
      {"1.2.840.113549.1.1.11", kKeyFamilyRsa},
      {"1.2.840.10045.2.1", kKeyFamilyEc},
      {"1.2.804.2.1.1.1.1.3.1.2.1.1", kKeyFamilyDstuOnb},
      {"1.2.804.2.1.1.1.1.3.1.19", kKeyFamilyDstuOnb},
      {"1.2.804.2.1.1.1.1.3.3.1.1", kKeyFamilyDstuKeaExt},
      {"1.2.804.2.1.1.1.1.3.3.1", kKeyFamilyDstuKea},
      {"1.2.3.4", kKeyFamilyUnknown},
  };
  // The same key bytes serve every row, so the family can depend on the algorithm identifier
  // alone.
  const std::vector<uint8_t> key = fromHex("0403010203");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.oid);
    std::vector<uint8_t> alg;
    int32_t algLen = 0;
    algorithmIdWithNull(row.oid, alg, algLen);
    std::vector<uint8_t> spki;
    int32_t spkiLen = 0;
    buildPublicKeyInfo(alg, key, spki, spkiLen);
    std::vector<uint8_t> algOut, keyOut;
    // An unknown family still fills both outputs, as the checks after this one show for those rows
    // too.
    EXPECT_EQ(splitPublicKeyInfo(spki, algOut, keyOut), row.family);
    EXPECT_EQ(algOut, alg);
    EXPECT_EQ(keyOut, key);
  }
}

// The encoded length counts the unused-bits byte as well, so the form changes one byte earlier
// than the key size suggests: 126 + 1 = 127 still fits 7f, while 127 + 1 = 128 needs 81 80.
// Likewise 255 + 1 = 256 needs 82 01 00, and 70000 + 1 is 0x011171.
TEST(PublicKeyInfo, BitStringTakesTheProperLengthFormForAnySize) {
  const std::vector<uint8_t> alg = fromHex("300506032a0304");
  const struct {
    std::size_t keyLen;
    std::string header;
  } rows[] = {{36, "032500"},      {126, "037f00"},     {127, "03818000"},      {254, "0381ff00"},
              {255, "0382010000"}, {300, "0382012d00"}, {70000, "038301117100"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.keyLen);
    std::vector<uint8_t> key(row.keyLen);
    // Multiplying by an odd number gives 256 different values before the pattern repeats, so a key
    // shifted by a few bytes can't pass for the right one.
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> spki;
    int32_t count = 0;
    buildPublicKeyInfo(alg, key, spki, count);
    const std::vector<uint8_t> header = fromHex(row.header);
    // The header is located from the end, because the outer SEQUENCE header also grows with the
    // key and moves everything after it.
    const std::size_t headerAt = spki.size() - key.size() - header.size();
    EXPECT_EQ(std::vector<uint8_t>(spki.begin() + static_cast<std::ptrdiff_t>(headerAt),
                                   spki.end() - static_cast<std::ptrdiff_t>(key.size())),
              header);
    EXPECT_EQ(static_cast<std::size_t>(count), spki.size());
    std::vector<uint8_t> algOut, keyOut;
    (void)splitPublicKeyInfo(spki, algOut, keyOut);
    EXPECT_EQ(algOut, alg);
    EXPECT_EQ(keyOut, key);
  }
}

// The identifier is a bare header, 30 26, over 38 zero bytes, so the writer and the reader have to
// carry it through without looking inside.
TEST(PrivateKeyInfo, WritesAndReadsBackItsParts) {
  std::vector<uint8_t> alg(40);
  alg[0] = 0x30;
  alg[1] = 38;
  std::vector<uint8_t> key(35, 0xA5);
  std::vector<uint8_t> pki;
  int32_t count = 0;
  buildPrivateKeyInfo(alg, key, pki, count);
  // Made of 2 for the outer header, 3 for the version, 40 for the identifier, 2 for the key header
  // and 35 for the key. The key header therefore stands at 2 + 3 + 40 = 45.
  ASSERT_EQ(count, 82);
  EXPECT_EQ(std::vector<uint8_t>(pki.begin(), pki.begin() + 5), fromHex("3050020100"));
  EXPECT_EQ(std::vector<uint8_t>(pki.begin() + 45, pki.begin() + 47), fromHex("0423"));

  // The output starts with other bytes in it, to show that the reader replaces the content and
  // doesn't append to it.
  std::vector<uint8_t> algOut, keyOut{1, 2, 3};
  ASSERT_EQ(parsePrivateKeyInfo(pki, algOut, keyOut), 0);
  EXPECT_EQ(algOut, alg);
  EXPECT_EQ(keyOut, key);

  // Long keys take the 0x81 and 0x82 forms on both headers.
  key.assign(300, 0x11);
  pki.clear();
  buildPrivateKeyInfo(alg, key, pki, count);
  // The outer length is 3 + 40 + 4 + 300 = 347, which is 0x015b.
  EXPECT_EQ(std::vector<uint8_t>(pki.begin(), pki.begin() + 4), fromHex("3082015b"));
  ASSERT_EQ(parsePrivateKeyInfo(pki, algOut, keyOut), 0);
  EXPECT_EQ(keyOut, key);

  // The wiping forms give the same bytes, short and long.
  for (std::size_t n : {std::size_t{33}, std::size_t{300}}) {
    key.assign(n, 0x22);
    pki.clear();
    buildPrivateKeyInfo(alg, key, pki, count);
    // The secret key output also begins with a stray byte, which a successful read has to replace.
    SecureBytes secret, secretKey(std::vector<uint8_t>{9});
    ASSERT_TRUE(buildPrivateKeyInfo(alg, key, secret));
    EXPECT_EQ(std::vector<uint8_t>(secret.data(), secret.data() + secret.size()), pki);
    ASSERT_EQ(parsePrivateKeyInfo(secret, algOut, secretKey), 0);
    EXPECT_EQ(algOut, alg);
    EXPECT_EQ(std::vector<uint8_t>(secretKey.data(), secretKey.data() + secretKey.size()), key);
  }
  SecureBytes secretKey(std::vector<uint8_t>{9});
  // An empty SEQUENCE has no version, so the read fails, and a failed read must leave the secret
  // output empty instead of holding the old byte.
  EXPECT_EQ(parsePrivateKeyInfo(std::vector<uint8_t>{0x30, 0x00}, algOut, secretKey), -1);
  EXPECT_TRUE(secretKey.empty());
}

// inSequence selects where the curve OID stands. The DSTU rows put it in a parameter SEQUENCE
// together with a 64-byte OCTET STRING, while the others make it the parameters themselves. An OID
// found in none of the tables gives -2, not the -1 that means no curve was named.
TEST(NamedCurve, CodesOfEachTable) {
  const std::vector<uint8_t> beOid = oid(std::string(kDstuKeyOidBE));
  const std::vector<uint8_t> octets64 = cat({fromHex("0440"), std::vector<uint8_t>(64, 0x5A)});
  const struct {
    const char* curve;
    bool inSequence;
    int32_t code;
  } rows[] = {
      {"1.2.804.2.1.1.1.1.3.1.1.2.6", true, 6},
      {"1.2.804.2.1.1.1.1.3.1.1.2.0", true, 0},
      {"1.2.804.2.1.1.1.1.3.1.1.2.10", true, 10},
      {"1.2.804.2.1.1.1.1.3.1.2.2.0", true, kDstuOnbCurveCodeBase},
      {"1.2.804.2.1.1.1.1.3.1.2.2.4", true, kDstuOnbCurveCodeBase + 4},
      {"1.3.132.0.15", false, 20},
      {"1.3.132.0.39", false, 24},
      {"1.3.132.0.38", false, 34},
      {"1.2.840.10045.3.1.1", false, 40},  // P-192, also the fifth SEC curve
      {"1.2.840.10045.3.1.7", false, 42},
      {"1.3.132.0.35", false, 44},
      {"1.3.132.0.9", false, 50},
      {"1.3.132.0.10", false, 57},
      {"1.2.3.4.5", true, -2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.curve);
    const std::vector<uint8_t> curveOid = oid(row.curve);
    const std::vector<uint8_t> alg = row.inSequence
                                         ? seq(cat({beOid, seq(cat({curveOid, octets64}))}))
                                         : seq(cat({oid("1.2.840.10045.2.1"), curveOid}));
    EXPECT_EQ(namedCurveIndex(alg), row.code);
  }
}

// Two failures are kept apart. The result is -1 when the identifier opens properly but no curve
// OID follows, as with NULL or absent parameters, and -2 when the outer SEQUENCE is wrong or
// missing or the curve OID is empty.
TEST(NamedCurve, ParametersWithoutACurve) {
  std::vector<uint8_t> alg;
  int32_t count = 0;
  algorithmIdWithNull(std::string(kDstuKeyOidLE), alg, count);
  EXPECT_EQ(alg, fromHex("300f060b2a862402010101010301010500"));
  EXPECT_EQ(namedCurveIndex(alg), -1);
  EXPECT_EQ(namedCurveIndex(fromHex("3003060100")), -1);          // OID only
  EXPECT_EQ(namedCurveIndex(fromHex("3003040100")), -1);          // not an OID first
  EXPECT_EQ(namedCurveIndex(fromHex("3103060100")), -2);          // not a SEQUENCE
  EXPECT_EQ(namedCurveIndex(fromHex("300706032a03040600")), -2);  // empty curve OID
  EXPECT_EQ(namedCurveIndex({}), -2);
}

TEST(AlgorithmIdWithNull, WithNullParameters) {
  std::vector<uint8_t> out(2, 0xEE);
  int32_t count = 0;
  algorithmIdWithNull("1.2.804.2.1.1.1.1.3.1.1", out, count, 2);
  // The count covers the bytes written, not the two in front of them: 2 for the header, 13 for the
  // OID and 2 for NULL.
  EXPECT_EQ(count, 17);
  EXPECT_EQ(out, fromHex("eeee300f060b2a862402010101010301010500"));
  std::vector<uint8_t> none;
  algorithmIdWithNull("not an oid", none, count);
  // count still held 17 from the call above, so the 0 shows that a refused OID resets it; the
  // output stays empty.
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(none.empty());
}

// ---- malformed input ----

// Each reader gets a heap copy of exactly the bytes, so a read past them shows under ASan.
int32_t split(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> alg, key;
  return splitPublicKeyInfo(std::vector<uint8_t>(in), alg, key);
}
int32_t parse(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> alg, key;
  return parsePrivateKeyInfo(std::vector<uint8_t>(in), alg, key);
}
int32_t readCurve(const std::vector<uint8_t>& in) {
  TECurvebin c;
  return ecBinaryToCurve(std::vector<uint8_t>(in), c);
}

TEST(KeyEncodingMalformed, SubjectPublicKeyInfoIsRefused) {
  // Many rows keep the lengths around the damage correct, so that the named fault alone can cause
  // the refusal. In 3008 0403010203 030100 the outer 8 equals 5 + 3, and just the inner tag is
  // wrong.
  const char* rows[] = {
      "",
      "30",
      "3000",
      "3180300506032a0304030100",            // wrong outer tag
      "3080300506032a030403020001",          // indefinite length
      "30850000000009300506032a0304030100",  // five length bytes
      "3084ffffffff300506032a0304",          // length past the input
      "3082",                                // length bytes missing
      "30080403010203030100",                // AlgorithmIdentifier not a SEQUENCE
      "3007300506032a0304",                  // no BIT STRING
      "3009300506032a03040300",              // empty BIT STRING
      "3009300506032a03040401",              // OCTET STRING in place of the BIT STRING
      "300b300506032a0304030500010203",      // BIT STRING past its SEQUENCE
      "300a300506ff2a0304030100",            // bad OID length inside
      "300c300306012a030500010203",          // BIT STRING past the input
  };
  for (const char* row : rows) {
    SCOPED_TRACE(row);
    EXPECT_EQ(split(fromHex(row)), -1);
  }
}

TEST(KeyEncodingMalformed, PrivateKeyInfoIsRefused) {
  // Here too the outer length often fits. In the two-byte version row 4 + 5 + 3 = 12 = 0x0c, so
  // the size of the version is the one thing left to refuse.
  const char* rows[] = {
      "",
      "30",
      "300b040100300306012a040100",    // version not an INTEGER
      "300c02020000300306012a040100",  // two-byte version
      "3008020100300306012a",          // no private key
      "300a020100300306012a0301",      // BIT STRING in place of the OCTET STRING
      "300b020100300306012a0405aa",    // key past the input
      "3009020100300506012a040100",    // AlgorithmIdentifier past its SEQUENCE
      "3082ff00020100",                // outer length past the input
      "3083010000",                    // long form past the input
  };
  for (const char* row : rows) {
    SCOPED_TRACE(row);
    // Both outputs start with a byte in them, because a refusal must clear them and not merely
    // leave them untouched.
    std::vector<uint8_t> alg{9}, key{9};
    EXPECT_EQ(parsePrivateKeyInfo(fromHex(row), alg, key), -1);
    EXPECT_TRUE(alg.empty());
    EXPECT_TRUE(key.empty());
  }
}

TEST(KeyEncodingMalformed, ECBinaryIsRefused) {
  const std::vector<uint8_t> good = fromHex(kCurve6BE);
  // Overwrites bytes in place and inserts none, so the offsets of the later elements and the outer
  // length still hold. The parts begin at 2 for the field, 11 for a, 14 for b, 49 for n and 84 for
  // the base point.
  auto with = [&](std::size_t at, std::initializer_list<uint8_t> bytes) {
    std::vector<uint8_t> v = good;
    std::copy(bytes.begin(), bytes.end(), v.begin() + static_cast<std::ptrdiff_t>(at));
    return v;
  };
  // Cuts after n, which ends at 49 + 35 = 84, and sets the outer length to 82 to match. The result
  // is well formed with the base point absent, and the reader accepts it with code 0.
  std::vector<uint8_t> noBasePoint(good.begin(), good.begin() + 84);
  noBasePoint[1] = 82;
  std::vector<uint8_t> zeroOrder =
      cat({std::vector<uint8_t>(good.begin(), good.begin() + 49), fromHex("020100"),
           std::vector<uint8_t>(good.end() - 35, good.end())});
  // The order shrinks from 35 bytes to 3, so the outer length has to be worked out again: 49 + 3 +
  // 35 - 2 = 85.
  zeroOrder[1] = static_cast<uint8_t>(zeroOrder.size() - 2);
  std::vector<uint8_t> compressedOne = good;
  std::fill(compressedOne.end() - 33, compressedOne.end(), 0);
  compressedOne.back() = 1;  // on a curve with a = 0 it stands for no point

  // The code tells which part was refused: 7 for the field, 1 for b, 3 for a base point that can't
  // be recovered, and -1 for the other rows that fail. For b above the degree, 02 in the first of
  // 33 bytes sets bit 257, while a 257-bit field ends at bit 256.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t rc;
  } rows[] = {
      {"not a SEQUENCE", with(0, {0x31}), -1},
      {"field not a SEQUENCE", with(2, {0x31}), 7},
      {"a not a one-byte INTEGER", with(11, {0x02, 0x02}), -1},
      {"b not an OCTET STRING", with(14, {0x03}), 1},
      {"b above the field degree", with(16, {0x02}), 1},
      {"n not an INTEGER", with(49, {0x04}), -1},
      {"order zero", zeroOrder, -1},
      {"base point of no curve point", compressedOne, 3},
      {"outer length past the input", with(1, {0x76}), -1},
      {"base point past its SEQUENCE", noBasePoint, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(readCurve(row.bytes), row.rc);
  }
  // Parameters without a base point never leave the caller's previous one in the record.
  TECurvebin c;
  ASSERT_TRUE(dstuCurveFromIndex(6, c));
  ASSERT_EQ(ecBinaryToCurve(noBasePoint, c), 0);
  EXPECT_EQ(c.BasePoint.x, TGF2element{});
  EXPECT_EQ(c.BasePoint.y, TGF2element{});
  EXPECT_EQ(c.BasePoint.z, TGF2element{});
}

// Any cut leaves the outer length claiming more bytes than remain, so even a cut between two
// elements has to fail. The curve reader is compared with not-zero because its code depends on the
// part it stopped in.
TEST(KeyEncodingMalformed, EveryTruncationIsRefused) {
  const std::vector<uint8_t> spki = fromHex(kExampleSpki);
  const std::vector<uint8_t> ecb = fromHex(kCurve6BE);
  std::vector<uint8_t> pki;
  int32_t count = 0;
  std::vector<uint8_t> alg;
  makeDstuAlgIdNamedBE(6, {}, alg, count);
  buildPrivateKeyInfo(alg, std::vector<uint8_t>(34, 0x42), pki, count);
  for (std::size_t n = 0; n < spki.size(); ++n)
    EXPECT_EQ(
        split(std::vector<uint8_t>(spki.begin(), spki.begin() + static_cast<std::ptrdiff_t>(n))),
        -1)
        << n;
  for (std::size_t n = 0; n < pki.size(); ++n)
    EXPECT_EQ(
        parse(std::vector<uint8_t>(pki.begin(), pki.begin() + static_cast<std::ptrdiff_t>(n))), -1)
        << n;
  for (std::size_t n = 0; n < ecb.size(); ++n)
    EXPECT_NE(
        readCurve(std::vector<uint8_t>(ecb.begin(), ecb.begin() + static_cast<std::ptrdiff_t>(n))),
        0)
        << n;
  // Either -1 or -2 will do here, since how far the identifier can be read depends on the cut.
  for (std::size_t n = 0; n < alg.size(); ++n)
    EXPECT_LT(namedCurveIndex(
                  std::vector<uint8_t>(alg.begin(), alg.begin() + static_cast<std::ptrdiff_t>(n))),
              0)
        << n;
}

// Every single-byte change of valid input is read without leaving the bytes (checked by the
// sanitizer build); whatever the readers then report is theirs to decide.
TEST(KeyEncodingMalformed, ByteChangesStayInBounds) {
  // The two inputs have 139 and 119 bytes, so six values in each position make 1548 variants. Each
  // goes to every reader, also to those meant for another structure.
  const std::vector<uint8_t> inputs[] = {fromHex(kExampleSpki), fromHex(kCurve6BE)};
  for (const std::vector<uint8_t>& input : inputs) {
    for (std::size_t i = 0; i < input.size(); ++i) {
      // The values sit at the edges of DER lengths: 7F is the longest short form, 80 the
      // indefinite form, and 81 and 82 announce one and two length bytes.
      for (uint8_t v : {uint8_t{0x00}, uint8_t{0x7F}, uint8_t{0x80}, uint8_t{0x81}, uint8_t{0x82},
                        uint8_t{0xFF}}) {
        std::vector<uint8_t> m = input;
        m[i] = v;
        split(m);
        parse(m);
        (void)readCurve(m);
        Tfield f;
        TECurvebin c;
        (void)decodeCurveParams(std::vector<uint8_t>(m), f, c);
        (void)namedCurveIndex(std::vector<uint8_t>(m));
      }
    }
  }
}

}  // namespace
}  // namespace pkit
