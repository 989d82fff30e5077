#include "pubkey/pkcs8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "digest/gost28147.h"
#include "digest/hash.h"
#include "pubkey/dstu_curves.h"
#include "pubkey/dstu_keygen.h"
#include "pubkey/key_encoding.h"
#include "support/test_support.h"

namespace pkit {
namespace {

using test::Bytes;
using test::fromHex;
using test::toHex;

class Pkcs8Tables : public ::testing::Environment {
 public:
  void SetUp() override {
    if (dstuDefaultCurves().empty()) {
      ASSERT_TRUE(dstuTablesStart());
    }
  }
};
const auto* const pkcs8Tables = ::testing::AddGlobalTestEnvironment(new Pkcs8Tables);

Bytes bytesOf(const SecureBytes& s) {
  return Bytes(s.span().begin(), s.span().end());
}

Bytes reversed(Bytes v) {
  std::reverse(v.begin(), v.end());
  return v;
}

// "1.2.804.2.1.1.1.1.3.1.1.1.1", "1.2.804.2.1.1.1.1.3.1.1" and curve 6.
const std::string kOidBE = "060d2a862402010101010301010101";
const std::string kOidLE = "060b2a86240201010101030101";
const std::string kCurve6 = "060d2a862402010101010301010206";

struct KnownAnswer {
  std::map<std::string, std::string> v = test::readKeyValues("pkcs8_container.txt");
  SecureText password{u"password"};
  Bytes salt = fromHex(v["salt"]);
  Bytes iv = fromHex(v["iv"]);
  Bytes d = fromHex(v["d"]);
  Pbkdfua kdf{std::stoi(v["iterations"]), 32, salt, 32};
  // The key as the key-pair generator stores it, and as the container carries it.
  Bytes internalForm = fromHex(
      "3049020100"
      "3020" +
      kOidBE + "300f" + kCurve6 +
      "0422"
      "0220" +
      toHex(d));
  Bytes containerForm = fromHex(
      "3045020100"
      "301e" +
      kOidLE + "300f" + kCurve6 + "0420" + toHex(reversed(d)));
};

Bytes blobOf(const SecureText& password, const Bytes& pki) {
  TgostcipherCFB cipher(password.view(), Tgostcipher::kEncrypt);
  cipher.update(pki);
  return cipher.DoFinal();
}

TEST(Pkcs8Container, KnownAnswerLayoutByteForByte) {
  KnownAnswer ka;
  Tpkcs8encryption enc(ka.kdf);
  Bytes container;
  int32_t len = 0;
  enc.encrypt(ka.password, ka.internalForm, ka.iv, container, len);
  ASSERT_EQ(len, 255);
  ASSERT_EQ(container.size(), 255u);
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
  EXPECT_EQ(container[21], 0x43);
  EXPECT_EQ(container[89], 0x30);
  EXPECT_EQ(container[90], 0x5b);
  EXPECT_EQ(container[182], 0x04);
  EXPECT_EQ(container[183], 0x47);
  EXPECT_EQ(isEncryptedPrivateKeyInfo(container), 1);

  // The plaintext under the ciphertext is the container form.
  Tpkcs8encryption raw;
  raw.setCZOmode(1);
  SecureBytes plain;
  raw.decrypt(ka.password, container, plain);
  EXPECT_EQ(toHex(bytesOf(plain)), toHex(ka.containerForm));
}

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
  EXPECT_EQ(reader.sboxLength(), 64);
}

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

TEST(OpenPrivateKey, WrongPasswordRaisesTheDocumentedException) {
  KnownAnswer ka;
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
    SecureBytes out(std::span<const uint8_t>(ka.d));
    EXPECT_FALSE(tryOpenPrivateKey(wrong, *key, out));
    EXPECT_TRUE(out.empty());
  }
  EXPECT_THROW((void)openPrivateKey(ka.password, Bytes{}), Pkcs8exception);
}

}  // namespace
}  // namespace pkit
