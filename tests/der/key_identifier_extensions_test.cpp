/*
 * Tests the subject and authority key identifier extensions on two levels. The free functions
 * encode and decode the extension values, and are compared with OpenSSL fixtures and hand-computed
 * layouts. The classes wrap such values with an OID, a criticality flag, copying, comparison and a
 * printable text, and they report bad input as extensionexception. The fixtures are linked: the
 * identifier in ca_ski is the one that leaf_aki and keyid_only_aki refer to, so the tests take it
 * from there. A final sweep runs both classes over damaged copies of the fixtures.
 */
#include "der/key_identifier_extensions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "der/extension_value_test_support.h"
#include "der/general_names.h"
#include "der/key_identifier_extensions_internal.h"
#include "der/primitives.h"
#include "platform/text.h"

namespace pkit::der {
namespace {

using test::Bytes;
using test::cat;
using test::fromHex;
using test_ext::extensionFixture;

// Counts up from 1, so a shifted or shortened copy differs from the original. Past 255 the values
// wrap through 0, which the 300-byte samples reach.
Bytes sequentialBytes(std::size_t n) {
  Bytes id(n);
  for (std::size_t i = 0; i < n; ++i) id[i] = static_cast<uint8_t>(i + 1);
  return id;
}

// Must stay equal to the issuer inside the leaf_aki fixture, against which its encoding is
// compared byte for byte.
TDistinguishedName exampleRoot() {
  TDistinguishedName dn;
  dn.country = u"UA";
  dn.organization = u"Example CA";
  dn.commonname = u"Example Root";
  return dn;
}

TBigInt serialOf(const std::string& hex) {
  TBigInt v;
  hexToBigInt(hex, v);
  return v;
}

// ---- subject key identifier value ----

TEST(KeyIdentifierValues, SubjectKeyIdLayout) {
  const Bytes id = sequentialBytes(32);
  // An OCTET STRING inside an OCTET STRING: 32 bytes give the inner length 0x20, and its two
  // header bytes make the outer one 0x22.
  EXPECT_EQ(encodeSubjectKeyIdValue(id), cat({fromHex("04 22 04 20"), id}));
  // From 126 bytes on, the outer length takes the 0x81 form, from 128 the inner one too.
  const Bytes id126 = sequentialBytes(126);
  // The inner element takes 2 + 126 = 128 bytes, one more than a short length can hold, so just
  // the outer length changes form.
  EXPECT_EQ(encodeSubjectKeyIdValue(id126), cat({fromHex("04 81 80 04 7E"), id126}));
  const Bytes id300 = sequentialBytes(300);
  // Here 300 is 0x012C, and the inner header has four bytes, which makes the outer length 304 or
  // 0x0130.
  EXPECT_EQ(encodeSubjectKeyIdValue(id300), cat({fromHex("04 82 01 30 04 82 01 2C"), id300}));
  for (const Bytes& sample : {id, id126, id300}) {
    Bytes value, keyId;
    ASSERT_TRUE(decodeSubjectKeyIdValue(encodeSubjectKeyIdValue(sample), 0, value, keyId));
    EXPECT_EQ(keyId, sample);
  }
}

TEST(KeyIdentifierValues, SubjectKeyIdOfOpenSsl) {
  for (const char* key : {"ca_ski", "leaf_ski"}) {
    const Bytes& der = extensionFixture(key);
    // Foreign bytes on both sides: decoding must start at the given offset and take the end from
    // the element's own length, not from the buffer.
    const Bytes padded = cat({fromHex("AA BB"), der, fromHex("CC")});
    Bytes value, keyId;
    ASSERT_TRUE(decodeSubjectKeyIdValue(padded, 2, value, keyId)) << key;
    EXPECT_EQ(value, der);
    // Four bytes of header, two for each OCTET STRING, as both lengths are in the short form.
    EXPECT_EQ(keyId, Bytes(der.begin() + 4, der.end()));
    EXPECT_EQ(encodeSubjectKeyIdValue(keyId), der);
  }
}

TEST(KeyIdentifierValues, SubjectKeyIdRefusals) {
  // In order: a wrong outer tag, a wrong inner tag, an inner length running past the outer
  // element, and no input.
  for (const char* hex : {"03 04 04 02 01 02", "04 04 03 02 01 02", "04 04 04 03 01 02", ""}) {
    Bytes value, keyId;
    EXPECT_FALSE(decodeSubjectKeyIdValue(fromHex(hex), 0, value, keyId)) << hex;
  }
}

// ---- authority key identifier value ----

TEST(KeyIdentifierValues, AuthorityKeyIdMatchesOpenSsl) {
  const Bytes& caSki = extensionFixture("ca_ski");
  // Strips the two OCTET STRING headers, leaving the bare identifier that the authority fixtures
  // repeat.
  const Bytes caKeyId(caSki.begin() + 4, caSki.end());

  AuthorityKeyIdFields keyOnly;
  keyOnly.keyId = caKeyId;
  EXPECT_EQ(encodeAuthorityKeyIdValue(keyOnly), extensionFixture("keyid_only_aki"));
  keyOnly.serial = serialOf("1234ABCD");  // without an issuer name the serial is left out
  EXPECT_EQ(encodeAuthorityKeyIdValue(keyOnly), extensionFixture("keyid_only_aki"));

  AuthorityKeyIdFields full;
  full.keyId = caKeyId;
  full.issuer = exampleRoot();
  full.serial = serialOf("1234ABCD");
  const Bytes encoded = encodeAuthorityKeyIdValue(full);
  EXPECT_EQ(encoded, extensionFixture("leaf_aki"));

  Bytes value;
  AuthorityKeyIdFields read;
  ASSERT_TRUE(decodeAuthorityKeyIdValue(extensionFixture("leaf_aki"), 0, value, read));
  EXPECT_EQ(value, extensionFixture("leaf_aki"));
  EXPECT_EQ(read.keyId, caKeyId);
  EXPECT_TRUE(equalDN(read.issuer, exampleRoot()));
  ASSERT_TRUE(read.serial.has_value());
  EXPECT_EQ(bigIntToHex(*read.serial), "1234ABCD");

  // Decodes into the same objects again on purpose: the issuer and serial left from the full value
  // must be cleared when the new value lacks them.
  ASSERT_TRUE(decodeAuthorityKeyIdValue(extensionFixture("keyid_only_aki"), 0, value, read));
  EXPECT_EQ(read.keyId, caKeyId);
  EXPECT_TRUE(isEmptyDN(read.issuer));
  EXPECT_FALSE(read.serial.has_value());
}

TEST(KeyIdentifierValues, AuthorityKeyIdLayout) {
  AuthorityKeyIdFields f;
  f.keyId = fromHex("01 02 03");
  // Three identifier bytes make a five-byte element, so the SEQUENCE has length 5 and the OCTET
  // STRING 7.
  EXPECT_EQ(encodeAuthorityKeyIdValue(f), fromHex("04 07 30 05 80 03 01 02 03"));
  f.issuer.commonname = u"R";
  // The value 80 has its top bit set, so it is written as 00 80. The three elements then take 5 +
  // 18 + 4 = 27 bytes, the 0x1B of the SEQUENCE.
  f.serial = serialOf("80");
  // [1] is the one-name GeneralNames retagged, [2] the INTEGER retagged (with its 00 pad).
  EXPECT_EQ(encodeAuthorityKeyIdValue(f),
            fromHex("04 1D 30 1B 80 03 01 02 03"
                    " A1 10 A4 0E 30 0C 31 0A 30 08 06 03 55 04 03 0C 01 52"
                    " 82 02 00 80"));
  // Long identifiers take the long length forms throughout.
  AuthorityKeyIdFields longId;
  // With 200 bytes (0xC8) the three headers are three bytes long, so the lengths grow to 203
  // (0xCB) and 206 (0xCE).
  longId.keyId = sequentialBytes(200);
  EXPECT_EQ(encodeAuthorityKeyIdValue(longId),
            cat({fromHex("04 81 CE 30 81 CB 80 81 C8"), longId.keyId}));
  Bytes value;
  AuthorityKeyIdFields read;
  ASSERT_TRUE(decodeAuthorityKeyIdValue(encodeAuthorityKeyIdValue(longId), 0, value, read));
  EXPECT_EQ(read.keyId, longId.keyId);
}

TEST(KeyIdentifierValues, AuthorityKeyIdElementsInAnyOrderAndForm) {
  // Each element comes in two forms that differ in the constructed bit 0x20, such as 80 and A0.
  // The reader goes by the element number and takes both.
  const Bytes keyId = fromHex("80 02 AA BB");
  const Bytes keyIdC = fromHex("A0 02 AA BB");
  const Bytes issuer = fromHex("A1 10 A4 0E 30 0C 31 0A 30 08 06 03 55 04 03 0C 01 52");
  const Bytes issuerP = fromHex("81 10 A4 0E 30 0C 31 0A 30 08 06 03 55 04 03 0C 01 52");
  const Bytes serial = fromHex("82 01 05");
  const Bytes serialC = fromHex("A2 01 05");
  for (const Bytes& content : {cat({keyId, issuer, serial}), cat({serialC, issuerP, keyIdC}),
                               cat({issuer, keyIdC, serial})}) {
    // A one-byte length is enough, as the longest content here has 4 + 18 + 3 = 25 bytes.
    const Bytes seq = cat({Bytes{0x30, static_cast<uint8_t>(content.size())}, content});
    const Bytes der = cat({Bytes{0x04, static_cast<uint8_t>(seq.size())}, seq});
    Bytes value;
    AuthorityKeyIdFields read;
    ASSERT_TRUE(decodeAuthorityKeyIdValue(der, 0, value, read)) << test::toHex(der);
    EXPECT_EQ(read.keyId, fromHex("AA BB"));
    EXPECT_EQ(read.issuer.commonname, u"R");
    ASSERT_TRUE(read.serial.has_value());
    EXPECT_EQ(bigIntToHex(*read.serial), "5");
  }
}

TEST(KeyIdentifierValues, AuthorityKeyIdRefusals) {
  const char* cases[] = {
      "03 06 30 04 80 02 AA BB",                    // not an OCTET STRING
      "04 06 31 04 80 02 AA BB",                    // not a SEQUENCE
      "04 06 30 04 83 02 AA BB",                    // unknown element
      "04 06 30 04 80 03 AA BB",                    // element past the value
      "04 04 30 02 82 00",                          // empty serial
      "04 0C 30 0A A1 08 81 02 61 40 81 02 62 40",  // an issuer of two names
      "04 06 30 04 A1 02 30 00",                    // an issuer of no name
  };
  for (const char* hex : cases) {
    Bytes value;
    AuthorityKeyIdFields read;
    // The decoder has two ways to refuse: returning false, or letting generalnamesexception out of
    // the issuer's name list. Both count here; the classes tested further down turn them into one
    // exception type.
    bool ok = true;
    try {
      ok = decodeAuthorityKeyIdValue(fromHex(hex), 0, value, read);
    } catch (const generalnamesexception&) {
      ok = false;
    }
    EXPECT_FALSE(ok) << hex;
  }
}

// ---- the extension classes ----

template <typename F>
void expectExtensionError(F&& f) {
  test::expectMessage<extensionexception>(std::forward<F>(f), kExtensionError);
}

// Copies the value into a Bytes so that it can be compared directly with fixtures and literals.
Bytes valueOf(const TX509basicExtension& ext) {
  return Bytes(ext.value().begin(), ext.value().end());
}

TEST(KeyIdentifierExtensions, SubjectKeyIdentifier) {
  const Bytes id = sequentialBytes(32);
  const TX509subjectKeyIdentifier ski(32, id);
  EXPECT_EQ(ski.oid(), "2.5.29.14");
  EXPECT_FALSE(ski.criticalty());
  // The 32 identifier bytes plus two headers of two bytes.
  EXPECT_EQ(ski.extsize(), 36);
  EXPECT_EQ(valueOf(ski), cat({fromHex("04 22 04 20"), id}));
  EXPECT_EQ(ski.keyidlen(), 32);
  // Only the first length bytes are taken; a length past the bytes is refused.
  EXPECT_EQ(TX509subjectKeyIdentifier(4, id).keyID(), fromHex("01 02 03 04"));
  expectExtensionError([&] { TX509subjectKeyIdentifier(33, id); });
  expectExtensionError([&] { TX509subjectKeyIdentifier(-1, id); });

  // Decoded from a list entry marked critical, it is still not critical.
  const TX509basicExtension entry(kOidSubjectKeyIdentifier, true, extensionFixture("ca_ski"));
  const TX509subjectKeyIdentifier read(entry.value());
  EXPECT_FALSE(read.criticalty());
  EXPECT_EQ(valueOf(read), extensionFixture("ca_ski"));
  EXPECT_EQ(read.keyidlen(), 20);

  const TX509subjectKeyIdentifier copy(ski);
  EXPECT_TRUE(copy.equals(&ski));
  EXPECT_EQ(valueOf(copy), valueOf(ski));
  EXPECT_EQ(valueOf(*ski.clone()), valueOf(ski));

  expectExtensionError([] { TX509subjectKeyIdentifier(fromHex("03 04 04 02 01 02")); });
  // Here the outer OCTET STRING is right and the element inside it has the wrong tag.
  expectExtensionError([] { TX509subjectKeyIdentifier(fromHex("04 04 05 02 01 02")); });
}

TEST(KeyIdentifierExtensions, EqualsComparesLengthAndBytes) {
  const Bytes id = sequentialBytes(20);
  const TX509subjectKeyIdentifier a(20, id);
  // A null argument compares unequal instead of being an error.
  EXPECT_FALSE(a.equals(nullptr));
  EXPECT_TRUE(a.equals(&a));
  const Bytes longer = cat({id, fromHex("00")});
  const TX509subjectKeyIdentifier b(21, longer);  // same bytes, one more
  EXPECT_FALSE(a.equals(&b));
  EXPECT_FALSE(b.equals(&a));
  Bytes other = id;
  // Changes the last byte, so a comparison that stopped early would miss the difference.
  other[19] ^= 1;
  const TX509subjectKeyIdentifier c(20, other);
  EXPECT_FALSE(a.equals(&c));
}

TEST(KeyIdentifierExtensions, IdentifierNeverWrittenPastTheArea) {
  const Bytes id = sequentialBytes(40);
  const TX509subjectKeyIdentifier ski(40, id);
  const TX509authorityKeyIdentifier aki(id, 40);
  // A 32-byte area of its own (ASan sees any write past it) and one inside guard bytes.
  std::vector<uint8_t> area(32, 0xEE);
  // Forty bytes do not fit into 32, and the refusal must come before any byte is copied, so the
  // fill value has to survive whole.
  EXPECT_FALSE(ski.getKeyId(area));
  EXPECT_FALSE(aki.getAuthorityKeyID(area));
  EXPECT_EQ(area, Bytes(32, 0xEE));
  Bytes guarded(48, 0xEE);
  // The 32-byte window has eight guard bytes on either side, which would reveal a write before or
  // after it.
  EXPECT_FALSE(ski.getKeyId(std::span(guarded).subspan(8, 32)));
  EXPECT_EQ(guarded, Bytes(48, 0xEE));
  Bytes exact(40);
  ASSERT_TRUE(ski.getKeyId(exact));
  EXPECT_EQ(exact, id);
  Bytes larger(64, 0xEE);
  ASSERT_TRUE(aki.getAuthorityKeyID(larger));
  EXPECT_EQ(Bytes(larger.begin(), larger.begin() + 40), id);
  // The byte just after the identifier keeps its fill, so a larger area is not padded or cleared.
  EXPECT_EQ(larger[40], 0xEE);
}

TEST(KeyIdentifierExtensions, AuthorityKeyIdentifierForms) {
  const Bytes& caSkiValue = extensionFixture("ca_ski");
  const TX509subjectKeyIdentifier caSki(caSkiValue);
  const TBigInt serial = serialOf("1234ABCD");

  // From the issuer's subject key identifier alone: [0] only, as OpenSSL writes keyid alone.
  const TX509authorityKeyIdentifier keyOnly(caSki);
  EXPECT_EQ(keyOnly.oid(), "2.5.29.35");
  EXPECT_FALSE(keyOnly.criticalty());
  EXPECT_EQ(valueOf(keyOnly), extensionFixture("keyid_only_aki"));
  // A missing serial shows as an empty text in one accessor and as null in the other, so
  // certSerialNum must be tested before use.
  EXPECT_EQ(keyOnly.serial(), "");
  EXPECT_EQ(keyOnly.certSerialNum(), nullptr);
  // Passing the bare bytes and their length gives the same value as passing the subject key
  // identifier object.
  EXPECT_EQ(valueOf(TX509authorityKeyIdentifier(caSki.keyID(), caSki.keyidlen())),
            extensionFixture("keyid_only_aki"));

  // With issuer name and serial: [0], [1], [2] in that order, as OpenSSL writes them.
  const TX509authorityKeyIdentifier full(caSki, exampleRoot(), &serial);
  // The argument order differs from the fields' use elsewhere, but the outcome is fixed by the
  // fixture: issuer and serial are written together.
  EXPECT_EQ(valueOf(full), extensionFixture("leaf_aki"));
  EXPECT_EQ(valueOf(TX509authorityKeyIdentifier(caSki.keyID(), 20, exampleRoot(), &serial)),
            valueOf(full));
  // An empty issuer name leaves out name and serial alike.
  EXPECT_EQ(valueOf(TX509authorityKeyIdentifier(caSki, TDistinguishedName{}, &serial)),
            extensionFixture("keyid_only_aki"));

  const TX509authorityKeyIdentifier read(extensionFixture("leaf_aki"));
  EXPECT_FALSE(read.criticalty());
  EXPECT_EQ(read.authorityKeyID(), caSki.keyID());
  EXPECT_EQ(read.authoritykeyidlen(), 20);
  EXPECT_TRUE(equalDN(read.dn(), exampleRoot()));
  EXPECT_EQ(read.serial(), "1234ABCD");
  EXPECT_EQ(valueOf(read), extensionFixture("leaf_aki"));

  // The serial is optional, so copying is tried both with one present and, below, with none.
  const TX509authorityKeyIdentifier copy(read);
  EXPECT_EQ(copy.serial(), "1234ABCD");
  EXPECT_EQ(valueOf(copy), extensionFixture("leaf_aki"));
  const TX509authorityKeyIdentifier copyNoSerial(keyOnly);
  EXPECT_EQ(copyNoSerial.certSerialNum(), nullptr);
  EXPECT_EQ(valueOf(*keyOnly.clone()), valueOf(keyOnly));
}

TEST(KeyIdentifierExtensions, AuthorityKeyIdentifierRefusals) {
  expectExtensionError([] { TX509authorityKeyIdentifier(fromHex("03 06 30 04 80 02 AA BB")); });
  expectExtensionError([] { TX509authorityKeyIdentifier(fromHex("04 06 31 04 80 02 AA BB")); });
  expectExtensionError([] { TX509authorityKeyIdentifier(fromHex("04 06 30 04 83 02 AA BB")); });
  // An issuer of two names, which the decoding function may report as generalnamesexception. The
  // class must present it as its own extensionexception.
  expectExtensionError(
      [] { TX509authorityKeyIdentifier(fromHex("04 0C 30 0A A1 08 81 02 61 40 81 02 62 40")); });
  const Bytes id = sequentialBytes(4);
  // The stated length is one more than the four bytes supplied.
  expectExtensionError([&] { TX509authorityKeyIdentifier(id, 5); });
}

TEST(KeyIdentifierExtensions, Texts) {
  const TX509subjectKeyIdentifier ski(3, fromHex("0A 1B FF"));
  // Each identifier byte is printed as two hex digits and a blank, which leaves a blank before the
  // line end.
  EXPECT_EQ(textToUtf8(ski.toString()),
            "Розширення: ідентифікатор відкритого ключа власника сертифіката\r\n"
            "об'єктний ідентифікатор: 2.5.29.14\r\n"
            "критичність: false\r\n"
            "значення ідентифікатора: 0A 1B FF \r\n");
  const TX509authorityKeyIdentifier keyOnly(fromHex("0A 1B"), 2);
  EXPECT_EQ(textToUtf8(keyOnly.toString()),
            "Розширення: ідентифікатор відкритого ключа видавця сертифіката\r\n"
            "об'єктний ідентифікатор: 2.5.29.35\r\n"
            "критичність: false\r\n"
            "значення ідентифікатора: 0A 1B \r\n");
  const TBigInt serial = serialOf("1234ABCD");
  const TX509authorityKeyIdentifier full(fromHex("0A 1B"), 2, exampleRoot(), &serial);
  // The issuer and serial lines are added after the text of the short form, which itself stays
  // unchanged.
  EXPECT_EQ(textToUtf8(full.toString()), textToUtf8(keyOnly.toString()) +
                                             "видавець: " + textToUtf8(dnToString(exampleRoot())) +
                                             "\r\nсерійний номер: 1234ABCD\r\n");
  // Cyrillic throughout: "ідентифікатор" starts with і (D1 96), the apostrophe is ASCII.
  EXPECT_NE(textToUtf8(ski.toString()).find("\xD1\x96\xD0\xB4\xD0\xB5"), std::string::npos);
  // The bytes spell о, б, a plain apostrophe and є, so a typographic apostrophe or a Latin
  // look-alike letter would fail here.
  EXPECT_NE(textToUtf8(ski.toString()).find("\xD0\xBE\xD0\xB1'\xD1\x94"), std::string::npos);
}

TEST(KeyIdentifierExtensions, SweepOverFixtures) {
  // True means that the constructor accepted the bytes, and false that it threw one of the two
  // expected types. Other exceptions pass through and fail the test.
  auto refused = [](auto&& f) {
    try {
      f();
    } catch (const extensionexception&) {
      return false;
    } catch (const generalnamesexception&) {
      return false;
    }
    return true;
  };
  for (const char* key : {"ca_ski", "leaf_ski"}) {
    SCOPED_TRACE(key);
    // The lambda builds its object with braces because TX509subjectKeyIdentifier(b); as a
    // statement would declare a new variable b and decode nothing.
    test_ext::sweep(
        extensionFixture(key),
        [&](const Bytes& b) { return refused([&] { TX509subjectKeyIdentifier{b}; }); },
        test_ext::walksAll);
  }
  // One fixture has all three elements and the other the identifier alone, so the sweep covers the
  // issuer and serial as well as the shortest value.
  for (const char* key : {"leaf_aki", "keyid_only_aki"}) {
    SCOPED_TRACE(key);
    test_ext::sweep(
        extensionFixture(key),
        [&](const Bytes& b) { return refused([&] { TX509authorityKeyIdentifier{b}; }); },
        test_ext::walksAll);
  }
}

}  // namespace
}  // namespace pkit::der
