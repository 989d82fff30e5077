// Revocation lists made by OpenSSL (`openssl ca -gencrl`, scripts/gen_crl_fixtures.sh) and by
// Bouncy Castle (scripts/CrlFixture.java), in tests/data/crl: decoding, signatures, and the
// revocation and hold lookups as a table of cases; the entry and body forms; lists made here.
#include "mirvane/crl/crl.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "der/primitives.h"
#include "pki/certificate.h"
#include "platform/text.h"
#include "pubkey/dstu_curves.h"
#include "support/signing_support.h"
#include "support/test_support.h"

namespace pkit {
namespace {

using test::Bytes;
using test::fromHex;
using test::utcDate;

// googletest runs SetUp once, before the first test, so the DSTU fixtures that the tests load on
// demand find the curve tables in place. Tables that another part of the program has already
// loaded are left as they are.
class Tables : public ::testing::Environment {
 public:
  void SetUp() override {
    if (dstuDefaultCurves().empty()) {
      ASSERT_TRUE(dstuTablesStart());
    }
  }
};
// The variable exists for its initialiser, which registers the environment before main starts the
// tests. googletest takes ownership of the object and deletes it, so it must not be deleted here.
const auto* const tables = ::testing::AddGlobalTestEnvironment(new Tables);

// The size of the header of the element at 0.
std::size_t headerSize(const Bytes& der) {
  // One tag byte, then the length. Below 0x80 the length is that single byte, so 30 13 gives 2;
  // otherwise its low seven bits count the length bytes that follow, so 30 82 01 F4 gives 2 + 2 =
  // 4. Needs at least two bytes and a one-byte tag.
  return der[1] < 0x80 ? 2 : 2 + (der[1] & 0x7F);
}

Bytes crlFile(const std::string& name) {
  return test::readDataFile("crl/" + name);
}

// Decodes each file once and shares the object between tests, so it is handed out const and a test
// that wants to change a list copies it first. The reference stays good while the map grows. If
// decoding throws, the slot stays null and the next call tries again.
const TX509CRL& fixture(const std::string& name) {
  static std::map<std::string, std::unique_ptr<TX509CRL>> cache;
  auto& slot = cache[name];
  if (!slot) slot = std::make_unique<TX509CRL>(crlFile(name), 0);
  return *slot;
}

// The same kind of cache for issuer certificates, also looked up under crl/. The 0 given to the
// constructor is the offset at which decoding starts.
const TX509Certificate& issuerOf(const std::string& name) {
  static std::map<std::string, std::unique_ptr<TX509Certificate>> cache;
  auto& slot = cache[name];
  if (!slot) slot = std::make_unique<TX509Certificate>(crlFile(name), 0);
  return *slot;
}

// ---- decoding and signatures ----

struct ListCase {
  const char* file;
  const char* issuer;
  // Counted from 1, although the encoded INTEGER counts from 0: a version 2 list carries 02 01 01.
  int32_t version;
  int32_t count;
  TDateTime thisUpdate;
  TDateTime nextUpdate;  // zero: none
  const char* signatureOid;
  // -1 stands for a list without the extension, which is the case for both kinds of version 1 list
  // in the table.
  int32_t crlNumber;
  // 0 when the signature matches the certificate's key, 1 when it does not.
  int32_t verified;  // verify with the issuer certificate
};

TEST(RevocationList, PeerListsDecodeAndVerify) {
  const ListCase cases[] = {
      {"rsa_v2.crl", "rsa_ca.der", 2, 9, utcDate(2025, 7, 1), utcDate(2051, 1, 1),
       "1.2.840.113549.1.1.11", 5, 0},
      {"rsa_v1.crl", "rsa_ca.der", 1, 2, utcDate(2025, 7, 1), utcDate(2026, 1, 1),
       "1.2.840.113549.1.1.5", -1, 0},
      {"rsa_empty.crl", "rsa_ca.der", 2, 0, utcDate(2025, 7, 1), utcDate(2026, 1, 1),
       "1.2.840.113549.1.1.11", 5, 0},
      {"ec_v2.crl", "ec_ca.der", 2, 9, utcDate(2025, 7, 1), utcDate(2051, 1, 1),
       "1.2.840.10045.4.3.2", 5, 0},
      {"dstu_v2.crl", "dstu_ca.der", 2, 18, utcDate(2025, 7, 1), utcDate(2026, 1, 1),
       "1.2.804.2.1.1.1.1.3.1.1", 7, 0},
      {"dstu_v1.crl", "dstu_ca.der", 1, 2, utcDate(2025, 7, 1), kZeroDateTime,
       "1.2.804.2.1.1.1.1.3.1.1", -1, 0},
      {"dstu_v1_empty.crl", "dstu_ca.der", 1, 0, utcDate(2025, 7, 1), kZeroDateTime,
       "1.2.804.2.1.1.1.1.3.1.1", -1, 0},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.file);
    const TX509CRL& crl = fixture(c.file);
    EXPECT_EQ(crl.version(), c.version);
    EXPECT_EQ(crl.count(), c.count);
    EXPECT_DOUBLE_EQ(crl.thisupdate(), c.thisUpdate);
    // A list without nextUpdate must answer exactly kZeroDateTime, so the version 1 DSTU rows go
    // through the same comparison as the dated ones.
    EXPECT_DOUBLE_EQ(crl.nextupdate(), c.nextUpdate);
    // A revocation list names its algorithm twice, inside the signed body and again beside the
    // signature value. X.509 requires the two to agree, so one expected OID serves both.
    EXPECT_EQ(crl.signature(), c.signatureOid);
    EXPECT_EQ(crl.signaturealgorithm(), c.signatureOid);
    EXPECT_EQ(crl.crlNumber(), c.crlNumber);
    EXPECT_TRUE(der::equalDN(crl.issuer(), issuerOf(c.issuer).subject()));
    EXPECT_EQ(crl.verify(issuerOf(c.issuer)), c.verified);
    const Bytes whole = crlFile(c.file);
    // The body is the first element inside the outer SEQUENCE, so it begins right after the outer
    // header. tbscrl() has to return these bytes exactly as they were read, because the signature
    // was made over them and a re-encoded body could differ.
    const auto bodyStart = whole.begin() + static_cast<std::ptrdiff_t>(headerSize(whole));
    EXPECT_EQ(Bytes(crl.tbscrl().begin(), crl.tbscrl().end()),
              Bytes(bodyStart, bodyStart + static_cast<std::ptrdiff_t>(crl.tbscrl().size())));
  }
  // Another key of the same kind: invalid, not an error.
  const TX509Certificate other(test::readDataFile("x509/rsa_ca.der"), 0);
  EXPECT_EQ(fixture("rsa_v2.crl").verify(other), 1);
  EXPECT_EQ(
      fixture("dstu_v2.crl").verify(TX509Certificate(test::readDataFile("x509/dstu_ca1.der"), 0)),
      1);
  // The RSA value is delivered whole; the DSTU value comes out of its OCTET STRING.
  EXPECT_EQ(fixture("rsa_v2.crl").signaturelen(), 256);
  // The raw value is the whole BIT STRING: 03 82 01 01 is four bytes, the count of unused bits is
  // one more, and 4 + 1 + 256 = 261.
  EXPECT_EQ(fixture("rsa_v2.crl").rawsignaturelen(), 261);
  EXPECT_EQ(fixture("dstu_v2.crl").signaturelen(), 64);
  EXPECT_EQ(fixture("dstu_v2.crl").getSignaturename(0),
            u"ДСТУ 4145 (поліноміальний базис)+ ГОСТ 34.311");
}

// ---- the lookups ----

struct LookupCase {
  const char* file;
  // The serial as upper-case hexadecimal text without a leading 00 byte, the form that
  // certificateSerial() gives.
  const char16_t* serial;
  TDateTime at;
  // The index of the entry that revokes the serial at the given time, or -1. A hold is not
  // reported here but through onHold, so no row has both set.
  int32_t revoked;
  int32_t onHold;
};

TEST(RevocationList, RevocationAndHoldLookupsAnswerAsListed) {
  const TDateTime july = utcDate(2025, 7, 1);
  // Each answer is a position in the list, counted from 0. Serials 10 to 16 take 0 to 6, reason 7
  // is not in use, so 18 stands at 7, 19 at 8 and 1A at 9. Serial 18 has reason 8, removal from
  // the list, and so counts neither as revoked nor as held. Serial 20 is held by entry 10 until a
  // later entry releases it, while for 21 the release comes first and the hold at 13 stays in
  // force.
  const LookupCase cases[] = {
      // OpenSSL: entries in serial order, dates out of order.
      {"rsa_v2.crl", u"1001", utcDate(2025, 3, 2), 0, -1},
      {"rsa_v2.crl", u"1001", utcDate(2025, 2, 28), -1, -1},
      // Dated before the first entry's date and listed after it: still found.
      {"rsa_v2.crl", u"1002", utcDate(2025, 1, 15), 1, -1},
      {"rsa_v2.crl", u"1002", utcDate(2025, 1, 9), -1, -1},
      {"rsa_v2.crl", u"1003", july, 2, -1},
      {"rsa_v2.crl", u"1004", july, 3, -1},
      {"rsa_v2.crl", u"1005", july, 4, -1},
      {"rsa_v2.crl", u"1006", july, 5, -1},
      {"rsa_v2.crl", u"1007", july, 6, -1},
      {"rsa_v2.crl", u"1008", july, -1, 7},
      {"rsa_v2.crl", u"1008", utcDate(2025, 2, 9), -1, -1},
      {"rsa_v2.crl", u"100A", july, -1, -1},
      {"rsa_v2.crl", u"100B", july, -1, -1},
      {"rsa_v1.crl", u"2002", utcDate(2025, 1, 15), 1, -1},
      {"rsa_v1.crl", u"2001", utcDate(2025, 1, 15), -1, -1},
      // Bouncy Castle: every reason on serial 0x10 + reason.
      {"dstu_v2.crl", u"10", july, 0, -1},
      {"dstu_v2.crl", u"11", july, 1, -1},
      {"dstu_v2.crl", u"12", july, 2, -1},
      {"dstu_v2.crl", u"13", july, 3, -1},
      {"dstu_v2.crl", u"14", july, 4, -1},
      {"dstu_v2.crl", u"15", july, 5, -1},
      {"dstu_v2.crl", u"16", july, -1, 6},
      {"dstu_v2.crl", u"18", july, -1, -1},
      {"dstu_v2.crl", u"19", july, 8, -1},
      {"dstu_v2.crl", u"1A", july, 9, -1},
      {"dstu_v2.crl", u"19", utcDate(2025, 3, 9), -1, -1},
      // Hold on 1 February, released on 1 April.
      {"dstu_v2.crl", u"20", utcDate(2025, 3, 1), -1, 10},
      {"dstu_v2.crl", u"20", utcDate(2025, 5, 1), -1, -1},
      // A release listed before a later hold does not release it.
      {"dstu_v2.crl", u"21", utcDate(2025, 2, 1), -1, -1},
      {"dstu_v2.crl", u"21", utcDate(2025, 4, 1), -1, 13},
      {"dstu_v2.crl", u"22", utcDate(2025, 3, 1), -1, 14},
      {"dstu_v2.crl", u"22", utcDate(2025, 2, 14), -1, -1},
      // The entry of more than 127 bytes, and the one after it.
      {"dstu_v2.crl", u"7F0102030405060708090A0B0C0D0E0F10111213", july, 15, -1},
      {"dstu_v2.crl", u"23", july, -1, -1},
      {"dstu_v2.crl", u"23", utcDate(2051, 6, 2), 16, -1},
      // No reason code: unspecified.
      {"dstu_v2.crl", u"24", july, 17, -1},
      {"dstu_v1.crl", u"42", july, 1, -1},
      {"dstu_v1_empty.crl", u"42", july, -1, -1},
  };
  for (const LookupCase& c : cases) {
    // The serial is UTF-16 text, so the trace shows the hexadecimal codes of its characters: 1001
    // appears as 31303031.
    SCOPED_TRACE(std::string(c.file) + " " + test::toHex(textLowBytes(c.serial)));
    const TX509CRL& crl = fixture(c.file);
    EXPECT_EQ(crl.isRevoked(c.serial, c.at), c.revoked);
    EXPECT_EQ(crl.isOnHold(c.serial, c.at), c.onHold);
  }
  // OpenSSL's ECDSA list holds the entries of its RSA list.
  for (const LookupCase& c : cases) {
    if (std::string(c.file) != "rsa_v2.crl") continue;
    EXPECT_EQ(fixture("ec_v2.crl").isRevoked(c.serial, c.at), c.revoked);
    EXPECT_EQ(fixture("ec_v2.crl").isOnHold(c.serial, c.at), c.onHold);
  }
  // The forms without a date look at now: every fixture date is in the past but 2051.
  EXPECT_EQ(fixture("dstu_v2.crl").isRevoked(u"11"), 1);
  // The table finds this serial at index 16 for a date in June 2051. Asked about the present, the
  // entry is not yet in force, so the undated form must compare dates and not just serials.
  EXPECT_EQ(fixture("dstu_v2.crl").isRevoked(u"23"), -1);
  EXPECT_EQ(fixture("dstu_v2.crl").isOnHold(u"22"), 14);
}

TEST(RevocationList, EntriesCarryTheirExtensions) {
  const TX509CRL& crl = fixture("dstu_v2.crl");
  const auto longEntry = crl.getRevokedAt(15);
  // Fatal, because the lines below dereference the entry. The same holds for the other ASSERT_TRUE
  // checks here.
  ASSERT_TRUE(longEntry);
  EXPECT_EQ(longEntry->certificateSerial(), u"7F0102030405060708090A0B0C0D0E0F10111213");
  EXPECT_DOUBLE_EQ(longEntry->revocationDate(), utcDate(2025, 3, 1));
  ASSERT_TRUE(longEntry->reasonCode());
  EXPECT_EQ(longEntry->reasonCode()->reasonCode(), 1);
  ASSERT_TRUE(longEntry->invalidity_date());
  EXPECT_DOUBLE_EQ(longEntry->invalidity_date()->invaliditydate(), utcDate(2025, 1, 1));
  // The three are the reason code, the invalidity date and one that the decoder does not
  // recognise. An unknown extension that is not critical is kept and counted, and does not make
  // the entry fail.
  EXPECT_EQ(longEntry->extensions()->size(), 3);
  EXPECT_EQ(longEntry->extensions()->unknownnoncritical(), 1);

  const auto hold = crl.getRevokedAt(14);
  ASSERT_TRUE(hold && hold->HoldInstruction());
  EXPECT_TRUE(hold->HoldInstruction()->callIssuer());
  EXPECT_DOUBLE_EQ(hold->revocationDate(), utcDate(2025, 2, 15));  // a GeneralizedTime

  const auto bare = crl.getRevokedAt(17);
  ASSERT_TRUE(bare);
  // An entry without extensions has a null pointer here, and each accessor below must cope with
  // that and answer empty or false.
  EXPECT_EQ(bare->extensions(), nullptr);
  EXPECT_FALSE(bare->reasonCode());
  EXPECT_FALSE(bare->HoldInstruction());
  EXPECT_FALSE(bare->invalidity_date());
  EXPECT_FALSE(bare->subjectkeyIdentifier());
  EXPECT_FALSE(bare->BasicConstraints());
  EXPECT_FALSE(bare->isCA());
  // The list holds 18 entries, so 17 is the last index and 18 the first one past the end. An index
  // out of range yields an empty result and no exception.
  EXPECT_FALSE(crl.getRevokedAt(18));
  EXPECT_FALSE(crl.getRevokedAt(-1));

  const auto aki = crl.authorityKeyIdentifier();
  ASSERT_TRUE(aki);
  EXPECT_EQ(aki->authoritykeyidlen(), 20);
}

// ---- the entry ----

TEST(RevocationEntry, FormsOfTheSerialDateAndExtensions) {
  // A padded serial, a UTCTime date, no extensions.
  const Bytes padded = fromHex("3013 020200a1 170d3235303330313030303030305a");
  // A1 has its top bit set, so DER puts 00 before it to keep the INTEGER positive. The text form
  // drops that byte and encode puts it back, which is why the bytes can match: 4 for the serial
  // and 15 for the date make 19, or 0x13.
  const TX509revokedCertificate e(padded, 0);
  EXPECT_EQ(e.certificateSerial(), u"A1");
  EXPECT_EQ(e.extensions(), nullptr);
  // A missing reason code reaches the lookups as this marker. Such an entry still counts as
  // revoked, as serial 24 in the lookup table shows.
  EXPECT_EQ(e.reasonForLookup(), kReasonAbsent);
  int32_t len = 0;
  Bytes out;
  e.encode(out, 0, len);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + len), padded);

  // GeneralizedTime dates are read (and written back in the validity form: UTCTime here).
  const TX509revokedCertificate g(fromHex("3014 020101 180f32303235303330313030303030305a"), 0);
  EXPECT_DOUBLE_EQ(g.revocationDate(), utcDate(2025, 3, 1));

  // A wrong outer tag, 31 in place of 30, has a message of its own; faults found inside the entry
  // give the one expected below.
  test::expectMessage<x509exception>([] { TX509revokedCertificate x(fromHex("3103 020101"), 0); },
                                     "X509 exception");
  // The first has a UTCTime of no length, the second ends after the serial, and the last announces
  // 0x12 = 18 bytes of content where only three follow.
  for (const char* bad :
       {"3005 0201011700", "3003 020101", "3010 0400 170d3235303330313030303030305a",
        "3011 020101 170d3235303330313030303030305a 04", "3012 020101"}) {
    SCOPED_TRACE(bad);
    test::expectMessage<x509exception>([&] { TX509revokedCertificate x(fromHex(bad), 0); },
                                       "Error decoding revokation");
  }
  test::expectMessage<x509exception>(
      [] { TX509revokedCertificate x(static_cast<const TX509revokedCertificate*>(nullptr)); },
      "Error decoding revokation");

  // Encoded and decoded again: same serial, date to the second and extensions.
  const auto source = fixture("dstu_v2.crl").getRevokedAt(15);
  Bytes again;
  // Written at offset 3 and read back from offset 3, so both directions have to honour the offset.
  // The tag is then at index 3 and the length starts at 4, where 81 means that one length byte
  // follows, as needed above 127 bytes.
  source->encode(again, 3, len);
  ASSERT_GT(len, 127);
  EXPECT_EQ(again[4], 0x81);
  const TX509revokedCertificate back(again, 3);
  EXPECT_EQ(back.certificateSerial(), source->certificateSerial());
  // A TDateTime counts days, so 0.5 / 86400 is half a second. The encoded form holds whole
  // seconds, and an exact comparison of doubles could fail on rounding alone.
  EXPECT_NEAR(back.revocationDate(), source->revocationDate(), 0.5 / 86400);
  Bytes a, b;
  int32_t na = 0, nb = 0;
  back.extensions()->getEncoded(a, na, 0);
  source->extensions()->getEncoded(b, nb, 0);
  EXPECT_EQ(a, b);
}

