// Extension lists of certificates made by OpenSSL (tests/data/extension_fixtures.txt, written by
// scripts/gen_extension_fixtures.sh), the typed constraint extensions read from them, and the
// truncation and inflated-length sweep over every fixture.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "der/codec_helpers.h"
#include "der/constraint_extensions.h"
#include "der/extension.h"
#include "der/extension_list.h"
#include "support/test_support.h"
#include "support/vector_file.h"

namespace pkit::der {
namespace {

using test::Bytes;
using test::fromHex;

// The file is parsed once and each key's hex is decoded on first request. A std::map does not move
// its elements on insert, so a reference returned here stays valid while later calls add other
// fixtures.
const Bytes& fixture(const std::string& key) {
  static const auto all = test::VectorFile::keyValues("extension_fixtures.txt");
  static std::map<std::string, Bytes> bytes;
  auto it = bytes.find(key);
  if (it == bytes.end()) it = bytes.emplace(key, fromHex(all.at(key))).first;
  return it->second;
}

Bytes encodeOf(const TX509Extensions& list) {
  Bytes out;
  // Starting at -1 exposes an encoder that never sets count: the cast would turn it into a huge
  // size and resize would throw.
  int32_t count = -1;
  list.getEncoded(out, count, 0);
  out.resize(static_cast<std::size_t>(count));
  return out;
}

struct Entry {
  const char* oid;
  bool critical;
};

void expectEntries(const TX509Extensions& list, std::initializer_list<Entry> entries) {
  // The ASSERT leaves only this helper, not the calling test, but it keeps the loop from running
  // over a list of another length.
  ASSERT_EQ(list.size(), static_cast<int32_t>(entries.size()));
  int32_t i = 0;
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.oid);
    const auto ext = list.getExtensionAt(i++);
    EXPECT_EQ(ext->oid(), e.oid);
    EXPECT_EQ(ext->criticalty(), e.critical);
    // The value keeps its own OCTET STRING header, which is why the typed classes below can decode
    // it as it stands.
    EXPECT_EQ(ext->value()[0], kTagOctetString);
  }
}

Bytes valueOf(const TX509Extensions& list, const char* oid) {
  Bytes out;
  // The call fills out before resize runs, then its result trims out to the bytes written. An OID
  // not in the list reports 0 and so gives an empty value.
  out.resize(static_cast<std::size_t>(list.getExtensionValue(oid, out)));
  return out;
}

Bytes valueOf(const TX509basicExtension& ext) {
  return Bytes(ext.value().begin(), ext.value().end());
}

TEST(ExtensionFixtures, CaCertificate) {
  const Bytes& der = fixture("ext_ca");
  const TX509Extensions list(der, 0);
  expectEntries(list, {{kOidBasicConstraints, true},
                       {kOidKeyUsage, true},
                       {kOidSubjectKeyIdentifier, false},
                       {kOidNameConstraints, true},
                       {kOidPolicyConstraints, true},
                       {kOidInhibitAnyPolicy, true},
                       {"1.2.3.4", true},
                       {"1.2.3.5", false}});
  // Unknown entries are counted apart by criticality, so each of the two private OIDs is index 0
  // of its own group although they are entries 6 and 7 of the list.
  EXPECT_EQ(list.unknowncriticalsize(), 1);
  EXPECT_EQ(list.getUnknownCriticalOID(0), "1.2.3.4");
  EXPECT_EQ(list.unknownnoncritical(), 1);
  EXPECT_EQ(list.getUnknownNonCriticalOID(0), "1.2.3.5");
  EXPECT_EQ(encodeOf(list), der);
  EXPECT_EQ(encodeOf(TX509Extensions(list)), der);

  const TX509basicConstraints bc(valueOf(list, kOidBasicConstraints), 0);
  EXPECT_TRUE(bc.isCA());
  // Zero is a real limit here and must stay distinct from 255, which the leaf test gets when the
  // field is absent.
  EXPECT_EQ(bc.pathlenConstraint(), 0);
  // Building from plain parameters must give the same bytes as OpenSSL, so this checks the writer
  // independently of the bytes the reader was given.
  EXPECT_EQ(valueOf(TX509basicConstraints(true, 0)), valueOf(list, kOidBasicConstraints));

  const TX509NameConstraints nc(valueOf(list, kOidNameConstraints), 0);
  EXPECT_EQ(nc.permitted()->getdnss(), u"example.ua");
  EXPECT_EQ(nc.permitted()->getemails(), u"@example.ua");
  EXPECT_EQ(nc.excluded()->getdnss(), u"bad.example.ua");
  EXPECT_EQ(valueOf(TX509NameConstraints(nc.permitted().get(), nc.excluded().get())),
            valueOf(list, kOidNameConstraints));

  const TX509PolicyConstraints pc(valueOf(list, kOidPolicyConstraints), 0);
  EXPECT_EQ(pc.requiredExplicitPolicy(), 1);
  EXPECT_EQ(pc.inhibitPolicymapping(), 2);
  EXPECT_EQ(valueOf(TX509PolicyConstraints(1, 2, true)), valueOf(list, kOidPolicyConstraints));

  // The class is never critical, whatever the entry says.
  const TX509inhibitanypolicy iap(valueOf(list, kOidInhibitAnyPolicy), 0);
  EXPECT_EQ(iap.skipcerts(), 3);
  EXPECT_FALSE(iap.criticalty());
  EXPECT_EQ(valueOf(TX509inhibitanypolicy(3)), valueOf(list, kOidInhibitAnyPolicy));
}

