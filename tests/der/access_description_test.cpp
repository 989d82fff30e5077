/*
 * Checks the DER writers and readers of access descriptions and biometric data against
 * hand-written byte strings. A record goes through encoded(), the bytes are compared with the
 * expected DER, and the reader then fills a second record for comparison with the first. The
 * readers return 0 on success and -1 or -2 on bad input, and tables of short hex strings fix which
 * code belongs to which fault. The writers signal a refusal with a count of 0 and leave the output
 * as it was.
 */
#include "der/access_description.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"
#include "support/test_support.h"

namespace pkit::der {
namespace {

using test::Bytes;
using test::cat;
using test::fromHex;

// Writes at offset 0 and cuts the buffer to the count reported by the writer. Count starts at -1,
// so a writer that left it unset would make resize throw instead of passing unnoticed.
template <typename Record, typename Writer>
Bytes encoded(const Record& record, Writer writer) {
  Bytes out;
  int32_t count = -1;
  writer(record, out, count, 0);
  out.resize(static_cast<std::size_t>(count));
  return out;
}

// 20 characters, hence the 86 14 header in the expected bytes. With the 10-byte OID element the
// content is 10 + 22 = 32 = 0x20.
const std::u16string kLocation20 = u"http://ocsp.ex.ua/ab";

TEST(AccessDescription, OcspEncodingAndRoundTrip) {
  const TaccessDescription ad{kOidAccessOcsp, kLocation20};
  const Bytes der = encoded(ad, encodeAccessDescription);
  EXPECT_EQ(der,
            cat({fromHex("30 20 06 08 2B 06 01 05 05 07 30 01 86 14"), textLowBytes(kLocation20)}));
  TaccessDescription back;
  // Two foreign bytes in front and a start offset of 2 show that the reader begins at the offset,
  // not at the start of the buffer.
  ASSERT_EQ(decodeAccessDescription(cat({fromHex("FF FF"), der}), back, 2), 0);
  EXPECT_EQ(back.faccessmethod, kOidAccessOcsp);
  EXPECT_EQ(back.faccesslocation, kLocation20);
}

// The URI has 7 + 193 = 200 characters, so its own header is already three bytes (86 81 C8). The
// content is 10 + 203 = 213 = 0xD5, which needs the 0x81 form as well.
TEST(AccessDescription, LongLocationUsesLongLengths) {
  const TaccessDescription ad{kOidAccessCaIssuers, u"http://" + std::u16string(193, u'a')};
  const Bytes der = encoded(ad, encodeAccessDescription);
  EXPECT_EQ(Bytes(der.begin(), der.begin() + 3), fromHex("30 81 D5"));
  TaccessDescription back;
  ASSERT_EQ(decodeAccessDescription(der, back, 0), 0);
  EXPECT_EQ(back.faccesslocation, ad.faccesslocation);
}

// Here -1 means the outer SEQUENCE is missing, mistagged or too long for the input; -2 means the
// SEQUENCE was found but its contents are wrong.
TEST(AccessDescription, ReaderFaults) {
  struct Case {
    const char* der;
    int32_t result;
  } cases[] = {
      {"31 05 06 03 2B 06 01", -1},
      {"30 07 06 03 2B 06 01", -1},  // runs past the input
      {"", -1},
      {"30 07 06 03 2B 06 01 82 00", -2},  // location not a URI
      {"30 05 06 03 2B 06 01", -2},
      {"30 07 04 03 2B 06 01 86 00", -2},
      {"30 06 06 03 2B 06 01 86 01 61", -2},  // URI runs past its SEQUENCE
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.der);
    TaccessDescription ad;
    EXPECT_EQ(decodeAccessDescription(fromHex(c.der), ad, 0), c.result);
  }
}

TEST(AccessDescription, InvalidMethodWritesNothing) {
  Bytes out = fromHex("AA");
  int32_t count = -1;
  encodeAccessDescription({"1.2", u"x"}, out, count, 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(out, fromHex("AA"));
}

// Smallest useful record: predefined type 0, a 32-byte hash, no S-box and no URI. The tests change
// single fields of it.
TBiometricData portrait() {
  TBiometricData d;
  d.predifinedBiometricType = 0;
  d.hashAlgorithmOID = "1.2.804.2.1.1.1.1.2.1";
  d.biometricdataHash.assign(32, 0x5A);
  return d;
}

// The bytes run from A0 to DF without repeats, so a shifted or reordered S-box would not compare
// equal.
Bytes sbox64() {
  Bytes s(kBiometricSboxSize);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint8_t>(0xA0 + i);
  return s;
}

TEST(BiometricData, PredefinedTypeWithoutSbox) {
  const Bytes der = encoded(portrait(), encodeBiometricData);
  EXPECT_EQ(der, cat({fromHex("30 33 02 01 00 30 0C 06 0A 2A 86 24 02 01 01 01 01 02 01 04 20"),
                      Bytes(32, 0x5A)}));
  TBiometricData back;
  // Fills the optional fields beforehand: the reader must clear them when the input lacks them, or
  // data from an earlier record would survive.
  back.sbox = sbox64();
  back.sourceDataUri = u"stale";
  ASSERT_EQ(decodeBiometricData(der, back, 0), 0);
  EXPECT_EQ(back.predifinedBiometricType, 0);
  EXPECT_EQ(back.biometricDataID, "");
  EXPECT_EQ(back.hashAlgorithmOID, "1.2.804.2.1.1.1.1.2.1");
  EXPECT_TRUE(back.sbox.empty());
  EXPECT_EQ(back.biometricdataHash, Bytes(32, 0x5A));
  EXPECT_EQ(back.sourceDataUri, u"");
}

TEST(BiometricData, SboxAndUriRoundTrip) {
  TBiometricData d = portrait();
  d.predifinedBiometricType = 1;
  d.sbox = sbox64();
  d.sourceDataUri = u"http://bio.ex.ua/1";
  const Bytes der = encoded(d, encodeBiometricData);
  // 3 + (2 + 78) + 34 + 20 = 137 content bytes: the outer length takes the 0x81 form.
  EXPECT_EQ(Bytes(der.begin(), der.begin() + 8), fromHex("30 81 89 02 01 01 30 4E"));
  TBiometricData back;
  ASSERT_EQ(decodeBiometricData(der, back, 0), 0);
  EXPECT_EQ(back.predifinedBiometricType, 1);
  EXPECT_EQ(back.sbox, d.sbox);
  EXPECT_EQ(back.biometricdataHash, d.biometricdataHash);
  EXPECT_EQ(back.sourceDataUri, d.sourceDataUri);
}

// The type number is still 0 here, so a non-empty OID takes precedence in the writer. The reader
// reports that form with -1 as the number.
TEST(BiometricData, TypeByOid) {
  TBiometricData d = portrait();
  d.biometricDataID = "1.2.804.2.1.1.1.11.9";
  TBiometricData back;
  ASSERT_EQ(decodeBiometricData(encoded(d, encodeBiometricData), back, 0), 0);
  EXPECT_EQ(back.predifinedBiometricType, -1);
  EXPECT_EQ(back.biometricDataID, d.biometricDataID);
}

TEST(BiometricData, SboxMustBe64Bytes) {
  TBiometricData d = portrait();
  d.sbox.assign(63, 1);
  Bytes out;
  int32_t count = -1;
  encodeBiometricData(d, out, count, 0);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(out.empty());

  // A 63-byte S-box parameter is refused by the reader too.
  const Bytes der = fromHex("30 5C 02 01 00 30 4D 06 0A 2A 86 24 02 01 01 01 01 02 01 04 3F" +
                            std::string(126, '1') + "04 04 01 02 03 04");
  TBiometricData back;
  EXPECT_EQ(decodeBiometricData(der, back, 0), -1);
}

// The codes do not split by nesting depth here: a mistagged algorithm SEQUENCE and a missing or
// mistagged hash also give -1, while a bad type, algorithm OID tag or URI gives -2.
TEST(BiometricData, ReaderFaults) {
  struct Case {
    const char* der;
    int32_t result;
  } cases[] = {
      {"31 0C 02 01 00 30 05 06 03 2B 0E 03 04 00", -1},
      {"30 0D 02 01 00 30 05 06 03 2B 0E 03 04 00", -1},  // runs past the input
      {"30 00", -1},
      {"30 0C 05 01 00 30 05 06 03 2B 0E 03 04 00", -2},  // type neither INTEGER nor OID
      {"30 0C 02 01 00 31 05 06 03 2B 0E 03 04 00", -1},
      {"30 0C 02 01 00 30 05 05 03 2B 0E 03 04 00", -2},
      {"30 0C 02 01 00 30 05 06 03 2B 0E 03 03 00", -1},
      {"30 0A 02 01 00 30 05 06 03 2B 0E 03", -1},
      {"30 0E 02 01 00 30 05 06 03 2B 0E 03 04 00 13 00", -2},  // empty URI
      {"30 0E 02 01 00 30 05 06 03 2B 0E 03 04 00 04 00", -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.der);
    TBiometricData d;
    EXPECT_EQ(decodeBiometricData(fromHex(c.der), d, 0), c.result);
  }
  // A NULL parameter of the hash algorithm is no S-box.
  TBiometricData d;
  // The empty hash (04 00) is accepted too. The first OID byte 2B is 43 = 40 * 1 + 3, which gives
  // the leading 1.3.
  EXPECT_EQ(decodeBiometricData(fromHex("30 0E 02 01 00 30 07 06 03 2B 0E 03 05 00 04 00"), d, 0),
            0);
  EXPECT_EQ(d.hashAlgorithmOID, "1.3.14.3");
}

}  // namespace
}  // namespace pkit::der
