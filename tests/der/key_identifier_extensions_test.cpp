#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "der/extension_test_support.h"
#include "der/general_names.h"
#include "der/key_identifier_extensions_internal.h"
#include "der/primitives.h"

namespace pkit::der {
namespace {

using test::Bytes;
using test::cat;
using test::fromHex;
using test_ext::extensionFixture;

Bytes sequentialBytes(std::size_t n) {
  Bytes id(n);
  for (std::size_t i = 0; i < n; ++i) id[i] = static_cast<uint8_t>(i + 1);
  return id;
}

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
  EXPECT_EQ(encodeSubjectKeyIdValue(id), cat({fromHex("04 22 04 20"), id}));
  // From 126 bytes on, the outer length takes the 0x81 form, from 128 the inner one too.
  const Bytes id126 = sequentialBytes(126);
  EXPECT_EQ(encodeSubjectKeyIdValue(id126), cat({fromHex("04 81 80 04 7E"), id126}));
  const Bytes id300 = sequentialBytes(300);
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
    const Bytes padded = cat({fromHex("AA BB"), der, fromHex("CC")});
    Bytes value, keyId;
    ASSERT_TRUE(decodeSubjectKeyIdValue(padded, 2, value, keyId)) << key;
    EXPECT_EQ(value, der);
    EXPECT_EQ(keyId, Bytes(der.begin() + 4, der.end()));
    EXPECT_EQ(encodeSubjectKeyIdValue(keyId), der);
  }
}

TEST(KeyIdentifierValues, SubjectKeyIdRefusals) {
  for (const char* hex : {"03 04 04 02 01 02", "04 04 03 02 01 02", "04 04 04 03 01 02", ""}) {
    Bytes value, keyId;
    EXPECT_FALSE(decodeSubjectKeyIdValue(fromHex(hex), 0, value, keyId)) << hex;
  }
}

// ---- authority key identifier value ----

TEST(KeyIdentifierValues, AuthorityKeyIdMatchesOpenSsl) {
  const Bytes& caSki = extensionFixture("ca_ski");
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

  ASSERT_TRUE(decodeAuthorityKeyIdValue(extensionFixture("keyid_only_aki"), 0, value, read));
  EXPECT_EQ(read.keyId, caKeyId);
  EXPECT_TRUE(isEmptyDN(read.issuer));
  EXPECT_FALSE(read.serial.has_value());
}

TEST(KeyIdentifierValues, AuthorityKeyIdLayout) {
  AuthorityKeyIdFields f;
  f.keyId = fromHex("01 02 03");
  EXPECT_EQ(encodeAuthorityKeyIdValue(f), fromHex("04 07 30 05 80 03 01 02 03"));
  f.issuer.commonname = u"R";
  f.serial = serialOf("80");
  // [1] is the one-name GeneralNames retagged, [2] the INTEGER retagged (with its 00 pad).
  EXPECT_EQ(encodeAuthorityKeyIdValue(f),
            fromHex("04 1D 30 1B 80 03 01 02 03"
                    " A1 10 A4 0E 30 0C 31 0A 30 08 06 03 55 04 03 0C 01 52"
                    " 82 02 00 80"));
  // Long identifiers take the long length forms throughout.
  AuthorityKeyIdFields longId;
  longId.keyId = sequentialBytes(200);
  EXPECT_EQ(encodeAuthorityKeyIdValue(longId),
            cat({fromHex("04 81 CE 30 81 CB 80 81 C8"), longId.keyId}));
  Bytes value;
  AuthorityKeyIdFields read;
  ASSERT_TRUE(decodeAuthorityKeyIdValue(encodeAuthorityKeyIdValue(longId), 0, value, read));
  EXPECT_EQ(read.keyId, longId.keyId);
}

TEST(KeyIdentifierValues, AuthorityKeyIdElementsInAnyOrderAndForm) {
  const Bytes keyId = fromHex("80 02 AA BB");
  const Bytes keyIdC = fromHex("A0 02 AA BB");
  const Bytes issuer = fromHex("A1 10 A4 0E 30 0C 31 0A 30 08 06 03 55 04 03 0C 01 52");
  const Bytes issuerP = fromHex("81 10 A4 0E 30 0C 31 0A 30 08 06 03 55 04 03 0C 01 52");
  const Bytes serial = fromHex("82 01 05");
  const Bytes serialC = fromHex("A2 01 05");
  for (const Bytes& content : {cat({keyId, issuer, serial}), cat({serialC, issuerP, keyIdC}),
                               cat({issuer, keyIdC, serial})}) {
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
    bool ok = true;
    try {
      ok = decodeAuthorityKeyIdValue(fromHex(hex), 0, value, read);
    } catch (const generalnamesexception&) {
      ok = false;
    }
    EXPECT_FALSE(ok) << hex;
  }
}

TEST(KeyIdentifierValues, SweepOverFixtures) {
  for (const char* key : {"ca_ski", "leaf_ski"}) {
    SCOPED_TRACE(key);
    test_ext::sweep(
        extensionFixture(key),
        [](const Bytes& b) {
          Bytes value, keyId;
          return decodeSubjectKeyIdValue(b, 0, value, keyId);
        },
        test_ext::walksAll);
  }
  for (const char* key : {"leaf_aki", "keyid_only_aki"}) {
    SCOPED_TRACE(key);
    test_ext::sweep(
        extensionFixture(key),
        [](const Bytes& b) {
          Bytes value;
          AuthorityKeyIdFields read;
          try {
            return decodeAuthorityKeyIdValue(b, 0, value, read);
          } catch (const generalnamesexception&) {
            return false;
          }
        },
        test_ext::walksAll);
  }
}

}  // namespace
}  // namespace pkit::der
