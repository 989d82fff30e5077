#include "der/distinguished_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "der/primitives.h"
#include "platform/text.h"
#include "support/test_support.h"
#include "support/vector_file.h"

namespace pkit::der {
namespace {

using test::Bytes;
using test::cat;
using test::fromHex;
using test::nameFixture;

Bytes encode(const TDistinguishedName& name) {
  Bytes out;
  int32_t count = -1;
  encodeDN(name, out, count);
  out.resize(static_cast<std::size_t>(count));
  return out;
}

Bytes rdn(const std::u16string& value, uint8_t code) {
  Bytes out;
  int32_t count = 0;
  encodeRDN(value, code, out, count);
  out.resize(static_cast<std::size_t>(count));
  return out;
}

// A Name SEQUENCE around the given RDNs (all short enough for the short form).
Bytes nameOf(std::initializer_list<Bytes> rdns) {
  Bytes content;
  for (const Bytes& r : rdns)
    for (uint8_t b : r) content.push_back(b);
  DerBuilder b;
  b.addElement(kTagSequence, content);
  Bytes out;
  EXPECT_TRUE(b.finish(out));
  return out;
}

TEST(DistinguishedName, CountryAndCommonNameInFixedOrder) {
  TDistinguishedName name;
  name.commonname = u"Test";
  name.country = u"UA";
  EXPECT_EQ(encode(name), fromHex("30 1C 31 0B 30 09 06 03 55 04 06 13 02 55 41"
                                  "31 0D 30 0B 06 03 55 04 03 0C 04 54 65 73 74"));
}

// The fixed order and the string type of each attribute, against a Name made by OpenSSL.
TEST(DistinguishedName, FixedOrderMatchesIndependentEncoder) {
  TDistinguishedName name;
  name.dnemail = u"ivan@example.ua";
  name.title = u"Директор";
  name.surname = u"Франко";
  name.commonname = u"Іван Франко";
  name.organizationalUnit = u"Відділ";
  name.organization = u"ТОВ Приклад";
  name.locality = u"Київ";
  name.province = u"Київська";
  name.country = u"UA";
  EXPECT_EQ(encode(name), nameFixture("name_fixed_order"));
}

// Each attribute's text in a string type that holds it: printable texts keep the PrintableString
// (and IA5String) they always had; postalCode and generationQualifier take any directory string
// and fall back to UTF8String; the fixed types refuse the RDN and so the whole Name.
TEST(DistinguishedName, TextsOnlyInAStringTypeThatHoldsThem) {
  struct Case {
    uint8_t code;
    std::u16string text;
    uint8_t tag;  // 0: refused
  };
  const Case cases[] = {
      {5, u"UA-12345678", 0x13},
      {5, u"\u0421\u041d-1", 0},
      {5, u"UA@1", 0},
      {6, u"UA", 0x13},
      {6, u"\u0423\u0410", 0},
      {20, u"+380 44 1234567", 0x13},
      {20, u"+380\"44\"", 0},
      {23, u"+380 44 1234567", 0x13},
      {23, u"\u0444\u0430\u043a\u0441", 0},
      {17, u"01001", 0x13},
      {17, u"01001 \u041a\u0438\u0457\u0432", 0x0C},
      {17, u"box@01001", 0x0C},
      {44, u"III", 0x13},
      {44, u"\u043c\u043e\u043b.", 0x0C},
      {241, u"a@b.ua", 0x16},
      {241, u"\u0456@b.ua", 0},
      {3, u"\u0406\u0432\u0430\u043d", 0x0C},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " " + textToUtf8(c.text));
    Bytes out;
    int32_t count = -1;
    encodeRDN(c.text, c.code, out, count);
    if (c.tag == 0) {
      EXPECT_EQ(count, 0);
      DerBuilder b;
      addRDN(b, c.text, c.code);
      EXPECT_FALSE(b.ok());
      continue;
    }
    out.resize(static_cast<std::size_t>(count));
    std::u16string read;
    uint8_t code = 0;
    ASSERT_EQ(decodeRDN(out, read, code), 0);
    EXPECT_EQ(read, c.text);
    EXPECT_EQ(code, c.code);
    // The value is the last element: its tag and the UTF-8 of the text.
    const Bytes utf8 = textToUtf8Bytes(c.text);
    const std::size_t at = out.size() - utf8.size() - 2;
    EXPECT_EQ(out[at], c.tag);
    EXPECT_EQ(Bytes(out.begin() + static_cast<std::ptrdiff_t>(at) + 2, out.end()), utf8);
  }

