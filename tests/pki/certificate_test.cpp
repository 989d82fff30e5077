/*
 * Checks the reading, writing, copying and validity rules of X.509 certificates and their bodies.
 * Fixtures are decoded and compared with values listed in text files beside them, then encoded
 * again and read back. For the edge cases a fixture is split into its DER elements, one element is
 * changed, and the pieces are joined and decoded again, so the expected exception and message
 * belong to that one change. Other tests build bodies straight from values, or cut and alter the
 * fixtures byte by byte. The DSTU tests need the curve tables, which a global test environment
 * loads before the first test runs.
 */
#include "pki/certificate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "der/builder.h"
#include "der/codec_helpers.h"
#include "der/distinguished_name.h"
#include "der/extension.h"
#include "der/extension_list.h"
#include "der/reader.h"
#include "platform/datetime.h"
#include "platform/text.h"
#include "pubkey/dstu4145_signature.h"
#include "pubkey/dstu_curves.h"
#include "support/test_support.h"

namespace pkit {
namespace {

using test::Bytes;
using test::expectMessage;
using test::fromHex;
using test::ScopedTimeZone;

// Loads the DSTU curve tables before any test. The check for an empty curve list lets it share a
// test program with another environment that does the same: whichever runs second finds the tables
// there and does nothing. A failed ASSERT here marks the whole run as failed.
class CertificateTables : public ::testing::Environment {
 public:
  void SetUp() override {
    if (dstuDefaultCurves().empty()) {
      ASSERT_TRUE(dstuTablesStart());
    }
  }
};
// The variable exists so that the registration runs during static initialisation, before the tests
// start. GoogleTest owns the registered object and deletes it, so nothing here may.
const auto* const certificateTables = ::testing::AddGlobalTestEnvironment(new CertificateTables);

// A missing fixture records a failure but does not stop the caller: it gets an empty buffer, which
// the certificate constructor then refuses with x509exception.
Bytes readFile(const std::string& name) {
  std::ifstream in(test::dataPath("x509/" + name), std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The blocks of x509/openssl_certs.txt: "key = value" lines from one "file = " to the next;
// a repeated key keeps its last value (as a Name keeps the last of repeated attributes).
std::vector<std::map<std::string, std::string>> opensslBlocks() {
  std::ifstream in(test::dataPath("x509/openssl_certs.txt"));
  std::vector<std::map<std::string, std::string>> out;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const auto eq = line.find(" = ");
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    // The new block is opened before the value is stored, so the "file" line itself lands in its
    // own block. Pairs that come before the first "file" line are dropped by the next check.
    if (key == "file") out.emplace_back();
    if (!out.empty()) out.back()[key] = line.substr(eq + 3);
  }
  return out;
}

// Cuts the text at fixed columns: year at 0, month at 5, day at 8, hour at 11, minute at 14,
// second at 17. The trailing Z is not looked at and no zone shift is applied, so the result is
// comparable only with the UTC getters.
TDateTime isoUtc(const std::string& s) {  // "2026-12-27 19:32:35Z"
  TDateTime t = 0;
  EXPECT_TRUE(encodeDateTime(std::stoi(s.substr(0, 4)), std::stoi(s.substr(5, 2)),
                             std::stoi(s.substr(8, 2)), std::stoi(s.substr(11, 2)),
                             std::stoi(s.substr(14, 2)), std::stoi(s.substr(17, 2)), 0, t));
  return t;
}

// The test looks names up with at(), which throws for an unlisted one, so a fixture with a further
// signature algorithm needs an entry here first.
const std::map<std::string, std::string>& sigOids() {
  static const std::map<std::string, std::string> m = {
      {"sha256WithRSAEncryption", "1.2.840.113549.1.1.11"},
      {"sha1WithRSAEncryption", "1.2.840.113549.1.1.5"},
      {"dsaWithSHA1", "1.2.840.10040.4.3"},
      {"ecdsa-with-SHA256", "1.2.840.10045.4.3.2"},
  };
  return m;
}

// An unlisted label is recorded as a failure rather than skipped, so an attribute in the text file
// cannot go unchecked.
std::u16string nameField(const der::TDistinguishedName& n, const std::string& label) {
  if (label == "C") return n.country;
  if (label == "ST") return n.province;
  if (label == "L") return n.locality;
  if (label == "O") return n.organization;
  if (label == "OU") return n.organizationalUnit;
  if (label == "CN") return n.commonname;
  if (label == "emailAddress") return n.dnemail;
  ADD_FAILURE() << "unexpected attribute " << label;
  return {};
}

// TDateTime counts days, so a millisecond is one part in 86,400,000. It is the tolerance for times
// that went through floating-point conversion.
constexpr double kMillisecond = 1.0 / 86400000.0;

// Certificates made by OpenSSL decode to what openssl x509 prints for them.
TEST(CertificateOpenSSL, DecodesToThePrintedValues) {
  const auto blocks = opensslBlocks();
  // Pins the number of blocks: with the text file missing the list would be empty and the loop
  // below would pass without checking anything.
  ASSERT_EQ(blocks.size(), 10u);
  for (const auto& b : blocks) {
    const std::string file = b.at("file");
    SCOPED_TRACE(file);
    const Bytes der = readFile(file);
    const TX509Certificate c(der, 0);
    std::string serial = b.at("serial");
    // serialHex() has no leading zeros, while the printed serial may have them: "007F" becomes
    // "7F". A serial of zeros only would become an empty string.
    serial.erase(0, serial.find_first_not_of('0'));
    EXPECT_EQ(c.serialHex(), bytesToText(serial));
    EXPECT_EQ(c.version(), std::stoi(b.at("version")));
    // This holds for these fixtures, not for the reader in general, which also accepts extensions
    // in a body without a version element.
    EXPECT_EQ(c.extensions() != nullptr, c.version() == 3);
    int issuerFields = 0, subjectFields = 0;
    for (const auto& [key, value] : b) {
      if (key.starts_with("issuer.")) {
        EXPECT_EQ(nameField(c.issuer(), key.substr(7)), utf8ToText(value)) << key;
        ++issuerFields;
      } else if (key.starts_with("subject.")) {
        EXPECT_EQ(nameField(c.subject(), key.substr(8)), utf8ToText(value)) << key;
        ++subjectFields;
      }
    }
    // The loop above compares only the names the block lists, so these counts catch a block that
    // lists few or none.
    EXPECT_GE(issuerFields, 3);
    EXPECT_GE(subjectFields, 3);
    EXPECT_NEAR(c.notBeforeUTC(), isoUtc(b.at("notBefore")), kMillisecond);
    EXPECT_NEAR(c.notAfterUTC(), isoUtc(b.at("notAfter")), kMillisecond);
    EXPECT_EQ(Bytes(c.publicKeyInfo().begin(), c.publicKeyInfo().end()), fromHex(b.at("spki")));
    EXPECT_EQ(c.SubjectPublickeyInfolength(), static_cast<int32_t>(fromHex(b.at("spki")).size()));
    EXPECT_EQ(c.signatureoid(), sigOids().at(b.at("sigalg")));
    EXPECT_EQ(c.signaturealgorithm(), c.signatureoid());
    Bytes sig;
    EXPECT_EQ(c.getSignaturevalue(sig), c.signaturelength());
    EXPECT_EQ(sig, fromHex(b.at("signature")));
    // The raw form is a BIT STRING: one tag byte, the length bytes, one unused-bits byte, then the
    // value. The 2 stands for the tag and the unused-bits byte. For a 256-byte RSA signature the
    // content is 257 bytes, its length takes 3 bytes, and the total is 261.
    EXPECT_EQ(c.rawsignaturelength(), c.signaturelength() + 2 +
                                          static_cast<int32_t>(der::lengthSize(
                                              static_cast<std::size_t>(c.signaturelength() + 1))));
    // The body bytes are the original ones: tbs sits right after the outer header.
    EXPECT_NE(std::search(der.begin(), der.end(), c.tbs().begin(), c.tbs().end()), der.end());
    // issuerbinary() gives the length of the encoded issuer and getIssuerBinary its bytes.
    // Decoding them again must lead to the same name as the one the certificate reports.
    Bytes issuerBin;
    c.getIssuerBinary(issuerBin, 0);
    EXPECT_EQ(static_cast<int32_t>(issuerBin.size()), c.issuerbinary());
    der::TDistinguishedName again;
    EXPECT_EQ(der::decodeDN(issuerBin, again, 0), 0);
    EXPECT_TRUE(der::equalDN(again, c.issuer()));

    // The "_v1" pattern is wider than the name of this flag: it also takes in rsa_ee_v1.der and
    // k233_v1.der, which another certificate issued. The rootCA() check below takes those two out
    // again.
    const bool selfIssued = file == "rsa_ca.der" || file.find("_v1") != std::string::npos ||
                            file == "k233_v3.der" || file == "big_name.der";
    EXPECT_EQ(c.rootCA(), selfIssued && file != "rsa_ee_v1.der" && file != "k233_v1.der");
    // CA() is separate from rootCA(): a self-issued version-1 certificate counts as a root yet is
    // no CA, as it has no basicConstraints extension to say so.
    EXPECT_EQ(c.CA(), file == "rsa_ca.der" || file == "k233_v3.der" || file == "big_name.der");

    // Written again from its fields, the certificate reads back to the same fields.
    Bytes out;
    int32_t len = 0;
    c.getEncoded(out, 0, len);
    // A length of 0 is how getEncoded reports that nothing was written, so stop here instead of
    // decoding an empty buffer.
    ASSERT_GT(len, 0);
    out.resize(static_cast<std::size_t>(len));
    // The comparison goes field by field because the bytes may differ: the writer leaves out the
    // NULL parameters of an RSA algorithm, for example. The signature is carried over as it was,
    // not made anew.
    const TX509Certificate back(out, 0);
    EXPECT_EQ(back.serialHex(), c.serialHex());
    EXPECT_TRUE(der::equalDN(back.subject(), c.subject()));
    EXPECT_EQ(back.notAfter(), c.notAfter());
    EXPECT_EQ(Bytes(back.publicKeyInfo().begin(), back.publicKeyInfo().end()),
              Bytes(c.publicKeyInfo().begin(), c.publicKeyInfo().end()));
    EXPECT_EQ(back.version(), c.version());
    EXPECT_EQ(Bytes(back.rawSignature().begin(), back.rawSignature().end()),
              Bytes(c.rawSignature().begin(), c.rawSignature().end()));
    if (c.extensions()) {
      ASSERT_NE(back.extensions(), nullptr);
      EXPECT_EQ(test::getEncodedOf(*back.extensions()), test::getEncodedOf(*c.extensions()));
    }
  }
}

// The Name of 3148 bytes and the 200-byte key identifier read whole.
TEST(CertificateOpenSSL, LargeNameAndKeyIdentifier) {
  const TX509Certificate c(readFile("big_name.der"), 0);
  EXPECT_GT(c.issuerbinary(), 3000);
  // Of the repeated organizationalUnit attributes the last one is kept, so finding number 50 here
  // shows that reading went on to the end of the name.
  EXPECT_EQ(c.subject().organizationalUnit, u"Organisational unit number 50 of the long name, pad");
  ASSERT_NE(c.extensions(), nullptr);
  Bytes ski;
  // The value comes with its own OCTET STRING header around the key identifier's. The 200-byte
  // identifier has a 3-byte header (04 81 C8), and those 203 bytes have another (04 81 CB), which
  // makes 206 and puts the identifier at offset 6.
  ASSERT_EQ(c.extensions()->getExtensionValue("2.5.29.14", ski), 206);
  EXPECT_EQ(Bytes(ski.begin() + 6, ski.begin() + 206), Bytes(200, 'k'));
}

struct DstuPair {
  const char* cert;
  const char* issuer;
  int32_t keyBits;  // L(n) of the certificate's own key
};

// Certificates made by Bouncy Castle verify through the DSTU verifier built from the issuer's
// certificate, over the original body bytes.
TEST(CertificateDstu, BouncyCastleCertificatesVerifyFromTheirIssuer) {
  // The same file in both columns means a self-signed certificate. The key size is that of the
  // certificate in the first column, so dstu_ee1.der has 163 although its issuer's key has 256.
  const DstuPair pairs[] = {{"dstu_ca1.der", "dstu_ca1.der", 256},
                            {"dstu_ee1.der", "dstu_ca1.der", 163},
                            {"dstu_ca2.der", "dstu_ca2.der", 430},
                            {"dstu_ee2.der", "dstu_ca2.der", 256},
                            {"dstu_ee3.der", "dstu_ca1.der", 178}};
  std::map<std::string, std::string> spkis;
  {
    std::ifstream in(test::dataPath("x509/dstu_certs.txt"));
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("#")) continue;
      // Each line starts with the file name, up to the first space, and has the key info in hex
      // after " spki=", which is 6 characters long. Lines without that field are passed over.
      const auto at = line.find(" spki=");
      if (at != std::string::npos) spkis[line.substr(0, line.find(' '))] = line.substr(at + 6);
    }
  }
  for (const DstuPair& p : pairs) {
    SCOPED_TRACE(p.cert);
    const TX509Certificate c(readFile(p.cert), 0);
    const TX509Certificate issuer(readFile(p.issuer), 0);
    EXPECT_EQ(c.signaturealgorithm(), "1.2.804.2.1.1.1.1.3.1.1");
    EXPECT_EQ(c.getAlgorithmName(0), u"ДСТУ 4145 (поліноміальний базис)+ ГОСТ 34.311");
    EXPECT_EQ(Bytes(c.publicKeyInfo().begin(), c.publicKeyInfo().end()), fromHex(spkis.at(p.cert)));
    EXPECT_EQ(c.CA(), std::string(p.cert).find("ca") != std::string::npos);
    EXPECT_EQ(c.rootCA(), std::string(p.cert) == p.issuer);

    // The key comes from the issuer, the digest from the subject's body: update must have taken
    // the whole body before verify is called. This class answers 0 for a match and -1 for a
    // mismatch.
    Tdstu4145Signature verifier(issuer);
    verifier.update(c.tbs());
    EXPECT_EQ(verifier.verify(c.signatureValue()), 0);

    Bytes tampered(c.tbs().begin(), c.tbs().end());
    tampered[tampered.size() / 2] ^= 1;
    // A fresh verifier, so that the digest covers the altered body alone. One flipped bit in the
    // middle must be enough for a mismatch.
    Tdstu4145Signature again(issuer);
    again.update(tampered);
    EXPECT_EQ(again.verify(c.signatureValue()), -1);

    // The certificate's own key reads the same from the certificate and from its key info.
    Tdstu4145Signature own(c);
    Tdstu4145Signature fromSpki(c.publicKeyInfo());
    EXPECT_EQ(own.btlen(), p.keyBits);
    EXPECT_EQ(own.getPublickey().x, fromSpki.getPublickey().x);
    EXPECT_EQ(own.getPublickey().y, fromSpki.getPublickey().y);
  }
  // A key of another family is refused by the certificate constructor.
  const TX509Certificate rsa(readFile("rsa_ca.der"), 0);
  expectMessage<Dstu4145exception>([&] { Tdstu4145Signature v(rsa); }, kDstuMsgPublicKey);
}

// ---- building certificates for the edge cases ----

// The elements of a fixture's body, in order, and its outer signature algorithm and value.
struct Parts {
  std::vector<Bytes> body;
  Bytes sigAlg;
  Bytes sigValue;
};

// The elements are copied out, so the result stays valid when the argument is a temporary, as it
// is in most calls.
Parts split(const Bytes& cert) {
  Parts p;
  der::DerReader r(cert);
  der::DerReader outer({});
  EXPECT_TRUE(der::takeHeader(r, der::kTagSequence, outer, 4));
  der::DerReader body({});
  EXPECT_TRUE(der::takeHeader(outer, der::kTagSequence, body, 4));
  while (!body.atEnd()) {
    der::DerElement e;
    EXPECT_TRUE(der::takeElement(body, e, 4));
    p.body.emplace_back(e.whole.begin(), e.whole.end());
  }
  der::DerElement e;
  EXPECT_TRUE(der::takeElement(outer, e, 4));
  p.sigAlg.assign(e.whole.begin(), e.whole.end());
  EXPECT_TRUE(der::takeElement(outer, e, 4));
  p.sigValue.assign(e.whole.begin(), e.whole.end());
  return p;
}

// The builder works out the enclosing lengths anew, so an edited element is the only thing wrong
// with the result. The signature is not renewed: joined certificates serve for decoding, not for
// verification. An emptied part simply adds no bytes.
Bytes join(const Parts& p) {
  der::DerBuilder b;
  b.element(der::kTagSequence, [&] {
    b.element(der::kTagSequence, [&] {
      for (const Bytes& e : p.body) b.addRaw(e);
    });
    b.addRaw(p.sigAlg);
    b.addRaw(p.sigValue);
  });
  Bytes out;
  EXPECT_TRUE(b.finish(out));
  return out;
}

// The body alone, in the form the TX509tbsCertificate constructor reads.
Bytes bodyOf(const Parts& p) {
  der::DerBuilder b;
  b.element(der::kTagSequence, [&] {
    for (const Bytes& e : p.body) b.addRaw(e);
  });
  Bytes out;
  EXPECT_TRUE(b.finish(out));
  return out;
}

TEST(CertificateEdges, VersionElement) {
  Parts p = split(readFile("rsa_ee_v3.der"));
  // A0 03 02 01 02 is a [0] tag around INTEGER 2, which means version 3. The test stops if this is
  // not the first element, because the edits below erase or replace element 0.
  ASSERT_EQ(p.body[0], fromHex("a003020102"));
  // Without the version element: version 1; written again with A0 03 02 01 00. Extensions
  // still read (the reader does not tie them to the version).
  Parts v1 = p;
  v1.body.erase(v1.body.begin());
  const TX509Certificate c(join(v1), 0);
  EXPECT_EQ(c.version(), 1);
  Bytes out;
  int32_t len = 0;
  c.getEncoded(out, 0, len);
  ASSERT_GT(len, 0);
  const Parts written = split(Bytes(out.begin(), out.begin() + len));
  EXPECT_EQ(written.body[0], fromHex("a003020100"));

  // v = 1 (version 2) and other forms of the element fail.
  for (const char* version : {"a003020101", "a003020103", "a00402020002", "a0030201ff"}) {
    SCOPED_TRACE(version);
    Parts bad = p;
    bad.body[0] = fromHex(version);
    // The same fault gives a different message at each level: the certificate constructor reports
    // its own error, the body constructor a decoding error.
    expectMessage<x509exception>([&] { TX509Certificate x(join(bad), 0); }, kX509CertificateError);
    expectMessage<x509exception>([&] { TX509tbsCertificate x(bodyOf(bad), 0); },
                                 kX509DecodingError);
  }
}

TEST(CertificateEdges, OptionalAndRefusedTrailingElements) {
  const Parts p = split(readFile("rsa_ee_v3.der"));
  // The eight elements are version, serial, algorithm, issuer, validity, subject, key info and
  // extensions, so pop_back removes exactly the extensions.
  ASSERT_EQ(p.body.size(), 8u);
  // A version-3 body that ends after the key info: no extension list, CA false.
  Parts noExt = p;
  noExt.body.pop_back();
  const TX509Certificate c(join(noExt), 0);
  EXPECT_EQ(c.version(), 3);
  EXPECT_EQ(c.extensions(), nullptr);
  EXPECT_FALSE(c.CA());
  // Copying must cope with an absent extension list and keep the original body bytes.
  const TX509Certificate copy(c);
  EXPECT_EQ(copy.extensions(), nullptr);
  EXPECT_EQ(copy.serialHex(), c.serialHex());
  EXPECT_EQ(Bytes(copy.tbs().begin(), copy.tbs().end()), Bytes(c.tbs().begin(), c.tbs().end()));

  // Unique identifiers are not accepted in place of the extensions.
  for (const char* uid : {"8103000102", "a203030001"}) {
    Parts bad = noExt;
    bad.body.push_back(fromHex(uid));
    expectMessage<x509exception>([&] { TX509Certificate x(join(bad), 0); }, kX509CertificateError);
  }
  // A malformed extension list fails the body.
  Parts badExt = noExt;
  // First an element with tag A0 where A3 is expected, then a proper A3 wrapper whose list holds
  // an INTEGER instead of an extension SEQUENCE.
  badExt.body.push_back(fromHex("a0050303020101"));
  EXPECT_THROW(TX509Certificate x(join(badExt), 0), x509exception);
  badExt.body.back() = fromHex("a3053003020100");
  EXPECT_THROW(TX509Certificate x(join(badExt), 0), x509exception);
  // An empty extension SEQUENCE reads as an empty list and is written as A3 00... by the list.
  Parts emptyExt = noExt;
  emptyExt.body.push_back(fromHex("a3023000"));
  const TX509Certificate e(join(emptyExt), 0);
  ASSERT_NE(e.extensions(), nullptr);
  EXPECT_EQ(e.extensions()->size(), 0);
  // Written again it carries A3 00, which reads as the same empty list.
  Bytes out;
  int32_t len = 0;
  e.getEncoded(out, 0, len);
  const Parts written = split(Bytes(out.begin(), out.begin() + len));
  EXPECT_EQ(written.body.back(), fromHex("a300"));
  const TX509Certificate again(Bytes(out.begin(), out.begin() + len), 0);
  ASSERT_NE(again.extensions(), nullptr);
  EXPECT_EQ(again.extensions()->size(), 0);
}

TEST(CertificateEdges, OuterElementsAndMessages) {
  const Parts p = split(readFile("rsa_ee_v3.der"));
  // The RSA algorithm carries NULL parameters; they are read past and not written.
  ASSERT_EQ(p.sigAlg, fromHex("300d06092a864886f70d01010b0500"));
  const TX509Certificate c(join(p), 0);
  Bytes out;
  int32_t len = 0;
  c.getEncoded(out, 0, len);
  // Without the two bytes 05 00 the SEQUENCE length falls from 0D to 0B.
  EXPECT_EQ(split(Bytes(out.begin(), out.begin() + len)).sigAlg,
            fromHex("300b06092a864886f70d01010b"));
  // Written at a position, after what the buffer holds.
  Bytes at(5, 0xEE);
  int32_t len2 = 0;
  c.getEncoded(at, 5, len2);
  EXPECT_EQ(len2, len);
  EXPECT_EQ(Bytes(at.begin(), at.begin() + 5), Bytes(5, 0xEE));
  EXPECT_EQ(Bytes(at.begin() + 5, at.end()), Bytes(out.begin(), out.begin() + len));

  struct Case {
    const char* what;
    Bytes der;
    const char* message;
  };
  Parts wrongAlgTag = p;
  wrongAlgTag.sigAlg[0] = 0x31;
  Parts wrongValueTag = p;
  wrongValueTag.sigValue[0] = 0x04;
  Parts badOid = p;
  // The SEQUENCE tag is right but only a NULL is inside, so reading fails at the missing OID and
  // not at the tag.
  badOid.sigAlg = fromHex("30020500");
  Parts noValue = p;
  noValue.sigValue.clear();
  Bytes outerSet = join(p);
  outerSet[0] = 0x31;
  Bytes bodySet = join(p);
  // The outer header takes 4 bytes here (30 82 and two length bytes), so index 4 is the tag of the
  // body.
  bodySet[4] = 0x31;
  // The messages tell the stages apart: a wrong tag or a missing element after the body gives
  // kX509Exception, while a bad outer or body tag, an unreadable OID or empty input gives
  // kX509CertificateError.
  const std::vector<Case> cases = {
      {"outer tag", outerSet, kX509CertificateError},
      {"body tag", bodySet, kX509CertificateError},
      {"signature algorithm tag", join(wrongAlgTag), kX509Exception},
      {"signature value tag", join(wrongValueTag), kX509Exception},
      {"no signature value", join(noValue), kX509Exception},
      {"unreadable algorithm", join(badOid), kX509CertificateError},
      {"empty", Bytes{}, kX509CertificateError},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    expectMessage<x509exception>([&] { TX509Certificate x(k.der, 0); }, k.message);
  }
  // A certificate further into a buffer is read from its position.
  Bytes shifted = fromHex("0102");
  const Bytes whole = join(p);
  shifted.insert(shifted.end(), whole.begin(), whole.end());
  EXPECT_EQ(TX509Certificate(shifted, 2).serialHex(), c.serialHex());
  EXPECT_THROW(TX509Certificate(shifted, shifted.size() + 1), x509exception);
}

TEST(CertificateEdges, SignatureValueForms) {
  Parts p = split(readFile("rsa_ee_v3.der"));
  // An RSA signature beginning with 04 is delivered whole.
  Bytes rsaValue = fromHex("0306000401020304");
  p.sigValue = rsaValue;
  const TX509Certificate rsa(join(p), 0);
  Bytes v;
  EXPECT_EQ(rsa.getSignaturevalue(v), 5);
  EXPECT_EQ(v, fromHex("0401020304"));
  EXPECT_EQ(rsa.signaturelength(), 5);
  EXPECT_EQ(rsa.rawsignaturelength(), 8);
  // For another algorithm an OCTET STRING around the value is dropped, in each length form.
  struct Case {
    const char* value;
    const char* expected;
  };
  const Case cases[] = {
      {"03060004030a0b0c", "0a0b0c"},
      {"030700048103aabbcc", "aabbcc"},
      {"03080004820003aabbcc", "aabbcc"},
      {"030400300100", "300100"},
      {"0301 00", ""},
      {"03030004ff", ""},
      {"0303000482", "0482"},  // a header that does not fit: the content as it stands
  };
  Parts ec = p;
  // Only the outer algorithm becomes ecdsa-with-SHA256, while the body still names RSA. So the
  // outer identifier decides whether an OCTET STRING wrapper is dropped.
  ec.sigAlg = fromHex("300a06082a8648ce3d040302");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.value);
    ec.sigValue = fromHex(k.value);
    const TX509Certificate c(join(ec), 0);
    Bytes out{0x55};
    EXPECT_EQ(c.getSignaturevalue(out), static_cast<int32_t>(fromHex(k.expected).size()));
    EXPECT_EQ(Bytes(c.signatureValue().begin(), c.signatureValue().end()), fromHex(k.expected));
  }
}

