// Certificates and revocation lists signed here under the DSTU 4145 rows, for Bouncy Castle to
// check: scripts/check_signed_here.sh writes them to tests/data/signed_here through the first
// test below and commits Bouncy Castle's verdicts beside them (bc_verdicts.txt); the second
// test holds the committed outputs to those verdicts and verifies them here too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "digest/hash.h"
#include "mirvane/crl/crl.h"
#include "pki/certificate.h"
#include "pubkey/dstu_curves.h"
#include "pubkey/dstu_keygen.h"
#include "support/signing_support.h"
#include "support/test_support.h"

namespace pkit {
namespace {

using test::Bytes;
using test::utcDate;

// Protects the private key containers: a container made under this password has to be opened with
// the same one when signing.
const SecureText kPassword(u"пароль перевірки");

struct Key {
  // The public key as it goes into a certificate.
  Bytes spki;
  // The private key, encrypted under kPassword.
  Bytes container;
};

// Generates a new key pair on each call, so two calls with the same arguments give different keys.
// An empty sbox leaves the choice of S-box to the generator.
Key dstuKey(int32_t curve, std::span<const uint8_t> sbox = {}) {
  Key k;
  Bytes keyId;
  int32_t spkiLen = 0, keyIdLen = 0, blobLen = 0;
  EXPECT_TRUE(generateDstuKeys(kPassword, curve, k.spki, spkiLen, keyId, keyIdLen,
                               k.container, blobLen, true, sbox));
  // The generator reports lengths apart from the buffers, so both are cut to the bytes in use
  // before they are stored or passed on.
  k.spki.resize(static_cast<std::size_t>(spkiLen));
  k.container.resize(static_cast<std::size_t>(blobLen));
  return k;
}

// Lists are written by encode and certificates by getEncoded. The branch is chosen at compile
// time, so neither type needs the other's method.
template <typename T>
Bytes encoded(const T& value) {
  Bytes out;
  int32_t len = 0;
  if constexpr (std::is_same_v<T, TX509CRL>)
    value.encode(out, 0, len);
  else
    value.getEncoded(out, 0, len);
  out.resize(static_cast<std::size_t>(len));
  return out;
}

TEST(PeerOutputs, WrittenForTheIndependentCheckers) {
  // An ordinary run skips here, which leaves the committed outputs alone; new keys would make
  // every file differ.
  const char* dir = std::getenv("PKIT_WRITE_PEER_OUTPUTS");
  if (dir == nullptr) GTEST_SKIP() << "set PKIT_WRITE_PEER_OUTPUTS to write the outputs";
  if (dstuDefaultCurves().empty()) {
    ASSERT_TRUE(dstuTablesStart());
  }
  const TX509Certificate names(test::readDataFile("crl/rsa_ca.der"), 0);
  // Subject and issuer are the same name and the certificate holds the key that signs it, so it
  // must verify against itself.
  const auto selfSigned = [&](const Key& k, const std::string& oid, uint32_t serial) {
    TX509Certificate c = test::unsignedCertificate(serial, oid, names.subject(), names.subject(),
                                                   k.spki, names.extensions());
    EXPECT_EQ(c.sign(kPassword, k.container), 0);
    EXPECT_EQ(c.verify(c), 0);
    return c;
  };
  const auto write = [&](const std::string& name, const Bytes& bytes) {
    test::writeFile(std::string(dir) + "/" + name, bytes);
  };
  const Key k = dstuKey(6);
  const std::pair<const char*, const char*> rows[] = {{"gost", "1.2.804.2.1.1.1.1.3.1.1"},
                                                      {"sha1", "1.2.804.2.1.1.1.1.3.1.9"},
                                                      {"sha256", "1.2.804.2.1.1.1.1.3.1.10"},
                                                      {"sha384", "1.2.804.2.1.1.1.1.3.1.11"},
                                                      {"sha512", "1.2.804.2.1.1.1.1.3.1.12"}};
  // The five rows take 0x6001 to 0x6005 and the certificate with its own S-box 0x6006; the issuer
  // of the lists has 0x6000.
  uint32_t serial = 0x6001;
  for (const auto& [name, oid] : rows)
    write(std::string("here_dstu_") + name + ".der", encoded(selfSigned(k, oid, serial++)));
  write("here_dstu_gost_sbox.der",
        encoded(selfSigned(dstuKey(9, kTestParamDke), rows[0].second, serial++)));

  const TX509Certificate issuer = selfSigned(k, rows[0].second, 0x6000);
  write("here_dstu_issuer.der", encoded(issuer));
  for (const char* oid : {rows[0].second, rows[2].second}) {
    // Both lists are signed with the key of this one issuer, under different digests, so a single
    // certificate checks them both.
    TX509CRL crl(issuer, oid);
    // Dates, number and entries all lie in the signed body, so they are set before sign is called.
    crl.setThisupdate(utcDate(2026, 1, 1));
    crl.setNextupdate(utcDate(2026, 2, 1));
    crl.setCrlNumber(3);
    const TX509Certificate ee(test::readDataFile("x509/dstu_ee1.der"), 0);
    EXPECT_EQ(crl.revokeCertificate(ee, utcDate(2025, 12, 20), 1, nullptr, nullptr), 0);
    // Reason 6 is a hold, where reason 1 above is a revocation for a compromised key, so each list
    // carries one of each kind.
    EXPECT_EQ(crl.revokeCertificate(issuer, utcDate(2025, 12, 21), 6, nullptr, nullptr), 0);
    ASSERT_EQ(crl.sign(kPassword, k.container), 0);
    EXPECT_EQ(crl.verify(issuer), 0);
    write(std::string(oid) == rows[0].second ? "here_dstu.crl" : "here_dstu_sha256.crl",
          encoded(crl));
  }
}

TEST(PeerOutputs, CommittedOutputsValidForBouncyCastleVerifyHere) {
  if (dstuDefaultCurves().empty()) {
    ASSERT_TRUE(dstuTablesStart());
  }
  std::ifstream in(test::dataPath("signed_here/bc_verdicts.txt"));
  ASSERT_TRUE(in.good());
  int checked = 0;
  // Each line names a signed file, its issuer's file and the verdict, separated by blanks. Empty
  // lines and those starting with # do not count.
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string signedFile, issuerFile, verdict;
    fields >> signedFile >> issuerFile >> verdict;
    SCOPED_TRACE(line);
    EXPECT_EQ(verdict, "valid");
    const TX509Certificate issuer(test::readDataFile("signed_here/" + issuerFile), 0);
    const Bytes bytes = test::readDataFile("signed_here/" + signedFile);
    if (signedFile.ends_with(".crl")) {
      EXPECT_EQ(TX509CRL(bytes, 0).verify(issuer), 0);
    } else {
      EXPECT_EQ(TX509Certificate(bytes, 0).verify(issuer), 0);
    }
    ++checked;
  }
  // Five rows, the S-box certificate, the issuer and two lists make 9. A verdict file that is cut
  // short fails here, although each line it still has may pass.
  EXPECT_EQ(checked, 9);
}

}  // namespace
}  // namespace pkit
