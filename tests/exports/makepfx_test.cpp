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
#include "support/test_support.h"
#include "support/vector_file.h"

namespace pkit {
namespace {

using test::Bytes;

using MakePfx = decltype(&::makepfx);

class Library {
 public:
  Library() : handle_(dlopen(PKIT_ORLENTA_PATH, RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ != nullptr) fn_ = reinterpret_cast<MakePfx>(dlsym(handle_, "makepfx"));
  }
  ~Library() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  MakePfx makepfx() const { return fn_; }

 private:
  void* handle_;
  MakePfx fn_ = nullptr;
};

const Library& library() {
  static const Library lib;
  return lib;
}

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes data(const std::string& name) {
  return readFile(test::dataPath(name));
}

// A key container written by the system (tests/data/pkcs8_ours.txt).
const Bytes& container() {
  static const Bytes c =
      test::fromHex(test::VectorFile::keyValues("pkcs8_ours.txt").at("ours1.container"));
  return c;
}

struct Result {
  int32_t status = 99;
  int32_t length = -1;
  Bytes pfx;
};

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

void expectOpens(const Bytes& pfx, const char* password, const Road& road) {
  const SecureText pw(utf8ToText(std::string(password)));
  const tpkcs12envelope env(pfx, 0);
  EXPECT_EQ(env.version(), 3);
  EXPECT_TRUE(env.verifyintegrity(pw));
  EXPECT_FALSE(env.verifyintegrityPKCS8(pw));  // the two password forms differ
  ASSERT_NE(env.macdata(), nullptr);
  EXPECT_EQ(env.macdata()->pbkdf().count(), 10000);

  tpkcs12envdata key;
  env.getKey(key);
  EXPECT_EQ(key.pkcs8, container());
  EXPECT_EQ(key.pkcs8len, static_cast<int32_t>(container().size()));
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
  // UTF-8, and Windows-1251 for bytes that are not UTF-8: the same text, the same keys.
  const Result utf8 =
      call("\xD0\x9F\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C", container(), data(road.bundle));
  ASSERT_EQ(utf8.status, 0);
  expectOpens(utf8.pfx, "Пароль", road);
  const Result cp1251 = call("\xCF\xE0\xF0\xEE\xEB\xFC", container(), data(road.bundle));
  ASSERT_EQ(cp1251.status, 0);
  expectOpens(cp1251.pfx, "Пароль", road);
  const Result empty = call(nullptr, container(), data(road.bundle));
  ASSERT_EQ(empty.status, 0);
  expectOpens(empty.pfx, "", road);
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

TEST(MakePfx, RefusedArgumentsGiveTheirCodes) {
  MakePfx fn = library().makepfx();
  ASSERT_NE(fn, nullptr);
  const Bytes bundle = data("pkcs12/bundle1.der");
  const Bytes& key = container();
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
  ASSERT_TRUE(tpkcs12envelope(r.pfx, 0).verifyintegrity(pw));
  for (std::size_t i = 0; i < r.pfx.size(); ++i) {
    Bytes bad = r.pfx;
    bad[i] ^= 0x01;
    bool verified = false;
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
    const Result r = call(f.password, container(), data(f.bundle));
    ASSERT_EQ(r.status, 0);
    std::ofstream out(std::string(dir) + "/" + f.file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(r.pfx.data()),
              static_cast<std::streamsize>(r.pfx.size()));
  }
}

}  // namespace
}  // namespace pkit
