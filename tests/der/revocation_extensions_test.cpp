/*
 * Checks the extension classes for revocation data and the OCSP nonce in both directions: fields
 * to DER value, and DER value back to fields and display text. Values come from hand-written hex
 * or from a fixture file, where a bare key holds the encoded bytes and the same key under
 * "expect." holds the decoded result. Malformed input of each kind must end in the one extension
 * exception, which a shared helper checks by type and message.
 */
#include "der/revocation_extensions.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "der/extension_list.h"
#include "der/primitives.h"
#include "platform/datetime.h"
#include "platform/text.h"
#include "support/test_support.h"
#include "support/vector_file.h"

namespace pkit::der {
namespace {

using test::Bytes;
using test::fromHex;
using test::ScopedTimeZone;

// The static local parses the file once, on the first call. The references handed out by
// expected() stay valid because they point into this map.
const std::map<std::string, std::string>& fixtures() {
  static const auto all = test::VectorFile::keyValues("access_revocation_fixtures.txt");
  return all;
}
// A key missing from the file makes at() throw, so a mistyped name stops the test instead of
// yielding empty bytes.
Bytes fixture(const std::string& key) {
  return fromHex(fixtures().at(key));
}
const std::string& expected(const std::string& key) {
  return fixtures().at("expect." + key);
}

Bytes valueOf(const TX509basicExtension& ext) {
  return Bytes(ext.value().begin(), ext.value().end());
}

void expectRaises(const std::function<void()>& f) {
  test::expectMessage<extensionexception>(f, "Extension exception");
}

TEST(ReasonCode, AcceptedCodesAndTexts) {
  const std::map<int32_t, std::u16string> texts = {
      {0, u"невідома"},
      {1, u"компрометація ключа"},
      {2, u"компрометація центру сертифікації"},
      {3, u"зміна місця роботи"},
      {4, u"закінчення терміну дії"},
      {5, u"припинення діяльності"},
      {6, u"блокування сертифіката"},
      {8, u"розблокування сертифіката"},
      {9, u"позбавлення повноважень"},
      {10, u"компрометація сертифіката  атрибутів"},
  };
  for (const auto& [code, text] : texts) {
    SCOPED_TRACE(code);
    const TX509reasoncode reason(code);
    // An OCTET STRING of three bytes wraps an ENUMERATED of one byte. Code 10, for example, gives
    // 04 03 0A 01 0A.
    const Bytes value = {0x04, 0x03, 0x0A, 0x01, static_cast<uint8_t>(code)};
    EXPECT_EQ(valueOf(reason), value);
    EXPECT_EQ(reason.oid(), "2.5.29.21");
    EXPECT_FALSE(reason.criticalty());
    const TX509reasoncode back(value, 0);
    EXPECT_EQ(back.reasonCode(), code);
    EXPECT_EQ(back.toString(),
              u"Розширення: причина відкликання сертифіката\r\n"
              u"об'єктний ідентифікатор: 2.5.29.21\r\nкритичність: false\r\n"
              u"причина відкликання: " +
                  text + u"\r\n");
  }
}

TEST(ReasonCode, SevenAndOthersRefusedBothWays) {
  for (int32_t code : {7, 11, -1, 255}) {
    SCOPED_TRACE(code);
    expectRaises([&] { TX509reasoncode{code}; });
  }
  // In order: the refused codes 7, 11 and 255, an INTEGER in place of the ENUMERATED, two content
  // octets, a stray byte after the ENUMERATED, a wrong outer tag, a long-form outer length, a
  // value cut short, and an ENUMERATED without content. The reader therefore insists on one exact
  // five-byte shape.
  for (const char* der : {"04 03 0A 01 07", "04 03 0A 01 0B", "04 03 0A 01 FF", "04 03 02 01 01",
                          "04 04 0A 02 00 01", "04 04 0A 01 01 00", "03 03 0A 01 01",
                          "04 81 03 0A 01 01", "04 03 0A 01", "04 03 0A 00 01"}) {
    SCOPED_TRACE(der);
    expectRaises([&] { TX509reasoncode(fromHex(der), 0); });
  }
}

TEST(ReasonCode, ReadsOpenSslEntries) {
  for (const char* key :
       {"reason_key_compromise", "reason_hold", "reason_affiliation", "reason_remove"}) {
    SCOPED_TRACE(key);
    const TX509reasoncode reason(fixture(key), 0);
    EXPECT_EQ(reason.reasonCode(), std::stoi(expected(key)));
    // Encoding the decoded code again must give the bytes that were read, so nothing is lost or
    // reordered on the way.
    EXPECT_EQ(valueOf(TX509reasoncode(reason.reasonCode())), fixture(key));
  }
}

TEST(InvalidityDate, GeneralizedTimeInUtcUnderAPinnedZone) {
  // The class takes and returns local time while the encoding is in UTC. Without a fixed zone the
  // two-hour difference checked below would depend on the machine that runs the test.
  ScopedTimeZone zone("Europe/Kyiv");
  TDateTime local = 0;
  ASSERT_TRUE(encodeDateTime(2025, 12, 31, 14, 0, 0, 0, local));  // 12:00 UTC, winter time
  const TX509invaliditydate date(local);
  EXPECT_EQ(valueOf(date), fixture("invalidity_date"));  // what OpenSSL wrote for 12:00 UTC
  // Two header bytes for the OCTET STRING, two for the GeneralizedTime and the 15 characters of
  // 20251231120000Z make 19.
  EXPECT_EQ(date.value().size(), 19u);
  EXPECT_EQ(expected("invalidity_date"), "2025-12-31 12:00:00 UTC");
  const TX509invaliditydate back(fixture("invalidity_date"), 0);
  EXPECT_DOUBLE_EQ(back.invaliditydate(), local);
  EXPECT_EQ(back.toString(),
            u"Розширення: фактична дата відкликання сертифіката\r\n"
            u"об'єктний ідентифікатор: 2.5.29.24\r\nкритичність: false\r\n"
            u"дата відкликання: 31.12.2025 14:00:00\r\n");
  // The same instant as a UTCTime reads to the same local date-time.
  const TX509invaliditydate utc(fromHex("04 0F 17 0D 32 35 31 32 33 31 31 32 30 30 30 30 5A"), 0);
  // The UTCTime carries only the two-digit year 25, which has to be read as 2025 to match.
  EXPECT_DOUBLE_EQ(utc.invaliditydate(), local);
}

TEST(InvalidityDate, ReaderFaults) {
  // In order: a NULL in place of the time, an empty OCTET STRING, a wrong outer tag, a time of
  // only three characters, and a value whose outer length claims 17 bytes where 16 follow.
  for (const char* der : {"04 02 05 00", "04 00",
                          "03 11 18 0F 32 30 32 35 31 32 33 31 31 32 30 30 "
                          "30 30 5A",
                          "04 05 18 03 32 30 32",
                          "04 11 18 0F 32 30 32 35 31 32 33 31 31 32 30 30 "
                          "30 30"}) {
    SCOPED_TRACE(der);
    expectRaises([&] { TX509invaliditydate(fromHex(der), 0); });
  }
}

TEST(HoldInstruction, SettersValuesAndText) {
  TX509HoldInstruction hold;
  EXPECT_TRUE(hold.none());
  EXPECT_FALSE(hold.callIssuer());
  EXPECT_FALSE(hold.reject());
  // The content bytes 2A 86 48 CE 38 02 01 are the OID 1.2.840.10040.2.1. The reject instruction
  // below differs from it only in the last arc, 3 instead of 1.
  EXPECT_EQ(valueOf(hold), fromHex("04 09 06 07 2A 86 48 CE 38 02 01"));
  hold.setReject();
  EXPECT_TRUE(hold.reject());
  EXPECT_FALSE(hold.none());
  EXPECT_EQ(valueOf(hold), fromHex("04 09 06 07 2A 86 48 CE 38 02 03"));
  EXPECT_EQ(hold.toString(),
            u"Розширення: дії при блокуванні сертифіката\r\n"
            u"об'єктний ідентифікатор: 2.5.29.23\r\nкритичність: false\r\n"
            u"дії: відхилити сертифікат\r\n");
  // The setters replace each other: this call comes after setReject, and the value must then hold
  // the call-issuer OID alone.
  hold.setCallIssuer();
  EXPECT_EQ(valueOf(hold), fixture("hold_call_issuer"));
  EXPECT_TRUE(TX509HoldInstruction().clone()->toString().ends_with(u"\r\nдії: не визначено\r\n"));

  const TX509HoldInstruction back(fixture("hold_call_issuer"), 0);
  EXPECT_EQ(back.holdinstruction(), expected("hold_call_issuer"));
  EXPECT_TRUE(back.callIssuer());
  // The last value ends in 83, whose high bit says that another byte of the same OID arc follows,
  // so the OID is unfinished although the lengths agree.
  for (const char* der : {"03 09 06 07 2A 86 48 CE 38 02 03", "04 02 05 00",
                          "04 09 06 07 2A 86 48 "
                          "CE 38 02 83"}) {
    SCOPED_TRACE(der);
    expectRaises([&] { TX509HoldInstruction(fromHex(der), 0); });
  }
}

TEST(CrlNumber, ValuesBothWays) {
  struct Case {
    int32_t number;
    // The whole encoded value. 127 fits one content octet, but 128 needs the two octets 00 80,
    // since a lone 80 would be a negative INTEGER.
    const char* value;
  } cases[] = {
      {0, "04 03 02 01 00"},
      {127, "04 03 02 01 7F"},
      {128, "04 04 02 02 00 80"},
      {0x7FFFFFFF, "04 06 02 04 7F FF FF FF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(valueOf(TX509CRLnumber(c.number)), fromHex(c.value));
    EXPECT_EQ(TX509CRLnumber(fromHex(c.value), 0).Crlnumber(), c.number);
    const TX509deltaCRLIndicator delta(c.number);
    EXPECT_EQ(valueOf(delta), fromHex(c.value));
    EXPECT_EQ(TX509deltaCRLIndicator(fromHex(c.value), 0).deltaCRLIndicator(), c.number);
  }
  expectRaises([] { TX509CRLnumber{-1}; });
  expectRaises([] { TX509deltaCRLIndicator{-5}; });
}

TEST(CrlNumber, OpenSslListAndDelta) {
  const TX509CRLnumber number(fixture("crl_number"), 0);
  EXPECT_EQ(number.Crlnumber(), std::stoi(expected("crl_number")));
  EXPECT_EQ(fixture("crl_number"), fromHex("04 04 02 02 00 80"));
  EXPECT_FALSE(number.criticalty());
  EXPECT_EQ(number.toString(),
            u"Розширення: номер списку відклику\r\n"
            u"об'єктний ідентифікатор: 2.5.29.20\r\nкритичність: false\r\n"
            u" номер списку відклику: 128\r\n");

  // Written critical, as OpenSSL writes it; the decoder leaves the flag false.
  const TX509deltaCRLIndicator delta(std::stoi(expected("delta_indicator")));
  EXPECT_TRUE(delta.criticalty());
  EXPECT_EQ(expected("delta_indicator.critical"), "1");
  EXPECT_EQ(valueOf(delta), fixture("delta_indicator"));
  const TX509deltaCRLIndicator back(fixture("delta_indicator"), 0);
  EXPECT_EQ(back.deltaCRLIndicator(), 128);
  EXPECT_FALSE(back.criticalty());
  EXPECT_EQ(delta.toString(),
            u"Розширення: номер оновлення списку відклику\r\n"
            u"об'єктний ідентифікатор: 2.5.29.27\r\nкритичність: true\r\n"
            u" номер оновлення списку відклику: 128\r\n");
  // The list must take the critical flag from the object that is added, not from a default.
  TX509Extensions list;
  list.setExtension(delta);
  EXPECT_TRUE(list.getExtensionCriticaltyat("2.5.29.27"));
}

TEST(CrlNumber, LongNumbersStayInsideTheirElement) {
  // A 20-byte number as RFC 5280 allows: the property holds the low 32 bits.
  const Bytes value =
      fromHex("04 16 02 14 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 89 AB CD EF");
  // Compared as unsigned because the top bit of 0x89ABCDEF is set, so the signed property is
  // negative here.
  EXPECT_EQ(static_cast<uint32_t>(TX509CRLnumber(value, 0).Crlnumber()), 0x89ABCDEFu);
  // The low four octets of 00 80 00 00 01 are 80 00 00 01, which also come out as a negative
  // number.
  EXPECT_EQ(TX509deltaCRLIndicator(fromHex("04 07 02 05 00 80 00 00 01"), 0).deltaCRLIndicator(),
            static_cast<int32_t>(0x80000001u));
  // In order: an INTEGER without content, an OCTET STRING in place of the INTEGER, a wrong outer
  // tag, and an INTEGER that claims 21 octets where 20 are present. Both classes must refuse the
  // same set.
  for (const char* der :
       {"04 03 02 00", "04 03 04 01 01", "05 03 02 01 01",
        "04 16 02 15 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 89 AB CD EF"}) {
    SCOPED_TRACE(der);
    expectRaises([&] { TX509CRLnumber(fromHex(der), 0); });
    expectRaises([&] { TX509deltaCRLIndicator(fromHex(der), 0); });
  }
}

TEST(OcspNonce, HighBitWithoutPadAndOpenSslNonce) {
  TBigInt n;
  hexToBigInt("80112233", n);
  const TX509OCSPNonce nonce(n);
  // The nonce bytes go unchanged into an inner OCTET STRING. An INTEGER would need a leading 00
  // before the 80 to stay positive.
  EXPECT_EQ(valueOf(nonce), fromHex("04 06 04 04 80 11 22 33"));
  const TX509OCSPNonce back(valueOf(nonce), 0);
  TBigInt got;
  back.getNonce(got);
  EXPECT_EQ(ICompare(got, n), 0);
  EXPECT_EQ(back.hexnonce(), u"80112233");
  EXPECT_EQ(back.toString(),
            u"Розширення: разовий ідентифікатор запросу OCSP\r\n"
            u"об'єктний ідентифікатор: 1.3.6.1.5.5.7.48.1.2\r\n"
            u"критичність: false\r\n"
            u" разовий ідентифікатор запросу OCSP: 80112233\r\n");

  const TX509OCSPNonce peer(fixture("ocsp_nonce"), 0);
  EXPECT_EQ(peer.hexnonce(), utf8ToText(expected("ocsp_nonce")));
  // The inner tag is not checked.
  EXPECT_EQ(TX509OCSPNonce(fromHex("04 04 02 02 00 FF"), 0).hexnonce(), u"FF");
  // In order: an empty inner nonce, an empty value, a wrong outer tag, and an inner length of two
  // with one byte present.
  for (const char* der : {"04 02 04 00", "04 00", "02 03 04 01 01", "04 03 04 02 01"}) {
    SCOPED_TRACE(der);
    expectRaises([&] { TX509OCSPNonce(fromHex(der), 0); });
  }
}

}  // namespace
}  // namespace pkit::der
