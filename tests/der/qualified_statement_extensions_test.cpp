/*
 * Checks two certificate extensions, qualified statements and biometric records, by building them
 * from fields, comparing their encoded value and decoding that value into a second object. In
 * both, the value is an OCTET STRING wrapped around a SEQUENCE. The statements are given to the
 * constructor in one go, whereas biometric records are added one at a time and the value grows
 * with them. Decoding happens in the constructor, which raises extensionexception for malformed
 * input. Samples of other origin come from a text file that pairs each encoding with its expected
 * words.
 */
#include "der/qualified_statement_extensions.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <sstream>
#include <string>

#include "platform/text.h"
#include "support/test_support.h"
#include "support/vector_file.h"

namespace pkit::der {
namespace {

using test::Bytes;
using test::cat;
using test::fromHex;

// The file is parsed on the first call and shared from then on, so the returned reference stays
// valid for the following tests. Lookups use at(), which throws for a misspelt key instead of
// yielding an empty fixture.
const std::map<std::string, std::string>& fixtures() {
  static const auto all = test::VectorFile::keyValues("access_revocation_fixtures.txt");
  return all;
}
Bytes fixture(const std::string& key) {
  return fromHex(fixtures().at(key));
}
// Splits on white space, and callers pick words by position. A value that contains a blank would
// therefore shift those after it.
std::vector<std::string> expected(const std::string& key) {
  std::istringstream in(fixtures().at("expect." + key));
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

Bytes valueOf(const TX509basicExtension& ext) {
  return Bytes(ext.value().begin(), ext.value().end());
}

// Checks the message as well as the type, so another exception cannot pass for the expected one.
void expectRaises(const std::function<void()>& f) {
  test::expectMessage<extensionexception>(f, "Extension exception");
}

const std::u16string kHeading =
    u"Розширення: правила посиленої сертифікації\r\n"
    u"об'єктний ідентифікатор: 1.3.6.1.5.5.7.1.3\r\nкритичність: true\r\n";

TEST(QcStatements, UkrainianComplianceWithLimit) {
  // The limit of 1000 is stored as 100 x 10^1, the 02 01 64 02 01 01 at the end of the value. A
  // retention period of 0 writes no statement and reads back as 0.
  const TX509qsStatements qcs(kOidQcsUaCompliance, "", u"UAH", 1000, 0);
  EXPECT_EQ(valueOf(qcs), fromHex("04 23 30 21 30 0B 06 09 2A 86 24 02 01 01 01 02 01 30 12 06 03 "
                                  "04 00 02 30 0B 13 03 55 41 48 02 01 64 02 01 01"));
  EXPECT_EQ(qcs.value().size(), 37u);
  EXPECT_EQ(qcs.moneylimitvalue(), 1000);
  EXPECT_TRUE(qcs.criticalty());
  const TX509qsStatements back(valueOf(qcs), 0);
  EXPECT_EQ(back.ua_qcs_compliance(), kOidQcsUaCompliance);
  EXPECT_EQ(back.ua_qcs_device_compliance(), "");
  EXPECT_EQ(back.currencyunit(), u"UAH");
  EXPECT_EQ(back.moneylimitvalue(), 1000);
  EXPECT_EQ(back.retention_period(), 0);
  EXPECT_TRUE(back.criticalty());
  EXPECT_EQ(back.toString(),
            kHeading +
                u"Сертифікат відповідає вимогам закону України про цифровий підпис\r\n"
                u"OID= 1.2.804.2.1.1.1.2.1\r\n"
                u"Максимальний дозволений розмір фінансових операцій (UAH) - 1000\r\n");
}

// The amount is cut to at most three digits, and the exponent counts the digits removed: 1234567
// becomes 123 x 10^4, or 1230000. Digits are dropped, not rounded, as the largest 32-bit value
// shows: 2147483647 becomes 214 x 10^7, not 215.
TEST(QcStatements, LimitNormalisation) {
  struct Case {
    int32_t amount;
    int64_t limit;
    const char* integers;  // amount and exponent as written
  } cases[] = {
      {999, 999, "02 02 03 E7 02 01 00"},
      {1000000, 1000000, "02 01 64 02 01 04"},
      {1234567, 1230000, "02 01 7B 02 01 04"},
      {std::numeric_limits<int32_t>::max(), 2140000000, "02 02 00 D6 02 01 07"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    const TX509qsStatements qcs("", "", u"EUR", c.amount, 0);
    // The getter gives the shortened amount straight after construction, so a new object and one
    // decoded from its value agree.
    EXPECT_EQ(qcs.moneylimitvalue(), c.limit);
    const Bytes integers = fromHex(c.integers);
    const Bytes value = valueOf(qcs);
    // Searching for the two integers together keeps the surrounding headers out of the table.
    EXPECT_TRUE(std::search(value.begin(), value.end(), integers.begin(), integers.end()) !=
                value.end());
    EXPECT_EQ(TX509qsStatements(value, 0).moneylimitvalue(), c.limit);
  }
  // An amount of zero or less drops the whole limit statement, currency included, which leaves an
  // empty SEQUENCE.
  for (int32_t amount : {0, -5}) {
    const TX509qsStatements none("", "", u"EUR", amount, 0);
    EXPECT_EQ(valueOf(none), fromHex("04 02 30 00"));
  }
}

TEST(QcStatements, AllStatementsInOrderAndText) {
  // The encoding places compliance first, then limit, retention and device. The text below uses
  // another order, with the device statement ahead of the limit, so neither can be derived from
  // the other.
  const TX509qsStatements qcs(kOidQcsEuCompliance, kOidQcsUaSecureDevice, u"UAH", 5000, 7);
  // 5000 is kept as 500 x 10^1.
  EXPECT_EQ(valueOf(qcs), fromHex("04 35 30 33 30 05 06 03 04 00 01 30 13 06 03 04 00 02 30 0C 13 "
                                  "03 55 41 48 02 02 01 F4 02 01 01 30 08 06 03 04 00 03 02 01 07 "
                                  "30 0B 06 09 2A 86 24 02 01 01 01 02 02"));
  const TX509qsStatements back(valueOf(qcs), 0);
  EXPECT_EQ(back.retention_period(), 7);
  EXPECT_EQ(back.ua_qcs_device_compliance(), kOidQcsUaSecureDevice);
  // Going through clone() also shows that the copy carries the decoded fields.
  EXPECT_EQ(back.clone()->toString(),
            kHeading +
                u"Сертифікат відповідає вимогам директиви EU 1999/93/EC\r\nOID= 0.4.0.1\r\n"
                u"Створення і зберігвння секретного ключа відповідають вимогам ДСТСЗІ\r\n"
                u"OID= 1.2.804.2.1.1.1.2.2\r\n"
                u"Максимальний дозволений розмір фінансових операцій (UAH) - 5000\r\n"
                u"Строк зберігання ідентифікаційних даних в архиві (років) - 7\r\n");
  EXPECT_EQ(TX509qsStatements(kOidQcsRfc3739v1, kOidQcsEuSecureDevice, u"", 0, 0).toString(),
            kHeading +
                u"Сертифікат відповідає вимогам RFC 3739\r\nOID= 1.3.6.1.5.5.7.11.1\r\n"
                u"Засоби створення і зберігання секретного ключа відповідають вимогам "
                u"EU1999/93/EC\r\nOID= 0.4.0.4\r\n");
  // Even without statements the object holds an encoded empty SEQUENCE, unlike a new
  // TX509BiometricInfo, whose value has no bytes.
  const TX509qsStatements empty;
  EXPECT_EQ(valueOf(empty), fromHex("04 02 30 00"));
  EXPECT_EQ(empty.toString(), kHeading);
  EXPECT_EQ(TX509qsStatements(valueOf(empty), 0).toString(), kHeading);
}

TEST(QcStatements, UnknownStatementsOfOtherSoftwareAreSkipped) {
  const auto words = expected("qcs_etsi");
  const TX509qsStatements qcs(fixture("qcs_etsi"), 0);
  EXPECT_EQ(qcs.ua_qcs_compliance(), words[0]);
  EXPECT_EQ(qcs.ua_qcs_device_compliance(), "");  // the ETSI device statement is not ours
  EXPECT_EQ(qcs.retention_period(), 0);           // nor is the ETSI retention period
  EXPECT_EQ(textToUtf8(qcs.currencyunit()), words[1]);
  EXPECT_EQ(qcs.moneylimitvalue(), std::stoll(words[2]));
  // The value keeps the bytes it was read from, skipped statements included. Rebuilding it from
  // the recognised fields would lose them.
  EXPECT_EQ(valueOf(qcs), fixture("qcs_etsi"));

  // A statement of an identifier nobody knows, with or without information.
  const TX509qsStatements other(fromHex("04 13 30 11 30 06 06 02 2A 03 05 00 30 07 06 05 2B 06 01 "
                                        "02 03"),
                                0);
  EXPECT_EQ(other.ua_qcs_compliance(), "");
}

TEST(QcStatements, Rfc3739SemanticsInformationIsSkipped) {
  const auto words = expected("qcs_rfc3739");
  // The two words are the compliance identifier and the retention period. Both must be found
  // although the semantics information is not interpreted.
  const TX509qsStatements qcs(fixture("qcs_rfc3739"), 0);
  EXPECT_EQ(qcs.ua_qcs_compliance(), words[0]);
  EXPECT_EQ(qcs.retention_period(), std::stoi(words[1]));
}

TEST(QcStatements, ReaderFaults) {
  // Skipping applies to unknown identifiers; a known one with the wrong information is refused.
  // Apart from the last row the lengths are consistent, so the refusal comes from the structure.
  // In the last, the inner SEQUENCE announces five bytes where one remains.
  for (const char* der : {
           "03 02 30 00", "04 02 31 00", "04 04 30 02 31 00",
           "04 04 30 02 30 00",                                            // no identifier
           "04 06 30 04 30 02 05 00",                                      // not an OID
           "04 09 30 07 30 05 06 03 04 00 03",                             // no INTEGER
           "04 0C 30 0A 30 08 06 03 04 00 03 04 01 07",                    // not an INTEGER
           "04 0D 30 0B 30 09 06 03 04 00 02 31 02 13 00",                 // money not a SEQUENCE
           "04 12 30 10 30 0E 06 03 04 00 02 30 07 02 02 03 D2 02 01 64",  // numeric currency
           "04 11 30 0F 30 0D 06 03 04 00 02 30 06 13 01 55 02 01 64",     // no exponent
           "04 05 30 03 30 05 06",                                         // runs past
       }) {
    SCOPED_TRACE(der);
    // The temporary is enough, since decoding takes place in the constructor.
    expectRaises([&] { TX509qsStatements(fromHex(der), 0); });
  }
}

TEST(QcStatements, HugeDecodedExponentStaysIn64Bits) {
  // The exponent 7F FF is 32767, and 5 x 10^32767 is far beyond 64 bits. The limit stops at the
  // largest int64_t instead of wrapping round.
  const TX509qsStatements qcs(
      fromHex("04 17 30 15 30 13 06 03 04 00 02 30 0C 13 03 55 41 48 02 01 05 02 02 7F FF"), 0);
  EXPECT_EQ(qcs.moneylimitvalue(), std::numeric_limits<int64_t>::max());
  // With exponent 0 the factor is 1, so the amount of 5 comes back unchanged.
  const TX509qsStatements negative(
      fromHex("04 16 30 14 30 12 06 03 04 00 02 30 0B 13 03 55 41 48 02 01 05 02 01 00"), 0);
  EXPECT_EQ(negative.moneylimitvalue(), 5);
}

TBiometricData record(int32_t type, std::string uri) {
  TBiometricData d;
  d.predifinedBiometricType = type;
  d.hashAlgorithmOID = "1.2.804.2.1.1.1.1.2.1";
  // The fill byte depends on the type, 01 for type 0 and 02 for type 1, so the hashes of the two
  // kinds of record differ.
  d.biometricdataHash.assign(32, static_cast<uint8_t>(type + 1));
  d.sourceDataUri = utf8ToText(uri);
  return d;
}

TEST(BiometricInfo, RecordsRoundTripAndText) {
  TX509BiometricInfo info;
  EXPECT_TRUE(info.value().empty());
  // Asking for a record that is not there gives a blank one instead of an exception. Its type 0 is
  // also the type of a portrait, so size() is what tells the two apart.
  EXPECT_EQ(info.getBiometricData(0).predifinedBiometricType, 0);
  EXPECT_TRUE(info.getBiometricData(0).hashAlgorithmOID.empty());
  info.setData(record(0, "http://bio/photo"));
  TBiometricData byOid = record(1, "");
  // When an identifier is set it is written in place of the numeric type. The type 1 given here is
  // therefore lost, and decoding reports -1.
  byOid.biometricDataID = "1.2.804.2.1.1.1.11.9";
  byOid.sbox.assign(kBiometricSboxSize, 0x11);
  info.setData(byOid);
  EXPECT_EQ(info.size(), 2);
  EXPECT_FALSE(info.criticalty());
  EXPECT_EQ(info.oid(), "1.3.6.1.5.5.7.1.2");

  const Bytes value = valueOf(info);
  // The content is C9, or 201 bytes, so the OCTET STRING and the SEQUENCE inside it both need the
  // 81 length form.
  EXPECT_EQ(Bytes(value.begin(), value.begin() + 5), fromHex("04 81 C9 30 81"));
  const TX509BiometricInfo back(value, 0);
  ASSERT_EQ(back.size(), 2);
  EXPECT_EQ(back.getBiometricData(0).sourceDataUri, u"http://bio/photo");
  EXPECT_EQ(back.getBiometricData(1).predifinedBiometricType, -1);
  EXPECT_EQ(back.getBiometricData(1).sbox, byOid.sbox);
  EXPECT_EQ(back.toString(),
            u"Розширення: біометричні дані\r\n"
            u"об'єктний ідентифікатор: 1.3.6.1.5.5.7.1.2\r\nкритичність: false\r\n"
            u"тип даних - портрет\r\n"
            u"ідентифікатор функції гешування1.2.804.2.1.1.1.1.2.1\r\n"
            u"розміщення джерела біометричних даних: http://bio/photo\r\n"
            u"тип даних - власноручний підпис\r\n"
            u"ідентифікатор даних: 1.2.804.2.1.1.1.11.9\r\n"
            u"ідентифікатор функції гешування1.2.804.2.1.1.1.1.2.1\r\n"
            u"розміщення джерела біометричних даних: \r\n");
}

TEST(BiometricInfo, BadRecordRaisesAndAddsNothing) {
  TX509BiometricInfo info;
  info.setData(record(0, ""));
  const Bytes before = valueOf(info);
  TBiometricData bad = record(1, "");
  // A table of 32 bytes does not have the accepted size. The record must be refused before the
  // list or the encoded value changes, which the count and the saved bytes confirm.
  bad.sbox.assign(32, 1);
  expectRaises([&] { info.setData(bad); });
  EXPECT_EQ(info.size(), 1);
  EXPECT_EQ(valueOf(info), before);
}

TEST(BiometricInfo, LargeValuesAndMalformedRecords) {
  TX509BiometricInfo info;
  // Each record carries a 62-character address and a 32-byte hash, so five of them pass 255 bytes
  // and the outer length needs the 82 form.
  for (int i = 0; i < 5; ++i)
    info.setData(record(0, "http://bio.example.ua/" + std::string(40, 'p')));
  const Bytes value = valueOf(info);
  EXPECT_EQ(Bytes(value.begin(), value.begin() + 2), fromHex("04 82"));
  EXPECT_EQ(TX509BiometricInfo(value, 0).size(), 5);

  // The second record's hash is not an OCTET STRING: kept, unreported.
  const TX509BiometricInfo odd(
      fromHex("04 1E 30 1C 30 0C 02 01 00 30 05 06 03 2B 0E 03 04 00 30 0C 02 01 01 30 05 06 03 "
              "2B 0E 03 05 00"),
      0);
  // Fields read before the faulty hash survive, so the second record still has its type and
  // algorithm. Faults in the outer structure, as in the loop below, raise instead.
  ASSERT_EQ(odd.size(), 2);
  EXPECT_EQ(odd.getBiometricData(1).predifinedBiometricType, 1);
  EXPECT_EQ(odd.getBiometricData(1).hashAlgorithmOID, "1.3.14.3");
  for (const char* der : {"03 02 30 00", "04 02 31 00", "04 04 30 02 30 05"}) {
    SCOPED_TRACE(der);
    expectRaises([&] { TX509BiometricInfo(fromHex(der), 0); });
  }
}

}  // namespace
}  // namespace pkit::der
