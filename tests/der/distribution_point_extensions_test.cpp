/*
 * Checks the extensions that carry locations: CRL distribution points, the freshest CRL, and
 * authority and subject information access. Objects are filled through their setters and compared
 * with fixture bytes, then fixture or hand-laid bytes are decoded and the entries read back by
 * index. The setters keep the encoded value up to date, so value() can be inspected after each
 * call. Fixtures come as pairs, hex under a key and the expected words under the same key prefixed
 * with "expect.". Malformed input is expected either to raise the common extension exception or,
 * for a bad access location, to leave a partly filled entry.
 */
#include "der/distribution_point_extensions.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "der/distinguished_name.h"
#include "der/extension_list.h"
#include "platform/text.h"
#include "support/test_support.h"
#include "support/vector_file.h"

namespace pkit::der {
namespace {

using test::Bytes;
using test::cat;
using test::fromHex;

// The file is parsed on the first call and the map is then shared by the tests, which only read
// it.
const std::map<std::string, std::string>& fixtures() {
  static const auto all = test::VectorFile::keyValues("access_revocation_fixtures.txt");
  return all;
}
// The lookup uses at(), so a misspelt key throws and fails the test instead of silently giving
// empty bytes.
Bytes fixture(const std::string& key) {
  return fromHex(fixtures().at(key));
}
// The blank-separated words of an expect.KEY line.
std::vector<std::u16string> expected(const std::string& key) {
  // Splitting at whitespace means that an expected value containing a blank cannot be read this
  // way; the directory name test splits its line at "|" instead.
  std::istringstream in(fixtures().at("expect." + key));
  std::vector<std::u16string> words;
  for (std::string w; in >> w;) words.push_back(utf8ToText(w));
  return words;
}

Bytes valueOf(const TX509basicExtension& ext) {
  return Bytes(ext.value().begin(), ext.value().end());
}

// Both the exception type and its exact message are checked, so a failure of another kind is not
// taken for a decoding error.
void expectRaises(const std::function<void()>& f) {
  test::expectMessage<extensionexception>(f, "Extension exception");
}

TEST(CrlDistributionPoints, OneUriLayout) {
  // Each of the five headers inside the OCTET STRING adds 2 bytes, so its length is n+10. With
  // n=117 that is 127, the largest length that fits in one byte.
  for (std::size_t n : {1u, 28u, 117u}) {
    const std::u16string uri(n, u'u');
    TX509crlDistributionPoints cdp;
    // Before the first point is set there is no value at all, not even an empty list.
    EXPECT_TRUE(cdp.value().empty());
    cdp.setDistributionPoint(uri);
    const auto b = [&](std::size_t k) { return static_cast<uint8_t>(n + k); };
    EXPECT_EQ(valueOf(cdp),
              cat({Bytes{0x04, b(10), 0x30, b(8), 0x30, b(6), 0xA0, b(4), 0xA0, b(2), 0x86, b(0)},
                   textLowBytes(uri)}));
    const TX509crlDistributionPoints back(valueOf(cdp), 0);
    ASSERT_EQ(back.count(), 1);
    EXPECT_EQ(back.getDistributionPoint(0), uri);
    // An index past the end or below zero gives empty text and does not raise.
    EXPECT_EQ(back.getDistributionPoint(1), u"");
    EXPECT_EQ(back.getDistributionPoint(-1), u"");
  }
}

TEST(CrlDistributionPoints, LongListUsesLongLengths) {
  TX509crlDistributionPoints cdp;
  for (int i = 0; i < 12; ++i)
    cdp.setDistributionPoint(u"http://crl.example.ua/" + std::u16string(30, u'a'));
  const Bytes value = valueOf(cdp);
  // The URIs share one distribution point instead of getting one each. Each is 22+30=52
  // characters, 54 bytes with its header, so twelve take 648. Four wrappers with 4-byte headers
  // bring this to 664, which is 0x298.
  EXPECT_EQ(Bytes(value.begin(), value.begin() + 4), fromHex("04 82 02 98"));
  const TX509crlDistributionPoints back(valueOf(cdp), 0);
  EXPECT_EQ(back.count(), 12);
}

TEST(CrlDistributionPoints, WritesWhatOpenSslWrites) {
  TX509crlDistributionPoints cdp;
  // The URI is taken from the fixture's own expect line, so the input and the reference bytes
  // cannot drift apart.
  cdp.setDistributionPoint(expected("crldp_one")[0]);
  EXPECT_EQ(valueOf(cdp), fixture("crldp_one"));
  TX509FreshestCRL freshest;
  freshest.setDistributionPoint(expected("freshest_one")[0]);
  EXPECT_EQ(valueOf(freshest), fixture("freshest_one"));
  EXPECT_EQ(freshest.oid(), "2.5.29.46");
  EXPECT_FALSE(freshest.criticalty());
}

TEST(CrlDistributionPoints, ReadsOpenSslValues) {
  // OpenSSL writes two URIs on one line as two distribution points: only the first is read.
  for (const char* key : {"crldp_one", "crldp_two"}) {
    SCOPED_TRACE(key);
    const TX509crlDistributionPoints cdp(fixture(key), 0);
    EXPECT_EQ(cdp.oid(), "2.5.29.31");
    EXPECT_FALSE(cdp.criticalty());
    // The stored value keeps the whole input, including the second distribution point of crldp_two
    // that count() does not report.
    EXPECT_EQ(valueOf(cdp), fixture(key));
    ASSERT_EQ(cdp.count(), 1);
    EXPECT_EQ(cdp.getDistributionPoint(0), expected(key)[0]);
  }
  const TX509FreshestCRL freshest(fixture("freshest_one"), 0);
  EXPECT_EQ(freshest.oid(), "2.5.29.46");
  EXPECT_EQ(freshest.getDistributionPoint(0), expected("freshest_one")[0]);
}

TEST(CrlDistributionPoints, DirectoryNameOfMoreThan127Bytes) {
  const Bytes value = fixture("crldp_dirname");
  // Makes sure that the fixture really covers the long form: after five 3-byte headers and a
  // 29-byte URI name, offset 44 holds the directory name tag A4 with length 0xA9, or 169.
  ASSERT_EQ(Bytes(value.begin() + 44, value.begin() + 47), fromHex("A4 81 A9"));
  const TX509crlDistributionPoints cdp(value, 0);
  ASSERT_EQ(cdp.count(), 3);
  std::vector<std::u16string> parts;
  std::u16string part;
  // A part is stored only when a separator is met, so the extra "|" at the end flushes the last
  // one.
  for (char16_t c : utf8ToText(fixtures().at("expect.crldp_dirname")) + u"|") {
    if (c == u'|') {
      parts.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  TDistinguishedName dn;
  dn.country = parts[0];
  dn.organization = parts[1];
  dn.commonname = parts[2];
  EXPECT_EQ(cdp.getDistributionPoint(0), u"http://crl.example.ua/a.crl");
  // A directory name is reported as the text made by dnToString, so the expected text is produced
  // by the same function from a record. The three names here belong to one distribution point,
  // which is why all of them are read.
  EXPECT_EQ(cdp.getDistributionPoint(1), dnToString(dn));
  EXPECT_EQ(cdp.getDistributionPoint(2), u"ldap://ldap.example.ua/cn=CA");
}

TEST(CrlDistributionPoints, ReaderFaults) {
  // The first four rows each change one tag of the nested form 04 0A 30 08 30 06 A0 04 A0 02 86
  // 00. The row 04 02 30 00 is an empty list, which is refused as well. In the last row the outer
  // length claims 11 bytes while 10 follow.
  for (const char* der : {
           "03 0A 30 08 30 06 A0 04 A0 02 86 00",  // not an OCTET STRING
           "04 0A 31 08 30 06 A0 04 A0 02 86 00",
           "04 0A 30 08 31 06 A0 04 A0 02 86 00",
           "04 0A 30 08 30 06 A1 04 A0 02 86 00",
           "04 0A 30 08 30 06 A0 04 A1 02 31 00",  // name relative to the issuer
           "04 08 30 06 30 04 A2 02 86 00",        // only a cRLIssuer
           "04 02 30 00",
           "04 0A 30 08 30 06 A0 04 A0 02 86 01",  // name runs past its full name
           "04 0B 30 08 30 06 A0 04 A0 02 86 00",
       }) {
    SCOPED_TRACE(der);
    expectRaises([&] { TX509crlDistributionPoints(fromHex(der), 0); });
  }
  // The start offset 5 lies beyond the 4 bytes given; this must raise and not read outside the
  // buffer.
  expectRaises([] { TX509crlDistributionPoints(fromHex("04 02 30 00"), 5); });
}

TEST(CrlDistributionPoints, Text) {
  TX509crlDistributionPoints cdp;
  cdp.setDistributionPoint(u"http://a/1.crl");
  cdp.setDistributionPoint(u"http://b/2.crl");
  EXPECT_EQ(cdp.toString(),
            u"Розширення: точка доступу до списку відклику\r\n"
            u"об'єктний ідентифікатор: 2.5.29.31\r\nкритичність: false\r\n"
            u"http://a/1.crl\r\nhttp://b/2.crl\r\n");
  TX509FreshestCRL freshest;
  freshest.setDistributionPoint(u"http://a/d.crl");
  // The copy is held through the base type, yet it must print the freshest CRL heading and OID, so
  // clone() has to preserve the concrete class.
  const std::unique_ptr<TX509basicExtension> copy = freshest.clone();
  EXPECT_EQ(copy->toString(),
            u"Розширення: точка доступу до останнього оновленого списку відклику\r\n"
            u"об'єктний ідентифікатор: 2.5.29.46\r\nкритичність: false\r\nhttp://a/d.crl\r\n");
}

TEST(InfoAccess, WritesWhatOpenSslWrites) {
  const auto aia = expected("aia");
  TX509AuthorityInfoAccess a;
  EXPECT_TRUE(a.value().empty());
  // The expected words alternate between method and location, so the locations sit at the odd
  // indexes 1 and 3.
  a.setInfo(aia[1]);
  a.setCAIssuers(aia[3]);
  EXPECT_EQ(valueOf(a), fixture("aia"));
  EXPECT_EQ(a.getInfo(1).faccessmethod, "1.3.6.1.5.5.7.48.2");

  const auto sia = expected("sia");
  TX509SubjectInfoAccess s;
  // The same setter names select other methods in this class: setCAIssuers writes
  // 1.3.6.1.5.5.7.48.5 here but 48.2 for the authority form, and setInfo writes 48.3 instead of
  // 48.1.
  s.setCAIssuers(sia[1]);
  s.setInfo(sia[3]);
  EXPECT_EQ(valueOf(s), fixture("sia"));
  EXPECT_EQ(s.getInfo(0).faccessmethod, "1.3.6.1.5.5.7.48.5");
  EXPECT_EQ(s.oid(), "1.3.6.1.5.5.7.1.11");
}

TEST(InfoAccess, ReadsOpenSslValues) {
  const TX509AuthorityInfoAccess a(fixture("aia"), 0);
  const TX509SubjectInfoAccess s(fixture("sia"), 0);
  // Both objects are reached through a pointer to the authority class, which the subject class
  // converts to, so one loop covers the two.
  for (const auto& [ext, key] :
       {std::pair<const TX509AuthorityInfoAccess*, const char*>{&a, "aia"}, {&s, "sia"}}) {
    SCOPED_TRACE(key);
    const auto words = expected(key);
    ASSERT_EQ(ext->size(), 2);
    EXPECT_FALSE(ext->criticalty());
    for (int32_t i = 0; i < 2; ++i) {
      const TaccessDescription ad = ext->getInfo(i);
      // Entry i uses words 2i and 2i+1; for i=1 these are word 2 for the method and word 3 for the
      // location.
      EXPECT_EQ(utf8ToText(ad.faccessmethod), words[2 * static_cast<std::size_t>(i)]);
      EXPECT_EQ(ad.faccesslocation, words[2 * static_cast<std::size_t>(i) + 1]);
    }
    // Index 2 is one past the last entry and returns an empty description without raising.
    EXPECT_EQ(ext->getInfo(2).faccessmethod, "");
    EXPECT_EQ(ext->getInfo(2).faccesslocation, u"");
  }
  EXPECT_EQ(a.oid(), "1.3.6.1.5.5.7.1.1");
}

TEST(InfoAccess, MalformedEntryIsKeptUnreported) {
  // The second entry has its location tagged [2]: kept with its method only.
  const TX509AuthorityInfoAccess a(
      fromHex("04 14 30 12 30 08 06 03 2B 06 01 86 01 61 30 06 06 03 2B 06 02 82 00"), 0);
  ASSERT_EQ(a.size(), 2);
  EXPECT_EQ(a.getInfo(0).faccesslocation, u"a");
  EXPECT_EQ(a.getInfo(1).faccessmethod, "1.3.6.2");
  EXPECT_EQ(a.getInfo(1).faccesslocation, u"");
  // Broken framing raises, unlike a wrong location tag: a wrong outer tag, a list that is not a
  // SEQUENCE, an entry claiming 5 bytes with none left, and an outer length one byte too long.
  for (const char* der : {"03 02 30 00", "04 02 31 00", "04 04 30 02 30 05", "04 03 30 00"}) {
    SCOPED_TRACE(der);
    expectRaises([&] { TX509AuthorityInfoAccess(fromHex(der), 0); });
  }
}

TEST(InfoAccess, InvalidMethodRaisesAndAddsNothing) {
  TX509AuthorityInfoAccess a;
  a.setInfo(u"http://ocsp/");
  const Bytes before = valueOf(a);
  // An OID may only start with 0, 1 or 2, so "9.1" cannot be encoded. The failed call must leave
  // the entry count and the encoded bytes as they were.
  expectRaises([&] { a.setInfo(TaccessDescription{"9.1", u"x"}); });
  EXPECT_EQ(a.size(), 1);
  EXPECT_EQ(valueOf(a), before);
}

TEST(InfoAccess, Text) {
  TX509AuthorityInfoAccess a;
  a.setInfo(u"http://ocsp/");
  a.setCAIssuers(u"http://ca/ca.crt");
  // The description in brackets is printed only for methods that this class labels. Method 48.3
  // gets none here, although the subject form below labels it.
  a.setInfo(TaccessDescription{"1.3.6.1.5.5.7.48.3", u"http://tsp/"});
  EXPECT_EQ(a.toString(),
            u"Розширення: доступ до інформаційних ресурсів центру сертифікації\r\n"
            u"об'єктний ідентифікатор: 1.3.6.1.5.5.7.1.1\r\nкритичність: false\r\n"
            u"тип ресурсу: 1.3.6.1.5.5.7.48.1 (сервер OCSP)\r\nрозміщення ресурсу: http://ocsp/\r\n"
            u"тип ресурсу: 1.3.6.1.5.5.7.48.2 (вищестоящий центр сертифікації)\r\n"
            u"розміщення ресурсу: http://ca/ca.crt\r\n"
            u"тип ресурсу: 1.3.6.1.5.5.7.48.3\r\nрозміщення ресурсу: http://tsp/\r\n");
  TX509SubjectInfoAccess s;
  s.setInfo(u"http://tsp/");
  s.setRepository(u"http://repo/");
  // The reverse case: 48.1 is labelled as an OCSP server in the authority form but stays bare
  // here.
  s.setInfo(TaccessDescription{"1.3.6.1.5.5.7.48.1", u"http://ocsp/"});
  EXPECT_EQ(s.clone()->toString(),
            u"Розширення: доступ до інформаційних ресурсів власника сертифіката\r\n"
            u"об'єктний ідентифікатор: 1.3.6.1.5.5.7.1.11\r\nкритичність: false\r\n"
            u"тип ресурсу: 1.3.6.1.5.5.7.48.3 (сервер позначок часу)\r\n"
            u"розміщення ресурсу: http://tsp/\r\n"
            u"тип ресурсу: 1.3.6.1.5.5.7.48.5 (сховище сертифікатів та списків відклику)\r\n"
            u"розміщення ресурсу: http://repo/\r\n"
            u"тип ресурсу: 1.3.6.1.5.5.7.48.1\r\nрозміщення ресурсу: http://ocsp/\r\n");
}

TEST(InfoAccess, ListKeepsTheBasePartAndCopiesAreDeep) {
  TX509AuthorityInfoAccess a;
  a.setInfo(u"http://ocsp/");
  // The copy is taken between the two additions, so a list of entries shared with the original
  // would show up as a size of 2.
  TX509AuthorityInfoAccess copy(a);
  a.setCAIssuers(u"http://ca/");
  EXPECT_EQ(copy.size(), 1);
  TX509Extensions list;
  list.setExtension(a);
  Bytes value;
  // The call also fills value, which the next step decodes, so a failure has to stop the test. The
  // result must equal the byte count of the original value.
  ASSERT_EQ(list.getExtensionValue("1.3.6.1.5.5.7.1.1", value),
            static_cast<int32_t>(a.value().size()));
  // The entries are recovered from the stored bytes alone, which shows that the list needs nothing
  // beyond the encoded value to restore them.
  const TX509AuthorityInfoAccess back(value, 0);
  EXPECT_EQ(back.getInfo(1).faccesslocation, u"http://ca/");
}

}  // namespace
}  // namespace pkit::der
