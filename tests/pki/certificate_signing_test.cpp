// Certificate signing and verification through the signature-class table: certificates signed
// here under every row verify here and, where the peer is installed, with OpenSSL (RSA, DSA)
// and Bouncy Castle (DSTU 4145, scripts/DstuSignatureCheck.java); the peers' certificates
// verify here; the second DSTU check; the signature value forms.
#include "pki/certificate_signing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "der/builder.h"
#include "der/codec_helpers.h"
#include "der/key_identifier_extensions.h"
#include "der/reader.h"
#include "digest/digest_wrappers.h"
#include "digest/gost34311.h"
#include "pki/certificate.h"
#include "pubkey/dl_signature.h"
#include "pubkey/dstu4145_signature.h"
#include "pubkey/dstu_curves.h"
#include "pubkey/dstu_keygen.h"
#include "pubkey/ecdsa_prime.h"
#include "pubkey/pbkdf.h"
#include "pubkey/pkcs8.h"
#include "support/signing_support.h"
#include "support/test_support.h"
#include "support/vector_file.h"

namespace pkit {
namespace {

using test::Bytes;
using test::fromHex;

class Tables : public ::testing::Environment {
 public:
  void SetUp() override {
    if (dstuDefaultCurves().empty()) {
      ASSERT_TRUE(dstuTablesStart());
    }
  }
};
const auto* const tables = ::testing::AddGlobalTestEnvironment(new Tables);

const SecureText kPassword(u"пароль підпису");

struct Key {
  Bytes spki;
  Bytes container;
};

Key dstuKey(int32_t curve, std::span<const uint8_t> sbox = {}) {
  Key k;
  Bytes keyId;
  int32_t spkiLen = 0, keyIdLen = 0, blobLen = 0;
  EXPECT_TRUE(generateDstuKeys(kPassword, curve, k.spki, spkiLen, keyId, keyIdLen, k.container,
                               blobLen, true, sbox));
  k.spki.resize(static_cast<std::size_t>(spkiLen));
  k.container.resize(static_cast<std::size_t>(blobLen));
  return k;
}

const Key& dstuKeyOnCurve6() {
  static const Key k = dstuKey(6);
  return k;
}

// A key of the OpenSSL vector files, in a key container under kPassword.
Key containedKey(const std::string& file, const std::string& section) {
  const test::VectorFile vectors = test::VectorFile::blocks(file);
  for (const auto& v : vectors.all()) {
    if (v.section != section) continue;
    Key k;
    k.spki = v.hex("Spki");
    Tpkcs8encryption enc{Pbkdfua()};
    int32_t len = 0;
    enc.encrypt(kPassword, v.hex("Key"), k.container, len);
    EXPECT_GT(len, 0);
    k.container.resize(static_cast<std::size_t>(len));
    return k;
  }
  ADD_FAILURE() << "no key " << section;
  return {};
}

// A GOST 34.310 key of the Bouncy Castle vectors (tests/data/gost34310_peer.txt), its
// PrivateKeyInfo in a key container under kPassword.
Key gostKey() {
  const test::Vector v = test::VectorFile::blocks("gost34310_peer.txt").all().front();
  const auto be = [&](const char* field) {
    const std::string h = v.fields.at(field);
    return fromHex(h.size() % 2 ? "0" + h : h);
  };
  const auto algId = [&](der::DerBuilder& b) {
    b.element(der::kTagSequence, [&] {
      b.addOid("1.2.804.2.1.1.1.1.3.2");
      b.element(der::kTagSequence, [&] {
        b.element(der::kTagSequence, [&] {
          for (const char* f : {"P", "Q", "A"}) b.addUnsignedInteger(be(f));
        });
      });
    });
  };
  der::DerBuilder pub;
  pub.element(der::kTagSequence, [&] {
    algId(pub);
    der::DerBuilder y;
    y.addUnsignedInteger(be("Y"));
    pub.addBitString(y.bytes());
  });
  der::DerBuilder priv;
  priv.element(der::kTagSequence, [&] {
    priv.addUnsignedInteger(uint64_t{0});
    algId(priv);
    der::DerBuilder x;
    x.addUnsignedInteger(be("X"));
    priv.addOctetString(x.bytes());
  });
  Key k;
  Bytes pki;
  EXPECT_TRUE(pub.finish(k.spki));
  EXPECT_TRUE(priv.finish(pki));
  Tpkcs8encryption enc{Pbkdfua()};
  int32_t len = 0;
  enc.encrypt(kPassword, pki, k.container, len);
  k.container.resize(static_cast<std::size_t>(len));
  return k;
}

// A GOST R 34.10-2001 key on P-256 of the Bouncy Castle vectors (tests/data/gost2001_peer.txt)
// under its own key identifier, its PrivateKeyInfo in a key container under kPassword.
Key gost2001Key() {
  const test::Vector v = test::VectorFile::blocks("gost2001_peer.txt").all().front();
  const auto algId = [](der::DerBuilder& b) {
    b.element(der::kTagSequence, [&] {
      b.addOid("1.2.804.2.1.1.1.1.3.7");
      b.addOid("1.2.840.10045.3.1.7");
    });
  };
  der::DerBuilder pub;
  pub.element(der::kTagSequence, [&] {
    algId(pub);
    pub.addBitString(test::cat({{0x04}, v.hex("Qx"), v.hex("Qy")}));
  });
  der::DerBuilder priv;
  priv.element(der::kTagSequence, [&] {
    priv.addUnsignedInteger(uint64_t{0});
    algId(priv);
    der::DerBuilder d;
    d.addUnsignedInteger(v.hex("D"));
    priv.addOctetString(d.bytes());
  });
  Key k;
  Bytes pki;
  EXPECT_TRUE(pub.finish(k.spki));
  EXPECT_TRUE(priv.finish(pki));
  Tpkcs8encryption enc{Pbkdfua()};
  int32_t len = 0;
  enc.encrypt(kPassword, pki, k.container, len);
  k.container.resize(static_cast<std::size_t>(len));
  return k;
}

// The names and extensions of the test certificates: a CA's.
const TX509Certificate& nameSource() {
  static const TX509Certificate c(test::readDataFile("crl/rsa_ca.der"), 0);
  return c;
}

// A self-signed certificate of key k under the signature algorithm oid, signed here.
TX509Certificate selfSigned(const Key& k, const std::string& oid, uint32_t serial = 0x5001) {
  TX509Certificate c =
      test::unsignedCertificate(serial, oid, nameSource().subject(), nameSource().subject(), k.spki,
                                nameSource().extensions());
  EXPECT_EQ(c.sign(kPassword, k.container), 0);
  return c;
}

Bytes der(const TX509Certificate& c) {
  Bytes out;
  int32_t len = 0;
  c.getEncoded(out, 0, len);
  out.resize(static_cast<std::size_t>(len));
  return out;
}

// The certificate of body tbs under oid with the given signatureValue element.
TX509Certificate withSignature(std::span<const uint8_t> tbs, const std::string& oid,
                               std::span<const uint8_t> bitString) {
  der::DerBuilder b;
  b.element(der::kTagSequence, [&] {
    b.addRaw(tbs);
    b.element(der::kTagSequence, [&] { b.addOid(oid); });
    b.addRaw(bitString);
  });
  Bytes out;
  EXPECT_TRUE(b.finish(out));
  return TX509Certificate(out, 0);
}

// OpenSSL's verdict on a self-signed certificate, when OpenSSL is installed.
std::optional<bool> opensslVerifiesSelfSigned(const TX509Certificate& c, const std::string& tag) {
  if (!test::haveOpenssl()) return std::nullopt;
  const std::string d = test::scratchPath(tag + ".der");
  const std::string p = test::scratchPath(tag + ".pem");
  test::writeFile(d, der(c));
  const bool ok = test::run("openssl x509 -inform DER -in " + d + " -out " + p) &&
                  test::run("openssl verify -auth_level 0 -check_ss_sig -CAfile " + p + " " + p);
  std::filesystem::remove(d);
  std::filesystem::remove(p);
  return ok;
}

// Bouncy Castle's verdicts (scripts/DstuSignatureCheck.java) on self-signed certificates,
// when Java and the jar are installed.
std::optional<std::vector<bool>> bouncyCastleVerifies(const std::vector<Bytes>& certificates) {
  const char* jar = "/usr/share/java/bcprov.jar";
  const std::string script = std::string(PKIT_TEST_DATA) + "/../../scripts/DstuSignatureCheck.java";
  if (std::system("command -v java >/dev/null 2>&1") != 0 || !std::filesystem::exists(jar) ||
      !std::filesystem::exists(script))
    return std::nullopt;
  const std::filesystem::path dir = test::scratchPath("bc");
  std::filesystem::create_directories(dir);
  std::string args;
  for (std::size_t i = 0; i < certificates.size(); ++i) {
    const std::string name = "c" + std::to_string(i) + ".der";
    test::writeFile((dir / name).string(), certificates[i]);
    args += " " + name + " " + name;
  }
  const std::string cmd =
      "java -cp " + std::string(jar) + " " + script + " " + dir.string() + args + " 2>/dev/null";
  FILE* pipe = popen(cmd.c_str(), "r");
  std::vector<bool> verdicts;
  char line[256] = {};
  while (pipe && std::fgets(line, sizeof line, pipe))
    verdicts.push_back(std::string(line).find(" valid") != std::string::npos);
  if (pipe) pclose(pipe);
  std::filesystem::remove_all(dir);
  if (verdicts.size() != certificates.size()) return std::nullopt;
  return verdicts;
}

// Bouncy Castle's verdict (scripts/Gost2001Fixture.java verify) on the GOST R 34.10-2001
// signature of a certificate whose issuer key is on P-256, when Java and the jar are installed:
// the body's GOST 34.311 digest under the default S-box, the key's coordinates, r and s.
std::optional<bool> bouncyCastleVerifiesGost2001(const TX509Certificate& c,
                                                 const TX509Certificate& issuer) {
  const char* jar = "/usr/share/java/bcprov.jar";
  const std::string script = std::string(PKIT_TEST_DATA) + "/../../scripts/Gost2001Fixture.java";
  if (std::system("command -v java >/dev/null 2>&1") != 0 || !std::filesystem::exists(jar) ||
      !std::filesystem::exists(script))
    return std::nullopt;
  const std::span<const uint8_t> spki = issuer.publicKeyInfo();
  if (spki.size() < 65 || spki[spki.size() - 65] != 0x04) return std::nullopt;
  const std::span<const uint8_t> point = spki.last(64);
  der::DerReader r(c.signatureValue());
  der::DerReader seq({});
  der::DerElement rr, ss;
  if (!der::takeHeader(r, der::kTagSequence, seq) || !der::takeElement(seq, der::kTagInteger, rr) ||
      !der::takeElement(seq, der::kTagInteger, ss))
    return false;
  Tgosthash h;
  h.update(c.tbs());
  const std::string cmd = "java -cp " + std::string(jar) + " " + script + " verify " +
                          test::toHex(point.first(32)) + " " + test::toHex(point.last(32)) + " " +
                          test::toHex(h.doFinal()) + " " + test::toHex(rr.content) + " " +
                          test::toHex(ss.content) + " 2>/dev/null";
  FILE* pipe = popen(cmd.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  char line[16] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  if (!read) return std::nullopt;
  return std::string(line).starts_with("OK");
}

constexpr const char* kDstuRows[] = {"1.2.804.2.1.1.1.1.3.1.1", "1.2.804.2.1.1.1.1.3.1.9",
                                     "1.2.804.2.1.1.1.1.3.1.10", "1.2.804.2.1.1.1.1.3.1.11",
                                     "1.2.804.2.1.1.1.1.3.1.12"};

// ---- the signature value forms ----

TEST(SignatureValue, BitStringFormsOfTheRows) {
  const Bytes s64(64, 0xA5);
  const Bytes dstu = signatureBitString("1.2.804.2.1.1.1.1.3.1.1", s64);
  EXPECT_EQ(test::toHex(std::span<const uint8_t>(dstu).first(5)), "0343000440");
  EXPECT_EQ(dstu.size(), 69u);
  const Bytes s127(127, 0x5A);
  const Bytes rsa = signatureBitString("1.2.840.113549.1.1.5", s127);
  EXPECT_EQ(test::toHex(std::span<const uint8_t>(rsa).first(4)), "03818000");
  EXPECT_EQ(rsa.size(), 131u);
  // A DSTU value of more than 127 bytes: both headers in the 0x81 form; 300 bytes: 0x82.
  EXPECT_EQ(test::toHex(std::span<const uint8_t>(
                            signatureBitString("1.2.804.2.1.1.1.1.3.1.12", Bytes(200, 1)))
                            .first(7)),
            "0381cc000481c8");
  EXPECT_EQ(test::toHex(
                std::span<const uint8_t>(signatureBitString("1.2.840.113549.1.1.11", Bytes(300, 1)))
                    .first(5)),
            "0382012d00");
  // And back: the DSTU value comes out of its OCTET STRING, the RSA one whole even when it
  // begins with 04.
  EXPECT_EQ(Bytes(signatureValueOf("1.2.804.2.1.1.1.1.3.1.1", dstu).begin(),
                  signatureValueOf("1.2.804.2.1.1.1.1.3.1.1", dstu).end()),
            s64);
  const Bytes rsa04 = signatureBitString("1.2.840.113549.1.1.5", fromHex("0402aabb"));
  EXPECT_EQ(signatureValueOf("1.2.840.113549.1.1.5", rsa04).size(), 4u);
}

// ---- signing here ----

TEST(CertificateSigning, DstuRowsVerifyHereAndWithBouncyCastle) {
  const Key& k = dstuKeyOnCurve6();
  const TX509Certificate other = selfSigned(dstuKey(6), kDstuRows[0]);
  std::vector<Bytes> signedHere;
  for (const char* oid : kDstuRows) {
    SCOPED_TRACE(oid);
    const TX509Certificate c = selfSigned(k, oid);
    EXPECT_EQ(c.signaturealgorithm(), oid);
    // 64 bytes on the 257-bit curve, inside an OCTET STRING.
    EXPECT_EQ(test::toHex(c.rawSignature().first(5)), "0343000440");
    EXPECT_EQ(c.signaturelength(), 64);
    EXPECT_EQ(c.verify(c), 0);
    EXPECT_EQ(c.verify(other), 1);
    // The signed bytes read back the same.
    const TX509Certificate back(der(c), 0);
    EXPECT_EQ(back.verify(c), 0);
    signedHere.push_back(der(c));
  }
  // The key's own S-box (the test parameter set's) on curve 9.
  const Key boxed = dstuKey(9, kTestParamDke);
  const TX509Certificate withBox = selfSigned(boxed, kDstuRows[0]);
  EXPECT_EQ(withBox.verify(withBox), 0);
  signedHere.push_back(der(withBox));
  if (const auto verdicts = bouncyCastleVerifies(signedHere)) {
    for (std::size_t i = 0; i < verdicts->size(); ++i) EXPECT_TRUE((*verdicts)[i]) << i;
  }
}

TEST(CertificateSigning, RsaAndDsaRowsVerifyHereAndWithOpenSsl) {
  struct Row {
    const char* file;
    const char* key;
    const char* oid;
  };
  const Row rows[] = {
      {"rsa_openssl.txt", "rsa1024", "1.2.840.113549.1.1.5"},
      {"rsa_openssl.txt", "rsa1024", "1.2.840.113549.1.1.4"},
      {"rsa_openssl.txt", "rsa2048", "1.2.840.113549.1.1.11"},
      {"rsa_openssl.txt", "rsa2048", "1.2.840.113549.1.1.13"},
      {"dsa_openssl.txt", "dsa1024", "1.2.840.10040.4.3"},
      {"dsa_openssl.txt", "dsa2048", "1.2.840.10040.4.3"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.key) + " " + r.oid);
    const Key k = containedKey(r.file, r.key);
    const TX509Certificate c = selfSigned(k, r.oid);
    EXPECT_EQ(c.verify(c), 0);
    if (std::string(r.file).starts_with("rsa")) {
      EXPECT_EQ(c.verify(nameSource()), 1);
    } else {
      // The issuer's key is of another kind: the verifying constructor's exception.
      EXPECT_THROW((void)c.verify(nameSource()), dsaexception);
    }
    if (const auto peer = opensslVerifiesSelfSigned(c, r.key)) {
      EXPECT_TRUE(*peer);
    }
  }
  // A 1024-bit RSA signature fills 128 bytes: 03 81 81 00.
  const TX509Certificate rsa =
      selfSigned(containedKey("rsa_openssl.txt", "rsa1024"), "1.2.840.113549.1.1.5");
  EXPECT_EQ(test::toHex(rsa.rawSignature().first(4)), "03818100");
}

TEST(CertificateSigning, EcdsaAndGost2001RowsVerifyHereAndWithOpenSsl) {
  struct Row {
    const char* file;
    const char* key;
    const char* oid;
    bool peer;  // OpenSSL has the algorithm
  };
  const Row rows[] = {
      {"ecdsa_prime_openssl.txt", "P-256", "1.2.840.10045.4.1", true},
      {"ecdsa_prime_openssl.txt", "P-256", "1.2.840.10045.4.3.2", true},
      {"ecdsa_prime_openssl.txt", "P-384", "1.2.840.10045.4.3.3", true},
      {"ecdsa_prime_openssl.txt", "P-521", "1.2.840.10045.4.3.4", true},
      {"ecdsa_prime_openssl.txt", "P-256", "1.2.840.10045.4.2", false},
      {"ecdsa_binary_openssl.txt", "K-233", "1.2.840.10045.4.1", true},
      {"ecdsa_binary_openssl.txt", "K-233", "1.2.840.10045.4.3.2", true},
      {"ecdsa_binary_openssl.txt", "B-283", "1.2.840.10045.4.3.3", true},
      {"ecdsa_binary_openssl.txt", "K-409", "1.2.840.10045.4.3.4", true},
      {"ecdsa_binary_openssl.txt", "B-233", "1.2.840.10045.4.2", false},
      // GOST R 34.10-2001 on P-256 (OpenSSL has no such signature; Bouncy Castle below).
      {"gost2001_peer.txt", "", "1.2.804.2.1.1.1.1.3.7", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.key) + " " + r.oid);
    const Key k = *r.key ? containedKey(r.file, r.key) : gost2001Key();
    const TX509Certificate c = selfSigned(k, r.oid);
    EXPECT_EQ(c.verify(c), 0);
    // Not wrapped: the value is SEQUENCE { r, s }.
    EXPECT_EQ(c.signatureValue()[0], 0x30);
    const TX509Certificate back(der(c), 0);
    EXPECT_EQ(back.verify(c), 0);
    if (r.peer) {
      if (const auto peer = opensslVerifiesSelfSigned(c, r.key)) {
        EXPECT_TRUE(*peer);
      }
    }
    if (std::string(r.oid) == "1.2.804.2.1.1.1.1.3.7") {
      if (const auto peer = bouncyCastleVerifiesGost2001(c, c)) {
        EXPECT_TRUE(*peer);
      }
      // Another body: the peer refuses it too.
      const TX509Certificate other = selfSigned(k, r.oid, 0x5002);
      const TX509Certificate mixed = withSignature(other.tbs(), r.oid, c.rawSignature());
      EXPECT_EQ(mixed.verify(c), 1);
      if (const auto peer = bouncyCastleVerifiesGost2001(mixed, c)) {
        EXPECT_FALSE(*peer);
      }
    }
  }
}

// A key that neither ECDSA class takes: the binary-curve refusal is dropped, the prime-curve
// one passes.
TEST(CertificateSigning, EcdsaRowsPassThePrimeCurveRefusal) {
  const Key k = containedKey("rsa_openssl.txt", "rsa1024");
  TX509Certificate c = test::unsignedCertificate(11, "1.2.840.10045.4.3.2", nameSource().subject(),
                                                 nameSource().subject(), k.spki, nullptr);
  EXPECT_THROW((void)c.sign(kPassword, k.container), primeecdsaexception);
}

TEST(CertificateSigning, Gost34310RowVerifiesHere) {
  const Key k = gostKey();
  const TX509Certificate c = selfSigned(k, "1.2.804.2.1.1.1.1.3.2");
  EXPECT_EQ(c.verify(c), 0);
  // Not wrapped: the value is the scheme's own SEQUENCE { r, s }.
  EXPECT_EQ(c.signatureValue()[0], 0x30);
  const TX509Certificate back(der(c), 0);
  EXPECT_EQ(back.verify(c), 0);
  Bytes tampered = der(c);
  tampered[tampered.size() - 5] ^= 1;
  EXPECT_EQ(TX509Certificate(tampered, 0).verify(c), 1);
}

TEST(CertificateSigning, UnknownIdentifierKeepsTheOldSignature) {
  const Key& k = dstuKeyOnCurve6();
  const Bytes oldValue = fromHex("030400010203");
  const TX509Certificate fresh =
      test::unsignedCertificate(7, "1.2.3.4", nameSource().subject(), nameSource().subject(),
                                k.spki, nameSource().extensions());
  TX509Certificate c = withSignature(fresh.tbs(), "1.2.3.5", oldValue);
  EXPECT_EQ(c.signaturealgorithm(), "1.2.3.5");
  EXPECT_EQ(c.sign(kPassword, k.container), -2);
  EXPECT_EQ(c.signaturealgorithm(), "1.2.3.4");
  EXPECT_EQ(Bytes(c.rawSignature().begin(), c.rawSignature().end()), oldValue);
  EXPECT_EQ(c.verify(c), -2);
  // A wrong password is the signing constructor's exception.
  TX509Certificate d = test::unsignedCertificate(8, kDstuRows[0], nameSource().subject(),
                                                 nameSource().subject(), k.spki, nullptr);
  EXPECT_THROW(d.sign(SecureText(u"не той"), k.container), Dstu4145exception);
}

TEST(CertificateSigning, BodiesBeyondNineThousandBytesAreSigned) {
  const Key& k = dstuKeyOnCurve6();
  der::TX509Extensions ext(*nameSource().extensions());
  const Bytes big(12000, 0x42);
  der::DerBuilder b;
  b.addOctetString(big);
  Bytes value;
  ASSERT_TRUE(b.finish(value));
  ext.setExtension(der::TX509basicExtension("1.3.6.1.4.1.99999.7", false, value));
  TX509Certificate c = test::unsignedCertificate(9, kDstuRows[2], nameSource().subject(),
                                                 nameSource().subject(), k.spki, &ext);
  ASSERT_EQ(c.sign(kPassword, k.container), 0);
  EXPECT_GT(c.tbslen(), 12000);
  EXPECT_EQ(c.verify(c), 0);
}

// ---- the second DSTU check ----

TEST(CertificateSigning, SecondDstuCheckTakesOnlyTheTestSboxDigest) {
  const Key& k = dstuKeyOnCurve6();
  for (const char* oid : {kDstuRows[0], kDstuRows[2]}) {
    SCOPED_TRACE(oid);
    const TX509Certificate issuer = selfSigned(k, oid);
    const std::span<const uint8_t> tbs = issuer.tbs();
    // Signs a digest the caller worked out.
    const auto signDigest = [&](std::span<const uint8_t> digest) {
      Tdstu4145SignaturewithNullmd signer(kPassword, k.container, 0);
      signer.update(digest);
      Bytes sig(static_cast<std::size_t>(signer.outputDataLen()));
      EXPECT_GT(signer.sign(sig), 0);
      return withSignature(tbs, oid, signatureBitString(oid, sig));
    };
    const auto gostDigest = [](std::span<const uint8_t> data, std::span<const uint8_t> sbox) {
      Tgosthash h(sbox);
      h.update(data);
      return h.doFinal();
    };
    EXPECT_EQ(signDigest(gostDigest(tbs, kTestParamDke)).verify(issuer), 0);
    Bytes longer(tbs.begin(), tbs.end());
    longer.push_back(0);
    EXPECT_EQ(signDigest(gostDigest(longer, kTestParamDke)).verify(issuer), 1);
    // The row's own digest is the first check's; any other digest fails both.
    const bool gostRow = std::string(oid) == kDstuRows[0];
    Tsha256md sha;
    sha.update(tbs);
    EXPECT_EQ(signDigest(sha.doFinal()).verify(issuer), gostRow ? 1 : 0);
    EXPECT_EQ(signDigest(gostDigest(tbs, kDefaultDke)).verify(issuer), gostRow ? 0 : 1);
  }
}

// ---- the peers' certificates ----

TEST(CertificateVerification, PeerCertificatesVerifyHere) {
  struct Case {
    const char* subject;
    const char* issuer;
    int32_t result;
  };
  const Case cases[] = {
      // Bouncy Castle, DSTU 4145 (named and explicit curves, both byte orders, S-boxes).
      {"dstu_ca1.der", "dstu_ca1.der", 0},
      {"dstu_ee1.der", "dstu_ca1.der", 0},
      {"dstu_ee3.der", "dstu_ca1.der", 0},
      {"dstu_ca2.der", "dstu_ca2.der", 0},
      {"dstu_ee2.der", "dstu_ca2.der", 0},
      {"dstu_ee1.der", "dstu_ca2.der", 1},
      // OpenSSL, RSA and DSA.
      {"rsa_ca.der", "rsa_ca.der", 0},
      {"rsa_ee_v3.der", "rsa_ca.der", 0},
      {"rsa_ee_v1.der", "rsa_ca.der", 0},
      {"dsa_v3.der", "rsa_ca.der", 0},
      {"dsa_v1.der", "dsa_v1.der", 0},
      {"rsa_ee_v3.der", "rsa_ee_v3.der", 1},
      // OpenSSL, ECDSA on P-256 and sect233k1, and RSA over such keys.
      {"p256_v1.der", "p256_v1.der", 0},
      {"k233_v3.der", "k233_v3.der", 0},
      {"p256_v3.der", "rsa_ca.der", 0},
      {"k233_v1.der", "rsa_ca.der", 0},
      {"p256_v1.der", "k233_v3.der", 1},
      {"k233_v3.der", "p256_v1.der", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.subject) + " by " + c.issuer);
    const TX509Certificate subject(test::readDataFile(std::string("x509/") + c.subject), 0);
    const TX509Certificate issuer(test::readDataFile(std::string("x509/") + c.issuer), 0);
    EXPECT_EQ(subject.verify(issuer), c.result);
    EXPECT_EQ(TX509Certificate(subject).verify(issuer), c.result);
  }
}

