// makepfx as a host calls it: liborlenta.so loaded with dlopen, the PFX it returns read back
// with the core's own PFX classes (linked into this test, not taken from the library).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "orlenta.h"
#include "pki/pkcs12_envelope.h"
#include "platform/text.h"
#include "pubkey/pbkdf.h"
#include "pubkey/pkcs8.h"
#include "support/test_support.h"
#include "support/vector_file.h"

namespace pkit {
namespace {

using test::Bytes;

using MakePfx = decltype(&::makepfx);

// Calls makepfx through its exported symbol and checks both the files it returns and the codes it
// refuses with. library() loads the shared object once, call() runs the export with a key
// container and a bundle, and expectOpens() decodes the result and compares it with what the Road
// for that bundle expects. Tests of refused input call the function pointer directly, because they
// need null pointers, odd lengths or a look at the raw output buffer.
class Library {
 public:
  Library() : handle_(dlopen(PKIT_ORLENTA_PATH, RTLD_NOW | RTLD_LOCAL)) {
    // A failed load or a missing symbol leaves fn_ null. Nothing is reported here; call() and the
    // tests check the pointer before they use it.
    if (handle_ != nullptr) fn_ = reinterpret_cast<MakePfx>(dlsym(handle_, "makepfx"));
  }
  ~Library() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  // A copy would close the same handle a second time in its destructor.
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  // The pointer is valid only while this object lives, since the destructor unloads the library.
  MakePfx makepfx() const { return fn_; }

