/*
 * Checks the certificate policies and policy mappings extensions as complete extension values,
 * that is, with the OCTET STRING around the DER content. Each is built up through its setter and
 * compared with OpenSSL's bytes, then read from those bytes, printed, copied and cloned. A refused
 * entry must leave both the list and the encoded value as they were. Policy faults can surface as
 * either of two exception types, mapping faults as one, and the closing sweeps turn these into a
 * plain accepted-or-refused answer.
 */
#include "der/policy_extensions.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "der/extension_value_test_support.h"
#include "platform/text.h"
#include "support/test_support.h"
#include "support/vector_file.h"

namespace pkit::der {
namespace {

using test::Bytes;
using test::fromHex;

const std::map<std::string, std::string>& fixtures() {
  // Loaded once, on first use, and shared by the helpers below; a key that is absent makes at()
  // throw and fails the test.
  static const auto all = test::VectorFile::keyValues("netscape_policy_fixtures.txt");
  return all;
}
Bytes fixture(const std::string& key) {
  return fromHex(fixtures().at(key));
}
std::vector<std::string> expectedWords(const std::string& key) {
  // Expected results live in the same file under the prefix "expect.", several to an entry and
  // separated by white space.
  std::istringstream in(fixtures().at("expect." + key));
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Copies the value into a plain byte vector so that it can be compared; it takes the base type and
// so serves both extensions.
Bytes valueOf(const TX509basicExtension& ext) {
  return Bytes(ext.value().begin(), ext.value().end());
}

void expectRaises(const std::function<void()>& f) {
  test::expectMessage<extensionexception>(f, "Extension exception");
}

// ---- certificate policies ----

TEST(CertificatePolicies, EmptyThenOnePolicy) {
  // A new object is already critical but has no policies and an encoded size of 0.
  TX509certificatePolicies policies;
  EXPECT_EQ(policies.oid(), "2.5.29.32");
  EXPECT_TRUE(policies.criticalty());
  EXPECT_EQ(policies.size(), 0);
  EXPECT_EQ(policies.extsize(), 0);
  EXPECT_EQ(policies.getPolicyat(0), "");

  policies.setPolicy(std::string("1.2.804.2.1.1.1.2.2"));
  // The value is the 11-byte OID element wrapped three times: 0B for the policy, 0D for the list
  // and 0F for the OCTET STRING.
  EXPECT_EQ(valueOf(policies), fromHex("04 0F 30 0D 30 0B 06 09 2A 86 24 02 01 01 01 02 02"));
  EXPECT_EQ(policies.size(), 1);
  // The result is an index, not a flag: 0 means found in first place and -1 not found. Identifiers
  // are compared whole, so a shorter OID that is merely a prefix does not match.
  EXPECT_EQ(policies.containsPolicy("1.2.804.2.1.1.1.2.2"), 0);
  EXPECT_EQ(policies.containsPolicy("1.2.804.2.1.1.1.2"), -1);
  EXPECT_EQ(policies.getPolicyat(0), "1.2.804.2.1.1.1.2.2");
  // Indexes outside the list, negative ones included, give an empty string here and a null pointer
  // from getPolicyInfoat.
  EXPECT_EQ(policies.getPolicyat(1), "");
  EXPECT_EQ(policies.getPolicyat(-1), "");
  EXPECT_EQ(policies.getPolicyInfoat(1), nullptr);
  EXPECT_EQ(policies.getPolicyInfoat(0)->policyidentifier(), "1.2.804.2.1.1.1.2.2");

  // Same as OpenSSL writes for two bare identifiers.
  policies.setPolicy(TpolicyInformation("2.5.29.32.0"));
  // The value is encoded afresh to cover both policies, not just the one added last.
  EXPECT_EQ(valueOf(policies), fixture("cp_two_oids"));
  EXPECT_EQ(policies.containsPolicy("2.5.29.32.0"), 1);
}

TEST(CertificatePolicies, RefusedPolicyChangesNothing) {
  TX509certificatePolicies policies;
  policies.setPolicy(std::string("1.2.3.4"));
  const Bytes before = valueOf(policies);
  // The identifier has to be found valid before anything is stored; otherwise the count and the
  // encoded value would disagree after the exception.
  expectRaises([&] { policies.setPolicy(std::string("not an oid")); });
  expectRaises([&] { policies.setPolicy(std::string("")); });
  EXPECT_EQ(policies.size(), 1);
  EXPECT_EQ(valueOf(policies), before);
}

TEST(CertificatePolicies, ReadsOpenSslValues) {
  for (const char* key : {"cp_two_oids", "cp_qualified"}) {
    SCOPED_TRACE(key);
    const Bytes der = fixture(key);
    const TX509certificatePolicies policies(der, 0);
    EXPECT_TRUE(policies.criticalty());
    // The value matches the input even for cp_qualified, whose notice text would get a different
    // tag if it were encoded again from the decoded policies.
    EXPECT_EQ(valueOf(policies), der);
    const std::vector<std::string> oids = expectedWords(key);
    ASSERT_EQ(policies.size(), static_cast<int32_t>(oids.size()));
    for (std::size_t i = 0; i < oids.size(); ++i)
      EXPECT_EQ(policies.getPolicyat(static_cast<int32_t>(i)), oids[i]);
    // Written back from the decoded policies: byte for byte, but for the notice text, which
    // OpenSSL writes as VisibleString and the notice writer as UTF8String.
    TX509certificatePolicies again;
    // Adds the decoded policies one by one, which makes the writer produce a new value instead of
    // returning the bytes that were read.
    for (int32_t i = 0; i < policies.size(); ++i) again.setPolicy(*policies.getPolicyInfoat(i));
    Bytes expected = der;
    // The tag sits at 121 inside the OCTET STRING, and the 3 adds that string's own header, 04 81
    // and one length byte. No length changes, so this single byte is the whole difference.
    if (std::string(key) == "cp_qualified") expected[std::size_t(121 + 3)] = kTagUtf8String;
    EXPECT_EQ(valueOf(again), expected);
  }
  const TX509certificatePolicies qualified(fixture("cp_qualified"), 0);
  const auto first = qualified.getPolicyInfoat(0);
  const std::vector<std::string> cps = expectedWords("cp_qualified.cps");
  ASSERT_EQ(first->policyqualifiersize(), 2);
  for (int32_t i = 0; i < 2; ++i)
    EXPECT_EQ(first->getPolicyQualifierAt(i)->cpuri(), bytesToText(cps[std::size_t(i)]));
  const auto second = qualified.getPolicyInfoat(1);
  ASSERT_EQ(second->policyqualifiersize(), 1);
  ASSERT_NE(second->getPolicyQualifierAt(0)->usernotice(), nullptr);
  // The reader accepts the notice text as a VisibleString although the writer produces a
  // UTF8String.
  EXPECT_EQ(second->getPolicyQualifierAt(0)->usernotice()->explicittext(),
            bytesToText(fixtures().at("expect.cp_qualified.notice")));
  // The long form of the OCTET STRING and SEQUENCE is kept whole as well.
  EXPECT_EQ(fixture("cp_qualified")[1], 0x81);
}

TEST(CertificatePolicies, TextCopyAndCriticality) {
  TX509certificatePolicies policies(fixture("cp_two_oids"), 0);
  const std::u16string text = policies.toString();
  EXPECT_EQ(text,
            u"Розширення: політики безпеки\r\n"
            u"об'єктний ідентифікатор: 2.5.29.32\r\nкритичність: true\r\n"
            u"Кількість політик: 2\r\n"
            u"політика #1\r\n" +
                TpolicyInformation("1.2.804.2.1.1.1.2.2").toString() + u"політика #2\r\n" +
                TpolicyInformation("2.5.29.32.0").toString());
  // Copy and clone both keep the criticality line in the text; the mapping extension's copy
  // constructor behaves differently.
  const TX509certificatePolicies copy(policies);
  EXPECT_EQ(copy.toString(), text);
  EXPECT_EQ(valueOf(copy), valueOf(policies));
  EXPECT_EQ(policies.clone()->toString(), text);
}

// Code that reads this extension has to be ready for both exception types: extensionexception for
// the wrapper, the list or an element that is not a SEQUENCE, and noticerefexception once a policy
// itself is being read. In the last structural row, 82 announces two length bytes and just one is
// there.
TEST(CertificatePolicies, Refusals) {
  // Structure faults raise the extension's exception ...
  for (const char* der : {"", "30 02 30 00", "04 02 31 00", "04 04 30 02 31 00",
                          "04 04 30 02 06 00", "04 03 30 01 30", "04 82 00"}) {
    SCOPED_TRACE(der);
    expectRaises([&] { TX509certificatePolicies(fromHex(der), 0); });
  }
  // ... a fault inside a policy what the policy reader raises.
  test::expectMessage<noticerefexception>(
      [] { TX509certificatePolicies(fromHex("04 06 30 04 30 02 05 00"), 0); },
      "notice reference exception");
  // An empty SEQUENCE is no policy at all.
  EXPECT_EQ(TX509certificatePolicies(fromHex("04 02 30 00"), 0).size(), 0);
}

// ---- policy mappings ----

TEST(PolicyMapping, BuildsAndReads) {
  TX509PolicyMapping mapping;
  EXPECT_EQ(mapping.oid(), "2.5.29.33");
  // Not critical when built, whereas an object read from bytes reports itself critical, as checked
  // below.
  EXPECT_FALSE(mapping.criticalty());
  EXPECT_EQ(mapping.count(), 0);
  EXPECT_EQ(mapping.extsize(), 0);
  const std::vector<std::string> pairs = expectedWords("policy_mappings");
  // Each call adds one pair written as two OIDs joined by "=", and getMappingAt returns it in the
  // same form.
  for (const std::string& p : pairs) mapping.setMapping(p);
  // The same bytes OpenSSL writes.
  EXPECT_EQ(valueOf(mapping), fixture("policy_mappings"));
  EXPECT_EQ(mapping.getMappingAt(1), "1.2.3.4=1.2.3.5");
  EXPECT_EQ(mapping.getMappingAt(2), "");
  EXPECT_EQ(mapping.getMappingAt(-1), "");

  const TX509PolicyMapping read(fixture("policy_mappings"), 0);
  EXPECT_TRUE(read.criticalty());
  ASSERT_EQ(read.count(), 2);
  for (std::size_t i = 0; i < pairs.size(); ++i)
    EXPECT_EQ(read.getMappingAt(static_cast<int32_t>(i)), pairs[i]);
  EXPECT_EQ(valueOf(read), fixture("policy_mappings"));
  EXPECT_EQ(read.toString(),
            u"Розширення: відповідність політик безпеки\r\n"
            u"об'єктний ідентифікатор: 2.5.29.33\r\nкритичність: true\r\n"
            u"1.2.804.2.1.1.1.2.2=1.3.6.1.4.1.5.1\r\n1.2.3.4=1.2.3.5\r\n");

  // The copy is not critical; a clone is an exact copy.
  const TX509PolicyMapping copy(read);
  EXPECT_FALSE(copy.criticalty());
  EXPECT_EQ(copy.count(), 2);
  EXPECT_EQ(valueOf(copy), valueOf(read));
  EXPECT_TRUE(read.clone()->criticalty());
}

TEST(PolicyMapping, RefusedMappingChangesNothing) {
  TX509PolicyMapping mapping;
  mapping.setMapping("1.2.3=1.2.4");
  const Bytes before = valueOf(mapping);
  // In turn: no "=", nothing after it, nothing before it, a right side that is not an OID, and
  // empty text. Both sides must be checked before the pair is added.
  for (const char* bad : {"1.2.3", "1.2.3=", "=1.2.3", "1.2.3=x.y", ""}) {
    SCOPED_TRACE(bad);
    expectRaises([&] { mapping.setMapping(bad); });
  }
  EXPECT_EQ(mapping.count(), 1);
  EXPECT_EQ(valueOf(mapping), before);
}

// Faults within a pair also raise the extension's own exception here. The longer rows cover an
// empty OID, a pair with just one OID, an INTEGER where the first OID belongs, and a second OID
// that declares 3 bytes while 2 remain.
TEST(PolicyMapping, Refusals) {
  for (const char* der :
       {"", "30 02 30 00", "04 02 31 00", "04 04 30 02 31 00", "04 06 30 04 30 02 06 00",
        "04 09 30 07 30 05 06 03 2A 03 04", "04 09 30 07 30 05 02 03 2A 03 04",
        "04 0E 30 0C 30 0A 06 03 2A 03 04 06 03 2A 03", "04 82 00"}) {
    SCOPED_TRACE(der);
    expectRaises([&] { TX509PolicyMapping(fromHex(der), 0); });
  }
}

TEST(PolicyExtensions, SweepOverFixtures) {
  for (const char* key : {"cp_two_oids", "cp_qualified"}) {
    SCOPED_TRACE(key);
    test_ext::sweep(
        fixture(key),
        [](const Bytes& b) {
          // Refusal by either exception type counts as a clean no; anything else escapes the
          // callback instead of being reported as a refusal.
          try {
            TX509certificatePolicies(b, 0);
            return true;
          } catch (const extensionexception&) {
            return false;
          } catch (const noticerefexception&) {
            return false;
          }
        },
        test_ext::walksAll);
  }
  test_ext::sweep(
      fixture("policy_mappings"),
      [](const Bytes& b) {
        // Catching extensionexception alone is deliberate in effect: an exception of another type
        // would leave the callback rather than pass as a refusal.
        try {
          TX509PolicyMapping(b, 0);
          return true;
        } catch (const extensionexception&) {
          return false;
        }
      },
      test_ext::walksAll);
}

}  // namespace
}  // namespace pkit::der