// ---- the body ----

TEST(RevocationListBody, WrittenBackFromTheFields) {
  for (const char* file : {"rsa_v2.crl", "rsa_v1.crl", "rsa_empty.crl", "dstu_v2.crl",
                           "dstu_v1.crl", "dstu_v1_empty.crl"}) {
    SCOPED_TRACE(file);
    const TX509CRL& crl = fixture(file);
    Bytes body;
    int32_t len = 0;
    // The qualified name picks the encoder of the base class, which writes only the body from its
    // fields. A plain crl.encode would write the whole signed list, and TX509tbsCRL could not read
    // that.
    crl.TX509tbsCRL::encode(body, 0, len);
    ASSERT_GT(len, 0);
    const TX509tbsCRL back(body, 0);
    EXPECT_EQ(back.version(), crl.version());
    EXPECT_EQ(back.count(), crl.count());
    // Fields are compared here and not bytes, because X.509 leaves the version out of a version 1
    // list while this encoder writes it. A body written back therefore need not equal the one that
    // was signed.
    EXPECT_NEAR(back.thisupdate(), crl.thisupdate(), 0.5 / 86400);
    EXPECT_NEAR(back.nextupdate(), crl.nextupdate(), 0.5 / 86400);
    EXPECT_EQ(back.crlNumber(), crl.crlNumber());
    for (int32_t i = 0; i < crl.count(); ++i)
      EXPECT_EQ(back.revokedAt(i)->certificateSerial(), crl.revokedAt(i)->certificateSerial());
    // The version element is always written; a v1 list gets 02 01 00.
    EXPECT_EQ(test::toHex(std::span<const uint8_t>(body).subspan(headerSize(body), 3)),
              crl.version() == 1 ? "020100" : "020101");
  }
  // The whole list: the signature algorithm without parameters, the value as it stands.
  const TX509CRL& v1 = fixture("rsa_v1.crl");
  Bytes whole;
  int32_t len = 0;
  v1.encode(whole, 0, len);
  const TX509CRL back(whole, 0);
  EXPECT_EQ(back.signaturealgorithm(), "1.2.840.113549.1.1.5");
  // Encoding the whole list does not sign it again: the BIT STRING is copied byte for byte from
  // the list that was read.
  EXPECT_EQ(Bytes(back.rawSignature().begin(), back.rawSignature().end()),
            Bytes(v1.rawSignature().begin(), v1.rawSignature().end()));
  // The outer header takes 4 bytes and the body follows, so the algorithm starts at 4 + body size.
  // 30 0b holds just the OID, 2 + 9 = 11 bytes, and the element is 13 bytes long; a NULL parameter
  // would have made it 15.
  EXPECT_EQ(test::toHex(std::span<const uint8_t>(whole).subspan(4 + back.tbscrl().size(), 13)),
            "300b06092a864886f70d010105");
}

