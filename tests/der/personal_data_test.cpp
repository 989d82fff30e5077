/*
 * Checks the personal data writer and reader against literal DER bytes and stored fixtures. Some
 * tests fill a record, pass it through encode() and compare the bytes; others give bytes to
 * decodePersonalData and check its return code and the fields it set. A well-formed attribute here
 * is a SEQUENCE of an OID and a SET around the value, and an outer SEQUENCE holds the attributes.
 * A birth date is local time in the record and UTC in the bytes, so tests that use one set the
 * time zone first.
 */
#include "der/personal_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "der/reader.h"
#include "support/test_support.h"
#include "support/vector_file.h"

namespace pkit::der {
namespace {

using test::Bytes;
using test::fromHex;
using test::nameFixture;
using test::ScopedTimeZone;

// Trims the buffer to the count the writer reports, so a refusal (count 0) comes back as an empty
// vector. The count starts at -1: if the writer never set it, the cast would ask for an enormous
// size and resize would throw.
Bytes encode(const TpersonalData& data) {
  Bytes out;
  int32_t count = -1;
  encodePersonalData(data, out, count);
  out.resize(static_cast<std::size_t>(count));
  return out;
}

// The elements inside a SEQUENCE, each whole.
std::vector<Bytes> children(const Bytes& der) {
  DerReader r(der);
  std::size_t len = 0;
  std::vector<Bytes> out;
  // An unreadable outer header gives an empty list, and a child that is cut short ends the loop
  // with the whole ones found so far. Callers must therefore check the number of children before
  // indexing.
  if (!r.skip(1) || !r.readLength(len)) return out;
  while (!r.atEnd()) {
    const std::size_t begin = r.position();
    std::span<const uint8_t> content;
    if (!r.skip(1) || !r.readLength(len) || !r.readBytes(len, content)) break;
    out.emplace_back(der.begin() + static_cast<std::ptrdiff_t>(begin),
                     der.begin() + static_cast<std::ptrdiff_t>(r.position()));
  }
  return out;
}

// Midnight of a calendar day as a local value. EXPECT is used because ASSERT cannot return from a
// function that yields a value.
TDateTime localDate(int y, int m, int d) {
  TDateTime t = 0;
  EXPECT_TRUE(encodeDateTime(y, m, d, 0, 0, 0, 0, t));
  return t;
}

TEST(PersonalData, DrfoOnly) {
  TpersonalData data;
  data.drfo = u"1234567890";
  EXPECT_EQ(encode(data),
            fromHex("30 1E 30 1C 06 0C 2A 86 24 02 01 01 01 0B 01 04 01 01 31 0C 13 0A"
                    "31 32 33 34 35 36 37 38 39 30"));
}

// Every field but the dates and place of birth is a PrintableString: a text it cannot hold is
// refused (count 0) rather than written as its low bytes; the place of birth takes any text.
TEST(PersonalData, PrintableFieldsRefuseTextsTheTypeCannotHold) {
  using Field = std::u16string TpersonalData::*;
  for (Field f : {&TpersonalData::gender, &TpersonalData::countryOfCitizenship,
                  &TpersonalData::countryOfResidence, &TpersonalData::drfo, &TpersonalData::edrpou,
                  &TpersonalData::eddr}) {
    // The first text is Cyrillic, whose low bytes could pass for other characters. The second is
    // plain ASCII, but the underscore is outside the PrintableString set.
    for (const std::u16string& text :
         {std::u16string(u"\u041a\u0412123456"), std::u16string(u"12_34")}) {
      TpersonalData data;
      data.*f = text;
      Bytes out;
      int32_t count = -1;
      encodePersonalData(data, out, count);
      EXPECT_EQ(count, 0);
    }
  }
  TpersonalData data;
  data.placeofBirth = u"\u041a\u0438\u0457\u0432";
  data.drfo = u"1234567890";
  // More than two bytes rules out both a refusal, which is empty here, and the bare SEQUENCE 30
  // 00.
  EXPECT_GT(encode(data).size(), 2u);
}

TEST(PersonalData, CitizenshipUnderRfc3739Type) {
  TpersonalData data;
  data.countryOfCitizenship = u"UA";
  EXPECT_EQ(encode(data), fromHex("30 12 30 10 06 08 2B 06 01 05 05 07 09 04 31 04 13 02 55 41"));
}

TEST(PersonalData, NothingPresent) {
  EXPECT_EQ(encode(TpersonalData{}), fromHex("30 00"));
  TpersonalData data;
  data.gender = u"F";
  EXPECT_EQ(decodePersonalData(fromHex("30 00"), data, 0), 0);
  EXPECT_EQ(data.gender, u"F");  // the reader does not clear the record
}

TEST(PersonalData, ReadsIndependentEncoding) {
  ScopedTimeZone kyiv("Europe/Kyiv");
  TpersonalData data;
  ASSERT_EQ(decodePersonalData(nameFixture("personal_data"), data, 0), 0);
  // 1980-03-15 21:00 UTC is midnight of the 16th in Kyiv (UTC+3 that spring).
  EXPECT_EQ(data.dataofBirth, localDate(1980, 3, 16));
  EXPECT_EQ(data.placeofBirth, u"Київ");
  EXPECT_EQ(data.gender, u"M");
  EXPECT_EQ(data.countryOfCitizenship, u"UA");
  EXPECT_EQ(data.countryOfResidence, u"PL");
  EXPECT_EQ(data.drfo, u"1234567890");
  EXPECT_EQ(data.edrpou, u"12345678");
  EXPECT_EQ(data.eddr, u"19800316-12345");

  // Writing the record gives OpenSSL's attributes in the writer's order; the attribute of
  // another type is not kept.
  const std::vector<Bytes> attrs = children(nameFixture("personal_data"));
  ASSERT_EQ(attrs.size(), 9u);
  Bytes content;
  // Index 8 is left out: it is the attribute of another type, which the record has no field for.
  for (std::size_t i : {3, 4, 0, 1, 2, 5, 6, 7})
    for (uint8_t b : attrs[i]) content.push_back(b);
  // The single length byte after 0x81 holds only while the content is 128 to 255 bytes long; a
  // larger fixture would need the 0x82 form.
  Bytes expected = {0x30, 0x81, static_cast<uint8_t>(content.size())};
  for (uint8_t b : content) expected.push_back(b);
  EXPECT_EQ(encode(data), expected);
}

TEST(PersonalData, BirthDateRoundTripUnderKyivTime) {
  ScopedTimeZone kyiv("Europe/Kyiv");
  TpersonalData data;
  data.dataofBirth = localDate(1991, 8, 24);
  const Bytes der = encode(data);
  // Local midnight is the previous evening in UTC (summer time, UTC+3).
  EXPECT_EQ(der, fromHex("30 1F 30 1D 06 08 2B 06 01 05 05 07 09 01 31 11 18 0F"
                         "31 39 39 31 30 38 32 33 32 31 30 30 30 30 5A"));  // 19910823210000Z
  TpersonalData back;
  ASSERT_EQ(decodePersonalData(der, back, 0), 0);
  EXPECT_EQ(back.dataofBirth, data.dataofBirth);
}

TEST(PersonalData, LongValueUsesLongFormLengths) {
  TpersonalData data;
  data.placeofBirth = std::u16string(200, u'Ї');  // 400 bytes of UTF-8
  data.eddr = std::u16string(150, u'7');
  const Bytes der = encode(data);
  // The content passes 255 bytes, so the outer length takes two bytes after 0x82.
  EXPECT_EQ(Bytes(der.begin(), der.begin() + 2), fromHex("30 82"));
  TpersonalData back;
  ASSERT_EQ(decodePersonalData(der, back, 0), 0);
  EXPECT_EQ(back.placeofBirth, data.placeofBirth);
  EXPECT_EQ(back.eddr, data.eddr);
}

TEST(PersonalData, Faults) {
  struct Case {
    const char* der;
    // In these cases -1 reports a broken structure (wrong outer tag, missing or wrong SET, lengths
    // that run over) and -2 an OID or value that cannot be read.
    int32_t rc;
  } cases[] = {
      {"31 00", -1},
      {"", -1},
      {"30 02 31 00", -1},                                            // Attribute not a SEQUENCE
      {"30 0C 30 0A 06 08 2B 06 01 05 05 07 09 03", -1},              // no SET
      {"30 0E 30 0C 06 08 2B 06 01 05 05 07 09 03 30 00", -1},        // SET tag wrong
      {"30 06 30 04 04 02 2B 06", -2},                                // not an OID
      {"30 0F 30 0D 06 08 2B 06 01 05 05 07 09 01 31 01 18", -2},     // time unreadable
      {"30 10 30 0E 06 08 2B 06 01 05 05 07 09 03 31 02 13 00", -2},  // empty string
      {"30 12 30 10 06 08 2B 06 01 05 05 07 09 03 31 05 13 05 41 42", -1},  // SET runs over
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.der);
    TpersonalData data;
    EXPECT_EQ(decodePersonalData(fromHex(c.der), data, 0), c.rc);
  }
  TpersonalData data;
  EXPECT_EQ(decodePersonalData(nameFixture("personal_data_integer"), data, 0), -2);
}

TEST(PersonalData, FieldsBeforeAFaultStay) {
  TpersonalData data;
  // The first attribute is whole and sets the gender. The second has an OID ending in 86, whose
  // high bit promises another byte, so reading stops there with -2.
  const Bytes der =
      fromHex("30 17 30 0F 06 08 2B 06 01 05 05 07 09 03 31 03 13 01 4D 30 04 06 02 2B 86");
  EXPECT_EQ(decodePersonalData(der, data, 0), -2);
  EXPECT_EQ(data.gender, u"M");
}

TEST(PersonalData, ReadsAtStartPosition) {
  TpersonalData data;
  // The two FF bytes lie before start position 2 and must be ignored. The OID ends in 05,
  // residence, where citizenship ends in 04.
  Bytes der = fromHex("FF FF 30 12 30 10 06 08 2B 06 01 05 05 07 09 05 31 04 13 02 55 41");
  ASSERT_EQ(decodePersonalData(der, data, 2), 0);
  EXPECT_EQ(data.countryOfResidence, u"UA");
}

}  // namespace
}  // namespace pkit::der
