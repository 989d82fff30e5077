/*
 * Encrypts private keys under a password, opens them again and compares the results with stored
 * vectors and with DER assembled in the tests. A DSTU 4145 key has two layouts: an internal one,
 * holding d as a big-endian INTEGER, and a container one, holding d as reversed raw bytes under a
 * shorter key identifier. Tpkcs8encryption converts between them while encrypting and decrypting,
 * unless setCZOmode(1) asks for the bytes as they are. The other encrypted form, the blob, is the
 * internal layout put straight through a password-keyed cipher, and translatekey moves a key
 * between blob and container. Cases that name a curve need the curve tables, which a global
 * environment loads before the first test.
 */
#include "pubkey/pkcs8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "digest/gost28147.h"
#include "digest/hash.h"
#include "pubkey/dstu_curves.h"
#include "pubkey/dstu_keygen.h"
#include "pubkey/key_encoding.h"
#include "support/test_support.h"
#include "support/vector_file.h"

namespace pkit {
namespace {

using test::Bytes;
using test::fromHex;
using test::toHex;

// Loads the curve tables once for the whole test program. An already filled table is left alone,
// and a failed start is fatal here, so googletest runs no tests without curves.
class Pkcs8Tables : public ::testing::Environment {
 public:
  void SetUp() override {
    if (dstuDefaultCurves().empty()) {
      ASSERT_TRUE(dstuTablesStart());
    }
  }
};
// The variable exists for its initialiser, which registers the environment before main runs.
// googletest takes ownership of the object and deletes it, so nothing here may.
const auto* const pkcs8Tables = ::testing::AddGlobalTestEnvironment(new Pkcs8Tables);

// Copies into a plain vector, which the googletest comparisons can compare and print.
Bytes bytesOf(const SecureBytes& s) {
  return Bytes(s.span().begin(), s.span().end());
}

// Takes its argument by value, so the caller's d stays in its original order. This is the step
// between big-endian d and the byte order of the container form.
Bytes reversed(Bytes v) {
  std::reverse(v.begin(), v.end());
  return v;
}

// "1.2.804.2.1.1.1.1.3.1.1.1.1", "1.2.804.2.1.1.1.1.3.1.1" and curve 6.
const std::string kOidBE = "060d2a862402010101010301010101";
const std::string kOidLE = "060b2a86240201010101030101";
const std::string kCurve6 = "060d2a862402010101010301010206";

// The members are initialised in declaration order and depend on it: v is read first, salt, iv and
// d come out of it, kdf needs salt, and both key forms need d.
struct KnownAnswer {
  std::map<std::string, std::string> v = test::VectorFile::keyValues("pkcs8_container.txt");
  SecureText password{u"password"};
  Bytes salt = fromHex(v["salt"]);
  Bytes iv = fromHex(v["iv"]);
  Bytes d = fromHex(v["d"]);
  // The last argument is the length of the salt, so it has to change together with the salt.
  Pbkdfua kdf{std::stoi(v["iterations"]), 32, salt, 32};
  // The key as the key-pair generator stores it, and as the container carries it.
  Bytes internalForm = fromHex(
      "3049020100"
      "3020" +
      kOidBE + "300f" + kCurve6 +
      "0422"
      "0220" +
      toHex(d));
  // Four bytes shorter than the internal form: the key identifier loses two bytes and the INTEGER
  // header 02 20 goes. The outer length therefore falls from 0x49 (73) to 0x45 (69).
  Bytes containerForm = fromHex(
      "3045020100"
      "301e" +
      kOidLE + "300f" + kCurve6 + "0420" + toHex(reversed(d)));
};

// No IV is passed and the result repeats: the same password and plaintext give the same blob. The
// tests that compare whole blobs after a round trip depend on that.
Bytes blobOf(const SecureText& password, const Bytes& pki) {
  TgostcipherCFB cipher(password.view(), Tgostcipher::kEncrypt);
  cipher.update(pki);
  return cipher.DoFinal();
}

// Salt and IV are given by the vector file, so each byte of the container can be predicted.
TEST(Pkcs8Container, KnownAnswerLayoutByteForByte) {
  KnownAnswer ka;
  Tpkcs8encryption enc(ka.kdf);
  Bytes container;
  int32_t len = 0;
  enc.encrypt(ka.password, ka.internalForm, ka.iv, container, len);
  // 255 is the outer header 30 81 fc (3 bytes) plus 0xfc = 252 bytes of content.
  ASSERT_EQ(len, 255);
  ASSERT_EQ(container.size(), 255u);
  // 02 02 27 10 is the iteration count 10000, and the prf identifier follows it directly: no
  // keyLength is written. The S-box is spelled out even though it is the default one. The
  // ciphertext length 0x47 = 71 is the container form's 69 bytes of content plus its two-byte
  // header.
  const Bytes expected = fromHex(
      "3081fc"
      "3081b0"
      "06092a864886f70d01050d"
      "3081a2"
      "3043"
      "06092a864886f70d01050c"
      "3036"
      "0420" +
      ka.v["salt"] +
      "02022710"
      "300e060a2a8624020101010101020500"
      "305b"
      "060b2a86240201010101010103"
      "304c"
      "0408" +
      ka.v["iv"] + "0440" + toHex(kDefaultDke) + "0447" + ka.v["ciphertext"]);
  EXPECT_EQ(toHex(container), toHex(expected));
  // The offsets of the PBKDF2 identifier, the encryption scheme and the ciphertext header.
  EXPECT_EQ(container[20], 0x30);
  // Each offset follows from the lengths before it: 20 = 3 + 3 + 11 + 3, then 20 + 2 + 0x43 = 89,
  // then 89 + 2 + 0x5b = 182, and 182 + 2 + 0x47 = 255 is the end.
  EXPECT_EQ(container[21], 0x43);
  EXPECT_EQ(container[89], 0x30);
  EXPECT_EQ(container[90], 0x5b);
  EXPECT_EQ(container[182], 0x04);
  EXPECT_EQ(container[183], 0x47);
  EXPECT_EQ(isEncryptedPrivateKeyInfo(container), 1);

  // The plaintext under the ciphertext is the container form.
  Tpkcs8encryption raw;
  // Mode 1 returns the decrypted bytes without converting them. In the default mode the internal
  // form would come back and hide what is really stored.
  raw.setCZOmode(1);
  SecureBytes plain;
  raw.decrypt(ka.password, container, plain);
  EXPECT_EQ(toHex(bytesOf(plain)), toHex(ka.containerForm));
}

// The reader starts with no parameters, so salt, iteration count and S-box checked at the end can
// have come from the container alone.
TEST(Pkcs8Container, KnownAnswerOpensToTheInternalForm) {
  KnownAnswer ka;
  Tpkcs8encryption enc(ka.kdf);
  Bytes container;
  int32_t len = 0;
  enc.encrypt(ka.password, ka.internalForm, ka.iv, container, len);

  Tpkcs8encryption reader;
  SecureBytes pki;
  reader.decrypt(ka.password, container, pki);
  EXPECT_EQ(bytesOf(pki), ka.internalForm);
  ASSERT_NE(reader.kdf(), nullptr);
  EXPECT_EQ(Bytes(reader.kdf()->saltBytes().begin(), reader.kdf()->saltBytes().end()), ka.salt);
  EXPECT_EQ(reader.kdf()->count(), 10000);
  // The length is 64 because the container spells the S-box out, although its value is the default
  // one. A container without an S-box gives 0.
  EXPECT_EQ(reader.sboxLength(), 64);
}

// The last argument of translatekey gives the direction: 0 turns a blob into a container, 1 turns
// a container into a blob.
TEST(Pkcs8Container, KnownBlobThroughAContainerAndBack) {
  KnownAnswer ka;
  const Bytes blob = fromHex(ka.v["blob"]);
  // Checks the blob helper itself against the stored vector, since later tests use it to make
  // their expected values.
  ASSERT_EQ(blobOf(ka.password, fromHex(ka.v["blob_plain"])), blob);
  Tpkcs8encryption enc(Pbkdfua(1, 32, ka.salt, 32));
  Bytes container, back;
  int32_t len = 0, backLen = 0;
  enc.translatekey(ka.password, blob, container, len, 0);
  SecureBytes plain;
  Tpkcs8encryption().decrypt(ka.password, container, plain);
  EXPECT_EQ(toHex(bytesOf(plain)), ka.v["blob_plain"]);  // no key identifier: not re-encoded
  enc.translatekey(ka.password, container, back, backLen, 1);
  EXPECT_EQ(toHex(back), ka.v["blob"]);
}

// openPrivateKey is not told which form it gets. Both inputs hold the same key, so both must come
// back as the same internal form.
TEST(OpenPrivateKey, EitherFormGivesTheInternalForm) {
  KnownAnswer ka;
  Tpkcs8encryption enc(ka.kdf);
  Bytes container;
  int32_t len = 0;
  enc.encrypt(ka.password, ka.internalForm, ka.iv, container, len);
  const Bytes blob = blobOf(ka.password, ka.internalForm);
  EXPECT_EQ(isEncryptedPrivateKeyInfo(blob), 0);

  EXPECT_EQ(bytesOf(openPrivateKey(ka.password, container)), ka.internalForm);
  EXPECT_EQ(bytesOf(openPrivateKey(ka.password, blob)), ka.internalForm);
  SecureBytes out;
  EXPECT_TRUE(tryOpenPrivateKey(ka.password, blob, out));
  EXPECT_EQ(bytesOf(out), ka.internalForm);
}

// Container and blob must fail with the same exception and the same text, so that a caller can
// treat both forms alike.
TEST(OpenPrivateKey, WrongPasswordRaisesTheDocumentedException) {
  KnownAnswer ka;
  // One iteration instead of the vector's 10000 keeps the repeated key derivations quick. The
  // count plays no part in what is tested.
  Tpkcs8encryption enc(Pbkdfua(1, 32, ka.salt, 32));
  Bytes container;
  int32_t len = 0;
  enc.encrypt(ka.password, ka.internalForm, ka.iv, container, len);
  const Bytes blob = blobOf(ka.password, ka.internalForm);
  const SecureText wrong(u"Password");
  for (const Bytes* key : std::vector<const Bytes*>{&container, &blob}) {
    try {
      (void)openPrivateKey(wrong, *key);
      ADD_FAILURE() << "opened with the wrong password";
    } catch (const Pkcs8exception& e) {
      EXPECT_STREQ(e.what(), "Cannot open the private key");
    }
    // The output starts out holding d, so finding it empty afterwards shows that a failed open
    // clears old contents and does not merely leave them.
    SecureBytes out(std::span<const uint8_t>(ka.d));
    EXPECT_FALSE(tryOpenPrivateKey(wrong, *key, out));
    EXPECT_TRUE(out.empty());
  }
  EXPECT_THROW((void)openPrivateKey(ka.password, Bytes{}), Pkcs8exception);
}

// ---- round trips and re-encoding ----

const Bytes kTestSbox = [] {
  // Byte i of each group of 16 has high nibble i and low nibble 15 - i: 0f, 1e, 2d and so on to
  // f0. Each nibble column thus takes all 16 values once per group.
  Bytes s(64);
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<uint8_t>(0x10 * (i % 16) + (15 - i % 16));
  return s;
}();

// The DSTU AlgorithmIdentifier of a default curve: named or explicit, either key OID.
Bytes dstuAlgId(int32_t index, bool named, bool internal, const Bytes& sbox) {
  // With an empty sbox the identifier is built without one of its own. Named curves need just the
  // index, explicit ones the curve's parameters as bytes.
  Bytes out;
  int32_t n = 0;
  if (named) {
    if (internal) {
      makeDstuAlgIdNamedBE(index, sbox, out, n);
    } else {
      makeDstuAlgIdNamedLE(index, sbox, out, n);
    }
  } else {
    TECurvebin curve;
    // EXPECT is used because the ASSERT macros need a function that returns void.
    EXPECT_TRUE(dstuCurveFromIndex(index, curve));
    Bytes ecb;
    int32_t ecbLen = 0;
    if (internal) {
      // Each explicit builder has its own source of curve bytes: curveToECBinary for the internal
      // form, encodeCurveParams for the container form. Keep the pairs together when changing
      // this.
      curveToECBinary(curve, ecb, ecbLen);
      makeDstuAlgIdExplicitBE(ecb, sbox, out, n);
    } else {
      encodeCurveParams(curve, curve.ecgf, ecb, ecbLen);
      makeDstuAlgIdExplicitLE(ecb, sbox, out, n);
    }
  }
  EXPECT_GT(n, 0);
  // The builders report the length through n. Trimming to it makes the vector's size the length of
  // the encoding, which privateKeyInfo relies on.
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// The key argument is the content of the private-key OCTET STRING. The caller picks the layout: a
// whole INTEGER element for the internal form, raw reversed bytes for the container form.
Bytes privateKeyInfo(const Bytes& algId, const Bytes& key) {
  Bytes out;
  int32_t n = 0;
  buildPrivateKeyInfo(algId, key, out, n);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// INTEGER d as the key-pair generator writes it (d big-endian, minimal).
Bytes integerOf(const Bytes& d) {
  // d must not be empty, as its first byte is read, and must not start with a zero byte. A set top
  // bit would make the INTEGER negative, so a 00 goes in front and is counted: 80 01 becomes 02 03
  // 00 80 01. The length is one byte, which holds up to 127 bytes including the pad.
  Bytes out = {0x02, static_cast<uint8_t>(d.size() + (d[0] & 0x80 ? 1 : 0))};
  if (d[0] & 0x80) out.push_back(0);
  return test::cat({out, d});
}

// One combination for the round-trip test: index picks the default curve, named chooses between
// its identifier and its written-out parameters, withSbox adds kTestSbox to the key's identifier.
struct CurveCase {
  int32_t index;
  bool named;
  bool withSbox;
};

// Test names and printed parameters: curve6_named_sbox, curve0_explicit.
std::string curveCaseText(const CurveCase& c) {
  // googletest accepts letters, digits and underscores in these names and needs them to be unique.
  // All three fields go into the text, so two different cases cannot share a name.
  return "curve" + std::to_string(c.index) + (c.named ? "_named" : "_explicit") +
         (c.withSbox ? "_sbox" : "");
}

// googletest finds this overload through the namespace of CurveCase, so it has to stay next to the
// type. Otherwise failures would show the raw bytes of the struct.
void PrintTo(const CurveCase& c, std::ostream* os) {
  *os << curveCaseText(c);
}

class Pkcs8RoundTrip : public ::testing::TestWithParam<CurveCase> {};

// Checks the two conversion functions on their own first, then the same change of form inside
// encryption, so a failure shows which layer broke.
TEST_P(Pkcs8RoundTrip, BlobToContainerToBlob) {
  const CurveCase c = GetParam();
  const Bytes sbox = c.withSbox ? kTestSbox : Bytes{};
  TECurvebin curve;
  ASSERT_TRUE(dstuCurveFromIndex(c.index, curve));
  // d one byte shorter than the order, top bit set: the internal INTEGER carries a 00 pad.
  const std::size_t len = (curve.ecgf.Fdegree + 7) / 8 - 1;
  // A field degree of 257, for example, gives (257 + 7) / 8 - 1 = 32 bytes.
  Bytes d(len);
  // The first byte is 0x80 | 11 = 0x8b, and the OR sets the top bit in each of the others too. No
  // byte is zero, so d keeps its length from whichever end it is read.
  for (std::size_t i = 0; i < len; ++i) d[i] = static_cast<uint8_t>(0x80 | (i * 37 + 11));
  const Bytes internal = privateKeyInfo(dstuAlgId(c.index, c.named, true, sbox), integerOf(d));
  const Bytes container = privateKeyInfo(dstuAlgId(c.index, c.named, false, sbox), reversed(d));

  SecureBytes converted;
  ASSERT_TRUE(dstuKeyToContainerForm(internal, converted));
  EXPECT_EQ(toHex(bytesOf(converted)), toHex(container));
  // The same output object is used for both directions, so the second call must replace the first
  // result, not add to it.
  ASSERT_TRUE(dstuKeyToInternalForm(container, converted));
  EXPECT_EQ(toHex(bytesOf(converted)), toHex(internal));

  const SecureText password(u"round trip");
  const Bytes blob = blobOf(password, internal);
  Tpkcs8encryption enc(Pbkdfua(1, 32, fromHex("a1a2a3a4a5a6a7a8"), 8));
  Bytes out;
  int32_t outLen = 0;
  enc.translatekey(password, blob, out, outLen, 0);
  ASSERT_EQ(isEncryptedPrivateKeyInfo(out), 1);
  EXPECT_EQ(bytesOf(openPrivateKey(password, out)), internal);

  // openPrivateKey has just shown the internal form. Reading in mode 1 shows that the encrypted
  // bytes themselves are in the container form.
  Tpkcs8encryption raw;
  raw.setCZOmode(1);
  SecureBytes plain;
  raw.decrypt(password, out, plain);
  EXPECT_EQ(bytesOf(plain), container);

  Bytes back;
  int32_t backLen = 0;
  // A new object does the way back: everything it needs besides the password is in the container.
  Tpkcs8encryption().translatekey(password, out, back, backLen, 1);
  EXPECT_EQ(back, blob);
  EXPECT_EQ(backLen, static_cast<int32_t>(blob.size()));
}

// Three curves, each named and explicit, each with and without an S-box: 12 cases. A further curve
// needs four more entries.
INSTANTIATE_TEST_SUITE_P(Curves, Pkcs8RoundTrip,
                         ::testing::Values(CurveCase{0, true, false}, CurveCase{0, true, true},
                                           CurveCase{0, false, false}, CurveCase{0, false, true},
                                           CurveCase{6, true, false}, CurveCase{6, true, true},
                                           CurveCase{6, false, false}, CurveCase{6, false, true},
                                           CurveCase{9, true, false}, CurveCase{9, true, true},
                                           CurveCase{9, false, false}, CurveCase{9, false, true}),
                         [](const auto& info) { return curveCaseText(info.param); });

TEST(Pkcs8Container, ReencodingDropsAndRestoresThePad) {
  const Bytes algBE = dstuAlgId(6, true, true, {});
  const Bytes algLE = dstuAlgId(6, true, false, {});
  // 02 03 00 80 01: value 80 01, container bytes 01 80; 01 80 ends above 7F, so back comes the 00.
  SecureBytes out;
  ASSERT_TRUE(dstuKeyToContainerForm(privateKeyInfo(algBE, fromHex("0203008001")), out));
  EXPECT_EQ(bytesOf(out), privateKeyInfo(algLE, fromHex("0180")));
  ASSERT_TRUE(dstuKeyToInternalForm(privateKeyInfo(algLE, fromHex("0180")), out));
  EXPECT_EQ(bytesOf(out), privateKeyInfo(algBE, fromHex("0203008001")));
  // The counterpart without a pad: 01 7f reversed is 7f 01, whose top bit is clear, so the INTEGER
  // is 02 02 7f 01 with no 00.
  ASSERT_TRUE(dstuKeyToInternalForm(privateKeyInfo(algLE, fromHex("017f")), out));
  EXPECT_EQ(bytesOf(out), privateKeyInfo(algBE, fromHex("02027f01")));
}

// Each converter changes keys in the form it converts from. Other algorithms, and keys already in
// the target form, count as success and come out unchanged.
TEST(Pkcs8Container, OnlyTheFormBeingLeftIsConverted) {
  Bytes rsaAlg;
  int32_t n = 0;
  algorithmIdWithNull("1.2.840.113549.1.1.1", rsaAlg, n);
  const Bytes rsa = privateKeyInfo(rsaAlg, fromHex("3003020101"));
  const Bytes internal = privateKeyInfo(dstuAlgId(6, true, true, {}), fromHex("020105"));
  const Bytes container = privateKeyInfo(dstuAlgId(6, true, false, {}), fromHex("05"));
  SecureBytes out;
  for (const Bytes& pki : {rsa, container}) {
    ASSERT_TRUE(dstuKeyToContainerForm(pki, out));
    EXPECT_EQ(bytesOf(out), pki);
  }
  for (const Bytes& pki : {rsa, internal}) {
    ASSERT_TRUE(dstuKeyToInternalForm(pki, out));
    EXPECT_EQ(bytesOf(out), pki);
  }
  // The kind is 1 for a key of another algorithm, 0 for a DSTU key in either form, and -1 when the
  // bytes do not parse as a PrivateKeyInfo.
  EXPECT_EQ(privateKeyInfoKind(rsa), 1);
  EXPECT_EQ(privateKeyInfoKind(internal), 0);
  EXPECT_EQ(privateKeyInfoKind(container), 0);
  EXPECT_EQ(privateKeyInfoKind(fromHex("0201")), -1);
  EXPECT_EQ(privateKeyInfoKind({}), -1);
  EXPECT_EQ(isEncryptedPrivateKeyInfo(rsa), 0);

  // A key that names neither a default curve nor an explicit one cannot be re-encoded.
  Bytes nullAlg;
  algorithmIdWithNull(std::string(kDstuKeyOidBE), nullAlg, n);
  EXPECT_FALSE(dstuKeyToContainerForm(privateKeyInfo(nullAlg, fromHex("020105")), out));
  // An empty key field is refused in both directions, even with a valid curve.
  EXPECT_FALSE(dstuKeyToContainerForm(privateKeyInfo(dstuAlgId(6, true, true, {}), {}), out));
  EXPECT_FALSE(dstuKeyToInternalForm(privateKeyInfo(dstuAlgId(6, true, false, {}), {}), out));
  // Before the refused conversions out held a key, so this also checks that a failure empties the
  // output.
  EXPECT_TRUE(out.empty());
}

// The default mode has to leave an RSA key alone, and mode 1 has to leave even a DSTU key in the
// internal form alone.
TEST(Pkcs8Container, KeysOfOtherAlgorithmsAndModeOnePassUnchanged) {
  const SecureText password(u"pass");
  Bytes rsaAlg;
  int32_t n = 0;
  algorithmIdWithNull("1.2.840.113549.1.1.1", rsaAlg, n);
  const Bytes rsa = privateKeyInfo(rsaAlg, fromHex("300602010102010302"));
  const Bytes internal = privateKeyInfo(dstuAlgId(6, true, true, {}), fromHex("020105"));
  Tpkcs8encryption enc(Pbkdfua(1, 32, fromHex("0102"), 2));
  Bytes container;
  int32_t len = 0;
  enc.encrypt(password, rsa, container, len);
  SecureBytes out;
  Tpkcs8encryption().decrypt(password, container, out);
  EXPECT_EQ(bytesOf(out), rsa);

  // From here on encrypt stores the internal form as it is, so this container differs in content
  // from what the default mode would write for the same key.
  enc.setCZOmode(1);
  enc.encrypt(password, internal, container, len);
  Tpkcs8encryption reader;
  reader.setCZOmode(1);
  reader.decrypt(password, container, out);
  EXPECT_EQ(bytesOf(out), internal);
  // Read in mode 0 the key still carries the internal form's identifier, so it stays as it is.
  Tpkcs8encryption().decrypt(password, container, out);
  EXPECT_EQ(bytesOf(out), internal);
}

// Follows what one object carries from call to call: its KDF parameters and S-box stay, its IV
// does not.
TEST(Pkcs8Container, StateBetweenCalls) {
  const SecureText password(u"pass");
  const Bytes pki = privateKeyInfo(dstuAlgId(6, true, true, {}), fromHex("020105"));
  Tpkcs8encryption enc(Pbkdfua(1, 32, fromHex("0102030405"), 5), kTestSbox);
  Bytes first, second;
  int32_t len = 0;
  enc.encrypt(password, pki, first, len);
  enc.encrypt(password, pki, second, len);
  EXPECT_NE(first, second);  // a fresh IV each time
  // The first 60 bytes hold the salt and the iteration count. With this 5-byte salt the IV starts
  // at offset 80, so the random part lies outside the compared range.
  EXPECT_EQ(Bytes(first.begin(), first.begin() + 60), Bytes(second.begin(), second.begin() + 60));

  // decrypt takes over the salt and the S-box; a copy keeps them.
  Tpkcs8encryption reader;
  EXPECT_EQ(reader.kdf(), nullptr);
  // Without a KDF from the constructor or from an earlier decrypt there is no salt to encrypt
  // with, and the call throws.
  EXPECT_THROW(reader.encrypt(password, pki, first, len), Pkcs8exception);
  SecureBytes out;
  reader.decrypt(password, second, out);
  EXPECT_EQ(bytesOf(out), pki);
  EXPECT_EQ(Bytes(reader.sbox().begin(), reader.sbox().end()), kTestSbox);
  Tpkcs8encryption copy(reader);
  Bytes third;
  // This overload takes the IV from the caller. It is eight bytes long, and all zeros are
  // accepted.
  copy.encrypt(password, pki, fromHex("0000000000000000"), third, len);
  EXPECT_EQ(Bytes(third.begin(), third.begin() + 60), Bytes(second.begin(), second.begin() + 60));
  EXPECT_EQ(bytesOf(openPrivateKey(password, third)), pki);
  // An S-box that is not 64 bytes long is turned down in the constructor, before any key is
  // handled.
  EXPECT_THROW(Tpkcs8encryption(Pbkdfua(), Bytes(63)), Pkcs8exception);
}

// This overload takes the password that opens the input first and the password for the output
// second.
TEST(Pkcs8Container, TranslationWithAChangeOfPassword) {
  const SecureText one(u"one"), two(u"two");
  const Bytes pki = privateKeyInfo(dstuAlgId(0, true, true, kTestSbox), fromHex("020105"));
  const Bytes blob = blobOf(one, pki);
  Tpkcs8encryption enc(Pbkdfua(1, 32, fromHex("0102"), 2));
  Bytes container, back;
  int32_t len = 0;
  enc.translatekey(one, two, blob, container, len, 0);
  EXPECT_EQ(bytesOf(openPrivateKey(two, container)), pki);
  // The old password must not open the result, which shows that the container was encrypted under
  // the new one.
  EXPECT_THROW((void)openPrivateKey(one, container), Pkcs8exception);
  // The value 7 selects the same direction as 1, container to blob.
  enc.translatekey(two, one, container, back, len, 7);
  EXPECT_EQ(back, blob);
}

TEST(OpenPrivateKey, ABlobThatLooksLikeTwoSequencesIsStillABlob) {
  // Under this password the ciphertext happens to begin 30 97 30.
  KnownAnswer ka;
  const SecureText password(u"key 108523");
  const Bytes blob = blobOf(password, ka.internalForm);
  // Pins the condition the test is built on: if the ciphertext began otherwise, the checks below
  // would pass without showing anything. Read as a DER length, 0x97 would announce 23 further
  // length bytes, so the 30s at offsets 0 and 2 must not be enough to call this a container.
  ASSERT_EQ(toHex(Bytes(blob.begin(), blob.begin() + 3)), "309730");
  EXPECT_EQ(isEncryptedPrivateKeyInfo(blob), 0);
  EXPECT_EQ(bytesOf(openPrivateKey(password, blob)), ka.internalForm);
}

// The system's own container form is told by its algorithm identifier alone: the containers
// written here and by the peer, also cut short behind it, are; a PBES2 container under another
// scheme, a PrivateKeyInfo, a blob and a truncated identifier are not.
TEST(OwnKeyContainer, ToldByItsAlgorithmIdentifier) {
  KnownAnswer ka;
  Tpkcs8encryption enc(ka.kdf);
  Bytes container;
  int32_t len = 0;
  enc.encrypt(ka.password, ka.internalForm, ka.iv, container, len);
  const auto peer = test::VectorFile::keyValues("pkcs8_peer.txt");
  std::ifstream file(test::dataPath("pkcs12/key_aes.p8"), std::ios::binary);
  const Bytes aes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  // Makes sure the file was found and is an encrypted container, so that the false expected for it
  // below comes from its scheme and not from missing data.
  ASSERT_EQ(isEncryptedPrivateKeyInfo(aes), 1);
  struct Case {
    const char* name;
    Bytes key;
    bool own;
  };
  // The algorithm identifier fills bytes 3 to 181 of the container. Cutting 10 bytes off the end
  // touches the ciphertext alone, while keeping 40 bytes stops inside the salt.
  const Case cases[] = {
      {"written here", container, true},
      {"written by the peer", fromHex(peer.at("bc1.container")), true},
      {"ciphertext cut short", Bytes(container.begin(), container.end() - 10), true},
      {"PBES2 with AES-256-CBC", aes, false},
      {"identifier cut short", Bytes(container.begin(), container.begin() + 40), false},
      {"a PrivateKeyInfo", ka.internalForm, false},
      {"a blob", blobOf(ka.password, ka.internalForm), false},
      {"nothing", Bytes{}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(isOwnKeyContainer(c.key), c.own) << c.name;
}

// Whether a password opens a container does not depend on the key inside: a DSTU 4145 key whose
// parameters this system cannot re-encode still opens with its password (openPrivateKey then
// refuses it), and no other password opens it.
TEST(OwnKeyContainer, OpensWithItsPasswordWhateverTheKey) {
  KnownAnswer ka;
  // The container form's key identifier over a NULL where the curve belongs.
  const Bytes pki = privateKeyInfo(fromHex("300f" + kOidLE + "0500"), Bytes(32, 0x42));
  Tpkcs8encryption enc(ka.kdf);
  // Mode 1 keeps encrypt from looking at the key, which has no curve to work with.
  enc.setCZOmode(1);
  Bytes container;
  int32_t len = 0;
  enc.encrypt(ka.password, pki, ka.iv, container, len);
  EXPECT_TRUE(isOwnKeyContainer(container));
  EXPECT_TRUE(containerOpensWith(ka.password, container));
  SecureBytes opened;
  // The password is right and decryption works, but the internal form cannot be built without a
  // curve, so opening the key fails where containerOpensWith succeeds.
  EXPECT_FALSE(tryOpenPrivateKey(ka.password, container, opened));
  EXPECT_FALSE(containerOpensWith(SecureText(u"passworD"), container));
  // Cut or foreign input gives false and not an exception: first a container one byte short, then
  // a plain PrivateKeyInfo.
  EXPECT_FALSE(containerOpensWith(ka.password, Bytes(container.begin(), container.end() - 1)));
  EXPECT_FALSE(containerOpensWith(ka.password, ka.internalForm));
}

// ---- malformed containers ----

// Tag, shortest length and content, in hex.
std::string tlv(const std::string& tag, const std::string& content) {
  // The content is hex text, so its length in bytes is half the number of characters, and the text
  // must have an even number of them.
  const std::size_t n = content.size() / 2;
  std::string len;
  // 100 bytes give the length 64, 200 bytes give 81 c8, and 300 bytes give 82 01 2c. Two length
  // bytes reach up to 65535.
  if (n >= 256)
    len = "82" + toHex(Bytes{static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  else if (n >= 128)
    len = "81" + toHex(Bytes{static_cast<uint8_t>(n)});
  else
    len = toHex(Bytes{static_cast<uint8_t>(n)});
  return tag + len + content;
}

const std::string kPbes2 = "06092a864886f70d01050d";
const std::string kHmacPrf = "300e060a2a8624020101010101020500";

// iterations and keyLength are complete INTEGER elements, tag included, so a test can pass odd
// ones or leave keyLength out. salt is bare content that gets its header here.
std::string kdfHex(const std::string& iterations = "020101", const std::string& keyLength = "",
                   const std::string& salt = "0102030405060708") {
  return tlv("30", "06092a864886f70d01050c" +
                       tlv("30", tlv("04", salt) + iterations + keyLength + kHmacPrf));
}

// An empty sboxHex leaves the IV alone in the parameter SEQUENCE. An empty ivHex drops the
// SEQUENCE itself, so with both empty just the scheme identifier remains.
std::string schemeHex(const std::string& ivHex = "0102030405060708",
                      const std::string& sboxHex = toHex(kDefaultDke)) {
  std::string params = ivHex.empty() ? "" : tlv("04", ivHex);
  const std::string sbox = sboxHex.empty() ? "" : tlv("04", sboxHex);
  return tlv("30",
             "060b2a86240201010101010103" + (ivHex.empty() ? sbox : tlv("30", params + sbox)));
}

// tlv computes all the lengths, so a part altered by a test still sits in a container whose outer
// lengths are right, and the refusal comes from that part.
Bytes containerOf(const std::string& kdf, const std::string& scheme,
                  const std::string& ciphertext = "00112233") {
  return fromHex(tlv("30", tlv("30", kPbes2 + tlv("30", kdf + scheme)) + tlv("04", ciphertext)));
}

TEST(Pkcs8Container, ReaderAcceptsWhatTheWriterWrites) {
  SecureBytes out;
  Tpkcs8encryption reader;
  // With mode 1 the decrypted bytes need not be a key, so four arbitrary ciphertext bytes will do.
  // CFB keeps the length: four in, four out.
  reader.setCZOmode(1);
  reader.decrypt(SecureText(u"x"), containerOf(kdfHex(), schemeHex()), out);
  EXPECT_EQ(out.size(), 4u);
  // keyLength given and below 32: the key is padded with zeros; the writer keeps keyLength.
  reader.decrypt(SecureText(u"x"), containerOf(kdfHex("020101", "020110"), schemeHex()), out);
  ASSERT_NE(reader.kdf(), nullptr);
  EXPECT_EQ(reader.kdf()->keylength(), 16);
  EXPECT_FALSE(reader.kdf()->pbes2());
  // No S-box in the scheme: the default S-box; no IV either: eight zero bytes.
  const Bytes pki = fromHex(
      "300a020100300506032a0304"
      "0400");
  for (const std::string& scheme : {schemeHex("0102030405060708", ""), schemeHex("", "")}) {
    const std::string iv = scheme == schemeHex("", "") ? "0000000000000000" : "0102030405060708";
    // The ciphertext is made here from the derived key, the expected IV and the cipher's default
    // S-box. The reader gets pki back only if it fills in the same values for the missing fields.
    SecureBytes key(32);
    Pbkdfua(1, 32, fromHex("0102030405060708"), 8).derivekeydata(SecureText(u"x"), key.span());
    TgostcipherCFB cipher(key.span(), Tgostcipher::kEncrypt, fromHex(iv));
    cipher.update(pki);
    const Bytes ct = cipher.DoFinal();
    Tpkcs8encryption r2;
    r2.decrypt(SecureText(u"x"), containerOf(kdfHex(), scheme, toHex(ct)), out);
    EXPECT_EQ(bytesOf(out), pki);
    // Zero tells that the container named no S-box and the default was used.
    EXPECT_EQ(r2.sboxLength(), 0);
  }
}

TEST(Pkcs8Container, MalformedContainersAreRefused) {
  // Two hex digits are one byte, so substr(2) makes 63 bytes out of 64 and an added "00" makes 65.
  const std::string sbox = toHex(kDefaultDke);
  // The values sit just outside the limits: 0x21 is 33, one more than the 32-byte key, and
  // 0x989681 is 10000001, with a leading 00 to keep it positive. The kdf row writes a length of 42
  // in the 0x81 form although one byte would hold it.
  const struct {
    const char* name;
    Bytes container;
  } rows[] = {
      {"keyLength 0", containerOf(kdfHex("020101", "020100"), schemeHex())},
      {"keyLength 33", containerOf(kdfHex("020101", "020121"), schemeHex())},
      {"keyLength -1", containerOf(kdfHex("020101", "0201ff"), schemeHex())},
      {"iteration count 0", containerOf(kdfHex("020100"), schemeHex())},
      {"iteration count -1", containerOf(kdfHex("0201ff"), schemeHex())},
      {"iteration count 10000001", containerOf(kdfHex("020400989681"), schemeHex())},
      {"IV of 7 bytes", containerOf(kdfHex(), schemeHex("01020304050607"))},
      {"IV of 9 bytes", containerOf(kdfHex(), schemeHex("010203040506070809"))},
      {"IV of 0 bytes", containerOf(kdfHex(), tlv("30", "060b2a86240201010101010103" +
                                                            tlv("30", "0400" + tlv("04", sbox))))},
      {"S-box of 63 bytes", containerOf(kdfHex(), schemeHex("0102030405060708", sbox.substr(2)))},
      {"S-box of 65 bytes", containerOf(kdfHex(), schemeHex("0102030405060708", sbox + "00"))},
      {"not PBES2",
       fromHex(tlv("30", tlv("30", "06092a864886f70d01050c" + tlv("30", kdfHex() + schemeHex())) +
                             tlv("04", "00")))},
      {"no encryptedData",
       fromHex(tlv("30", tlv("30", kPbes2 + tlv("30", kdfHex() + schemeHex()))))},
      {"no scheme", fromHex(tlv("30", tlv("30", kPbes2 + tlv("30", kdfHex())) + tlv("04", "00")))},
      {"kdf in the 0x81 form",
       fromHex(tlv("30", tlv("30", kPbes2 + tlv("30", "3081" + kdfHex().substr(2) + schemeHex())) +
                             tlv("04", "00")))},
      {"outer length in five bytes", fromHex("3085000000001030")},
      {"indefinite length", fromHex("3080" + tlv("30", kPbes2) + "0000")},
      {"empty", {}},
  };
  // All rows must give the same message, whichever field is at fault. A new reader per row lets
  // the check on kdf() show that a refused container leaves no parameters behind.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SecureBytes out;
    Tpkcs8encryption reader;
    try {
      reader.decrypt(SecureText(u"x"), row.container, out);
      ADD_FAILURE() << "read";
    } catch (const Pkcs8exception& e) {
      EXPECT_STREQ(e.what(), "malformed key container");
    }
    EXPECT_EQ(reader.kdf(), nullptr);
    EXPECT_THROW((void)openPrivateKey(SecureText(u"x"), row.container), Pkcs8exception);
  }
}

// Positions of the length bytes of every element, descending into SEQUENCEs.
void lengthPositions(const Bytes& der, std::size_t from, std::size_t to,
                     std::vector<std::size_t>& out) {
  // Expects well-formed DER with lengths in the one-byte, 0x81 or 0x82 form, since nothing is
  // checked against the end of the data.
  for (std::size_t at = from; at + 1 < to;) {
    const uint8_t tag = der[at];
    std::size_t len = der[at + 1], header = 2;
    if (len == 0x81)
      len = der[at + 2], header = 3;
    else if (len == 0x82)
      len = der[at + 2] * 256u + der[at + 3], header = 4;
    // Records the last length byte, the one with the lowest value: for 30 81 fb at offset 0 that
    // is offset 2. Adding 1 there lengthens the element by one byte.
    out.push_back(at + header - 1);
    if (tag == 0x30) lengthPositions(der, at + header, at + header + len, out);
    at += header + len;
  }
}

TEST(Pkcs8Container, TruncatedOrInflatedContainersEndInTheDocumentedError) {
  KnownAnswer ka;
  Tpkcs8encryption enc(Pbkdfua(1, 32, ka.salt, 32));
  Bytes container;
  int32_t len = 0;
  enc.encrypt(ka.password, ka.internalForm, ka.iv, container, len);
  // Runs from the empty prefix to the container less its last byte. Cuts inside the ciphertext
  // count as well, because the lengths in front still announce the missing bytes.
  for (std::size_t n = 0; n < container.size(); ++n) {
    const Bytes prefix(container.begin(), container.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_THROW((void)openPrivateKey(ka.password, prefix), Pkcs8exception) << n;
    Tpkcs8encryption reader;
    SecureBytes out;
    EXPECT_THROW(reader.decrypt(ka.password, prefix, out), Pkcs8exception) << n;
  }
  std::vector<std::size_t> positions;
  lengthPositions(container, 0, container.size(), positions);
  // Guards against a walk that stopped early and would leave the loop below with little to test.
  ASSERT_GT(positions.size(), 10u);
  // The prf AlgorithmIdentifier (16 bytes ending the PBKDF2 parameters) is not read: the prf is
  // always HMAC GOST 34.311, so its lengths are skipped here.
  const std::size_t prfStart = 20 + 2 + container[21] - 16;
  // Confirms the computed offset before it is used to leave out positions. It counts back 16 bytes
  // from the end of the PBKDF2 identifier, which starts at offset 20.
  ASSERT_EQ(toHex(Bytes(container.begin() + prfStart, container.begin() + prfStart + 16)),
            kHmacPrf);
  for (std::size_t pos : positions) {
    if (pos > prfStart && pos < prfStart + 16) continue;
    for (int delta : {1, 0x40}) {
      Bytes bumped = container;
      // The cast wraps at 256: an outer length of fb plus 0x40 becomes 3b, so some lengths shrink
      // instead of growing. Both must be refused.
      bumped[pos] = static_cast<uint8_t>(bumped[pos] + delta);
      EXPECT_THROW((void)openPrivateKey(ka.password, bumped), Pkcs8exception) << pos;
    }
  }
}

// ---- an independent implementation ----

// Containers written here, read back by Bouncy Castle (scripts/Pkcs8PeerFixture.java); the
// inputs are fixed, so encrypt must still write the committed bytes.
struct OurContainer {
  const char* name;
  std::u16string password;
  Bytes salt;
  int32_t iterations;
  Bytes iv;
  Bytes sbox;      // of the container; empty for the default
  Bytes internal;  // the key as it goes in
};

// These inputs belong to the stored files: a change to any of them alters the containers and
// breaks the comparison. The two keys differ on purpose in curve form and S-box, and in the pad:
// d6 starts with 8f and needs a 00, d9 starts with 01 and does not.
std::vector<OurContainer> ourContainers() {
  Bytes d6(32), d9(54);
  for (std::size_t i = 0; i < d6.size(); ++i) d6[i] = static_cast<uint8_t>(0x8f - 3 * i);
  for (std::size_t i = 0; i < d9.size(); ++i) d9[i] = static_cast<uint8_t>(0x01 + 5 * i);
  Bytes salt16(16), salt32(32);
  for (std::size_t i = 0; i < 16; ++i) salt16[i] = static_cast<uint8_t>(0xa0 + i);
  for (std::size_t i = 0; i < 32; ++i) salt32[i] = static_cast<uint8_t>(0x20 + 7 * i);
  return {
      {"ours1", u"peer password", salt16, 2048, fromHex("1112131415161718"), kTestSbox,
       privateKeyInfo(dstuAlgId(6, true, true, kTestSbox), integerOf(d6))},
      {"ours2",
       u"second",
       salt32,
       1,
       fromHex("f1f2f3f4f5f6f7f8"),
       {},
       privateKeyInfo(dstuAlgId(9, false, true, {}), integerOf(d9))},
  };
}

TEST(Pkcs8Peer, ContainersWrittenHereAreReadByThePeer) {
  const auto ours = test::VectorFile::keyValues("pkcs8_ours.txt");
  const auto peer = test::VectorFile::keyValues("pkcs8_peer.txt");
  for (const OurContainer& c : ourContainers()) {
    SCOPED_TRACE(c.name);
    const Pbkdfua kdf(c.iterations, 32, c.salt, static_cast<int32_t>(c.salt.size()));
    // An empty sbox stands for the default, so the constructor without an S-box argument is
    // chosen.
    Tpkcs8encryption enc = c.sbox.empty() ? Tpkcs8encryption(kdf) : Tpkcs8encryption(kdf, c.sbox);
    Bytes container;
    int32_t len = 0;
    enc.encrypt(SecureText(c.password), c.internal, c.iv, container, len);
    EXPECT_EQ(toHex(container), ours.at(std::string(c.name) + ".container"));
    SecureBytes containerForm;
    ASSERT_TRUE(dstuKeyToContainerForm(c.internal, containerForm));
    // The peer's plaintext is compared with the container form, not with the internal key that
    // went into encrypt.
    EXPECT_EQ(toHex(bytesOf(containerForm)), peer.at(std::string(c.name) + ".plaintext"));
    EXPECT_EQ(bytesOf(openPrivateKey(SecureText(c.password), container)), c.internal);
  }
}

TEST(Pkcs8Peer, ContainersWrittenByThePeerOpen) {
  const auto peer = test::VectorFile::keyValues("pkcs8_peer.txt");
  int opened = 0;
  for (const char* name : {"bc1", "bc2"}) {
    SCOPED_TRACE(name);
    const std::string n(name);
    const std::string pw = peer.at(n + ".password");
    // Widens the password byte by byte, which is right for ASCII text. Other characters in the
    // file would need real decoding.
    const SecureText password(std::u16string(pw.begin(), pw.end()));
    const Bytes container = fromHex(peer.at(n + ".container"));
    ASSERT_EQ(isEncryptedPrivateKeyInfo(container), 1);
    EXPECT_EQ(toHex(bytesOf(openPrivateKey(password, container))), peer.at(n + ".internal"));
    Tpkcs8encryption raw;
    raw.setCZOmode(1);
    SecureBytes plain;
    raw.decrypt(password, container, plain);
    EXPECT_EQ(toHex(bytesOf(plain)), peer.at(n + ".plaintext"));
    ++opened;
  }
  EXPECT_EQ(opened, 2);
}

}  // namespace
}  // namespace pkit