TEST(CertificateEdges, AlgorithmDisplayNames) {
  Parts p = split(readFile("rsa_ee_v3.der"));
  // Puts the OID into body element 2, the body's signature algorithm, and leaves the outer one
  // alone, so the display name is shown to come from the body. Language 0 is Ukrainian and 1 is
  // Russian. An unknown OID still gets a text, whereas any other language number tried here gives
  // an empty string.
  auto nameOf = [&](const std::string& oid, int32_t lng) {
    der::DerBuilder b;
    b.element(der::kTagSequence, [&] { b.addOid(oid); });
    Bytes alg;
    EXPECT_TRUE(b.finish(alg));
    Parts q = p;
    q.body[2] = alg;
    return TX509Certificate(join(q), 0).getAlgorithmName(lng);
  };
  EXPECT_EQ(nameOf("1.2.804.2.1.1.1.1.3.1.1", 1), u"ДСТУ 4145 (полиномиальный базис)+ ГОСТ 34.311");
  EXPECT_EQ(nameOf("1.2.804.2.1.1.1.1.3.1.19", 0), u"ДСТУ 4145 (ОНБ)+ SHA512");
  EXPECT_EQ(nameOf("1.2.804.2.1.1.1.1.3.7", 0), u"Р 34.10 -2001 + ГОСТ 34.311");
  EXPECT_EQ(nameOf("1.2.840.10045.4.2", 1), u"ECDSA + recommended hash-function");
  EXPECT_EQ(nameOf("1.2.840.113549.1.1.5", 0), u"RSA + SHA1");
  EXPECT_EQ(nameOf("1.2.840.113549.1.1.11", 0), u"RSA + SHA256");
  EXPECT_EQ(nameOf("1.2.840.113549.1.1.13", 1), u"RSA + SHA512");
  EXPECT_EQ(nameOf("1.2.804.2.1.1.1.1.3.3.1", 0), u"невідомий алгоритм");
  EXPECT_EQ(nameOf("1.2.804.2.1.1.1.1.3.3.1", 1), u"неизвестный алгоритм");
  EXPECT_EQ(nameOf("1.2.840.10045.4.3.2", 2), u"");
  EXPECT_EQ(nameOf("1.2.840.10045.4.3.2", -1), u"");
}

