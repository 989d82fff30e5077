/*
 * Checks that DerBuilder produces exact DER for nested elements, integers and object identifiers,
 * with the shortest length form wherever it computes the length itself. Content is appended inside
 * element() or between open and close, and finish or finishAt hands over the result. A failure
 * sticks: later additions write nothing and finishing returns false, so callers can test once at
 * the end.
 */
#include "der/builder.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace pkit::der {
namespace {

using test::Bytes;
using test::fromHex;

// Records a failed finish without stopping the test; the comparison that follows then shows what
// came out.
Bytes built(DerBuilder& b) {
  Bytes out;
  EXPECT_TRUE(b.finish(out));
  return out;
}

// Lengths add up from the inside: 3 + 3 = 6 for the inner SEQUENCE, 8 for the OCTET STRING, and 5
// + 10 = 15 = 0x0F for the outer one.
TEST(DerBuilder, NestedElementsGetShortestLengths) {
  DerBuilder b;
  b.element(kTagSequence, [&] {
    b.addOid("2.5.29.19");
    b.element(kTagOctetString, [&] {
      b.element(kTagSequence, [&] {
        b.addBoolean(true);
        b.addUnsignedInteger(uint64_t{0});
      });
    });
  });
  EXPECT_EQ(built(b), fromHex("30 0F 06 03 55 1D 13 04 08 30 06 01 01 FF 02 01 00"));
}

// The sizes sit on both sides of each change of form: 127 still fits one length byte, 128 needs 81
// 80, 256 needs 82 and 65536 needs 83.
TEST(DerBuilder, LengthFormsAtTheirBoundaries) {
  struct Case {
    std::size_t content;
    Bytes header;
  };
  const Case cases[] = {
      {0, fromHex("04 00")},
      {127, fromHex("04 7F")},
      {128, fromHex("04 81 80")},
      {255, fromHex("04 81 FF")},
      {256, fromHex("04 82 01 00")},
      {65535, fromHex("04 82 FF FF")},
      {65536, fromHex("04 83 01 00 00")},
      {70000, fromHex("04 83 01 11 70")},
  };
  for (const Case& c : cases) {
    const Bytes content(c.content, 0xA5);
    // The same element written whole and by open/close, both inside a SEQUENCE.
    DerBuilder whole, nested;
    whole.addOctetString(content);
    nested.element(kTagOctetString, [&] { nested.addRaw(content); });
    const Bytes a = built(whole), n = built(nested);
    ASSERT_EQ(a, n) << c.content;
    // The size must hold before the header is cut out below, otherwise the iterator range could
    // pass the end.
    ASSERT_EQ(a.size(), c.header.size() + c.content) << c.content;
    EXPECT_EQ(Bytes(a.begin(), a.begin() + c.header.size()), c.header) << c.content;
  }
}

// The inner content is 70000 = 0x11170 bytes. Its five-byte header counts towards the outer
// length, which is 70005 = 0x11175.
TEST(DerBuilder, SeventyThousandByteOctetStringInsideASequence) {
  const Bytes content(70000, 0x5A);
  DerBuilder b;
  b.element(kTagSequence, [&] { b.addOctetString(content); });
  const Bytes out = built(b);
  // 30 83 01 11 75 | 04 83 01 11 70 | content
  ASSERT_EQ(out.size(), 5u + 5u + 70000u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 10), fromHex("30 83 01 11 75 04 83 01 11 70"));
  EXPECT_EQ(out.back(), 0x5A);
}

TEST(DerBuilder, ThreeHundredByteSecretInteger) {
  Bytes magnitude(300);
  // The values wrap after 0xFF, but the first byte is 0x80, so the sign pad is needed. The last
  // one is 0x80 + 299 = 427, stored as 0xAB.
  for (std::size_t i = 0; i < magnitude.size(); ++i) magnitude[i] = static_cast<uint8_t>(0x80 + i);
  DerBuilder b = DerBuilder::secret();
  b.addUnsignedInteger(magnitude);
  SecureBytes out;
  ASSERT_TRUE(b.finish(out));
  // Top bit set: a 00 pad, so 301 content bytes in the 0x82 form.
  ASSERT_EQ(out.size(), 4u + 301u);
  EXPECT_EQ(Bytes(out.data(), out.data() + 5), fromHex("02 82 01 2D 00"));
  EXPECT_EQ(out[5], 0x80);
  EXPECT_EQ(out[out.size() - 1], static_cast<uint8_t>(0x80 + 299));
}

