/*
 * Checks the encoding and decoding of the identifiers carried in an otherName: a personal one, an
 * enterprise one, and the outer value that pairs either with its type OID. Objects built in memory
 * are encoded and compared with fixture bytes, and the fixture bytes are decoded separately, so a
 * mistake shared by writer and reader cannot cancel out. Dates are given as local midnights, so
 * the tests that compare date bytes pin the time zone before building anything. Malformed or
 * incomplete input must raise generalnamesexception with an expected message.
 */
#include "der/other_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/vector_file.h"

namespace pkit::der {
namespace {

using test::Bytes;
using test::fromHex;
using test::getEncodedOf;
using test::nameFixture;
using test::ScopedTimeZone;

template <typename F>
void expectMessage(F&& f, const char* message) {
  // Fixes the exception type, so a test here states just the call and the text it expects.
  test::expectMessage<generalnamesexception>(std::forward<F>(f), message);
}

// The fixture without its two-byte [0] header (the otherName SEQUENCE itself).
Bytes unwrapped(const std::string& key) {
  // Dropping exactly two bytes is right only while the wrapper has a short-form length, that is,
  // content under 128 bytes; a longer fixture would need its length bytes counted.
  const Bytes& der = nameFixture(key);
  return Bytes(der.begin() + 2, der.end());
}

// Midnight at the start of the given day. A failed conversion is recorded without stopping the
// test, and t is returned regardless.
TDateTime localDate(int y, int m, int d) {
  TDateTime t = 0;
  EXPECT_TRUE(encodeDateTime(y, m, d, 0, 0, 0, 0, t));
  return t;
}

TEST(PersonalId, WithoutTaxNumberMatchesIndependentEncoder) {
  // The expected bytes are fixed while the date is a local midnight, so the zone has to be set
  // first. In January Kyiv is at UTC+2, which makes this instant 22:00 UTC on 31 December 2009.
  ScopedTimeZone kyiv("Europe/Kyiv");
  const TpersonalID id(u"AB123456", localDate(2010, 1, 1), u"X", u"");
  EXPECT_EQ(getEncodedOf(id),
            nameFixture("personal_id_no_tax"));  // two UTF8Strings and the date only
  const TpersonalID back(nameFixture("personal_id_no_tax"), 0);
  EXPECT_EQ(back.passno(), u"AB123456");
  EXPECT_EQ(back.passissuer(), u"X");
  EXPECT_EQ(back.passissuedate(), localDate(2010, 1, 1));
  // A missing tax number reads back as empty text, the same value that tells the writer to leave
  // the element out.
  EXPECT_TRUE(back.taxidno().empty());
}

TEST(PersonalId, TaxNumberIsANumericString) {
  ScopedTimeZone kyiv("Europe/Kyiv");
  const TpersonalID id(u"AB123456", localDate(2010, 1, 1), u"X", u"1234567890");
  const Bytes der = getEncodedOf(id);
  const Bytes plain = nameFixture("personal_id_no_tax");
  // The optional element costs 12 bytes: tag, length and ten digits. Exactly 12 also shows that
  // the SEQUENCE header did not grow, so its length is still the single byte der[1].
  ASSERT_EQ(der.size(), plain.size() + 12);
  EXPECT_EQ(der[1], plain[1] + 12);
  // The tax number is the last element, with tag 12 (NumericString) and length 0A.
  EXPECT_EQ(Bytes(der.end() - 12, der.end()), fromHex("12 0A 31 32 33 34 35 36 37 38 39 30"));
  EXPECT_EQ(TpersonalID(der, 0).taxidno(), u"1234567890");
}

// Number, issue date and issuer are mandatory, and a date of 0.0 counts as missing; the tax number
// is not. The reader refuses a SET in place of the SEQUENCE, and a SEQUENCE holding nothing but an
// empty UTF8String.
TEST(PersonalId, RequiredFields) {
  expectMessage([] { TpersonalID(u"", 1.0, u"X", u""); }, "General names exception");
  expectMessage([] { TpersonalID(u"A", 0.0, u"X", u""); }, "General names exception");
  expectMessage([] { TpersonalID(u"A", 1.0, u"", u""); }, "General names exception");
  expectMessage([] { TpersonalID(fromHex("31 00"), 0); }, "General names exception");
  expectMessage([] { TpersonalID(fromHex("30 02 0C 00"), 0); }, "General names exception");
}

TEST(PersonalId, LongIssuerUsesLongForm) {
  // Each Cyrillic letter takes two bytes in UTF-8, so the issuer is 400 bytes long and the lengths
  // need the 82 form with two length bytes. The tax number read afterwards shows that the reader
  // stepped over the long text correctly.
  const std::u16string issuer(200, u'Р');
  const TpersonalID id(u"AB123456", 40000.0, issuer, u"1");
  const Bytes der = getEncodedOf(id);
  EXPECT_EQ(Bytes(der.begin(), der.begin() + 2), fromHex("30 82"));
  const TpersonalID back(der, 0);
  EXPECT_EQ(back.passissuer(), issuer);
  EXPECT_EQ(back.taxidno(), u"1");
}

TEST(EnterpriseId, EmptyTexts) {
  // Unlike the personal form, empty texts are accepted and written as zero-length elements: four
  // of two bytes each give the length 08. The code is a NumericString; account, bank and mfo carry
  // the context tags 80, 81 and 82.
  EXPECT_EQ(getEncodedOf(TenterprizeID(u"", u"", u"", u"")),
            fromHex("30 08 12 00 80 00 81 00 82 00"));
}

TEST(EnterpriseId, MatchesIndependentEncoder) {
  const TenterprizeID id(u"12345678", u"26001234567890", u"ПриватБанк", u"305299");
  EXPECT_EQ(getEncodedOf(id), nameFixture("enterprise_id"));
  const TenterprizeID back(nameFixture("enterprise_id"), 0);
  EXPECT_EQ(back.zkpo(), u"12345678");
  EXPECT_EQ(back.account(), u"26001234567890");
  EXPECT_EQ(back.bank(), u"ПриватБанк");
  EXPECT_EQ(back.mfo(), u"305299");
}

TEST(EnterpriseId, ReaderTags) {
  // A SEQUENCE that ends right after the code is accepted, and the other texts stay empty.
  const TenterprizeID codeOnly(fromHex("30 04 12 02 31 32"), 0);
  EXPECT_EQ(codeOnly.zkpo(), u"12");
  EXPECT_TRUE(codeOnly.account().empty());
  // The bank's tag is not checked.
  EXPECT_EQ(TenterprizeID(fromHex("30 08 12 00 80 00 0C 00 82 00"), 0).mfo(), u"");
  // Wrong tags in turn: 12 for the account, 13 for the code, 83 for the mfo.
  expectMessage([] { TenterprizeID(fromHex("30 08 12 00 12 00 81 00 82 00"), 0); },
                "General names exception");
  expectMessage([] { TenterprizeID(fromHex("30 08 13 00 80 00 81 00 82 00"), 0); },
                "General names exception");
  expectMessage([] { TenterprizeID(fromHex("30 08 12 00 80 00 81 00 83 00"), 0); },
                "General names exception");
  // Once the account follows the code, the rest must follow too; stopping here is an error,
  // although stopping before the account is not.
  expectMessage([] { TenterprizeID(fromHex("30 04 12 00 80 00"), 0); }, "General names exception");
  expectMessage([] { TenterprizeID(fromHex("30 00"), 0); }, "General names exception");
}

TEST(EnterpriseId, LongTextsUseLongForm) {
  const TenterprizeID id(std::u16string(130, u'1'), u"2", std::u16string(100, u'Б'), u"3");
  const Bytes der = getEncodedOf(id);
  // The length adds up as 133 for the code (3 header + 130), 3 for the account, 203 for the bank
  // (3 + 200 bytes of UTF-8) and 3 for the mfo: 342, or 0x156.
  EXPECT_EQ(Bytes(der.begin(), der.begin() + 6), fromHex("30 82 01 56 12 81"));
  const TenterprizeID back(der, 0);
  EXPECT_EQ(back.zkpo(), id.zkpo());
  EXPECT_EQ(back.bank(), id.bank());
}

TEST(OtherName, PersonalFormMatchesIndependentEncoder) {
  ScopedTimeZone kyiv("Europe/Kyiv");
  const TotherName other(
      TpersonalID(u"AB123456", localDate(2010, 1, 1), u"Київський РВ", u"1234567890"));
  // The type OID follows from the kind of identifier passed in; the accessor for the other kind
  // gives null.
  EXPECT_EQ(other.oid(), "1.2.804.2.1.1.1.11.127.4.0");
  ASSERT_NE(other.personalID(), nullptr);
  EXPECT_EQ(other.enterprizeID(), nullptr);
  EXPECT_EQ(getEncodedOf(other), unwrapped("othername_personal"));

  const TotherName back(unwrapped("othername_personal"), 0);
  ASSERT_NE(back.personalID(), nullptr);
  EXPECT_EQ(back.personalID()->passissuer(), u"Київський РВ");
  EXPECT_EQ(back.personalID()->passissuedate(), localDate(2010, 1, 1));
}

TEST(OtherName, EnterpriseFormInsideAnExplicitWrapper) {
  const TotherName other(unwrapped("othername_enterprise_wrapped"), 0);
  EXPECT_EQ(other.oid(), "1.2.804.2.1.1.1.11.127.4.1");
  ASSERT_NE(other.enterprizeID(), nullptr);
  EXPECT_EQ(other.enterprizeID()->bank(), u"ПриватБанк");
  EXPECT_EQ(other.personalID(), nullptr);
  // Written back without the wrapper.
  const TotherName made(TenterprizeID(u"12345678", u"26001234567890", u"ПриватБанк", u"305299"));
  const Bytes der = getEncodedOf(made);
  EXPECT_EQ(TotherName(der, 0).enterprizeID()->mfo(), u"305299");
  // The identifier starts at 15: 2 bytes of SEQUENCE header, 2 of OID header and 11 of OID
  // content, where 804 takes two bytes (86 24).
  EXPECT_EQ(Bytes(der.begin() + 15, der.end()), nameFixture("enterprise_id"));
}

TEST(OtherName, ContactFormIsRead) {
  const TotherName other(unwrapped("othername_contact"), 0);
  // The reader fills the contact fields for this type, but encoding the object again loses them:
  // what is written is the SEQUENCE header and the 14-byte OID element, hence the length 0E.
  EXPECT_EQ(other.oid(), "1.3.6.1.4.1.19398.1.1.4.2");
  EXPECT_EQ(other.contactaddr(), u"вул. Хрещатик 1, Київ");
  EXPECT_EQ(other.contacttel(), u"+380441234567");
  EXPECT_EQ(other.contactemail(), u"info@example.ua");
  EXPECT_EQ(other.personalID(), nullptr);
  EXPECT_EQ(other.enterprizeID(), nullptr);
  // Only the type is written for this form.
  EXPECT_EQ(getEncodedOf(other), fromHex("30 0E 06 0C 2B 06 01 04 01 81 97 46 01 01 04 02"));
}

TEST(OtherName, UnknownTypeIsUnhandled) {
  expectMessage([] { TotherName(unwrapped("othername_unknown"), 0); },
                "General names exception: unhandled field");
  expectMessage([] { TotherName(fromHex("30 07 06 03 2A 03 04 05 00"), 0); },
                "General names exception: unhandled field");
  expectMessage([] { TotherName(fromHex("04 00"), 0); }, "General names exception");
}

TEST(OtherName, CopyOwnsItsOwnIdentifier) {
  // The optional lets the source be destroyed before the copy is used, so a copy that shared the
  // identifier would be left pointing at freed memory. The pointer in held is compared, not
  // dereferenced.
  std::optional<TotherName> source(std::in_place, TenterprizeID(u"1", u"2", u"3", u"4"));
  const TotherName copy(*source);
  const TenterprizeID* held = source->enterprizeID();
  source.reset();
  ASSERT_NE(copy.enterprizeID(), nullptr);
  EXPECT_NE(copy.enterprizeID(), held);
  EXPECT_EQ(copy.enterprizeID()->mfo(), u"4");
}

}  // namespace
}  // namespace pkit::der
