/*
 * Checks the Netscape certificate extensions in two groups: the certificate type, a byte of flags
 * in a BIT STRING, and seven classes that each hold one text in a string. The text classes are
 * wrapped in a table of callables, so that the same checks run over each of them through the base
 * class. Expected bytes come from hand-encoded hex and from a fixture file of OpenSSL values, and
 * go through writing, reading and writing again. The readers are lenient in places and the comment
 * class is stricter than its six siblings, so accepted oddities are pinned beside refusals.
 */
#include "der/netscape_extensions.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "der/extension_value_test_support.h"
#include "platform/text.h"
#include "support/test_support.h"
#include "support/vector_file.h"

namespace pkit::der {
namespace {

using test::Bytes;
using test::fromHex;

// The file is read on the first call and kept for the whole run, so references into the map stay
// valid. Lookups use at(), which makes a misspelt key throw instead of yielding an empty fixture.
const std::map<std::string, std::string>& fixtures() {
  static const auto all = test::VectorFile::keyValues("netscape_policy_fixtures.txt");
  return all;
}
Bytes fixture(const std::string& key) {
  return fromHex(fixtures().at(key));
}
// Entries under "expect." hold plain text for the text extensions but hex for the certificate
// type, whose test therefore decodes them with fromHex instead of calling this.
std::u16string expectedText(const std::string& key) {
  return bytesToText(fixtures().at("expect." + key));
}

Bytes valueOf(const TX509basicExtension& ext) {
  return Bytes(ext.value().begin(), ext.value().end());
}

// Spells the message out, so a change to the exception's text shows up here.
void expectRaises(const std::function<void()>& f) {
  test::expectMessage<extensionexception>(f, "Extension exception");
}

// ---- certificate type ----

TEST(NetscapeCertType, ValuesOfFlagSets) {
  struct Case {
    uint8_t flags;
    const char* value;
  };
  // The unused-bit count is the number of trailing zero bits: A0 is 1010 0000, hence 05, while 57
  // ends in a one bit, hence 00. With no flags the BIT STRING is empty, 03 01 00, unlike key
  // usage, which writes a zero byte in that case.
  for (const Case& c : {Case{0xA0, "04 04 03 02 05 A0"}, Case{0x01, "04 04 03 02 00 01"},
                        Case{0x80, "04 04 03 02 07 80"}, Case{0x57, "04 04 03 02 00 57"},
                        Case{0x00, "04 03 03 01 00"}}) {
    SCOPED_TRACE(c.value);
    const TX509NetscapeCertType type(c.flags);
    EXPECT_EQ(valueOf(type), fromHex(c.value));
    EXPECT_EQ(type.extsize(), static_cast<int32_t>(fromHex(c.value).size()));
    EXPECT_EQ(type.oid(), "2.16.840.1.113730.1.1");
    EXPECT_FALSE(type.criticalty());
    EXPECT_EQ(TX509NetscapeCertType(fromHex(c.value), 0).certType(), c.flags);
  }
  // The default constructor has a complete value from the start, the same as for flags 0.
  EXPECT_EQ(valueOf(TX509NetscapeCertType()), fromHex("04 03 03 01 00"));
}

TEST(NetscapeCertType, SettersAndProperties) {
  TX509NetscapeCertType type;
  type.setSSLServer();
  EXPECT_EQ(valueOf(type), fromHex("04 04 03 02 06 40"));
  EXPECT_TRUE(type.isSSLServer());
  EXPECT_FALSE(type.isSSLClient());

  using Setter = void (TX509NetscapeCertType::*)();
  using Getter = bool (TX509NetscapeCertType::*)() const noexcept;
  struct Flag {
    Setter set;
    Getter is;
    uint8_t mask;
  };
  // No row has mask 08, so the setters together reach F7 and not FF.
  const Flag flags[] = {
      {&TX509NetscapeCertType::setSSLClient, &TX509NetscapeCertType::isSSLClient, 0x80},
      {&TX509NetscapeCertType::setSSLServer, &TX509NetscapeCertType::isSSLServer, 0x40},
      {&TX509NetscapeCertType::setSMIME, &TX509NetscapeCertType::isSMIME, 0x20},
      {&TX509NetscapeCertType::setObjectSigner, &TX509NetscapeCertType::isObjectSigner, 0x10},
      {&TX509NetscapeCertType::setSSLCA, &TX509NetscapeCertType::isSSLCA, 0x04},
      {&TX509NetscapeCertType::setSMIMECA, &TX509NetscapeCertType::isSMIMECA, 0x02},
      {&TX509NetscapeCertType::setCAObjectSigner, &TX509NetscapeCertType::isCAObjectSigner, 0x01},
  };
  for (const Flag& f : flags) {
    // A fresh object for each flag is needed because setters add to the flags already set.
    TX509NetscapeCertType one;
    (one.*f.set)();
    EXPECT_EQ(one.certType(), f.mask);
    // Compares every getter with the one flag set, which catches a getter that tests a neighbour's
    // mask as well as one that misses its own.
    for (const Flag& g : flags) EXPECT_EQ((one.*g.is)(), g.mask == f.mask);
    // The value always agrees with the flags.
    EXPECT_EQ(valueOf(one), valueOf(TX509NetscapeCertType(f.mask)));
  }
  TX509NetscapeCertType all;
  for (const Flag& f : flags) (all.*f.set)();
  // All seven masks add up to F7; its lowest bit is set, so no bits are unused.
  EXPECT_EQ(valueOf(all), fromHex("04 04 03 02 00 F7"));
}

TEST(NetscapeCertType, ReadsOpenSslValues) {
  for (const char* key : {"ns_cert_type_client", "ns_cert_type_server", "ns_cert_type_objca"}) {
    SCOPED_TRACE(key);
    const Bytes der = fixture(key);
    const TX509NetscapeCertType type(der, 0);
    // The expected entry is a single hex byte, the flags themselves.
    EXPECT_EQ(type.certType(), fromHex(fixtures().at(std::string("expect.") + key))[0]);
    EXPECT_EQ(valueOf(type), der);
    // Written back byte for byte.
    EXPECT_EQ(valueOf(TX509NetscapeCertType(type.certType())), der);
  }
}

TEST(NetscapeCertType, ReaderQuirksAndRefusals) {
  // The unused-bit count of 8 of older writers, a count that disagrees, bytes at a position.
  EXPECT_EQ(TX509NetscapeCertType(fromHex("04 04 03 02 08 00"), 0).certType(), 0);
  // The canonical count for A0 is 5. The reader still takes the flags from the byte as it stands,
  // without clearing or rejecting anything.
  EXPECT_EQ(TX509NetscapeCertType(fromHex("04 04 03 02 00 A0"), 0).certType(), 0xA0);
  // The value starts at position 2 and its header gives 2 + 4 bytes, so neither the leading FF FF
  // nor the trailing EE ends up in it.
  const TX509NetscapeCertType at(fromHex("FF FF 04 04 03 02 05 A0 EE"), 2);
  EXPECT_EQ(at.certType(), 0xA0);
  EXPECT_EQ(valueOf(at), fromHex("04 04 03 02 05 A0"));
  // In order: no input, wrong outer tag, an outer length one byte too long, a BIT STRING with
  // neither count nor flags, an empty OCTET STRING, an inner length of 2 with only the count
  // present, and a long-form length without its length byte.
  for (const char* der : {"", "03 04 03 02 05 A0", "04 05 03 02 05 A0", "04 02 03 01", "04 00",
                          "04 03 03 02 00", "04 81"}) {
    SCOPED_TRACE(der);
    expectRaises([&] { TX509NetscapeCertType(fromHex(der), 0); });
  }
  // The value has 6 bytes, so position 7 lies beyond its end.
  expectRaises([] { TX509NetscapeCertType(fromHex("04 04 03 02 05 A0"), 7); });
}

TEST(NetscapeCertType, TextAndCopy) {
  // A0 plus the setter's 01 gives A1, which selects three of the seven purpose lines; the text
  // follows bit order, not the order of calls.
  TX509NetscapeCertType type(0xA0);
  type.setCAObjectSigner();
  EXPECT_EQ(type.toString(),
            u"Розширення: Призначення сертифіката по Netscape\r\n"
            u"об'єктний ідентифікатор: 2.16.840.1.113730.1.1\r\nкритичність: false\r\n"
            u"клієнт SSL\r\nзахист електронної пошти\r\n"
            u"підписування сертифікатів для автентифікації об'єктів\r\n");
  // With every bit set there are still seven purpose lines: bit 08 adds none.
  EXPECT_EQ(TX509NetscapeCertType(0xFF).toString(),
            u"Розширення: Призначення сертифіката по Netscape\r\n"
            u"об'єктний ідентифікатор: 2.16.840.1.113730.1.1\r\nкритичність: false\r\n"
            u"клієнт SSL\r\nсервер SSL\r\nзахист електронної пошти\r\n"
            u"автентифікація об'єктів\r\nпідписування сертифікатів для SSL\r\n"
            u"підписування сертифікатів для захисту електронної пошти\r\n"
            u"підписування сертифікатів для автентифікації об'єктів\r\n");
  const TX509NetscapeCertType copy(type);
  EXPECT_EQ(copy.certType(), type.certType());
  EXPECT_EQ(valueOf(copy), valueOf(type));
  // Goes through the pointer clone returns, so the text also proves that the copy kept its class.
  EXPECT_EQ(type.clone()->toString(), type.toString());
}

// ---- text extensions ----

// The seven classes behind one set of calls.
struct TextKind {
  const char* name;
  const char* oid;
  // Ends in a line break, because it is the complete first line of toString.
  std::u16string heading;
  std::function<std::unique_ptr<TX509basicExtension>(const std::u16string&)> make;
  std::function<std::unique_ptr<TX509basicExtension>(const Bytes&, std::size_t)> read;
  std::function<std::u16string(const TX509basicExtension&)> text;
};

// Builds the row for class T from its two constructors and the getter passed as a member pointer.
// The cast to T throws std::bad_cast for an object of another class, so reading the text of a
// clone also checks the clone's type.
template <typename T, typename Get>
TextKind kind(const char* name, std::u16string heading, Get get) {
  return TextKind{
      name,
      T::kOid,
      std::move(heading),
      [](const std::u16string& t) { return std::make_unique<T>(t); },
      [](const Bytes& b, std::size_t at) { return std::make_unique<T>(b, at); },
      [get](const TX509basicExtension& e) { return (dynamic_cast<const T&>(e).*get)(); },
  };
}

// The order matters: ValuesOfEveryClass-style checks pair these rows by index with a separate list
// of identifiers. The names are the keys textKind searches by.
const std::vector<TextKind>& textKinds() {
  static const std::vector<TextKind> all = {
      kind<TX509NetscapeBaseUrl>("base", u"Розширення: базовий URL по Netscape\r\n",
                                 &TX509NetscapeBaseUrl::baseUrl),
      kind<TX509NetscapeRevocationURL>("revocation",
                                       u"Розширення: шлях до списку відклику по Netscape\r\n",
                                       &TX509NetscapeRevocationURL::revocationurl),
      kind<TX509NetscapeCARevocationURL>(
          "ca revocation", u"Розширення: шлях до списку відклику сертифікатів ЦС по Netscape\r\n",
          &TX509NetscapeCARevocationURL::CArevocationurl),
      kind<TX509NetscapeCertRenewalURL>(
          "renewal", u"Розширення: шлях до сервісу оновлення сертифікатів по Netscape\r\n",
          &TX509NetscapeCertRenewalURL::certrenewalurl),
      kind<TX509NetscapeCAPolicyURL>(
          "ca policy", u"Розширення: шлях до правил використання сертифіката по Netscape\r\n",
          &TX509NetscapeCAPolicyURL::capolicyUrl),
      kind<TX509NetscapeSSLServerName>("server name",
                                       u"Розширення: ім'я сервера SSL по Netscape\r\n",
                                       &TX509NetscapeSSLServerName::netscapesslservername),
      kind<TX509NetscapeComment>("comment", u"Розширення: коментарі по Netscape\r\n",
                                 &TX509NetscapeComment::netscapecomment),
  };
  return all;
}

// The reference points into the static list and stays valid. An unknown name throws, so a typing
// error in a test cannot pick another class.
const TextKind& textKind(const std::string& name) {
  for (const TextKind& k : textKinds())
    if (k.name == name) return k;
  throw std::runtime_error("no kind " + name);
}

TEST(NetscapeText, ValuesAndTextsOfEveryClass) {
  const std::vector<const char*> oids = {"2.16.840.1.113730.1.2", "2.16.840.1.113730.1.3",
                                         "2.16.840.1.113730.1.4", "2.16.840.1.113730.1.7",
                                         "2.16.840.1.113730.1.8", "2.16.840.1.113730.1.12",
                                         "2.16.840.1.113730.1.13"};
  // Stops the test on a mismatch, since the loop indexes both lists with the same counter.
  ASSERT_EQ(textKinds().size(), oids.size());
  for (std::size_t i = 0; i < oids.size(); ++i) {
    const TextKind& k = textKinds()[i];
    SCOPED_TRACE(k.name);
    EXPECT_STREQ(k.oid, oids[i]);
    const std::u16string text = u"http://x.ua/a";
    const auto ext = k.make(text);
    EXPECT_EQ(ext->oid(), oids[i]);
    EXPECT_FALSE(ext->criticalty());
    // The text has 13 characters, so the IA5String is 16 0D plus 13 bytes. That makes 15 = 0F
    // inside the OCTET STRING and 17 bytes overall, the extsize expected next.
    EXPECT_EQ(valueOf(*ext), fromHex("04 0F 16 0D 687474703a2f2f782e75612f61"));
    EXPECT_EQ(ext->extsize(), 17);
    EXPECT_EQ(k.text(*ext), text);
    EXPECT_EQ(ext->toString(), k.heading + u"об'єктний ідентифікатор: " + bytesToText(k.oid) +
                                   u"\r\nкритичність: false\r\n" + text + u"\r\n");
    const auto back = k.read(valueOf(*ext), 0);
    EXPECT_EQ(k.text(*back), text);
    EXPECT_EQ(valueOf(*back), valueOf(*ext));
    const auto copy = ext->clone();
    EXPECT_EQ(k.text(*copy), text);
    EXPECT_EQ(valueOf(*copy), valueOf(*ext));
  }
}

TEST(NetscapeText, LengthFormsRoundTripInEveryClass) {
  for (const TextKind& k : textKinds()) {
    SCOPED_TRACE(k.name);
    // The lengths sit around the points where DER changes its length form. At 125 the inner string
    // takes 127 bytes and both lengths are still short; at 126 it takes 128, so only the outer
    // length becomes 81 80. From 200 on both are long.
    for (std::size_t n : {1u, 125u, 126u, 200u, 300u}) {
      SCOPED_TRACE(n);
      const std::u16string text(n, u'q');
      const auto ext = k.make(text);
      const Bytes value = valueOf(*ext);
      Bytes header;
      if (n <= 125) header = {0x04, uint8_t(n + 2), 0x16, uint8_t(n)};
      if (n == 126) header = fromHex("04 81 80 16 7E");
      if (n == 200) header = fromHex("04 81 CB 16 81 C8");
      // 300 is 01 2C. The inner header takes 4 bytes, so the outer length is 304 = 01 30.
      if (n == 300) header = fromHex("04 82 01 30 16 82 01 2C");
      EXPECT_EQ(Bytes(value.begin(), value.begin() + std::ptrdiff_t(header.size())), header);
      EXPECT_EQ(value.size(), header.size() + n);
      EXPECT_EQ(k.text(*k.read(value, 0)), text);
    }
  }
}

TEST(NetscapeText, ReadsOpenSslValues) {
  // Maps fixture keys to row names. The comment class appears three times, to cover the short,
  // one-byte and two-byte length forms.
  const std::map<std::string, std::string> keys = {{"ns_base_url", "base"},
                                                   {"ns_revocation_url", "revocation"},
                                                   {"ns_ca_revocation_url", "ca revocation"},
                                                   {"ns_renewal_url", "renewal"},
                                                   {"ns_ca_policy_url", "ca policy"},
                                                   {"ns_ssl_server_name", "server name"},
                                                   {"ns_comment", "comment"},
                                                   {"ns_comment_200", "comment"},
                                                   {"ns_comment_300", "comment"}};
  for (const auto& [key, name] : keys) {
    SCOPED_TRACE(key);
    const TextKind& k = textKind(name);
    const Bytes der = fixture(key);
    const auto ext = k.read(der, 0);
    EXPECT_EQ(k.text(*ext), expectedText(key));
    EXPECT_EQ(valueOf(*ext), der);
    // Writing the expected text from scratch must give OpenSSL's bytes, which the reader's stored
    // value alone would not prove.
    EXPECT_EQ(valueOf(*k.make(expectedText(key))), der);
  }
  // Confirms that the fixture really has long lengths: 200 characters plus two 3-byte headers.
  EXPECT_EQ(fixture("ns_comment_200").size(), 206u);
}

TEST(NetscapeText, ReaderQuirks) {
  // Any tag and a disagreeing length behind the OCTET STRING: one character per byte.
  EXPECT_EQ(TX509NetscapeCertRenewalURL(fromHex("04 05 0C 01 41 42 43"), 0).certrenewalurl(),
            u"ABC");
  EXPECT_EQ(TX509NetscapeBaseUrl(fromHex("04 04 16 02 C0 FF"), 0).baseUrl(), u"\u00C0\u00FF");
  // Fewer than five value bytes: an empty text.
  for (const char* der : {"04 02 16 00", "04 01 16", "04 00"})
    EXPECT_EQ(TX509NetscapeSSLServerName(fromHex(der), 0).netscapesslservername(), u"");
  // The comment reads a UTF8String as UTF-8 and refuses strings it cannot read.
  EXPECT_EQ(TX509NetscapeComment(fromHex("04 04 0C 02 D1 97"), 0).netscapecomment(), u"ї");
  // In order: an empty string, which the other classes read as empty text, an inner tag that is no
  // string type, a string length of 2 with one byte left, and nothing inside the OCTET STRING.
  for (const char* der : {"04 02 16 00", "04 03 04 01 41", "04 03 16 02 41", "04 00"}) {
    SCOPED_TRACE(der);
    expectRaises([&] { TX509NetscapeComment(fromHex(der), 0); });
  }
  for (const TextKind& k : textKinds()) {
    SCOPED_TRACE(k.name);
    // The outer header is checked by all seven classes. The last two inputs have a length one byte
    // longer than the data and a two-byte length cut after its first byte.
    for (const char* der : {"", "16 03 16 01 41", "04 04 16 02 41", "04 82 01"})
      expectRaises([&] { k.read(fromHex(der), 0); });
    // The value has 5 bytes, so position 6 is past its end.
    expectRaises([&] { k.read(fromHex("04 03 16 01 41"), 6); });
  }
}

TEST(NetscapeExtensions, SweepOverFixtures) {
  for (const char* key : {"ns_cert_type_client", "ns_cert_type_server", "ns_cert_type_objca"}) {
    SCOPED_TRACE(key);
    test_ext::sweep(
        fixture(key),
        [](const Bytes& b) {
          // Only the extension exception counts as a refusal; anything else leaves the callback
          // and fails the test.
          try {
            TX509NetscapeCertType(b, 0);
            return true;
          } catch (const extensionexception&) {
            return false;
          }
        },
        test_ext::walksValueOnly);
  }
  const std::map<std::string, std::string> texts = {{"ns_base_url", "base"},
                                                    {"ns_ssl_server_name", "server name"},
                                                    {"ns_comment", "comment"},
                                                    {"ns_comment_200", "comment"},
                                                    {"ns_comment_300", "comment"}};
  for (const auto& [key, name] : texts) {
    SCOPED_TRACE(key);
    const TextKind& k = textKind(name);
    test_ext::sweep(
        fixture(key),
        [&](const Bytes& b) {
          // Reads through the base-class table, so the same callback serves strict and lenient
          // classes; what differs is the walk chosen below.
          try {
            k.read(b, 0);
            return true;
          } catch (const extensionexception&) {
            return false;
          }
        },
        // The comment reads its string's length, the others only the OCTET STRING's.
        name == "comment" ? test_ext::walksAll : test_ext::walksValueOnly);
  }
}

}  // namespace
}  // namespace pkit::der
