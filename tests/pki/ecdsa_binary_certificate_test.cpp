// Binary-curve ECDSA objects and the classifier on certificates: OpenSSL's self-signed
// certificates verify with a verifier made from their own key.
#include <gtest/gtest.h>

#include "pki/certificate.h"
#include "pubkey/ecdsa_binary.h"
#include "pubkey/ecdsa_binary_params.h"
#include "support/test_support.h"
#include "support/vector_file.h"

namespace pkit {
namespace {

using test::Bytes;

// Parses the named certificate afresh on each call, starting at offset 0.
TX509Certificate certificate(const std::string& name) {
  // The static list is built on the first call, so the vector file is read once for all tests.
  static const auto all = test::VectorFile::blocks("ecdsa_binary_certs.txt").all();
  for (const auto& v : all)
    if (v.section == name) return TX509Certificate(v.hex("Certificate"), 0);
  // An unknown name ends the test with its own message instead of handing back an empty
  // certificate.
  throw std::runtime_error("missing certificate " + name);
}

TEST(EcdsaBinaryCertificate, SelfSignedCertificatesVerifyWithTheirOwnKey) {
  for (const char* name : {"K-283", "B-571"}) {
    SCOPED_TRACE(name);
    const TX509Certificate cert = certificate(name);
    // This OID is ecdsa-with-SHA256, the digest that the verifier class below has to use.
    EXPECT_EQ(cert.signaturealgorithm(), "1.2.840.10045.4.3.2");
    const Bytes tbs(cert.tbs().begin(), cert.tbs().end());
    const Bytes sig(cert.signatureValue().begin(), cert.signatureValue().end());
    TECDSAsignatureSha256 verifier(cert);
    EXPECT_EQ(verifier.outputDataLen(), 0);
    verifier.update(tbs);
    // verify answers 0 for a match and 1 for a mismatch, so its result must not be read as a
    // boolean.
    EXPECT_EQ(verifier.verify(sig), 0);
    // The same key from the SubjectPublicKeyInfo, and a changed body.
    TECDSAsignatureSha256 fromKey(cert.publicKeyInfo());
    EXPECT_EQ(fromKey.getPublickey().x, verifier.getPublickey().x);
    Bytes changed = tbs;
    // Flips one bit in the middle and leaves the length as it was.
    changed[changed.size() / 2] ^= 0x01;
    fromKey.update(changed);
    EXPECT_EQ(fromKey.verify(sig), 1);
    // The digest the certificate names is the one that verifies.
    TECDSAsignature sha1(cert);
    sha1.update(tbs);
    EXPECT_EQ(sha1.verify(sig), 1);
  }
}

TEST(EcdsaBinaryCertificate, Classifier) {
  EXPECT_EQ(isBinaryCurveCertificate(certificate("K-283")), 1);
  EXPECT_EQ(isBinaryCurveCertificate(certificate("B-571")), 1);
  EXPECT_EQ(isBinaryCurveCertificate(certificate("P-256")), 0);
  // The certificate classifier has a third answer, -1, where the key classifier says 0 for the
  // same key. Compare with 1, since -1 is also non-zero.
  EXPECT_EQ(isBinaryCurveCertificate(certificate("secp256k1")), -1);
  EXPECT_EQ(isBinaryCurveKeyInfo(certificate("secp256k1").publicKeyInfo()), 0);
}

TEST(EcdsaBinaryCertificate, PrimeCurveCertificatesAreRefused) {
  for (const char* name : {"P-256", "secp256k1"}) {
    SCOPED_TRACE(name);
    const TX509Certificate cert = certificate(name);
    // The constructor itself throws, so no verifier ever exists for such a key.
    test::expectMessage<ecdsabinexception>([&] { TECDSAsignatureRecommended v(cert); },
                                           "Cannot init signature verification");
  }
}

}  // namespace
}  // namespace pkit
