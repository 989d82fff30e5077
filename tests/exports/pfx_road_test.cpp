// The whole road of the orlenta exports as a subscriber walks it: a key pair with its request
// (generatekeypairwithrequest), a certificate issued for the request by a small test CA built
// here on the core classes (its own key pair made by the same export), the CA's SignedData
// bundle, and the PFX of key and certificates (makepfx), which opens with the password: the MAC
// verifies, the key bag opens as the subscriber's key and the certificate verifies under the
// CA's.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "der/extension_list.h"
#include "der/key_identifier_extensions.h"
#include "orlenta.h"
#include "pki/certificate.h"
#include "pki/pkcs12_envelope.h"
#include "pki/request.h"
#include "pki/signed_data.h"
#include "platform/text.h"
#include "pubkey/oids.h"
#include "pubkey/pkcs8.h"
#include "support/signing_support.h"

namespace pkit {
namespace {

using test::Bytes;

template <typename Fn>
Fn exported(const char* name) {
  void* handle = dlopen(PKIT_ORLENTA_PATH, RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(handle, nullptr) << dlerror();
  return handle ? reinterpret_cast<Fn>(dlsym(handle, name)) : nullptr;
}

struct KeyPair {
  Bytes container;
  Bytes request;
};

KeyPair keyPair(const char* password, const char* commonName) {
  static const auto fn =
      exported<decltype(&generatekeypairwithrequest)>("generatekeypairwithrequest");
  KeyPair k;
  if (fn == nullptr) {
    ADD_FAILURE() << "generatekeypairwithrequest not exported";
    return k;
  }
  std::array<const char*, 22> name{};
  name[0] = commonName;
  name[13] = "Test";
  k.container.resize(ORLENTA_KEYPAIR_OUTPUT_CAPACITY);
  k.request.resize(ORLENTA_KEYPAIR_OUTPUT_CAPACITY);
  int32_t keyLen = 0, requestLen = 0;
  EXPECT_EQ(fn(password, name.data(), "", "", "", "", k.container.data(), &keyLen, k.request.data(),
               &requestLen),
            0);
  k.container.resize(static_cast<std::size_t>(keyLen));
  k.request.resize(static_cast<std::size_t>(requestLen));
  return k;
}

Bytes der(const TX509Certificate& c) {
  Bytes out;
  int32_t len = 0;
  c.getEncoded(out, 0, len);
  out.resize(static_cast<std::size_t>(len));
  return out;
}

// The test CA: a certificate for the request, with the request's subject, key and extensions
// (its subject key identifier among them), signed with the CA's key container.
TX509Certificate issue(uint32_t serial, const der::TDistinguishedName& issuer,
                       const KeyPair& subject, const SecureText& caPassword,
                       const Bytes& caContainer) {
  const TX509Request request(subject.request, 0);
  TX509Certificate c =
      test::unsignedCertificate(serial, kOidDstu4145Gost34311, issuer, request.subject(),
                                request.subjectPublicKeyInfo(), request.extensions());
  EXPECT_EQ(c.sign(caPassword, caContainer), 0);
  return c;
}

TEST(PfxRoad, KeyPairCertificateBundlePfxAndBack) {
  const SecureText caPassword(u"ca password");
  const KeyPair ca = keyPair("ca password", "Test CA");
  const TX509Request caRequest(ca.request, 0);
  const TX509Certificate caCert = issue(1, caRequest.subject(), ca, caPassword, ca.container);
  ASSERT_EQ(caCert.verify(caCert), 0);

  const char* password = "пароль абонента";
  const KeyPair subscriber = keyPair(password, "Абонент");
  const TX509Certificate cert = issue(2, caCert.subject(), subscriber, caPassword, ca.container);
  ASSERT_EQ(cert.verify(caCert), 0);

  TsignedData bundle(tplaindata::kNoContent);
  bundle.addCertificate(cert);
  bundle.addCertificate(caCert);
  Bytes bundleDer;
  int32_t bundleLen = 0;
  bundle.encode(bundleDer, 0, bundleLen);
  bundleDer.resize(static_cast<std::size_t>(bundleLen));

  static const auto makepfxFn = exported<decltype(&makepfx)>("makepfx");
  ASSERT_NE(makepfxFn, nullptr);
  Bytes pfx(MAKEPFX_CAPACITY);
  int32_t pfxLen = 0;
  // Under any other password the container does not open: no PFX whose key needs another.
  EXPECT_EQ(makepfxFn("ca password", subscriber.container.data(),
                      static_cast<int32_t>(subscriber.container.size()), bundleDer.data(),
                      bundleLen, pfx.data(), &pfxLen),
            -4);
  EXPECT_EQ(pfxLen, 0);
  ASSERT_EQ(makepfxFn(password, subscriber.container.data(),
                      static_cast<int32_t>(subscriber.container.size()), bundleDer.data(),
                      bundleLen, pfx.data(), &pfxLen),
            0);
  pfx.resize(static_cast<std::size_t>(pfxLen));

  const SecureText pw(utf8ToText(std::string(password)));
  const tpkcs12envelope env(pfx, 0);
  ASSERT_TRUE(env.verifyintegrity(pw));
  tpkcs12envdata key;
  env.getKey(key);
  EXPECT_EQ(key.pkcs8, subscriber.container);
  Bytes keyId = cert.extensions()->SubjectKeyIdentifier()->keyID();
  keyId.resize(32, 0);
  EXPECT_EQ(key.localkeyid, keyId);
  SecureBytes opened;
  EXPECT_TRUE(tryOpenPrivateKey(pw, key.pkcs8, opened));

  ASSERT_EQ(env.getbagsnumber(pw), 2);
  Bytes first, second;
  int32_t len = 0;
  env.getCertAt(pw, first, len, 0);
  env.getCertAt(pw, second, len, 1);
  EXPECT_EQ(first, der(cert));
  EXPECT_EQ(second, der(caCert));
  EXPECT_EQ(TX509Certificate(first, 0).verify(TX509Certificate(second, 0)), 0);
}

}  // namespace
}  // namespace pkit
