#include "der/other_name.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pkit::der {
namespace {

using Bytes = std::vector<uint8_t>;

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

Bytes hex(const std::string& text) {
  Bytes out;
  int nibble = -1;
  for (char c : text) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (v < 0) continue;
    if (nibble < 0) {
      nibble = v;
    } else {
      out.push_back(static_cast<uint8_t>(nibble * 16 + v));
      nibble = -1;
    }
  }
  return out;
}

const Bytes& fixture(const std::string& key) {
  static const std::map<std::string, Bytes> all = [] {
    std::map<std::string, Bytes> m;
    std::ifstream in(std::string(PKIT_TEST_DATA) + "/name_fixtures.txt");
    for (std::string line; std::getline(in, line);) {
      const auto eq = line.find(" = ");
      if (line.empty() || line[0] == '#' || line.starts_with("Source") || eq == std::string::npos)
        continue;
      m[line.substr(0, eq)] = hex(line.substr(eq + 3));
    }
    return m;
  }();
  const auto it = all.find(key);
  if (it == all.end()) throw std::runtime_error("missing fixture " + key);
  return it->second;
}

// The fixture without its two-byte [0] header (the otherName SEQUENCE itself).
Bytes unwrapped(const std::string& key) {
  const Bytes& der = fixture(key);
  return Bytes(der.begin() + 2, der.end());
}

template <typename T>
Bytes encode(const T& value) {
  Bytes out;
  int32_t count = -1;
  value.getEncoded(out, count, 0);
  out.resize(static_cast<std::size_t>(count));
  return out;
}

TDateTime localDate(int y, int m, int d) {
  TDateTime t = 0;
  EXPECT_TRUE(encodeDateTime(y, m, d, 0, 0, 0, 0, t));
  return t;
}

template <typename F>
void expectMessage(F&& f, const char* message) {
  try {
    f();
    ADD_FAILURE() << "no exception, expected " << message;
  } catch (const generalnamesexception& e) {
    EXPECT_STREQ(e.what(), message);
  }
}

TEST(PersonalId, WithoutTaxNumberMatchesIndependentEncoder) {
  ScopedTimeZone kyiv("Europe/Kyiv");
  const TpersonalID id(u"AB123456", localDate(2010, 1, 1), u"X", u"");
  EXPECT_EQ(encode(id), fixture("personal_id_no_tax"));  // two UTF8Strings and the date only
  const TpersonalID back(fixture("personal_id_no_tax"), 0);
  EXPECT_EQ(back.passno(), u"AB123456");
  EXPECT_EQ(back.passissuer(), u"X");
  EXPECT_EQ(back.passissuedate(), localDate(2010, 1, 1));
  EXPECT_TRUE(back.taxidno().empty());
}

TEST(PersonalId, TaxNumberIsANumericString) {
  ScopedTimeZone kyiv("Europe/Kyiv");
  const TpersonalID id(u"AB123456", localDate(2010, 1, 1), u"X", u"1234567890");
  const Bytes der = encode(id);
  const Bytes plain = fixture("personal_id_no_tax");
  ASSERT_EQ(der.size(), plain.size() + 12);
  EXPECT_EQ(der[1], plain[1] + 12);
  EXPECT_EQ(Bytes(der.end() - 12, der.end()), hex("12 0A 31 32 33 34 35 36 37 38 39 30"));
  EXPECT_EQ(TpersonalID(der, 0).taxidno(), u"1234567890");
}

TEST(PersonalId, RequiredFields) {
  expectMessage([] { TpersonalID(u"", 1.0, u"X", u""); }, "General names exception");
  expectMessage([] { TpersonalID(u"A", 0.0, u"X", u""); }, "General names exception");
  expectMessage([] { TpersonalID(u"A", 1.0, u"", u""); }, "General names exception");
  expectMessage([] { TpersonalID(hex("31 00"), 0); }, "General names exception");
  expectMessage([] { TpersonalID(hex("30 02 0C 00"), 0); }, "General names exception");
}

TEST(PersonalId, LongIssuerUsesLongForm) {
  const std::u16string issuer(200, u'Р');
  const TpersonalID id(u"AB123456", 40000.0, issuer, u"1");
  const Bytes der = encode(id);
  EXPECT_EQ(Bytes(der.begin(), der.begin() + 2), hex("30 82"));
  const TpersonalID back(der, 0);
  EXPECT_EQ(back.passissuer(), issuer);
  EXPECT_EQ(back.taxidno(), u"1");
}