// A hand-made body: issuer Name "CN=A", thisUpdate, then what follows.
Bytes body(const std::string& tail) {
  // A version of 2, an algorithm with the OID 1.2.3.4.5, the issuer and a UTCTime, together 3 + 8
  // + 14 + 15 = 40 bytes.
  const std::string head =
      "020101 3006 0604 2a030405 300c310a30080603550403130141"
      "170d3235303730313030303030305a";
  const Bytes content = fromHex(head + tail);
  // The length is written as one byte, which is valid DER only below 128. With 40 bytes taken by
  // the head, a tail may have at most 87.
  Bytes out = {0x30, static_cast<uint8_t>(content.size())};
  for (uint8_t b : content) out.push_back(b);
  return out;
}

TEST(RevocationListBody, OptionalPartsAndTheirAbsence) {
  // An empty revokedCertificates SEQUENCE: no entries, and none written.
  const TX509tbsCRL empty(body("3000"), 0);
  EXPECT_EQ(empty.count(), 0);
  EXPECT_DOUBLE_EQ(empty.nextupdate(), kZeroDateTime);
  Bytes out;
  int32_t len = 0;
  empty.encode(out, 0, len);
  // Nothing follows thisUpdate.
  EXPECT_EQ(test::toHex(std::span<const uint8_t>(out).subspan(static_cast<std::size_t>(len) - 15)),
            "170d3235303730313030303030305a");
  // A GeneralizedTime nextUpdate.
  const TX509tbsCRL gen(body("180f32303531303130313030303030305a"), 0);
  EXPECT_DOUBLE_EQ(gen.nextupdate(), utcDate(2051, 1, 1));
  // The buffer of the previous encoding is used again, and the span checked below runs to its end,
  // so encode must leave out exactly len bytes long. The date needs a GeneralizedTime because a
  // UTCTime in X.509 reaches only to 2049.
  gen.encode(out, 0, len);
  EXPECT_EQ(test::toHex(std::span<const uint8_t>(out).subspan(static_cast<std::size_t>(len) - 17)),
            "180f32303531303130313030303030305a");
  // Faults: an element of another kind where entries or extensions go, a version of two
  // bytes, entries running past their SEQUENCE.
  for (const std::string bad : {"0400", "a003 0201", "3003 020101 a0"}) {
    SCOPED_TRACE(bad);
    test::expectMessage<x509exception>([&] { TX509tbsCRL x(body(bad), 0); }, "X509 exception");
  }
  // The inner element is a complete entry of five bytes with a serial but no date. The entry's own
  // decoder rejects it, so its message comes through and not the one of the list.
  test::expectMessage<x509exception>([&] { TX509tbsCRL x(body("3005 3003 020101"), 0); },
                                     "Error decoding revokation");
}