TEST(ExtensionFixtures, LeafCertificate) {
  const Bytes& der = fixture("ext_leaf");
  const TX509Extensions list(der, 0);
  expectEntries(list, {{kOidBasicConstraints, false},
                       {kOidSubjectAltName, false},
                       {kOidExtendedKeyUsage, false},
                       {"1.3.6.1.4.1.99999.1", true},
                       {"1.3.6.1.4.1.99999.2", true},
                       {"2.5.29.16", false},
                       {kOidSubjectKeyIdentifier, false}});
  EXPECT_EQ(list.unknowncriticalsize(), 2);
  // The index runs over unknown critical entries only: index 1 here is entry 4 of the whole list.
  EXPECT_EQ(list.getUnknownCriticalOID(1), "1.3.6.1.4.1.99999.2");
  EXPECT_EQ(list.unknownnoncritical(), 1);
  EXPECT_EQ(list.getUnknownNonCriticalOID(0), "2.5.29.16");
  EXPECT_EQ(encodeOf(list), der);

  // OpenSSL leaves the default cA FALSE out; this class writes it.
  const TX509basicConstraints bc(valueOf(list, kOidBasicConstraints), 0);
  EXPECT_FALSE(bc.isCA());
  EXPECT_EQ(bc.pathlenConstraint(), 255);
  // A decoded object keeps the bytes it was read from, so its value still lacks the BOOLEAN. Only
  // the object built on the next line goes through the writer and gains 01 01 00.
  EXPECT_EQ(valueOf(bc), fromHex("04 02 30 00"));
  EXPECT_EQ(valueOf(TX509basicConstraints(false, 255)), fromHex("04 05 30 03 01 01 00"));

  // Deleting and re-adding keeps the other entries byte for byte.
  TX509Extensions edited(list);
  // The entry is fetched before the delete and used after it, so what getExtensionAt returns has
  // to outlive its place in the list.
  const auto san = edited.getExtensionAt(1);
  edited.deleteExtension(1);
  EXPECT_EQ(edited.getExtPos(kOidSubjectAltName), -1);
  edited.setExtension(*san);
  // Adding appends: seven entries less one leave indices 0 to 5, so the returned entry lands at 6
  // instead of its old 1.
  EXPECT_EQ(edited.getExtPos(kOidSubjectAltName), 6);
  EXPECT_EQ(valueOf(edited, kOidSubjectAltName), valueOf(list, kOidSubjectAltName));
}

