/*
 * Checks single certificate extensions and the list that holds them, mostly by comparing exact DER
 * bytes. Values are passed around as whole OCTET STRINGs, header included, from constructor to
 * encoder to reader and back. A small sample subclass shows how a typed extension builds its
 * value, decodes it and survives copying. The list tests then cover order, duplicate OIDs,
 * out-of-range indices and the unknown-OID groups, which are filled by decoding and not by adding
 * entries.
 */
#include "der/extension.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "der/extension_list.h"
#include "support/test_support.h"

namespace pkit::der {
namespace {

using test::Bytes;
using test::fromHex;

template <typename F>
void expectExtensionError(F&& f) {
  // Both the exception type and its message are checked, so a refusal raised by some other layer
  // does not pass.
  test::expectMessage<extensionexception>(std::forward<F>(f), kExtensionError);
}

Bytes encodeOf(const TX509basicExtension& ext) {
  Bytes out;
  // An encoder that leaves count alone makes the resize below throw, since -1 cast to size_t is
  // far beyond what a vector can hold.
  int32_t count = -1;
  ext.encode(out, count, 0);
  out.resize(static_cast<std::size_t>(count));
  return out;
}

Bytes encodeOf(const TX509Extensions& list) {
  Bytes out;
  int32_t count = -1;
  list.getEncoded(out, count, 0);
  out.resize(static_cast<std::size_t>(count));
  return out;
}

const Bytes kEmptySequenceValue = fromHex("04 02 30 00");

TEST(Extension, WriterLeavesOutFalseCriticality) {
  const TX509basicExtension critical(kOidBasicConstraints, true, kEmptySequenceValue);
  // The content is 5 bytes of OID, 3 of BOOLEAN and 4 of value, hence 0C. Without the BOOLEAN,
  // which DER omits when it equals the default FALSE, it is 09.
  EXPECT_EQ(encodeOf(critical), fromHex("30 0C 06 03 55 1D 13 01 01 FF 04 02 30 00"));
  const TX509basicExtension plain(kOidBasicConstraints, false, kEmptySequenceValue);
  EXPECT_EQ(encodeOf(plain), fromHex("30 09 06 03 55 1D 13 04 02 30 00"));
}

TEST(Extension, ValueRangeFromStart) {
  const Bytes buffer = fromHex("AA BB 04 02 30 00 CC");
  // The last two arguments are length, then start: 4 bytes from offset 2, which skips AA BB and
  // leaves out CC.
  const TX509basicExtension ext(kOidBasicConstraints, true, buffer, 4, 2);
  EXPECT_EQ(Bytes(ext.value().begin(), ext.value().end()), kEmptySequenceValue);
  // Six bytes from offset 2 would end at 8 in a 7-byte buffer. The next line tries a negative
  // length.
  expectExtensionError([&] { TX509basicExtension(kOidBasicConstraints, true, buffer, 6, 2); });
  expectExtensionError([&] { TX509basicExtension(kOidBasicConstraints, true, buffer, -1, 0); });
  expectExtensionError([&] { TX509basicExtension("1.2", true, buffer); });
}

TEST(Extension, ReaderTakesWholeOctetString) {
  // The leading 77 belongs to no element and is there to show that reading begins at the given
  // offset.
  const Bytes der = fromHex("77 30 0C 06 03 55 1D 13 01 01 FF 04 02 30 00");
  const TX509basicExtension ext(der, 1);
  EXPECT_EQ(ext.oid(), "2.5.29.19");
  EXPECT_TRUE(ext.criticalty());
  EXPECT_EQ(ext.extsize(), 4);
  Bytes value(2, 0xEE);
  // Copying starts at offset 1 and grows the 2-byte buffer to 5, leaving the EE in front
  // untouched. The result is the number of bytes copied, not the new size.
  EXPECT_EQ(ext.getValue(value, 1), 4);
  EXPECT_EQ(value, fromHex("EE 04 02 30 00"));
  const TX509basicExtension copy(ext);
  EXPECT_EQ(encodeOf(copy), Bytes(der.begin() + 1, der.end()));
}

TEST(Extension, ReaderRefusals) {
  // Apart from the case about the outer length, each SEQUENCE length matches its content, so the
  // refusal comes from the fault named beside it.
  for (const char* hex : {
           "30 0B 06 03 55 1D 13 01 01 FF 03 01 00",     // value not an OCTET STRING
           "30 0C 06 03 55 1D 13 01 01 00 04 02 30 00",  // explicit FALSE
           "31 09 06 03 55 1D 13 04 02 30 00",           // not a SEQUENCE
           "30 07 04 02 30 00 04 01 00",                 // no OID
           "30 09 06 03 55 1D 13 04 03 30 00",           // value running past the SEQUENCE
           "30 0A 06 03 55 1D 13 04 02 30 00",           // SEQUENCE running past the input
           "30 06 06 01 2A 04 01 00",  // two-arc OID the writer could not write back
       }) {
    SCOPED_TRACE(hex);
    expectExtensionError([&] { TX509basicExtension(fromHex(hex), 0); });
  }
}

TEST(Extension, LongValueUsesTwoByteLength) {
  Bytes value = {0x04, 0x82, 0x01, 0x28};  // 296 bytes of content, 300 in all
  value.resize(300, 0x5A);
  const TX509basicExtension ext("1.2.3.4", false, value);
  const Bytes der = encodeOf(ext);
  // The content is 5 bytes of OID and 300 of value, 305 or 0x0131, which needs the two-byte length
  // form.
  EXPECT_EQ(Bytes(der.begin(), der.begin() + 4), fromHex("30 82 01 31"));
  const TX509basicExtension back(der, 0);
  EXPECT_EQ(back.extsize(), 300);
  EXPECT_EQ(encodeOf(back), der);
}

TEST(Extension, ValuesAbove64KiBRoundTrip) {
  // The writer's shortest form takes three length bytes here; the readers take it back.
  Bytes value = {0x04, 0x83, 0x01, 0x11, 0x70};
  // The length bytes 01 11 70 are 70000, and the 5 header bytes come on top, which gives the 70005
  // expected below.
  value.resize(5 + 70000, 0x33);
  TX509Extensions list;
  list.setExtension(TX509basicExtension("1.2.3.4", true, value));
  const Bytes der = encodeOf(list);
  EXPECT_EQ(Bytes(der.begin(), der.begin() + 2), fromHex("30 83"));
  const TX509Extensions back(der, 0);
  EXPECT_EQ(back.getExtensionValueLen("1.2.3.4"), 70005);
  EXPECT_EQ(encodeOf(back), der);
}

TEST(Extension, GenericText) {
  const TX509basicExtension ext(kOidBasicConstraints, true, kEmptySequenceValue);
  EXPECT_EQ(ext.toString(),
            u"Розширення\r\nоб'єктний ідентифікатор: 2.5.29.19\r\nкритичність: true\r\n"
            u"значення: 04 02 30 00 \r\n");
}

TEST(Extension, KnownTable) {
  EXPECT_EQ(findKnownExtension("2.5.29.35"), 0);
  EXPECT_EQ(findKnownExtension("1.2.804.2.1.1.1.11.1.4.11.1"), 35);
  EXPECT_EQ(findKnownExtension("2.5.29.16"), -1);
  // The trailing space shows that the match is exact, with no trimming.
  EXPECT_EQ(findKnownExtension("2.5.29.19 "), -1);
  // Looking up each table entry must give its own index, so an OID listed twice would fail at one
  // of its two places.
  for (std::size_t i = 0; i < kKnownExtensionCount; ++i)
    EXPECT_EQ(findKnownExtension(kKnownExtensions[i]), static_cast<int32_t>(i));
}

// The shape every typed extension class follows.
class TX509Sample : public TX509basicExtension {
 public:
  // The base gets the OID and criticality first, then buildValue turns the builder's output into
  // the value and adds the OCTET STRING header around it.
  explicit TX509Sample(uint64_t n) : TX509basicExtension("1.2.3.4.5", false), fn(n) {
    buildValue([&](DerBuilder& b) { b.element(kTagSequence, [&] { b.addUnsignedInteger(n); }); });
  }
  TX509Sample(std::span<const uint8_t> value, std::size_t start)
      : TX509basicExtension("1.2.3.4.5", false) {
    // The reader returned here is already past the OCTET STRING header, so the first byte to
    // expect is the SEQUENCE tag.
    DerReader content = takeValue(value, start);
    uint64_t n = 0;
    // The SEQUENCE length is skipped unread and the INTEGER must be one byte long. The sample with
    // 5 can be read back, but the one with 200, written as 02 02 00 C8, cannot.
    if (!content.expectByte(kTagSequence) || !content.skip(1) || !content.expectByte(kTagInteger) ||
        !content.expectByte(1) || !content.readUint(1, n))
      raiseExtensionError();
    fn = n;
  }
  std::u16string toString() const override {
    return textHeading(u"Приклад\r\n") + decimalText(static_cast<int64_t>(fn));
  }
  std::unique_ptr<TX509basicExtension> clone() const override {
    // Copying as the derived type keeps the overridden toString, which a base copy would lose.
    return std::make_unique<TX509Sample>(*this);
  }
  uint64_t n() const { return fn; }