TEST(RevocationListBody, ListExtensionsReadAndReplaced) {
  // Copies the body part of the shared fixture, so the setters below leave the cached list
  // unchanged for other tests.
  TX509tbsCRL crl(fixture("rsa_v1.crl"));
  EXPECT_EQ(crl.extensions(), nullptr);
  EXPECT_EQ(crl.crlNumber(), -1);
  EXPECT_EQ(crl.deltaCrlIndicator(), -1);
  EXPECT_FALSE(crl.authorityKeyIdentifier());
  EXPECT_FALSE(crl.IssuerAltName());
  EXPECT_FALSE(crl.freshestcrlentry());
  EXPECT_EQ(crl.crldistributionpoint(), u"");
  crl.setCrlNumber(5);
  EXPECT_EQ(crl.crlNumber(), 5);
  // Setting a number again replaces the extension: after 5 and then 9 the list still has one. A
  // value of -1 takes it out, matching what the getter answers when there is none.
  crl.setCrlNumber(9);
  EXPECT_EQ(crl.crlNumber(), 9);
  EXPECT_EQ(crl.extensions()->size(), 1);
  crl.setCrlNumber(-1);
  EXPECT_EQ(crl.crlNumber(), -1);
  crl.setDeltaCrlIndicator(4);
  EXPECT_EQ(crl.deltaCrlIndicator(), 4);
  crl.setCrldistributionpoint(u"http://example.ua/ca.crl");
  EXPECT_EQ(crl.crldistributionpoint(), u"http://example.ua/ca.crl");
  der::TX509FreshestCRL fresh;
  fresh.setDistributionPoint(u"http://example.ua/delta.crl");
  crl.setFreshestcrlentry(&fresh);
  ASSERT_TRUE(crl.freshestcrlentry());
  EXPECT_EQ(crl.freshestcrlentry()->getDistributionPoint(0), u"http://example.ua/delta.crl");
  crl.setFreshestcrlentry(nullptr);
  EXPECT_FALSE(crl.freshestcrlentry());
  // What remains is the delta indicator and the distribution point. The count shows that -1 and
  // nullptr really removed their extensions and did not leave empty ones behind.
  EXPECT_EQ(crl.extensions()->size(), 2);
}

