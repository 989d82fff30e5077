/*
 * Checks the reading, writing and listing of general names against hand-written DER, fixtures and
 * a vector file. The first tests go through single choices and list setters, usually by encoding a
 * value and comparing bytes or by reading the bytes back. A later sweep damages each name fixture:
 * it cuts the fixture at every shorter length, then raises one length field at a time and expects
 * the decoder to refuse. The sweep depends on lengthFields descending only where the readers check
 * lengths. The last test runs list-holding readers over shared vectors.
 */
#include "der/general_names.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "der/alt_name_extensions.h"
#include "der/distribution_point_extensions.h"
#include "der/key_identifier_extensions.h"
#include "der/personal_data.h"
#include "platform/text.h"
#include "support/test_support.h"
#include "support/vector_file.h"

namespace pkit::der {
namespace {

using test::Bytes;
using test::fromHex;
using test::getEncodedOf;
using test::nameFixture;
using test::nameFixtures;
using test::ScopedTimeZone;
using test::Vector;
using test::VectorFile;

// Fixes the exception type to generalnamesexception, so the tests below pass only the call and the
// expected text.
template <typename F>
void expectMessage(F&& f, const char* message) {
  test::expectMessage<generalnamesexception>(std::forward<F>(f), message);
}

// Encodes the list into a fresh buffer and trims it to the reported count. The count starts at -1,
// so if getencoded left it unset, resize would throw instead of returning a plausible result.
Bytes encodeList(const Tgeneralnames& list) {
  Bytes out;
  int32_t count = -1;
  list.getencoded(out, count, 0);
  out.resize(static_cast<std::size_t>(count));
  return out;
}

TEST(GeneralNames, EmailListRoundTrip) {
  Tgeneralnames list;
  list.setemails(u"a@example.ua,b@example.ua");
  ASSERT_EQ(list.size(), 2);
  EXPECT_TRUE(list.getGeneralNameAt(0)->isEmail());
  EXPECT_EQ(list.getGeneralNameAt(1)->strdata(), u"b@example.ua");
  EXPECT_EQ(list.getemails(), u"a@example.ua,b@example.ua");
  EXPECT_EQ(list.getdnss(), u"");
}

TEST(GeneralNames, EmptyPiecesAreRefused) {
  // An empty text still counts as one piece, and that piece is empty, so it is refused rather than
  // read as no names.
  expectMessage([] { Tgeneralnames().setemails(u""); }, "General names exception");
  Tgeneralnames list;
  expectMessage([&] { list.setemails(u"a@example.ua,"); }, "General names exception");
  EXPECT_EQ(list.size(), 1);  // pieces before the empty one are kept
}

TEST(GeneralNames, SpacesAreNormalisedBeforeSplitting) {
  Tgeneralnames list;
  // Normalising drops the blanks at both ends and shrinks the two after the comma to one. The
  // split does not trim its pieces, which is why the second name keeps a leading blank.
  list.setdnss(u"  a.com,  b.com \t");
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(list.getGeneralNameAt(0)->strdata(), u"a.com");
  EXPECT_EQ(list.getGeneralNameAt(1)->strdata(), u" b.com");
}

// The cases fix a narrow rule: both ends are trimmed, and inside the text a space swallows the
// blanks and control characters that follow it. A tab does not start such a run, so two tabs in a
// row stay. The last input is split into two literals because the hex escape would otherwise take
// the b as another digit.
TEST(GeneralNames, NormalizeSpaces) {
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"", u""},
      {u" \t\r\n ", u""},
      {u"\ta  b\t", u"a b"},
      {u"a \t \tb", u"a b"},
      {u"a\t b", u"a\t b"},  // a tab not preceded by a blank stays
      {u"a\t\tb", u"a\t\tb"},
      {u"a \x01\x1f"
       u"b",
       u"a b"},
  };
  for (const Case& c : cases) EXPECT_EQ(Tgeneralnames::normalizeSpaces(c.in), c.out);
}

