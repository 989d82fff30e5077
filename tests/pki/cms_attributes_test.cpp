/*
 * Checks that certificate identifiers and signature policy identifiers survive the trip from value
 * to DER and back. Most tests build a value, serialise it through encoded(), then construct a
 * second object from those bytes at offset 0 and compare fields or a renewed encoding. Expected
 * bytes are spelled out in hex, so a writer and reader sharing the same mistake would still be
 * caught. Refusal tests feed damaged or shortened DER to the constructors and expect exceptions.
 */
#include "pki/cms_attributes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "der/primitives.h"
#include "support/test_support.h"
#include "support/vector_file.h"

namespace pkit {
namespace {

using test::Bytes;
using test::fromHex;
using test::toHex;

const char* kGostHashOid = "1.2.804.2.1.1.1.1.2.1";

// Serialises into an empty buffer from offset 0. With count starting at 0, the byte count the
// writer reports must equal the buffer's final size.
template <typename T>
Bytes encoded(const T& value) {
  Bytes out;
  int32_t count = 0;
  // The branch not chosen is not instantiated, so T needs just the writer named in its own branch.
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
  // Two hex digits make one byte, hence the halving. The single length byte is valid DER only for
  // content up to 127 bytes; longer content would need the long form.
  return tag + toHex(Bytes{static_cast<uint8_t>(content.size() / 2)}) + content;
}

// Yields 1, 8, 15 and so on up to 218. No two bytes are equal, so a shifted or reordered hash
// cannot compare equal.
Bytes hash32() {
  Bytes h(32);
  for (std::size_t i = 0; i < h.size(); ++i) h[i] = static_cast<uint8_t>(i * 7 + 1);
  return h;
}

TEST(EssCertIdV2, ByteExampleWithoutIssuerSerial) {
  const TPKCS7ESSCertIDv2 id(kGostHashOid, hash32());
  const Bytes der = encoded(id);
  // The algorithm takes 14 bytes and the OCTET STRING 2 + 32, together 48 or 0x30; the outer tag
  // and length bring it to 50.
  EXPECT_EQ(der.size(), 50u);
  EXPECT_EQ(toHex(der), "3030300c060a2a8624020101010102010420" + toHex(hash32()));
  const TPKCS7ESSCertIDv2 back(der, 0);
  EXPECT_EQ(back.hashalgorithm(), kGostHashOid);
  EXPECT_EQ(back.getSerial(), nullptr);
  Bytes h(32);
  back.getCertHash(h);
  EXPECT_EQ(h, hash32());
  // A buffer one byte short must be refused, not filled with a truncated hash.
  Bytes small(31);
  EXPECT_THROW(back.getCertHash(small), ECmsAttribute);
}

TEST(EssCertIdV2, IssuerSerialRoundTrip) {
  der::TDistinguishedName issuer;
  issuer.commonname = u"Центр сертифікації";
  issuer.country = u"UA";
  TBigInt serial;
  // The leading 80 has its top bit set, so DER needs a 00 byte in front to keep the INTEGER
  // positive. The round trip must add that byte and drop it again.
  der::hexToBigInt("80112233445566778899", serial);
  const TPKCS7ESSCertIDv2 id(kGostHashOid, hash32(), issuer, serial);
  const Bytes der = encoded(id);
  const TPKCS7ESSCertIDv2 back(der, 0);
  ASSERT_NE(back.getSerial(), nullptr);
  EXPECT_EQ(der::bigIntToHex(*back.getSerial()), "80112233445566778899");
  EXPECT_TRUE(der::equalDN(back.getIssuer(), issuer));
  const TPKCS7ESSCertIDv2 copy(back);
  // Different pointers with equal encodings show that the copy holds its own serial instead of
  // sharing the source's.
  EXPECT_NE(copy.getSerial(), back.getSerial());
  EXPECT_EQ(encoded(copy), der);
}

TEST(EssCertIdV2, ThePeerDefaultFormReadsAsSha256) {
  const auto v = test::VectorFile::keyValues("cms_attribute_fixtures.txt");
  const TPKCS7ESSCertIDv2 id(fromHex(v.at("ess_cert_id")), 0);
  // SHA-256 is the default algorithm of this structure, and DER omits a field equal to its
  // default, so the reader has to supply the OID itself.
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
  // The rows start directly with the hash, leaving the algorithm to its default. That keeps each
  // row down to the one defect its name gives.
  const std::string h = tlv("04", toHex(hash32()));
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
    EXPECT_THROW(TPKCS7ESSCertIDv2(fromHex(row.hex), 0), ECmsAttribute);
  }
  const auto v = test::VectorFile::keyValues("cms_attribute_fixtures.txt");
  const Bytes der = fromHex(v.at("ess_cert_id"));
  // Stops before der.size() because the complete encoding is valid, as the previous test shows.
  // Length 0 is included.
  for (std::size_t n = 0; n < der.size(); ++n) {
    EXPECT_THROW(TPKCS7ESSCertIDv2(Bytes(der.begin(), der.begin() + static_cast<long>(n)), 0),
                 ECmsAttribute)
        << n;
  }
}

TEST(SignaturePolicyId, ByteExamples) {
  const TSignaturePolicyID bare("1.2.804.2.1.1.1.2.1");
  EXPECT_EQ(toHex(encoded(bare)), "300b06092a8624020101010201");
  TSignaturePolicyID hashed("1.2.804.2.1.1.1.2.1", kGostHashOid, hash32());
  const Bytes der = encoded(hashed);
  // The outer length 0x3f is 63: 11 bytes of policy OID, 50 of algorithm and hash, and 2 for the
  // empty qualifier SEQUENCE. The bare form writes neither the hash part nor that SEQUENCE.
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
  // Ownership passes to the policy, and the order of calls fixes the index: the URI is read back
  // at 0, the notice at 1.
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
  // Indexes past the end and below zero give a null pointer, not an exception.
  EXPECT_EQ(back.getpolicyinformationat(2), nullptr);
  EXPECT_EQ(back.getpolicyinformationat(-1), nullptr);

  const TSignaturePolicyID copy(back);
  EXPECT_NE(copy.getpolicyinformationat(1), back.getpolicyinformationat(1));
  EXPECT_EQ(encoded(copy), der);

  for (std::size_t n = 0; n < der.size(); ++n) {
    const Bytes prefix(der.begin(), der.begin() + static_cast<long>(n));
    // The exception type is left open here, since a cut can fall in the policy's own fields or
    // inside a qualifier.
    EXPECT_ANY_THROW(TSignaturePolicyID(prefix, 0)) << n;
  }
}

TEST(SignaturePolicyId, OtherQualifiersRaiseTheNoticeException) {
  // 1.2.840.113549.1.9.16.5.3, then 1.2.840.113549.1.9.16.5.1 without its URI.
  for (const char* hex :
       {"300f060b2a864886f70d01091005031600", "300d060b2a864886f70d0109100501", "3100"}) {
    SCOPED_TRACE(hex);
    // EXPECT_THROW checks just the type; catching by hand allows the message to be compared too.
    try {
      TSigPolicyQualifierInfo q(fromHex(hex), 0);
      ADD_FAILURE() << "read";
    } catch (const der::noticerefexception& e) {
      EXPECT_STREQ(e.what(), "notice reference exception");
    }
  }
  // Here the body is a SEQUENCE that holds nothing but an empty UTF8String, and it raises the same
  // exception.
  EXPECT_THROW(TSigPolicyQualifierInfo(fromHex("3011060b2a864886f70d01091005023002"
                                               "0c00"),
                                       0),
               der::noticerefexception);
}

}  // namespace
}  // namespace pkit
