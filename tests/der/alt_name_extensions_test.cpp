/*
 * Exercises the subject and issuer alternative name extensions from both ends: names go in through
 * the setters and come out as DER, and DER goes in through the decoding constructors and comes out
 * as names and text. The expected bytes are literal hex or shared fixtures, so encoder and decoder
 * are not merely compared with each other. A decoding constructor takes the encoded value, OCTET
 * STRING header included, and the offset where that header starts. Faults in the header surface as
 * extensionexception, faults in the list inside it as generalnamesexception, and the tests keep
 * the two apart.
 */
#include "der/alt_name_extensions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "der/extension_value_test_support.h"
#include "platform/datetime.h"
#include "platform/text.h"

namespace pkit::der {
namespace {

using test::Bytes;
using test::cat;
using test::fromHex;
using test_ext::extensionFixture;

// Demands both the type and the message, so a generalnamesexception from the inner list does not
// pass for a fault of the OCTET STRING around it.
template <typename F>
void expectExtensionError(F&& f) {
  test::expectMessage<extensionexception>(std::forward<F>(f), kExtensionError);
}

// Returns a copy that still has the OCTET STRING header, so it can be fed straight back to a
// decoding constructor and does not change when a setter later rewrites the extension.
Bytes valueOf(const TX509basicExtension& ext) {
  return Bytes(ext.value().begin(), ext.value().end());
}

// These three attributes must equal the directory name inside the leaf_san fixture, because the
// setter test compares whole encodings.
TDistinguishedName altDn() {
  TDistinguishedName dn;
  dn.country = u"UA";
  dn.organization = u"Example Org";
  dn.commonname = u"Alt Name";
  return dn;
}

// The date check is an EXPECT because a gtest ASSERT returns without a value and cannot be used in
// a function that returns one. The date 2001-02-03 is the one the text test expects as 03.02.2001.
TpersonalID passport() {
  TDateTime issued = kZeroDateTime;
  EXPECT_TRUE(encodeDate(2001, 2, 3, issued));
  return TpersonalID(u"АА123456", issued, u"Київським РВ", u"1234567890");
}

TEST(AltNameExtensions, OneEmail) {
  TX509SubjectAltName san;
  EXPECT_EQ(san.oid(), "2.5.29.17");
  EXPECT_FALSE(san.criticalty());
  EXPECT_EQ(san.extsize(), 0);
  san.setEmail(u"a@b.ua");
  EXPECT_EQ(valueOf(san), fromHex("04 0A 30 08 81 06 61 40 62 2E 75 61"));
  EXPECT_EQ(san.emailcount(), 1);
  EXPECT_EQ(san.getEmailAt(0), u"a@b.ua");
  // An index outside the list, above or below, gives empty text instead of throwing.
  EXPECT_EQ(san.getEmailAt(1), u"");
  EXPECT_EQ(san.getEmailAt(-1), u"");
  // The setter splits at commas as the list does.
  san.setEmail(u"c@d.ua,e@f.ua");
  // The setter appends: one address from the first call and two from the second make 3, so index 2
  // is the last.
  EXPECT_EQ(san.emailcount(), 3);
  EXPECT_EQ(san.getEmailAt(2), u"e@f.ua");
  EXPECT_EQ(san.emails(), u"a@b.ua,c@d.ua,e@f.ua");
}

TEST(AltNameExtensions, SettersMatchOpenSsl) {
  TX509SubjectAltName san;
  san.setEmail(u"user@example.ua");
  san.setDNS(u"host.example.ua");
  san.setURI(u"http://example.ua/a");
  san.setIP(u"192.168.1.10");
  san.setDN(altDn());
  // Comparing whole values pins down the order of the names as well as their contents, so the
  // calls above cannot be reordered freely.
  EXPECT_EQ(valueOf(san), extensionFixture("leaf_san"));

  // Decoded from an entry marked critical: still not critical.
  const TX509basicExtension entry(kOidSubjectAltName, true, extensionFixture("leaf_san"));
  // Only the value bytes are handed over, so the critical flag of the entry has no way to reach
  // the decoded object.
  const TX509SubjectAltName read(entry.value(), 0);
  EXPECT_FALSE(read.criticalty());
  EXPECT_EQ(valueOf(read), extensionFixture("leaf_san"));
  EXPECT_EQ(read.emails(), u"user@example.ua");
  EXPECT_EQ(read.dns(), u"host.example.ua");
  EXPECT_EQ(read.uri(), u"http://example.ua/a");
  EXPECT_EQ(read.ip(), u"192.168.1.10");
  EXPECT_EQ(read.emailcount() + read.dnscount() + read.uricount() + read.ipcount(), 4);
  EXPECT_TRUE(equalDN(read.DirectoryName(), altDn()));
  // A kind of othername that is absent is reported as a null pointer, so callers have to test it
  // before use.
  EXPECT_EQ(read.PersonalId(), nullptr);
  EXPECT_EQ(read.EnterprizeID(), nullptr);
  // The directory name is the fifth entry; the sum of the four counters above leaves it out.
  EXPECT_EQ(read.generalnames()->size(), 5);

  const TX509IssuerAltName ian(extensionFixture("leaf_ian"), 0);
  EXPECT_EQ(ian.oid(), "2.5.29.18");
  EXPECT_FALSE(ian.criticalty());
  EXPECT_EQ(ian.emails(), u"ca@example.ua");
  EXPECT_EQ(ian.dns(), u"ca.example.ua");
  // Unlike the othername accessors, a missing directory name comes back as an empty record, not as
  // null.
  EXPECT_TRUE(isEmptyDN(ian.DirectoryName()));
  TX509IssuerAltName built;
  built.setEmail(u"ca@example.ua");
  built.setDNS(u"ca.example.ua");
  EXPECT_EQ(valueOf(built), extensionFixture("leaf_ian"));
}

TEST(AltNameExtensions, IssuerFromSubjectAndCopies) {
  TX509SubjectAltName san;
  san.setEmail(u"ca@example.ua");
  san.setOthername(passport());
  const TX509IssuerAltName ian(san);
  EXPECT_EQ(ian.oid(), "2.5.29.18");
  EXPECT_EQ(valueOf(ian), valueOf(san));
  EXPECT_EQ(ian.emails(), u"ca@example.ua");
  ASSERT_NE(ian.PersonalId(), nullptr);
  EXPECT_EQ(ian.PersonalId()->passno(), u"АА123456");
  const TX509IssuerAltName copy(ian);
  EXPECT_EQ(copy.oid(), "2.5.29.18");
  EXPECT_EQ(valueOf(copy), valueOf(san));
  EXPECT_EQ(copy.clone()->oid(), "2.5.29.18");
  const TX509SubjectAltName sanCopy(san);
  EXPECT_EQ(valueOf(sanCopy), valueOf(san));
  EXPECT_EQ(sanCopy.PersonalId()->taxidno(), u"1234567890");

  TX509SubjectAltName enterprise;
  enterprise.setOthername(TenterprizeID(u"12345678", u"", u"", u""));
  EXPECT_EQ(enterprise.PersonalId(), nullptr);
  ASSERT_NE(enterprise.EnterprizeID(), nullptr);
  EXPECT_EQ(enterprise.EnterprizeID()->zkpo(), u"12345678");

  Tgeneralnames list;
  list.setdnss(u"x.ua");
  // Replaces the whole list rather than adding to it, so the enterprise othername set earlier
  // disappears and its accessor turns null.
  enterprise.setgeneralnames(list);
  EXPECT_EQ(enterprise.EnterprizeID(), nullptr);
  EXPECT_EQ(valueOf(enterprise), fromHex("04 08 30 06 82 04 78 2E 75 61"));
}

TEST(AltNameExtensions, RefusedSetterChangesNothing) {
  TX509SubjectAltName san;
  san.setEmail(u"a@b.ua");
  // Taken before the refused calls; the same bytes must still be there after all of them.
  const Bytes before = valueOf(san);
  EXPECT_THROW(san.setIP(u"1.2.3"), generalnamesexception);
  // The trailing comma leaves an empty second item. The valid address before it must not be kept
  // either: a list is accepted whole or not at all.
  EXPECT_THROW(san.setEmail(u"c@d.ua,"), generalnamesexception);
  // IA5String holds the characters 0 to 127 only: an address, DNS name or URI with another is
  // refused, not written as its characters' low bytes.
  EXPECT_THROW(san.setEmail(u"\u0456\u043c'\u044f@x.ua"), generalnamesexception);
  EXPECT_THROW(san.setEmail(u"c@d.ua,\u00e9@x.ua"), generalnamesexception);
  EXPECT_THROW(san.setDNS(u"\u043f\u0440\u0438\u043a\u043b\u0430\u0434.\u0443\u043a\u0440"),
               generalnamesexception);
  EXPECT_THROW(san.setURI(u"http://x.ua/\u0444"), generalnamesexception);
  // A directory name that cannot be written.
  TDistinguishedName dn;
  // The serial number is written as a PrintableString, which has no numero sign, so the name
  // cannot be encoded.
  dn.serialNo = u"\u2116 1";
  EXPECT_THROW(san.setDN(dn), generalnamesexception);
  // Bytes, list size and counters are checked separately, since a setter could leave the encoding
  // alone and still have changed the list behind it.
  EXPECT_EQ(valueOf(san), before);
  EXPECT_EQ(san.generalnames()->size(), 1);
  EXPECT_EQ(san.ipcount(), 0);
  EXPECT_EQ(san.emailcount(), 1);
}

TEST(AltNameExtensions, LongListsUseLongLengths) {
  TX509SubjectAltName san;
  std::u16string name(60, u'a');
  // Each name has 61 characters and takes 63 bytes with its header. Five make 315, the SEQUENCE
  // header brings 319 and the outer header 323, so both outer lengths need the two-byte form that
  // starts with 82.
  for (int i = 0; i < 5; ++i) san.setDNS(name + bytesToText(std::to_string(i)));
  const Bytes value = valueOf(san);
  ASSERT_GT(value.size(), 256u);
  EXPECT_EQ(Bytes(value.begin(), value.begin() + 2), fromHex("04 82"));
  const TX509SubjectAltName read(value, 0);
  EXPECT_EQ(read.dnscount(), 5);
  EXPECT_EQ(valueOf(read), value);
}

TEST(AltNameExtensions, Refusals) {
  // The three header faults: a wrong tag (03), a length of 3 with two bytes left, and a bare
  // SEQUENCE where the OCTET STRING belongs.
  expectExtensionError([] { TX509SubjectAltName(fromHex("03 02 30 00"), 0); });
  expectExtensionError([] { TX509SubjectAltName(fromHex("04 03 30 00"), 0); });
  expectExtensionError([] { TX509IssuerAltName(fromHex("30 02 30 00"), 0); });
  // The header is sound here and the fault lies in the list, a context tag 3 entry without
  // content, hence the other exception type.
  EXPECT_THROW(TX509SubjectAltName(fromHex("04 04 30 02 83 00"), 0), generalnamesexception);
  // GeneralNames holds at least one name: the empty list is refused like a malformed one.
  EXPECT_THROW(TX509SubjectAltName(fromHex("EE 04 02 30 00"), 1), generalnamesexception);
  EXPECT_THROW(TX509IssuerAltName(fromHex("04 02 30 00"), 0), generalnamesexception);
  // Offset 1 steps over the EE byte; what follows is a list with the single DNS name "a".
  const TX509SubjectAltName one(fromHex("EE 04 05 30 03 82 01 61"), 1);
  EXPECT_EQ(one.generalnames()->size(), 1);
  EXPECT_EQ(one.dns(), u"a");
}

TEST(AltNameExtensions, Texts) {
  // Without names the text is just the heading, the identifier and the criticality; empty groups
  // print no label.
  EXPECT_EQ(textToUtf8(TX509SubjectAltName().toString()),
            "Розширення: додаткові атрибути власника сертифіката\r\n"
            "об'єктний ідентифікатор: 2.5.29.17\r\n"
            "критичність: false\r\n");
  EXPECT_EQ(textToUtf8(TX509IssuerAltName().toString()),
            "Розширення: додаткові атрибути видавця сертифіката\r\n"
            "об'єктний ідентифікатор: 2.5.29.18\r\n"
            "критичність: false\r\n");

  // The passport is set first and the directory name late, yet the expected text has the plain
  // names first, then the directory name, then the identification blocks: the output order is
  // fixed by kind, not by call.
  TX509SubjectAltName san;
  san.setOthername(passport());
  san.setEmail(u"a@b.ua,c@d.ua");
  san.setDNS(u"x.ua");
  san.setURI(u"http://x.ua");
  san.setIP(u"10.0.0.1");
  san.setDN(altDn());
  san.setOthername(TenterprizeID(u"12345678", u"2600123", u"Банк", u"300001"));
  san.setOthername(TenterprizeID(u"87654321", u"", u"", u""));
  const std::string dn = textToUtf8(dnToString(altDn()));
  const std::string names =
      "E-mails:\r\na@b.ua,c@d.ua\r\n"
      "@OTHER@"
      "DNS:\r\nx.ua\r\n"
      "URI:\r\nhttp://x.ua\r\n"
      "IP:\r\n10.0.0.1\r\n";
  // Stops before the identification code because the label of that line is spelled differently in
  // the subject and issuer texts.
  const std::string blocksHead =
      "Персональна ідентифікація: \r\n"
      "номер паспорта: АА123456\r\n"
      "ким виданий: Київським РВ\r\n"
      "дата видачі: 03.02.2001\r\n";
  std::string subjectNames = names;
  // The 7 is the length of the placeholder. The subject text has an "Other name:" block at this
  // place; the issuer text has nothing there.
  subjectNames.replace(subjectNames.find("@OTHER@"), 7, " Other name:\r\n  \r\n");
  std::string issuerNames = names;
  issuerNames.replace(issuerNames.find("@OTHER@"), 7, "");
  EXPECT_EQ(textToUtf8(san.toString()),
            "Розширення: додаткові атрибути власника сертифіката\r\n"
            "об'єктний ідентифікатор: 2.5.29.17\r\n"
            "критичність: false\r\n" +
                subjectNames + "атрибути власника сертифіката:\r\n" + dn + "\r\n" + blocksHead +
                "ідентифікаціний код: 1234567890\r\n"
                "Ідентифікація підприємства:\r\n"
                "ЄДРПОУ: 12345678\r\n"
                "розрахунковий рахунок: 2600123\r\n"
                "відділення банку: Банк\r\n"
                "МФО: 300001\r\n"
                "Ідентифікація підприємства:\r\n"
                "ЄДРПОУ: 87654321\r\n");
  EXPECT_EQ(textToUtf8(TX509IssuerAltName(san).toString()),
            "Розширення: додаткові атрибути видавця сертифіката\r\n"
            "об'єктний ідентифікатор: 2.5.29.18\r\n"
            "критичність: false\r\n" +
                issuerNames + "атрибути видавця сертифіката:\r\n" + dn + "\r\n" + blocksHead +
                "ідентифікаційний код: 1234567890\r\n"
                "Идентифікація підприємства:\r\n"
                "ЄДРПОУ: 12345678\r\n"
                "розрахунковий рахунок: 2600123\r\n"
                "відділення банку: Банк\r\n"
                "МФО: 300001\r\n"
                "Идентифікація підприємства:\r\n"
                "ЄДРПОУ: 87654321\r\n");
  // The spelling variants as bytes: "ідентифікаціний" (no й) for the subject, "Идентифікація"
  // with the letter И (D0 98) for the issuer.
  EXPECT_NE(textToUtf8(san.toString()).find("\xD0\xB0\xD1\x86\xD1\x96\xD0\xBD\xD0\xB8\xD0\xB9 "),
            std::string::npos);
  EXPECT_NE(textToUtf8(TX509IssuerAltName(san).toString()).find("\xD0\x98\xD0\xB4\xD0\xB5"),
            std::string::npos);

  // Several directory names: one line each.
  TX509SubjectAltName two;
  TDistinguishedName second;
  second.commonname = u"Second";
  two.setDN(altDn());
  two.setDN(second);
  // The heading is printed once, followed by the names in the order they were set.
  EXPECT_EQ(textToUtf8(two.toString()),
            "Розширення: додаткові атрибути власника сертифіката\r\n"
            "об'єктний ідентифікатор: 2.5.29.17\r\n"
            "критичність: false\r\n"
            "атрибути власника сертифіката:\r\n" +
                dn + "\r\n" + textToUtf8(dnToString(second)) + "\r\n");
}

// Both exception types count as an orderly refusal, since damage can hit the header or the list.
// Any other exception escapes and fails the test.
bool decodes(auto&& f) {
  try {
    f();
  } catch (const extensionexception&) {
    return false;
  } catch (const generalnamesexception&) {
    return false;
  }
  return true;
}

TEST(AltNameExtensions, SweepOverFixtures) {
  for (const char* key : {"leaf_san", "leaf_ian"}) {
    SCOPED_TRACE(key);
    test_ext::sweep(
        extensionFixture(key),
        [](const Bytes& b) { return decodes([&] { TX509SubjectAltName(b, 0); }); },
        test_ext::walksAll);
  }
  // The leaf_san fixture has neither kind of othername, so a value holding both is built here and
  // decoded through the issuer class.
  TX509SubjectAltName others;
  others.setOthername(passport());
  others.setOthername(TenterprizeID(u"12345678", u"2600123", u"Банк", u"300001"));
  SCOPED_TRACE("othername");
  test_ext::sweep(
      valueOf(others), [](const Bytes& b) { return decodes([&] { TX509IssuerAltName(b, 0); }); },
      test_ext::walksAll);
}

}  // namespace
}  // namespace pkit::der
