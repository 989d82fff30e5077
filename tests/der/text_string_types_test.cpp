// The writers of fixed string types (IA5String, PrintableString, NumericString) other than the
// names of the subject and the alternative names: a text the type holds is written byte for
// byte as before; one it cannot hold is refused through the writer's own failure report (count
// 0, or the module's exception with nothing changed), never written as the low bytes of its
// characters.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "der/access_description.h"
#include "der/distinguished_name.h"
#include "der/distribution_point_extensions.h"
#include "der/general_names.h"
#include "der/general_subtrees.h"
#include "der/key_identifier_extensions.h"
#include "der/netscape_extensions.h"
#include "der/other_name.h"
#include "der/policies.h"
#include "der/policy_extensions.h"
#include "der/qualified_statement_extensions.h"
#include "platform/datetime.h"
#include "platform/text.h"
#include "support/test_support.h"

namespace pkit::der {
namespace {

using test::Bytes;
using test::toHex;

// What a writer makes of a text: its bytes, or nothing when it refuses the text.
using Writer = std::function<std::optional<Bytes>(const std::u16string&)>;

// A (out, count, start) writer: count 0 is its refusal, and then nothing is written.
template <typename Write>
std::optional<Bytes> counted(Write&& write) {
  Bytes out;
  int32_t count = -1;
  write(out, count);
  if (count == 0) {
    EXPECT_TRUE(out.empty());
    return std::nullopt;
  }
  out.resize(static_cast<std::size_t>(count));
  return out;
}

// An extension writer that raises: its refusal is extensionexception with its message, and
// unchanged() must then hold.
template <typename Make>
std::optional<Bytes> raising(
    Make&& make, const std::function<bool()>& unchanged = [] { return true; }) {
  try {
    const Bytes value = make();
    return value;
  } catch (const extensionexception& e) {
    EXPECT_STREQ(e.what(), kExtensionError);
    EXPECT_TRUE(unchanged());
    return std::nullopt;
  }
}

Bytes valueOf(const TX509basicExtension& ext) {
  return Bytes(ext.value().begin(), ext.value().end());
}

struct Case {
  const char* writer;
  Writer write;
  std::u16string fits;
  const char* fitsHex;  // what the writer wrote for it before texts were checked
  std::vector<std::u16string> refused;
};

// URIs and other IA5String texts: ASCII with the marks PrintableString lacks fits; a letter
// above 127, Latin or Cyrillic, does not.
const std::vector<std::u16string> kNotIa5 = {
    u"http://caf\u00E9.ua/cps", u"http://\u043F\u0440\u0438\u043A\u043B\u0430\u0434.ua"};
// NumericString takes digits and the blank only.
const std::vector<std::u16string> kNotNumeric = {u"1234-5678", u"\u041A\u0412123456"};
const std::vector<std::u16string> kNotPrintable = {u"UA@", u"\u0413\u0420\u041D"};

std::vector<Case> cases() {
  TDateTime issued = 0;
  EXPECT_TRUE(encodeDateTime(2010, 1, 1, 0, 0, 0, 0, issued));
  return {
      {"certificate policy CPS URI",
       [](const std::u16string& t) {
         TX509certificatePolicies policies;
         return raising(
             [&] {
               TpolicyInformation policy("1.2.804.2.1.1.1.2.2");
               policy.setPolicyQualifier(TPolicyQualifierInfo(t));
               policies.setPolicy(policy);
               return valueOf(policies);
             },
             [&] { return policies.size() == 0; });
       },
       u"http://x.ua/a?b=c&d@e~f",
       "04363034303206092a86240201010102023025302306082b060105050702011617687474703a2f2f782e75612f6"
       "13f623d63266440657e66",
       kNotIa5},
      {"CPS URI qualifier",
       [](const std::u16string& t) {
         return counted([&](Bytes& o, int32_t& n) { TPolicyQualifierInfo(t).getEncoded(o, n, 0); });
       },
       u"http://x.ua/cps", "301b06082b06010505070201160f687474703a2f2f782e75612f637073", kNotIa5},
      {"Netscape comment",
       [](const std::u16string& t) {
         return raising([&] { return valueOf(TX509NetscapeComment(t)); });
       },
       u"see http://x.ua/{policy}@", "041b161973656520687474703a2f2f782e75612f7b706f6c6963797d40",
       kNotIa5},
      {"Netscape CA policy URL",
       [](const std::u16string& t) {
         return raising([&] { return valueOf(TX509NetscapeCAPolicyURL(t)); });
       },
       u"http://x.ua/policy", "04141612687474703a2f2f782e75612f706f6c696379", kNotIa5},
      {"authority information access location",
       [](const std::u16string& t) {
         TX509AuthorityInfoAccess aia;
         return raising(
             [&] {
               aia.setCAIssuers(t);
               return valueOf(aia);
             },
             [&] { return aia.size() == 0; });
       },
       u"http://x.ua/ca.crt",
       "04223020301e06082b060105050730028612687474703a2f2f782e75612f63612e637274", kNotIa5},
      {"access description",
       [](const std::u16string& t) {
         return counted([&](Bytes& o, int32_t& n) {
           encodeAccessDescription(TaccessDescription{kOidAccessOcsp, t}, o, n, 0);
         });
       },
       u"http://x.ua/ocsp", "301c06082b060105050730018610687474703a2f2f782e75612f6f637370",
       kNotIa5},
      {"biometric source URI",
       [](const std::u16string& t) {
         TX509BiometricInfo info;
         TBiometricData data;
         data.hashAlgorithmOID = "1.2.804.2.1.1.1.1.2.1";
         data.biometricdataHash = {1, 2, 3};
         data.sourceDataUri = t;
         return raising(
             [&] {
               info.setData(data);
               return valueOf(info);
             },
             [&] { return info.size() == 0; });
       },
       u"http://x.ua/photo",
       "042d302b3029020100300c060a2a86240201010101020104030102031611687474703a2f2f782e75612f70686f7"
       "46f",
       kNotIa5},
      {"CRL distribution point",
       [](const std::u16string& t) {
         TX509crlDistributionPoints points;
         points.setDistributionPoint(u"http://x.ua/first.crl");
         const Bytes before = valueOf(points);
         return raising(
             [&] {
               points.setDistributionPoint(t);
               return valueOf(points);
             },
             [&] { return points.count() == 1 && valueOf(points) == before; });
       },
       u"http://x.ua/a.crl",
       "04323030302ea02ca02a8615687474703a2f2f782e75612f66697273742e63726c8611687474703a2f2f782e756"
       "12f612e63726c",
       kNotIa5},
      {"name constraint DNS base",
       [](const std::u16string& t) {
         return counted([&](Bytes& o, int32_t& n) {
           TGeneralSubtree(TgeneralName(kGeneralNameDns, t)).getEncoded(o, n, 0);
         });
       },
       u"x.ua", "30068204782e7561", kNotIa5},
      // A directory base its own writer refuses is no subtree, not an empty 30 00.
      {"name constraint directory base",
       [](const std::u16string& t) {
         TDistinguishedName base;
         clearDN(base);
         base.serialNo = t;
         return counted([&](Bytes& o, int32_t& n) {
           TGeneralSubtree(TgeneralName(base)).getEncoded(o, n, 0);
         });
       },
       u"UA-1",
       "3013a411300f310d300b0603550405130455412d31",
       {u"UA@1", u"\u041A\u04121"}},
      {"qualified statement currency",
       [](const std::u16string& t) {
         return raising([&] { return valueOf(TX509qsStatements({}, {}, t, 1000, 0)); });
       },
       u"UAH", "0416301430120603040002300b1303554148020164020101", kNotPrintable},
      {"otherName tax number",
       [issued](const std::u16string& t) {
         return counted([&](Bytes& o, int32_t& n) {
           TpersonalID(u"AB123456", issued, u"RV", t).getEncoded(o, n, 0);
         });
       },
       u"1234 567890",
       "302c0c0841423132333435360c025256180f32303130303130313030303030305a120b313233342035363738393"
       "0",
       kNotNumeric},
      {"otherName registration code",
       [](const std::u16string& t) {
         return counted([&](Bytes& o, int32_t& n) {
           TenterprizeID(t, u"2600", u"\u0411\u0430\u043D\u043A", u"300001").getEncoded(o, n, 0);
         });
       },
       u"12345678", "3022120831323334353637388004323630308108d091d0b0d0bdd0ba8206333030303031",
       kNotNumeric},
      {"otherName account",
       [](const std::u16string& t) {
         return counted([&](Bytes& o, int32_t& n) {
           TenterprizeID(u"12345678", t, u"\u0411\u0430\u043D\u043A", u"300001")
               .getEncoded(o, n, 0);
         });
       },
       u"UA21 3223-1300",
       "302c12083132333435363738800e5541323120333232332d313330308108d091d0b0d0bdd0ba820633303030303"
       "1",
       kNotIa5},
      {"otherName bank code",
       [](const std::u16string& t) {
         return counted([&](Bytes& o, int32_t& n) {
           TenterprizeID(u"12345678", u"2600", u"\u0411\u0430\u043D\u043A", t).getEncoded(o, n, 0);
         });
       },
       u"300001", "3022120831323334353637388004323630308108d091d0b0d0bdd0ba8206333030303031",
       kNotIa5},
      // The issuer's own writer decides what its fields hold; the key identifier refuses an
      // issuer it cannot write instead of leaving the issuer out.
      {"authority key identifier issuer",
       [](const std::u16string& t) {
         TDistinguishedName issuer;
         clearDN(issuer);
         issuer.commonname = u"\u0426\u0421";
         issuer.serialNo = t;
         const Bytes keyId = {1, 2, 3};
         return raising(
             [&] { return valueOf(TX509authorityKeyIdentifier(keyId, 3, issuer, nullptr)); });
       },
       u"UA-12345678",
       "043230308003010203a129a4273025310d300b06035504030c04d0a6d0a1311430120603550405130b55412d313"
       "2333435363738",
       {u"UA@12345678", u"\u041A\u0412123456"}},
  };
}

TEST(FixedStringTypes, TextsThatFitAreWrittenAsBeforeOthersAreRefused) {
  test::ScopedTimeZone utc("UTC");  // the passport's issue date is written as its instant
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.writer);
    const std::optional<Bytes> fits = c.write(c.fits);
    ASSERT_TRUE(fits.has_value());
    EXPECT_EQ(toHex(*fits), c.fitsHex);
    for (const std::u16string& text : c.refused) {
      SCOPED_TRACE(textToUtf8(text));
      EXPECT_FALSE(c.write(text).has_value());
    }
  }
}

}  // namespace
}  // namespace pkit::der