// ---- from values ----

der::TDistinguishedName nameWith(const std::u16string& cn) {
  der::TDistinguishedName n;
  n.country = u"UA";
  n.organization = u"Тест";
  n.commonname = cn;
  return n;
}

// Both ends fall on 1 March at 10:00, so the years alone set the order of the ends.
der::Tvalidity validityOf(int y0, int y1) {
  der::Tvalidity v;
  EXPECT_TRUE(encodeDateTime(y0, 3, 1, 10, 0, 0, 0, v.notBefore));
  EXPECT_TRUE(encodeDateTime(y1, 3, 1, 10, 0, 0, 0, v.notAfter));
  return v;
}

TEST(CertificateValues, ConstructorChecksAndRoundTrip) {
  const TX509Certificate source(readFile("dstu_ee2.der"), 0);
  const Bytes spki(source.publicKeyInfo().begin(), source.publicKeyInfo().end());
  TBigInt serial;
  // The serial is given in base 16 with a leading 00, which serialHex() must drop. Its first byte
  // FF has the top bit set, so DER needs a zero byte in front, and that byte must not show up
  // after the round trip either.
  ISetStr(serial, "16#00FF0123456789ABCDEF#");
  der::TX509Extensions ext;
  // Extension values are passed with their OCTET STRING header: 04 05 wraps SEQUENCE { BOOLEAN
  // TRUE }, the CA flag.
  ext.setExtension(der::TX509basicExtension("2.5.29.19", true, fromHex("040530030101ff")));
  const auto issuer = nameWith(u"Видавець"), subject = nameWith(u"Суб'єкт");
  const auto validity = validityOf(2026, 2028);

  const TX509tbsCertificate tbs(serial, "1.2.804.2.1.1.1.1.3.1.1", issuer, validity, subject, spki,
                                static_cast<int32_t>(spki.size()), &ext, 3);
  EXPECT_TRUE(tbs.CA());
  EXPECT_FALSE(tbs.rootCA());
  // A body built from values has no issuer encoding to report, so the length is 0. The copy made
  // below reports 0 as well.
  EXPECT_EQ(tbs.issuerbinary(), 0);
  EXPECT_EQ(tbs.serialHex(), u"FF0123456789ABCDEF");
  Bytes body;
  int32_t len = 0;
  tbs.getEncoded(body, 0, len);
  ASSERT_GT(len, 0);
  body.resize(static_cast<std::size_t>(len));
  const TX509tbsCertificate back(body, 0);
  EXPECT_EQ(back.version(), 3);
  EXPECT_EQ(back.serialHex(), tbs.serialHex());
  EXPECT_EQ(back.signatureoid(), "1.2.804.2.1.1.1.1.3.1.1");
  EXPECT_TRUE(der::equalDN(back.issuer(), issuer));
  EXPECT_TRUE(der::equalDN(back.subject(), subject));
  EXPECT_EQ(back.notBefore(), validity.notBefore);
  EXPECT_EQ(back.notAfter(), validity.notAfter);
  EXPECT_EQ(Bytes(back.publicKeyInfo().begin(), back.publicKeyInfo().end()), spki);
  EXPECT_TRUE(back.CA());
  Bytes again;
  back.getEncoded(again, 0, len);
  again.resize(static_cast<std::size_t>(len));
  // Encoding what was decoded gives the same bytes, so the writer's own output is stable.
  EXPECT_EQ(again, body);
  const TX509tbsCertificate copy(back);
  EXPECT_EQ(copy.issuerbinary(), 0);
  ASSERT_NE(copy.extensions(), nullptr);
  // The copy has an extension list of its own, so neither object depends on the lifetime of the
  // other's.
  EXPECT_NE(copy.extensions(), back.extensions());
  EXPECT_EQ(copy.extensions()->size(), 1);

  // basicConstraints without the flag, or a value that does not read, is no CA.
  for (const char* value : {"04023000", "0401ff", "0403300101"}) {
    der::TX509Extensions other;
    other.setExtension(der::TX509basicExtension("2.5.29.19", true, fromHex(value)));
    const TX509tbsCertificate t(serial, "1.2.3.4", issuer, validity, subject, spki,
                                static_cast<int32_t>(spki.size()), &other, 3);
    EXPECT_FALSE(t.CA()) << value;
  }

  // A version-1 body from values has no extensions and writes v = 0.
  const TX509tbsCertificate v1(serial, "1.2.840.113549.1.1.5", issuer, validity, issuer, spki, 10,
                               nullptr, 1);
  EXPECT_TRUE(v1.rootCA());
  EXPECT_FALSE(v1.CA());
  EXPECT_EQ(v1.SubjectPublickeyInfolength(), 10);

  // Each call below departs in one argument from the accepted set: version 3, extensions present,
  // start before end, full key length. The rules are stricter than the reader's, which accepts a
  // version-3 body without extensions.
  auto make = [&](int32_t version, const der::TX509Extensions* e, const der::Tvalidity& v,
                  int32_t n) {
    TX509tbsCertificate x(serial, "1.2.3.4", issuer, v, subject, spki, n, e, version);
  };
  const der::Tvalidity reversed{validity.notAfter, validity.notBefore};
  const der::Tvalidity empty{validity.notBefore, validity.notBefore};
  const int32_t n = static_cast<int32_t>(spki.size());
  expectMessage<x509exception>([&] { make(2, &ext, validity, n); }, kX509Exception);
  expectMessage<x509exception>([&] { make(1, &ext, validity, n); }, kX509Exception);
  expectMessage<x509exception>([&] { make(3, nullptr, validity, n); }, kX509Exception);
  expectMessage<x509exception>([&] { make(3, &ext, reversed, n); }, kX509Exception);
  // Equal ends are refused too: the end must be later than the start.
  expectMessage<x509exception>([&] { make(3, &ext, empty, n); }, kX509Exception);
  expectMessage<x509exception>([&] { make(3, &ext, validity, n + 1); }, kX509Exception);
  expectMessage<x509exception>([&] { make(3, &ext, validity, -1); }, kX509Exception);
  // A signature OID that cannot be written writes nothing.
  const TX509tbsCertificate badOid(serial, "not an oid", issuer, validity, subject, spki, n, &ext,
                                   3);
  Bytes none;
  // The constructor does not check the OID, so the fault appears only here, as length 0 and an
  // untouched buffer instead of an exception.
  badOid.getEncoded(none, 0, len);
  EXPECT_EQ(len, 0);
  EXPECT_TRUE(none.empty());
}

