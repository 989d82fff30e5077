// PKCS#10 requests: the layout as written, the attributes as read, signing and verifying by the
// signature-class table (DSTU 4145 in both check forms, RSA), OpenSSL-made requests, and every
// prefix and bumped byte of the fixtures.
#include "pki/request.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "der/builder.h"
#include "der/key_usage_extensions.h"
#include "der/qualified_statement_extensions.h"
#include "digest/gost34311.h"
#include "digest/hash.h"
#include "pubkey/dstu4145_signature.h"
#include "pubkey/dstu_curves.h"
#include "pubkey/dstu_keygen.h"
#include "pubkey/pbkdf.h"
#include "pubkey/pkcs8.h"
#include "support/signed_malleation.h"
#include "support/signing_support.h"
#include "support/test_support.h"
#include "support/vector_file.h"

namespace pkit {
namespace {

using der::DerBuilder;
using test::Bytes;
using test::expectMessage;
using test::fromHex;

// The DSTU curve tables are shared by the whole process, and the keys and signatures below depend
// on them. SetUp runs once before the first test and starts the tables only when they are still
// empty.
class RequestTables : public ::testing::Environment {
 public:
  void SetUp() override {
    if (dstuDefaultCurves().empty()) {
      ASSERT_TRUE(dstuTablesStart());
    }
  }
};
// Registered while globals are initialised, before the tests run. The framework takes ownership of
// the object, so nothing here may delete it.
const auto* const requestTables = ::testing::AddGlobalTestEnvironment(new RequestTables);

Bytes requestFile(const std::string& name) {
  std::ifstream in(test::dataPath("request/" + name), std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One DSTU 4145 key pair on the 257-bit curve for the whole suite.
struct DstuKey {
  SecureText password{u"request test"};
  Bytes spki;
  Bytes keyId;
  Bytes blob;
};
// Made on the first call and then shared, since a local static is initialised once. The key is
// generated at run time, so tests compare against its spki and not against fixed bytes. The
// counters receive the lengths written, and spki and blob are cut to them before use.
const DstuKey& dstuKey() {
  static const DstuKey key = [] {
    DstuKey k;
    int32_t a = 0, b = 0, c = 0;
    EXPECT_TRUE(generateDstuKeys(k.password, 6, k.spki, a, k.keyId, b, k.blob, c, true));
    k.spki.resize(static_cast<std::size_t>(a));
    k.blob.resize(static_cast<std::size_t>(c));
    return k;
  }();
  return key;
}

// The 1024-bit RSA key of tests/data/rsa_openssl.txt in a key container.
Bytes rsaContainer(const SecureText& password) {
  // sign takes a password-protected container, not a bare key, so the key from the vector file is
  // wrapped here, and a test has to sign with the same password. Without an rsa1024 block a
  // failure is recorded and the container is empty.
  const test::VectorFile vectors = test::VectorFile::blocks("rsa_openssl.txt");
  for (const test::Vector& block : vectors.all()) {
    if (block.section != "rsa1024") continue;
    const Bytes salt(8, 0x5a);
    Tpkcs8encryption enc(Pbkdfua(2, 32, salt, 8));
    Bytes out;
    int32_t len = 0;
    enc.encrypt(password, block.hex("Key"), out, len);
    out.resize(static_cast<std::size_t>(len));
    return out;
  }
  ADD_FAILURE() << "no rsa1024 block";
  return {};
}
// The public half from the same rsa1024 block, so that a request signed with rsaContainer verifies
// under it. A missing block gives an empty key with no failure recorded here.
Bytes rsaSpki() {
  const test::VectorFile vectors = test::VectorFile::blocks("rsa_openssl.txt");
  for (const test::Vector& block : vectors.all())
    if (block.section == "rsa1024") return block.hex("Spki");
  return {};
}

der::TDistinguishedName nameCN(const std::u16string& cn) {
  der::TDistinguishedName dn;
  der::clearDN(dn);
  dn.commonname = cn;
  dn.country = u"UA";
  return dn;
}

Bytes encoded(const TX509RequestInfo& info) {
  Bytes out;
  int32_t len = 0;
  info.encode(out, 0, len);
  out.resize(static_cast<std::size_t>(len));
  return out;
}

// A plain byte search that knows nothing of DER structure. A needle has to be long enough, or
// carry its tag and length, not to match by chance inside a key or signature.
bool contains(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

// A CertificationRequestInfo with a name, the key and the given attribute elements inside [0].
Bytes infoWithAttributes(const std::vector<Bytes>& attributes) {
  // The body is put together by hand because the reader must be tried on input that
  // TX509RequestInfo does not write itself, such as an unknown attribute. With no attributes the
  // [0] element is still written, as a0 00.
  const der::TDistinguishedName dn = nameCN(u"attrs");
  Bytes name;
  int32_t n = 0;
  der::encodeDN(dn, name, n, 0);
  name.resize(static_cast<std::size_t>(n));
  DerBuilder b;
  b.element(der::kTagSequence, [&] {
    b.addUnsignedInteger(uint64_t{0});
    b.addRaw(name);
    b.addRaw(dstuKey().spki);
    b.element(der::contextConstructed(0), [&] {
      for (const Bytes& a : attributes) b.addRaw(a);
    });
  });
  Bytes out;
  EXPECT_TRUE(b.finish(out));
  return out;
}

// The value must already be one complete DER element, because addRaw puts it into the SET
// unchanged.
Bytes attribute(const std::string& oid, const Bytes& value) {
  DerBuilder b;
  b.element(der::kTagSequence, [&] {
    b.addOid(oid);
    b.element(der::kTagSet, [&] { b.addRaw(value); });
  });
  Bytes out;
  EXPECT_TRUE(b.finish(out));
  return out;
}

Bytes keyUsageList() {
  der::TX509Extensions list;
  list.setExtension(
      der::TX509keyusage(true, false, false, false, false, false, false, false, false));
  DerBuilder b;
  list.getEncoded(b);
  Bytes out;
  EXPECT_TRUE(b.finish(out));
  return out;
}

// ---- layout ----

TEST(ChallengePassword, ThreeAsciiCharactersAsPrintableString) {
  // The outer 0x12 = 18 is 11 bytes of OID element plus 7 of SET, and the SET holds 13 03 and the
  // three letters. Tag 13 is PrintableString.
  TchallengePassword p(u"abc");
  Bytes out;
  int32_t len = 0;
  p.encode(out, 0, len);
  out.resize(static_cast<std::size_t>(len));
  EXPECT_EQ(test::toHex(out), "301206092a864886f70d01090731051303616263");
  const TchallengePassword back(out, 0);
  EXPECT_EQ(back.oid(), kOidChallengePassword);
  EXPECT_EQ(back.challenge(), u"abc");
  expectMessage<Requestexception>(
      [&] {
        // Ten bytes end inside the OID: four of headers and six of its nine content bytes. The
        // encoded lengths then reach past the span and have to be refused.
        const std::span<const uint8_t> part(out.data(), 10);
        TchallengePassword t(part, 0);
      },
      kRequestExceptionMessage);
}

TEST(RequestInfo, EmptyAttributeSetReadsAsNoAttributes) {
  const TX509RequestInfo info(infoWithAttributes({}), 0);
  // An empty [0] gives null pointers, not empty objects, so a caller has to test both before use.
  EXPECT_EQ(info.extensions(), nullptr);
  EXPECT_EQ(info.challengepassword(), nullptr);
  EXPECT_EQ(info.nonsupportedattrsize(), 0);
  EXPECT_EQ(info.subject().commonname, u"attrs");
  EXPECT_TRUE(std::ranges::equal(info.subjectPublicKeyInfo(), dstuKey().spki));
}

TEST(RequestInfo, AttributesInAnyOrderUnknownOnesListedNotWritten) {
  // The bytes 78 79 7a are "xyz". The password comes ahead of the extensions and the unknown
  // attribute sits between them, so the reader can neither rely on an order nor stop at a type it
  // does not know.
  const Bytes challenge = attribute(kOidChallengePassword, fromHex("0c03 78797a"));  // UTF8String
  const Bytes extensions = attribute(kOidExtensionRequest, keyUsageList());
  const Bytes unknown = attribute("1.3.6.1.4.1.311.13.2.3", fromHex("1603 312e32"));
  const TX509RequestInfo info(infoWithAttributes({challenge, unknown, extensions}), 0);
  ASSERT_NE(info.challengepassword(), nullptr);
  EXPECT_EQ(info.challengepassword()->challenge(), u"xyz");
  ASSERT_NE(info.extensions(), nullptr);
  EXPECT_EQ(info.extensions()->size(), 1);
  EXPECT_EQ(info.nonsupportedattrsize(), 1);
  EXPECT_EQ(info.getUnknownAttribute(0), "1.3.6.1.4.1.311.13.2.3");
  EXPECT_EQ(info.getUnknownAttribute(-1), "");
  EXPECT_EQ(info.getUnknownAttribute(1), "");
  EXPECT_FALSE(info.qualified());
  // Written back: the extension request and the password (now a PrintableString), nothing else.
  const Bytes again = encoded(info);
  // The same letters now stand under tag 13 instead of 0c. The search after this one is for the
  // content bytes of the unknown OID, where 311 = 2*128 + 55 gives 82 37.
  EXPECT_TRUE(contains(again, fromHex("13 03 78797a")));
  EXPECT_FALSE(contains(again, fromHex("2b0601040182370d0203")));
  const TX509RequestInfo reread(again, 0);
  EXPECT_EQ(reread.nonsupportedattrsize(), 0);
  ASSERT_NE(reread.extensions(), nullptr);
  EXPECT_EQ(reread.extensions()->size(), 1);
  // A copy is deep.
  const TX509RequestInfo copy(info);
  EXPECT_NE(copy.extensions(), info.extensions());
  EXPECT_EQ(copy.getUnknownAttribute(0), info.getUnknownAttribute(0));
  EXPECT_EQ(encoded(copy), again);
}

TEST(RequestInfo, EmptySubjectWritesNoNameAndReadsBack) {
  der::TDistinguishedName empty;
  der::clearDN(empty);
  const TX509RequestInfo info(empty, dstuKey().spki, static_cast<int32_t>(dstuKey().spki.size()),
                              nullptr, nullptr);
  const Bytes out = encoded(info);
  // 30 hdr, 02 01 00, then the SubjectPublicKeyInfo at once.
  const std::size_t header = out[1] < 0x80 ? 2 : 2 + (out[1] & 0x7f);
  // The header is two bytes when the first length byte is below 0x80; otherwise its low seven bits
  // count the length bytes that follow. With 30 81 xx the header is 2 + 1 = 3 bytes, and the
  // version starts at offset 3.
  EXPECT_EQ(test::toHex(std::span(out).subspan(header, 3)), "020100");
  // The key must run to the very end of the output, which also shows that no [0] element was
  // written for the two null pointers.
  EXPECT_TRUE(std::ranges::equal(std::span(out).subspan(header + 3), dstuKey().spki));
  const TX509RequestInfo back(out, 0);
  EXPECT_TRUE(der::isEmptyDN(back.subject()));
  EXPECT_TRUE(std::ranges::equal(back.subjectPublicKeyInfo(), dstuKey().spki));
}

TEST(RequestInfo, EmptyExtensionListAddsNoAttribute) {
  const der::TX509Extensions none;
  const TchallengePassword pw(u"abc");
  const auto spki = std::span<const uint8_t>(dstuKey().spki);
  const auto spkiLen = static_cast<int32_t>(spki.size());
  const Bytes bare = encoded(TX509RequestInfo(nameCN(u"x"), spki, spkiLen, &none, nullptr));
  // An a0 can turn up by chance among the key bytes, so the check fails only if the
  // extensionRequest OID is found as well.
  EXPECT_FALSE(contains(bare, fromHex("a0")) && contains(bare, fromHex("2a864886f70d01090e")));
  const TX509RequestInfo withPw(nameCN(u"x"), spki, spkiLen, &none, &pw);
  const Bytes out = encoded(withPw);
  // Only the password is left: a0 14 holds 20 bytes, the attribute's 18 and its header. The
  // comparison is with the tail of the output because the attributes close the body.
  const Bytes expected = fromHex("a014 301206092a864886f70d01090731051303616263");
  ASSERT_GE(out.size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.end() - expected.size()));
  // Claims one byte more than the span holds; the constructor must refuse it, not read past the
  // end.
  expectMessage<Requestexception>(
      [&] { TX509RequestInfo bad(nameCN(u"x"), spki, spkiLen + 1, nullptr, nullptr); },
      kRequestExceptionMessage);
}

TEST(RequestInfo, QualifiedWithQcStatements) {
  der::TX509Extensions list;
  list.setExtension(der::TX509qsStatements());
  const TX509RequestInfo info(nameCN(u"q"), dstuKey().spki,
                              static_cast<int32_t>(dstuKey().spki.size()), &list, nullptr);
  // The flag comes from the qcStatements extension in the list. The second check has only the
  // encoded bytes to go by, so the reader must work it out again.
  EXPECT_TRUE(info.qualified());
  EXPECT_TRUE(TX509RequestInfo(encoded(info), 0).qualified());
}

// ---- signing and verifying ----

TEST(RequestSignature, DstuRowsSignAndVerify) {
  const DstuKey& k = dstuKey();
  // The key-agreement identifiers sign like the first row and check with the key-agreement
  // verifier.
  for (const char* oid :
       {"1.2.804.2.1.1.1.1.3.1.1", "1.2.804.2.1.1.1.1.3.1.9", "1.2.804.2.1.1.1.1.3.1.10",
        "1.2.804.2.1.1.1.1.3.1.11", "1.2.804.2.1.1.1.1.3.1.12", "1.2.804.2.1.1.1.1.3.3.1",
        "1.2.804.2.1.1.1.1.3.3.1.1"}) {
    SCOPED_TRACE(oid);
    TX509Request r(nameCN(u"Підписувач"), k.spki, static_cast<int32_t>(k.spki.size()), nullptr,
                   nullptr);
    ASSERT_EQ(r.sign(oid, k.password, k.blob), 0);
    EXPECT_EQ(r.signaturealgorithm(), oid);
    // BIT STRING { 00, OCTET STRING { 64 bytes } }.
    EXPECT_EQ(test::toHex(r.rawSignature().first(5)), "0343000440");
    // Only the signature itself is counted. The 0x43 = 67 in the BIT STRING header is these 64
    // bytes plus one for the unused bits and two for the OCTET STRING header.
    EXPECT_EQ(r.signaturelength(), 64);
    EXPECT_EQ(r.verify(), 0);
    Bytes der;
    int32_t len = 0;
    r.encode(der, 0, len);
    der.resize(static_cast<std::size_t>(len));
    const TX509Request back(der, 0);
    EXPECT_EQ(back.verify(), 0);
    EXPECT_TRUE(std::ranges::equal(back.requesttbs(), r.requesttbs()));
    // The check covers the bytes as received: one changed byte of the name fails.
    // The check covers the bytes as received: one changed letter of the name fails.
    Bytes bad = der;
    const Bytes letter = fromHex("d09fd196");  // "Пі"
    const auto at = std::search(bad.begin(), bad.end(), letter.begin(), letter.end());
    ASSERT_NE(at, bad.end());
    // This turns 9f into 9e and so П into О. The text stays valid UTF-8 and the lengths are kept,
    // so the request still reads and the signature check is what fails.
    at[1] ^= 0x01;
    EXPECT_EQ(TX509Request(bad, 0).verify(), 1);
  }
}

TEST(RequestSignature, RowsWithoutSigningClass) {
  const DstuKey& k = dstuKey();
  TX509Request r(nameCN(u"x"), k.spki, static_cast<int32_t>(k.spki.size()), nullptr, nullptr);
  ASSERT_EQ(r.sign("1.2.804.2.1.1.1.1.3.1.1", k.password, k.blob), 0);
  const Bytes before(r.rawSignature().begin(), r.rawSignature().end());
  for (const char* oid : {"1.2.804.2.1.1.1.1.3.1.1.1.1", "1.2.3.4"}) {
    EXPECT_EQ(r.sign(oid, k.password, k.blob), -2) << oid;
    EXPECT_EQ(r.signaturealgorithm(), oid);
    EXPECT_TRUE(std::ranges::equal(r.rawSignature(), before));
  }
  EXPECT_EQ(r.verify(), -2);
  // A wrong password is reported by an exception, not by a return code, so a caller of sign has to
  // handle both.
  EXPECT_THROW((void)r.sign("1.2.804.2.1.1.1.1.3.1.1", SecureText(u"wrong"), k.blob),
               std::runtime_error);
}

TEST(RequestSignature, RsaRowsAndTheirParameters) {
  const SecureText password(u"rsa");
  const Bytes container = rsaContainer(password);
  const Bytes spki = rsaSpki();
  for (const char* oid : {"1.2.840.113549.1.1.5", "1.2.840.113549.1.1.11", "1.2.840.113549.1.1.13",
                          "1.2.840.113549.1.1.4"}) {
    SCOPED_TRACE(oid);
    TX509Request r(nameCN(u"rsa"), spki, static_cast<int32_t>(spki.size()), nullptr, nullptr);
    ASSERT_EQ(r.sign(oid, password, container), 0);
    EXPECT_EQ(r.signaturelength(), 128);
    EXPECT_EQ(r.verify(), 0);
    Bytes der;
    int32_t len = 0;
    r.encode(der, 0, len);
    der.resize(static_cast<std::size_t>(len));
    // The SHA-1 and MD5 rows are written with NULL parameters; in the SHA-256 and SHA-512 rows no
    // NULL may follow the OID.
    const bool withNull =
        std::string(oid) == "1.2.840.113549.1.1.5" || std::string(oid) == "1.2.840.113549.1.1.4";
    // The OID with its tag and length, so that the search below finds 05 00 only right behind the
    // signature algorithm. The key's own algorithm has a different OID and cannot match.
    const Bytes oidBytes = [&] {
      DerBuilder b;
      b.addOid(oid);
      Bytes o;
      EXPECT_TRUE(b.finish(o));
      return o;
    }();
    EXPECT_EQ(contains(der, test::cat({oidBytes, fromHex("0500")})), withNull);
    const TX509Request back(der, 0);
    EXPECT_EQ(back.verify(), 0);
    // An RSA signature of 128 bytes: 03 81 81 00 and the bytes.
    EXPECT_EQ(test::toHex(back.rawSignature().first(4)), "03818100");
  }
}

// ECDSA rows: a binary-curve key is signed by the binary-curve class, a prime-curve key by the
// prime-curve class after the binary one refuses it; verification picks the class by the curve.
TEST(RequestSignature, EcdsaRowsOnBinaryAndPrimeCurves) {
  const SecureText password(u"ecdsa");
  for (const char* keyFile : {"k283_key.der", "p256_key.der"}) {
    SCOPED_TRACE(keyFile);
    Tpkcs8encryption enc(Pbkdfua(2, 32, Bytes(8, 0x33), 8));
    Bytes container;
    int32_t len = 0;
    enc.encrypt(password, requestFile(keyFile), container, len);
    container.resize(static_cast<std::size_t>(len));
    // The public key of the same key pair, from the OpenSSL request made with it.
    const TX509Request peer(
        requestFile(std::string(keyFile) == "k283_key.der" ? "ecdsa_k283.der" : "ecdsa_p256.der"),
        0);
    for (const char* oid : {"1.2.840.10045.4.1", "1.2.840.10045.4.3.2", "1.2.840.10045.4.3.3",
                            "1.2.840.10045.4.3.4", "1.2.840.10045.4.2"}) {
      SCOPED_TRACE(oid);
      TX509Request r(nameCN(u"ecdsa"), peer.subjectPublicKeyInfo(), peer.subjectPublickeyInfoLen(),
                     nullptr, nullptr);
      ASSERT_EQ(r.sign(oid, password, container), 0);
      // Index 2 is the unused-bits byte only while the length takes a single byte. Signatures on
      // these two curves are short enough for that, unlike the 128-byte RSA ones.
      EXPECT_EQ(r.rawSignature()[2], 0x00);
      EXPECT_EQ(r.signatureValue()[0], 0x30);  // SEQUENCE { r, s }, no OCTET STRING
      EXPECT_EQ(r.verify(), 0);
      Bytes der;
      int32_t n = 0;
      r.encode(der, 0, n);
      der.resize(static_cast<std::size_t>(n));
      EXPECT_EQ(TX509Request(der, 0).verify(), 0);
    }
  }
}

TEST(RequestSignature, SignatureMadeElsewhereInBothDstuForms) {
  const DstuKey& k = dstuKey();
  TX509Request r(nameCN(u"start"), k.spki, static_cast<int32_t>(k.spki.size()), nullptr, nullptr);
  // setSignForStart encodes the body; sign it as the key's own digest asks (the primary form).
  r.setSignForStart({}, 0);
  // A copy, because requesttbs is a view into r, and the setSignForStart calls below change r
  // again.
  const Bytes tbs(r.requesttbs().begin(), r.requesttbs().end());
  Bytes primary(64);
  {
    Tdstu4145Signature s(k.password, k.blob, 0);
    s.update(tbs);
    // The result is in bits: 64 * 8 = 512. This class hashes its input itself and so is given the
    // body, whereas the null-digest class below is given the finished hash.
    ASSERT_EQ(s.sign(primary), 512);
  }
  r.setSignForStart(primary, 64);
  EXPECT_EQ(r.signaturealgorithm(), "1.2.804.2.1.1.1.1.3.1.1");
  EXPECT_EQ(r.verify(), 0);
  // The second form: GOST 34.311 under the test S-box, signed as a ready digest.
  Bytes digest;
  {
    Tgosthash md(kTestParamDke);
    md.update(tbs);
    digest = md.doFinal();
  }
  Bytes second(64);
  {
    Tdstu4145SignaturewithNullmd s(k.password, k.blob, 0);
    s.update(digest);
    ASSERT_EQ(s.sign(second), 512);
  }
  r.setSignForStart(second, 64);
  // setSignForStart is told nothing about how the body was hashed, so verify has to accept either
  // form before it may return 1.
  EXPECT_EQ(r.verify(), 0);
  second[5] ^= 1;
  r.setSignForStart(second, 64);
  EXPECT_EQ(r.verify(), 1);
}

// ---- OpenSSL-made requests ----

TEST(OpenSslRequests, DecodeAndVerify) {
  std::ifstream in(test::dataPath("request/openssl_requests.txt"));
  ASSERT_TRUE(in.good());
  int seen = 0;
  // Each line gives a file name, a signature OID and the key in hex; blank lines and those
  // starting with # are skipped. The count in seen matters at the end, because an empty list would
  // otherwise pass.
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string file, oid, spki;
    fields >> file >> oid >> spki;
    SCOPED_TRACE(file);
    ++seen;
    const Bytes der = requestFile(file);
    const TX509Request r(der, 0);
    EXPECT_EQ(r.signaturealgorithm(), oid);
    EXPECT_EQ(test::toHex(r.subjectPublicKeyInfo()), spki);
    EXPECT_EQ(r.subject().country, u"UA");
    // The BIT STRING is the last element: exactly it is kept.
    ASSERT_LE(static_cast<std::size_t>(r.rawsignaturelength()), der.size());
    EXPECT_TRUE(std::equal(r.rawSignature().begin(), r.rawSignature().end(),
                           der.end() - r.rawsignaturelength()));
    const TX509Request copy(r);
    EXPECT_TRUE(std::ranges::equal(copy.requesttbs(), r.requesttbs()));
    EXPECT_EQ(r.verify(), 0);
    EXPECT_EQ(copy.verify(), 0);
    if (file == "rsa_sha1.der") {
      EXPECT_EQ(r.subject().locality, u"Київ");
      EXPECT_EQ(r.subject().commonname, u"Тарас Шевченко");
      EXPECT_EQ(r.extensions(), nullptr);
    } else {
      EXPECT_EQ(r.subject().commonname, u"Request Test");
      EXPECT_EQ(r.subject().organization, u"Test Org");
      ASSERT_NE(r.challengepassword(), nullptr);
      EXPECT_EQ(r.challengepassword()->challenge(), u"abc");
      ASSERT_NE(r.extensions(), nullptr);
      EXPECT_EQ(r.extensions()->size(), 2);
      EXPECT_EQ(r.extensions()->getExtPos("2.5.29.17"), 1);
    }
    // Re-encoded from the fields, the request reads back to the same fields.
    Bytes again;
    int32_t len = 0;
    // The signature is carried over, not made again. Since the encoder works from the parsed
    // fields, only fields are compared afterwards; neither the original bytes nor a signature that
    // still verifies is asked for.
    r.encode(again, 0, len);
    ASSERT_GT(len, 0);
    again.resize(static_cast<std::size_t>(len));
    const TX509Request back(again, 0);
    EXPECT_TRUE(der::equalDN(back.subject(), r.subject()));
    EXPECT_TRUE(std::ranges::equal(back.rawSignature(), r.rawSignature()));
    EXPECT_EQ(back.signaturealgorithm(), r.signaturealgorithm());
  }
  EXPECT_EQ(seen, 4);
}

// ---- every prefix and every bumped byte ----

int32_t verifySink = 0;

// Each fixture cut short anywhere fails with "request exception"; with any one byte bumped it
// either reads or fails so, never another way. What reads is copied, re-encoded and verified
// (the verifying constructors may refuse a damaged key with their own exceptions).
// A request verifies only in the one encoding signing writes: no unused bits, the DSTU OCTET
// STRING spanning the BIT STRING; the re-encodings still read.
TEST(RequestSignature, OneAcceptedEncoding) {
  const auto file = test::VectorFile::lines(
      "signature_malleations.txt",
      {{"request", {"sample", "expect", "unused", "algorithm", "edit", "what..."}}});
  // An edited request must still be readable, since a throwing constructor would fail the test;
  // the expected result is that of verify alone. A copy has to give the same result as the request
  // it was made from.
  file.forEach("request", [](const test::Vector& v) {
    const Bytes der =
        test::reencodeSigned(test::readDataFile(v.at("sample")), test::signedObjectEdit(v));
    const TX509Request r(der, 0);
    EXPECT_EQ(r.verify(), v.number("expect")) << v.at("what");
    EXPECT_EQ(TX509Request(r).verify(), v.number("expect")) << v.at("what");
  });
}

TEST(RequestRobustness, TruncatedAndInflatedFixtures) {
  for (const char* file : {"rsa_sha256.der", "rsa_sha1.der", "ecdsa_p256.der", "ecdsa_k283.der",
                           "export_request.der"}) {
    SCOPED_TRACE(file);
    const Bytes der = requestFile(file);
    // Proper prefixes are tried from no bytes up to one short of the whole. Only Requestexception
    // is caught, so an exception of another type fails the test.
    for (std::size_t n = 0; n < der.size(); ++n) {
      const std::span<const uint8_t> prefix(der.data(), n);
      try {
        TX509Request r(prefix, 0);
        ADD_FAILURE() << "prefix of " << n << " bytes read";
      } catch (const Requestexception& e) {
        EXPECT_STREQ(e.what(), kRequestExceptionMessage);
      }
    }
    int failed = 0;
    for (std::size_t i = 0; i < der.size(); ++i) {
      // Adding 1 turns a tag 30 into 31; adding 0x80 flips the top bit, so a short length such as
      // 0c becomes 8c, the start of a long form. The sum wraps at 256: ff + 1 gives 00.
      for (const uint8_t delta : {uint8_t{1}, uint8_t{0x80}}) {
        Bytes b = der;
        b[i] = static_cast<uint8_t>(b[i] + delta);
        try {
          const TX509Request r(b, 0);
          const TX509Request copy(r);
          Bytes out;
          int32_t len = 0;
          copy.encode(out, 0, len);
          // A try of its own, because reading is over at this point. Requestexception is caught
          // first and counts as a failure, while another std::runtime_error is allowed. The result
          // of verify is not judged, only the way it may fail.
          try {
            verifySink += r.verify();
          } catch (const Requestexception&) {
            ADD_FAILURE() << "verify raised the decoding exception";
          } catch (const std::runtime_error&) {
          }
        } catch (const Requestexception&) {
          ++failed;
        }
      }
    }
    EXPECT_GT(failed, 0);
  }
}

}  // namespace
}  // namespace pkit