TEST(GeneralNames, TextChoicesEncoding) {
  // The tag is 0x80 plus the choice number, so email gives 81, and the 16 characters give length
  // 10 hex.
  EXPECT_EQ(getEncodedOf(TgeneralName(kGeneralNameEmail, u"0123456789@ab.ua")),
            fromHex("81 10 30 31 32 33 34 35 36 37 38 39 40 61 62 2E 75 61"));
  EXPECT_EQ(getEncodedOf(TgeneralName(kGeneralNameDns, u"a.ua")), fromHex("82 04 61 2E 75 61"));
  EXPECT_EQ(getEncodedOf(TgeneralName(kGeneralNameUri, u"u")), fromHex("86 01 75"));
  // Directory names and choice 3 have no text form, and the constructor itself refuses them.
  expectMessage([] { TgeneralName(kGeneralNameDirectory, u"x"); }, "General names exception");
  expectMessage([] { TgeneralName(3, u"x"); }, "General names exception");
}

TEST(GeneralNames, IpAddressForms) {
  struct Case {
    const char16_t* text;
    const char* der;
  } cases[] = {
      {u"192.168.1.7", "87 04 C0 A8 01 07"},
      {u"10.0.0.0", "87 08 0A 00 00 00 FF FF FF FF"},
      {u"255.255.255.255", "87 04 FF FF FF FF"},
      {u"0.0.0.1", "87 04 00 00 00 01"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(getEncodedOf(TgeneralName(kGeneralNameIp, c.text)), fromHex(c.der));
  }
  // Reading accepts the eight-byte form too, but the text shows the address without its mask.
  EXPECT_EQ(TgeneralName(fromHex("87 08 C0 A8 01 00 FF FF FF 00"), 0).strdata(), u"192.168.1.0");
  EXPECT_EQ(TgeneralName(fromHex("87 04 00 0A FF 01"), 0).strdata(), u"0.10.255.1");
}

TEST(GeneralNames, BadIpAddresses) {
  for (const char16_t* text : {u"256.0.0.1", u"1.2.3", u"1.2.3.4.5", u"a.b.c.d", u"1..2.3",
                               u"-1.2.3.4", u"1.2.3.4 ", u"99999999999.1.1.1"}) {
    // The constructor takes any of these texts, and the check comes at encoding. Building the name
    // outside the lambda proves this, since a throw here would fail the test.
    const TgeneralName ip(kGeneralNameIp, text);
    expectMessage([&] { getEncodedOf(ip); }, "General names exception");
  }
  // Three bytes make neither an address nor an address with mask. The next input claims four bytes
  // but holds three.
  expectMessage([] { TgeneralName(fromHex("87 03 01 02 03"), 0); }, "General names exception");
  expectMessage([] { TgeneralName(fromHex("87 04 01 02 03"), 0); }, "General names exception");
}

TEST(GeneralNames, DirectoryNames) {
  Tgeneralnames list;
  // An empty name is refused before anything is added, so the size stays 0.
  expectMessage([&] { list.setDN(TDistinguishedName{}); }, "General names exception");
  EXPECT_EQ(list.size(), 0);
  TDistinguishedName dn;
  dn.country = u"UA";
  dn.commonname = u"Test";
  list.setDN(dn);
  // The lengths nest: RDNs of 13 and 15 bytes make 28 (1C), the Name header makes 30 (1E), and the
  // A4 header makes 32 (20).
  EXPECT_EQ(encodeList(list), fromHex("30 20 A4 1E 30 1C 31 0B 30 09 06 03 55 04 06 13 02 55 41"
                                      "31 0D 30 0B 06 03 55 04 03 0C 04 54 65 73 74"));
  // The first byte inside the tag is taken as the SEQUENCE tag, whatever it is.
  const TgeneralName read(fromHex("A4 1E 31 1C 31 0B 30 09 06 03 55 04 06 13 02 55 41"
                                  "31 0D 30 0B 06 03 55 04 03 0C 04 54 65 73 74"),
                          0);
  EXPECT_TRUE(equalDN(read.DN(), dn));
  // A Name with no RDNs is refused, and so is a tag with no Name inside.
  expectMessage([] { TgeneralName(fromHex("A4 02 30 00"), 0); }, "General names exception");
  expectMessage([] { TgeneralName(fromHex("A4 00"), 0); }, "General names exception");
}

TEST(GeneralNames, EmptyListAndIndexOutside) {
  const Tgeneralnames empty;
  EXPECT_EQ(encodeList(empty), fromHex("30 00"));
  EXPECT_EQ(empty.getGeneralNameAt(0), nullptr);
  Tgeneralnames list;
  list.setEmail(u"a@b");
  EXPECT_EQ(list.getGeneralNameAt(-1), nullptr);
  EXPECT_EQ(list.getGeneralNameAt(list.size()), nullptr);
  // The list hands out the entry it holds, not a copy.
  EXPECT_EQ(list.getGeneralNameAt(0), list.getGeneralNameAt(0));
  // Copying a list clones its entries, so a pointer taken from one list never refers to an entry
  // of the copy.
  const Tgeneralnames copy(list);
  EXPECT_NE(copy.getGeneralNameAt(0), list.getGeneralNameAt(0));
  EXPECT_EQ(copy.getemails(), u"a@b");
}

TEST(GeneralNames, ReadsIndependentList) {
  // Seven entries: one email, one DNS name, one URI, three addresses and, at index 6, the
  // directory name.
  const Tgeneralnames list(nameFixture("general_names_list"), 0);
  ASSERT_EQ(list.size(), 7);
  EXPECT_EQ(list.getemails(), u"user@example.ua");
  EXPECT_EQ(list.getdnss(), u"www.example.ua");
  EXPECT_EQ(list.geturis(), u"http://example.ua/ca.crl");
  // Only the first four bytes are kept: the mask, and most of an IPv6 address, are lost.
  EXPECT_EQ(list.getips(), u"192.168.1.7,10.0.0.0,32.1.13.184");
  const TgeneralName* dir = list.getGeneralNameAt(6);
  ASSERT_TRUE(dir->isDN());
  EXPECT_EQ(dir->DN().country, u"UA");
  EXPECT_EQ(dir->DN().commonname, u"Test");

  // Written back: the same bytes for the text names and the directory name.
  const Bytes again = encodeList(list);
  const Tgeneralnames reread(again, 0);
  EXPECT_EQ(reread.getips(), list.getips());
  const Bytes& original = nameFixture("general_names_list");
  // The two-byte list header is skipped because the total shrinks when the IPv6 address is written
  // back as four bytes. The 65 bytes match the encoded sizes of the email (17), DNS name (16), URI
  // (26) and one plain IPv4 address (6).
  EXPECT_EQ(Bytes(again.begin() + 2, again.begin() + 2 + 65),
            Bytes(original.begin() + 2, original.begin() + 2 + 65));
}

TEST(GeneralNames, OtherNamesFromIndependentEncoder) {
  // The zone is fixed so that comparing a personal ID's bytes with the fixture does not depend on
  // the machine's local time.
  ScopedTimeZone kyiv("Europe/Kyiv");
  const TgeneralName personal(nameFixture("othername_personal"), 0);
  ASSERT_TRUE(personal.isothername());
  // The accessors tell the kinds apart: the matching one returns the value, and one for another
  // kind returns null.
  ASSERT_NE(personal.personalid(), nullptr);
  EXPECT_EQ(personal.enterprizeID(), nullptr);
  EXPECT_EQ(personal.personalid()->passno(), u"AB123456");
  EXPECT_EQ(personal.personalid()->taxidno(), u"1234567890");
  EXPECT_EQ(getEncodedOf(personal), nameFixture("othername_personal"));

  const TgeneralName enterprise(nameFixture("othername_enterprise_wrapped"), 0);
  ASSERT_NE(enterprise.enterprizeID(), nullptr);
  EXPECT_EQ(enterprise.enterprizeID()->zkpo(), u"12345678");

  const TgeneralName contact(nameFixture("othername_contact"), 0);
  ASSERT_NE(contact.othername(), nullptr);
  EXPECT_EQ(contact.othername()->contactemail(), u"info@example.ua");
  EXPECT_EQ(contact.personalid(), nullptr);

  // A well-formed other name of an unknown kind has its own message, apart from the general one
  // for malformed input.
  expectMessage([] { TgeneralName(nameFixture("othername_unknown"), 0); },
                "General names exception: unhandled field");
}

TEST(GeneralNames, OtherNameSetters) {
  ScopedTimeZone kyiv("Europe/Kyiv");
  Tgeneralnames list;
  TDateTime issued = 0;
  ASSERT_TRUE(encodeDateTime(2010, 1, 1, 0, 0, 0, 0, issued));
  list.setOthername(TpersonalID(u"AB123456", issued, u"Київський РВ", u"1234567890"));
  list.setOthername(TenterprizeID(u"12345678", u"26001234567890", u"ПриватБанк", u"305299"));
  const Bytes der = encodeList(list);
  const Tgeneralnames back(der, 0);
  ASSERT_EQ(back.size(), 2);
  // The name was built from plain values, so matching the independent fixture checks the writer
  // and not just a round trip.
  EXPECT_EQ(getEncodedOf(*back.getGeneralNameAt(0)), nameFixture("othername_personal"));
  EXPECT_EQ(back.getGeneralNameAt(1)->enterprizeID()->bank(), u"ПриватБанк");
}

TEST(GeneralNames, LongEmailUsesLongForm) {
  const std::u16string email = std::u16string(190, u'a') + u"@example.ua";  // 201 characters
  Tgeneralnames list;
  list.setEmail(email);
  list.setDNS(std::u16string(300, u'd'));
  const Bytes der = encodeList(list);
  // The email has 190 + 11 = 201 characters (C9), which needs the 81 form and takes 204 bytes in
  // all. The DNS name takes 4 + 300 = 304, so the list holds 508 bytes, 01 FC.
  EXPECT_EQ(Bytes(der.begin(), der.begin() + 7), fromHex("30 82 01 FC 81 81 C9"));
  const Tgeneralnames back(der, 0);
  EXPECT_EQ(back.getemails(), email);
  EXPECT_EQ(back.getdnss(), std::u16string(300, u'd'));
}

// In order: a wrong outer tag, no input, a list longer than the input, an empty email, an entry of
// choice 3 whose length overruns, an email one byte short, and a two-byte length cut after its
// first byte.
TEST(GeneralNames, ListReaderFaults) {
  for (const char* der :
       {"31 00", "", "30 03 81 00", "30 02 81 00", "30 02 83 01", "30 03 81 02 61", "30 82 00"}) {
    SCOPED_TRACE(der);
    expectMessage([&] { Tgeneralnames(fromHex(der), 0); }, "General names exception");
  }
}

// ---- Every fixture, cut short and with each length it walks inflated, fails cleanly ----

// Positions of the length fields of the elements a reader walks: every element of a
// constructed one, but only the first member of a SET (the rest of a multi-valued RDN is not
// read) and nothing below a directory name's Name SEQUENCE (whose fault is not checked).
struct LengthField {
  std::size_t at;     // first byte of the length value
  std::size_t bytes;  // 1, or 1-2 after a 0x81/0x82 byte
  std::size_t end;    // where the content would start
};

// Expects well-formed DER, since it follows the lengths without checking them against the input.
// In 30 20 A4 1E 30 1C and so on, it records the fields at 1, 3 and 5 and nothing below the Name.
std::vector<LengthField> lengthFields(const Bytes& der) {
  std::vector<LengthField> out;
  // descend: whether to go into constructed elements at this level.
  std::function<void(std::size_t, std::size_t, bool, bool)> visit =
      [&](std::size_t pos, std::size_t end, bool firstOnly, bool descend) {
        while (pos + 2 <= end) {
          const uint8_t tag = der[pos];
          const uint8_t first = der[pos + 1];
          std::size_t header = 2, len = first, lenAt = pos + 1, lenBytes = 1;
          if (first == 0x81 || first == 0x82) {
            lenBytes = first & 0x7F;
            lenAt = pos + 2;
            header = 2 + lenBytes;
            len = 0;
            for (std::size_t i = 0; i < lenBytes; ++i) len = (len << 8) | der[lenAt + i];
          }
          // Recorded before descending, so the Name inside A4 is still listed although its
          // contents are not visited.
          out.push_back({lenAt, lenBytes, pos + header});
          if ((tag & 0x20) != 0 && descend)
            visit(pos + header, pos + header + len, tag == 0x31, tag != 0xA4);
          pos += header + len;
          if (firstOnly) break;
        }
      };
  visit(0, der.size(), false, true);
  return out;
}

using Decoder = std::function<bool(const Bytes&)>;

// Returns true when f finishes and false on generalnamesexception. Any other exception passes
// through and fails the test.
bool throwsNames(const std::function<void()>& f) {
  try {
    f();
  } catch (const generalnamesexception&) {
    return false;
  }
  return true;
}

// Gives each decoder the same meaning, true for accepted, whether the reader returns 0 or throws.
// Keys that match no branch are read as a single general name.
Decoder decoderFor(const std::string& key) {
  if (key.starts_with("name_"))
    return [](const Bytes& b) {
      TDistinguishedName name;
      return decodeDN(b, name) == 0;
    };
  if (key.starts_with("personal_data"))
    return [](const Bytes& b) {
      TpersonalData data;
      return decodePersonalData(b, data, 0) == 0;
    };
  if (key == "personal_id_no_tax")
    return [](const Bytes& b) { return throwsNames([&] { TpersonalID(b, 0); }); };
  if (key == "enterprise_id")
    return [](const Bytes& b) { return throwsNames([&] { TenterprizeID(b, 0); }); };
  if (key == "general_names_list")
    return [](const Bytes& b) { return throwsNames([&] { Tgeneralnames(b, 0); }); };
  return [](const Bytes& b) { return throwsNames([&] { TgeneralName(b, 0); }); };
}

TEST(GeneralNames, EveryFixtureFailsCleanlyWhenCutOrInflated) {
  // These must be refused even when intact, and they still go through the cuts and inflated
  // lengths.
  const std::set<std::string> failing = {"name_bmp", "personal_data_integer", "othername_unknown"};
  for (const auto& [key, der] : nameFixtures()) {
    SCOPED_TRACE(key);
    const Decoder decode = decoderFor(key);
    EXPECT_EQ(decode(der), failing.count(key) == 0);
    for (std::size_t n = 0; n < der.size(); ++n) {
      const Bytes cut(der.begin(), der.begin() + static_cast<std::ptrdiff_t>(n));
      EXPECT_FALSE(decode(cut)) << "prefix of " << n << " bytes";
    }
    std::size_t checked = 0;
    for (const LengthField& f : lengthFields(der)) {
      Bytes inflated = der;
      // With 34 input bytes and content starting at 2, 32 bytes remain, so 33 is the smallest
      // length that overruns.
      const std::size_t past = der.size() - f.end + 1;  // runs one byte past the input
      // The new value must fit the field's existing form. A short length of 0x80 or more would be
      // read as a long-form marker, so it is capped at 0x7F.
      const std::size_t max = f.bytes == 1 && der[f.at] < 0x80 ? 0x7F
                              : f.bytes == 1                   ? 0xFF
                                                               : 0xFFFF;
      const std::size_t value = std::min(past, max);
      // Writes the value with its high byte first: 509 in two bytes becomes 01 FD.
      for (std::size_t i = 0; i < f.bytes; ++i)
        inflated[f.at + i] = static_cast<uint8_t>(value >> (8 * (f.bytes - 1 - i)));
      const bool ok = decode(inflated);  // must stay inside the input either way
      // A capped value may still fit inside the input, so a refusal is required only when the full
      // overrun could be written.
      if (value == past) {
        EXPECT_FALSE(ok) << "length at " << f.at;
        ++checked;
      }
    }
    // Keeps the sweep from passing with hardly any length tested, for example if most values were
    // capped.
    EXPECT_GE(checked, 4u);
  }
}

// The general-names readers of tests/data/der_reader_vectors.txt: the list itself and each
// extension that holds one, with the count read or the message each must raise.
TEST(GeneralNames, ReadersOfTheVectorFile) {
  const VectorFile file = VectorFile::blocks("der_reader_vectors.txt");
  const std::map<std::string, std::function<int32_t(const Bytes&)>> readers = {
      {"Tgeneralnames", [](const Bytes& in) { return Tgeneralnames(in, 0).size(); }},
      {"TX509SubjectAltName",
       [](const Bytes& in) { return TX509SubjectAltName(in, 0).generalnames()->size(); }},
      {"TX509IssuerAltName",
       [](const Bytes& in) { return TX509IssuerAltName(in, 0).generalnames()->size(); }},
      {"TX509authorityKeyIdentifier",
       [](const Bytes& in) { return isEmptyDN(TX509authorityKeyIdentifier(in).dn()) ? 0 : 1; }},
      {"TX509crlDistributionPoints",
       [](const Bytes& in) { return TX509crlDistributionPoints(in, 0).count(); }},
  };
  for (const auto& [section, read] : readers) {
    // The init-capture gives the lambda an ordinary name for the structured binding.
    file.forEach(section, [&read = read](const Vector& v) {
      const Bytes in = v.hex("In");  // an exact-size copy: any read past it shows under ASan
      try {
        const int32_t count = read(in);
        EXPECT_FALSE(v.expectsFailure()) << "read " << count << " where it must raise";
        // EXPECT_FALSE does not stop the lambda, so this test keeps a count from being compared
        // for a vector that should raise.
        if (!v.expectsFailure()) {
          EXPECT_EQ(count, v.number("Out"));
        }
      } catch (const std::exception& e) {
        EXPECT_EQ(e.what(), v.expectedError());
      }
    });
  }
}

}  // namespace
}  // namespace pkit::der