// Validity ends outside 1950-2049 travel as GeneralizedTime and read back.
TEST(CertificateValues, GeneralizedTimeValidity) {
  ScopedTimeZone tz("Europe/Kyiv");
  der::Tvalidity v;
  ASSERT_TRUE(encodeDateTime(1949, 12, 31, 12, 0, 0, 0, v.notBefore));
  ASSERT_TRUE(encodeDateTime(2051, 7, 1, 8, 30, 15, 0, v.notAfter));
  TBigInt serial;
  ISetUI32(serial, 1);
  const Bytes spki = fromHex("3000");
  const TX509tbsCertificate t(serial, "1.2.3.4", nameWith(u"a"), v, nameWith(u"b"), spki, 2,
                              nullptr, 1);
  Bytes body;
  int32_t len = 0;
  t.getEncoded(body, 0, len);
  body.resize(static_cast<std::size_t>(len));
  // This counts raw bytes, not elements, so a length or content byte of 0x18 would be counted as
  // well. The serial, names and key info are kept tiny, and changing them can upset the count.
  EXPECT_EQ(std::count(body.begin(), body.end(), der::kTagGeneralizedTime), 2);
  const TX509tbsCertificate back(body, 0);
  EXPECT_NEAR(back.notBefore(), v.notBefore, kMillisecond);
  EXPECT_NEAR(back.notAfter(), v.notAfter, kMillisecond);
  EXPECT_TRUE(back.checkValidity(v.notAfter));
  EXPECT_FALSE(back.checkValidity(v.notAfter + 1.0 / 86400.0));
}