// ---- the whole list ----

TEST(RevocationList, OuterFaultsRaiseTheirMessages) {
  const Bytes good = crlFile("rsa_v1.crl");
  // Second element not a SEQUENCE; outer tag wrong.
  Bytes b = good;
  // The outer header of this file is 4 bytes, so index 4 is the tag of the body.
  b[4] = 0x31;
  test::expectMessage<x509exception>([&] { TX509CRL x(b, 0); }, "CRL decoding error");
  b = good;
  b[0] = 0x31;
  test::expectMessage<x509exception>([&] { TX509CRL x(b, 0); }, "CRL decoding error");
  // signatureAlgorithm and signatureValue of other tags.
  const std::size_t alg = 4 + fixture("rsa_v1.crl").tbscrl().size();
  b = good;
  // From alg the bytes run 30 0d, then 06 09 and the nine bytes of the OID, then 05 00. The OID
  // tag is therefore at alg + 2, and the tag of the signature's BIT STRING at alg + 15.
  b[alg] = 0x31;
  test::expectMessage<x509exception>([&] { TX509CRL x(b, 0); }, "X509 exception");
  b = good;
  b[alg + 2] = 0x05;
  test::expectMessage<x509exception>([&] { TX509CRL x(b, 0); }, "CRL decoding error");
  b = good;
  b[alg + 15] = 0x04;
  test::expectMessage<x509exception>([&] { TX509CRL x(b, 0); }, "X509 exception");
  test::expectMessage<x509exception>([] { TX509CRL x(u"/nonexistent/list.crl"); },
                                     "X509 exception");
  // From a file, as from its bytes.
  const TX509CRL fromFile(utf8ToText(test::dataPath("crl/rsa_v2.crl")));
  EXPECT_EQ(fromFile.count(), 9);
}