// Empty and all-zero magnitudes become a single 00, surplus leading zeros are dropped, and a 00 is
// put in front when the top bit is set, so the number stays positive.
TEST(DerBuilder, IntegerForms) {
  struct Case {
    Bytes magnitude;
    Bytes der;
  };
  const Case cases[] = {
      {{}, fromHex("02 01 00")},
      {fromHex("00 00"), fromHex("02 01 00")},
      {fromHex("7F"), fromHex("02 01 7F")},
      {fromHex("80"), fromHex("02 02 00 80")},
      {fromHex("00 00 01 02"), fromHex("02 02 01 02")},
      {fromHex("FF FF FF FF"), fromHex("02 05 00 FF FF FF FF")},
  };
  for (const Case& c : cases) {
    DerBuilder b;
    b.addUnsignedInteger(c.magnitude);
    EXPECT_EQ(built(b), c.der) << test::toHex(c.magnitude);
  }
  DerBuilder b;
  // 16909060 is 0x01020304, which shows the byte order. The second call replaces the INTEGER tag
  // by 80 and keeps the content rules.
  b.addUnsignedInteger(uint64_t{16909060});
  b.addUnsignedInteger(uint64_t{5}, contextTag(0));
  EXPECT_EQ(built(b), fromHex("02 04 01 02 03 04 80 01 05"));
}

TEST(DerBuilder, CapacityIsNeverPassed) {
  // 04 03 xx xx xx is five bytes: capacity 5 fits, 4 refuses.
  const Bytes three(3, 1);
  DerBuilder fits(DerBuilder::Storage::Plain, 5);
  fits.addOctetString(three);
  EXPECT_EQ(built(fits).size(), 5u);

  DerBuilder tight(DerBuilder::Storage::Plain, 4);
  tight.addOctetString(three);
  EXPECT_FALSE(tight.ok());
  EXPECT_LE(tight.size(), 4u);
  // A preset byte shows that a failed finish leaves the caller's buffer untouched.
  Bytes out = {9};
  EXPECT_FALSE(tight.finish(out));
  EXPECT_EQ(out, Bytes{9});

  // A length that grows to the long form on close must fit too: 128 content bytes need a
  // three-byte header, so 130 + 1 bytes do not fit in 130.
  const Bytes big(128, 2);
  DerBuilder longForm(DerBuilder::Storage::Secret, 130);
  longForm.element(kTagSequence, [&] { longForm.addRaw(big); });
  EXPECT_FALSE(longForm.ok());
  DerBuilder exact(DerBuilder::Storage::Secret, 131);
  exact.element(kTagSequence, [&] { exact.addRaw(big); });
  EXPECT_EQ(built(exact).size(), 131u);
}

TEST(DerBuilder, MisuseFailsInsteadOfWritingBadDer) {
  DerBuilder unbalanced;
  unbalanced.close();
  EXPECT_FALSE(unbalanced.ok());

  DerBuilder stillOpen;
  stillOpen.open(kTagSequence);
  Bytes out;
  EXPECT_FALSE(stillOpen.finish(out));

  // Refused are fewer than three arcs, an empty arc, a first arc above 2, a second arc above 39
  // under 1, a non-digit, and 4294967296 = 2^32, one past the 32-bit range.
  for (const char* bad : {"1.2", "", "1..2.3", "3.1.2", "1.40.1", "1.2.x", "1.2.4294967296"}) {
    DerBuilder b;
    b.addOid(bad);
    EXPECT_FALSE(b.ok()) << bad;
    EXPECT_FALSE(isValidOid(bad)) << bad;
  }
  DerBuilder later;
  later.addOid("1.2");
  later.addNull();
  EXPECT_EQ(later.size(), 0u);  // sticky: nothing after the failure is written
}

// count is the number of bytes written, not the end position. Bytes around the element survive,
// and a buffer that is too short grows, with zeros filling the gap before the offset.
TEST(DerBuilder, FinishAtPlacesOutputAndNeverShrinks) {
  DerBuilder b;
  b.addNull();
  Bytes out(10, 0xEE);
  int32_t count = -1;
  ASSERT_TRUE(b.finishAt(out, 3, count));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(out, fromHex("EE EE EE 05 00 EE EE EE EE EE"));
  Bytes small;
  ASSERT_TRUE(b.finishAt(small, 1, count));
  EXPECT_EQ(small, fromHex("00 05 00"));
}

TEST(DerBuilder, RetaggingKeepsTheLengthBytes) {
  // A non-minimal length (81 03) stays as it came; only the tag changes.
  DerBuilder b;
  b.addRetagged(contextConstructed(0), fromHex("31 81 03 02 01 05"));
  EXPECT_EQ(built(b), fromHex("A0 81 03 02 01 05"));
  DerBuilder empty;
  // Retagging replaces the first byte, so empty input has nothing to replace and puts the builder
  // into its failed state.
  empty.addRetagged(kTagSet, {});
  EXPECT_FALSE(empty.ok());
}

}  // namespace
}  // namespace pkit::der