 private:
  void* handle_;
  MakePfx fn_ = nullptr;
};

const Library& library() {
  // Loaded on first use and kept until the process ends, so function pointers taken from it stay
  // valid through all the tests.
  static const Library lib;
  return lib;
}

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Not a fatal assertion, because those need a function returning void. A missing file is
  // reported and then read as empty.
  EXPECT_TRUE(in.good()) << path;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes data(const std::string& name) {
  return readFile(test::dataPath(name));
}

// A key container written by the system (tests/data/pkcs8_ours.txt), password "peer password".
const Bytes& ours1() {
  static const Bytes c =
      test::fromHex(test::VectorFile::keyValues("pkcs8_ours.txt").at("ours1.container"));
  return c;
}

// The key of ours1 in a container under password, with a fixed salt and IV: the same bytes on
// every call. makepfx opens a container of this form with its password.
Bytes containerUnder(const std::u16string& password) {
  const SecureBytes key = openPrivateKey(SecureText(u"peer password"), ours1());
  const Bytes salt(16, 0x5A);
  const Pbkdfua kdf(2048, 32, salt, static_cast<int32_t>(salt.size()));
  Tpkcs8encryption enc(kdf);
  Bytes out;
  int32_t len = 0;
  enc.encrypt(SecureText(password), key.span(), Bytes(8, 0x3C), out, len);
  out.resize(static_cast<std::size_t>(len));
  return out;
}

// The container of most tests: the key under "pfx-test".
const Bytes& container() {
  static const Bytes c = containerUnder(u"pfx-test");
  return c;
}

struct Result {
  // The starting values show whether the export wrote its results: 99 is not among the codes these
  // tests expect, and -1 is no length.
  int32_t status = 99;
  int32_t length = -1;
  Bytes pfx;
};

// With withBuffer false the export gets a null output pointer. pfx is filled only on status 0 with
// a buffer; otherwise it stays empty and only status and length count.
Result call(const char* password, const Bytes& key, const Bytes& bundle, bool withBuffer = true) {
  MakePfx fn = library().makepfx();
  Result r;
  if (fn == nullptr) {
    ADD_FAILURE() << "makepfx not exported";
    return r;
  }
  Bytes out(MAKEPFX_CAPACITY, 0xEE);
  r.status = fn(password, key.data(), static_cast<int32_t>(key.size()), bundle.data(),
                static_cast<int32_t>(bundle.size()), withBuffer ? out.data() : nullptr, &r.length);
  if (r.status == 0 && withBuffer && r.length >= 0) {
    // The buffer has the full MAKEPFX_CAPACITY and is cut to the reported length, so the filler
    // bytes after the PFX do not reach the decoder.
    out.resize(static_cast<std::size_t>(r.length));
    r.pfx = out;
  }
  return r;
}

// What each bundle holds and what its PFX must carry.
struct Road {
  const char* bundle;
  std::vector<const char*> certs;  // the certificates expected in the bags, in order
  Bytes localKeyId;                // 32 bytes
};

// Fills up with zeros to 32 bytes, so a 20-byte identifier gets 12 zero bytes at the end. A longer
// one would be cut.
Bytes padded(Bytes id) {
  id.resize(32, 0);
  return id;
}

std::vector<Road> roads() {
  const Bytes ee = test::fromHex("828040DA8AF97D8BCEBC9E824B2C360A079FBD46");
  Bytes ski32(32);
  for (int i = 0; i < 32; ++i) ski32[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
  return {
      {"pkcs12/bundle1.der", {"x509/rsa_ee_v3.der"}, padded(ee)},
      {"pkcs12/bundle2.der", {"pkcs12/ski32.der", "x509/rsa_ca.der"}, ski32},
      {"pkcs12/bundle5.der",
       {"x509/rsa_ee_v3.der", "x509/rsa_ca.der", "x509/dsa_v3.der"},
       padded(ee)},
      {"pkcs12/bundle_ski200.der", {"x509/big_name.der"}, Bytes(32, 0x6B)},
      // A signed bundle whose signer is named by its key identifier (IMPLICIT [0]).
      {"pkcs12/bundle_keyid_signed.der",
       {"cms/rsa_signer.der"},
       padded(test::fromHex("C9837638F94383C8AF9E9B698B8F9DC374D3A497"))},
  };
}

void expectOpens(const Bytes& pfx, const char* password, const Road& road,
                 const Bytes& keyContainer = container()) {
  const SecureText pw(utf8ToText(std::string(password)));
  const tpkcs12envelope env(pfx, 0);
  EXPECT_EQ(env.version(), 3);
  EXPECT_TRUE(env.verifyintegrity(pw));
  EXPECT_FALSE(env.verifyintegrityPKCS8(pw));  // the two password forms differ
  ASSERT_NE(env.macdata(), nullptr);
  EXPECT_EQ(env.macdata()->pbkdf().count(), 10000);

  tpkcs12envdata key;
  env.getKey(key);
  EXPECT_EQ(key.pkcs8, keyContainer);
  EXPECT_EQ(key.pkcs8len, static_cast<int32_t>(keyContainer.size()));
  SecureBytes opened;
  EXPECT_TRUE(tryOpenPrivateKey(pw, key.pkcs8, opened));  // under the PFX's own password
  EXPECT_EQ(key.localkeyid, road.localKeyId);
  EXPECT_EQ(key.friendlyname, u"");

  ASSERT_EQ(env.getbagsnumber(pw), static_cast<int32_t>(road.certs.size()));
  for (std::size_t i = 0; i < road.certs.size(); ++i) {
    tpkcs12envdata cert;
    env.getcertandattrat(pw, cert, static_cast<int32_t>(i));
    EXPECT_EQ(cert.pkcs8, data(road.certs[i])) << road.bundle << " bag " << i;
    EXPECT_EQ(cert.localkeyidlen, 0);
    EXPECT_EQ(cert.friendlyname, u"");
  }
  tpkcs12envdata untouched;
  untouched.pkcs8len = 77;
  env.getcertandattrat(pw, untouched, static_cast<int32_t>(road.certs.size()));
  EXPECT_EQ(untouched.pkcs8len, 77);

  // The MAC and the encryption share one salt and count.
  const auto authSafe = env.getAuthenticatedsafe();
  const Pbkdfua* kdf = authSafe->contentinfoencrypteddata()->content().pbkdf();
  ASSERT_NE(kdf, nullptr);
  EXPECT_EQ(
      Bytes(kdf->saltBytes().begin(), kdf->saltBytes().end()),
      Bytes(env.macdata()->pbkdf().saltBytes().begin(), env.macdata()->pbkdf().saltBytes().end()));
  EXPECT_EQ(kdf->saltlength(), 32);
  EXPECT_EQ(kdf->count(), 10000);
}

TEST(MakePfx, BundlesGiveTheirFirstThreeCertificatesAndTheKeyIdentifier) {
  for (const Road& road : roads()) {
    SCOPED_TRACE(road.bundle);
    const Result r = call("pfx-test", container(), data(road.bundle));
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.pfx.size(), static_cast<std::size_t>(r.length));
    ASSERT_LE(r.length, MAKEPFX_CAPACITY);
    expectOpens(r.pfx, "pfx-test", road);
  }
}

TEST(MakePfx, PasswordsAreTextWhateverTheirBytes) {
  const Road road = roads()[1];
  // UTF-8, and Windows-1251 for bytes that are not UTF-8: the same text, the same keys; the
  // container under that text opens with either.
  const Bytes underText = containerUnder(u"Пароль");
  const Result utf8 =
      call("\xD0\x9F\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C", underText, data(road.bundle));
  ASSERT_EQ(utf8.status, 0);
  expectOpens(utf8.pfx, "Пароль", road, underText);
  const Result cp1251 = call("\xCF\xE0\xF0\xEE\xEB\xFC", underText, data(road.bundle));
  ASSERT_EQ(cp1251.status, 0);
  expectOpens(cp1251.pfx, "Пароль", road, underText);
  const Bytes underEmpty = containerUnder(u"");
  const Result empty = call(nullptr, underEmpty, data(road.bundle));
  ASSERT_EQ(empty.status, 0);
  expectOpens(empty.pfx, "", road, underEmpty);
}

TEST(MakePfx, NullOutputBufferReportsTheLengthOnly) {
  const Bytes bundle = data("pkcs12/bundle2.der");
  const Result sized = call("pfx-test", container(), bundle, false);
  EXPECT_EQ(sized.status, 0);
  const Result full = call("pfx-test", container(), bundle);
  EXPECT_EQ(full.status, 0);
  EXPECT_EQ(sized.length, full.length);  // salt and IV have fixed sizes
}

TEST(MakePfx, TwoCallsGiveDifferentFilesThatBothOpen) {
  const Road road = roads()[0];
  const Result a = call("pfx-test", container(), data(road.bundle));
  const Result b = call("pfx-test", container(), data(road.bundle));
  ASSERT_EQ(a.status, 0);
  ASSERT_EQ(b.status, 0);
  // Equal files would mean that the salt and the IV did not change between calls.
  EXPECT_NE(a.pfx, b.pfx);
  expectOpens(a.pfx, "pfx-test", road);
  expectOpens(b.pfx, "pfx-test", road);
}

// A bundle whose first certificate's body is no longer a SEQUENCE: the SignedData reads, the
// certificate does not.
Bytes bundleWithBrokenCertificate() {
  Bytes bundle = data("pkcs12/bundle1.der");
  const Bytes cert = data("x509/rsa_ee_v3.der");
  const auto at = std::search(bundle.begin(), bundle.end(), cert.begin(), cert.end());
  EXPECT_NE(at, bundle.end());
  // The outer SEQUENCE header takes four bytes (30 82 and two length bytes, for a content of 256
  // to 65535 bytes), so index 4 is the tag of the certificate body. 0x31 is the tag of a SET. No
  // length changes, so the structures around the certificate still read.
  at[4] = 0x31;
  return bundle;
}

TEST(MakePfx, RefusedInputsGiveTheirCodes) {
  const Bytes ok = data("pkcs12/bundle1.der");
  struct Case {
    const char* name;
    Bytes key;
    Bytes bundle;
    int32_t status;
  };
  const Case cases[] = {
      {"bare certificate", container(), data("x509/rsa_ee_v3.der"), -1},
      {"the key container as bundle", container(), container(), -1},
      {"empty bundle", container(), {}, -1},
      {"truncated bundle", container(), Bytes(ok.begin(), ok.end() - 1), -1},
      {"too large", container(), data("pkcs12/bundle_too_large.der"), -2},
      {"no certificate", container(), data("pkcs12/bundle_empty.der"), -3},
      {"first certificate without extensions", container(), data("pkcs12/bundle_no_extensions.der"),
       -3},
      {"first certificate without key identifier", container(), data("pkcs12/bundle_no_ski.der"),
       -3},
      {"signed by key identifier, no certificate", container(),
       data("pkcs12/bundle_keyid_nocerts.der"), -3},
      {"empty key container", {}, ok, -4},
      {"undecodable certificate", container(), bundleWithBrokenCertificate(), -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakePfx fn = library().makepfx();
    ASSERT_NE(fn, nullptr);
    Bytes out(MAKEPFX_CAPACITY, 0xEE);
    int32_t length = -1;
    EXPECT_EQ(fn("pfx-test", c.key.empty() ? nullptr : c.key.data(),
                 static_cast<int32_t>(c.key.size()), c.bundle.empty() ? nullptr : c.bundle.data(),
                 static_cast<int32_t>(c.bundle.size()), out.data(), &length),
              c.status);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(out, Bytes(MAKEPFX_CAPACITY, 0xEE));  // nothing written
  }
}

// The container's first ciphertext byte changed: what it decrypts to no longer reads as a key.
Bytes withCiphertextChanged(Bytes key) {
  // The last element: 04 n or 04 81 n, running to the end.
  for (std::size_t i = 0; i + 3 < key.size(); ++i) {
    const std::size_t header = key[i + 1] == 0x81 ? 3 : 2;
    if (key[i] == 0x04 && key[i + header - 1] == key.size() - i - header) {
      key[i + header] ^= 0x01;
      return key;
    }
  }
  ADD_FAILURE() << "no ciphertext found";
  return key;
}

// A container of the system's own form goes in only when the password opens it; key bytes of
// any other form cannot be opened here and go in as they are, whatever the password.
TEST(MakePfx, OwnFormContainerMustOpenWithThePassword) {
  const Bytes bundle = data("pkcs12/bundle1.der");
  struct Case {
    const char* name;
    Bytes key;
    const char* password;
    int32_t status;
  };
  const Case cases[] = {
      {"own form, its password", container(), "pfx-test", 0},
      {"own form, another password", container(), "pfx-tesT", -4},
      {"own form, the empty password", container(), nullptr, -4},
      {"own form under another password than the PFX's", ours1(), "pfx-test", -4},
      {"the same under its own password", ours1(), "peer password", 0},
      {"own form, ciphertext changed", withCiphertextChanged(container()), "pfx-test", -4},
      {"own form, cut short", Bytes(container().begin(), container().end() - 10), "pfx-test", -4},
      {"another scheme (PBES2 with AES-256-CBC)", data("pkcs12/key_aes.p8"), "pfx-test", 0},
      {"an unencrypted PrivateKeyInfo", data("cms/rsa_signer_key.der"), "pfx-test", 0},
      {"a SEQUENCE of no key form", test::fromHex("30 03 02 01 05"), "pfx-test", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = call(c.password, c.key, bundle);
    ASSERT_EQ(r.status, c.status);
    if (c.status != 0) {
      EXPECT_EQ(r.length, 0);
      continue;
    }
    const tpkcs12envelope env(r.pfx, 0);
    EXPECT_TRUE(env.verifyintegrity(SecureText(utf8ToText(c.password))));
    tpkcs12envdata key;
    env.getKey(key);
    EXPECT_EQ(key.pkcs8, c.key);  // byte for byte, whatever its form
  }
}

TEST(MakePfx, RefusedArgumentsGiveTheirCodes) {
  MakePfx fn = library().makepfx();
  ASSERT_NE(fn, nullptr);
  const Bytes bundle = data("pkcs12/bundle1.der");
  const Bytes key = containerUnder(u"p");
  const auto keyLen = static_cast<int32_t>(key.size());
  const auto bundleLen = static_cast<int32_t>(bundle.size());
  int32_t length = -1;
  EXPECT_EQ(fn("p", nullptr, keyLen, bundle.data(), bundleLen, nullptr, &length), -4);
  EXPECT_EQ(fn("p", key.data(), 0, bundle.data(), bundleLen, nullptr, &length), -4);
  EXPECT_EQ(fn("p", key.data(), -1, bundle.data(), bundleLen, nullptr, &length), -4);
  EXPECT_EQ(fn("p", key.data(), keyLen, nullptr, bundleLen, nullptr, &length), -1);
  EXPECT_EQ(fn("p", key.data(), keyLen, bundle.data(), -1, nullptr, &length), -1);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(fn("p", key.data(), keyLen, bundle.data(), bundleLen, nullptr, nullptr), -5);
}

// Any changed byte of a PFX either stops it from reading or fails its MAC check.
TEST(MakePfx, ATamperedByteAnywhereFailsTheMacCheck) {
  const Result r = call("pfx-test", container(), data("pkcs12/bundle1.der"));
  ASSERT_EQ(r.status, 0);
  const SecureText pw(u"pfx-test");
  // The unchanged file must verify first, or the loop below would pass for the wrong reason.
  ASSERT_TRUE(tpkcs12envelope(r.pfx, 0).verifyintegrity(pw));
  for (std::size_t i = 0; i < r.pfx.size(); ++i) {
    Bytes bad = r.pfx;
    bad[i] ^= 0x01;
    bool verified = false;
    // A cmsexception counts as detection, since the changed file did not read. Any other exception
    // type leaves the loop and fails the test.
    try {
      verified = tpkcs12envelope(bad, 0).verifyintegrity(pw);
    } catch (const cmsexception&) {
    }
    EXPECT_FALSE(verified) << "byte " << i;
  }
}

// Writes the PFX fixtures of tests/data/pkcs12 (see scripts/gen_pfx_fixtures.sh).
TEST(MakePfx, DISABLED_WriteFixtures) {
  const char* dir = std::getenv("PKIT_PFX_OUT");
  ASSERT_NE(dir, nullptr);
  struct Fixture {
    const char* file;
    const char* password;
    const char* bundle;
  };
  const Fixture fixtures[] = {
      {"pfx_bundle1.p12", "pfx-test", "pkcs12/bundle1.der"},
      {"pfx_bundle2.p12", "Пароль", "pkcs12/bundle2.der"},
      {"pfx_bundle5.p12", "", "pkcs12/bundle5.der"},
  };
  for (const Fixture& f : fixtures) {
    const Result r = call(f.password, containerUnder(utf8ToText(f.password)), data(f.bundle));
    ASSERT_EQ(r.status, 0);
    std::ofstream out(std::string(dir) + "/" + f.file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(r.pfx.data()),
              static_cast<std::streamsize>(r.pfx.size()));
  }
}

}  // namespace
}  // namespace pkit
