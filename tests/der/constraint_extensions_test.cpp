/*
 * Covers four certificate extensions that limit a chain: basic constraints, policy constraints,
 * the any-policy threshold and name constraints. For each, the tests build an object from plain
 * values, compare its encoded value with exact bytes, decode such bytes again and check the
 * printed text. Decoding starts at a given offset and raises extensionexception on malformed
 * input, though a few odd policy layouts are tolerated with fixed results. Absent numbers are
 * marked by 255 for the path length and by -1 for the policy thresholds. The name tests also
 * evaluate permitted and excluded subtrees against sample names.
 */
#include "der/constraint_extensions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "der/extension_list.h"
#include "support/test_support.h"

namespace pkit::der {
namespace {

using test::Bytes;
using test::fromHex;

// Requires the exact message besides the type. Errors from inside a subtree list have a different
// type and are checked without this helper.
template <typename F>
void expectExtensionError(F&& f) {
  test::expectMessage<extensionexception>(std::forward<F>(f), kExtensionError);
}

Bytes valueOf(const TX509basicExtension& ext) {
  return Bytes(ext.value().begin(), ext.value().end());
}

// A path of 255 or -1 leaves the INTEGER out, while 0 is written as 02 01 00, so "no limit" and
// "no further level" stay distinct. The cA byte is written even when false.
TEST(BasicConstraints, ValueLayouts) {
  struct Case {
    bool ca;
    int32_t path;
    const char* value;
  } cases[] = {
      {true, 255, "04 05 30 03 01 01 FF"},
      {false, 255, "04 05 30 03 01 01 00"},
      {true, -1, "04 05 30 03 01 01 FF"},
      {true, 0, "04 08 30 06 01 01 FF 02 01 00"},
      {false, 127, "04 08 30 06 01 01 00 02 01 7F"},
      {true, 200, "04 09 30 07 01 01 FF 02 02 00 C8"},  // a positive INTEGER, not -56
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const TX509basicConstraints bc(c.ca, c.path);
    EXPECT_EQ(valueOf(bc), fromHex(c.value));
    EXPECT_EQ(bc.oid(), "2.5.29.19");
    EXPECT_TRUE(bc.criticalty());
    const TX509basicConstraints back(bc.value(), 0);
    EXPECT_EQ(back.isCA(), c.ca);
    // The mask turns -1 into 255, the value that stands for an absent path length after decoding;
    // the other rows are unchanged by it.
    EXPECT_EQ(back.pathlenConstraint(), c.path & 0xFF);
    EXPECT_EQ(valueOf(back), fromHex(c.value));
  }
}

TEST(BasicConstraints, Decoding) {
  // An empty SEQUENCE is valid and yields the defaults: not a CA, no path limit. extsize counts
  // the whole value, wrapper included, hence 4.
  const TX509basicConstraints empty(fromHex("04 02 30 00"), 0);
  EXPECT_FALSE(empty.isCA());
  EXPECT_EQ(empty.pathlenConstraint(), 255);
  EXPECT_EQ(empty.extsize(), 4);
  const TX509basicConstraints atOffset(fromHex("FF FF 04 08 30 06 01 01 FF 02 01 03"), 2);
  EXPECT_TRUE(atOffset.isCA());
  EXPECT_EQ(atOffset.pathlenConstraint(), 3);
  // The reader is strict about form. A path length without cA is refused, and so is 02 02 00 05,
  // where the pad byte is superfluous, although 02 02 00 C8 is accepted above.
  for (const char* hex : {
           "04 05 30 03 02 01 00",           // cA left out, path length present
           "04 05 30 03 01 01 01",           // cA byte neither FF nor 00
           "03 02 30 00",                    // not an OCTET STRING
           "04 02 31 00",                    // not a SEQUENCE
           "04 06 30 04 01 01 FF 00",        // a length of 6
           "04 08 30 06 01 01 FF 04 01 00",  // path length not an INTEGER
           "04 09 30 07 01 01 FF 02 02 00 05",
           "04 08 30 06 01 01 FF 02 01",  // value running past the input
       }) {
    SCOPED_TRACE(hex);
    expectExtensionError([&] { TX509basicConstraints(fromHex(hex), 0); });
  }
}

// A limit of 0 is printed as a number, and 255 is printed as the word for absent.
TEST(BasicConstraints, Text) {
  EXPECT_EQ(TX509basicConstraints(true, 0).toString(),
            u"Розширення: основні обмеження\r\nоб'єктний ідентифікатор: 2.5.29.19\r\n"
            u"критичність: true\r\nсертифікат центра сертифікації\r\n"
            u"обмеження на довжину шляху: 0\r\n");
  EXPECT_EQ(TX509basicConstraints(false, 255).toString(),
            u"Розширення: основні обмеження\r\nоб'єктний ідентифікатор: 2.5.29.19\r\n"
            u"критичність: true\r\nклієнтський сертифікат\r\n"
            u"обмеження на довжину шляху: відсутні\r\n");
}

TEST(BasicConstraints, ThroughTheList) {
  TX509Extensions list;
  list.setExtension(TX509basicConstraints(true, 0));
  Bytes der;
  int32_t count = 0;
  list.getEncoded(der, count, 0);
  der.resize(static_cast<std::size_t>(count));
  // The entry holds 5 bytes of OID, 3 of critical flag and 10 of value, 18 = 0x12 in all; with its
  // header that makes 20 = 0x14 for the list.
  EXPECT_EQ(der, fromHex("30 14 30 12 06 03 55 1D 13 01 01 FF 04 08 30 06 01 01 FF 02 01 00"));
  const TX509Extensions back(der, 0);
  const TX509basicConstraints bc(back.findExtension(kOidBasicConstraints)->value(), 0);
  EXPECT_TRUE(bc.isCA());
  EXPECT_EQ(bc.pathlenConstraint(), 0);
  // The clone is held through the base class, so equal text shows that it kept its derived type
  // and its fields.
  const std::unique_ptr<TX509basicExtension> copy = bc.clone();
  EXPECT_EQ(copy->toString(), bc.toString());
}

// A negative threshold leaves its element out. 200 needs a pad byte (00 C8) because its top bit is
// set, and 300 = 0x012C takes two bytes without one. With both absent, the value is empty rather
// than an empty SEQUENCE.
TEST(PolicyConstraints, ValueLayouts) {
  struct Case {
    int32_t required, inhibit;
    const char* value;
  } cases[] = {
      {3, -1, "04 05 30 03 80 01 03"},
      {3, 4, "04 08 30 06 80 01 03 81 01 04"},
      {-1, 4, "04 05 30 03 81 01 04"},
      {-1, -1, ""},
      {200, 0, "04 09 30 07 80 02 00 C8 81 01 00"},
      {-5, 300, "04 06 30 04 81 02 01 2C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const TX509PolicyConstraints pc(c.required, c.inhibit, false);
    EXPECT_EQ(valueOf(pc), fromHex(c.value));
    EXPECT_FALSE(pc.criticalty());
    EXPECT_EQ(pc.oid(), "2.5.29.36");
    // There are no bytes to decode when both thresholds are absent, so the round trip is skipped
    // for that row.
    if (pc.extsize() == 0) continue;
    const TX509PolicyConstraints back(pc.value(), 0);
    // The critical flag is not part of the value. This constructor sets it to true although the
    // source object had false; the form with a leading bool takes it from the caller.
    EXPECT_TRUE(back.criticalty());
    // Any negative input comes back as -1: the original -5 cannot be recovered, since absence is
    // all that was encoded.
    EXPECT_EQ(back.requiredExplicitPolicy(), c.required < 0 ? -1 : c.required);
    EXPECT_EQ(back.inhibitPolicymapping(), c.inhibit < 0 ? -1 : c.inhibit);
    EXPECT_FALSE(TX509PolicyConstraints(false, pc.value(), 0).criticalty());
  }
}

// Decoded thresholds are unsigned, so FF reads as 255 and 80 as 128 even without a pad byte. An
// element missing beside a present one gives -1, but an empty SEQUENCE gives 0 for both.
TEST(PolicyConstraints, Decoding) {
  struct Case {
    const char* value;
    int32_t required, inhibit;
  } cases[] = {
      {"04 02 30 00", 0, 0},            // empty SEQUENCE: both 0, not absent
      {"04 05 30 03 80 05 07", 7, -1},  // one-byte forms: INTEGER length not read
      {"04 08 30 06 80 01 FF 81 01 80", 255, 128},
      {"04 06 30 04 80 01 01 05", 0, 0},  // other lengths, not well formed
      {"04 06 30 04 81 02 00 80", -1, 128},
      {"04 09 30 07 81 01 01 80 02 00 80", 0, 0},  // [0] after [1]
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const TX509PolicyConstraints pc(fromHex(c.value), 0);
    EXPECT_EQ(pc.requiredExplicitPolicy(), c.required);
    EXPECT_EQ(pc.inhibitPolicymapping(), c.inhibit);
  }
  // Refused are unknown tags, [0] after [1] in the one-byte forms, an inner length past the input,
  // and wrong wrapper tags. The same reversed order in the nine-byte layout above is accepted and
  // reads as 0 and 0, so the outcome depends on the lengths.
  for (const char* hex : {
           "04 05 30 03 82 01 00",
           "04 08 30 06 81 01 00 80 01 00",
           "04 08 30 06 80 01 00 82 01 00",
           "04 04 30 03 80 01",
           "03 02 30 00",
           "04 02 31 00",
       }) {
    SCOPED_TRACE(hex);
    expectExtensionError([&] { TX509PolicyConstraints(fromHex(hex), 0); });
  }
}

TEST(PolicyConstraints, Text) {
  EXPECT_EQ(TX509PolicyConstraints(1, 2, true).toString(),
            u"Розширення: обмеження політик безпеки\r\nоб'єктний идентифікатор: 2.5.29.36\r\n"
            u"критичність: true\r\nпоріг явного визначення політики безпеки: 1\r\n"
            u"поріг заборони використання відображених політик безпеки: 2\r\n");
  // An absent threshold has no line of its own; with both absent just the heading remains.
  EXPECT_EQ(TX509PolicyConstraints(-1, -1, false).toString(),
            u"Розширення: обмеження політик безпеки\r\nоб'єктний идентифікатор: 2.5.29.36\r\n"
            u"критичність: false\r\n");
}

TEST(InhibitAnyPolicy, ValueAndDecoding) {
  const TX509inhibitanypolicy zero(0);
  EXPECT_EQ(valueOf(zero), fromHex("04 03 02 01 00"));
  EXPECT_FALSE(zero.criticalty());
  EXPECT_EQ(zero.oid(), "2.5.29.54");
  // 200 = 0xC8 has its top bit set, so the INTEGER gets a 00 pad and the wrapper grows from 3 to 4
  // bytes.
  EXPECT_EQ(valueOf(TX509inhibitanypolicy(200)), fromHex("04 04 02 02 00 C8"));
  EXPECT_EQ(TX509inhibitanypolicy(TX509inhibitanypolicy(200).value(), 0).skipcerts(), 200);
  EXPECT_EQ(TX509inhibitanypolicy(fromHex("04 03 02 01 05"), 0).skipcerts(), 5);
  // A negative number is an error here, whereas the policy constraints treat it as "leave out":
  // this extension consists of that one number.
  expectExtensionError([] { TX509inhibitanypolicy(-1); });
  // In turn: a wrong wrapper tag, a wrong inner tag, an INTEGER without its content byte, and an
  // empty OCTET STRING.
  for (const char* hex : {"03 03 02 01 00", "04 03 04 01 00", "04 02 02 01", "04 00"}) {
    SCOPED_TRACE(hex);
    expectExtensionError([&] { TX509inhibitanypolicy(fromHex(hex), 0); });
  }
  EXPECT_EQ(TX509inhibitanypolicy(2).toString(),
            u"Розширення: поріг ігнорування політики ANY POLICY\r\n"
            u"об'єктний ідентифікатор: 2.5.29.54\r\nкритичність: false\r\nзначення: 2\r\n");
}

TgeneralSubtrees dnsSubtrees(const std::u16string& dnss) {
  TgeneralSubtrees list;
  list.setdnss(dnss);
  return list;
}

// The permitted list goes under A0 and the excluded one under A1. For "a.ua" and "b" they take 10
// and 7 bytes, so the SEQUENCE length is 17 = 0x11 and the OCTET STRING length 19 = 0x13.
TEST(NameConstraints, ValueLayouts) {
  const TgeneralSubtrees permitted = dnsSubtrees(u"a.ua");
  const TgeneralSubtrees excluded = dnsSubtrees(u"b");
  const TX509NameConstraints both(&permitted, &excluded);
  const Bytes bothValue = fromHex("04 13 30 11 A0 08 30 06 82 04 61 2E 75 61 A1 05 30 03 82 01 62");
  EXPECT_EQ(valueOf(both), bothValue);
  EXPECT_TRUE(both.criticalty());
  EXPECT_EQ(both.oid(), "2.5.29.30");
  // A null list leaves its element out altogether. Unlike the policy constraints, two missing
  // parts still give an empty SEQUENCE, and decoding that returns null for both lists.
  EXPECT_EQ(valueOf(TX509NameConstraints(nullptr, nullptr)), fromHex("04 02 30 00"));
  EXPECT_EQ(valueOf(TX509NameConstraints(nullptr, &excluded)),
            fromHex("04 09 30 07 A1 05 30 03 82 01 62"));

  const TX509NameConstraints back(bothValue, 0);
  EXPECT_EQ(valueOf(back), bothValue);
  ASSERT_NE(back.permitted(), nullptr);
  EXPECT_EQ(back.permitted()->getdnss(), u"a.ua");
  EXPECT_EQ(back.excluded()->getdnss(), u"b");
  const TX509NameConstraints neither(fromHex("04 02 30 00"), 0);
  EXPECT_EQ(neither.permitted(), nullptr);
  EXPECT_EQ(neither.excluded(), nullptr);
  // A copy of a copy writes the same value.
  const TX509NameConstraints copy(back);
  EXPECT_EQ(TX509NameConstraints(copy.permitted().get(), copy.excluded().get()).toString(),
            back.toString());
}

TEST(NameConstraints, Decoding) {
  // A repeated [0] replaces the list before; an unknown element is stepped over.
  const TX509NameConstraints repeated(
      fromHex("04 15 30 13 A0 05 30 03 82 01 61 A2 01 00 A0 07 30 05 82 03 62 62 62"), 0);
  EXPECT_EQ(repeated.permitted()->getdnss(), u"bbb");
  EXPECT_EQ(repeated.excluded(), nullptr);
  // Besides the wrong tags, these cover an A0 element claiming five bytes where none follow and an
  // OCTET STRING longer than the input.
  for (const char* hex : {"03 02 30 00", "04 02 31 00", "04 04 30 02 A0 05", "04 03 30 00"}) {
    SCOPED_TRACE(hex);
    expectExtensionError([&] { TX509NameConstraints(fromHex(hex), 0); });
  }
  // Faults inside a subtree list are the general names' own.
  test::expectMessage<generalnamesexception>(
      [] { TX509NameConstraints(fromHex("04 08 30 06 A0 04 82 02 61 61"), 0); },
      kGeneralNamesError);
}

// The two questions are independent: bad.example.ua is permitted and prohibited at once, so a
// caller has to ask both.
TEST(NameConstraints, Tests) {
  const TgeneralSubtrees permitted = dnsSubtrees(u"example.ua");
  TgeneralSubtrees excluded = dnsSubtrees(u"bad");
  TDistinguishedName acme;
  acme.organization = u"Acme";
  excluded.setDN(acme);
  const TX509NameConstraints nc(&permitted, &excluded);
  const TX509NameConstraints open(nullptr, nullptr);

  Tgeneralnames good;
  good.setDNS(u"other.net");
  good.setDNS(u"www.example.ua");
  Tgeneralnames bad;
  // The excluded text "bad" matches here although it is the first label, so the match is not
  // limited to the end of the name.
  bad.setDNS(u"bad.example.ua");
  Tgeneralnames outside;
  outside.setDNS(u"example.net");
  const Tgeneralnames none;

  EXPECT_TRUE(nc.ispermitted(good));
  EXPECT_TRUE(nc.ispermitted(bad));
  EXPECT_FALSE(nc.ispermitted(outside));
  // An empty list of names is not permitted, even below where no subtrees are set at all, and it
  // is not prohibited either.
  EXPECT_FALSE(nc.ispermitted(none));
  EXPECT_TRUE(open.ispermitted(outside));
  EXPECT_FALSE(open.ispermitted(none));
  EXPECT_FALSE(nc.isprohibitted(good));
  EXPECT_TRUE(nc.isprohibitted(bad));
  EXPECT_FALSE(nc.isprohibitted(none));
  EXPECT_FALSE(open.isprohibitted(bad));

  TDistinguishedName bob;
  bob.organization = u"Acme";
  bob.commonname = u"Bob";
  EXPECT_TRUE(nc.ispermitted(bob));  // a DNS subtree permits every directory name
  // The excluded name has just the organization, and Bob's name adds a common name to it: the
  // shorter name covers the longer one.
  EXPECT_TRUE(nc.isprohibitted(bob));
  TDistinguishedName other;
  other.organization = u"Other";
  EXPECT_FALSE(nc.isprohibitted(other));
  EXPECT_FALSE(open.isprohibitted(bob));
  EXPECT_TRUE(open.ispermitted(bob));
  const TgeneralSubtrees dnPermitted = [&] {
    TgeneralSubtrees list;
    list.setDN(acme);
    return list;
  }();
  // Permitting works differently from excluding: with {Acme} as the permitted directory name,
  // Bob's longer name is refused and only the equal name passes.
  EXPECT_FALSE(TX509NameConstraints(&dnPermitted, nullptr).ispermitted(bob));
  EXPECT_TRUE(TX509NameConstraints(&dnPermitted, nullptr).ispermitted(acme));
}

TEST(NameConstraints, Text) {
  TgeneralSubtrees permitted;
  permitted.setemails(u"@a.ua");
  permitted.setdnss(u"a.ua,b.ua");
  permitted.seturis(u"http://a.ua");
  permitted.setips(u"10.0.0.0");
  TDistinguishedName dn;
  dn.organization = u"Acme";
  TgeneralSubtrees excluded;
  excluded.setDN(dn);
  const TX509NameConstraints nc(&permitted, &excluded);
  // The names follow by kind under a heading for each list, and kinds without entries have no
  // heading. The directory name comes from dnToString, so this expectation does not depend on how
  // such a name is laid out.
  const std::u16string expected =
      u"Розширення: Обмеження на имена\r\nоб'єктний ідентифікатор: 2.5.29.30\r\n"
      u"критичність: true\r\nдозволені имена:\r\nE-mails:\r\n@a.ua\r\nDNS:\r\na.ua,b.ua\r\n"
      u"URI:\r\nhttp://a.ua\r\nIP:\r\n10.0.0.0\r\nзаборонені имена:\r\n"
      u"атрибути видавця сертифіката:\r\n" +
      dnToString(dn) + u"\r\n";
  EXPECT_EQ(nc.toString(), expected);
  EXPECT_EQ(TX509NameConstraints(nullptr, nullptr).toString(),
            u"Розширення: Обмеження на имена\r\nоб'єктний ідентифікатор: 2.5.29.30\r\n"
            u"критичність: true\r\n");
}

}  // namespace
}  // namespace pkit::der