TEST(EnterpriseId, EmptyTexts) {
  EXPECT_EQ(encode(TenterprizeID(u"", u"", u"", u"")), hex("30 08 12 00 80 00 81 00 82 00"));
}

TEST(EnterpriseId, MatchesIndependentEncoder) {
  const TenterprizeID id(u"12345678", u"26001234567890", u"ПриватБанк", u"305299");
  EXPECT_EQ(encode(id), fixture("enterprise_id"));
  const TenterprizeID back(fixture("enterprise_id"), 0);
  EXPECT_EQ(back.zkpo(), u"12345678");
  EXPECT_EQ(back.account(), u"26001234567890");
  EXPECT_EQ(back.bank(), u"ПриватБанк");
  EXPECT_EQ(back.mfo(), u"305299");
}

TEST(EnterpriseId, ReaderTags) {
  const TenterprizeID codeOnly(hex("30 04 12 02 31 32"), 0);
  EXPECT_EQ(codeOnly.zkpo(), u"12");
  EXPECT_TRUE(codeOnly.account().empty());
  // The bank's tag is not checked.
  EXPECT_EQ(TenterprizeID(hex("30 08 12 00 80 00 0C 00 82 00"), 0).mfo(), u"");
  expectMessage([] { TenterprizeID(hex("30 08 12 00 12 00 81 00 82 00"), 0); },
                "General names exception");
  expectMessage([] { TenterprizeID(hex("30 08 13 00 80 00 81 00 82 00"), 0); },
                "General names exception");
  expectMessage([] { TenterprizeID(hex("30 08 12 00 80 00 81 00 83 00"), 0); },
                "General names exception");
  expectMessage([] { TenterprizeID(hex("30 04 12 00 80 00"), 0); }, "General names exception");
  expectMessage([] { TenterprizeID(hex("30 00"), 0); }, "General names exception");
}

TEST(EnterpriseId, LongTextsUseLongForm) {
  const TenterprizeID id(std::u16string(130, u'1'), u"2", std::u16string(100, u'Б'), u"3");
  const Bytes der = encode(id);
  EXPECT_EQ(Bytes(der.begin(), der.begin() + 6), hex("30 82 01 56 12 81"));
  const TenterprizeID back(der, 0);
  EXPECT_EQ(back.zkpo(), id.zkpo());
  EXPECT_EQ(back.bank(), id.bank());
}

TEST(OtherName, PersonalFormMatchesIndependentEncoder) {
  ScopedTimeZone kyiv("Europe/Kyiv");
  const TotherName other(
      TpersonalID(u"AB123456", localDate(2010, 1, 1), u"Київський РВ", u"1234567890"));
  EXPECT_EQ(other.oid(), "1.2.804.2.1.1.1.11.127.4.0");
  ASSERT_NE(other.personalID(), nullptr);
  EXPECT_EQ(other.enterprizeID(), nullptr);
  EXPECT_EQ(encode(other), unwrapped("othername_personal"));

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
  const Bytes der = encode(made);
  EXPECT_EQ(TotherName(der, 0).enterprizeID()->mfo(), u"305299");
  EXPECT_EQ(Bytes(der.begin() + 15, der.end()), fixture("enterprise_id"));
}

TEST(OtherName, ContactFormIsRead) {
  const TotherName other(unwrapped("othername_contact"), 0);
  EXPECT_EQ(other.oid(), "1.3.6.1.4.1.19398.1.1.4.2");
  EXPECT_EQ(other.contactaddr(), u"вул. Хрещатик 1, Київ");
  EXPECT_EQ(other.contacttel(), u"+380441234567");
  EXPECT_EQ(other.contactemail(), u"info@example.ua");
  EXPECT_EQ(other.personalID(), nullptr);
  EXPECT_EQ(other.enterprizeID(), nullptr);
  // Only the type is written for this form.
  EXPECT_EQ(encode(other), hex("30 0E 06 0C 2B 06 01 04 01 81 97 46 01 01 04 02"));
}

TEST(OtherName, UnknownTypeIsUnhandled) {
  expectMessage([] { TotherName(unwrapped("othername_unknown"), 0); },
                "General names exception: unhandled field");
  expectMessage([] { TotherName(hex("30 07 06 03 2A 03 04 05 00"), 0); },
                "General names exception: unhandled field");
  expectMessage([] { TotherName(hex("04 00"), 0); }, "General names exception");
}

TEST(OtherName, CopyOwnsItsOwnIdentifier) {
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