TEST(ExtensionFixtures, PolicyAndExcludedOnly) {
  const Bytes& der = fixture("ext_policy_only");
  const TX509Extensions list(der, 0);
  EXPECT_EQ(list.unknowncriticalsize(), 0);
  EXPECT_EQ(list.unknownnoncritical(), 0);
  EXPECT_EQ(encodeOf(list), der);
  const TX509PolicyConstraints pc(valueOf(list, kOidPolicyConstraints), 0);
  // -1 means the field is absent, while the 0 on the next line is a value that was present. The
  // constructor takes the same -1 to leave the field out.
  EXPECT_EQ(pc.requiredExplicitPolicy(), -1);
  EXPECT_EQ(pc.inhibitPolicymapping(), 0);
  EXPECT_EQ(valueOf(TX509PolicyConstraints(-1, 0, true)), valueOf(list, kOidPolicyConstraints));
  const TX509NameConstraints nc(valueOf(list, kOidNameConstraints), 0);
  // An absent subtree list reads as null, and passing null to the constructor below leaves it out
  // again.
  EXPECT_EQ(nc.permitted(), nullptr);
  EXPECT_EQ(nc.excluded()->getdnss(), u".test");
  EXPECT_EQ(nc.excluded()->geturis(), u"http://x.test");
  EXPECT_EQ(valueOf(TX509NameConstraints(nullptr, nc.excluded().get())),
            valueOf(list, kOidNameConstraints));
}

// ---- the sweep ----

// Positions of the last length byte of every element, walking into constructed elements and
// into OCTET STRINGs whose content is DER itself.
void lengthPositions(const Bytes& der, std::size_t from, std::size_t to,
                     std::vector<std::size_t>& out) {
  std::size_t pos = from;
  // Positions are gathered locally and handed over only when the whole range parses. An OCTET
  // STRING holding ordinary data usually fails partway, and its early returns then add nothing to
  // the caller's list.
  std::vector<std::size_t> found;
  while (pos < to) {
    if (pos + 2 > to) return;
    const uint8_t tag = der[pos];
    std::size_t lenBytes = 1;
    std::size_t len = der[pos + 1];
    if (len & 0x80) {
      lenBytes = 1 + (len & 0x7F);
      // At most two length bytes after the 0x81 or 0x82 are followed. For 82 01 28, lenBytes is 3
      // and the loop below gives 0x0128, or 296.
      if (lenBytes > 3 || pos + 1 + lenBytes > to) return;
      len = 0;
      for (std::size_t i = 1; i < lenBytes; ++i) len = (len << 8) | der[pos + 1 + i];
    }
    const std::size_t content = pos + 1 + lenBytes;
    if (content + len > to) return;
    // This is the last length byte in both forms: pos + 1 for a short length, pos + 3 after 0x82.
    // Adding one to it therefore adds one to the length.
    found.push_back(pos + lenBytes);
    if ((tag & 0x20) || tag == kTagOctetString) lengthPositions(der, content, content + len, found);
    pos = content + len;
  }
  out.insert(out.end(), found.begin(), found.end());
}

// Every proper prefix and every length byte bumped by one: decode raises one of the
// documented exceptions (extensionexception, or the general names' own for subtree lists) or
// decodes; nothing else, and nothing out of bounds under the sanitizers.
void sweep(const Bytes& der, const std::function<void(const Bytes&)>& decode) {
  // Returns true for a refusal and false for a successful decode. Any other exception type passes
  // through and fails the test.
  auto attempt = [&](const Bytes& input) {
    try {
      decode(input);
      return false;
    } catch (const extensionexception& e) {
      EXPECT_STREQ(e.what(), kExtensionError);
    } catch (const generalnamesexception&) {
    }
    return true;
  };
  // The untouched input must decode first, or the refusals below would prove nothing.
  ASSERT_FALSE(attempt(der));
  for (std::size_t n = 0; n < der.size(); ++n) {
    SCOPED_TRACE("prefix " + std::to_string(n));
    // The prefix is copied into its own buffer, so reading past the cut leaves the vector instead
    // of finding the rest of the fixture.
    EXPECT_TRUE(attempt(Bytes(der.begin(), der.begin() + static_cast<std::ptrdiff_t>(n))));
  }
  std::vector<std::size_t> positions;
  lengthPositions(der, 0, der.size(), positions);
  ASSERT_FALSE(positions.empty());
  for (std::size_t at : positions) {
    // Adding one to 0xFF would wrap to 0 and shrink the length instead of growing it.
    if (der[at] == 0xFF) continue;
    SCOPED_TRACE("length at " + std::to_string(at));
    Bytes bumped = der;
    ++bumped[at];
    // The result is dropped on purpose, since a longer inner length can still decode where the
    // reader does not look inside. Only the kind of exception matters here.
    attempt(bumped);
  }
}

