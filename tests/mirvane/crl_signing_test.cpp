// Revocation lists made and signed here: with the RSA CA of tests/data/crl (its key committed
// beside it) checked by `openssl crl` where installed, with a DSTU 4145 CA made here; signing
// for an issuer, the failure codes, long lists, files.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "der/builder.h"
#include "der/revocation_extensions.h"
#include "digest/gost34311.h"
#include "mirvane/crl/crl.h"
#include "pki/certificate.h"
#include "pki/certificate_signing.h"
#include "platform/text.h"
#include "pubkey/dstu4145_signature.h"
#include "pubkey/dstu_curves.h"
#include "pubkey/dstu_keygen.h"
#include "pubkey/pbkdf.h"
#include "pubkey/pkcs8.h"
#include "support/signing_support.h"
#include "support/test_support.h"

namespace pkit {
namespace {

using test::Bytes;
using test::utcDate;

// Both issuer builders encrypt their key container under this password, and the sign calls that
// succeed pass the same one back. A container made with other text could not be opened by those
// calls.
const SecureText kPassword(u"пароль списку");

// The certificate pointer starts null and the tests dereference it unchecked, so a builder has to
// fill it before returning. The container must hold the private key of that same certificate, or
// lists signed with one fail to verify against the other.
struct Issuer {
  std::unique_ptr<TX509Certificate> certificate;
  Bytes container;
};

// An issuer of tests/data/crl: its certificate, and its key in a container under kPassword.
Issuer committedIssuer(const std::string& name) {
  // The name picks a pair of files: "rsa_ca" reads crl/rsa_ca.der for the certificate and
  // crl/rsa_ca_key.der for the plain key, which is encrypted here in memory.
  Issuer i;
  i.certificate = std::make_unique<TX509Certificate>(test::readDataFile("crl/" + name + ".der"), 0);
  Tpkcs8encryption enc{Pbkdfua()};
  int32_t len = 0;
  enc.encrypt(kPassword, test::readDataFile("crl/" + name + "_key.der"), i.container, len);
  // encrypt reports the size of its result in len, and the vector is cut to it so that signing
  // later gets the encoding and no bytes after it.
  i.container.resize(static_cast<std::size_t>(len));
  return i;
}

// Built on the first call and shared from then on, so the key is encrypted once per run.
// dstuIssuer calls this too, for its names and extensions.
const Issuer& rsaIssuer() {
  static const Issuer issuer = committedIssuer("rsa_ca");
  return issuer;
}

// A self-signed DSTU 4145 CA on curve 6, made here.
const Issuer& dstuIssuer() {
  static const Issuer issuer = [] {
    // Key generation needs the curve tables, and another test in the same process may have loaded
    // them already, so they are started only when still empty.
    if (dstuDefaultCurves().empty()) {
      EXPECT_TRUE(dstuTablesStart());
    }
    Issuer i;
    Bytes spki, keyId;
    int32_t spkiLen = 0, keyIdLen = 0, blobLen = 0;
    // The public key, its identifier and the encrypted private key each come back with a separate
    // length. The first and last are trimmed below because they are used; keyId is not read again.
    EXPECT_TRUE(generateDstuKeys(kPassword, 6, spki, spkiLen, keyId, keyIdLen, i.container,
                                 blobLen, true));
    spki.resize(static_cast<std::size_t>(spkiLen));
    i.container.resize(static_cast<std::size_t>(blobLen));
    const TX509Certificate& names = *rsaIssuer().certificate;
    // Using one name as both subject and issuer, with the new public key inside, makes the
    // certificate self-signed once sign has run with the matching container. The name and the
    // extensions are borrowed from the RSA CA.
    TX509Certificate c =
        test::unsignedCertificate(0x3003, "1.2.804.2.1.1.1.1.3.1.1", names.subject(),
                                  names.subject(), spki, names.extensions());
    EXPECT_EQ(c.sign(kPassword, i.container), 0);
    // The copy comes after sign so that it carries the signature; a copy taken earlier would hold
    // the unsigned certificate.
    i.certificate = std::make_unique<TX509Certificate>(c);
    return i;
  }();
  return issuer;
}

// Trimming to the reported length matters to the callers: they compare whole vectors, look at the
// size and decode the result again.
Bytes encoded(const TX509CRL& crl) {
  Bytes out;
  int32_t len = 0;
  crl.encode(out, 0, len);
  out.resize(static_cast<std::size_t>(len));
  return out;
}

// `openssl crl -verify` on a list of the RSA or ECDSA issuer, when OpenSSL is installed.
std::optional<bool> opensslVerifiesList(const Bytes& list, const std::string& issuerFile) {
  // An empty optional means that OpenSSL is absent, which differs from a failed check. Callers
  // therefore test the optional for presence first and expect its value to be true inside that
  // branch.
  if (!test::haveOpenssl()) return std::nullopt;
  const std::string crl = test::scratchPath("list.crl");
  const std::string pem = test::scratchPath("issuer.pem");
  test::writeFile(crl, list);
  // The issuer is converted first because -CAfile reads PEM. The pipeline's exit status is that of
  // grep, so success depends on the text "verify OK"; 2>&1 is needed because openssl may print
  // that text to standard error.
  const bool ok = test::run("openssl x509 -inform DER -in " + test::dataPath("crl/" + issuerFile) +
                            " -out " + pem) &&
                  test::run("openssl crl -inform DER -in " + crl + " -noout -CAfile " + pem +
                            " 2>&1 | grep -q 'verify OK'");
  std::filesystem::remove(crl);
  std::filesystem::remove(pem);
  return ok;
}

// A list of the RSA issuer with entries of every kind.
TX509CRL rsaList() {
  const Issuer& ca = rsaIssuer();
  // The constructor takes the issuer's name and extensions from the certificate and the signature
  // algorithm from the identifier. The list is returned unsigned, so a caller that wants to verify
  // it has to sign it first.
  TX509CRL crl(*ca.certificate, "1.2.840.113549.1.1.11");
  crl.setThisupdate(utcDate(2026, 1, 1));
  crl.setNextupdate(utcDate(2026, 2, 1));
  crl.setCrlNumber(12);
  const TX509Certificate ee(test::readDataFile("x509/rsa_ee_v3.der"), 0);
  const TX509Certificate v1(test::readDataFile("x509/rsa_ee_v1.der"), 0);
  const der::TX509invaliditydate since(utcDate(2025, 12, 1));
  der::TX509HoldInstruction reject;
  reject.setReject();
  // The result is a status, not a position: all three calls give 0. The order of the calls is what
  // the tests rely on, since they find these entries at indexes 0, 1 and 2.
  EXPECT_EQ(crl.revokeCertificate(ee, utcDate(2025, 12, 20), 1, &since, nullptr), 0);
  EXPECT_EQ(crl.revokeCertificate(v1, utcDate(2025, 12, 10), 6, nullptr, &reject), 0);
  EXPECT_EQ(crl.revokeCertificate(*ca.certificate, utcDate(2025, 12, 30), 2, nullptr, nullptr), 0);
  return crl;
}

TEST(RevocationListSigning, RsaListsMadeHereVerifyHereAndWithOpenSsl) {
  const Issuer& ca = rsaIssuer();
  TX509CRL crl = rsaList();
  // The list for the issuer: its alternative name and key identifier.
  ASSERT_TRUE(crl.IssuerAltName());
  EXPECT_EQ(crl.IssuerAltName()->emails(), u"ca@example.ua");
  ASSERT_TRUE(crl.authorityKeyIdentifier());
  ASSERT_EQ(crl.sign(kPassword, ca.container), 0);
  EXPECT_EQ(crl.verify(*ca.certificate), 0);

  // Decoding the encoded bytes and verifying again shows that the written form carries a good
  // signature, not just the object that made it.
  const Bytes bytes = encoded(crl);
  const TX509CRL back(bytes, 0);
  EXPECT_EQ(back.verify(*ca.certificate), 0);
  EXPECT_EQ(back.count(), 3);
  EXPECT_EQ(back.crlNumber(), 12);
  const TX509Certificate ee(test::readDataFile("x509/rsa_ee_v3.der"), 0);
  const TX509Certificate v1(test::readDataFile("x509/rsa_ee_v1.der"), 0);
  // The entry is dated 20 December. Asked about the 21st it answers with its index, 0; asked about
  // the 19th it is not yet in force and the answer is -1.
  EXPECT_EQ(back.isRevoked(ee, utcDate(2025, 12, 21)), 0);
  EXPECT_EQ(back.isRevoked(ee, utcDate(2025, 12, 19)), -1);
  // Entry 1 has reason 6, a hold, so isRevoked passes over it and gives -1 while isonHold gives
  // its index, 1.
  EXPECT_EQ(back.isRevoked(v1, utcDate(2025, 12, 21)), -1);
  EXPECT_EQ(back.isonHold(v1, utcDate(2025, 12, 21)), 1);
  EXPECT_EQ(back.isRevoked(*ca.certificate), 2);

  // The entries as written: key identifier, reason, invalidity date, hold, CA flag.
  const auto first = back.getRevokedAt(0);
  ASSERT_TRUE(first->subjectkeyIdentifier());
  EXPECT_EQ(first->reasonCode()->reasonCode(), 1);
  // Dates count in days, so 0.5 / 86400 is half a second: enough for rounding in the
  // floating-point value, too little to hide a wrong second.
  EXPECT_NEAR(first->invalidity_date()->invaliditydate(), utcDate(2025, 12, 1), 0.5 / 86400);
  EXPECT_FALSE(first->isCA());
  EXPECT_TRUE(back.getRevokedAt(1)->HoldInstruction()->reject());
  EXPECT_FALSE(back.getRevokedAt(1)->subjectkeyIdentifier());  // a version-1 certificate
  EXPECT_TRUE(back.getRevokedAt(2)->isCA());

  if (const auto peer = opensslVerifiesList(bytes, "rsa_ca.der")) {
    EXPECT_TRUE(*peer);
  }
  // Another key: invalid.
  EXPECT_EQ(back.verify(TX509Certificate(test::readDataFile("x509/rsa_ca.der"), 0)), 1);
}

TEST(RevocationListSigning, EcdsaListsMadeHereVerifyHereAndWithOpenSsl) {
  const Issuer ca = committedIssuer("ec_ca");
  // These identify ECDSA with SHA-256, with SHA-512 and with SHA-1. The algorithm is fixed when
  // the list is constructed, so each round builds a new one.
  for (const char* oid : {"1.2.840.10045.4.3.2", "1.2.840.10045.4.3.4", "1.2.840.10045.4.1"}) {
    SCOPED_TRACE(oid);
    TX509CRL crl(*ca.certificate, oid);
    crl.setThisupdate(utcDate(2026, 1, 1));
    // A two-digit UTCTime year covers 1950 to 2049, so 2051 needs GeneralizedTime while thisUpdate
    // fits in UTCTime.
    crl.setNextupdate(utcDate(2051, 1, 1));
    const TX509Certificate ee(test::readDataFile("x509/p256_v3.der"), 0);
    EXPECT_EQ(crl.revokeCertificate(ee, utcDate(2025, 12, 20), 5, nullptr, nullptr), 0);
    ASSERT_EQ(crl.sign(kPassword, ca.container), 0);
    EXPECT_EQ(crl.verify(*ca.certificate), 0);
    const Bytes bytes = encoded(crl);
    EXPECT_EQ(TX509CRL(bytes, 0).verify(*ca.certificate), 0);
    EXPECT_EQ(TX509CRL(bytes, 0).isRevoked(ee, utcDate(2026, 1, 1)), 0);
    if (const auto peer = opensslVerifiesList(bytes, "ec_ca.der")) {
      EXPECT_TRUE(*peer);
    }
  }
}

TEST(RevocationListSigning, SigningForAnIssuerTakesItsExtensions) {
  const Issuer& ca = rsaIssuer();
  TX509CRL crl(test::readDataFile("crl/rsa_v1.crl"), 0);
  // The decoded list starts without a key identifier, so the one found after signing must have
  // come from the issuer passed to sign.
  EXPECT_FALSE(crl.authorityKeyIdentifier());
  ASSERT_EQ(crl.sign(kPassword, ca.container, *ca.certificate, "1.2.840.113549.1.1.13"), 0);
  EXPECT_EQ(crl.signaturealgorithm(), "1.2.840.113549.1.1.13");
  EXPECT_EQ(crl.signature(), "1.2.840.113549.1.1.13");
  ASSERT_TRUE(crl.authorityKeyIdentifier());
  const auto ski = der::TX509subjectKeyIdentifier(
      ca.certificate->extensions()->findExtension("2.5.29.14")->value());
  EXPECT_EQ(crl.authorityKeyIdentifier()->authorityKeyID(), ski.keyID());
  EXPECT_EQ(crl.IssuerAltName()->emails(), u"ca@example.ua");
  EXPECT_EQ(crl.verify(*ca.certificate), 0);
  if (const auto peer = opensslVerifiesList(encoded(crl), "rsa_ca.der")) {
    EXPECT_TRUE(*peer);
  }
  // An issuer without extensions: -1, the signature as it was.
  const Bytes before(crl.rawSignature().begin(), crl.rawSignature().end());
  const TX509Certificate v1(test::readDataFile("x509/rsa_ee_v1.der"), 0);
  EXPECT_EQ(crl.sign(kPassword, ca.container, v1, ""), -1);
  EXPECT_EQ(Bytes(crl.rawSignature().begin(), crl.rawSignature().end()), before);
  // No signature class: -2, the algorithm replaced, the signature as it was.
  crl.setSignature("1.2.3.4");
  EXPECT_EQ(crl.sign(kPassword, ca.container), -2);
  EXPECT_EQ(crl.signaturealgorithm(), "1.2.3.4");
  EXPECT_EQ(Bytes(crl.rawSignature().begin(), crl.rawSignature().end()), before);
  // An algorithm without a signature class gives -2 from verify as well, distinct from 1 for a
  // signature that does not match.
  EXPECT_EQ(crl.verify(*ca.certificate), -2);
}

TEST(RevocationListSigning, RsaValueBeginningWithAnOctetStringTagVerifies) {
  const Issuer& ca = rsaIssuer();
  TX509CRL crl = rsaList();
  int tries = 0;
  for (; tries < 4000; ++tries) {
    // RSA signatures of this kind have no random part, so the same body would give the same value
    // for ever. Moving thisUpdate by a second changes the body; tries = 61 gives minute 1, second
    // 1.
    crl.setThisupdate(utcDate(2026, 1, 1, 0, tries / 60, tries % 60));
    ASSERT_EQ(crl.sign(kPassword, ca.container), 0);
    if (crl.signatureValue()[0] == 0x04) break;
  }
  // The loop leaves tries at 4000 when no value began with 0x04, and the checks below would then
  // say nothing about the case in question.
  ASSERT_LT(tries, 4000);
  // The full 256 bytes must be counted: taking the leading 0x04 for the tag of a wrapped value, as
  // DSTU lists have, would change the length and break verification.
  EXPECT_EQ(crl.signaturelen(), 256);
  EXPECT_EQ(TX509CRL(encoded(crl), 0).verify(*ca.certificate), 0);
}

TEST(RevocationListSigning, DstuListsSignedHereVerify) {
  const Issuer& ca = dstuIssuer();
  TX509CRL crl(*ca.certificate, "1.2.804.2.1.1.1.1.3.1.1");
  crl.setThisupdate(utcDate(2026, 1, 1));
  const TX509Certificate ee(test::readDataFile("x509/dstu_ee1.der"), 0);
  EXPECT_EQ(crl.revokeCertificate(ee, utcDate(2025, 12, 20), 4, nullptr, nullptr), 0);
  ASSERT_EQ(crl.sign(kPassword, ca.container), 0);
  // BIT STRING, no unused bits, OCTET STRING of 64 bytes.
  EXPECT_EQ(test::toHex(crl.rawSignature().first(5)), "0343000440");
  EXPECT_EQ(crl.verify(*ca.certificate), 0);
  const TX509CRL back(encoded(crl), 0);
  EXPECT_EQ(back.verify(*ca.certificate), 0);
  // Copies of the decoded list and of the list built here must both keep the signed bytes and the
  // signature, or they would no longer verify.
  EXPECT_EQ(TX509CRL(back).verify(*ca.certificate), 0);
  EXPECT_EQ(TX509CRL(crl).verify(*ca.certificate), 0);
  EXPECT_EQ(back.isRevoked(ee, utcDate(2026, 1, 1)), 0);
  EXPECT_EQ(back.verify(TX509Certificate(test::readDataFile("x509/dstu_ca1.der"), 0)), 1);
  // A wrong password: the signing constructor's exception.
  EXPECT_ANY_THROW((void)crl.sign(SecureText(u"ні"), ca.container));
}

// Lists get no second check under the test parameter set's S-box (certificates do).
TEST(RevocationListSigning, DstuListsHaveNoSecondCheck) {
  const Issuer& ca = dstuIssuer();
  TX509CRL crl(*ca.certificate, "1.2.804.2.1.1.1.1.3.1.1");
  crl.setThisupdate(utcDate(2026, 1, 1));
  ASSERT_EQ(crl.sign(kPassword, ca.container), 0);
  // The list was signed first so that tbscrl() holds its final body. That body is hashed here
  // under the test parameter set, and the signer below receives the finished digest, which keeps
  // the choice of S-box in this test's hands.
  Tgosthash h(kTestParamDke);
  h.update(crl.tbscrl());
  Tdstu4145SignaturewithNullmd signer(kPassword, ca.container, 0);
  signer.update(h.doFinal());
  Bytes sig(static_cast<std::size_t>(signer.outputDataLen()));
  ASSERT_GT(signer.sign(sig), 0);
  // The list is put together again from the same body and algorithm with the new signature, so the
  // signature is the one part that differs from the list that sign produced.
  der::DerBuilder b;
  b.element(der::kTagSequence, [&] {
    b.addRaw(crl.tbscrl());
    b.element(der::kTagSequence, [&] { b.addOid("1.2.804.2.1.1.1.1.3.1.1"); });
    b.addRaw(signatureBitString("1.2.804.2.1.1.1.1.3.1.1", sig));
  });
  Bytes list;
  ASSERT_TRUE(b.finish(list));
  EXPECT_EQ(TX509CRL(list, 0).verify(*ca.certificate), 1);
  // The same signature on a certificate body passes its second check.
  const TX509Certificate& c = *ca.certificate;
  // sig is overwritten with a signature over the certificate's body. The two verifyBody calls then
  // differ in their last argument alone: true admits the second check and gives 0, false leaves it
  // out and gives 1.
  Tgosthash hc(kTestParamDke);
  hc.update(c.tbs());
  Tdstu4145SignaturewithNullmd certSigner(kPassword, ca.container, 0);
  certSigner.update(hc.doFinal());
  ASSERT_GT(certSigner.sign(sig), 0);
  EXPECT_EQ(verifyBody("1.2.804.2.1.1.1.1.3.1.1", c, c.tbs(), sig, true), 0);
  EXPECT_EQ(verifyBody("1.2.804.2.1.1.1.1.3.1.1", c, c.tbs(), sig, false), 1);
}

TEST(RevocationListSigning, ListsBeyondSixtyFourKilobytes) {
  const Issuer& ca = rsaIssuer();
  TX509CRL crl(*ca.certificate, "1.2.840.113549.1.1.11");
  crl.setThisupdate(utcDate(2026, 1, 1));
  const BigIntOwner serial = IAlloc();
  for (uint32_t i = 0; i < 3000; ++i) {
    // One big integer is reused for 3000 entries. The last serial is 0x10000000 + 2999 =
    // 0x10000BB7, which the lookup below must find at index 2999, so an entry has to keep its own
    // value.
    ISetUI32(*serial, 0x10000000u + i);
    // Dividing by 1000 spaces the dates 86.4 seconds apart; the last falls just under three days
    // after 1 January 2025, well before the time asked about.
    const TX509revokedCertificate e(*serial, utcDate(2025, 1, 1) + i / 1000.0, nullptr);
    crl.setRevoked(&e);
  }
  ASSERT_EQ(crl.sign(kPassword, ca.container), 0);
  const Bytes bytes = encoded(crl);
  ASSERT_GT(bytes.size(), 65535u);
  // 0x83 announces three length bytes, which DER needs once the content passes 65,535 bytes.
  EXPECT_EQ(bytes[1], 0x83);
  const TX509CRL back(bytes, 0);
  EXPECT_EQ(back.count(), 3000);
  EXPECT_EQ(back.verify(*ca.certificate), 0);
  EXPECT_EQ(back.isRevoked(u"10000BB7", utcDate(2026, 1, 1)), 2999);
  EXPECT_EQ(encoded(back), bytes);
}

TEST(RevocationListSigning, SavedToAFileAndReadBack) {
  const Issuer& ca = rsaIssuer();
  TX509CRL crl = rsaList();
  ASSERT_EQ(crl.sign(kPassword, ca.container), 0);
  const std::string path = test::scratchPath("saved.crl");
  ASSERT_EQ(crl.saveToFile(utf8ToText(path)), 0);
  const TX509CRL back(utf8ToText(path));
  EXPECT_EQ(encoded(back), encoded(crl));
  EXPECT_EQ(back.verify(*ca.certificate), 0);
  std::filesystem::remove(path);
  // Saving reports failure as -1 and does not throw, both for a directory that does not exist and
  // for an empty path.
  EXPECT_EQ(crl.saveToFile(u"/nonexistent-directory/saved.crl"), -1);
  EXPECT_EQ(crl.saveToFile(u""), -1);
}

TEST(RevocationListSigning, RevokingWithAnInvalidReasonAppendsNothing) {
  TX509CRL crl = rsaList();
  const TX509Certificate ee(test::readDataFile("x509/rsa_ee_v3.der"), 0);
  // Reason codes run from 0 to 10 with 7 unassigned, so these are the gap and a value beyond each
  // end. The exception must come before the entry is added: the count stays at the 3 that rsaList
  // made.
  for (const int32_t reason : {7, -1, 11}) {
    EXPECT_THROW((void)crl.revokeCertificate(ee, utcDate(2025, 1, 1), reason, nullptr, nullptr),
                 der::extensionexception);
  }
  EXPECT_EQ(crl.count(), 3);
  // Copies keep everything.
  const TX509CRL copy(crl);
  // This list was not signed in the test, so copying and encoding have to work on an unsigned list
  // as well.
  EXPECT_EQ(encoded(copy), encoded(crl));
}

}  // namespace
}  // namespace pkit
