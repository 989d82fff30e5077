// The PKCS#12 classes: the byte forms of the helpers, attributes, bags, encrypted content, MAC
// data and envelope; the PFX fixtures that makepfx wrote read back; and the truncation and
// inflated-length sweep over them.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pki/pkcs12_envelope.h"
#include "support/test_support.h"
#include "support/vector_file.h"

namespace pkit {
namespace {

using test::Bytes;
using test::fromHex;

// A file that cannot be opened is recorded as a failure but does not stop the test, which goes on
// with an empty vector.
Bytes readData(const std::string& name) {
  std::ifstream in(test::dataPath(name), std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Encodes at offset 0 into an empty buffer, which the encoder has to grow itself. The count starts
// at -1 so that an encoder leaving it unset cannot pass the size check.
template <typename T>
Bytes encoded(const T& value) {
  Bytes out;
  int32_t count = -1;
  EXPECT_TRUE(value.encode(out, 0, count));
  EXPECT_EQ(out.size(), static_cast<std::size_t>(count));
  return out;
}

Bytes repeat(uint8_t b, std::size_t n) {
  return Bytes(n, b);
}

// ---- helpers and attributes ----

TEST(Pkcs12Helpers, BmpStringForms) {
  const auto enc = [](const std::u16string& s) {
    Bytes out;
    int32_t count = 0;
    EXPECT_TRUE(encodebmpstring(s, out, 0, count));
    EXPECT_EQ(out.size(), static_cast<std::size_t>(count));
    return out;
  };
  // Each character takes two bytes, high byte first, so two characters give a length of 4.
  EXPECT_EQ(enc(u"AB"), fromHex("1E04 0041 0042"));
  EXPECT_EQ(enc(u""), fromHex("1E00"));
  // 64 characters are 128 bytes, the first size that needs a long-form length: the header 1E 81 80
  // plus 128 bytes make 131.
  const Bytes b64 = enc(std::u16string(64, u'a'));
  ASSERT_EQ(b64.size(), 131u);
  EXPECT_EQ(Bytes(b64.begin(), b64.begin() + 3), fromHex("1E8180"));
  // 128 characters are 256 bytes, so the length itself takes two bytes: 4 + 256 = 260.
  const Bytes b128 = enc(std::u16string(128, u'a'));
  ASSERT_EQ(b128.size(), 260u);
  EXPECT_EQ(Bytes(b128.begin(), b128.begin() + 4), fromHex("1E820100"));

  // The reader is laxer than the writer. With a length of 3 the odd last byte 42 is dropped and
  // 0041 gives "A"; the padded length 82 0002 is taken as 2.
  const struct {
    const char* hex;
    std::u16string text;
  } reads[] = {{"1E03004142", u"A"}, {"1E020410", u"\u0410"}, {"1E8200020410", u"\u0410"}};
  for (const auto& r : reads) {
    // The old text shows that decoding replaces the string rather than appending to it.
    std::u16string text = u"old";
    decodebmpstring(fromHex(r.hex), 0, text);
    EXPECT_EQ(text, r.text) << r.hex;
  }
  std::u16string text;
  // The header announces 5 bytes and 3 follow.
  EXPECT_THROW(decodebmpstring(fromHex("1E05004142"), 0, text), cmsexception);
}

TEST(Pkcs12Helpers, TlvHeaders) {
  // Just the header is judged, not whether its content follows: 0405 reads as length 5 with
  // nothing behind it. The indefinite form 80 is reported as -1, so a caller must test for that
  // before using the length as a size.
  const struct {
    const char* hex;
    int32_t headerlen, contentlen;
  } cases[] = {{"3080", 2, -1},    {"0483010000", 5, 65536}, {"0405", 2, 5},
               {"308180", 3, 128}, {"30820100", 4, 256},     {"3084 7FFFFFFF", 6, INT32_MAX}};
  for (const auto& c : cases) {
    TlvHeader h;
    ASSERT_TRUE(readtlvheader(fromHex(c.hex), 0, h)) << c.hex;
    EXPECT_EQ(h.headerlen, c.headerlen) << c.hex;
    EXPECT_EQ(h.contentlen, c.contentlen) << c.hex;
  }
  TlvHeader h;
  // Refused are a lone tag, length bytes cut short, five length bytes even for the value 1, a
  // length of 2^31 that does not fit int32_t, and empty input.
  for (const char* bad : {"30", "3081", "308201", "3085 0000000001", "3084 80000000", ""})
    EXPECT_FALSE(readtlvheader(fromHex(bad), 0, h)) << bad;
}

TEST(Pkcs12Helpers, WrapTlvPutsTheShortestHeaderInFront) {
  // The sizes sit where the header grows: 127 is the last single-byte length, 128 needs the form
  // 81, and 65536 needs three length bytes.
  const struct {
    std::size_t n;
    const char* header;
  } cases[] = {{127, "307F"}, {128, "308180"}, {0x10000, "3083010000"}};
  for (const auto& c : cases) {
    // The content starts at offset 1, so the header has to be inserted there and the AA before it
    // left alone.
    Bytes buf = test::cat({fromHex("AA"), repeat(0x5C, c.n)});
    int32_t count = 0;
    ASSERT_TRUE(wraptlv(buf, static_cast<int32_t>(c.n), 1, 0x30, count));
    const Bytes header = fromHex(c.header);
    EXPECT_EQ(static_cast<std::size_t>(count), c.n + header.size());
    EXPECT_EQ(buf, test::cat({fromHex("AA"), header, repeat(0x5C, c.n)}));
  }
  // Three bytes of content from offset 1 need a buffer of 4. With 3 the call refuses and resets
  // the count to 0.
  Bytes small(3);
  int32_t count = 7;
  EXPECT_FALSE(wraptlv(small, 3, 1, 0x30, count));
  EXPECT_EQ(count, 0);
}

TEST(Pkcs12Attributes, FriendlyNameAndLocalKeyIdForms) {
  const Bytes name = fromHex("3015 06092A864886F70D010914 3108 1E06004B00650079");
  EXPECT_EQ(encoded(tfriendlynameattr(u"Key")), name);
  EXPECT_EQ(tfriendlynameattr(name, 0).friendlyname(), u"Key");

  // An attribute with no identifier set is still written, with a zero-length OCTET STRING.
  EXPECT_EQ(encoded(tlocalkeyidattr()), fromHex("300F 06092A864886F70D010915 3102 0400"));
  Bytes id(32);
  for (int i = 0; i < 32; ++i) id[static_cast<std::size_t>(i)] = static_cast<uint8_t>(0xA0 + i);
  tlocalkeyidattr attr;
  attr.setlocalkeyid(id, 32);
  const Bytes der = encoded(attr);
  EXPECT_EQ(der, test::cat({fromHex("302F 06092A864886F70D010915 3122 0420"), id}));
  const tlocalkeyidattr back(der, 0);
  EXPECT_EQ(Bytes(back.localkeyid().begin(), back.localkeyid().end()), id);
  // 33 bytes hold the 32-byte identifier exactly from offset 1; from offset 2 it would need 34, so
  // the call returns false.
  Bytes out(33, 0);
  EXPECT_TRUE(back.getlocalkeyid(out, 1));
  EXPECT_EQ(Bytes(out.begin() + 1, out.end()), id);
  EXPECT_FALSE(back.getlocalkeyid(out, 2));
  // The length is checked against the vector, which has 32 bytes.
  EXPECT_THROW(attr.setlocalkeyid(id, 33), cmsexception);
}

// ---- bags, contents, AuthenticatedSafe ----

// A DER element of total size n: SEQUENCE with filler content.
Bytes element(std::size_t n) {
  // The header is 30 82 and two length bytes, so n must be at least 4 or the subtraction wraps
  // around. For 1200 the content is 1196 bytes, written 04 AC.
  const std::size_t content = n - 4;
  return test::cat(
      {Bytes{0x30, 0x82, static_cast<uint8_t>(content >> 8), static_cast<uint8_t>(content & 0xFF)},
       repeat(0x11, content)});
}

TEST(Pkcs12Safe, ShroudedKeyBagOf1200ByteContainer) {
  const Bytes key = element(1200);
  Bytes id(32, 0x42);
  tlocalkeyidattr attr;
  attr.setlocalkeyid(id, 32);
  tpkcs12safebag bag(kShroudedKeyBagOid, key, 1200, 0);
  bag.setlocalkeyidattr(attr);
  const Bytes der = encoded(bag);
  // 04F4 is 1268: 13 for the OID, 4 + 1200 for the [0] wrapper and the key, 2 for the SET header
  // and 49 for the attribute. The outer header brings it to 1272.
  EXPECT_EQ(der, test::cat({fromHex("308204F4 060B2A864886F70D010C0A0102 A08204B0"), key,
                            fromHex("3131"), encoded(attr)}));
  EXPECT_EQ(der.size(), 1272u);
  const tpkcs12safebag back(der, 0);
  EXPECT_EQ(back.safebagid(), kShroudedKeyBagOid);
  EXPECT_EQ(Bytes(back.safebagvalue().begin(), back.safebagvalue().end()), key);
  ASSERT_NE(back.getlocalkeyidattr(), nullptr);
  EXPECT_EQ(back.getlocalkeyidattrlen(), 32);
  EXPECT_EQ(back.getfriendlynameattr(), nullptr);
  EXPECT_EQ(back.getfriendlyname(), u"");
}

TEST(Pkcs12Safe, CertificateBagOf900ByteCertificate) {
  const Bytes cert = element(900);
  // The offset argument 2 skips the FF bytes, and the 900 is counted from there.
  const tpkcs12safebag bag(kCertBagOid, test::cat({fromHex("FFFF"), cert}), 900, 2);
  const Bytes der = encoded(bag);
  // A certificate is wrapped deeper than a key: 900 bytes in an OCTET STRING, 904 in the inner
  // [0], 920 with the type OID in a SEQUENCE, 924 in the outer [0]. Reading has to take off all
  // four layers to return the bare certificate.
  const Bytes value =
      test::cat({fromHex("A082039C 30820398 060A2A864886F70D01091601 A0820388 04820384"), cert});
  EXPECT_EQ(der, test::cat({fromHex("308203AD 060B2A864886F70D010C0A0103"), value}));
  const tpkcs12safebag back(der, 0);
  EXPECT_EQ(Bytes(back.safebagvalue().begin(), back.safebagvalue().end()), cert);
  EXPECT_EQ(back.getlocalkeyidattr(), nullptr);
}

TEST(Pkcs12Safe, AttributesAndOtherBags) {
  tpkcs12safebag bag(kKeyBagOid, fromHex("0500"), 2, 0);
  tlocalkeyidattr id;
  id.setlocalkeyid(fromHex("0102"), 2);
  // The attributes are set in the opposite order to the one expected below, so the order in the
  // file comes from the encoder and not from the setters.
  bag.setlocalkeyidattr(id);
  bag.setfriendlynameattr(tfriendlynameattr(u"Key"));
  const Bytes der = encoded(bag);
  const tpkcs12safebag back(der, 0);
  EXPECT_EQ(back.getfriendlyname(), u"Key");
  EXPECT_EQ(back.getlocalkeyidattrlen(), 2);
  // friendlyName before localKeyId, both in one SET at the end of the bag.
  const Bytes attrs = test::cat({encoded(tfriendlynameattr(u"Key")), encoded(id)});
  EXPECT_EQ(der, test::cat({fromHex("303D 060B2A864886F70D010C0A0101 A0020500 312A"), attrs}));

  // An attribute of another type is skipped; it never becomes the localKeyId.
  const Bytes other = fromHex(
      "3028 060B2A864886F70D010C0A0101 A0020500"
      "3115 3013 06092A864886F70D010916 3106 0404DEADBEEF");
  const tpkcs12safebag skipped(other, 0);
  EXPECT_EQ(skipped.getlocalkeyidattr(), nullptr);
  EXPECT_EQ(skipped.getfriendlynameattr(), nullptr);

  // A bag of an unknown type is stepped over by its length: its value stays empty.
  const Bytes unknown = fromHex("3015 060B2A864886F70D010C0A0105 A006 3004 02020101");
  EXPECT_EQ(tpkcs12safebag(unknown, 0).safebagvaluelen(), 0);
  // The bags take 23 + 63 = 86 bytes, which would fit a single length byte, so the longer form 81
  // 56 must be accepted as well.
  const Bytes contents = test::cat(
      {fromHex("3081"), Bytes{static_cast<uint8_t>(unknown.size() + der.size())}, unknown, der});
  const tpkcs12safecontents list(contents, 0);
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(list.getsafebagat(1)->getfriendlyname(), u"Key");
  // An index outside the list gives a null pointer, so callers must check before following it.
  EXPECT_EQ(list.getsafebagat(-1), nullptr);
  EXPECT_EQ(list.getsafebagat(2), nullptr);
}

TEST(Pkcs12Safe, AuthenticatedSafeWithoutEncryptedContent) {
  tpkcs12contentinfodata data;
  data.setdata(fromHex("3000"), 2);
  tpkcs12authenticatedsafe safe;
  safe.addContentinfodata(data);
  const Bytes der = encoded(safe);
  EXPECT_EQ(der, fromHex("3013 3011 06092A864886F70D010701 A004 04023000"));
  const tpkcs12authenticatedsafe back(der, 0);
  ASSERT_NE(back.contentinfodata(), nullptr);
  EXPECT_EQ(back.contentinfoencrypteddata(), nullptr);
  EXPECT_EQ(
      Bytes(back.contentinfodata()->content().begin(), back.contentinfodata()->content().end()),
      fromHex("3000"));
  // No data ContentInfo, nothing to write.
  Bytes out;
  int32_t count = 0;
  EXPECT_FALSE(tpkcs12authenticatedsafe().encode(out, 0, count));
}

// ---- encrypted content ----

TEST(Pkcs12Encrypted, AlgorithmIdentifierOfTheDefaultKeyDerivation) {
  const Pbkdfua kdf;
  tpkcs7encrypteddata data(kdf);
  const SecureText pw(u"secret");
  const Bytes plain = fromHex("30 03 02 01 05");
  data.encryptdata(pw, plain);
  const Bytes der = encoded(data);
  // ContentInfo 30 81 DC, 06 09 (encryptedData), A0 81 CE, EncryptedData 30 81 CB, 02 01 00,
  // EncryptedContentInfo 30 81 C5, 06 09 (data), then the algorithm identifier.
  const Bytes alg(der.begin() + 37, der.begin() + 37 + 179);
  EXPECT_EQ(Bytes(alg.begin(), alg.begin() + 17), fromHex("3081B0 06092A864886F70D01050D 3081A2"));
  // The salt, and below it the IV and the substitution table, are read from the objects, so the
  // test fixes where they stand and what surrounds them.
  const Bytes salt(kdf.saltBytes().begin(), kdf.saltBytes().end());
  // The key derivation part is 2 + 67 bytes and ends at 86, where the cipher part starts. 02 02 27
  // 10 is the iteration count 10000.
  EXPECT_EQ(Bytes(alg.begin() + 17, alg.begin() + 17 + 69),
            test::cat({fromHex("3043 06092A864886F70D01050C 3036 0420"), salt,
                       fromHex("02022710 300E 060A2A862402010101010102 0500")}));
  const Bytes iv(data.contentencalgid()->iv().begin(), data.contentencalgid()->iv().end());
  const Bytes sbox(data.contentencalgid()->sbox().begin(), data.contentencalgid()->sbox().end());
  EXPECT_EQ(
      Bytes(alg.begin() + 86, alg.end()),
      test::cat({fromHex("305B 060B2A86240201010101010103 304C 0408"), iv, fromHex("0440"), sbox}));
  // The 2 is the tag and length of the ciphertext, which is as long as the plaintext because
  // nothing is padded.
  EXPECT_EQ(der.size(), 37 + 179 + 2 + plain.size());

  // Read back: the same bytes, and the plaintext with the password.
  tpkcs7encrypteddata back(der, 0);
  EXPECT_EQ(encoded(back), der);
  SecureBytes out;
  back.decryptdata(pw, out);
  EXPECT_EQ(Bytes(out.span().begin(), out.span().end()), plain);
  // A wrong password raises no error here: decryption returns five other bytes. It is the
  // envelope's MAC check that tells a wrong password.
  back.decryptdata(SecureText(u"Secret"), out);
  EXPECT_EQ(out.size(), plain.size());
  EXPECT_NE(Bytes(out.span().begin(), out.span().end()), plain);
  // A copy of the decrypted object writes the same bytes.
  EXPECT_EQ(encoded(tpkcs7encrypteddata(back)), der);
}

TEST(Pkcs12Encrypted, EachEncryptionDrawsAFreshIv) {
  const Pbkdfua kdf;
  tpkcs7encrypteddata data(kdf);
  const SecureText pw(u"pw");
  const Bytes plain(40, 0x33);
  data.encryptdata(pw, plain);
  // Copied before the second call, since encryptdata replaces the content and the IV held in the
  // object.
  const Bytes first(data.encryptedcontent().begin(), data.encryptedcontent().end());
  const Bytes iv1(data.contentencalgid()->iv().begin(), data.contentencalgid()->iv().end());
  data.encryptdata(pw, plain);
  EXPECT_NE(Bytes(data.encryptedcontent().begin(), data.encryptedcontent().end()), first);
  EXPECT_NE(Bytes(data.contentencalgid()->iv().begin(), data.contentencalgid()->iv().end()), iv1);
  // The salt belongs to the key derivation and stays, so the same password gives the same key
  // again. The fresh IV is what makes the second ciphertext differ.
  EXPECT_EQ(Bytes(data.pbkdf()->saltBytes().begin(), data.pbkdf()->saltBytes().end()),
            Bytes(kdf.saltBytes().begin(), kdf.saltBytes().end()));
  EXPECT_EQ(data.encryptedcontentlen(), 40);
}

// ---- MAC data ----

Bytes salt32() {
  // A fixed salt keeps the expected bytes reproducible; the values run 0, 7, 14 up to 217 and all
  // fit a byte.
  Bytes s(32);
  for (int i = 0; i < 32; ++i) s[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i * 7);
  return s;
}

// Computes the MAC from raw password bytes, key first and then HMAC, without going through
// tmacdata, so that a test can state exactly which bytes a password must turn into.
Bytes macOf(Pbkdfua kdf, const Bytes& p, const Bytes& data) {
  Bytes key(32), mac(32);
  kdf.derivemackey(p, key);
  kdf.hmac_gost(data, key, mac);
  return mac;
}

TEST(Pkcs12Mac, PasswordFormsOfTheMacKey) {
  const Pbkdfua kdf(100, 32, salt32(), 32);
  const Bytes data = fromHex("3003020105");
  struct Case {
    std::u16string password;
    const char* bmp;
    const char* low;
  };
  // The first form is big-endian UTF-16 with two zero bytes at the end; the second keeps the low
  // byte of each character and has no terminator. U+0410 U+0510 gives 04 10 05 10 00 00 against 10
  // 10.
  const Case cases[] = {{u"", "0000", ""},
                        {u"abc", "0061006200630000", "616263"},
                        {u"\u0410\u0510", "0410051000 00", "1010"}};
  for (const Case& c : cases) {
    const SecureText pw(c.password);
    tmacdata mac(kdf);
    mac.generatemac(pw, data);
    EXPECT_EQ(Bytes(mac.mac().begin(), mac.mac().end()), macOf(kdf, fromHex(c.bmp), data));
    EXPECT_TRUE(mac.verifymac(pw, data));
    // One form must not verify as the other, not even for the empty password, where they differ by
    // just the two zero bytes.
    EXPECT_FALSE(mac.verifymacPKCS8(pw, data));
    tmacdata low(kdf);
    low.generatemacPKCS8(pw, data);
    EXPECT_EQ(Bytes(low.mac().begin(), low.mac().end()), macOf(kdf, fromHex(c.low), data));
    EXPECT_TRUE(low.verifymacPKCS8(pw, data));
  }
  // Cyrillic letters sharing a low byte share the low-byte key, not the BMPString one.
  tmacdata mac(kdf);
  mac.generatemacPKCS8(SecureText(u"\u0410"), data);
  EXPECT_TRUE(mac.verifymacPKCS8(SecureText(u"\u0510"), data));
  // Replaces the low-byte MAC in the same object with one of the BMPString form.
  mac.generatemac(SecureText(u"\u0410"), data);
  EXPECT_FALSE(mac.verifymac(SecureText(u"\u0510"), data));
  // A changed data byte or password character.
  const Bytes other = fromHex("3003020106");
  EXPECT_FALSE(mac.verifymac(SecureText(u"\u0410"), other));
  EXPECT_FALSE(mac.verifymac(SecureText(u"\u0411"), data));
  // 64 characters and more: no limit.
  const SecureText longPw(std::u16string(70, u'x'));
  mac.generatemac(longPw, data);
  EXPECT_TRUE(mac.verifymac(longPw, data));
}

TEST(Pkcs12Mac, MacDataForm) {
  const Pbkdfua kdf(10000, 32, salt32(), 32);
  tmacdata mac(kdf);
  const SecureText pw(u"pw");
  mac.generatemac(pw, fromHex("00"));
  const Bytes der = encoded(mac);
  ASSERT_EQ(der.size(), 92u);
  // 5A is 90: 52 for the algorithm and MAC, 34 for the salt and 4 for the count 10000.
  EXPECT_EQ(der, test::cat({fromHex("305A 3032 300E 060A2A862402010101010201 0500 0420"),
                            Bytes(mac.mac().begin(), mac.mac().end()), fromHex("0420"), salt32(),
                            fromHex("02022710")}));
  const tmacdata back(der, 0);
  Bytes out(32);
  ASSERT_TRUE(back.getmac(out));
  EXPECT_EQ(out, Bytes(mac.mac().begin(), mac.mac().end()));
  EXPECT_TRUE(back.verifymac(pw, fromHex("00")));
  EXPECT_EQ(back.pbkdf().count(), 10000);
  EXPECT_EQ(encoded(back), der);
}

// Builds MacData by hand so that the count can be any bytes, negative or oversized ones included.
// 0x58 is the 88 bytes around them: 52 + 34 + 2 for the INTEGER header. The MAC is all zeros, as
// these samples are for reading and not for verifying.
Bytes macDataWithCount(const Bytes& count) {
  return test::cat({fromHex("30"), Bytes{static_cast<uint8_t>(0x58 + count.size())},
                    fromHex("3032 300E 060A2A862402010101010201 0500 0420"), repeat(0, 32),
                    fromHex("0420"), salt32(), fromHex("02"),
                    Bytes{static_cast<uint8_t>(count.size())}, count});
}

// The INTEGER content of a count, as DER writes it.
Bytes integerContent(uint64_t v) {
  der::DerBuilder b;
  b.addUnsignedInteger(v);
  Bytes out;
  EXPECT_TRUE(b.finish(out));
  // Dropping two bytes is enough: a 64-bit value takes at most nine content bytes, so the length
  // is a single byte.
  return Bytes(out.begin() + 2, out.end());
}

TEST(Pkcs12Mac, IterationCountsOutsideTheLimitsAreRefusedAtOnce) {
  const auto max = static_cast<uint64_t>(Pbkdfua::kMaxIterations);
  EXPECT_EQ(tmacdata(macDataWithCount(integerContent(max)), 0).pbkdf().count(),
            Pbkdfua::kMaxIterations);
  EXPECT_EQ(tmacdata(macDataWithCount(fromHex("01")), 0).pbkdf().count(), 1);
  const auto start = std::chrono::steady_clock::now();
  // FF is -1 in two's complement, and 00 80000000 is 2^31, which would turn negative if narrowed
  // to int32_t before the check.
  for (const Bytes& count : {fromHex("7FFFFFFF"), integerContent(max + 1), fromHex("00"),
                             fromHex("FF"), fromHex("0080000000")})
    EXPECT_THROW(tmacdata(macDataWithCount(count), 0), cmsexception) << test::toHex(count);
  // The count has to be refused while reading, before a key is derived with it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

// ---- envelope and the PFX fixtures ----

struct Fixture {
  const char* file;
  std::u16string password;
  // What getbagsnumber must report; valid getCertAt indexes run from 0 to bags - 1.
  int32_t bags;
};

const Fixture kFixtures[] = {{"pkcs12/pfx_bundle1.p12", u"pfx-test", 1},
                             {"pkcs12/pfx_bundle2.p12", u"\u041f\u0430\u0440\u043e\u043b\u044c", 2},
                             {"pkcs12/pfx_bundle5.p12", u"", 3}};

TEST(Pkcs12Envelope, FixturesReadBack) {
  // The three files carry the same key container, so one expected value serves them all.
  const Bytes container =
      fromHex(test::VectorFile::keyValues("pkcs8_ours.txt").at("ours1.container"));
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.file);
    const Bytes pfx = readData(f.file);
    const SecureText pw(f.password);
    const tpkcs12envelope env(pfx, 0);
    EXPECT_TRUE(env.verifyintegrity(pw));
    EXPECT_FALSE(env.verifyintegrityPKCS8(pw));  // the empty password too
    EXPECT_FALSE(env.verifyintegrity(SecureText(f.password + u"x")));
    tpkcs12envdata key;
    // Unlike getCertAt this takes no password: the key container is handed over as the file
    // carries it.
    env.getKey(key);
    EXPECT_EQ(key.pkcs8, container);
    EXPECT_EQ(key.localkeyidlen, 32);
    EXPECT_EQ(env.getbagsnumber(pw), f.bags);
    Bytes cert;
    int32_t len = 0;
    env.getCertAt(pw, cert, len, f.bags - 1);
    EXPECT_GT(len, 0);
    EXPECT_EQ(cert.size(), static_cast<std::size_t>(len));
    // An index one past the last leaves len untouched and does not throw, so a caller must preset
    // it to notice.
    len = -7;
    env.getCertAt(pw, cert, len, f.bags);
    EXPECT_EQ(len, -7);
    // Written again from what was read: the same file.
    EXPECT_EQ(encoded(env), pfx);
  }
}

TEST(Pkcs12Envelope, WithoutMacDataAndWithAnotherVersion) {
  const tpkcs12envelope env(readData("pkcs12/pfx_bundle1.p12"), 0);
  // Takes over the authenticated safe alone, so the new envelope has no MacData.
  const tpkcs12envelope bare(*env.getAuthenticatedsafe());
  const Bytes der = encoded(bare);
  const Bytes area(env.authenticatedarea().begin(), env.authenticatedarea().end());
  // Expected are version 3 and a ContentInfo holding the original's authenticated area, so the
  // safe must encode back to the same bytes.
  der::DerBuilder b;
  b.element(der::kTagSequence, [&] {
    b.addUnsignedInteger(3);
    b.element(der::kTagSequence, [&] {
      b.addOid(kDataContentOid);
      b.element(der::contextConstructed(0), [&] { b.addOctetString(area); });
    });
  });
  Bytes expected;
  ASSERT_TRUE(b.finish(expected));
  EXPECT_EQ(der, expected);
  const tpkcs12envelope back(der, 0);
  EXPECT_EQ(back.macdata(), nullptr);
  // Without MacData the check fails even for the right password.
  EXPECT_FALSE(back.verifyintegrity(SecureText(u"pfx-test")));

  // Another version value reads as version 3, but the file is no longer as written.
  Bytes v4 = readData("pkcs12/pfx_bundle1.p12");
  // The outer header 30 82 and two length bytes fill 0 to 3, so the version INTEGER stands at 4 to
  // 6 with its value in byte 6.
  ASSERT_EQ(Bytes(v4.begin() + 4, v4.begin() + 7), fromHex("020103"));
  v4[6] = 4;
  const tpkcs12envelope other(v4, 0);
  EXPECT_EQ(other.version(), 3);
  EXPECT_FALSE(other.verifyintegrity(SecureText(u"pfx-test")));
}

// The PFX of pfx_bundle1.p12 with a MacData whose iteration count is 2^31 - 1.
Bytes pfxWithHugeIterationCount() {
  const tpkcs12envelope env(readData("pkcs12/pfx_bundle1.p12"), 0);
  const tpkcs12envelope bare(*env.getAuthenticatedsafe());
  der::DerBuilder b;
  b.element(der::kTagSequence, [&] {
    const Bytes pfx = encoded(bare);
    // Four bytes is the outer header for a file of 256 to 65535 bytes. The builder writes a new
    // one whose length covers the MacData too.
    b.addRaw(Bytes(pfx.begin() + 4, pfx.end()));  // version and ContentInfo
    b.addRaw(macDataWithCount(fromHex("7FFFFFFF")));
  });
  Bytes out;
  EXPECT_TRUE(b.finish(out));
  return out;
}

TEST(Pkcs12Envelope, HugeIterationCountIsRefusedAtOnce) {
  const Bytes pfx = pfxWithHugeIterationCount();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(tpkcs12envelope(pfx, 0), cmsexception);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

// Positions of the length bytes of every element, descending into constructed elements and
// into OCTET STRINGs that hold DER.
bool walk(const Bytes& b, std::size_t pos, std::size_t end, std::vector<std::size_t>& lengths) {
  // Goes through the siblings from pos to end; an empty range succeeds. On false, lengths may
  // already hold positions from before the bad element.
  while (pos < end) {
    if (end - pos < 2) return false;
    const uint8_t tag = b[pos];
    std::size_t n = 0, len = b[pos + 1];
    if (len & 0x80) {
      n = len & 0x7F;
      // Stops at the indefinite form (n is 0), at more than four length bytes, and at length bytes
      // running past the end.
      if (n == 0 || n > 4 || end - pos < 2 + n) return false;
      len = 0;
      for (std::size_t i = 0; i < n; ++i) len = len << 8 | b[pos + 2 + i];
    }
    const std::size_t content = pos + 2 + n;
    // The checks above keep content at or below end, so the subtraction cannot wrap.
    if (len > end - content) return false;
    // For 30 82 04 F4 at position 0 this records 1, 2 and 3: the byte 82 and both length bytes. A
    // short form records one position.
    for (std::size_t i = 0; i <= n; ++i) lengths.push_back(pos + 1 + i);
    if (tag & 0x20) {
      if (!walk(b, content, content + len, lengths)) return false;
    } else if (tag == 0x04) {
      // Whether an OCTET STRING holds DER is found by trying. The separate list keeps positions
      // from a failed try out of the result.
      std::vector<std::size_t> inner;
      if (walk(b, content, content + len, inner))
        lengths.insert(lengths.end(), inner.begin(), inner.end());
    }
    pos = content + len;
  }
  return true;
}

TEST(Pkcs12Envelope, TruncatedAndInflatedFilesAreRefused) {
  struct Sample {
    std::string name;
    Bytes pfx;
    std::u16string password;
  };
  std::vector<Sample> samples;
  for (const Fixture& f : kFixtures) samples.push_back({f.file, readData(f.file), f.password});
  samples.push_back({"huge iteration count", pfxWithHugeIterationCount(), u"pfx-test"});
  for (const Sample& s : samples) {
    SCOPED_TRACE(s.name);
    const SecureText pw(s.password);
    // Covers each cut from the empty file to one byte short; the constructor must refuse without
    // needing a password.
    for (std::size_t n = 0; n < s.pfx.size(); ++n)
      EXPECT_THROW(tpkcs12envelope(Bytes(s.pfx.begin(), s.pfx.begin() + n), 0), cmsexception)
          << "prefix " << n;
    std::vector<std::size_t> lengths;
    ASSERT_TRUE(walk(s.pfx, 0, s.pfx.size(), lengths));
    // Keeps the loop below from passing with little or nothing to change.
    ASSERT_GT(lengths.size(), 40u);
    for (std::size_t at : lengths) {
      Bytes bad = s.pfx;
      // Adding 1 can do more than lengthen by one byte: on a high byte it adds 256, 82 becomes 83
      // and takes in a content byte, 7F becomes the indefinite 80, and FF wraps to 00.
      ++bad[at];
      // Either the structure no longer reads, or (a length inside the key container, which
      // is carried as it is) the MAC no longer verifies.
      try {
        const tpkcs12envelope env(bad, 0);
        EXPECT_FALSE(env.verifyintegrity(pw)) << "length byte at " << at;
      } catch (const cmsexception&) {
      }
    }
  }
}

TEST(Pkcs12Envelope, TruncatedAndInflatedCertificateContentsAreRefused) {
  const Fixture& f = kFixtures[2];
  const tpkcs12envelope env(readData(f.file), 0);
  tpkcs7encrypteddata content(env.getAuthenticatedsafe()->contentinfoencrypteddata()->content());
  SecureBytes plain;
  // The certificate bags lie encrypted in the file, so they are decrypted first to let the changes
  // reach their own length bytes.
  content.decryptdata(SecureText(f.password), plain);
  const Bytes contents(plain.span().begin(), plain.span().end());
  const tpkcs12safecontents original(contents, 0);
  ASSERT_EQ(original.size(), 3);
  for (std::size_t n = 0; n < contents.size(); n += 1)
    EXPECT_THROW(tpkcs12safecontents(Bytes(contents.begin(), contents.begin() + n), 0),
                 cmsexception)
        << "prefix " << n;
  std::vector<std::size_t> lengths;
  ASSERT_TRUE(walk(contents, 0, contents.size(), lengths));
  for (std::size_t at : lengths) {
    Bytes bad = contents;
    ++bad[at];
    try {
      const tpkcs12safecontents read(bad, 0);
      // Only lengths inside a certificate, which is carried as it is, can leave it readable.
      bool same = read.size() == original.size();
      // Entered just when both lists have the same size, so i is valid in each; it stops at the
      // first difference.
      for (int32_t i = 0; same && i < read.size(); ++i) {
        const auto a = read.safebag(i)->safebagvalue();
        const auto b = original.safebag(i)->safebagvalue();
        same = Bytes(a.begin(), a.end()) == Bytes(b.begin(), b.end());
      }
      // Unchanged values throughout would mean that a wrong length went unnoticed.
      EXPECT_FALSE(same) << "length byte at " << at;
    } catch (const cmsexception&) {
    }
  }
}

}  // namespace
}  // namespace pkit
