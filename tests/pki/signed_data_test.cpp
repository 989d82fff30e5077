/*
 * Exercises the reading, writing and editing of CMS SignedData and SignerInfo structures against
 * stored DER files and against structures built in the tests. The usual path is to parse or build
 * an object, encode it, parse the result again and compare bytes or fields. Signed cases follow a
 * fixed order: the signed attributes are completed first, a signature is made over their encoding,
 * and the signature is then stored in the signer before that signer moves into the SignedData.
 * Where OpenSSL or Java with the Bouncy Castle jars is installed, that tool judges the output as
 * well; otherwise only the local checks count. Malformed and truncated inputs must end in the
 * library's own exceptions.
 */
#include "pki/signed_data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "der/extension_list.h"
#include "der/key_identifier_extensions.h"
#include "digest/digest_wrappers.h"
#include "digest/gost34311.h"
#include "pubkey/dstu4145_signature.h"
#include "pubkey/dstu_keygen.h"
#include "pubkey/rsa_signature.h"
#include "support/test_support.h"

namespace pkit {
namespace {

using test::Bytes;
using test::fromHex;

// A missing file records a non-fatal failure naming the file and yields empty bytes, so the caller
// carries on and usually fails again while parsing. EXPECT is used because ASSERT cannot return
// from a function that has a value to return.
Bytes dataFile(const std::string& name) {
  std::ifstream in(test::dataPath(name), std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The result starts at kZeroDateTime, so a refused date marks the test as failed and still returns
// a defined value.
TDateTime encodeDateTimeOrZero(int y, int mo, int d, int h, int mi, int sec) {
  TDateTime t = kZeroDateTime;
  EXPECT_TRUE(encodeDateTime(y, mo, d, h, mi, sec, 0, t));
  return t;
}

Bytes sha256(const Bytes& data) {
  Tsha256md md;
  md.update(data);
  return md.doFinal();
}

TEST(SignedData, CertificateBundlesFromOpenSsl) {
  struct Case {
    const char* bundle;
    std::vector<const char*> certs;
  };
  const Case cases[] = {
      {"cms/bundle_one.der", {"x509/rsa_ca.der"}},
      {"cms/bundle_two.der", {"x509/rsa_ca.der", "x509/p256_v3.der"}},
      {"cms/bundle_five.der",
       {"x509/rsa_ca.der", "x509/rsa_ee_v3.der", "x509/rsa_ee_v1.der", "x509/p256_v3.der",
        "x509/k233_v3.der"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bundle);
    // The second argument is the offset at which parsing starts.
    const TsignedData sd(dataFile(c.bundle), 0);
    // A certificate bundle carries no content, which datatype reports as -1, and it has neither
    // digest algorithms nor signers.
    EXPECT_EQ(sd.datatype(), -1);
    EXPECT_EQ(sd.getMdOidSize(), 0);
    EXPECT_EQ(sd.getSignerSize(), 0);
    // ASSERT stops here on a wrong count, since the loop below would otherwise index certificates
    // that are not there.
    ASSERT_EQ(sd.getCertificateSize(), static_cast<int32_t>(c.certs.size()));
    for (std::size_t i = 0; i < c.certs.size(); ++i) {
      const Bytes expected = dataFile(c.certs[i]);
      const auto raw = sd.getbinarycert(static_cast<int32_t>(i));
      // Certificates must come back in the listed order with exactly the bytes of their own files.
      EXPECT_EQ(Bytes(raw.begin(), raw.end()), expected) << i;
      EXPECT_EQ(sd.getCertificateAt(static_cast<int32_t>(i))->tbslen(),
                TX509Certificate(expected, 0).tbslen());
    }
    // The valid indexes are 0 to size - 1, so the size itself is the first one out of range. The
    // lookup then gives a null pointer and the length query gives 0; a negative index gives 0 as
    // well.
    const int32_t past = static_cast<int32_t>(c.certs.size());
    EXPECT_EQ(sd.getCertificateAt(past), nullptr);
    EXPECT_EQ(sd.getbinarycertlen(past), 0);
    EXPECT_EQ(sd.getbinarycertlen(-1), 0);
  }
}

TEST(SignedData, OpenSslSignaturesReadInEveryForm) {
  const Bytes content = dataFile("cms/content.txt");
  for (const char* alg : {"rsa", "p256"}) {
    const TX509Certificate signerCert(dataFile(std::string("cms/") + alg + "_signer.der"), 0);
    for (const char* form : {"attached", "detached", "streamed"}) {
      SCOPED_TRACE(std::string(alg) + " " + form);
      const TsignedData sd(dataFile(std::string("cms/") + alg + "_" + form + ".der"), 0);
      ASSERT_EQ(sd.getMdOidSize(), 1);
      EXPECT_EQ(sd.getMdOidAt(0), "2.16.840.1.101.3.4.2.1");
      EXPECT_EQ(sd.contenttype(), kDataContentOid);
      // Detached means that the content is absent from the structure, so there is nothing to
      // fetch, yet the digest check further down still compares against the content file.
      if (std::string(form) == "detached") {
        EXPECT_EQ(sd.datatype(), -1);
      } else {
        // datatype tells the form and not the length: 1 for content of definite length and 0 for
        // streamed content. getdata must return the same plain bytes for both, with the pieces of
        // the streamed form joined.
        EXPECT_EQ(sd.datatype(), std::string(form) == "streamed" ? 0 : 1);
        Bytes got;
        sd.getdata(got);
        EXPECT_EQ(got, content);
      }
      EXPECT_EQ(sd.getCertificateSize(), 1);
      ASSERT_EQ(sd.getSignerSize(), 1);
      TsignerInfo* signer = const_cast<TsignedData&>(sd).getSignerAt(0);
      // A signer named by issuer and serial number has version 1; the tests with a key identifier
      // expect 3.
      EXPECT_EQ(signer->getVersion(), 1);
      EXPECT_EQ(signer->getSerial(), der::bigIntToHex(signerCert.serialNumber()));
      EXPECT_TRUE(der::equalDN(signer->getDN(), signerCert.issuer()));
      EXPECT_EQ(signer->getmessageOid(), "2.16.840.1.101.3.4.2.1");
      EXPECT_EQ(signer->getContentOid(), kDataContentOid);
      EXPECT_EQ(signer->getMessageDigest(), sha256(content));
      EXPECT_GT(signer->getsigningtime(), 0);
      ASSERT_GT(signer->getSignedAttrlen(), 0);
      // Inside the message the signed attributes carry an implicit context tag, but CMS computes
      // the signature over them with the SET tag 0x31. Returning that form lets the bytes go
      // straight to a verifier.
      EXPECT_EQ(signer->getsignedattr()[0], 0x31);
      // Only the RSA files have their signature verified here; the P-256 files are checked for
      // structure and attributes.
      if (std::string(alg) == "rsa") {
        // The signature covers the signed attributes as a SET.
        Trsasignaturesha256 verifier(signerCert);
        verifier.update(signer->getsignedattr());
        EXPECT_EQ(verifier.verify(signer->getSignatureBytes()), 0);
      }
    }
  }
}

// OpenSSL's verdict on a SignedData, when OpenSSL is installed.
std::optional<bool> opensslAccepts(const Bytes& der, const std::string& extra) {
  // An empty optional means that no verdict could be had, which differs from false, where OpenSSL
  // ran and refused.
  if (std::system("command -v openssl >/dev/null 2>&1") != 0) return std::nullopt;
  // The process id keeps test processes running at the same time from overwriting each other's
  // file.
  const auto path =
      std::filesystem::temp_directory_path() / ("pkit_cms_" + std::to_string(::getpid()) + ".der");
  {
    // The enclosing braces close the stream, so the bytes are on disk before OpenSSL opens the
    // file.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(der.data()), static_cast<std::streamsize>(der.size()));
  }
  // Two runs must both succeed: the first checks the signature, with -noverify leaving out the
  // check of the signer's certificate chain, and the second parses and prints the whole structure.
  // Paths go into the shell command unquoted, so they must not contain spaces.
  const std::string cmd = "openssl cms -verify -noverify -inform DER -in " + path.string() + " " +
                          extra +
                          " -out /dev/null >/dev/null 2>&1 && openssl cms -cmsout "
                          "-print -inform DER -in " +
                          path.string() + " >/dev/null 2>&1";
  const bool ok = std::system(cmd.c_str()) == 0;
  std::filesystem::remove(path);
  return ok;
}

// A SignedData written here: an RSA signer signs the signed attributes with this system's own
// RSA class.
Bytes writeSigned(const Bytes& content, int32_t form) {
  const TX509Certificate signerCert(dataFile("cms/rsa_signer.der"), 0);
  auto signer = std::make_unique<TsignerInfo>(signerCert, "1.2.840.113549.1.1.11", 1);
  signer->setmessageoid("2.16.840.1.101.3.4.2.1");
  signer->setContentOid(kDataContentOid);
  // The digest is set for the detached form too, since it is what ties the signature to content
  // that travels separately.
  signer->setMessageDigest(sha256(content));
  signer->setSigningtime(encodeDateTimeOrZero(2026, 12, 1, 12, 0, 0));
  // Rebuilds the encoded attributes from the values set above. It has to come after the last
  // setter and before getsignedattr, or the signature would cover attributes without those values.
  signer->refreshSignedAttr();
  Trsasignaturesha256 rsa(FromPrivateKeyInfo{}, dataFile("cms/rsa_signer_key.der"));
  rsa.update(signer->getsignedattr());
  // The buffer must have its full size before signing, because sign writes into it and returns a
  // length, where a positive value means success.
  Bytes sig(static_cast<std::size_t>(rsa.outputDataLen()));
  EXPECT_GT(rsa.sign(sig), 0);
  signer->setSignatureBytes(sig);

  // The constructor takes the content length for the definite form, while 0 and -1 select the
  // streamed and detached forms. With 25 bytes of content, form 1 passes 25, form 0 passes 0 and
  // form -1 passes -1.
  TsignedData sd(form == 1 ? static_cast<int32_t>(content.size()) : form);
  if (form != -1) sd.adddata(content);
  sd.setMdOid("2.16.840.1.101.3.4.2.1");
  sd.addCertificate(signerCert);
  sd.addCertificate(signerCert);  // the same DER is not added twice
  // Ownership moves to the SignedData here, so the signature must already be stored in the signer.
  sd.addSigner(std::move(signer));
  Bytes out;
  int32_t count = 0;
  sd.encode(out, 0, count);
  // encode grows the empty buffer itself and reports the bytes written, which must account for the
  // whole buffer.
  EXPECT_EQ(static_cast<std::size_t>(count), out.size());
  return out;
}

TEST(SignedData, WrittenHereReadsBackAndOpenSslAccepts) {
  const Bytes content = dataFile("cms/content.txt");
  for (int32_t form : {1, 0, -1}) {
    SCOPED_TRACE(form);
    const Bytes der = writeSigned(content, form);
    const TsignedData back(der, 0);
    EXPECT_EQ(back.datatype(), form);
    EXPECT_EQ(back.getCertificateSize(), 1);
    EXPECT_EQ(back.getSignerSize(), 1);
    EXPECT_EQ(back.encodinglen(), static_cast<int32_t>(der.size()));
    if (form != -1) {
      Bytes got;
      back.getdata(got);
      EXPECT_EQ(got, content);
    }
    // Detached content has to be given to OpenSSL separately, and -binary stops it from converting
    // line endings, which would change the digest.
    const std::string extra =
        form == -1 ? "-binary -content " + test::dataPath("cms/content.txt") : std::string();
    // The condition tests whether there is a verdict at all, and the line below tests the verdict;
    // without OpenSSL this check is skipped.
    if (const auto ok = opensslAccepts(der, extra)) {
      EXPECT_TRUE(*ok);
    }
  }
}

// An OpenSSL RSA certificate carries NULL parameters in both of its algorithm identifiers,
// which a re-encoding drops (790 bytes become 786 and the signature no longer matches): the
// bundle keeps the bytes it was read from, through a copy too, and they still verify.
TEST(SignedData, AddedCertificateKeepsTheBytesItWasReadFrom) {
  const Bytes ee = dataFile("exports/rsa_ee.der");
  const TX509Certificate ca(dataFile("exports/rsa_ca.der"), 0);
  const TX509Certificate read(ee, 0);
  // Pins the size of the stored file so that the comparison with 786 keeps its meaning: two NULL
  // parameters of two bytes each (05 00) account for 790 - 786 = 4.
  ASSERT_EQ(ee.size(), 790u);
  Bytes reencoded;
  int32_t reencodedLen = 0;
  read.getEncoded(reencoded, 0, reencodedLen);
  EXPECT_EQ(reencodedLen, 786);

  for (const bool copied : {false, true}) {
    SCOPED_TRACE(copied ? "a copy" : "as read");
    const TX509Certificate cert = copied ? TX509Certificate(read) : read;
    EXPECT_EQ(Bytes(cert.encoded().begin(), cert.encoded().end()), ee);
    TsignedData sd(tplaindata::kNoContent);
    sd.addCertificate(cert);
    sd.addCertificate(cert);  // the same bytes are not added twice
    ASSERT_EQ(sd.getCertificateSize(), 1);
    EXPECT_EQ(Bytes(sd.getbinarycert(0).begin(), sd.getbinarycert(0).end()), ee);
    Bytes der;
    int32_t count = 0;
    sd.encode(der, 0, count);
    const TsignedData back(der, 0);
    ASSERT_EQ(back.getCertificateSize(), 1);
    const Bytes carried(back.getbinarycert(0).begin(), back.getbinarycert(0).end());
    EXPECT_EQ(carried, ee);
    // Verifies the certificate after the full trip through encode and parse; 0 means that the
    // signature matches the CA key. A certificate re-encoded on the way would fail here even if
    // its fields read the same.
    EXPECT_EQ(TX509Certificate(carried, 0).verify(ca), 0);
  }
}

TEST(SignedData, StreamedContentOfManySizes) {
  // The fixed seed gives the same content on every run, so a failing size can be reproduced.
  std::mt19937 gen(4122);
  // Covers empty content, a single byte, sizes just below, at and just above 1024, one a little
  // over twice that, and 3 MiB.
  for (std::size_t n : {0u, 1u, 1021u, 1024u, 1025u, 2053u, 3u * 1024u * 1024u}) {
    Bytes content(n);
    for (auto& b : content) b = static_cast<uint8_t>(gen());
    for (int32_t form : {0, 1}) {
      // A definite length of 0 would be passed to the constructor as 0, which already selects the
      // streamed form, so this pair would only repeat the other one.
      if (form == 1 && n == 0) continue;
      TsignedData sd(form == 1 ? static_cast<int32_t>(n) : 0);
      sd.adddata(content);
      Bytes out;
      int32_t count = 0;
      sd.encode(out, 0, count);
      const TsignedData back(out, 0);
      Bytes got;
      back.getdata(got);
      EXPECT_EQ(got, content) << n << " " << form;
      // The length computed by the reader must equal what the writer reported, for the streamed
      // form as well.
      EXPECT_EQ(back.encodinglen(), count);
    }
  }
}

TEST(SignedData, RefusalsWithTheirMessages) {
  struct Case {
    Bytes der;
    const char* message;
  };
  const Bytes dataOid = fromHex("06 09 2A 86 48 86 F7 0D 01 07 01");
  const Bytes sdOid = fromHex("06 09 2A 86 48 86 F7 0D 01 07 02");
  // The cases go deeper field by field, and each message names the field that stopped the reader.
  // In the version case, for example, the outer length 0x12 is 18: 11 bytes of OID plus the 7
  // bytes of A0 05 30 03 02 01 02, so the lengths agree and only the version value 2 is refused.
  const Case cases[] = {
      {fromHex("31 00"), "Invalid initial tag"},
      {fromHex("30 03 04 01 00"), "Invalid OID tag"},
      {test::cat({fromHex("30 0B"), dataOid}), "Invalid data type"},
      {test::cat({fromHex("30 0D"), sdOid, fromHex("A1 00")}), "Invalid data tag"},
      {test::cat({fromHex("30 12"), sdOid, fromHex("A0 05 30 03 02 01 02")}), "Invalid version"},
      {test::cat({fromHex("30 13"), sdOid, fromHex("A0 06 30 04 02 02 00 01")}),
       "Invalid version length"},
      {test::cat({fromHex("30 14"), sdOid, fromHex("A0 07 30 05 02 01 01 30 00")}),
       "Invalid message digest tag"},
      {test::cat({fromHex("30 21"), sdOid, fromHex("A0 14 30 12 02 01 01 31 00 30 0B"), dataOid,
                  fromHex("30 00")}),
       "Invalid signer info tag"},
  };
  for (const Case& c : cases) {
    test::expectMessage<cmsexception>([&] { TsignedData s(c.der, 0); }, c.message);
  }
  // Every prefix of a bundle and of a streamed signature is refused, never read past.
  for (const char* name : {"cms/bundle_two.der", "cms/rsa_streamed.der"}) {
    const Bytes full = dataFile(name);
    // Starts with the empty input and stops one byte short of the full file, which is itself
    // valid.
    for (std::size_t cut = 0; cut < full.size(); ++cut) {
      const Bytes part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
      bool refused = false;
      try {
        TsignedData s(part, 0);
      } catch (const cmsexception&) {
        // Either library exception counts as a refusal. Anything else escapes the lambda-free
        // block and fails the test.
        refused = true;
      } catch (const x509exception&) {
        refused = true;
      }
      EXPECT_TRUE(refused) << name << " " << cut;
    }
  }
}

TEST(SignerInfo, WriterForms) {
  const Bytes keyId(32, 0xAB);
  TsignerInfo v3("", {}, keyId, "", {}, kZeroDateTime, {});
  v3.setmessageoid(kOidGost34311);
  const Bytes a = v3.encoded();
  // 30 len | 02 01 03 | A0 22 04 20 id | 30 0C OID (no NULL) | 30 0D OID(DSTU)
  EXPECT_EQ(Bytes(a.begin() + 2, a.begin() + 9), fromHex("02 01 03 A0 22 04 20"));
  // The identifier takes bytes 9 to 40, so the digest algorithm starts at 41. Its length is 0x0C
  // without parameters, and 0x0D for SHA-256, whose 11-byte OID runs from 43 to 53 and puts the
  // NULL at 54.
  EXPECT_EQ(Bytes(a.begin() + 41, a.begin() + 43), fromHex("30 0C"));
  TsignerInfo sha("", {}, keyId, "", {}, kZeroDateTime, {});
  sha.setmessageoid("2.16.840.1.101.3.4.2.1");
  const Bytes b = sha.encoded();
  EXPECT_EQ(Bytes(b.begin() + 41, b.begin() + 43), fromHex("30 0D"));
  EXPECT_EQ(Bytes(b.begin() + 54, b.begin() + 56), fromHex("05 00"));

  // A raw 64-byte DSTU signature is handed out in its OCTET STRING form after reading, and
  // written back byte for byte.
  const Bytes raw(64, 0x5C);
  TsignerInfo dstu(kDataContentOid, Bytes(32, 1), keyId, "", raw,
                   encodeDateTimeOrZero(2026, 1, 2, 3, 4, 5), {});
  const Bytes written = dstu.encoded();
  const TsignerInfo read(written, 0);
  // The 64 raw bytes plus the two header bytes 04 40 make 66.
  ASSERT_EQ(read.getSignatureLen(), 66);
  EXPECT_EQ(Bytes(read.getSignatureBytes().begin(), read.getSignatureBytes().begin() + 2),
            fromHex("04 40"));
  EXPECT_EQ(read.encoded(), written);
  EXPECT_EQ(read.getMessageDigest(), Bytes(32, 1));

  // Signing time, content type and a 64-byte digest need the 0x81 SET header.
  TsignerInfo big(kDataContentOid, Bytes(64, 2), keyId, "", raw,
                  encodeDateTimeOrZero(2026, 1, 2, 3, 4, 5), {});
  // The three attributes take 26, 30 and 81 bytes, 137 in all, which is past the 127 that a
  // one-byte length can hold. With a 32-byte digest the sum would be 105 and the short header
  // would do.
  EXPECT_EQ(Bytes(big.getsignedattr().begin(), big.getsignedattr().begin() + 2), fromHex("31 81"));
}

// The subject key identifier as CMS defines it (IMPLICIT [0]: 80 len keyid) and in the
// constructed form this system writes (A0 len 04 len keyid) read alike; either is written back
// in the constructed form.
TEST(SignerInfo, SubjectKeyIdentifierInEitherForm) {
  const Bytes keyId = fromHex("C9 83 76 38 F9 43 83 C8 AF 9E 9B 69 8B 8F 9D C3 74 D3 A4 97");
  const TsignerInfo written("", {}, keyId, "", Bytes(64, 9), kZeroDateTime, {});
  const Bytes constructed = written.encoded();
  // The edits below treat byte 1 as the whole length, which holds only while the structure stays
  // under 128 bytes.
  ASSERT_LT(constructed.size(), 128u);
  ASSERT_EQ(Bytes(constructed.begin() + 5, constructed.begin() + 9), fromHex("A0 16 04 14"));
  // The same SignerInfo with the identifier IMPLICIT: two header bytes fewer.
  Bytes implicit = test::cat(
      {fromHex("30 00 02 01 03 80 14"), Bytes(constructed.begin() + 9, constructed.end())});
  implicit[1] = static_cast<uint8_t>(constructed[1] - 2);

  for (const Bytes* der : {&constructed, static_cast<const Bytes*>(&implicit)}) {
    SCOPED_TRACE(der == &implicit ? "implicit" : "constructed");
    const TsignerInfo read(*der, 0);
    EXPECT_EQ(read.getVersion(), 3);
    EXPECT_EQ(read.getSID(), keyId);
    EXPECT_EQ(read.getSerial(), "");
    EXPECT_EQ(read.encoded(), constructed);
  }

  // An identifier running past its SignerInfo, and a tag of neither form.
  Bytes past = implicit;
  // Byte 6 is the identifier's length, raised here from 20 to 127, and byte 5 in the next case is
  // its tag.
  past[6] = 0x7F;
  test::expectMessage<cmsexception>([&] { TsignerInfo s(past, 0); }, "Invalid encoding: pkid tag");
  Bytes other = implicit;
  other[5] = 0x81;
  test::expectMessage<cmsexception>([&] { TsignerInfo s(other, 0); },
                                    "Invalid encoding: id or dn-serial");
}

// OpenSSL's `cms -sign -keyid`: the signer is named by the IMPLICIT key identifier of its
// certificate, and the signature over the signed attributes verifies.
TEST(SignedData, OpenSslKeyIdentifierSignerReads) {
  const TX509Certificate signerCert(dataFile("cms/rsa_signer.der"), 0);
  const Bytes keyId = signerCert.extensions()->SubjectKeyIdentifier()->keyID();
  for (const char* name : {"pkcs12/bundle_keyid_signed.der", "pkcs12/bundle_keyid_nocerts.der"}) {
    SCOPED_TRACE(name);
    const TsignedData sd(dataFile(name), 0);
    // The bool converts to the expected count: 1 certificate normally, 0 for the file without
    // certificates.
    EXPECT_EQ(sd.getCertificateSize(), std::string(name).find("nocerts") == std::string::npos);
    ASSERT_EQ(sd.getSignerSize(), 1);
    TsignerInfo* signer = const_cast<TsignedData&>(sd).getSignerAt(0);
    EXPECT_EQ(signer->getVersion(), 3);
    EXPECT_EQ(signer->getSID(), keyId);
    EXPECT_EQ(signer->getMessageDigest(), sha256(dataFile("cms/content.txt")));
    Trsasignaturesha256 verifier(signerCert);
    verifier.update(signer->getsignedattr());
    EXPECT_EQ(verifier.verify(signer->getSignatureBytes()), 0);
  }
}

TEST(SignerInfo, TimeStampsCounterSignaturesAndCopies) {
  const Bytes keyId(20, 0x11);
  const Bytes token = fromHex("30 03 02 01 07");
  TsignerInfo top(kDataContentOid, Bytes(32, 3), keyId, "", Bytes(64, 4), kZeroDateTime, token);
  top.setContentTimeStamp(token);
  top.refreshSignedAttr();
  TsignerInfo level1("", {}, Bytes(20, 0x21), "", Bytes(64, 5), kZeroDateTime, {});
  TsignerInfo level2("", {}, Bytes(20, 0x22), "", Bytes(64, 6), kZeroDateTime, {});
  TsignerInfo other("", {}, Bytes(20, 0x23), "", Bytes(64, 7), kZeroDateTime, {});
  // The tree is built from the bottom up, so level1 already holds level2 when it goes into top.
  level1.addCounterSignature(level2);
  top.addCounterSignature(level1);
  top.addCounterSignature(other);

  const Bytes der = top.encoded();
  const TsignerInfo back(der, 0);
  EXPECT_EQ(back.getSignatureTimeStamp(), token);
  EXPECT_EQ(back.getContentTimeStamp(), token);
  ASSERT_EQ(back.geTsignerInfoSize(), 2);
  EXPECT_EQ(back.geTsignerInfoAt(0)->geTsignerInfoSize(), 1);
  EXPECT_EQ(back.encoded(), der);

  const TsignerInfo copy(back);
  EXPECT_EQ(copy.getSignatureTimeStampLen(), 5);
  EXPECT_EQ(copy.getContentTimeStampLen(), 5);
  EXPECT_EQ(copy.encoded(), der);

  // Replacing a counter signature two levels down appends the new one at that level.
  TsignerInfo replaced(back);
  TsignerInfo fresh("", {}, Bytes(20, 0x24), "", Bytes(64, 8), kZeroDateTime, {});
  // The call is made on the top signer, so the search has to descend through level1 to find
  // level2.
  EXPECT_TRUE(replaced.replaceSigner(level2, fresh));
  EXPECT_EQ(replaced.geTsignerInfoAt(0)->geTsignerInfoAt(0)->getSID(), Bytes(20, 0x24));
  EXPECT_TRUE(replaced.removeSigner(other));
  EXPECT_EQ(replaced.geTsignerInfoSize(), 1);
  // The first removal took the only match, so the second finds nothing and returns false.
  EXPECT_FALSE(replaced.removeSigner(other));
}

TEST(SignerInfo, ReaderRefusals) {
  // 20 levels of counter signatures: refused, not followed.
  auto nested = std::make_unique<TsignerInfo>("", Bytes{}, Bytes(20, 1), "", Bytes(64, 1),
                                              kZeroDateTime, Bytes{});
  for (int depth = 1; depth <= 20; ++depth) {
    auto outer = std::make_unique<TsignerInfo>("", Bytes{}, Bytes(20, static_cast<uint8_t>(depth)),
                                               "", Bytes(64, 2), kZeroDateTime, Bytes{});
    outer->addCounterSignature(*nested);
    nested = std::move(outer);
    // After each pass, nested holds as many levels as depth says. The limit must lie between 1 and
    // 19 for both this check and the refusal after the loop to hold.
    if (depth == TsignerInfo::kMaxCounterSignatureDepth) {
      const TsignerInfo deepest(nested->encoded(), 0);  // as deep as allowed still reads
      EXPECT_EQ(deepest.geTsignerInfoSize(), 1);
    }
  }
  test::expectMessage<cmsexception>([&] { TsignerInfo s(nested->encoded(), 0); },
                                    "Invalid counter signatures");

  // An unsigned attribute of another type.
  TsignerInfo plain("", {}, Bytes(20, 1), "", Bytes(64, 1), kZeroDateTime, fromHex("05 00"));
  Bytes der = plain.encoded();
  // The signature time stamp OID's last arc 14 becomes 99.
  for (std::size_t i = 0; i + 11 <= der.size(); ++i) {
    if (der[i] == 0x06 && der[i + 1] == 0x0B && der[i + 12] == 0x0E) {
      der[i + 12] = 0x63;
      break;
    }
  }
  // The new arc 99 still fits in one byte, so the lengths stay correct and only the attribute type
  // is unfamiliar.
  test::expectMessage<cmsexception>([&] { TsignerInfo s(der, 0); }, "Invalid unsigned attributes");
  // Every prefix of a SignerInfo ends in cmsexception.
  const Bytes full = plain.encoded();
  for (std::size_t cut = 0; cut < full.size(); ++cut) {
    EXPECT_THROW(
        TsignerInfo(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut)), 0),
        cmsexception)
        << cut;
  }
}

}  // namespace
}  // namespace pkit

namespace pkit {
namespace {

// A SignedData with a DSTU 4145 signer written here (key from key generation, signature over
// the signed attributes by this system's DSTU class) read by Bouncy Castle's CMS parser where
// java and its jars are installed.
TEST(SignedData, DstuSignerReadByThePeersCmsParser) {
  const SecureText password(u"cms");
  Bytes spki, keyId, blob;
  int32_t spkiLen = 0, keyIdLen = 0, blobLen = 0;
  ASSERT_TRUE(generateDstuKeys(password, 6, spki, spkiLen, keyId, keyIdLen, blob, blobLen, true));
  // The key generator reports the used lengths separately, so the buffers are cut to them before
  // use; spki is cut where the verifier is built.
  blob.resize(static_cast<std::size_t>(blobLen));
  keyId.resize(static_cast<std::size_t>(keyIdLen));
  const Bytes content = dataFile("cms/content.txt");
  Tgosthash gost;
  gost.update(content);
  auto signer = std::make_unique<TsignerInfo>(kDataContentOid, gost.doFinal(), keyId, "", Bytes{},
                                              encodeDateTimeOrZero(2026, 12, 1, 0, 0, 0), Bytes{});
  signer->setmessageoid(kOidGost34311);
  // No refreshSignedAttr is needed before signing, because the constructor has already built the
  // attributes from its arguments.
  Tdstu4145Signature dstu(password, blob, 0);
  dstu.update(signer->getsignedattr());
  Bytes sig(static_cast<std::size_t>(dstu.outputDataLen()));
  ASSERT_GT(dstu.sign(sig), 0);
  signer->setSignatureBytes(sig);
  TsignedData sd(static_cast<int32_t>(content.size()));
  sd.adddata(content);
  sd.setMdOid(kOidGost34311);
  sd.addSigner(std::move(signer));
  Bytes der;
  int32_t count = 0;
  sd.encode(der, 0, count);

  // Read back here, and verify the signature over the signed attributes with the key.
  const TsignedData back(der, 0);
  ASSERT_EQ(back.getSignerSize(), 1);
  Tdstu4145Signature verifier(Bytes(spki.begin(), spki.begin() + spkiLen));
  TsignerInfo* read = const_cast<TsignedData&>(back).getSignerAt(0);
  verifier.update(read->getsignedattr());
  // Read from DER, a DSTU signature is handed out in its OCTET STRING form.
  const Bytes& stored = read->getSignatureBytes();
  // Skips the two header bytes 04 40, since the verifier takes the raw 64-byte signature.
  EXPECT_EQ(verifier.verify(std::span<const uint8_t>(stored).subspan(2)), 0);

  const char* jars =
      "/usr/share/java/bcprov.jar:/usr/share/java/bcpkix.jar:/usr/share/java/bcutil.jar";
  // Without Java or the jars the test ends here, with the local checks already made.
  if (std::system("command -v java >/dev/null 2>&1") != 0 ||
      !std::filesystem::exists("/usr/share/java/bcpkix.jar"))
    return;
  const auto path = std::filesystem::temp_directory_path() /
                    ("pkit_cms_dstu_" + std::to_string(::getpid()) + ".der");
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(der.data()), static_cast<std::streamsize>(der.size()));
  }
  // The JVM's own warnings (a loaded machine can make it print some) go to a file of their
  // own, shown only when the answer differs.
  const auto errors = std::filesystem::path(path).replace_extension(".err");
  const std::string cmd = std::string("java -cp ") + jars + " " + PKIT_TEST_DATA +
                          "/../../scripts/CmsCheck.java " + path.string() + " 2>" + errors.string();
  std::string printed;
  // If the pipe cannot be opened, printed stays empty and the comparison at the end fails.
  if (FILE* pipe = popen(cmd.c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, pipe) != nullptr) printed += line;
    pclose(pipe);
  }
  std::string stderrText;
  {
    std::ifstream err(errors);
    stderrText.assign(std::istreambuf_iterator<char>(err), {});
  }
  std::filesystem::remove(path);
  std::filesystem::remove(errors);
  // The peer must see a signer named by key identifier, no certificates, and the content type,
  // message digest and signing time attributes, in that order.
  EXPECT_EQ(printed,
            "content 1.2.840.113549.1.7.1 25\n"
            "certificates 0\n"
            "signer keyid version 3 digest 1.2.804.2.1.1.1.1.2.1 signature "
            "1.2.804.2.1.1.1.1.3.1.1 64\n"
            "  1.2.840.113549.1.9.3 true\n"
            "  1.2.840.113549.1.9.4 true\n"
            "  1.2.840.113549.1.9.5 true\n")
      << "the peer's standard error:\n"
      << stderrText;
}

}  // namespace
}  // namespace pkit
