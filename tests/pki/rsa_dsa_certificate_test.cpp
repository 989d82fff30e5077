// RSA and DSA verifiers made from OpenSSL-issued certificates check those certificates'
// signatures over their original bodies.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "pki/certificate.h"
#include "pubkey/dl_signature.h"
#include "pubkey/rsa_signature.h"
#include "support/test_support.h"

namespace pkit {
namespace {

using test::Bytes;

// A missing file is not reported here; it yields no bytes, and the certificate constructor is then
// given empty input.
Bytes certificateFile(const std::string& name) {
  std::ifstream in(test::dataPath("x509/" + name), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Feeds the body as issued and checks the certificate's own signature value; 0 means a match. The
// verifier gathers input through update(), so the test makes a new one for each check.
int32_t verifyCertificate(TPKsignature& verifier, const TX509Certificate& c) {
  verifier.update(c.tbs());
  return verifier.verify(c.signatureValue());
}

TEST(RsaDsaCertificates, IssuerCertificatesVerifyWhatTheyIssued) {
  const TX509Certificate ca(certificateFile("rsa_ca.der"), 0);
  const TX509Certificate eeV3(certificateFile("rsa_ee_v3.der"), 0);
  const TX509Certificate eeV1(certificateFile("rsa_ee_v1.der"), 0);
  const TX509Certificate dsaV1(certificateFile("dsa_v1.der"), 0);

  Trsasignaturesha256 self(ca);
  EXPECT_EQ(verifyCertificate(self, ca), 0);
  Trsasignaturesha256 fromCa(ca);
  EXPECT_EQ(verifyCertificate(fromCa, eeV3), 0);
  // This certificate needs the SHA-1 class, although the CA key is the one already used above.
  TRSASignature sha1FromCa(ca);
  EXPECT_EQ(verifyCertificate(sha1FromCa, eeV1), 0);
  // The end entity's own key did not sign its certificate.
  Trsasignaturesha256 notIssuer(eeV3);
  EXPECT_NE(verifyCertificate(notIssuer, eeV3), 0);

  Tdsasignature dsa(dsaV1);
  // This is the plain DSA key OID, not one that also names a digest.
  EXPECT_EQ(dsa.algorithmOID(), "1.2.840.10040.4.1");
  EXPECT_EQ(verifyCertificate(dsa, dsaV1), 0);

  // A certificate with another kind of key is refused in the constructor, where each class raises
  // its own exception type with a fixed text.
  test::expectMessage<Rsaexception>([&] { TRSASignature s(dsaV1); },
                                    "Cannot create rsa for verification");
  test::expectMessage<dsaexception>([&] { Tdsasignature s(ca); }, "Cannot create DSA for signing");
  test::expectMessage<gost34310exception>([&] { Tgost34310signature s(ca); },
                                          "Cannot init gost 34310 for verifying");
}

}  // namespace
}  // namespace pkit
