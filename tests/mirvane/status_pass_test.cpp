// The one-pass status (status_pass.h) against the object model (TX509CRL decoded from the same
// bytes: isRevokedUTC, isOnHoldUTC, the revoking entry's reasonCode, nextupdateUTC, verify): on
// lists made here from tables of entries (repeated serials, hold then removeFromCRL, reasons 9
// and 10, entries dated after the time asked about, GeneralizedTime dates, an undecodable entry
// at the start, in the middle or at the end), on random tables, on lists longer than the
// pass's copy window, and on every one-byte change of the committed lists. Lists are signed
// with the P-256 key of tests/data/crl/ec_ca.
#include "mirvane/crl/status_pass.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "der/builder.h"
#include "der/codec_helpers.h"
#include "der/primitives.h"
#include "mirvane/crl/crl.h"
#include "mirvane/crl/crl_internal.h"
#include "mirvane/crl/validation.h"
#include "pki/certificate.h"
#include "pki/certificate_signing.h"
#include "platform/text.h"
#include "pubkey/pbkdf.h"
#include "pubkey/pkcs8.h"
#include "support/signing_support.h"
#include "support/test_support.h"

namespace pkit {
namespace {

using test::Bytes;
using test::fromHex;

// listOf writes this identifier inside the signed body and again beside the signature, and passes
// it to signBody; X.509 wants the two written copies to be the same.
constexpr const char* kEcdsaSha256 = "1.2.840.10045.4.3.2";
// signer() encrypts the key under this password and listOf opens it with the same one.
const SecureText kPassword(u"пароль переліку");

// The value counts days, so tests move it by plain addition: adding 0.25 is six hours. Parts that
// do not make a date fail the expectation.
TDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  TDateTime t = kZeroDateTime;
  EXPECT_TRUE(encodeDateTime(y, mo, d, h, mi, s, 0, t));
  return t;
}

// name is the certificate's subject in encoded form. listOf copies it in as the issuer name, so
// the lists name the certificate they are verified with.
struct Signer {
  TX509Certificate issuer;
  Bytes name;
  Bytes container;
};

// Reading the files and encrypting the key happen on the first call; later lists share the result.
const Signer& signer() {
  static const Signer s = [] {
    const Bytes der = test::readDataFile("crl/ec_ca.der");
    Signer out{TX509Certificate(der, 0), {}, {}};
    int32_t len = 0;
    der::encodeDN(out.issuer.subject(), out.name, len, 0);
    // len serves encodeDN and then encrypt, so the name has to be trimmed before the second call
    // overwrites it.
    out.name.resize(static_cast<std::size_t>(len));
    Tpkcs8encryption enc{Pbkdfua()};
    enc.encrypt(kPassword, test::readDataFile("crl/ec_ca_key.der"), out.container, len);
    out.container.resize(static_cast<std::size_t>(len));
    return out;
  }();
  return s;
}

// A builder that cannot finish fails the running test through the expectation, and whatever is in
// out is still returned.
Bytes finished(der::DerBuilder& b) {
  Bytes out;
  EXPECT_TRUE(b.finish(out));
  return out;
}

// ---- lists made from tables ----

enum class Form { utcTime, generalizedTime };

// The serial is kept as raw INTEGER content so that a table can hold padded forms such as 00 00
// 80. The defaults let a row stop after the reason and get a UTCTime date and no hold instruction.
struct Entry {
  Bytes serial;  // the INTEGER's content as written
  TDateTime date = kZeroDateTime;
  int reason = -1;  // -1: no reasonCode
  Form form = Form::utcTime;
  bool holdInstruction = false;
};

Bytes timeElement(TDateTime t, Form form) {
  // 15 January 2025 becomes 250115000000Z as UTCTime and 20250115000000Z as GeneralizedTime. A
  // year from 2050 on must use the second form: written as UTCTime, 2051 would be 51 and read as
  // 1951.
  const std::string text =
      formatDateTime(form == Form::utcTime ? "yymmddhhnnss" : "yyyymmddhhnnss", t) + "Z";
  der::DerBuilder b;
  b.addElement(
      form == Form::utcTime ? der::kTagUtcTime : der::kTagGeneralizedTime,
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  return finished(b);
}

Bytes entryBytes(const Entry& e) {
  der::DerBuilder b;
  b.element(der::kTagSequence, [&] {
    b.addElement(der::kTagInteger, e.serial);
    b.addRaw(timeElement(e.date, e.form));
    // With neither a reason nor a hold instruction the extensions are left out altogether, instead
    // of being written as an empty SEQUENCE.
    if (e.reason < 0 && !e.holdInstruction) return;
    b.element(der::kTagSequence, [&] {
      // Reason 6 gives 30 0a, the identifier 06 03 55 1d 15, then 04 03 0a 01 06: ten bytes of
      // content. The lengths are fixed, so the reason has to fit in one byte.
      if (e.reason >= 0)
        b.addRaw(fromHex("300a 0603551d15 0403 0a01" +
                         test::toHex(Bytes{static_cast<uint8_t>(e.reason)})));
      if (e.holdInstruction) b.addRaw(fromHex("3011 0603551d17 040a 0608 2a8648ce38020202"));
    });
  });
  return finished(b);
}

Bytes serialOf(uint32_t n) {
  der::DerBuilder b;
  b.addUnsignedInteger(uint64_t{n});
  const Bytes element = finished(b);
  // The first two bytes are the tag and a one-byte length, which holds because a 32-bit number
  // takes at most five content bytes. 0x80 gives 00 80: DER integers are signed, and the zero
  // keeps it positive.
  return Bytes(element.begin() + 2, element.end());
}

// The extensions are raw bytes, outer [0] tag included, appended after the entries just as they
// stand. Clearing them or resetting nextUpdate leaves that part out of the list.
struct ListShape {
  std::optional<TDateTime> nextUpdate = utc(2030, 1, 1);
  Bytes extensions = fromHex("a00e 300c 300a 0603551d14 0403 020107");  // cRLNumber 7
};

// A signed list of the raw entries.
Bytes listOf(const std::vector<Bytes>& entries, const ListShape& shape = {}) {
  const Signer& s = signer();
  der::DerBuilder b;
  b.element(der::kTagSequence, [&] {
    // The encoded version 1 stands for a version 2 list, the version that may carry extensions.
    b.addUnsignedInteger(uint64_t{1});
    b.element(der::kTagSequence, [&] { b.addOid(kEcdsaSha256); });
    b.addRaw(s.name);
    b.addRaw(timeElement(utc(2025, 1, 1), Form::utcTime));
    if (shape.nextUpdate) b.addRaw(timeElement(*shape.nextUpdate, Form::utcTime));
    // An empty table leaves out the whole SEQUENCE of revoked certificates, since that field is
    // optional and must not be present and empty.
    if (!entries.empty())
      b.element(der::kTagSequence, [&] {
        for (const Bytes& e : entries) b.addRaw(e);
      });
    b.addRaw(shape.extensions);
  });
  Bytes body;
  EXPECT_TRUE(b.finish(body));
  Bytes bits;
  // The signature covers exactly the bytes in body, which are then added raw to the outer
  // SEQUENCE; encoding them a second time could change them and spoil it. bits comes back as a
  // complete BIT STRING, ready to add.
  EXPECT_EQ(signBody(kEcdsaSha256, kPassword, s.container, body, bits), 0);
  der::DerBuilder whole;
  whole.element(der::kTagSequence, [&] {
    whole.addRaw(body);
    whole.element(der::kTagSequence, [&] { whole.addOid(kEcdsaSha256); });
    whole.addRaw(bits);
  });
  return finished(whole);
}

// Table rows become raw entries and go through the other overload. Callers spell out
// std::vector<Bytes> or std::vector<Entry> where bare braces could leave the choice between the
// two unclear.
Bytes listOf(const std::vector<Entry>& entries, const ListShape& shape = {}) {
  std::vector<Bytes> raw;
  for (const Entry& e : entries) raw.push_back(entryBytes(e));
  return listOf(raw, shape);
}

// ---- the comparison ----

Bytes magnitude(std::span<const uint8_t> content) {
  // The pass takes the serial without leading zeros: 00 80 becomes 80, and the serial zero,
  // content 00, becomes an empty span.
  std::size_t zeros = 0;
  while (zeros < content.size() && content[zeros] == 0) ++zeros;
  return Bytes(content.begin() + static_cast<std::ptrdiff_t>(zeros), content.end());
}

std::u16string hexOf(std::span<const uint8_t> content) {
  // Going through a big integer drops padding, so 00 80 and 00 00 80 give the same text for the
  // object model to look up.
  const BigIntOwner n = IAlloc();
  ILoadFromBufBE(*n, content);
  return bytesToText(der::bigIntToHex(*n));
}

// What the object model answers, in the pass's terms.
struct ObjectAnswer {
  // While decodes is false the answer holds only its defaults and must not be compared.
  bool decodes = false;
  ListAnswer answer;
};

ObjectAnswer objectModel(const Bytes& list, std::span<const uint8_t> serial, TDateTime now,
                         const TX509Certificate* issuer) {
  ObjectAnswer out;
  std::optional<TX509CRL> crl;
  try {
    // Only x509exception counts as an undecodable list. Any other exception escapes and fails the
    // test, so a new kind of failure is not mistaken for a refusal.
    crl.emplace(list, 0);
  } catch (const x509exception&) {
    return out;
  }
  out.decodes = true;
  const std::u16string hex = hexOf(serial);
  out.answer.revoked = crl->isRevokedUTC(hex, now);
  out.answer.onHold = crl->isOnHoldUTC(hex, now);
  out.answer.nextUpdateUTC = crl->nextupdateUTC();
  if (out.answer.revoked >= 0) {
    try {
      // The reason is decoded on request, after the list itself was accepted. No reason code at
      // all counts as 0, unspecified; one that throws marks the reason unreadable and leaves the
      // revocation standing.
      const auto code = crl->getRevokedAt(out.answer.revoked)->reasonCode();
      out.answer.revokedReason = code ? code->reasonCode() : 0;
    } catch (const std::exception&) {
      out.answer.revokedReasonReadable = false;
    }
  }
  if (issuer != nullptr) {
    try {
      // A non-zero result and an exception both end as an invalid signature, because the pass has
      // a single flag for the two.
      out.answer.signatureValid = crl->verify(*issuer) == 0;
    } catch (const std::exception&) {
      out.answer.signatureValid = false;
    }
  }
  return out;
}

// The pass and the object model agree for the serial (an INTEGER's content) at now; the pass's
// answer is returned.
ListAnswer expectAgreement(const Bytes& list, std::span<const uint8_t> serial, TDateTime now,
                           const TX509Certificate* issuer, const std::string& what) {
  SCOPED_TRACE(what + ", serial " + test::toHex(serial) + " at " +
               formatDateTime("yyyy-mm-dd hh:nn:ss", now));
  // Both sides get the same serial in the form they take: bare magnitude bytes for the pass,
  // hexadecimal text for the object model.
  ListAnswer pass;
  const bool decodes = readListOnce(list, magnitude(serial), now, issuer, pass);
  const ObjectAnswer model = objectModel(list, serial, now, issuer);
  EXPECT_EQ(decodes, model.decodes);
  // If either side refused the list there are no answers to compare; a disagreement about decoding
  // has already been recorded above.
  if (!decodes || !model.decodes) return pass;
  EXPECT_EQ(pass.revoked, model.answer.revoked);
  EXPECT_EQ(pass.onHold, model.answer.onHold);
  EXPECT_EQ(pass.nextUpdateUTC, model.answer.nextUpdateUTC);
  EXPECT_EQ(pass.revokedReasonReadable, model.answer.revokedReasonReadable);
  // A reason has meaning only for a revoking entry whose code could be read, so it is compared
  // under those conditions alone.
  if (pass.revoked >= 0 && pass.revokedReasonReadable) {
    EXPECT_EQ(pass.revokedReason, model.answer.revokedReason);
  }
  // Without an issuer neither side checks the signature, and the flag is left out of the
  // comparison.
  if (issuer != nullptr) {
    EXPECT_EQ(pass.signatureValid, model.answer.signatureValid);
  }
  return pass;
}

// The first time lies before the 15 January entries used in many lists, the others after them; all
// four precede the default nextUpdate of 2030.
const TDateTime kTimes[] = {utc(2025, 1, 10), utc(2025, 3, 1, 12), utc(2025, 6, 1),
                            utc(2027, 1, 1)};

// ---- the tables ----

struct TableCase {
  // revoked and onHold are zero-based positions in the list, with -1 for none. reason is compared
  // only when revoked is not -1, so the -1 in the other rows is a filler.
  const char* name;
  std::vector<Entry> entries;
  Bytes serial;
  TDateTime now;
  // The answer expected of both.
  int32_t revoked;
  int32_t onHold;
  int32_t reason;
};

TEST(StatusPass, TablesOfEntriesAnswerAsTheObjectModel) {
  const Bytes a = serialOf(0x1001), b = serialOf(0x1002), c = serialOf(0x80);
  const TDateTime jan = utc(2025, 1, 15), feb = utc(2025, 2, 15), apr = utc(2025, 4, 15);
  const TDateTime mar = utc(2025, 3, 1, 12), may = utc(2025, 5, 1), y2051 = utc(2051, 1, 1);
  // The release at index 2 is dated 15 February. On 1 March it cancels the hold and onHold is -1;
  // on 1 February it is not yet in force, so the hold at index 0 still stands.
  const std::vector<Entry> holdThenRelease = {{a, jan, 6}, {b, jan, 1}, {a, feb, 8}};
  // Revocation goes by position and holds by date. For {a, feb, 5}, {a, jan, 1} the answer is
  // index 0 although index 1 is older. A release in February followed by a hold in April gives a
  // hold at index 1 in May. Revoked and held can both be answered: {a, jan, 6}, {a, feb, 1} gives
  // revoked 1 and onHold 0.
  const TableCase cases[] = {
      {"listed once", {{b, jan, 4}, {a, jan, 1}}, a, mar, 1, -1, 1},
      {"no reasonCode: unspecified", {{a, jan, -1}}, a, mar, 0, -1, 0},
      {"not listed", {{b, jan, 1}}, a, mar, -1, -1, -1},
      {"the first revoking entry of several", {{a, feb, 5}, {a, jan, 1}}, a, mar, 0, -1, 5},
      {"dated after now, before an older one", {{a, apr, 1}, {a, jan, 3}}, a, mar, 1, -1, 3},
      {"only dated after now", {{a, apr, 1}}, a, mar, -1, -1, -1},
      {"reason 9 revokes", {{a, jan, 9}}, a, mar, 0, -1, 9},
      {"reason 10 revokes", {{a, jan, 10}}, a, mar, 0, -1, 10},
      {"on hold", {{a, jan, 6, Form::utcTime, true}}, a, mar, -1, 0, -1},
      {"hold then removeFromCRL", holdThenRelease, a, mar, -1, -1, -1},
      {"hold, removeFromCRL after now", holdThenRelease, a, utc(2025, 2, 1), -1, 0, -1},
      {"removeFromCRL before a later hold", {{a, feb, 8}, {a, apr, 6}}, a, may, -1, 1, -1},
      {"revoked while held", {{a, jan, 6}, {a, feb, 1}}, a, mar, 1, 0, 1},
      // On one date the later in the list decides.
      {"hold, removeFromCRL, one date",
       {{a, jan, 6}, {b, jan, 6}, {a, jan, 8}},
       a,
       mar,
       -1,
       -1,
       -1},
      {"removeFromCRL, hold, one date", {{a, jan, 8}, {b, jan, 6}, {a, jan, 6}}, a, mar, -1, 2, -1},
      {"a second hold on one date", {{a, jan, 6}, {a, jan, 6}}, a, mar, -1, 1, -1},
      {"GeneralizedTime dates", {{a, jan, 2, Form::generalizedTime}}, a, mar, 0, -1, 2},
      {"GeneralizedTime, after now", {{a, y2051, 6, Form::generalizedTime}}, a, mar, -1, -1, -1},
      {"a padded serial", {{Bytes{0x00, 0x00, 0x80}, jan, 1}}, c, mar, 0, -1, 1},
      {"serial zero", {{Bytes{0x00}, jan, 1}}, Bytes{0x00}, mar, 0, -1, 1},
  };
  for (const TableCase& t : cases) {
    const Bytes list = listOf(t.entries);
    const ListAnswer got = expectAgreement(list, t.serial, t.now, &signer().issuer, t.name);
    // Agreement alone would also pass if both sides were wrong in the same way, so the answers are
    // checked against the values written in the table too.
    EXPECT_EQ(got.revoked, t.revoked) << t.name;
    EXPECT_EQ(got.onHold, t.onHold) << t.name;
    if (t.revoked >= 0) {
      EXPECT_EQ(got.revokedReason, t.reason) << t.name;
    }
    EXPECT_TRUE(got.signatureValid) << t.name;
  }
}

// An entry of the serial, time and what follows them, in their SEQUENCE.
Bytes rawEntry(const char* serial, const char* time, const Bytes& rest = {}) {
  // Serial and time are given as whole elements in hexadecimal, so a test can write malformed
  // ones; only the length of the SEQUENCE around them is computed.
  der::DerBuilder b;
  b.element(der::kTagSequence, [&] {
    b.addRaw(fromHex(serial));
    b.addRaw(fromHex(time));
    b.addRaw(rest);
  });
  return finished(b);
}

// A one-extension list of the identifier's content and the extension's own content after it.
Bytes oneExtension(const char* oidContent, const char* rest) {
  // rest takes whatever follows the identifier, such as a critical flag and the value, in any
  // order or missing, while the three enclosing SEQUENCE lengths remain correct for the identifier
  // and rest given.
  der::DerBuilder b;
  b.element(der::kTagSequence, [&] {
    b.element(der::kTagSequence, [&] {
      b.addElement(der::kTagOid, fromHex(oidContent));
      b.addRaw(fromHex(rest));
    });
  });
  return finished(b);
}

constexpr const char* kDate = "170d 3235303131353030303030305a";  // 2025-01-15

// Entries the object model refuses, each put at the start, in the middle and at the end of a
// list that also holds the serial asked for: the list is undecodable wherever it stands.
TEST(StatusPass, AnUndecodableEntryAnywhereMakesTheListUndecodable) {
  // These entries carry a serial other than the one asked for, so skipping an entry as soon as its
  // serial differs would miss their faults. Apart from the last one, cut to a single byte, the
  // framing of the entry is sound and the fault is met in its tag or its content.
  const Bytes bad[] = {
      rawEntry("0200", kDate),                                    // empty serial
      rawEntry("020101", "170d 3235313331353030303030305a"),      // month 13
      rawEntry("020101", "170d 3235303233303030303030305a"),      // 30 February
      rawEntry("020101", "170d 3235303131353234303030305a"),      // hour 24
      rawEntry("020101", "170d 32353031313530303030303a5a"),      // a digit that is not
      rawEntry("020101", "170b 3235303131353030303030"),          // eleven digits
      rawEntry("020101", "180d 32303235303131353030303030"),      // GeneralizedTime, 13 digits
      rawEntry("020101", "040d 3235303131353030303030305a"),      // a date of another tag
      rawEntry("020101", "178d 3235303131353030303030305a"),      // no length form taken
      rawEntry("020101", "3000"),                                 // no date
      rawEntry("020101", kDate, fromHex("3100")),                 // extensions of another tag
      rawEntry("020101", kDate, oneExtension("00", "0400")),      // an identifier of two arcs
      rawEntry("020101", kDate, oneExtension("801d15", "0400")),  // an arc from 0x80
      rawEntry("020101", kDate, oneExtension("", "0400")),        // an empty identifier
      rawEntry("020101", kDate, oneExtension("551d15", "010100 0400")),  // an explicit FALSE
      rawEntry("020101", kDate, oneExtension("551d15", "0500")),         // no OCTET STRING
      rawEntry("020101", kDate, oneExtension("551d15", "")),             // no value at all
      rawEntry("020101", kDate, fromHex("3002 3000")),        // an Extension without identifier
      rawEntry("020101", kDate, fromHex("30")),               // extensions cut short
      fromHex("3112 020101 170d3235303131353030303030305a"),  // an entry of another tag
      fromHex("30"),                                          // cut short
  };
  const Bytes a = serialOf(0x1001);
  const Bytes good = entryBytes({a, utc(2025, 1, 15), 1});
  const Bytes other = entryBytes({serialOf(0x2002), utc(2025, 1, 15), 4});
  for (const Bytes& e : bad) {
    for (int where = 0; where < 3; ++where) {
      std::vector<Bytes> entries = {other, good, other};
      // The list starts as other, good, other. Position 0 puts the bad entry first, 2 puts it
      // right after the matching entry and 3 at the end. In the last two the answer is already
      // known when the fault is reached, so reading must go on to the end of the list.
      entries.insert(entries.begin() + (where == 0 ? 0 : where == 1 ? 2 : 3), e);
      const Bytes list = listOf(entries);
      const std::string what = test::toHex(e) + " at " + std::to_string(where);
      for (const TDateTime now : kTimes) {
        (void)expectAgreement(list, a, now, &signer().issuer, what);
        // expectAgreement would accept both sides decoding the list; this pins the outcome to a
        // refusal.
        ListAnswer answer;
        EXPECT_FALSE(readListOnce(list, magnitude(a), now, nullptr, answer)) << what;
      }
    }
  }
  // Entries whose oddities lie past what the entry decoder reads are taken by both.
  const Bytes odd[] = {
      rawEntry("020101", kDate, fromHex("3000 0400")),                // bytes after the extensions
      rawEntry("020101", "170e 3235303131353030303030305a5a"),        // a byte after the zone
      rawEntry("020101", "1811 32303235303131353030303030302e355a"),  // fractional seconds
      rawEntry("020101", kDate, oneExtension("551d15", "0101ff 0403 0a0101")),  // critical
      rawEntry("020101", kDate, oneExtension("551d15", "0403 0a0101 0500")),    // after the value
  };
  for (const Bytes& e : odd) {
    const Bytes list = listOf(std::vector<Bytes>{good, e, good});
    for (const TDateTime now : kTimes) {
      (void)expectAgreement(list, a, now, nullptr, test::toHex(e));
      // The odd entry stands between two good ones, so a reader that lost its place in it would
      // also fail on the entry that follows.
      ListAnswer answer;
      EXPECT_TRUE(readListOnce(list, magnitude(a), now, nullptr, answer)) << test::toHex(e);
    }
  }
}

TEST(StatusPass, AReasonCodeThatDoesNotDecodeOnTheRevokingEntry) {
  const Bytes a = serialOf(0x1001);
  // reasonCode values: an ENUMERATED of six bytes, an INTEGER, an OCTET STRING, an empty
  // OCTET STRING (none of which decodes: the export then reports the list undecodable), and
  // keyCompromise.
  const std::pair<const char*, bool> values[] = {{"0408 0a06000000000001", false},
                                                 {"0403 020101", false},
                                                 {"0402 0400", false},
                                                 {"0400", false},
                                                 {"0403 0a0101", true}};
  // The framing of the extension is valid in these rows and only the value is wrong, so the list
  // decodes. Entry 1 still revokes, and just the readable flag changes.
  for (const auto& [value, readable] : values) {
    const Bytes list =
        listOf(std::vector<Bytes>{entryBytes({serialOf(0x2002), utc(2025, 1, 15), 1}),
                                  rawEntry("02021001", kDate, oneExtension("551d15", value))});
    for (const TDateTime now : {utc(2025, 3, 1), utc(2027, 1, 1)}) {
      const ListAnswer got = expectAgreement(list, a, now, nullptr, value);
      EXPECT_EQ(got.revoked, 1) << value;
      EXPECT_EQ(got.revokedReasonReadable, readable) << value;
    }
  }
}

TEST(StatusPass, ListsWithoutPartsAndSignaturesThatDoNotVerify) {
  const Bytes a = serialOf(0x1001);
  const std::vector<Entry> entries = {{a, utc(2025, 1, 15), 1}};
  // An absent nextUpdate and absent extensions are optional parts left out, so what follows them
  // moves up and both readers have to recognise the next element by its tag.
  ListShape noNext;
  noNext.nextUpdate.reset();
  ListShape noExtensions;
  noExtensions.extensions.clear();
  ListShape generalizedNext;
  generalizedNext.nextUpdate.reset();
  generalizedNext.extensions =
      test::cat({timeElement(utc(2051, 1, 1), Form::generalizedTime), noExtensions.extensions});
  for (const Bytes& list : {listOf(entries, noNext), listOf(entries, noExtensions),
                            listOf(entries, generalizedNext), listOf(std::vector<Entry>{})}) {
    for (const TDateTime now : kTimes)
      (void)expectAgreement(list, a, now, &signer().issuer, "parts");
  }
  // Another key; a changed signature; a changed body byte; the outer identifier with
  // parameters (not the signed one byte for byte).
  const TX509Certificate rsa(test::readDataFile("crl/rsa_ca.der"), 0);
  const TX509Certificate otherEc(test::readDataFile("exports/p256_ca.der"), 0);
  Bytes list = listOf(entries);
  for (const TX509Certificate* issuer : {&rsa, &otherEc}) {
    const ListAnswer got = expectAgreement(list, a, kTimes[1], issuer, "another key");
    EXPECT_FALSE(got.signatureValid);
  }
  Bytes changed = list;
  // The second byte from the end belongs to the signature value, so the lengths stay intact and
  // the list still decodes with a signature that does not match.
  changed[changed.size() - 2] ^= 0x01;
  EXPECT_FALSE(
      expectAgreement(changed, a, kTimes[1], &signer().issuer, "signature").signatureValid);
  // Starting again from the unchanged list keeps the two damages apart; offset 40 falls inside the
  // signed body.
  changed = list;
  changed[40] ^= 0x01;
  EXPECT_FALSE(expectAgreement(changed, a, kTimes[1], &signer().issuer, "body").signatureValid);
}

// ---- random tables ----

TEST(StatusPass, RandomTablesAnswerAsTheObjectModel) {
  // The fixed seed makes the same tables on each run, so a failing round can be reproduced from
  // the number in its trace.
  std::mt19937 rng(20270105);
  // Few serials make repeats common within one table. The third and fourth both stand for 0x80,
  // and reasons 6 and 8 appear twice below, so holds and releases of one serial meet often.
  const Bytes serials[] = {serialOf(1), serialOf(2), serialOf(0x80), Bytes{0x00, 0x80},
                           serialOf(0x123456)};
  const int reasons[] = {-1, 0, 1, 3, 5, 6, 6, 8, 8, 9, 10};
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  for (int round = 0; round < 100; ++round) {
    std::vector<Bytes> entries;
    const std::size_t count = pick(24);
    for (std::size_t i = 0; i < count; ++i) {
      Entry e;
      e.serial = serials[pick(std::size(serials))];
      // Dates fall on one of 200 days at 0, 6, 12 or 18 hours, so entries with equal dates turn
      // up. The times asked about reach day 219, past the latest entry.
      e.date =
          utc(2025, 1, 1) + static_cast<double>(pick(200)) + 0.25 * static_cast<double>(pick(4));
      e.reason = reasons[pick(std::size(reasons))];
      e.form = pick(4) == 0 ? Form::generalizedTime : Form::utcTime;
      // The second draw happens only for reason 6, so the order of these conditions is part of the
      // sequence that the seed yields.
      e.holdInstruction = e.reason == 6 && pick(2) == 0;
      entries.push_back(entryBytes(e));
    }
    // The test for an empty table must come before the inner pick, which would otherwise take a
    // remainder by zero.
    if (pick(8) == 0 && !entries.empty()) {  // a date of another tag, somewhere
      Bytes& e = entries[pick(entries.size())];
      // An entry starts with its tag and a one-byte length, then the serial's tag and, at index 3,
      // the serial's length. For a three-byte serial the date's tag is at 4 + 3 = 7. This holds as
      // long as the entry stays under 128 bytes.
      e[4 + e[3]] = der::kTagOctetString;
    }
    const Bytes list = listOf(entries);
    for (const Bytes& s : serials)
      for (int t = 0; t < 3; ++t) {
        // The signature is checked for one of the three times only, which keeps the costly part
        // down to one verification by each side per serial.
        const TDateTime now = utc(2025, 1, 1) + static_cast<double>(pick(220));
        (void)expectAgreement(list, s, now, t == 0 ? &signer().issuer : nullptr,
                              "round " + std::to_string(round));
      }
  }
}

// ---- past the copy window ----

// Lists of several hundred kilobytes: entries of every length form straddle the window's
// edges, the entries of the serial lie throughout, and the signed body is digested window by
// window; a name and list extensions larger than the window make it grow.
TEST(StatusPass, ListsLongerThanTheWindow) {
  const Bytes a = serialOf(0x1001);
  std::vector<Bytes> entries;
  for (uint32_t i = 0; i < 9000; ++i) {
    // Reasons cycle through 0 to 5, and dates through 300 days.
    Entry e{serialOf(0x10000 + i), utc(2025, 1, 1) + static_cast<double>(i % 300),
            static_cast<int>(i % 6)};
    // Serial a appears at 0, 997, 1994 and so on up to 8973, ten times in all, so matches are
    // spread over the whole length of the list.
    if (i % 997 == 0) e.serial = a;
    if (i % 1499 == 0) e.reason = 6;
    Bytes bytes = entryBytes(e);
    // The rebuilt entry has no reason code. Entry 0 meets all three conditions: it gets serial a
    // and reason 6, then loses the reason here, and so ends as a plain revocation of a dated 1
    // January.
    if (i % 7 == 0) {  // a longer entry: an unknown extension of up to 300 bytes
      // Extra runs from 100 to 299 bytes, so the entry's length needs one, two or three bytes
      // depending on i.
      const std::size_t extra = 100 + i % 200;
      der::DerBuilder b;
      b.element(der::kTagSequence, [&] {
        b.addElement(der::kTagInteger, e.serial);
        b.addRaw(timeElement(e.date, e.form));
        b.element(der::kTagSequence, [&] {
          b.element(der::kTagSequence, [&] {
            b.addOid("1.2.3.4.5");
            b.addOctetString(Bytes(extra, 0x5A));
          });
        });
      });
      bytes = finished(b);
    }
    entries.push_back(bytes);
  }
  const Bytes list = listOf(entries);
  // The checks below mean something only for a list much longer than the window, so a shorter one
  // stops the test.
  ASSERT_GT(list.size(), 300000u);
  for (const TDateTime now : kTimes) {
    const ListAnswer got = expectAgreement(list, a, now, &signer().issuer, "long list");
    EXPECT_TRUE(got.signatureValid);
  }
  // Large list extensions: an unknown one of 100,000 bytes.
  ListShape large;
  // The bytes written here replace the whole extensions part, so they begin with the constructed
  // [0] tag that the default shape also has.
  der::DerBuilder ext;
  ext.element(der::contextConstructed(0), [&] {
    ext.element(der::kTagSequence, [&] {
      ext.element(der::kTagSequence, [&] {
        ext.addOid("1.2.3.4.6");
        ext.addOctetString(Bytes(100000, 0x33));
      });
    });
  });
  large.extensions = finished(ext);
  // Fifty entries are enough here because the length comes from the extension, which follows them;
  // the copy still includes entry 0 with serial a.
  const Bytes big = listOf(std::vector<Bytes>(entries.begin(), entries.begin() + 50), large);
  for (const TDateTime now : kTimes)
    EXPECT_TRUE(expectAgreement(big, a, now, &signer().issuer, "large extensions").signatureValid);
  // Cut anywhere near the window's edges: undecodable for both.
  for (const std::size_t n : {65535u, 65536u, 65537u, 131072u, 200001u}) {
    // A prefix keeps the outer length of the full list, which then announces more content than is
    // there. The sizes fall just below, at and just above 65,536, at twice that, and at an odd
    // place further on.
    const Bytes cut(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(n));
    (void)expectAgreement(cut, a, kTimes[2], nullptr, "cut at " + std::to_string(n));
  }
}

// ---- the committed lists, changed one byte at a time ----

TEST(StatusPass, EveryOneByteChangeOfTheCommittedLists) {
  // The serials are INTEGER contents in hexadecimal, chosen per list, and are used for the changed
  // copies as well as for the original.
  struct Committed {
    const char* list;
    const char* issuer;
    std::vector<const char*> serials;  // hexadecimal INTEGER contents
  };
  const Committed lists[] = {
      {"crl/rsa_v2.crl", "crl/rsa_ca.der", {"1001", "1008", "100a"}},
      {"crl/ec_v2.crl", "crl/ec_ca.der", {"1001", "1008"}},
      {"crl/dstu_v2.crl",
       "crl/dstu_ca.der",
       {"10", "16", "20", "21", "7f0102030405060708090a0b0c0d0e0f10111213"}},
      {"crl/dstu_v1.crl", "crl/dstu_ca.der", {"42"}},
      {"exports/dstu_crl_current.der", "exports/dstu_ca.der", {"01"}},
  };
  // Each changed copy is asked at both times, so an entry or a date that the change moves between
  // them can show up as a different answer.
  const TDateTime times[] = {utc(2025, 3, 1), utc(2030, 1, 1)};
  for (const Committed& c : lists) {
    const Bytes original = test::readDataFile(c.list);
    const TX509Certificate issuer(test::readDataFile(c.issuer), 0);
    for (std::size_t i = 0; i < original.size(); ++i) {
      for (const uint8_t delta : {uint8_t{1}, uint8_t{0x80}}) {
        Bytes b = original;
        // Adding is done modulo 256, so 0xff + 1 wraps to 0. Adding 1 moves a tag, length or digit
        // to its neighbour, and adding 0x80 flips the top bit, which in a length byte switches
        // between the short and the long form.
        b[i] = static_cast<uint8_t>(b[i] + delta);
        const std::string what = std::string(c.list) + " byte " + std::to_string(i);
        // In the call below an issuer is passed for every sixteenth byte only, because verifying
        // is far slower than reading.
        for (const char* s : c.serials)
          for (const TDateTime now : times)
            (void)expectAgreement(b, fromHex(s), now, i % 16 == 0 ? &issuer : nullptr, what);
      }
    }
    // The untouched list must carry a valid signature; otherwise the loop above could agree merely
    // because nothing verifies.
    for (const char* s : c.serials)
      EXPECT_TRUE(expectAgreement(original, fromHex(s), times[0], &issuer, c.list).signatureValid);
  }
}

// ---- the pieces the walk reads inline ----

TEST(StatusPass, TheTimeCheckTakesWhatTheTimeReaderTakes) {
  std::vector<Bytes> times;
  // No expected result is written beside these: readTime decides and timeReads has to match. Among
  // them are years 49 and 50, the two ends of the two-digit range (2049 and 1950 in X.509), and 29
  // February in 2000, 1900, 2024 and 2025.
  for (const char* hex : {"170d3235303131353030303030305a",
                          "170d3439313233313233353935395a",
                          "170d3530303130313030303030305a",
                          "170d3030303232393030303030305a",
                          "170d3030303233303030303030305a",
                          "170d3234303232393132303030305a",
                          "170d3235303232393132303030305a",
                          "170c323530313135303030303030",
                          "170b3235303131353030303030",
                          "170d3235303031353030303030305a",
                          "170d3235313331353030303030305a",
                          "170d3235303130303030303030305a",
                          "170d3235303133323030303030305a",
                          "170d3235303131353234303030305a",
                          "170d3235303131353233363030305a",
                          "170d3235303131353233353936305a",
                          "170d32353031313530303030302f5a",
                          "170d323530313135303030303a305a",
                          "180f32303235303131353030303030305a",
                          "180f30303030303130313030303030305a",
                          "180f39393939313233313233353935395a",
                          "180f31393030303232393030303030305a",
                          "180f32303030303232393030303030305a",
                          "180e323032353031313530303030305a",
                          "180d3230323530313135303030305a",
                          "1800",
                          "17",
                          "",
                          "1781",
                          "17810d3235303131353030303030305a",
                          "17820010 3235303131353030303030305a303030",
                          "1880",
                          "1300",
                          "171e 3235303131353030303030305a 3030303030303030303030303030303030"}) {
    times.push_back(fromHex(hex));
  }
  // An odd form the time reader takes: a long-form length whose bytes are digits (2030-01-01).
  Bytes odd = {0x17, 0x82, '3', '0'};
  for (const char c : std::string("0101000000")) odd.push_back(static_cast<uint8_t>(c));
  odd.resize(4 + 0x3330, '0');
  times.push_back(odd);
  der::DerReader oddReader(odd);
  TDateTime oddValue = kZeroDateTime;
  EXPECT_TRUE(crl_internal::readTime(oddReader, oddValue));
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; ++i) {
    Bytes t = fromHex(i % 2 == 0 ? "170d3235303131353030303030305a"
                                 : "180f32303235303131353030303030305a");
    // The changed byte is past the tag and length and takes a value from '0' to ';', so two of the
    // twelve choices are characters just beyond the digits.
    t[2 + rng() % (t.size() - 2)] = static_cast<uint8_t>('0' + rng() % 12);
    // Every fifth time also gets a length from 0 to 19, which may be shorter or longer than the
    // bytes present.
    if (i % 5 == 0) t[1] = static_cast<uint8_t>(rng() % 20);
    times.push_back(t);
  }
  // A single object goes through all the timeReads calls, so what one time leaves in it must not
  // alter the answer for a later one. Making a new one per time would no longer show that.
  crl_internal::LastValidDay last;
  for (const Bytes& t : times) {
    // Two readers start on the same bytes. Their positions are compared even when the time is
    // refused, since a caller may go on from where the reader stopped.
    der::DerReader a(t), b(t);
    TDateTime value = kZeroDateTime;
    const bool reads = crl_internal::readTime(a, value);
    EXPECT_EQ(crl_internal::timeReads(b, last), reads) << test::toHex(t);
    EXPECT_EQ(a.position(), b.position()) << test::toHex(t);
  }
}

TEST(StatusPass, TheInlineElementReaderTakesWhatTakeElementTakes) {
  for (const char* hex :
       {"3000", "3003 020101", "3081 03 020101", "3082 0003 020101", "3080", "3083 000003 020101",
        "3081", "3004 0201", "30", "", "3103 020101", "3081 80", "3082 0100"}) {
    // Both limits are tried because the sample with 0x83 has three length bytes, which lies
    // between 2 and 4.
    for (const unsigned longBytes : {2u, 4u}) {
      const Bytes b = fromHex(hex);
      der::DerReader x(b), y(b);
      der::DerElement e1, e2;
      const bool taken = der::takeElement(x, der::kTagSequence, e1, longBytes);
      EXPECT_EQ(crl_internal::take(y, der::kTagSequence, e2, longBytes), taken) << hex;
      EXPECT_EQ(x.position(), y.position()) << hex;
      // After a refusal the elements may hold anything, so only the positions are compared then.
      // After success the content pointers must be equal too: both readers look at the same
      // buffer, and the element has to be a view of the same place in it.
      if (taken) {
        EXPECT_EQ(e1.whole.size(), e2.whole.size()) << hex;
        EXPECT_EQ(e1.content.data(), e2.content.data()) << hex;
        EXPECT_EQ(e1.content.size(), e2.content.size()) << hex;
      }
    }
  }
}

// ---- the export's answer ----

// The status as verifystatuscrl answered it from the object model: decode, verify with the
// issuer, isRevokedUTC / isonHoldUTC and the revoking entry's reason, nextUpdate.
int32_t objectModelStatus(const TX509Certificate& cert, const Bytes& list,
                          const TX509Certificate* issuer, TDateTime now, int32_t& reason) {
  std::optional<TX509CRL> crl;
  try {
    crl.emplace(list, 0);
  } catch (const x509exception&) {
    return mirvane::kCrlUndecodable;
  }
  // The signature is checked before any entry is looked at, so a bad one hides a revocation. On
  // this and the undecodable return, reason keeps the caller's value.
  if (issuer != nullptr) {
    try {
      if (crl->verify(*issuer) != 0) return mirvane::kCrlBadSignature;
    } catch (const std::exception&) {
      return mirvane::kCrlBadSignature;
    }
  }
  int32_t status = mirvane::kCrlGood;
  int32_t why = mirvane::kReasonNone;
  try {
    // Revocation wins over a hold, because the hold is looked up only when no revoking entry is in
    // force. A revoking entry without a reason code leaves why at 0, and one whose code throws
    // turns the whole answer into undecodable.
    if (const int32_t revoked = crl->isRevokedUTC(cert, now); revoked >= 0) {
      status = mirvane::kCrlRevoked;
      why = 0;
      if (const auto code = crl->getRevokedAt(revoked)->reasonCode()) why = code->reasonCode();
    } else if (crl->isonHoldUTC(cert, now) >= 0) {
      status = mirvane::kCrlOnHold;
      why = mirvane::kReasonHold;
    }
  } catch (const std::exception&) {
    return mirvane::kCrlUndecodable;
  }
  // An outdated list replaces the status but not the reason: a certificate revoked with reason 1
  // on such a list gives kCrlNotCurrent together with reason 1.
  if (crl->nextupdateUTC() < now) status = mirvane::kCrlNotCurrent;
  reason = why;
  return status;
}

TEST(StatusPass, TheExportsStatusIsTheObjectModelsOnEveryChangeOfASignedList) {
  const Bytes certBytes = test::readDataFile("exports/dstu_ee_revoked.der");
  const TX509Certificate cert(certBytes, 0);
  const Bytes issuerBytes = test::readDataFile("exports/dstu_ca.der");
  const TX509Certificate issuer(issuerBytes, 0);
  const Bytes original = test::readDataFile("exports/dstu_crl_current.der");
  for (std::size_t i = 0; i < original.size(); ++i) {
    Bytes b = original;
    // Flipping the lowest bit changes one byte at a time over the whole list, so tags, lengths,
    // dates, serials and the signature are all reached.
    b[i] ^= 0x01;
    // The issuer's bytes are passed in both rounds and the flag alone decides whether they are
    // used. Without it, changes confined to the signature value no longer hide the status of the
    // certificate.
    for (const bool withIssuer : {true, false}) {
      for (const TDateTime now : {utc(2025, 3, 1), utc(2031, 1, 1)}) {
        // Both variables start at the same marker so that neither begins with a real reason. They
        // are compared only for outcomes in which the object model's function sets its own, which
        // leaves out undecodable lists and bad signatures.
        int32_t expectedReason = 12345, reason = 12345;
        const int32_t expected =
            objectModelStatus(cert, b, withIssuer ? &issuer : nullptr, now, expectedReason);
        EXPECT_EQ(mirvane::crlStatus(certBytes, b, withIssuer, issuerBytes, now, &reason), expected)
            << "byte " << i;
        if (expected != mirvane::kCrlUndecodable && expected != mirvane::kCrlBadSignature) {
          EXPECT_EQ(reason, expectedReason) << "byte " << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace pkit