// Every prefix of every list fails with x509exception; with any byte bumped a list either
// reads (and then verifies, answers lookups and writes back) or fails with x509exception.
TEST(RevocationList, TruncatedAndInflatedListsRaiseOnlyX509exception) {
  const std::pair<const char*, const char*> lists[] = {
      {"crl/rsa_v2.crl", "crl/rsa_ca.der"},
      {"crl/rsa_v1.crl", "crl/rsa_ca.der"},
      {"crl/rsa_empty.crl", "crl/rsa_ca.der"},
      {"crl/ec_v2.crl", "crl/ec_ca.der"},
      {"crl/dstu_v2.crl", "crl/dstu_ca.der"},
      {"crl/dstu_v1.crl", "crl/dstu_ca.der"},
      {"crl/dstu_v1_empty.crl", "crl/dstu_ca.der"},
      {"signed_here/here_dstu.crl", "signed_here/here_dstu_issuer.der"},
      {"signed_here/here_dstu_sha256.crl", "signed_here/here_dstu_issuer.der"}};
  for (const auto& [file, issuerFile] : lists) {
    SCOPED_TRACE(file);
    const Bytes der = test::readDataFile(file);
    const TX509Certificate issuer(test::readDataFile(issuerFile), 0);
    for (std::size_t n = 0; n < der.size(); ++n) {
      try {
        // The span ends at n, so a read beyond the prefix is a read beyond what the decoder was
        // given. The loop includes the empty prefix and stops one byte short of the full list.
        TX509CRL c(std::span<const uint8_t>(der.data(), n), 0);
        ADD_FAILURE() << "prefix of " << n << " bytes read";
      } catch (const x509exception&) {
      }
    }
    int failed = 0;
    for (std::size_t i = 0; i < der.size(); ++i) {
      // Adding 1 moves a tag or a length to its neighbour. Adding 0x80 flips the top bit, which
      // turns a short length such as 13 into the long form 93. The cast lets the sum wrap, so FF +
      // 1 becomes 00.
      for (const uint8_t delta : {uint8_t{1}, uint8_t{0x80}}) {
        Bytes b = der;
        b[i] = static_cast<uint8_t>(b[i] + delta);
        // Only x509exception is caught. An exception of another type leaves the loop and fails the
        // test, whether it comes from decoding or from a later call on a list that was read.
        try {
          const TX509CRL c(b, 0);
          (void)c.verify(issuer);
          (void)c.isRevoked(u"1001", utcDate(2030, 1, 1));
          (void)c.isOnHold(u"20", utcDate(2030, 1, 1));
          Bytes out;
          int32_t len = 0;
          TX509CRL(c).encode(out, 0, len);
        } catch (const x509exception&) {
          ++failed;
        }
      }
    }
    // Keeps the loop from passing without having met a single rejected list.
    EXPECT_GT(failed, 0);
  }
}

}  // namespace
}  // namespace pkit
