/*
 * Checks the CMS attribute types on their own first and then inside a signer. Expected bytes are
 * spelled out in hex or built with tlv, so the writers are held to a fixed layout and not merely
 * to what the readers accept. A value is written, read back, and in several tests copied and
 * written again, which has to give the same bytes. Types read on their own throw on bad input,
 * while the signer's two attribute readers return -1 and store nothing. When a whole SignerInfo is
 * decoded, such a refusal surfaces as a cmsexception.
 */
#include "pki/cms_attributes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "der/codec_helpers.h"
#include "der/primitives.h"
#include "pki/signer_info.h"
#include "support/test_support.h"
#include "support/vector_file.h"

namespace pkit {
namespace {

using test::Bytes;
using test::fromHex;
using test::toHex;

const char* kGostHashOid = "1.2.804.2.1.1.1.1.2.1";
const char* kMalformed = "malformed CMS attribute";

// The encoder gets an empty buffer and has to grow it; count must then equal the buffer's size, so
// surplus bytes at the end are reported too. The branch is chosen at compile time because the
// qualifier type writes through getEncoded, and only the chosen call has to compile for a given T.
template <typename T>
Bytes encoded(const T& value) {
  Bytes out;
  int32_t count = 0;
  if constexpr (std::is_same_v<T, TSigPolicyQualifierInfo>) {
    value.getEncoded(out, 0, count);
  } else {
    value.encode(out, 0, count);
  }
  EXPECT_EQ(static_cast<std::size_t>(count), out.size());
  return out;
}

// Tag, short-form length and content, in hex.
std::string tlv(const std::string& tag, const std::string& content) {
  // Two hex digits make one byte, so content "3000" gets length 02. Content must stay within 127
  // bytes, since a length byte from 0x80 up would be read as the start of a long form.
  return tag + toHex(Bytes{static_cast<uint8_t>(content.size() / 2)}) + content;
}

// The bytes run 1, 8, 15 up to 31*7+1 = 218, all different and without wrapping, so a shifted,
// reversed or shortened hash cannot compare equal.
Bytes hash32() {
  Bytes h(32);
  for (std::size_t i = 0; i < h.size(); ++i) h[i] = static_cast<uint8_t>(i * 7 + 1);
  return h;
}

// The 50 bytes are a two-byte header, 14 for the algorithm SEQUENCE and 34 for the OCTET STRING;
// 14 + 34 = 48 is the 0x30 after the outer tag. With no issuer and serial given, nothing follows
// the hash.
TEST(EssCertIdV2, ByteExampleWithoutIssuerSerial) {
  const TPKCS7ESSCertIDv2 id(kGostHashOid, hash32());
  const Bytes der = encoded(id);
  EXPECT_EQ(der.size(), 50u);
  EXPECT_EQ(toHex(der), "3030300c060a2a8624020101010102010420" + toHex(hash32()));
  const TPKCS7ESSCertIDv2 back(der, 0);
  EXPECT_EQ(back.hashalgorithm(), kGostHashOid);
  EXPECT_EQ(back.getSerial(), nullptr);
  Bytes h(32);
  back.getCertHash(h);
  EXPECT_EQ(h, hash32());
  Bytes small(31);
  test::expectMessage<ECmsAttribute>([&] { back.getCertHash(small); }, kMalformed);
}

TEST(EssCertIdV2, IssuerSerialRoundTrip) {
  der::TDistinguishedName issuer;
  issuer.commonname = u"Центр сертифікації";
  issuer.country = u"UA";
  TBigInt serial;
  // Ten bytes, wider than a 64-bit integer, with the top bit set. As a DER INTEGER such a positive
  // number needs a leading 00 byte, which must be gone again when the serial is read back.
  der::hexToBigInt("80112233445566778899", serial);
  const TPKCS7ESSCertIDv2 id(kGostHashOid, hash32(), issuer, serial);
  const Bytes der = encoded(id);
  const TPKCS7ESSCertIDv2 back(der, 0);
  ASSERT_NE(back.getSerial(), nullptr);
  EXPECT_EQ(der::bigIntToHex(*back.getSerial()), "80112233445566778899");
  EXPECT_TRUE(der::equalDN(back.getIssuer(), issuer));
  const TPKCS7ESSCertIDv2 copy(back);
  EXPECT_NE(copy.getSerial(), back.getSerial());
  EXPECT_EQ(encoded(copy), der);
}

// An issuer whose name cannot be written (a serialNumber PrintableString cannot hold) leaves
// nothing written, neither an identifier without its name nor a signer without its issuer.
TEST(EssCertIdV2, AnIssuerThatCannotBeWrittenWritesNothing) {
  der::TDistinguishedName issuer;
  issuer.commonname = u"CA";
  issuer.serialNo = u"\u2116 1";
  TBigInt serial;
  der::hexToBigInt("01", serial);
  const TPKCS7ESSCertIDv2 id(kGostHashOid, hash32(), issuer, serial);
  Bytes out;
  int32_t count = -1;
  id.encode(out, 0, count);
  EXPECT_EQ(count, 0);
  // Building the signer with this issuer succeeds. The name is refused only when encoded() has to
  // write it, and there by an exception instead of a zero count.
  const TsignerInfo signer(kDataContentOid, hash32(), issuer, "01", "", Bytes(64, 1), kZeroDateTime,
                           {});
  test::expectMessage<cmsexception>([&] { (void)signer.encoded(); }, "Invalid coding");
}

// ESSCertIDv2 declares SHA-256 as the default hash algorithm, and DER leaves a default value out.
// The reader therefore has to supply the OID itself when the algorithm is absent.
TEST(EssCertIdV2, ThePeerDefaultFormReadsAsSha256) {
  const auto v = test::VectorFile::keyValues("cms_attribute_fixtures.txt");
  const TPKCS7ESSCertIDv2 id(fromHex(v.at("ess_cert_id")), 0);
  EXPECT_EQ(id.hashalgorithm(), kSha256Oid);
  Bytes h(32);
  id.getCertHash(h);
  EXPECT_EQ(toHex(h), v.at("cert_sha256"));
  ASSERT_NE(id.getSerial(), nullptr);
  EXPECT_EQ(der::bigIntToHex(*id.getSerial()), v.at("serial"));
  EXPECT_EQ(id.getIssuer().commonname, u"ESS fixture");
  EXPECT_EQ(id.getIssuer().country, u"UA");
}

TEST(EssCertIdV2, MalformedInputIsRefused) {
  const std::string h = tlv("04", toHex(hash32()));
  // In the issuerSerial rows a4 is directoryName [4] around an empty name 3000, 81 is another
  // GeneralName choice, and 020101 is the serial 1. The hash in front of them is sound, so the
  // refusal has to come from the issuerSerial.
  const struct {
    const char* name;
    std::string hex;
  } rows[] = {
      {"empty GeneralNames", tlv("30", h + tlv("30",
                                               "3000"
                                               "020101"))},
      {"first name not a directory name",
       tlv("30", h + tlv("30", tlv("30", tlv("81", "6140657861")) + "020101"))},
      {"no serial", tlv("30", h + tlv("30", tlv("30", tlv("a4", "3000"))))},
      {"serial not an INTEGER", tlv("30", h + tlv("30", tlv("30", tlv("a4", "3000")) + "0401"
                                                                                       "01"))},
      {"hash not an OCTET STRING", tlv("30", tlv("03", toHex(hash32())))},
      {"not a SEQUENCE", tlv("31", h)},
      {"empty", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    test::expectMessage<ECmsAttribute>([&] { TPKCS7ESSCertIDv2 id(fromHex(row.hex), 0); },
                                       kMalformed);
  }
  const auto v = test::VectorFile::keyValues("cms_attribute_fixtures.txt");
  const Bytes der = fromHex(v.at("ess_cert_id"));
  // Every proper prefix, the empty one included, must throw ECmsAttribute; the full length is left
  // out because it reads. Cuts fall inside headers as well as contents, so the lengths of nested
  // elements are tested too.
  for (std::size_t n = 0; n < der.size(); ++n) {
    EXPECT_THROW(TPKCS7ESSCertIDv2(Bytes(der.begin(), der.begin() + static_cast<long>(n)), 0),
                 ECmsAttribute)
        << n;
  }
}

// A policy with only its identifier holds 11 bytes, 0x0b, and no hash or qualifiers. Once a hash
// is given, an empty qualifier SEQUENCE 3000 is written as well: 11 + 50 + 2 = 63, the 0x3f in the
// outer header.
TEST(SignaturePolicyId, ByteExamples) {
  const TSignaturePolicyID bare("1.2.804.2.1.1.1.2.1");
  EXPECT_EQ(toHex(encoded(bare)), "300b06092a8624020101010201");
  TSignaturePolicyID hashed("1.2.804.2.1.1.1.2.1", kGostHashOid, hash32());
  const Bytes der = encoded(hashed);
  EXPECT_EQ(toHex(der),
            "303f"
            "06092a8624020101010201"
            "3030"
            "300c060a2a862402010101010201"
            "0420" +
                toHex(hash32()) + "3000");
  const TSignaturePolicyID back(der, 0);
  EXPECT_EQ(back.sigpolicyid(), "1.2.804.2.1.1.1.2.1");
  EXPECT_EQ(back.policyhashalgorithm(), kGostHashOid);
  EXPECT_EQ(back.policyhashlength(), 32);
  EXPECT_EQ(back.policyinfosize(), 0);
  const TSignaturePolicyID bareBack(encoded(bare), 0);
  EXPECT_TRUE(bareBack.policyhashalgorithm().empty());
}

TEST(SignaturePolicyId, QualifiersRoundTripAndDisplay) {
  TSignaturePolicyID policy("1.2.3.4", kGostHashOid, hash32());
  const der::TuserNotice notice(der::TNoticeReference(u"Org", 5), u"Примітка");
  policy.setpolicyinformation(std::make_unique<TSigPolicyQualifierInfo>(u"http://policy"));
  policy.setpolicyinformation(std::make_unique<TSigPolicyQualifierInfo>(notice));
  const Bytes der = encoded(policy);
  const TSignaturePolicyID back(der, 0);
  ASSERT_EQ(back.policyinfosize(), 2);
  EXPECT_EQ(encoded(back), der);
  const TSigPolicyQualifierInfo* uri = back.getpolicyinformationat(0);
  EXPECT_EQ(uri->policyQualifierId(), kSigQualifierSpuri);
  EXPECT_EQ(uri->cpuri(), u"http://policy");
  EXPECT_EQ(uri->toString(),
            u"Сведения о политке безопасности:\r\nадрес ресурса: http://policy\r\n");
  const TSigPolicyQualifierInfo* un = back.getpolicyinformationat(1);
  ASSERT_NE(un->userNotice(), nullptr);
  EXPECT_EQ(un->toString(), u"Сведения о политке безопасности:\r\n" + notice.toString());
  // With two qualifiers the valid indexes are 0 and 1; one past the end and a negative one give
  // null instead of throwing.
  EXPECT_EQ(back.getpolicyinformationat(2), nullptr);
  EXPECT_EQ(back.getpolicyinformationat(-1), nullptr);

  const TSignaturePolicyID copy(back);
  EXPECT_NE(copy.getpolicyinformationat(1), back.getpolicyinformationat(1));
  EXPECT_EQ(encoded(copy), der);

  // The exception type is left open here, whereas the prefixes of a certificate identifier must
  // all raise ECmsAttribute.
  for (std::size_t n = 0; n < der.size(); ++n) {
    const Bytes prefix(der.begin(), der.begin() + static_cast<long>(n));
    EXPECT_ANY_THROW(TSignaturePolicyID(prefix, 0)) << n;
  }
}

// The inputs in the loop are a qualifier of another type, a URI qualifier whose value is absent,
// and a SET where the SEQUENCE belongs. An exception of any other type would pass the handler and
// fail the test.
TEST(SignaturePolicyId, OtherQualifiersRaiseTheNoticeException) {
  // 1.2.840.113549.1.9.16.5.3, then 1.2.840.113549.1.9.16.5.1 without its URI.
  for (const char* hex :
       {"300f060b2a864886f70d01091005031600", "300d060b2a864886f70d0109100501", "3100"}) {
    SCOPED_TRACE(hex);
    try {
      TSigPolicyQualifierInfo q(fromHex(hex), 0);
      ADD_FAILURE() << "read";
    } catch (const der::noticerefexception& e) {
      EXPECT_STREQ(e.what(), "notice reference exception");
    }
  }
  // Here the identifier is the user notice's, ending in 5.2, but its SEQUENCE holds only an empty
  // UTF8String, 0c00. The failure inside the notice must surface as the same exception.
  test::expectMessage<der::noticerefexception>(
      [] { TSigPolicyQualifierInfo q(fromHex("3011060b2a864886f70d010910050230020c00"), 0); },
      "notice reference exception");
}

// ---- the two attributes in a SignerInfo ----

// The attribute type OIDs, tag and length included.
const std::string kSigningCertificateV2Oid = "060b2a864886f70d010910022f";
// Differs from the certificate attribute's type only in the last byte, 0f (arc 15) against 2f (arc
// 47), so a reader has to compare the whole OID.
const std::string kSignaturePolicyOid = "060b2a864886f70d010910020f";
const std::string kPolicyOid = "06092a8624020101010201";  // 1.2.804.2.1.1.1.2.1

// A version-3 signer with a key identifier and a signature, nothing else.
TsignerInfo plainSigner() {
  return TsignerInfo("", {}, Bytes(20, 0x11), "", Bytes(64, 0x22), kZeroDateTime, {});
}

// Runs a writer on an empty buffer and keeps as many bytes as it reports. A negative count is
// taken as 0, because cast to size_t it would ask resize for an enormous buffer.
template <typename Writer>
Bytes written(Writer&& writer) {
  Bytes out;
  int32_t count = -1;
  writer(out, count);
  out.resize(static_cast<std::size_t>(std::max(count, 0)));
  return out;
}

std::unique_ptr<TPKCS7ESSCertIDv2> issuerSerialId() {
  der::TDistinguishedName issuer;
  issuer.commonname = u"Центр сертифікації";
  issuer.country = u"UA";
  TBigInt serial;
  der::hexToBigInt("0102030405060708", serial);
  return std::make_unique<TPKCS7ESSCertIDv2>(kSha256Oid, Bytes(32, 0x5A), issuer, serial);
}

TEST(SignerInfoAttributes, SigningCertificateV2WriterAndReader) {
  TsignerInfo signer = plainSigner();
  signer.setEssCertId(std::make_unique<TPKCS7ESSCertIDv2>(kGostHashOid, hash32()));
  const Bytes one = written([&](Bytes& o, int32_t& n) { signer.encodeEssCertidAttr(o, 0, n); });
  // SEQUENCE { OID, SET { SigningCertificateV2 { certs { ESSCertIDv2 } } } }.
  const std::string ess = "3030300c060a2a8624020101010102010420" + toHex(hash32());
  // The lengths from the inside out: certs holds the 50-byte identifier (0x32),
  // SigningCertificateV2 holds 52 (0x34), the SET 54 (0x36), and the attribute 13 bytes of OID
  // plus 56 of SET, 69 (0x45).
  EXPECT_EQ(toHex(one), "3045" + kSigningCertificateV2Oid + "3136" + "3034" + "3032" + ess);

  // Read back at a position, into a signer without identifiers.
  TsignerInfo reader = plainSigner();
  const Bytes at3 = test::cat({fromHex("FFFFFF"), one});
  ASSERT_EQ(reader.decodeEssCertidAttr(at3, 3), 0);
  ASSERT_EQ(reader.getESSAttrsize(), 1);
  EXPECT_EQ(toHex(encoded(*reader.getEssCertID(0))), ess);
  EXPECT_EQ(reader.getEssCertID(1), nullptr);
  EXPECT_EQ(reader.getEssCertID(-1), nullptr);

  // A second identifier with issuerSerial: the headers take the long form, and the attribute
  // reads back to the same two identifiers.
  signer.setEssCertId(issuerSerialId());
  const Bytes two = written([&](Bytes& o, int32_t& n) { signer.encodeEssCertidAttr(o, 0, n); });
  EXPECT_EQ(toHex(Bytes(two.begin(), two.begin() + 2)), "3081");
  TsignerInfo both = plainSigner();
  ASSERT_EQ(both.decodeEssCertidAttr(two, 0), 0);
  ASSERT_EQ(both.getESSAttrsize(), 2);
  // Set as 0102030405060708; the leading zero digit is not part of the number, and bigIntToHex
  // does not print it.
  EXPECT_EQ(der::bigIntToHex(*both.getEssCertID(1)->getSerial()), "102030405060708");
  EXPECT_EQ(written([&](Bytes& o, int32_t& n) { both.encodeEssCertidAttr(o, 0, n); }), two);
}

TEST(SignerInfoAttributes, SigningCertificateV2ReaderRefusals) {
  const std::string policy = "301c" + kSignaturePolicyOid + "310d" + "300b" + kPolicyOid;
  const struct {
    const char* name;
    std::string hex;
    // Result and count are separate because an empty certs list is no error: the first row returns
    // 0 and still adds no identifier.
    int32_t result;
    int32_t read;  // identifiers read
  } rows[] = {
      {"no certs", tlv("30", kSigningCertificateV2Oid + tlv("31", tlv("30", "3000"))), 0, 0},
      {"not a SEQUENCE", tlv("31", kSigningCertificateV2Oid + "3100"), -1, 0},
      {"the signature policy attribute", policy, -1, 0},
      {"OID unreadable", tlv("30", "0600" + tlv("31", tlv("30", "3000"))), -1, 0},
      {"empty SET", tlv("30", kSigningCertificateV2Oid + "3100"), -1, 0},
      {"SigningCertificateV2 not a SEQUENCE",
       tlv("30", kSigningCertificateV2Oid + tlv("31", tlv("31", "3000"))), -1, 0},
      {"certs not a SEQUENCE", tlv("30", kSigningCertificateV2Oid + tlv("31", tlv("30", "3100"))),
       -1, 0},
      {"an identifier that does not read",
       tlv("30", kSigningCertificateV2Oid +
                     tlv("31", tlv("30", tlv("30", tlv("30", tlv("03", toHex(hash32()))))))),
       -1, 0},
      {"an element that is not an identifier",
       tlv("30", kSigningCertificateV2Oid + tlv("31", tlv("30", tlv("30", "0500")))), -1, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TsignerInfo reader = plainSigner();
    EXPECT_EQ(reader.decodeEssCertidAttr(fromHex(row.hex), 0), row.result);
    EXPECT_EQ(reader.getESSAttrsize(), row.read);
  }
}

TEST(SignerInfoAttributes, SignaturePolicyWriterAndReader) {
  TsignerInfo signer = plainSigner();
  Bytes none(3, 0xEE);
  int32_t count = -1;
  signer.encodeSignaturePolicy(none, 0, count);
  EXPECT_EQ(count, 0);  // no policy, nothing written
  EXPECT_EQ(none, Bytes(3, 0xEE));

  signer.setSignaturePolicy(std::make_unique<TSignaturePolicyID>("1.2.804.2.1.1.1.2.1"));
  const Bytes bare = written([&](Bytes& o, int32_t& n) { signer.encodeSignaturePolicy(o, 0, n); });
  EXPECT_EQ(toHex(bare), "301c" + kSignaturePolicyOid + "310d" + "300b" + kPolicyOid);

  auto full = std::make_unique<TSignaturePolicyID>("1.2.804.2.1.1.1.2.1", kGostHashOid, hash32());
  full->setpolicyinformation(std::make_unique<TSigPolicyQualifierInfo>(u"http://policy.ua"));
  const Bytes policyDer = encoded(*full);
  signer.setSignaturePolicy(std::move(full));  // replaces the bare one
  const Bytes attr = written([&](Bytes& o, int32_t& n) { signer.encodeSignaturePolicy(o, 0, n); });
  // tlv can build this because the lengths stay short: the policy takes 11 + 50 + 35 = 96 content
  // bytes, 98 with its header, the SET 100, and the attribute holds 113.
  EXPECT_EQ(toHex(attr), tlv("30", kSignaturePolicyOid + tlv("31", toHex(policyDer))));

  TsignerInfo reader = plainSigner();
  ASSERT_EQ(reader.decodeSignaturePolicy(test::cat({fromHex("00"), attr}), 1), 0);
  const TSignaturePolicyID* read = reader.getSignaturePolicy();
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->sigpolicyid(), "1.2.804.2.1.1.1.2.1");
  EXPECT_EQ(read->policyhashalgorithm(), kGostHashOid);
  ASSERT_EQ(read->policyinfosize(), 1);
  EXPECT_EQ(read->getpolicyinformationat(0)->cpuri(), u"http://policy.ua");
  EXPECT_EQ(written([&](Bytes& o, int32_t& n) { reader.encodeSignaturePolicy(o, 0, n); }), attr);
}

TEST(SignerInfoAttributes, SignaturePolicyReaderRefusals) {
  // The same bytes return 0 from decodeEssCertidAttr in the "no certs" row, so here the refusal
  // rests on the attribute type alone.
  const std::string ess = tlv("30", kSigningCertificateV2Oid + tlv("31", tlv("30", "3000")));
  // A qualifier of another identifier inside an otherwise sound policy.
  const std::string badQualifier =
      tlv("30", kPolicyOid +
                    tlv("30", tlv("30", "060a2a862402010101010201") + tlv("04", toHex(hash32()))) +
                    tlv("30", "300f060b2a864886f70d01091005031600"));
  const struct {
    const char* name;
    std::string hex;
  } rows[] = {
      {"not a SEQUENCE", tlv("31", kSignaturePolicyOid + tlv("31", "300b" + kPolicyOid))},
      {"the signingCertificateV2 attribute", ess},
      {"empty SET", tlv("30", kSignaturePolicyOid + "3100")},
      {"policy not a SEQUENCE", tlv("30", kSignaturePolicyOid + tlv("31", "0500"))},
      {"policy identifier unreadable", tlv("30", kSignaturePolicyOid + tlv("31", "30020500"))},
      {"a qualifier that does not read", tlv("30", kSignaturePolicyOid + tlv("31", badQualifier))},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TsignerInfo reader = plainSigner();
    EXPECT_EQ(reader.decodeSignaturePolicy(fromHex(row.hex), 0), -1);
    EXPECT_EQ(reader.getSignaturePolicy(), nullptr);
  }
}

// The types of the attributes in a signed-attributes SET, in order.
std::vector<std::string> attributeTypes(std::span<const uint8_t> set) {
  // Gives an empty list when the outer SET does not open, and stops at the first element that is
  // no readable attribute. The list is then shorter than expected, and the comparison in the
  // calling test fails.
  der::DerReader r(set);
  der::DerReader list(std::span<const uint8_t>{});
  std::vector<std::string> types;
  if (!der::takeHeader(r, der::kTagSet, list, 4)) return types;
  while (!list.atEnd()) {
    der::DerElement attr;
    std::string oid;
    if (!der::takeElement(list, der::kTagSequence, attr, 4) ||
        TsignerInfo::getAttrOID(attr.whole, 0, oid) != 0)
      break;
    types.push_back(oid);
  }
  return types;
}

// A signer whose signed attributes hold every kind, in the fixed order.
TsignerInfo signerWithBoth() {
  TsignerInfo signer(kDataContentOid, hash32(), Bytes(20, 0x11), "", Bytes(64, 0x22), 46000.5, {});
  signer.setEssCertId(std::make_unique<TPKCS7ESSCertIDv2>(kGostHashOid, hash32()));
  signer.setEssCertId(issuerSerialId());
  signer.setSignaturePolicy(
      std::make_unique<TSignaturePolicyID>("1.2.804.2.1.1.1.2.1", kGostHashOid, hash32()));
  signer.setContentTimeStamp(fromHex("3003020107"));
  signer.refreshSignedAttr();
  return signer;
}

TEST(SignerInfoAttributes, BothInTheSignedAttributesReadBackAndCopy) {
  const TsignerInfo signer = signerWithBoth();
  // The order is part of the check: a CMS signature covers the encoded attributes, so the same
  // attributes in another order would be other bytes.
  EXPECT_EQ(attributeTypes(signer.getsignedattr()),
            (std::vector<std::string>{kOidSigningTime, kOidContentType, kOidMessageDigest,
                                      kOidSigningCertificateV2, kOidSignaturePolicy,
                                      kOidContentTimeStamp}));
  const Bytes der = signer.encoded();
  const TsignerInfo back(der, 0);
  EXPECT_EQ(back.getsignedattr(), signer.getsignedattr());
  ASSERT_EQ(back.getESSAttrsize(), 2);
  EXPECT_EQ(back.getEssCertID(0)->hashalgorithm(), kGostHashOid);
  EXPECT_EQ(back.getEssCertID(1)->getIssuer().commonname, u"Центр сертифікації");
  ASSERT_NE(back.getSignaturePolicy(), nullptr);
  EXPECT_EQ(back.getSignaturePolicy()->policyhashlength(), 32);
  EXPECT_EQ(back.encoded(), der);

  // A copy holds identifiers and a policy of its own, written alike.
  TsignerInfo copy(back);
  EXPECT_NE(copy.getEssCertID(0), back.getEssCertID(0));
  EXPECT_NE(copy.getSignaturePolicy(), back.getSignaturePolicy());
  // Writes the attributes anew from the copy's own objects, so the equality below covers the
  // copied identifiers and policy.
  copy.refreshSignedAttr();
  EXPECT_EQ(copy.getsignedattr(), signer.getsignedattr());
}

// A signed attribute of either kind that its reader refuses stops the SignerInfo with its own
// message.
TEST(SignerInfoAttributes, ReaderMessagesForAttributesThatDoNotRead) {
  const Bytes der = signerWithBoth().encoded();
  // Replaces one byte and keeps all lengths, so the damage is met inside the attribute and not in
  // the outer structure. The check is EXPECT because ASSERT cannot be used in a lambda that
  // returns a value; the if then keeps the end iterator from being written through.
  const auto changed = [&](const Bytes& find, std::size_t offset, uint8_t value) {
    Bytes out = der;
    // The search stops at the first match. The policy's hash part begins with the same 16 bytes,
    // but the certificate attribute is written ahead of the policy, so the identifier is the one
    // hit.
    const auto at = std::search(out.begin(), out.end(), find.begin(), find.end());
    EXPECT_NE(at, out.end());
    if (at != out.end()) at[static_cast<std::ptrdiff_t>(offset)] = value;
    return out;
  };
  // The first identifier's hash as a BIT STRING; the policy's identifier as NULL's tag.
  const Bytes badEss = changed(fromHex("300c060a2a8624020101010102010420"), 14, 0x03);
  // Offset 14 skips 300c, 060a and the ten OID bytes and lands on the 04 of the hash.
  test::expectMessage<cmsexception>([&] { TsignerInfo s(badEss, 0); }, "Invalid ESS signing type");
  const Bytes badPolicy = changed(fromHex(kPolicyOid), 0, 0x05);
  test::expectMessage<cmsexception>([&] { TsignerInfo s(badPolicy, 0); },
                                    "Invalid policy signing type");
}

}  // namespace
}  // namespace pkit