// ---- validity ----

// Both ends belong to the validity period, in Kyiv time (with its clock changes) and in UTC,
// for a certificate decoded under that zone and for a body built from local values.
TEST(CertificateValidity, BothEndsIncluded) {
  for (const char* zone : {"Europe/Kyiv", "UTC"}) {
    SCOPED_TRACE(zone);
    ScopedTimeZone tz(zone);
    const TX509Certificate c(readFile("dstu_ee1.der"),
                             0);  // 2025-06-01 12:00Z .. 2027-06-01 12:00Z
    TDateTime from = 0, to = 0;
    ASSERT_TRUE(encodeDateTime(2025, 6, 1, 12, 0, 0, 0, from));
    ASSERT_TRUE(encodeDateTime(2027, 6, 1, 12, 0, 0, 0, to));
    EXPECT_NEAR(c.notBeforeUTC(), from, kMillisecond);
    EXPECT_NEAR(c.notAfterUTC(), to, kMillisecond);
    const TDateTime second = 1.0 / 86400.0;
    // checkValidity takes local time, so the UTC ends are converted first. One second outside is
    // shifted in UTC before the conversion, to keep the step exact.
    const TDateTime localFrom = utcToLocalTime(from), localTo = utcToLocalTime(to);
    EXPECT_TRUE(c.checkValidity(localFrom));
    EXPECT_TRUE(c.checkValidity(localTo));
    EXPECT_FALSE(c.checkValidity(utcToLocalTime(from - second)));
    EXPECT_FALSE(c.checkValidity(utcToLocalTime(to + second)));
    // The unit is days: 300 days after 1 June 2025 is 28 March 2026, still winter time in Kyiv,
    // where the offset is one hour less than at both ends.
    EXPECT_TRUE(c.checkValidity(utcToLocalTime(from + 300)));
    if (std::string(zone) == "Europe/Kyiv") {
      EXPECT_NEAR(localFrom - from, 3.0 / 24.0, kMillisecond);  // summer time, UTC+3
    }

    // Ends in winter time, from local values.
    der::Tvalidity v;
    ASSERT_TRUE(encodeDateTime(2026, 1, 10, 0, 0, 0, 0, v.notBefore));
    ASSERT_TRUE(encodeDateTime(2026, 12, 31, 23, 59, 59, 0, v.notAfter));
    TBigInt serial;
    ISetUI32(serial, 7);
    const Bytes spki = fromHex("3000");
    const TX509tbsCertificate t(serial, "1.2.3.4", nameWith(u"a"), v, nameWith(u"b"), spki, 2,
                                nullptr, 1);
    EXPECT_TRUE(t.checkValidity(v.notBefore));
    EXPECT_TRUE(t.checkValidity(v.notAfter));
    EXPECT_FALSE(t.checkValidity(v.notBefore - second));
    EXPECT_FALSE(t.checkValidity(v.notAfter + second));
    // Each side reads the clock for itself, so they could differ only if an end of the period
    // passed between the two readings.
    EXPECT_TRUE(t.isValid() == t.checkValidity(nowLocal()));
  }
}

