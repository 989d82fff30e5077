/*
 * Checks the DER writers and readers for integers, strings, times, validity periods and OIDs
 * against literal bytes, in both directions where the form allows it. Writers take a buffer, a
 * count and a start position; expectWrites runs them on an empty buffer and compares bytes and
 * count. Readers take a span and a start position and return 0 or a code of their own, and many
 * tests preset the target to see whether a failure changes it. Time tests hold a ScopedTimeZone,
 * since the plain time functions convert between local time and UTC. The last two tests put the
 * readers through cut and pseudo-random input.
 */
#include "der/primitives.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/text.h"
#include "support/test_support.h"
#include "support/vector_file.h"

namespace pkit::der {
namespace {

using test::Bytes;
using test::cat;
using test::fromHex;
using test::ScopedTimeZone;
using test::Vector;
using test::VectorFile;

Bytes repeat(std::size_t n, uint8_t b) {
  // The parentheses matter: braces would ask for a list of two bytes instead of n copies of b.
  return Bytes(n, b);
}

// Builds an element with a one-byte length, which is a valid short form only up to 127 characters.
// A 13-character UTCTime gets 0D and a 15-character GeneralizedTime gets 0F.
Bytes ascii(uint8_t tag, const std::string& text) {
  Bytes out{tag, static_cast<uint8_t>(text.size())};
  for (char c : text) out.push_back(static_cast<uint8_t>(c));
  return out;
}

TDateTime dt(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  TDateTime v = 0;
  EXPECT_TRUE(encodeDateTime(y, mo, d, h, mi, s, 0, v));
  return v;
}

// Times are compared as text to the millisecond, so tiny differences in the floating-point value
// do not fail a test.
std::string iso(TDateTime v) {
  return formatDateTime("yyyy-mm-dd hh:nn:ss.zzz", v);
}

TBigInt big(const std::string& hexDigits) {
  TBigInt v;
  hexToBigInt(hexDigits, v);
  return v;
}

// Runs a writer at start 0 and checks both the bytes and the count.
template <typename Writer>
void expectWrites(Writer write, const Bytes& expected, const std::string& what) {
  Bytes out;
  // No encoding has a length of -5, so a writer that forgets to set the count is caught.
  int32_t count = -5;
  write(out, count);
  EXPECT_EQ(out, expected) << what;
  EXPECT_EQ(count, static_cast<int32_t>(expected.size())) << what;
}

TEST(DerInteger, SmallValues) {
  struct Case {
    uint32_t value;
    // One encoding serves the writers and both readers. A value whose top bit is set gets a
    // leading 00 so that it stays positive: 128 is 02 02 00 80, while 127 fits in one byte.
    const char* der;
  } cases[] = {
      {0, "02 01 00"},
      {127, "02 01 7F"},
      {128, "02 02 00 80"},
      {256, "02 02 01 00"},
      {0x8000, "02 03 00 80 00"},
      {16909060, "02 04 01 02 03 04"},
      {0x7FFFFFFF, "02 04 7F FF FF FF"},
      {4294967295u, "02 05 00 FF FF FF FF"},
  };
  for (const auto& c : cases) {
    const Bytes der = fromHex(c.der);
    expectWrites([&](Bytes& o, int32_t& n) { encodeUnsignedInteger(c.value, o, n, 0); }, der,
                 c.der);
    // No case has the value 1, so a reader that returned 0 without storing anything would be
    // noticed.
    uint32_t u = 1;
    EXPECT_EQ(decodeUnsignedInteger(der, u, 0), 0);
    EXPECT_EQ(u, c.value);
    int32_t s = 1;
    EXPECT_EQ(decodeInteger(der, s, 0), 0);
    EXPECT_EQ(s, static_cast<int32_t>(c.value));  // same bits
    // Larger values would turn negative in the cast, and the signed writer writes nothing for a
    // negative number.
    if (c.value <= 0x7FFFFFFF) {
      expectWrites(
          [&](Bytes& o, int32_t& n) { encodeInteger(static_cast<int32_t>(c.value), o, n, 0); }, der,
          c.der);
    }
  }
}

TEST(DerInteger, ReaderEdgeCases) {
  int32_t s = 0;
  // Four FF bytes after the leading zero are accepted and keep their bits, so the signed result is
  // -1 and not an overflow error.
  EXPECT_EQ(decodeInteger(fromHex("02 05 00 FF FF FF FF"), s, 0), 0);
  EXPECT_EQ(s, -1);
  EXPECT_EQ(decodeInteger(fromHex("02 01 80"), s, 0), 0);
  EXPECT_EQ(s, 128);  // read as unsigned content
  EXPECT_EQ(decodeInteger(fromHex("02 04 80 00 00 00"), s, 0), 0);
  EXPECT_EQ(s, INT32_MIN);
  EXPECT_EQ(decodeInteger(fromHex("FF FF 02 01 05"), s, 2), 0);
  EXPECT_EQ(s, 5);
  uint32_t u = 77;
  EXPECT_EQ(decodeUnsignedInteger(fromHex("04 01 05"), u, 0), 7);
  EXPECT_EQ(u, 77u);  // untouched on failure
  EXPECT_EQ(decodeUnsignedInteger(fromHex("02 06 00 00 00 00 00 01"), u, 0), 7);  // beyond 32 bits
  // The 32-bit reader refuses the long length form 81 01, although the big integer reader accepts
  // 81 and 82.
  EXPECT_EQ(decodeUnsignedInteger(fromHex("02 81 01 05"), u, 0), 7);
  // Start 3 is exactly the end of the input and start 1000 lies far past it; both must give the
  // error code without a read.
  EXPECT_EQ(decodeUnsignedInteger(fromHex("02 01 05"), u, 3), 7);
  EXPECT_EQ(decodeUnsignedInteger(fromHex("02 01 05"), u, 1000), 7);
}

TEST(DerInteger, NegativeSignedValueWritesNothing) {
  // The buffer and the count hold values beforehand, which shows that the refusal resets the count
  // to 0 but leaves the buffer alone.
  Bytes out{0xAA};
  int32_t count = 9;
  encodeInteger(-1, out, count, 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(out, Bytes{0xAA});
}

TEST(DerWriters, WriteAtStartAndGrow) {
  Bytes out{0xAA, 0xBB};
  int32_t count = 0;
  encodeUnsignedInteger(128, out, count, 5);  // past the end: grows, the gap is zero
  EXPECT_EQ(out, fromHex("AA BB 00 00 00 02 02 00 80"));
  EXPECT_EQ(count, 4);
  Bytes fixed(8, 0xEE);
  encodeUnsignedInteger(1, fixed, count, 2);  // inside: overwrites only its own bytes
  EXPECT_EQ(fixed, fromHex("EE EE 02 01 01 EE EE EE"));
  // Five bytes written at position 6 of an 8-byte buffer overwrite the last two and grow it to 11;
  // bytes 0 to 5 stay as they were.
  encodeOID("2.5.29.14", fixed, count, 6);
  EXPECT_EQ(fixed, fromHex("EE EE 02 01 01 EE 06 03 55 1D 0E"));
}

TEST(DerBigInteger, Writer) {
  struct Case {
    std::string value;  // hexadecimal
    bool negative;
    const char* der;
  } cases[] = {
      {"0", false, "02 01 00"},
      {"7F", false, "02 01 7F"},
      {"80", false, "02 02 00 80"},
      {"100", false, "02 02 01 00"},
      {"FFFFFFFF", false, "02 05 00 FF FF FF FF"},
      {"100000000", false, "02 05 01 00 00 00 00"},
      {"8000000000", false, "02 06 00 80 00 00 00 00"},
      {"123456789ABCDEF01", false, "02 09 01 23 45 67 89 AB CD EF 01"},
      {"FF", true, "02 02 00 FF"},  // only the magnitude
  };
  for (const auto& c : cases) {
    TBigInt v = big(c.value);
    if (c.negative) INeg(v);
    expectWrites([&](Bytes& o, int32_t& n) { encodeBigInteger(v, o, n, 0); }, fromHex(c.der),
                 c.der);
  }
}

TEST(DerBigInteger, LongLengthForms) {
  struct Case {
    std::size_t contentBytes;  // of the magnitude
    uint8_t top;
    // Everything that comes before the magnitude, including the 00 pad when the top bit is set.
    // The pad can push the length into the next form: 127 bytes starting with 80 become 128, so
    // the header is 02 81 80 00, and 255 become 256, written 82 01 00.
    Bytes header;
  } cases[] = {
      {127, 0x01, {0x02, 0x7F}},
      {127, 0x80, {0x02, 0x81, 0x80, 0x00}},
      {200, 0x01, {0x02, 0x81, 0xC8}},
      {255, 0x80, {0x02, 0x82, 0x01, 0x00, 0x00}},
      {300, 0x7F, {0x02, 0x82, 0x01, 0x2C}},
  };
  for (const auto& c : cases) {
    Bytes magnitude(c.contentBytes, 0x5A);
    // The top byte is never zero, so the number really has contentBytes bytes, and its high bit
    // decides whether a pad is written.
    magnitude[0] = c.top;
    TBigInt v;
    ILoadFromBufBE(v, magnitude);
    const Bytes expected = cat({c.header, magnitude});
    expectWrites([&](Bytes& o, int32_t& n) { encodeBigInteger(v, o, n, 0); }, expected,
                 std::to_string(c.contentBytes));
    // A private key goes through a wiping builder and comes out the same.
    DerBuilder secret = DerBuilder::secret();
    addBigInteger(secret, v);
    SecureBytes fromSecret;
    // The result is read only after finish reports success, hence ASSERT and not EXPECT.
    ASSERT_TRUE(secret.finish(fromSecret));
    EXPECT_EQ(Bytes(fromSecret.span().begin(), fromSecret.span().end()), expected);
    TBigInt back;
    EXPECT_EQ(decodeBigInteger(expected, back, 0), 0);
    EXPECT_EQ(ICompare(back, v), 0);
  }
}

TEST(DerBigInteger, Reader) {
  struct Case {
    const char* der;
    int32_t result;
    // For a failing case this is the preset ABC, which means the reader must leave its target
    // unchanged on error.
    const char* value;
  } cases[] = {
      {"02 01 FF", 0, "FF"},  // never negative
      {"02 02 00 FF", 0, "FF"},
      {"02 01 00", 0, "0"},  // sets the target to zero
      {"02 02 00 00", 0, "0"},
      {"02 03 00 00 01", 0, "1"},  // only one leading zero is skipped
      {"02 81 02 12 34", 0, "1234"},
      {"02 82 00 02 12 34", 0, "1234"},
      {"02 05 00 FF FF FF FF", 0, "FFFFFFFF"},
      {"04 01 05", -1, "ABC"},
      {"02 00", -1, "ABC"},
      {"02 03 01 02", -1, "ABC"},
      {"02 82 01", -1, "ABC"},
      {"02 84 00 00 00 01 05", -1, "ABC"},  // a length form it does not take
      {"02 80 01 05 00 00", -1, "ABC"},     // indefinite
  };
  for (const auto& c : cases) {
    TBigInt v = big("ABC");
    EXPECT_EQ(decodeBigInteger(fromHex(c.der), v, 0), c.result) << c.der;
    EXPECT_EQ(bigIntToHex(v), c.value) << c.der;
    // Content FF must come out as 255 and not as -1, the value it would have in two's complement.
    EXPECT_GE(ISign(v), 0);
  }
}

TEST(DerBigInteger, HexText) {
  EXPECT_EQ(bigIntToHex(big("FF")), "FF");
  TBigInt negative = big("FF");
  INeg(negative);
  EXPECT_EQ(bigIntToHex(negative), "FF");
  EXPECT_EQ(bigIntToHex(TBigInt()), "0");
  EXPECT_EQ(bigIntToHex(big("000ff")), "FF");
  EXPECT_EQ(bigIntToHex(big("10000000000000000")), "10000000000000000");
  // Signs, spaces, prefixes, base marks and the empty text are all refused: only hexadecimal
  // digits count as a number here.
  for (const char* bad : {"", "-1", "+FF", "G1", "16#FF#", " FF", "FF ", "0x10", "F#F"}) {
    TBigInt v = big("12");
    EXPECT_THROW(hexToBigInt(bad, v), nxexception) << bad;
    // The target keeps its earlier value when the conversion throws.
    EXPECT_EQ(bigIntToHex(v), "12") << bad;
  }
}

TEST(DerString, Utf8Writer) {
  expectWrites([](Bytes& o, int32_t& n) { encodeUTF8String(u"", o, n, 0); }, fromHex("0C 00"), "");
  expectWrites([](Bytes& o, int32_t& n) { encodeUTF8String(u"ABC", o, n, 0); },
               fromHex("0C 03 41 42 43"), "ABC");
  // U+0407 takes two bytes. The second character is a surrogate pair in UTF-16 and must become one
  // four-byte sequence, which makes 6 content bytes; encoding each half separately would give
  // three bytes apiece.
  expectWrites([](Bytes& o, int32_t& n) { encodeUTF8String(u"\u0407\U0001F600", o, n, 0); },
               fromHex("0C 06 D0 87 F0 9F 98 80"), "non-BMP");
  // These lengths sit on both sides of the points where the header grows, and at the largest
  // length two bytes can hold.
  for (std::size_t len : {127u, 128u, 255u, 256u, 65535u}) {
    const std::u16string text(len, u'x');
    Bytes out;
    int32_t count = 0;
    encodeUTF8String(text, out, count, 0);
    // The tag and one length byte up to 127, an extra 81 up to 255, and 82 with two bytes up to
    // 65535.
    const std::size_t header = len < 128 ? 2 : len < 256 ? 3 : 4;
    EXPECT_EQ(count, static_cast<int32_t>(header + len));
    ASSERT_EQ(out.size(), header + len);
    std::u16string back;
    EXPECT_EQ(decodeString(out, back, 0), 0);
    EXPECT_EQ(back, text);
  }
}

TEST(DerString, LengthsBeyondTheThreeFormsStayCorrect) {
  Bytes out;
  int32_t count = 0;
  encodeUTF8String(std::u16string(70000, u'x'), out, count, 0);
  // 70000 is 0x011170, which needs three length bytes after 83, so the header is 5 bytes long.
  EXPECT_EQ(count, 70005);
  ASSERT_EQ(out.size(), 70005u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 5), fromHex("0C 83 01 11 70"));
}

// Exactly the characters each fixed string type holds, over the whole ASCII range and beyond.
TEST(DerString, CharactersPrintableIa5AndNumericStringsHold) {
  const std::u16string printable =
      u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 '()+,-./:=?";
  const std::u16string numeric = u"0123456789 ";
  for (char16_t c = 0; c < 0x80; ++c) {
    const std::u16string one(1, c);
    EXPECT_EQ(fitsPrintableString(one), printable.find(c) != std::u16string::npos)
        << static_cast<int>(c);
    EXPECT_TRUE(fitsIa5String(one)) << static_cast<int>(c);
    EXPECT_EQ(fitsNumericString(one), numeric.find(c) != std::u16string::npos)
        << static_cast<int>(c);
  }
  // Some of these resemble allowed characters, such as the no-break space U+00A0 and the digits
  // U+0660 and U+FF10, and U+0456 would become the letter V if cut to its low byte. The checks
  // must compare whole code units and not use a Unicode digit or space class.
  for (char16_t c :
       {u'\u0080', u'\u00E9', u'\u0410', u'\u0456', u'\u00A0', u'\uFFFD', u'\u0660', u'\uFF10'}) {
    const std::u16string one(1, c);
    EXPECT_FALSE(fitsPrintableString(one)) << static_cast<int>(c);
    EXPECT_FALSE(fitsIa5String(one)) << static_cast<int>(c);
    EXPECT_FALSE(fitsNumericString(one)) << static_cast<int>(c);
  }
  EXPECT_TRUE(fitsNumericString(u""));
  EXPECT_TRUE(fitsNumericString(u"1234 5678"));
  EXPECT_FALSE(fitsNumericString(u"1234-5678"));
  EXPECT_TRUE(fitsPrintableString(printable));
  EXPECT_TRUE(fitsPrintableString(u""));
  // The at sign is what separates the two types here: PrintableString lacks it, while IA5String
  // takes it, as the mail address below shows.
  EXPECT_FALSE(fitsPrintableString(u"UA-1234@"));
  EXPECT_TRUE(fitsIa5String(u"a@b.ua"));
  EXPECT_FALSE(fitsIa5String(u"\u0456@b.ua"));
}

// Every reader input of tests/data/der_reader_vectors.txt gives its value or its code.
TEST(DerReaders, VectorsGiveTheirValueOrCode) {
  const VectorFile file = VectorFile::blocks("der_reader_vectors.txt");
  file.forEach("decodeOID", [](const Vector& v) {
    // The preset text shows that a failed decodeOID clears its output, unlike the integer readers,
    // which leave theirs alone.
    std::string oid = "keep";
    const int32_t rc = decodeOID(v.hex("In"), oid, 0);
    if (v.expectsFailure()) {
      EXPECT_EQ(rc, v.number("Error"));
      EXPECT_EQ(oid, "");
    } else {
      EXPECT_EQ(rc, kDerOk);
      EXPECT_EQ(oid, v.at("Out"));
    }
  });
  file.forEach("takeBitString", [](const Vector& v) {
    const Bytes in = v.hex("In");
    DerReader r(in);
    // A BIT STRING can have 0 to 7 unused bits, so 9 can only be the preset.
    BitString bits{.unused = 9};
    const bool ok = takeBitString(r, bits);
    // A fatal failure inside the lambda returns from the lambda alone, so the remaining vectors
    // still run.
    ASSERT_EQ(ok, !v.expectsFailure());
    if (ok) {
      EXPECT_EQ(bits.unused, v.number("Unused"));
      EXPECT_EQ(Bytes(bits.bits.begin(), bits.bits.end()), v.hex("Out"));
      EXPECT_TRUE(r.atEnd());
    } else {
      EXPECT_EQ(bits.unused, 9);  // untouched
      // A failed take puts the reader back where it began, so a caller can still try to read the
      // same element as something else.
      EXPECT_EQ(r.position(), 0u);
    }
  });
  file.forEach("decodeString", [](const Vector& v) {
    std::u16string text = u"keep";
    const int32_t rc = decodeString(v.hex("In"), text, 0);
    if (v.expectsFailure()) {
      EXPECT_EQ(rc, v.number("Error"));
      // Failures of decodeString differ: some leave the text as it was and others clear it. The
      // vector's Keep entry says which is expected, and without it the text must be empty.
      EXPECT_EQ(text, v.get("Keep", "") == "yes" ? u"keep" : u"");
    } else {
      EXPECT_EQ(rc, kDerOk);
      EXPECT_EQ(text, utf8ToText(v.at("Out")));
    }
  });
}

TEST(DerString, ReaderTakes0x80AsALength) {
  // The content is exactly 128 bytes long, so the read succeeds only if 0x80 is taken as a plain
  // length and not as the indefinite form.
  const Bytes long80 = cat({{0x16, 0x80}, repeat(128, 'q')});  // 0x80 counts as 128 bytes
  std::u16string text;
  EXPECT_EQ(decodeString(long80, text, 0), 0);
  EXPECT_EQ(text, std::u16string(128, u'q'));
}

TEST(DerTime, WritersInUtc) {
  ScopedTimeZone zone("UTC");
  // A TDateTime counts days, so 0.4 / 86400 adds 0.4 of a second; the text must still end in 07.
  const TDateTime t = dt(2009, 3, 4, 5, 6, 7) + 0.4 / 86400.0;  // milliseconds dropped
  expectWrites([&](Bytes& o, int32_t& n) { encodeUTCTime(t, o, n, 0); },
               ascii(0x17, "090304050607Z"), "UTCTime");
  expectWrites([&](Bytes& o, int32_t& n) { encodeGeneralizedTime(t, o, n, 0); },
               ascii(0x18, "20090304050607Z"), "GeneralizedTime");
}

TEST(DerTime, WritersConvertLocalTimeToUtc) {
  ScopedTimeZone zone("Europe/Kyiv");
  // Kyiv is at UTC+3 in summer, so half past midnight on 1 July is 21:30 on 30 June: the day and
  // month move as well as the hour.
  expectWrites([](Bytes& o, int32_t& n) { encodeUTCTime(dt(2024, 7, 1, 0, 30), o, n, 0); },
               ascii(0x17, "240630213000Z"), "summer");
  // The repeated autumn hour is taken as daylight time.
  expectWrites(
      [](Bytes& o, int32_t& n) { encodeGeneralizedTime(dt(2024, 10, 27, 3, 30), o, n, 0); },
      ascii(0x18, "20241027003000Z"), "repeated hour");
}

TEST(DerTime, Readers) {
  ScopedTimeZone zone("UTC");
  struct Case {
    Bytes der;
    bool generalized;
    // Code 5 stands for a wrong tag and 6 for content that is not a valid time. Two-digit years
    // turn at 50: 49 reads as 2049 and 50 as 1950.
    int32_t result;
    const char* value;  // when result is 0
  } cases[] = {
      {ascii(0x17, "491231235959Z"), false, 0, "2049-12-31 23:59:59.000"},
      {ascii(0x17, "500101000000Z"), false, 0, "1950-01-01 00:00:00.000"},
      {ascii(0x17, "240229120000Z"), false, 0, "2024-02-29 12:00:00.000"},
      {ascii(0x17, "240229120000+0200"), false, 0, "2024-02-29 12:00:00.000"},  // zone ignored
      {ascii(0x17, "240229120000"), false, 0, "2024-02-29 12:00:00.000"},
      {ascii(0x17, "240230120000Z"), false, 6, nullptr},  // 30 February
      {ascii(0x17, "241301000000Z"), false, 6, nullptr},
      {ascii(0x17, "240101240000Z"), false, 6, nullptr},
      {ascii(0x17, "240101006000Z"), false, 6, nullptr},
      {ascii(0x17, "240101000060Z"), false, 6, nullptr},
      {ascii(0x17, "2401010000Z"), false, 6, nullptr},  // no seconds
      {ascii(0x17, "24010100000Z"), false, 6, nullptr},
      {ascii(0x17, "2401010000 0Z"), false, 6, nullptr},
      {ascii(0x17, "-40101000000"), false, 6, nullptr},
      {ascii(0x18, "491231235959Z"), false, 5, nullptr},
      {ascii(0x18, "20500101000000Z"), true, 0, "2050-01-01 00:00:00.000"},
      {ascii(0x18, "99991231235959Z"), true, 0, "9999-12-31 23:59:59.000"},
      {ascii(0x18, "19491231235959.999Z"), true, 0, "1949-12-31 23:59:59.000"},
      {ascii(0x18, "00000101000000Z"), true, 6, nullptr},  // year 0
      {ascii(0x18, "2024022912000Z"), true, 6, nullptr},
      {ascii(0x17, "240229120000Z"), true, 5, nullptr},
      {fromHex("18 20 32 30"), true, 6, nullptr},  // length past the input
  };
  for (const auto& c : cases) {
    // For a failing case only the return code is checked; what happens to this preset is not
    // tested.
    TDateTime v = 42.0;
    const int32_t rc =
        c.generalized ? decodeGeneralizedTime(c.der, v, 0) : decodeUTCTime(c.der, v, 0);
    EXPECT_EQ(rc, c.result) << testing::PrintToString(c.der);
    if (c.result == 0) {
      EXPECT_EQ(iso(v), c.value);
    }
  }
}

TEST(DerTime, ReadersConvertToLocalTime) {
  ScopedTimeZone zone("Europe/Kyiv");
  TDateTime v = 0;
  ASSERT_EQ(decodeUTCTime(ascii(0x17, "491231235959Z"), v, 0), 0);
  // The two-digit year is resolved in UTC, giving 2049, and only then are the two hours of Kyiv
  // winter time added, which carries the local value into 2050.
  EXPECT_EQ(iso(v), "2050-01-01 01:59:59.000");
  ASSERT_EQ(decodeUTCTime(ascii(0x17, "500101000000Z"), v, 0), 0);
  EXPECT_EQ(iso(v), "1950-01-01 03:00:00.000");  // Moscow time then
  // 01:30 UTC is the second 03:30 of that night in Kyiv. The local value no longer tells it from
  // 00:30 UTC, the instant the writer gives for 03:30, so this time does not survive a round trip
  // through local time.
  ASSERT_EQ(decodeGeneralizedTime(ascii(0x18, "20241027013000Z"), v, 0), 0);
  EXPECT_EQ(iso(v), "2024-10-27 03:30:00.000");
}

TEST(DerValidity, YearsChooseTheTimeType) {
  ScopedTimeZone zone("UTC");
  struct Case {
    TDateTime notBefore, notAfter;
    // Years 1950 to 2049 are written as UTCTime (15 bytes with header) and others as
    // GeneralizedTime (17 bytes). The outer length shows the mix: 1E is 15 + 15, 20 is 15 + 17 and
    // 22 is 17 + 17. The two ends are chosen independently.
    Bytes der;
  } cases[] = {
      {dt(2024, 1, 1), dt(2049, 12, 31, 23, 59, 59),
       cat({{0x30, 0x1E}, ascii(0x17, "240101000000Z"), ascii(0x17, "491231235959Z")})},
      {dt(2049, 12, 31, 23, 59, 59), dt(2050, 1, 1),
       cat({{0x30, 0x20}, ascii(0x17, "491231235959Z"), ascii(0x18, "20500101000000Z")})},
      {dt(1949, 12, 31, 23, 59, 59), dt(9999, 12, 31, 23, 59, 59),
       cat({{0x30, 0x22}, ascii(0x18, "19491231235959Z"), ascii(0x18, "99991231235959Z")})},
      {dt(1950, 1, 1), dt(2050, 1, 1),
       cat({{0x30, 0x20}, ascii(0x17, "500101000000Z"), ascii(0x18, "20500101000000Z")})},
  };
  for (const auto& c : cases) {
    expectWrites(
        [&](Bytes& o, int32_t& n) {
          encodeValidity({c.notBefore, c.notAfter}, o, n, 0);
        },
        c.der, iso(c.notAfter));
    Tvalidity back;
    EXPECT_EQ(decodeValidity(c.der, back, 0), 0);
    EXPECT_EQ(iso(back.notBefore), iso(c.notBefore));
    EXPECT_EQ(iso(back.notAfter), iso(c.notAfter));
  }
}

TEST(DerValidity, YearIsTakenInUtc) {
  ScopedTimeZone zone("Europe/Kyiv");
  // 2050-01-01 01:00 in Kyiv is still 2049 in UTC, so UTCTime.
  Bytes out;
  int32_t count = 0;
  encodeValidity({dt(2024, 1, 1), dt(2050, 1, 1, 1)}, out, count, 0);
  const Bytes expected =
      cat({{0x30, 0x1E}, ascii(0x17, "231231220000Z"), ascii(0x17, "491231230000Z")});
  EXPECT_EQ(out, expected);
  // Two header bytes plus two UTCTime elements of 15 bytes. A choice made on the local year would
  // have given 34.
  EXPECT_EQ(count, 32);
}

TEST(DerValidity, ReaderResults) {
  ScopedTimeZone zone("UTC");
  const Bytes good = ascii(0x17, "240101000000Z");
  const Bytes bad = ascii(0x17, "240230000000Z");
  const Bytes wrongTag = ascii(0x04, "240101000000Z");
  // The length is a single byte, which is enough because two time elements come to at most 34
  // bytes.
  auto seq = [](const Bytes& a, const Bytes& b) {
    return cat({{0x30, static_cast<uint8_t>(a.size() + b.size())}, a, b});
  };
  Tvalidity v;
  EXPECT_EQ(decodeValidity(seq(good, good), v, 0), 0);
  EXPECT_EQ(decodeValidity(seq(good, bad), v, 0), 6);
  EXPECT_EQ(decodeValidity(seq(wrongTag, good), v, 0), 5);
  // The codes of the two times are combined with a bitwise OR, so 5 | 6 gives 7. That equals the
  // code for a wrong outer tag, and a caller cannot tell the two apart.
  EXPECT_EQ(decodeValidity(seq(wrongTag, bad), v, 0), 5 | 6);
  Bytes notSeq = seq(good, good);
  notSeq[0] = 0x31;
  EXPECT_EQ(decodeValidity(notSeq, v, 0), 7);
  // The leading EE is outside the element and is skipped by start position 1.
  const Bytes shifted = cat({{0xEE}, seq(good, ascii(0x18, "20991231235959Z"))});
  EXPECT_EQ(decodeValidity(shifted, v, 1), 0);
  EXPECT_EQ(iso(v.notAfter), "2099-12-31 23:59:59.000");
}

// The instant forms never consult the zone: in Kyiv's repeated hour of 27 October 2024 (00:00
// to 01:00 UTC and 01:00 to 02:00 UTC both read 03:00-04:00 locally) each instant reads and
// writes back as itself, where a local reading would take 01:30 UTC for 00:30.
TEST(DerTime, InstantsAreTheSameInEveryZone) {
  for (const char* zone : {"Europe/Kyiv", "America/New_York", "UTC"}) {
    SCOPED_TRACE(zone);
    ScopedTimeZone tz(zone);
    for (const char* text : {"241027003000Z", "241027013000Z", "491231235959Z", "500101000000Z"}) {
      TDateTime t = 0;
      ASSERT_EQ(decodeUTCTimeInstant(ascii(0x17, text), t, 0), 0);
      // The value is formatted without any conversion, so matching text in each zone shows that it
      // holds UTC and not local time.
      EXPECT_EQ(formatDateTime("yymmddhhnnss", t) + "Z", text);
      DerBuilder b;
      addTimeInstant(b, t);
      Bytes out;
      ASSERT_TRUE(b.finish(out));
      // 2049 stays a UTCTime; UTC years from 2050 on are GeneralizedTime.
      EXPECT_EQ(out, ascii(0x17, text));
    }
    TDateTime g = 0;
    ASSERT_EQ(decodeGeneralizedTimeInstant(ascii(0x18, "20501027013000Z"), g, 0), 0);
    DerBuilder b;
    addTimeInstant(b, g);
    Bytes out;
    ASSERT_TRUE(b.finish(out));
    EXPECT_EQ(out, ascii(0x18, "20501027013000Z"));
    // The tag is tested with otherwise valid digits and gives 5; the next line has the right tag
    // but 30 February and gives 6.
    EXPECT_EQ(decodeUTCTimeInstant(ascii(0x18, "241027013000Z"), g, 0), 5);
    EXPECT_EQ(decodeGeneralizedTimeInstant(ascii(0x18, "20240230013000Z"), g, 0), 6);

    const Bytes repeated =
        cat({{0x30, 0x1E}, ascii(0x17, "241027003000Z"), ascii(0x17, "241027013000Z")});
    UtcValidity v;
    ASSERT_EQ(decodeValidityUTC(repeated, v, 0), 0);
    // Read as local time in Kyiv, both ends would be 03:30 and the period would look empty; as
    // instants they stay one hour apart.
    EXPECT_LT(v.notBefore, v.notAfter);
    expectWrites([&](Bytes& o, int32_t& n) { encodeValidityUTC(v, o, n, 0); }, repeated,
                 "validity");
  }
}

TEST(DerOid, X690Examples) {
  struct Case {
    const char* oid;
    // The first two arcs share one number, 40 times the first plus the second, written in base 128
    // with the high bit set on all but the last byte. For 2.100 that is 180, or 81 34. 2.47 gives
    // 127 and fits in one byte, while 2.48 gives 128 and needs 81 00.
    const char* der;
  } cases[] = {
      {"2.5.29.14", "06 03 55 1D 0E"},
      {"1.2.840.113549.1.1.1", "06 09 2A 86 48 86 F7 0D 01 01 01"},
      {"2.100.3", "06 03 81 34 03"},
      {"2.999.3", "06 03 88 37 03"},
      {"1.2.804.2.1.1.1.1.3.1.1", "06 0B 2A 86 24 02 01 01 01 01 03 01 01"},
      {"0.9.2342.19200300.100.1.1", "06 0A 09 92 26 89 93 F2 2C 64 01 01"},
      {"1.3.0.127.128.16384", "06 08 2B 00 7F 81 00 81 80 00"},
      {"1.2.4294967295", "06 06 2A 8F FF FF FF 7F"},
      {"2.47.1", "06 02 7F 01"},
      {"2.48.1", "06 03 81 00 01"},
  };
  for (const auto& c : cases) {
    const Bytes der = fromHex(c.der);
    expectWrites([&](Bytes& o, int32_t& n) { encodeOID(c.oid, o, n, 0); }, der, c.oid);
    std::string back = "x";
    EXPECT_EQ(decodeOID(der, back, 0), 0) << c.der;
    EXPECT_EQ(back, c.oid);
  }
}

TEST(DerOid, WriterRefusals) {
  // Besides malformed text, the list covers the numeric limits: at least three arcs, a first arc
  // of at most 2, a second arc below 40 under arc 1, and no arc above 4294967295.
  for (const char* oid : {"", "1", "1.2", "1.2.", ".1.2", "1..2", "1.2.x", "1.2.-3", "3.1.1",
                          "1.40.1", "1.2.4294967296", "1.2.3 ", "+1.2.3"}) {
    Bytes out{0xAA};
    int32_t count = 9;
    encodeOID(oid, out, count, 0);
    EXPECT_EQ(count, 0) << oid;
    // A refused OID must not leave a partial element in the buffer.
    EXPECT_EQ(out, Bytes{0xAA}) << oid;
  }
}

// Every reader fixture, cut short at every length, must fail with the reader's own code.
TEST(DerReaders, EveryTruncatedPrefixFails) {
  ScopedTimeZone zone("UTC");
  struct Fixture {
    const char* name;
    Bytes der;
    // The lambdas below keep the decoded value to themselves and return only the code, so readers
    // with different output types fit in one table.
    std::function<int32_t(std::span<const uint8_t>)> read;
    int32_t emptyCode;  // nothing at all, not even a tag
    int32_t cutCode;    // tag there, the rest cut short; 0 = any non-zero code
  };
  auto u32 = [](std::span<const uint8_t> b) {
    uint32_t v;
    return decodeUnsignedInteger(b, v, 0);
  };
  auto s32 = [](std::span<const uint8_t> b) {
    int32_t v;
    return decodeInteger(b, v, 0);
  };
  auto bigr = [](std::span<const uint8_t> b) {
    TBigInt v;
    return decodeBigInteger(b, v, 0);
  };
  auto str = [](std::span<const uint8_t> b) {
    std::u16string v;
    return decodeString(b, v, 0);
  };
  auto utc = [](std::span<const uint8_t> b) {
    TDateTime v;
    return decodeUTCTime(b, v, 0);
  };
  auto gen = [](std::span<const uint8_t> b) {
    TDateTime v;
    return decodeGeneralizedTime(b, v, 0);
  };
  auto val = [](std::span<const uint8_t> b) {
    Tvalidity v;
    return decodeValidity(b, v, 0);
  };
  auto oid = [](std::span<const uint8_t> b) {
    std::string v;
    return decodeOID(b, v, 0);
  };
  const Bytes validity =
      cat({{0x30, 0x20}, ascii(0x17, "491231235959Z"), ascii(0x18, "20500101000000Z")});
  // 300 is 0x012C, so this string has a two-byte length and the cuts also fall inside the length
  // field.
  const Bytes longString = cat({{0x0C, 0x82, 0x01, 0x2C}, repeat(300, 'a')});
  const Bytes longBig = cat({{0x02, 0x81, 0xC8}, repeat(200, 0x7F)});
  const Fixture fixtures[] = {
      {"uint", fromHex("02 05 00 FF FF FF FF"), u32, 7, 7},
      {"int", fromHex("02 04 01 02 03 04"), s32, 7, 7},
      {"big", fromHex("02 09 00 80 00 00 00 00 00 00 01"), bigr, -1, -1},
      {"big 0x82", fromHex("02 82 00 03 01 02 03"), bigr, -1, -1},
      {"big 0x81", longBig, bigr, -1, -1},
      {"printable", fromHex("13 03 41 42 43"), str, 1, 3},
      {"utf8 0x82", longString, str, 1, 3},
      {"utf8 0x81", fromHex("0C 81 02 C3 A9"), str, 1, 3},
      {"utctime", ascii(0x17, "491231235959Z"), utc, 5, 6},
      {"generalized", ascii(0x18, "20500101000000Z"), gen, 5, 6},
      {"validity", validity, val, 7, 0},
      {"oid", fromHex("06 0B 2A 86 24 02 01 01 01 01 03 01 01"), oid, 1, 1},
      {"oid 0x81", fromHex("06 81 03 55 1D 0E"), oid, 1, 1},
  };
  for (const auto& f : fixtures) {
    // The whole fixture must be readable first; otherwise its prefixes would fail for a reason
    // other than the cut.
    ASSERT_EQ(f.read(f.der), 0) << f.name;
    for (std::size_t n = 0; n < f.der.size(); ++n) {
      // A copy of exactly n bytes, so a read past it is caught by the sanitizers too.
      const Bytes prefix(f.der.begin(), f.der.begin() + static_cast<std::ptrdiff_t>(n));
      const int32_t rc = f.read(prefix);
      if (n == 0) {
        EXPECT_EQ(rc, f.emptyCode) << f.name;
      } else if (f.cutCode != 0) {
        EXPECT_EQ(rc, f.cutCode) << f.name << " cut at " << n;
      } else {
        // Only the validity fixture gets here: its code depends on which part the cut damages, so
        // any failure is accepted.
        EXPECT_NE(rc, 0) << f.name << " cut at " << n;
      }
    }
  }
}

// Arbitrary bytes at arbitrary positions never crash a reader or read outside the input.
TEST(DerReaders, ArbitraryInputIsSafe) {
  ScopedTimeZone zone("UTC");
  // The fixed seed makes every run produce the same inputs, so a failing round can be repeated.
  uint32_t state = 12345;
  auto next = [&] {
    state = state * 1103515245u + 12345u;
    return static_cast<uint8_t>(state >> 16);
  };
  const uint8_t tags[] = {0x02, 0x06, 0x0C, 0x13, 0x17, 0x18, 0x30};
  for (int round = 0; round < 20000; ++round) {
    Bytes b(next() % 24);
    for (auto& x : b) x = next();
    // About half of the non-empty inputs start with a known tag; with purely random bytes the
    // readers would nearly always stop at the tag check.
    if (!b.empty() && (next() & 1)) b[0] = tags[next() % sizeof(tags)];
    // The length byte is often set between 0 and the buffer size plus 3, close to the true size on
    // either side, where a bounds mistake would show.
    if (b.size() > 1 && (next() & 1)) b[1] = static_cast<uint8_t>(next() % (b.size() + 4));
    // The start can equal the size, which leaves nothing to read, but does not go beyond it.
    const std::size_t start = b.empty() ? 0 : next() % (b.size() + 1);
    // The results are thrown away, since the test only requires that each call returns without a
    // bad access.
    uint32_t u;
    int32_t s;
    TBigInt big;
    std::u16string text;
    TDateTime t;
    Tvalidity v;
    std::string oid;
    (void)decodeUnsignedInteger(b, u, start);
    (void)decodeInteger(b, s, start);
    (void)decodeBigInteger(b, big, start);
    (void)decodeString(b, text, start);
    (void)decodeUTCTime(b, t, start);
    (void)decodeGeneralizedTime(b, t, start);
    (void)decodeValidity(b, v, start);
    (void)decodeOID(b, oid, start);
  }
}

}  // namespace
}  // namespace pkit::der