 private:
  uint64_t fn;
};

TEST(Extension, SubclassPattern) {
  const TX509Sample sample(200);
  EXPECT_EQ(Bytes(sample.value().begin(), sample.value().end()),
            fromHex("04 06 30 04 02 02 00 C8"));
  const TX509Sample small(5);
  const TX509Sample back(small.value(), 0);
  EXPECT_EQ(back.n(), 5u);
  const std::unique_ptr<TX509basicExtension> copy = back.clone();
  EXPECT_EQ(copy->toString(),
            u"Приклад\r\nоб'єктний ідентифікатор: 1.2.3.4.5\r\nкритичність: false\r\n5");

  TX509Extensions list;
  list.setExtension(small);
  // The list keeps a plain base copy: its text is the generic one.
  EXPECT_EQ(list.getExtensionAt(0)->toString().substr(0, 12), u"Розширення\r\n");
  // Typed data is recovered by decoding the stored value again, because the list's copy has no fn.
  const TX509Sample typed(list.findExtension("1.2.3.4.5")->value(), 0);
  EXPECT_EQ(typed.n(), 5u);
}

// ---- the list ----

TEST(ExtensionList, UnknownCriticalKeptAndWrittenBack) {
  // The two entries take 14 and 12 bytes with their headers, 26 or 1A in all. The second has an
  // empty OCTET STRING, which is still a valid value.
  const Bytes der = fromHex(
      "30 1A"
      " 30 0C 06 03 55 1D 13 01 01 FF 04 02 30 00"
      " 30 0A 06 03 2A 03 04 01 01 FF 04 00");
  const TX509Extensions list(der, 0);
  EXPECT_EQ(list.size(), 2);
  EXPECT_EQ(list.unknowncriticalsize(), 1);
  EXPECT_EQ(list.unknownnoncritical(), 0);
  EXPECT_EQ(list.getUnknownCriticalOID(0), "1.2.3.4");
  EXPECT_EQ(list.getUnknownCriticalOID(1), "");
  EXPECT_EQ(list.getUnknownCriticalOID(-1), "");
  EXPECT_EQ(encodeOf(list), der);
  const TX509Extensions copy(list);
  EXPECT_EQ(copy.getUnknownCriticalOID(0), "1.2.3.4");
  EXPECT_EQ(encodeOf(copy), der);
}

TEST(ExtensionList, EmptyListWritesNothing) {
  const TX509Extensions list;
  // The buffer starts with content to show that an empty list sets count to 0 and leaves the
  // buffer alone.
  Bytes out = {1, 2};
  int32_t count = -1;
  list.getEncoded(out, count, 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(out, (Bytes{1, 2}));
}

TEST(ExtensionList, LookupsAndDelete) {
  TX509Extensions list;
  list.setExtension(TX509basicExtension("1.2.3.1", false, fromHex("04 01 01")));
  list.setExtension(TX509basicExtension("1.2.3.2", true, fromHex("04 01 02")));
  // Adding an OID that is already there appends a second entry and does not replace the first.
  list.setExtension(TX509basicExtension("1.2.3.1", true, fromHex("04 02 03 03")));
  EXPECT_EQ(list.unknowncriticalsize(), 0);  // filled only by decoding
  EXPECT_EQ(list.getExtPos("1.2.3.1"), 0);   // first entry wins
  EXPECT_FALSE(list.getExtensionCriticaltyat("1.2.3.1"));
  EXPECT_TRUE(list.getExtensionCriticaltyat("1.2.3.2"));
  // A missing OID also answers false, so this call alone cannot tell absent from non-critical.
  EXPECT_FALSE(list.getExtensionCriticaltyat("9.9.9"));
  EXPECT_EQ(list.getExtensionValueLen("1.2.3.1"), 3);
  EXPECT_EQ(list.getExtensionValueLen("9.9.9"), 0);
  Bytes out;
  EXPECT_EQ(list.getExtensionValue("1.2.3.2", out), 3);
  EXPECT_EQ(out, fromHex("04 01 02"));
  EXPECT_EQ(list.getExtensionValueAt(2, out), 4);
  EXPECT_EQ(out, fromHex("04 02 03 03"));
  EXPECT_EQ(list.getExtensionValueAt(3, out), 0);
  EXPECT_EQ(list.getExtensionValueAt(-1, out), 0);
  EXPECT_EQ(list.getExtensionValueLenAt(-1), 0);
  EXPECT_EQ(list.getExtensionAt(-1), nullptr);
  EXPECT_EQ(list.getExtensionAt(3), nullptr);

  // Deleting at an index outside the list does nothing: 3 is one past the last entry.
  list.deleteExtension(3);
  list.deleteExtension(-1);
  EXPECT_EQ(list.size(), 3);
  list.deleteExtension(0);
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(list.getExtensionAt(0)->oid(), "1.2.3.2");
  EXPECT_EQ(list.getExtensionAt(1)->extsize(), 4);
  // With the first duplicate gone, the later one is now found, moved down from index 2 to 1.
  EXPECT_EQ(list.getExtPos("1.2.3.1"), 1);
}

TEST(ExtensionList, HeaderForms) {
  // One entry of 200 bytes: 3 header bytes, 5 of OID, a value of 192.
  Bytes value = {0x04, 0x81, 0xBD};
  // 0xBD is 189, plus 3 header bytes makes 192. With the OID and entry header that is 200, or C8,
  // and the list's own 3 header bytes bring the total to 203.
  value.resize(192, 0x11);
  TX509Extensions list;
  list.setExtension(TX509basicExtension("1.2.3.4", false, value));
  const Bytes der = encodeOf(list);
  ASSERT_GE(der.size(), 3u);
  EXPECT_EQ(Bytes(der.begin(), der.begin() + 3), fromHex("30 81 C8"));
  EXPECT_EQ(der.size(), 203u);
}

TEST(ExtensionList, Refusals) {
  for (const char* hex : {
           "31 00",                                   // not a SEQUENCE
           "30 05 31 03 06 01 00",                    // entry not a SEQUENCE
           "30 0B 30 09 06 03 55 1D 13 04 02 30",     // entry running past the list
           "30 0C 30 0A 06 03 55 1D 13 03 03 30 00",  // malformed entry
       }) {
    SCOPED_TRACE(hex);
    expectExtensionError([&] { TX509Extensions(fromHex(hex), 0); });
  }
  // An empty SEQUENCE is accepted on reading although an empty list writes no bytes, so this input
  // does not round-trip.
  const TX509Extensions empty(fromHex("30 00"), 0);
  EXPECT_EQ(empty.size(), 0);
}

}  // namespace
}  // namespace pkit::der