// ---- every prefix and every bumped byte ----

int32_t verifySink = 0;

// Each fixture cut short anywhere fails with x509exception; with any one byte bumped it either
// reads or fails with x509exception, never another way.
TEST(CertificateRobustness, TruncatedAndInflatedFixtures) {
  const char* files[] = {"rsa_ca.der",   "rsa_ee_v1.der", "dsa_v3.der",   "p256_v3.der",
                         "k233_v1.der",  "k233_v3.der",   "big_name.der", "dstu_ca2.der",
                         "dstu_ee1.der", "dstu_ee3.der"};
  for (const char* file : files) {
    SCOPED_TRACE(file);
    const Bytes der = readFile(file);
    // Stops one byte short of the full file. Each prefix must fail because the outer SEQUENCE
    // length promises more bytes than are there. An exception of another type is not caught and
    // fails the test.
    for (std::size_t n = 0; n < der.size(); ++n) {
      const std::span<const uint8_t> prefix(der.data(), n);
      try {
        TX509Certificate c(prefix, 0);
        ADD_FAILURE() << "prefix of " << n << " bytes read";
      } catch (const x509exception&) {
      }
    }
    int failed = 0;
    for (std::size_t i = 0; i < der.size(); ++i) {
      // Adding 1 moves a value to its neighbour, and FF wraps to 00. Adding 80 flips the top bit,
      // which turns a short length such as 05 into the long form 85.
      for (const uint8_t delta : {uint8_t{1}, uint8_t{0x80}}) {
        Bytes b = der;
        b[i] = static_cast<uint8_t>(b[i] + delta);
        try {
          TX509Certificate c(b, 0);
          // Copying and writing are inside the same try, so an altered certificate that still
          // reads must also survive both.
          TX509Certificate copy(c);
          Bytes out;
          int32_t len = 0;
          copy.getEncoded(out, 0, len);
          // A DSTU key that still reads makes a verifier, or is refused with its own exception.
          if (std::string(file).starts_with("dstu")) {
            try {
              Tdstu4145Signature v(c);
              v.update(c.tbs());
              verifySink += v.verify(c.signatureValue());
            } catch (const Dstu4145exception&) {
            }
          }
        } catch (const x509exception&) {
          ++failed;
        }
      }
    }
    // At least one altered byte must be refused, otherwise the loop would say nothing about the
    // reader's checks.
    EXPECT_GT(failed, 0);
  }
}

}  // namespace
}  // namespace pkit