// Every certificate fixture with any byte bumped: where it still reads, verification answers
// and never fails otherwise.
TEST(CertificateVerification, BumpedCertificatesVerifyOrNot) {
  const std::pair<const char*, const char*> pairs[] = {
      {"dstu_ee1.der", "dstu_ca1.der"},
      {"dstu_ee2.der", "dstu_ca2.der"},
      {"rsa_ee_v3.der", "rsa_ca.der"},
      {"dsa_v3.der", "rsa_ca.der"},
      {"p256_v1.der", "p256_v1.der"},
      {"k233_v3.der", "k233_v3.der"},
      {"../signed_here/here_dstu_sha1.der", "../signed_here/here_dstu_sha1.der"},
      {"../signed_here/here_dstu_gost_sbox.der", "../signed_here/here_dstu_gost_sbox.der"}};
  for (const auto& [file, issuerFile] : pairs) {
    SCOPED_TRACE(file);
    const Bytes bytes = test::readDataFile(std::string("x509/") + file);
    const TX509Certificate issuer(test::readDataFile(std::string("x509/") + issuerFile), 0);
    int valid = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      Bytes b = bytes;
      b[i] = static_cast<uint8_t>(b[i] + 1);
      try {
        const TX509Certificate c(b, 0);
        if (c.verify(issuer) == 0) ++valid;
      } catch (const x509exception&) {
      }
    }
    // No byte changes unnoticed, the outer algorithm's and the unused-bits byte included.
    EXPECT_EQ(valid, 0);
  }
}

}  // namespace
}  // namespace pkit
