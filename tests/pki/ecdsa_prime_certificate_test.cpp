#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "der/codec_helpers.h"
#include "der/reader.h"
#include "pki/certificate.h"
#include "pubkey/ecdsa_prime.h"
#include "support/test_support.h"

namespace pkit {
namespace {

using test::Bytes;

Bytes readCertificate(const std::string& name) {
  std::ifstream in(test::dataPath("x509/" + name), std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The signed body of a certificate: its first element.
Bytes tbsOf(const Bytes& cert) {
  der::DerReader seq(std::span<const uint8_t>{});
  der::DerElement tbs;
  EXPECT_TRUE(der::openSequence(cert, 0, seq) && der::takeElement(seq, tbs));
  return Bytes(tbs.whole.begin(), tbs.whole.end());
}

// OpenSSL's self-signed P-256 certificate (scripts/gen_x509_fixtures.sh) verifies under the key
// it carries; a certificate whose key is on a binary curve or is RSA is refused.
TEST(PrimeEcdsaCertificate, VerifiesASelfSignedP256Certificate) {
  const Bytes der = readCertificate("p256_v1.der");
  const TX509Certificate cert(der, 0);
  TECDSAPrimesignaturesha256 verifier(cert);
  EXPECT_EQ(verifier.outputDataLen(), 0);
  TECDSAPrimesignaturesha256 fromKeyInfo(cert.publicKeyInfo());
  EXPECT_EQ(ICompare(verifier.getPublickey().X, fromKeyInfo.getPublickey().X), 0);
  verifier.update(tbsOf(der));
  const auto sig = cert.signatureValue();
  EXPECT_EQ(verifier.verify(Bytes(sig.begin(), sig.end())), 0);

  Bytes changed = tbsOf(der);
  changed.back() ^= 1;
  fromKeyInfo.update(changed);
  EXPECT_EQ(fromKeyInfo.verify(Bytes(sig.begin(), sig.end())), 1);

  for (const char* other : {"k233_v1.der", "rsa_ca.der"}) {
    const TX509Certificate c(readCertificate(other), 0);
    test::expectMessage<primeecdsaexception>([&] { TECDSAPrimesignature s(c); },
                                             "Cannot initialize ecdsa verification");
  }
}

}  // namespace
}  // namespace pkit
