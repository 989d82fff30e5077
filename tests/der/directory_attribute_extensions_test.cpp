/*
 * Exercises the subject directory attributes extension and the two extensions that hold a single
 * registry code, the EDRPOU and the DRFO. Values are built from codes or from a personal data
 * record, compared with literal hex, fixtures or encodePersonalDataValue, and decoded again. What
 * the accessors return depends on the constructor used, so the tests check the code accessors and
 * the PersonalData record separately. Decoding is strict about the outer OCTET STRING but lenient
 * about its content, which shapes both the fault cases and the sweeps at the end.
 */
#include "der/directory_attribute_extensions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "der/directory_attribute_extensions_internal.h"
#include "der/extension_value_test_support.h"
#include "platform/datetime.h"
#include "platform/text.h"

namespace pkit::der {
namespace {

using test::Bytes;
using test::cat;
using test::fromHex;
using test_ext::extensionFixture;

// Checks the message along with the type; a refused code and a malformed header are reported in
// the same way.
template <typename F>
void expectExtensionError(F&& f) {
  test::expectMessage<extensionexception>(std::forward<F>(f), kExtensionError);
}

// The copy includes the OCTET STRING header, which the decoding constructors expect to find at the
// given offset.
Bytes valueOf(const TX509basicExtension& ext) {
  return Bytes(ext.value().begin(), ext.value().end());
}

TEST(DirectoryAttributeExtensions, FromTheThreeCodes) {
  // The arguments are the DRFO, EDRPOU and EDDR codes in that order; an empty text stands for a
  // code that is not given.
  const TX509SubjectDirectoryAttributes sda(u"1234567890", u"12345678", u"");
  EXPECT_EQ(sda.oid(), "2.5.29.9");
  EXPECT_FALSE(sda.criticalty());
  EXPECT_EQ(sda.edrpou(), u"12345678");
  EXPECT_EQ(sda.eddr(), u"");
  EXPECT_EQ(sda.PersonalData().drfo, u"1234567890");
  // With this constructor the EDRPOU code is found through edrpou() and not in the record,
  // although the encoded value and the text both contain it.
  EXPECT_EQ(sda.PersonalData().edrpou, u"");
  // The value is the personal-data attribute list with both codes.
  TpersonalData written;
  written.drfo = u"1234567890";
  written.edrpou = u"12345678";
  EXPECT_EQ(valueOf(sda), encodePersonalDataValue(written));
  const std::string text = textToUtf8(sda.toString());
  EXPECT_NE(text.find("Код ДРФО: 1234567890\r\n"), std::string::npos);
  EXPECT_NE(text.find("Код ЄДРПОУ: 12345678\r\n"), std::string::npos);
  EXPECT_EQ(text.find("Код ЄДДР: "), std::string::npos);

  // An EDDR code is written and kept in eddr(), but the text shows no line for it.
  const TX509SubjectDirectoryAttributes withEddr(u"1234567890", u"12345678", u"19800316-12345");
  EXPECT_EQ(withEddr.eddr(), u"19800316-12345");
  EXPECT_EQ(textToUtf8(withEddr.toString()).find("Код ЄДДР: "), std::string::npos);
  // Decoding the value recovers all three codes, which shows that the EDDR code was written even
  // though the text leaves it out.
  const TX509SubjectDirectoryAttributes read(valueOf(withEddr), 0);
  EXPECT_EQ(read.eddr(), u"19800316-12345");
  EXPECT_EQ(read.edrpou(), u"12345678");
  EXPECT_EQ(read.PersonalData().drfo, u"1234567890");
}

// A code PrintableString cannot hold (a DRFO code in the passport form with Cyrillic letters,
// a '_') is refused by every constructor that writes one.
TEST(DirectoryAttributeExtensions, CodesThePrintableStringCannotHoldAreRefused) {
  // The first two characters are Cyrillic letters that look like Latin K and B, which a
  // PrintableString cannot hold.
  const std::u16string passport = u"\u041a\u0412123456";
  expectExtensionError([&] { (void)TX509SubjectDirectoryAttributes(passport, u"", u""); });
  expectExtensionError([&] { TX509SubjectDirectoryAttributes(u"", u"1234_678", u""); });
  expectExtensionError([&] { TX509SubjectDirectoryAttributes(u"", u"", u"19900101_00012"); });
  TpersonalData record;
  // The fault sits in the record while the separate EDRPOU code is valid, so the other printable
  // fields must be checked too.
  record.gender = u"\u0416";
  expectExtensionError([&] { (void)TX509SubjectDirectoryAttributes(record, u"12345678"); });
  expectExtensionError([&] { TX509SubjectDirectoryAttributes(u"1234567\u042f"); });
  expectExtensionError([&] { TX509Edrpu(u"1234567\u042f"); });
  // The cast is needed: without it the statement would declare a variable named passport instead
  // of constructing an object from the text.
  expectExtensionError([&] { (void)TX509drfo(passport); });
  // Codes that fit are written as before.
  EXPECT_EQ(valueOf(TX509drfo(u"1234567890")),
            fromHex("04 0C 13 0A 31 32 33 34 35 36 37 38 39 30"));
}

TEST(DirectoryAttributeExtensions, FromTheEdrpouAlone) {
  const TX509SubjectDirectoryAttributes sda(u"12345678");
  // From the inside out: 13 08 holds the 8 digits, 31 0A the set around them, 06 0C the 12-byte
  // attribute type, 30 1A the attribute (14 + 12 = 26), 30 1C the list and 04 1E the OCTET STRING.
  // The attribute type is the same identifier that TX509Edrpu has as its own.
  const Bytes expected = fromHex(
      "04 1E 30 1C 30 1A 06 0C 2A 86 24 02 01 01 01 0B 01 04 02 01 31 0A 13 08"
      " 31 32 33 34 35 36 37 38");
  EXPECT_EQ(valueOf(sda), expected);
  // Counts the outer header as well: 30 bytes of content plus 2.
  EXPECT_EQ(sda.extsize(), 32);
  EXPECT_EQ(sda.edrpou(), u"12345678");
  // Here the code does reach the record, unlike with the constructor that takes three codes.
  EXPECT_EQ(sda.PersonalData().edrpou, u"12345678");
  TpersonalData only;
  only.edrpou = u"12345678";
  EXPECT_EQ(encodePersonalDataValue(only), expected);

  // A code that makes the Attribute 128 bytes or more takes long-form lengths.
  const std::u16string longCode(120, u'7');
  const Bytes longValue = valueOf(TX509SubjectDirectoryAttributes(longCode));
  // The 120 digits take 122 bytes as a string and 124 in the set; with the 14 of the type the
  // attribute holds 138 (8A). Each further layer adds a 3-byte header: 141 (8D) for the list and
  // 144 (90) for the OCTET STRING.
  EXPECT_EQ(Bytes(longValue.begin(), longValue.begin() + 9), fromHex("04 81 90 30 81 8D 30 81 8A"));
  EXPECT_EQ(TX509SubjectDirectoryAttributes(longValue, 0).edrpou(), longCode);
}

TEST(DirectoryAttributeExtensions, FromARecord) {
  TpersonalData apd;
  apd.gender = u"M";
  // A decoy: the separate argument must win over the code in the record, both in the accessor and
  // in the encoded value.
  apd.edrpou = u"00000000";
  apd.eddr = u"19800316-12345";
  const TX509SubjectDirectoryAttributes sda(apd, u"12345678");
  EXPECT_EQ(sda.edrpou(), u"12345678");
  // The EDDR code of the record stays in the record; eddr() is not filled from it by this
  // constructor.
  EXPECT_EQ(sda.eddr(), u"");
  EXPECT_EQ(sda.PersonalData().edrpou, u"12345678");
  EXPECT_EQ(sda.PersonalData().eddr, u"19800316-12345");
  TpersonalData written = apd;
  written.edrpou = u"12345678";
  EXPECT_EQ(valueOf(sda), encodePersonalDataValue(written));
  const TX509SubjectDirectoryAttributes copy(sda);
  EXPECT_EQ(copy.edrpou(), u"12345678");
  EXPECT_EQ(valueOf(copy), valueOf(sda));
  EXPECT_EQ(valueOf(*sda.clone()), valueOf(sda));
}

TEST(DirectoryAttributeExtensions, DecodesOpenSsl) {
  const TX509basicExtension entry(kOidSubjectDirectoryAttributes, true,
                                  extensionFixture("leaf_sda"));
  const TX509SubjectDirectoryAttributes sda(entry.value(), 0);
  EXPECT_FALSE(sda.criticalty());
  EXPECT_EQ(valueOf(sda), extensionFixture("leaf_sda"));
  EXPECT_EQ(sda.edrpou(), u"12345678");
  // After decoding, eddr() does hold the code, in contrast to an object built from a record with
  // the same field.
  EXPECT_EQ(sda.eddr(), u"19800316-12345");
  EXPECT_EQ(sda.PersonalData().drfo, u"1234567890");
  EXPECT_EQ(sda.PersonalData().gender, u"M");

  // A broken attribute list keeps what was read before the fault.
  const Bytes broken = fromHex(
      "04 20 30 1E 30 1A 06 0C 2A 86 24 02 01 01 01 0B 01 04 02 01 31 0A 13 08"
      " 31 32 33 34 35 36 37 38 02 00");
  // The lengths of the outer layers are correct, but the second list entry is 02 00 instead of a
  // SEQUENCE. The list ends there without an exception and the code from the first entry survives.
  EXPECT_EQ(TX509SubjectDirectoryAttributes(broken, 0).edrpou(), u"12345678");
  // Faults of the outer header are still refused: a SEQUENCE tag in place of 04, then a length of
  // 3 with two bytes left.
  expectExtensionError([] { TX509SubjectDirectoryAttributes(fromHex("30 02 30 00"), 0); });
  expectExtensionError([] { TX509SubjectDirectoryAttributes(fromHex("04 03 30 00"), 0); });
}

TEST(DirectoryAttributeExtensions, RegistryCodes) {
  const TX509Edrpu edrpou(u"12345678");
  EXPECT_EQ(edrpou.oid(), "1.2.804.2.1.1.1.11.1.4.2.1");
  EXPECT_FALSE(edrpou.criticalty());
  EXPECT_EQ(valueOf(edrpou), fromHex("04 0A 13 08 31 32 33 34 35 36 37 38"));
  // The code is wrapped directly, without attribute or set: 8 digits and two headers of 2 bytes
  // each.
  EXPECT_EQ(edrpou.extsize(), 12);
  EXPECT_EQ(valueOf(edrpou), extensionFixture("leaf_edrpou"));
  const TX509drfo drfo(u"1234567890");
  EXPECT_EQ(drfo.oid(), "1.2.804.2.1.1.1.11.1.4.1.1");
  EXPECT_EQ(valueOf(drfo), extensionFixture("leaf_drfo"));

  EXPECT_EQ(TX509Edrpu(extensionFixture("leaf_edrpou"), 0).edrpu(), u"12345678");
  // Offset 2 steps over the two EE bytes put in front.
  EXPECT_EQ(TX509drfo(cat({fromHex("EE EE"), extensionFixture("leaf_drfo")}), 2).drfo(),
            u"1234567890");
  // An empty string, and below it a lone tag without a length byte, both read as an empty code
  // rather than a fault.
  EXPECT_EQ(TX509Edrpu(fromHex("04 02 13 00"), 0).edrpu(), u"");
  EXPECT_EQ(TX509Edrpu(fromHex("04 01 13"), 0).edrpu(), u"");
  // Inner tag and length are not believed: the code runs to the end of the value.
  EXPECT_EQ(TX509drfo(fromHex("04 05 0C 09 31 32 33"), 0).drfo(), u"123");
  const TX509Edrpu copy(edrpou);
  EXPECT_EQ(copy.edrpu(), u"12345678");
  EXPECT_EQ(valueOf(*drfo.clone()), valueOf(drfo));

  const std::u16string longCode(200, u'5');
  // In DER a string of 200 characters has a 3-byte header, 13 81 C8, so the round trip fails if
  // the reader skips a fixed two bytes before the code.
  EXPECT_EQ(TX509drfo(valueOf(TX509drfo(longCode)), 0).drfo(), longCode);
  expectExtensionError([] { TX509Edrpu(fromHex("13 02 31 32"), 0); });
  // The outer length claims 5 bytes and 3 follow. That is refused, whereas a wrong inner length is
  // tolerated.
  expectExtensionError([] { TX509drfo(fromHex("04 05 13 03 31"), 0); });
}

TEST(DirectoryAttributeExtensions, Texts) {
  TpersonalData apd;
  // Asserted, since the expected text below depends on this date and time.
  ASSERT_TRUE(encodeDateTime(1980, 3, 16, 12, 30, 0, 0, apd.dataofBirth));
  apd.placeofBirth = u"Київ";
  apd.gender = u"M";
  apd.countryOfCitizenship = u"UA";
  apd.countryOfResidence = u"PL";
  apd.drfo = u"1234567890";
  apd.eddr = u"19800316-12345";
  const TX509SubjectDirectoryAttributes sda(apd, u"12345678");
  // The EDRPOU line comes from the separate argument and, unlike with the three-code constructor,
  // the EDDR line is printed. The spacing is part of the expectation: the heading of the personal
  // data ends in a blank and the gender follows its colon directly.
  EXPECT_EQ(textToUtf8(sda.toString()),
            "Розширення: особисті дані власника\r\n"
            "об'єктний идентифікатор: 2.5.29.9\r\n"
            "критичність: false\r\n"
            "Особисті дані: \r\n"
            "дата народження: 16.03.1980 12:30:00\r\n"
            "місце народження: Київ\r\n"
            "громадянство: UA\r\n"
            "країна проживання: PL\r\n"
            "стать:M\r\n"
            "Код ДРФО: 1234567890\r\n"
            "Код ЄДРПОУ: 12345678\r\n"
            "Код ЄДДР: 19800316-12345\r\n");
  // "идентифікатор" here begins with и (D0 B8), not і.
  EXPECT_NE(textToUtf8(sda.toString()).find(" \xD0\xB8\xD0\xB4\xD0\xB5\xD0\xBD"),
            std::string::npos);
  // The code stands alone on the last line. The headings differ in trailing blanks, one here and
  // two for the DRFO.
  EXPECT_EQ(textToUtf8(TX509Edrpu(u"12345678").toString()),
            "Розширення: код ЄДРПОУ \r\n"
            "об'єктний ідентифікатор: 1.2.804.2.1.1.1.11.1.4.2.1\r\n"
            "критичність: false\r\n"
            "12345678\r\n");
  EXPECT_EQ(textToUtf8(TX509drfo(u"1234567890").toString()),
            "Розширення: код ДРФО  \r\n"
            "об'єктний ідентифікатор: 1.2.804.2.1.1.1.11.1.4.1.1\r\n"
            "критичність: false\r\n"
            "1234567890\r\n");
}

// Only extensionexception counts as a refusal; any other exception type escapes and fails the
// sweep.
bool decodes(auto&& f) {
  try {
    f();
  } catch (const extensionexception&) {
    return false;
  }
  return true;
}

TEST(DirectoryAttributeExtensions, SweepOverFixtures) {
  // Only the extnValue's own length is walked strictly: the attribute list keeps what it read,
  // and the code runs to the end of the value.
  test_ext::sweep(
      extensionFixture("leaf_sda"),
      [](const Bytes& b) { return decodes([&] { TX509SubjectDirectoryAttributes(b, 0); }); },
      test_ext::walksValueOnly);
  // The single-code classes go through the same walker as the attribute list, because they too
  // check nothing beyond the outer length.
  test_ext::sweep(
      extensionFixture("leaf_edrpou"),
      [](const Bytes& b) { return decodes([&] { TX509Edrpu(b, 0); }); }, test_ext::walksValueOnly);
  test_ext::sweep(
      extensionFixture("leaf_drfo"),
      [](const Bytes& b) { return decodes([&] { TX509drfo(b, 0); }); }, test_ext::walksValueOnly);
}

}  // namespace
}  // namespace pkit::der
