/*
 * Checks how two X.509 extensions, key usage and extended key usage, turn settings into DER and
 * back. A table of flag sets drives both directions: flags are written and compared with
 * hand-encoded hex and OpenSSL fixtures, then the same bytes are read back into flags. The
 * expected values include the outer OCTET STRING header, which is why they begin with 04 and a
 * length. The extended form is built up purpose by purpose, with its value inspected between
 * calls. Malformed input has to end in the extension exception, and the closing sweeps rely on
 * that to tell refusal from acceptance.
 */
#include "der/key_usage_extensions.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "der/extension_value_test_support.h"
#include "platform/text.h"

namespace pkit::der {
namespace {

using test::Bytes;
using test::fromHex;
using test_ext::extensionFixture;

// The callable must do the decoding itself: an object built before this call would throw outside
// the check.
template <typename F>
void expectExtensionError(F&& f) {
  test::expectMessage<extensionexception>(std::forward<F>(f), kExtensionError);
}

// Copies the bytes out, so the result stays usable after a temporary extension, such as a
// dereferenced clone, is gone.
Bytes valueOf(const TX509basicExtension& ext) {
  return Bytes(ext.value().begin(), ext.value().end());
}

using Flags = std::array<bool, 9>;

// Index i is bit i of the KeyUsage BIT STRING, counted from the most significant bit of the first
// byte. flagsOf must list its getters in this same order, or the comparisons with the table fail.
TX509keyusage makeUsage(const Flags& f) {
  return TX509keyusage(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]);
}

Flags flagsOf(const TX509keyusage& ku) {
  return {ku.isdigitalsignature(), ku.IsnonRepudiation(), ku.IskeyEncipherment(),
          ku.IsdataEncipherment(), ku.IskeyAgreement(),   ku.IskeyCertSign(),
          ku.IscrlSign(),          ku.isencipheronly(),   ku.isdecipheronly()};
}

// Flags by name, value bytes written, and the OpenSSL fixture holding the same flags.
struct UsageCase {
  Flags flags;
  const char* value;
  // Null when there is no fixture for this flag set; the hex is then the only reference.
  const char* fixture;
};

// The first row traced: bits 0, 1 and 4 give 80 + 40 + 08 = C8, whose three trailing zero bits
// make the unused count 03. Bit 8, decipherOnly, does not fit in the first byte, so those rows
// have a second byte 80 with 7 unused bits, and both lengths grow by one.
const UsageCase kUsageCases[] = {
    // digitalSignature, nonRepudiation, keyAgreement: what every request carries.
    {{1, 1, 0, 0, 1, 0, 0, 0, 0}, "04 04 03 02 03 C8", "leaf_ku"},
    {{0, 0, 0, 0, 0, 1, 1, 0, 0}, "04 04 03 02 01 06", "ca_ku"},
    {{1, 0, 0, 0, 0, 0, 0, 0, 0}, "04 04 03 02 07 80", "keyid_only_ku"},
    {{0, 0, 0, 0, 1, 0, 0, 0, 1}, "04 05 03 03 07 08 80", "decipher_ku"},
    {{0, 0, 0, 0, 1, 0, 0, 1, 0}, "04 04 03 02 00 09", "encipher_ku"},
    {{1, 1, 1, 1, 1, 1, 1, 1, 1}, "04 05 03 03 07 FF 80", "all_usages_ku"},
    {{0, 0, 0, 0, 0, 0, 0, 0, 1}, "04 05 03 03 07 00 80", nullptr},
    // No flag: written with a zero bit byte as always, not as the shorter 03 01 00.
    {{0, 0, 0, 0, 0, 0, 0, 0, 0}, "04 04 03 02 00 00", nullptr},
};

TEST(KeyUsageExtensions, LayoutAndOpenSslAgree) {
  for (const UsageCase& c : kUsageCases) {
    SCOPED_TRACE(c.value);
    const TX509keyusage ku = makeUsage(c.flags);
    EXPECT_EQ(ku.oid(), "2.5.29.15");
    EXPECT_TRUE(ku.criticalty());
    EXPECT_EQ(valueOf(ku), fromHex(c.value));
    // The size covers the whole value with its OCTET STRING header, so it is 6 for a one-byte bit
    // string.
    EXPECT_EQ(ku.extsize(), static_cast<int32_t>(fromHex(c.value).size()));
    // Reading is checked against the hand-written hex rather than the writer's output, so an error
    // shared by writer and reader cannot cancel out.
    EXPECT_EQ(flagsOf(TX509keyusage(fromHex(c.value), 0)), c.flags);
    if (c.fixture != nullptr) {
      EXPECT_EQ(valueOf(ku), extensionFixture(c.fixture));
      EXPECT_EQ(flagsOf(TX509keyusage(extensionFixture(c.fixture), 0)), c.flags);
    }
  }
}

// The reader accepts more than the writer produces. Accepted values keep their bytes as they came:
// 07 FF reads as digitalSignature alone, yet the value still ends in FF and not in 80.
TEST(KeyUsageExtensions, ReaderTakesTheBitString) {
  struct {
    const char* value;
    Flags flags;
  } cases[] = {
      {"04 03 03 01 00", {}},                                 // the empty BIT STRING
      {"04 04 03 02 07 FF", {1, 0, 0, 0, 0, 0, 0, 0, 0}},     // unused bits masked
      {"04 05 03 03 07 00 FF", {0, 0, 0, 0, 0, 0, 0, 0, 1}},  // decipherOnly from its bit
      {"04 05 03 03 00 00 00", {}},                           // a long zero string: no flags
      {"04 05 03 03 00 00 80", {0, 0, 0, 0, 0, 0, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The leading EE makes the value start at position 1, which shows that the position is
    // honoured and that the byte before it stays out of the stored value.
    const Bytes padded = test::cat({fromHex("EE"), fromHex(c.value)});
    const TX509keyusage ku(padded, 1);
    EXPECT_EQ(flagsOf(ku), c.flags);
    EXPECT_EQ(valueOf(ku), fromHex(c.value));
    EXPECT_TRUE(ku.criticalty());
  }
  // In order: wrong outer tag, wrong inner tag, BIT STRING without its unused-bit count, one
  // unused bit claimed with no bits present, a count above 7, and an inner length running past the
  // outer one.
  for (const char* bad : {"03 04 03 02 07 80", "04 04 04 02 07 80", "04 02 03 00", "04 03 03 01 01",
                          "04 04 03 02 08 80", "04 04 03 03 07 80"}) {
    SCOPED_TRACE(bad);
    expectExtensionError([&] { TX509keyusage(fromHex(bad), 0); });
  }
}

TEST(KeyUsageExtensions, CopyKeepsFlagsAndValue) {
  // Alternating flags make neighbours differ, so a copy that swapped or shifted adjacent flags
  // would show.
  const TX509keyusage ku = makeUsage({0, 1, 0, 1, 0, 1, 0, 1, 0});
  const TX509keyusage copy(ku);
  EXPECT_EQ(flagsOf(copy), flagsOf(ku));
  EXPECT_EQ(valueOf(copy), valueOf(ku));
  EXPECT_EQ(valueOf(*ku.clone()), valueOf(ku));
}

TEST(KeyUsageExtensions, ExtendedKeyUsage) {
  TX509Extendedkeyusage eku(false);
  EXPECT_EQ(eku.oid(), "2.5.29.37");
  EXPECT_FALSE(eku.criticalty());
  // Without a purpose there is no value at all, not even an empty SEQUENCE.
  EXPECT_EQ(eku.extsize(), 0);
  eku.setKeyUsage("1.3.6.1.5.5.7.3.2");
  eku.setKeyUsage("1.3.6.1.5.5.7.3.4");
  eku.setKeyUsage("1.2.804.2.1.1.1.3.9");
  EXPECT_EQ(valueOf(eku), extensionFixture("leaf_eku"));
  eku.setKeyUsage("1.3.6.1.5.5.7.3.2");  // repeats are kept; the first index is found
  EXPECT_EQ(eku.count(), 4);
  EXPECT_EQ(eku.containsUsage("1.3.6.1.5.5.7.3.2"), 0);
  EXPECT_EQ(eku.containsUsage("1.3.6.1.5.5.7.3.1"), -1);
  EXPECT_EQ(eku.getkeyusageat(3), "1.3.6.1.5.5.7.3.2");
  // An index equal to the count or below zero yields an empty string instead of an exception.
  EXPECT_EQ(eku.getkeyusageat(4), "");
  EXPECT_EQ(eku.getkeyusageat(-1), "");
  // A purpose the writer cannot write is refused and leaves the extension as it was.
  const Bytes before = valueOf(eku);
  expectExtensionError([&] { eku.setKeyUsage("clientAuth"); });
  EXPECT_EQ(eku.count(), 4);
  EXPECT_EQ(valueOf(eku), before);

  const TX509Extendedkeyusage read(extensionFixture("leaf_eku"), 0);
  // The two-argument reader marks the extension critical; the overload with a bool before the
  // position, used below, takes the criticality from the caller.
  EXPECT_TRUE(read.criticalty());
  ASSERT_EQ(read.count(), 3);
  EXPECT_EQ(read.getkeyusageat(0), "1.3.6.1.5.5.7.3.2");
  EXPECT_EQ(read.getkeyusageat(1), "1.3.6.1.5.5.7.3.4");
  EXPECT_EQ(read.getkeyusageat(2), "1.2.804.2.1.1.1.3.9");
  EXPECT_EQ(valueOf(read), extensionFixture("leaf_eku"));
  const TX509Extendedkeyusage notCritical(extensionFixture("keyid_only_eku"), false, 0);
  EXPECT_FALSE(notCritical.criticalty());
  EXPECT_EQ(notCritical.getkeyusageat(0), "1.3.6.1.5.5.7.3.1");
  const TX509Extendedkeyusage copy(read);
  EXPECT_EQ(copy.count(), 3);
  EXPECT_EQ(valueOf(copy), valueOf(read));
}

TEST(KeyUsageExtensions, ExtendedKeyUsageLongForms) {
  TX509Extendedkeyusage eku(true);
  // Each of these identifiers encodes to 8 bytes plus a 2-byte header, so 40 of them fill 400
  // bytes. The SEQUENCE header adds 4, giving 404 = 01 94 in the outer length, and the outer
  // header brings the total to 408.
  for (int i = 0; i < 40; ++i) eku.setKeyUsage("1.3.6.1.5.5.7.3." + std::to_string(i));
  const Bytes value = valueOf(eku);
  ASSERT_GT(value.size(), 256u);
  EXPECT_EQ(value[1], 0x82);  // the 0x82 form, two length bytes big-endian
  EXPECT_EQ(static_cast<std::size_t>(value[2] << 8 | value[3]) + 4, value.size());
  const TX509Extendedkeyusage read(value, 0);
  EXPECT_EQ(read.count(), 40);
  EXPECT_EQ(read.getkeyusageat(39), "1.3.6.1.5.5.7.3.39");

  // In order: wrong outer tag, a SET instead of a SEQUENCE, an element that is not an OBJECT
  // IDENTIFIER, and an identifier whose last byte has the continuation bit set and so never ends.
  for (const char* bad : {"03 05 30 03 06 01 2A", "04 05 31 03 06 01 2A", "04 05 30 03 04 01 2A",
                          "04 05 30 03 06 01 AA"}) {
    SCOPED_TRACE(bad);
    expectExtensionError([&] { TX509Extendedkeyusage(fromHex(bad), 0); });
  }
}

TEST(KeyUsageExtensions, Texts) {
  const TX509keyusage ku = makeUsage({1, 1, 1, 1, 1, 1, 1, 1, 1});
  EXPECT_EQ(textToUtf8(ku.toString()),
            "Розширення: призначення відкритого ключа\r\n"
            "об'єктний ідентифікатор: 2.5.29.15\r\n"
            "критичність: true\r\n"
            "цифровий підпис\r\n"
            "невідмовність\r\n"
            "шифрування ключа\r\n"
            "шифрування даних\r\n"
            "встановлення спільного ключа\r\n"
            "підписування сертифікатів\r\n"
            "підписування списків відклику\r\n"
            "тільки шифрування\r\n"
            "тільки розшифрування\r\n");
  // A single flag shows that unset usages leave no line behind, not even an empty one.
  EXPECT_EQ(textToUtf8(makeUsage({0, 0, 0, 0, 0, 1, 0, 0, 0}).toString()),
            "Розширення: призначення відкритого ключа\r\n"
            "об'єктний ідентифікатор: 2.5.29.15\r\n"
            "критичність: true\r\n"
            "підписування сертифікатів\r\n");
  TX509Extendedkeyusage eku(false);
  eku.setKeyUsage("1.3.6.1.5.5.7.3.2");
  eku.setKeyUsage("1.2.804.2.1.1.1.3.9");
  EXPECT_EQ(textToUtf8(eku.toString()),
            "Розширення: додаткові властивості ключа\r\n"
            "об'єктний ідентифікатор: 2.5.29.37\r\n"
            "критичність: false\r\n"
            "1.3.6.1.5.5.7.3.2\r\n"
            "1.2.804.2.1.1.1.3.9\r\n");
}

// Turns a refusal into false. Only extensionexception counts as one; a different exception escapes
// and fails the test.
bool decodes(auto&& f) {
  try {
    f();
  } catch (const extensionexception&) {
    return false;
  }
  return true;
}

TEST(KeyUsageExtensions, SweepOverFixtures) {
  for (const char* key : {"leaf_ku", "decipher_ku", "all_usages_ku"}) {
    SCOPED_TRACE(key);
    test_ext::sweep(
        extensionFixture(key), [](const Bytes& b) { return decodes([&] { TX509keyusage(b, 0); }); },
        test_ext::walksAll);
  }
  for (const char* key : {"leaf_eku", "keyid_only_eku"}) {
    SCOPED_TRACE(key);
    test_ext::sweep(
        extensionFixture(key),
        [](const Bytes& b) { return decodes([&] { TX509Extendedkeyusage(b, 0); }); },
        test_ext::walksAll);
  }
}

}  // namespace
}  // namespace pkit::der