TEST(ExtensionSweep, Lists) {
  for (const char* key : {"ext_ca", "ext_leaf", "ext_policy_only"}) {
    SCOPED_TRACE(key);
    const Bytes& der = fixture(key);
    // The list reads no value, so only its own headers are sure to fail when inflated.
    sweep(der, [](const Bytes& b) { TX509Extensions(b, 0); });
    const TX509Extensions list(der, 0);
    for (int32_t i = 0; i < list.size(); ++i) {
      // A fresh buffer for each entry matters: bytes left behind a shorter entry could let a
      // cut-off prefix still decode, and the sweep expects each one to fail.
      Bytes one;
      int32_t count = 0;
      list.extensionAt(i)->encode(one, count, 0);
      sweep(one, [](const Bytes& b) { TX509basicExtension(b, 0); });
    }
  }
}

TEST(ExtensionSweep, ListHeadersInflated) {
  for (const char* key : {"ext_ca", "ext_leaf", "ext_policy_only"}) {
    SCOPED_TRACE(key);
    const Bytes& der = fixture(key);
    // The list's own header, each Extension's and those of its OID, BOOLEAN and OCTET STRING.
    std::vector<std::size_t> positions = {1};
    DerReader entries(der);
    ASSERT_TRUE(openSequence(der, 0, entries, 4));
    // The reader counts positions from the start of the list's content, so base, the size of the
    // list header, turns them into offsets in der.
    const std::size_t base = der.size() - entries.remaining();
    while (!entries.atEnd()) {
      const std::size_t at = base + entries.position();
      DerElement e;
      ASSERT_TRUE(takeElement(entries, e));
      const std::size_t header = e.whole.size() - e.content.size();
      // The last header byte is the last length byte: for 30 0C the header is 2 bytes and this
      // gives at + 1.
      positions.push_back(at + header - 1);
      std::size_t inner = at + header;
      while (inner < at + e.whole.size()) {
        const std::size_t len = der[inner + 1];
        // The step of 2 + len below holds only for one-byte lengths, so a fixture with a longer
        // inner element must stop the test here.
        ASSERT_LT(len, 0x80u);
        positions.push_back(inner + 1);
        inner += 2 + len;
      }
    }
    for (std::size_t at : positions) {
      SCOPED_TRACE(at);
      Bytes bumped = der;
      ++bumped[at];
      test::expectMessage<extensionexception>([&] { TX509Extensions(bumped, 0); }, kExtensionError);
    }
  }
}

TEST(ExtensionSweep, TypedValues) {
  // Pairs a value with the class that reads it, so one loop can sweep four unrelated constructors.
  struct Case {
    Bytes value;
    std::function<void(const Bytes&)> decode;
  };
  const auto basic = [](const Bytes& b) { TX509basicConstraints(b, 0); };
  const auto names = [](const Bytes& b) { TX509NameConstraints(b, 0); };
  const auto policy = [](const Bytes& b) { TX509PolicyConstraints(b, 0); };
  const auto inhibit = [](const Bytes& b) { TX509inhibitanypolicy(b, 0); };
  // The hand-written values cover one- and two-byte integers. 200 is 00 C8, because C8 alone has
  // its top bit set and would be negative, while 300 is 01 2C.
  std::vector<Case> cases = {
      {fromHex("04 08 30 06 01 01 FF 02 01 00"), basic},
      {fromHex("04 05 30 03 01 01 FF"), basic},
      {fromHex("04 09 30 07 01 01 FF 02 02 00 C8"), basic},
      {fromHex("04 02 30 00"), names},
      {fromHex("04 08 30 06 80 01 03 81 01 04"), policy},
      {fromHex("04 06 30 04 81 02 01 2C"), policy},
      {fromHex("04 03 02 01 00"), inhibit},
      {fromHex("04 04 02 02 00 C8"), inhibit},
  };
  // The leaf fixture is left out because it has no name constraints entry to read.
  for (const char* key : {"ext_ca", "ext_policy_only"}) {
    const TX509Extensions list(fixture(key), 0);
    cases.push_back({valueOf(list, kOidNameConstraints), names});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(test::toHex(c.value));
    sweep(c.value, c.decode);
  }
}

}  // namespace
}  // namespace pkit::der