  // A refused attribute refuses the Name, in the fixed order and in stored order alike.
  TDistinguishedName name;
  name.commonname = u"Name";
  name.serialNo = u"\u2116 1";
  int32_t count = -1;
  Bytes out;
  encodeDN(name, out, count);
  EXPECT_EQ(count, 0);
  const Bytes utf8Serial =
      cat({fromHex("31 0E 30 0C 06 03 55 04 05 0C 05"), textToUtf8Bytes(u"\u2116 1")});
  TDistinguishedName read;
  ASSERT_EQ(decodeDN(nameOf({rdn(u"Name", 3), utf8Serial}), read), 0);
  EXPECT_EQ(read.serialNo, u"\u2116 1");
  count = -1;
  encodeDN(read, out, count);
  EXPECT_EQ(count, 0);
}

TEST(DistinguishedName, DecodedNameIsWrittenBackInItsOwnOrder) {
  for (const char* key : {"name_fixed_order", "name_openssl_req"}) {
    SCOPED_TRACE(key);
    TDistinguishedName name;
    ASSERT_EQ(decodeDN(nameFixture(key), name), 0);
    const Bytes again = encode(name);
    // The request's multi-valued RDN keeps only its first attribute, and its unknown type
    // (userId) is dropped; otherwise the bytes are the same.
    if (std::string(key) == "name_fixed_order") {
      EXPECT_EQ(again, nameFixture(key));
    }
    TDistinguishedName reread;
    ASSERT_EQ(decodeDN(again, reread), 0);
    EXPECT_TRUE(equalDN(name, reread));
  }
}

TEST(DistinguishedName, StoredOrderThenFixedOrderAfterClearing) {
  const Bytes cn = rdn(u"Name", 3), o = rdn(u"Org", 10), c = rdn(u"UA", 6);
  TDistinguishedName name;
  ASSERT_EQ(decodeDN(nameOf({cn, o, c}), name), 0);
  EXPECT_EQ(name.fldSeq[0], 1);
  EXPECT_EQ(name.fldSeq[13], 2);
  EXPECT_EQ(name.fldSeq[6], 3);
  EXPECT_EQ(name.fldSeq[kDnLastSlot], 3);
  EXPECT_EQ(encode(name), nameOf({cn, o, c}));

  // A field set after decoding has no position and is not written in stored order.
  name.locality = u"Kyiv";
  EXPECT_EQ(encode(name), nameOf({cn, o, c}));

  clearDN(name);
  name.commonname = u"Name";
  name.organization = u"Org";
  name.country = u"UA";
  EXPECT_EQ(encode(name), nameOf({c, o, cn}));
}

TEST(DistinguishedName, EmptiedFieldKeepsItsPlaceInStoredOrder) {
  TDistinguishedName name;
  ASSERT_EQ(decodeDN(nameOf({rdn(u"Name", 3), rdn(u"UA", 6)}), name), 0);
  name.commonname.clear();
  EXPECT_EQ(encode(name), nameOf({rdn(u"", 3), rdn(u"UA", 6)}));
}

TEST(DistinguishedName, ReadsEveryAcceptedStringType) {
  TDistinguishedName name;
  ASSERT_EQ(decodeDN(nameFixture("name_string_types"), name), 0);
  EXPECT_EQ(name.country, u"UA");                    // PrintableString
  EXPECT_EQ(name.province, u"Kyivska");              // VisibleString
  EXPECT_EQ(name.locality, u"Kyiv");                 // IA5String
  EXPECT_EQ(name.organization, u"Example Org");      // PrintableString
  EXPECT_EQ(name.organizationalUnit, u"Caf\u00e9");  // T61String: one character per byte
  EXPECT_EQ(name.commonname, u"Тарас Шевченко");     // UTF8String
  EXPECT_EQ(name.serialNo, u"1234567890");           // NumericString
  EXPECT_EQ(name.dnemail, u"taras@example.ua");
  std::array<uint8_t, 24> positions{};
  positions[6] = 1;   // country
  positions[7] = 2;   // province
  positions[8] = 3;   // locality
  positions[13] = 4;  // organization
  positions[14] = 5;  // organizationalUnit
  positions[0] = 6;   // commonname
  positions[19] = 7;  // serialNo
  positions[21] = 8;  // dnemail
  positions[kDnLastSlot] = 8;
  EXPECT_EQ(name.fldSeq, positions);
}

TEST(DistinguishedName, OtherStringTypeIsAFault) {
  TDistinguishedName name;
  EXPECT_EQ(decodeDN(nameFixture("name_bmp"), name), 7);  // BMPString
  EXPECT_TRUE(isEmptyDN(name));
}

TEST(DistinguishedName, UnknownAndFieldlessTypes) {
  TDistinguishedName name;
  ASSERT_EQ(decodeDN(nameFixture("name_unknown_types"), name), 0);
  EXPECT_EQ(name.commonname, u"Test");
  EXPECT_EQ(name.organization, u"Org");
  EXPECT_EQ(name.dnemail, u"legacy@example.ua");  // 0.9.2342.19200300.100.1.3
  EXPECT_EQ(name.domainComponent, u"example");
  // 1.3.6.7 is not a locality and 2.5.4.300 has no one-byte code: both are unknown;
  // 2.5.4.97 is an X.520 type without a field: not kept, but it takes its position.
  EXPECT_TRUE(name.locality.empty());
  EXPECT_TRUE(name.generationQualifier.empty());
  EXPECT_EQ(name.unknown, 3);
  EXPECT_EQ(name.unknownnames,
            (std::vector<std::u16string>{u"Unstructured", u"NotALocality", u"Beyond"}));
  EXPECT_EQ(name.fldSeq[0], 1);
  EXPECT_EQ(name.fldSeq[kDnUnknownSlot], 5);
  EXPECT_EQ(name.fldSeq[13], 6);
  EXPECT_EQ(name.fldSeq[21], 7);
  EXPECT_EQ(name.fldSeq[18], 8);
  EXPECT_EQ(name.fldSeq[kDnLastSlot], 8);

  // Unknown attributes are left out; the e-mail goes back under 1.2.840.113549.1.9.1 as
  // IA5String and domainComponent as UTF8String.
  EXPECT_EQ(
      encode(name),
      nameOf(
          {fromHex("310d300b06035504030c0454657374"), fromHex("310c300a060355040a0c034f7267"),
           cat({fromHex("3120301e06092a864886f70d0109011611"), textLowBytes(u"legacy@example.ua")}),
           cat({fromHex("3117 3015 060a0992268993f22c640119 0c07"), textLowBytes(u"example")})}));
}

TEST(DistinguishedName, MultiValuedRdnRepeatedTypeAndEmptyValue) {
  TDistinguishedName name;
  ASSERT_EQ(decodeDN(nameFixture("name_multivalued"), name), 0);
  EXPECT_EQ(name.country, u"UA");
  EXPECT_EQ(name.commonname, u"First");  // only the first attribute of the set
  EXPECT_TRUE(name.surname.empty());
  EXPECT_EQ(name.organizationalUnit, u"Unit Two");  // the second OU replaces the first
  EXPECT_TRUE(name.locality.empty());               // empty value: skipped, no position
  EXPECT_EQ(name.fldSeq[6], 1);
  EXPECT_EQ(name.fldSeq[0], 2);
  EXPECT_EQ(name.fldSeq[14], 4);
  EXPECT_EQ(name.fldSeq[13], 5);
  EXPECT_EQ(name.fldSeq[8], 0);
  EXPECT_EQ(name.fldSeq[kDnLastSlot], 5);
  // Position 3 (the first OU) belongs to no field any more.
  EXPECT_EQ(encode(name),
            nameOf({rdn(u"UA", 6), rdn(u"First", 3), rdn(u"Unit Two", 11), rdn(u"Org", 10)}));
}

TEST(DistinguishedName, RequestSubjectFromOpenSslReq) {
  TDistinguishedName name;
  ASSERT_EQ(decodeDN(nameFixture("name_openssl_req"), name), 0);
  EXPECT_EQ(name.country, u"UA");
  EXPECT_EQ(name.province, u"Львівська");
  EXPECT_EQ(name.locality, u"Львів");
  EXPECT_EQ(name.organization, u"Приклад");
  EXPECT_EQ(name.organizationalUnit, u"ІТ");
  EXPECT_TRUE(name.title.empty());
  EXPECT_EQ(name.commonname, u"Леся Українка");
  EXPECT_EQ(name.streetaddress, u"вул. Франка 1");
  EXPECT_EQ(name.postalcode, u"79000");
  EXPECT_EQ(name.dnemail, u"lesya@example.ua");
  EXPECT_EQ(name.unknownnames, std::vector<std::u16string>{u"lesya"});  // userId
  EXPECT_EQ(name.fldSeq[kDnLastSlot], 10);
}

TEST(DistinguishedName, TextFormLabels) {
  TDistinguishedName name;
  name.commonname = u"A";
  name.country = u"UA";
  EXPECT_EQ(textToUtf8(dnToString(name)), "  CN= A  C= UA");

  TDistinguishedName full;
  for (std::size_t i = 0; i < kDnFieldCount; ++i)
    dnField(full, i) = u"v" + bytesToText(std::to_string(i));
  EXPECT_EQ(textToUtf8(dnToString(full)),
            "  CN= v0 SN= v1 T= v5  C= v6  P= v7  L= v8  O= v13  OU= v14 Postal code= v9"
            " Street= v12E-mail= v21serial No=v19fax=v15telephone=v16dnq=v20domain component=v18");
  full.commonname = u"Київ";
  EXPECT_EQ(textToUtf8(dnToString(full)).substr(0, 14), "  CN= Київ");
}

TEST(DistinguishedName, EqualityEmptinessAndClearing) {
  TDistinguishedName a, b;
  a.commonname = b.commonname = u"Name";
  a.fldSeq[0] = 3;
  a.unknownnames = {u"x"};
  a.unknown = 1;
  EXPECT_TRUE(equalDN(a, b));  // order memory and unknown attributes are not compared
  b.commonname = u"name";
  EXPECT_FALSE(equalDN(a, b));

  TDistinguishedName only;
  only.generationQualifier = u"Jr";
  EXPECT_FALSE(isEmptyDN(only));
  only.generationQualifier.clear();
  only.unknownnames = {u"x"};
  only.unknown = 1;
  EXPECT_TRUE(isEmptyDN(only));

  clearDN(a);
  EXPECT_TRUE(isEmptyDN(a));
  EXPECT_EQ(a.fldSeq, (std::array<uint8_t, 24>{}));
  EXPECT_EQ(a.unknown, 0);
}

TEST(DistinguishedName, LongValuesUseLongFormLengths) {
  TDistinguishedName name;
  name.organization = std::u16string(300, u'O');
  name.commonname = std::u16string(200, u'Ж');  // 400 bytes of UTF-8
  const Bytes der = encode(name);
  EXPECT_EQ(der[0], 0x30);
  EXPECT_EQ(der[1], 0x82);
  TDistinguishedName back;
  ASSERT_EQ(decodeDN(der, back), 0);
  EXPECT_TRUE(equalDN(name, back));
  // The organisation RDN: SET and SEQUENCE with 0x82 lengths, the value with 0x82 (300).
  const Bytes org = rdn(name.organization, 10);
  EXPECT_EQ(Bytes(org.begin(), org.begin() + 17),
            fromHex("31 82 01 39 30 82 01 35 06 03 55 04 0A 0C 82 01 2C"));
}

TEST(DistinguishedName, PositionsAreSingleBytes) {
  Bytes content;
  const Bytes one = rdn(u"x", 11);
  for (int i = 0; i < 256; ++i)
    for (uint8_t b : one) content.push_back(b);
  auto nameWith = [&](std::size_t rdns) {
    DerBuilder b;
    b.addElement(kTagSequence, std::span<const uint8_t>(content).first(rdns * one.size()));
    Bytes out;
    EXPECT_TRUE(b.finish(out));
    return out;
  };
  TDistinguishedName name;
  ASSERT_EQ(decodeDN(nameWith(255), name), 0);
  EXPECT_EQ(name.fldSeq[kDnLastSlot], 255);
  EXPECT_EQ(decodeDN(nameWith(256), name), 7);
}

TEST(DistinguishedName, RdnReaderCodes) {
  struct Case {
    const char* der;
    int32_t rc;
  } cases[] = {
      {"30 09 30 07 06 03 55 04 03 0C 00", 1},        // not a SET
      {"31 09 31 07 06 03 55 04 03 0C 00", 1},        // not a SEQUENCE
      {"31 09 30 07 04 03 55 04 03 0C 00", 1},        // not an OID
      {"31 09 30 07 06 06 55 04 03 0C 00", 8},        // OID running past its SEQUENCE
      {"31 07 30 05 06 01 D5 0C 00", 8},              // OID whose last byte continues
      {"31 0A 30 08 06 03 55 04 03 02 01 00", 1},     // value not a string
      {"31 09 30 07 06 03 55 04 03 0C 00", 4},        // empty value
      {"31 0A 30 08 06 03 55 04 03 0C 83 00", 3},     // unsupported length form
      {"31 0B 30 09 06 03 55 04 03 0C 05 41 42", 3},  // value running past its SEQUENCE
      {"31 0B 30 09 06 03 55 04 03 0C 02 41 42", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.der);
    std::u16string value;
    uint8_t code = 0;
    EXPECT_EQ(decodeRDN(fromHex(c.der), value, code), c.rc);
  }
  std::u16string value;
  uint8_t code = 0;
  ASSERT_EQ(decodeRDN(fromHex("31 0C 30 0A 06 04 55 04 81 70 0C 02 41 42"), value, code), 0);
  EXPECT_EQ(code, kDnCodeUnknown);  // 2.5.4.240 is not domainComponent
  ASSERT_EQ(decodeRDN(fromHex("31 0C 30 0A 06 04 55 04 81 6F 0C 02 41 42"), value, code), 0);
  EXPECT_EQ(code, 239);
}

TEST(DistinguishedName, NameReaderFaults) {
  TDistinguishedName name;
  EXPECT_EQ(decodeDN(fromHex("31 00"), name), 7);
  EXPECT_EQ(decodeDN(fromHex(""), name), 7);
  EXPECT_EQ(decodeDN(fromHex("30 80"), name), 7);
  EXPECT_EQ(decodeDN(fromHex("30 00"), name), 0);
  EXPECT_EQ(name.fldSeq[kDnLastSlot], 0);
  // The attributes before a fault stay in the record.
  const Bytes good = rdn(u"UA", 6);
  Bytes broken = nameOf({good, fromHex("30 00")});
  EXPECT_EQ(decodeDN(broken, name), 7);
  EXPECT_EQ(name.country, u"UA");
}

}  // namespace
}  // namespace pkit::der
