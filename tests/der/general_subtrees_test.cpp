/*
 * Tests name constraint subtrees: how a subtree is compared with a name, and how lists of subtrees
 * are written, read, copied and refused. Matching has two sides, matchNameConstraint and
 * prohibittedConstraint, which agree for a general name but follow different rules for a
 * distinguished name. The list tests mostly encode through encodeList and compare bytes, since
 * equal encodings stand for equal lists.
 */
#include "der/general_subtrees.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace pkit::der {
namespace {

using test::Bytes;
using test::fromHex;
using test::getEncodedOf;

// Cuts the buffer to the length getencoded reports before it is compared.
Bytes encodeList(const TgeneralSubtrees& list) {
  Bytes out;
  int32_t count = -1;
  list.getencoded(out, count, 0);
  out.resize(static_cast<std::size_t>(count));
  return out;
}

// One row pairs a subtree with a general name and gives the single answer expected from both
// matching methods.
struct MatchCase {
  int32_t subtreeCode;
  std::u16string subtree;
  int32_t nameCode;
  std::u16string name;
  bool matches;
};

TEST(GeneralSubtree, GeneralNameMatching) {
  const MatchCase cases[] = {
      {kGeneralNameDns, u"example.ua", kGeneralNameDns, u"www.example.ua", true},
      {kGeneralNameDns, u"example.ua", kGeneralNameDns, u"example.ua.other.net", true},
      {kGeneralNameDns, u"example.ua", kGeneralNameDns, u"a.example.ua.b", true},
      {kGeneralNameDns, u"example.ua", kGeneralNameDns, u"example.ua", true},
      {kGeneralNameDns, u"example.ua", kGeneralNameDns, u"xample.ua", false},
      {kGeneralNameDns, u"example.ua", kGeneralNameDns, u"EXAMPLE.ua", false},
      {kGeneralNameEmail, u"example.ua", kGeneralNameDns, u"www.example.ua", false},
      {kGeneralNameEmail, u"@example.ua", kGeneralNameEmail, u"bob@example.ua", true},
      {kGeneralNameUri, u"http://ca.ua", kGeneralNameUri, u"http://ca.ua/crl", true},
      {kGeneralNameUri, u"http://ca.ua", kGeneralNameDns, u"http://ca.ua/crl", false},
      {kGeneralNameIp, u"192.168.0.0", kGeneralNameIp, u"192.1.2.3", true},
      {kGeneralNameIp, u"192.168.0.0", kGeneralNameIp, u"192.168.5.5", true},
      {kGeneralNameIp, u"192.168.0.0", kGeneralNameIp, u"10.0.0.1", false},
      // Whatever the subtree's kind, an IP address is compared by three characters.
      {kGeneralNameDns, u"192.example", kGeneralNameIp, u"192.0.0.1", true},
      {kGeneralNameIp, u"192.168.0.0", kGeneralNameDns, u"192.168.0.0", false},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
    const TGeneralSubtree subtree(c.subtreeCode, c.subtree);
    const TgeneralName name(c.nameCode, c.name);
    EXPECT_EQ(subtree.matchNameConstraint(name), c.matches);
    EXPECT_EQ(subtree.prohibittedConstraint(name), c.matches);
  }
  TDistinguishedName dn;
  dn.organization = u"Acme";
  // A directory name passed as a TgeneralName does not match, even against a subtree holding the
  // same name. Distinguished names are compared through the overload that takes a
  // TDistinguishedName.
  EXPECT_FALSE(TGeneralSubtree(dn).matchNameConstraint(TgeneralName(dn)));
  EXPECT_FALSE(TGeneralSubtree(kGeneralNameDns, u"a").matchNameConstraint(TgeneralName(dn)));
}

TEST(GeneralSubtree, DirectoryNameMatching) {
  TDistinguishedName acme;
  acme.organization = u"Acme  Corp";
  acme.country = u"UA";
  const TGeneralSubtree subtree(acme);

  TDistinguishedName onlyOrg;
  onlyOrg.organization = u"Acme Corp";  // one blank where the subtree has two
  TDistinguishedName withCn = onlyOrg;
  withCn.commonname = u"Bob";
  TDistinguishedName otherOrg;
  otherOrg.organization = u"Other";
  otherOrg.locality = u"Kyiv";
  TDistinguishedName countryOnly;  // country is not among the compared fields
  countryOnly.country = u"PL";
  const TDistinguishedName empty;

  // To be permitted, the compared fields that the name sets must agree with the subtree, and runs
  // of blanks count as one. Adding a common name fails because the subtree has none, whereas a
  // name with no compared field set passes.
  EXPECT_TRUE(subtree.matchNameConstraint(onlyOrg));
  EXPECT_FALSE(subtree.matchNameConstraint(withCn));
  EXPECT_FALSE(subtree.matchNameConstraint(otherOrg));
  EXPECT_TRUE(subtree.matchNameConstraint(countryOnly));
  EXPECT_TRUE(subtree.matchNameConstraint(empty));
  // A subtree of another kind does not restrict distinguished names: it permits them here and does
  // not prohibit them below.
  EXPECT_TRUE(TGeneralSubtree(kGeneralNameDns, u"x.ua").matchNameConstraint(withCn));

  // To be prohibited, one agreeing field is enough, so withCn is caught by its organization
  // although its common name differs. With no compared field set there is nothing to agree on, and
  // the name is not prohibited.
  EXPECT_TRUE(subtree.prohibittedConstraint(onlyOrg));
  EXPECT_TRUE(subtree.prohibittedConstraint(withCn));
  EXPECT_FALSE(subtree.prohibittedConstraint(otherOrg));
  EXPECT_FALSE(subtree.prohibittedConstraint(countryOnly));
  EXPECT_FALSE(subtree.prohibittedConstraint(empty));
  EXPECT_FALSE(TGeneralSubtree(kGeneralNameDns, u"x.ua").prohibittedConstraint(withCn));
}

TEST(GeneralSubtrees, EncodingAndReading) {
  TgeneralSubtrees list;
  list.setDNS(u"example.org");
  const Bytes der = encodeList(list);
  // The eleven characters make a 13-byte name (0x0D), and its SEQUENCE wrapper brings the list
  // content to 15 (0x0F).
  EXPECT_EQ(der, test::cat({fromHex("30 0F 30 0D 82 0B"),
                            Bytes{'e', 'x', 'a', 'm', 'p', 'l', 'e', '.', 'o', 'r', 'g'}}));
  EXPECT_EQ(encodeList(TgeneralSubtrees(der, 0)), der);
  EXPECT_EQ(encodeList(TgeneralSubtrees()), fromHex("30 00"));

  // Minimum and maximum are read past and not written back.
  const Bytes withBounds = fromHex("30 0B 30 09 82 01 61 80 01 00 81 01 05");
  const TgeneralSubtrees bounded(withBounds, 0);
  ASSERT_EQ(bounded.size(), 1);
  EXPECT_EQ(bounded.subtreeAt(0)->strdata(), u"a");
  // The entry shrinks from nine content bytes to three, as the two bounds of three bytes each are
  // dropped.
  EXPECT_EQ(encodeList(bounded), fromHex("30 05 30 03 82 01 61"));
  EXPECT_EQ(getEncodedOf(*bounded.subtreeAt(0)), fromHex("30 03 82 01 61"));
}

TEST(GeneralSubtrees, TextsAndCopies) {
  TgeneralSubtrees list;
  list.setemails(u" a@x.ua,b@x.ua ");
  list.setdnss(u"x.ua");
  list.seturis(u"http://x.ua");
  list.setips(u"10.0.0.0");
  TDistinguishedName dn;
  dn.commonname = u"CA";
  list.setDN(dn);
  // The blanks around the whole text were trimmed before it was split at the comma.
  EXPECT_EQ(list.getemails(), u"a@x.ua,b@x.ua");
  EXPECT_EQ(list.getdnss(), u"x.ua");
  EXPECT_EQ(list.geturis(), u"http://x.ua");
  EXPECT_EQ(list.getips(), u"10.0.0.0");
  const TgeneralSubtrees copy(list);
  EXPECT_EQ(encodeList(copy), encodeList(list));
  EXPECT_EQ(encodeList(TgeneralSubtrees(encodeList(list), 0)), encodeList(list));
  // Entries keep the order in which they were added: two emails, a DNS name, a URI and an address
  // fill 0 to 4, so the directory name is at 5 and 6 is outside.
  const auto entry = list.getGeneralSubtreeAt(5);
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->isDN());
  EXPECT_EQ(list.getGeneralSubtreeAt(6), nullptr);
  EXPECT_EQ(list.getGeneralSubtreeAt(-1), nullptr);
}

TEST(GeneralSubtrees, Refusals) {
  for (const char* hex : {
           "31 00",                 // not a SEQUENCE
           "30 03 82 01 61",        // entry without its SEQUENCE wrapper
           "30 05 30 03 82 02 61",  // name running past its subtree
           "30 04 30 02 83 00",     // a choice the names do not handle
       }) {
    SCOPED_TRACE(hex);
    // The subtree reader reports its faults with the exception type and message of the general
    // names.
    test::expectMessage<generalnamesexception>([&] { TgeneralSubtrees(fromHex(hex), 0); },
                                               kGeneralNamesError);
  }
}

}  // namespace
}  // namespace pkit::der
