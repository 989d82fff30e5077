// Key derivation over GOST 34.311: known answers from tests/data/pbkdf_gost.txt, the parameter
// encoding, and the parameter reader on malformed input.
#include "pubkey/pbkdf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "digest/gost34311.h"
#include "digest/random_seam.h"
#include "support/test_support.h"
#include "support/vector_file.h"

namespace pkit {
namespace {

using test::fromHex;
using test::toHex;
using test::Vector;
using test::VectorFile;

// Widens each byte to one character from 0 to 255. derivekeydata takes the low byte of each
// character, so the password bytes of a test vector reach the hash unchanged.
std::u16string bytesAsText(std::span<const uint8_t> bytes) {
  return std::u16string(bytes.begin(), bytes.end());
}

// The bytes 01 to 20 in hex, a salt that exactly fills 32 bytes.
std::vector<uint8_t> salt0120() {
  std::vector<uint8_t> s(32);
  for (int i = 0; i < 32; ++i) s[i] = static_cast<uint8_t>(i + 1);
  return s;
}

// The section of a vector selects the operation: hmac, pbkdf2, or derivemackey for the rest. The
// output buffer is 8 bytes longer than the expected result and filled with a marker, so a write
// past the end becomes visible.
TEST(Pbkdfua, KnownAnswers) {
  VectorFile::blocks("pbkdf_gost.txt").forEach("", [](const Vector& v) {
    SCOPED_TRACE(v.fields.at("Source"));
    const auto out = fromHex(v.fields.at("Out"));
    std::vector<uint8_t> got(out.size() + 8, 0xEE);
    if (v.section == "hmac") {
      const auto key = fromHex(v.fields.at("Key"));
      // hmac_gost gets its key as an argument, so the object is made with a salt length of 0.
      Pbkdfua kdf(1, 32, key, 0);
      kdf.hmac_gost(fromHex(v.fields.at("Data")), key, got);
    } else {
      const auto salt = fromHex(v.fields.at("Salt"));
      const auto password = fromHex(v.fields.at("Password"));
      Pbkdfua kdf(std::stoi(v.fields.at("C")), static_cast<int32_t>(out.size()), salt,
                  static_cast<int32_t>(salt.size()));
      if (v.section == "pbkdf2")
        kdf.derivekeydata(SecureText(bytesAsText(password)), got);
      else
        kdf.derivemackey(password, got);
    }
    EXPECT_EQ(toHex(std::span(got).first(out.size())), v.fields.at("Out"));
    // Nothing is written past the key.
    EXPECT_EQ(got[out.size()], 0xEE);
    EXPECT_EQ(got.back(), 0xEE);
  });
}

// U+0410 and U+0010 share the low byte 10, so both passwords must give the same key.
TEST(Pbkdfua, PasswordTakesTheLowByteOfEachCharacter) {
  const auto salt = salt0120();
  Pbkdfua kdf(1, 32, salt, 32);
  std::vector<uint8_t> a(32), b(32);
  kdf.derivekeydata(SecureText(u"x\u0410y"), a);
  kdf.derivekeydata(SecureText(u"x\u0010y"), b);
  EXPECT_EQ(a, b);
  // "password" written with high bytes set gives the published c = 1 key of the ASCII text.
  const auto pub = fromHex("31a58dc1462981189cf6c701e276c7553a5ab5f6e36d8418e4aa40c930cf3876");
  Pbkdfua published(1, 32, pub, 32);
  std::u16string wide = u"password";
  // The mask sets bits in the high byte alone: 'p' goes from 0x0070 to 0x4170 and its low byte
  // stays 70.
  for (auto& c : wide) c = static_cast<char16_t>(c | 0x4100);
  published.derivekeydata(SecureText(wide), a);
  EXPECT_EQ(toHex(a), "b1d0fba9e976971b3f0eb3db1d574f972a862d68f67eadaa7ca9161b76f368da");
}

// With one iteration the first PBKDF2 block is a single HMAC over the salt and the block number 00
// 00 00 01, so it can be computed directly. An empty key and 32 zero bytes must agree, because
// HMAC pads a short key with zeros.
TEST(Pbkdfua, EmptyPasswordIsAnAllZeroHmacKey) {
  const auto salt = salt0120();
  Pbkdfua kdf(1, 32, salt, 32);
  std::vector<uint8_t> derived(32), mac(32);
  kdf.derivekeydata(SecureText(u""), derived);
  auto block1 = salt;
  block1.insert(block1.end(), {0, 0, 0, 1});
  kdf.hmac_gost(block1, std::vector<uint8_t>(32, 0), mac);
  EXPECT_EQ(derived, mac);
  kdf.hmac_gost(block1, {}, mac);
  EXPECT_EQ(derived, mac);
}

TEST(Pbkdfua, KeyLengthBlocks) {
  const auto salt = salt0120();
  // 40 bytes = block 1 and the first 8 bytes of block 2; 32 is block 1 alone.
  const std::string full40 =
      "152e36bd7ed7d24a5891e1f08faf10274690c2ac8f88164ec648df699fab599bdd151b69263901f6";
  for (int32_t len : {1, 8, 31, 32, 33, 40}) {
    Pbkdfua kdf(1, len, salt, 32);
    std::vector<uint8_t> key(static_cast<std::size_t>(len));
    kdf.derivekeydata(SecureText(u"password"), key);
    // A shorter key has to be a prefix of the longer one. Each byte takes two hex digits, so the
    // 33-byte key is compared with the first 66 and needs one byte of the second block.
    EXPECT_EQ(toHex(key), full40.substr(0, 2 * static_cast<std::size_t>(len))) << len;
  }
  Pbkdfua kdf(1, 40, salt, 32);
  // One byte less than the 40 the object was made for, which must be refused instead of giving a
  // shorter key.
  std::vector<uint8_t> shortKey(39);
  EXPECT_THROW(kdf.derivekeydata(SecureText(u"password"), shortKey), Pbkdfexception);
}

// The second iteration hashes the result of the first, so hashing the one-iteration key must give
// the two-iteration key. The same hash object is used again further down, which relies on doFinal
// leaving it ready for a new message.
TEST(Pbkdfua, MacKeyIteratesTheHash) {
  const auto salt = salt0120();
  const auto password = fromHex("0061006200630000");
  std::vector<uint8_t> one(32), two(32);
  Pbkdfua(1, 32, salt, 32).derivemackey(password, one);
  Pbkdfua(2, 32, salt, 32).derivemackey(password, two);
  Tgosthash h;
  h.update(one);
  EXPECT_EQ(h.doFinal(), two);
  // A salt of 20 bytes is extended with its own first 12.
  auto salt20 = std::vector<uint8_t>(salt.begin(), salt.begin() + 20);
  // Rebuilds the hashed message by hand as three parts of 32 bytes: the value 3 repeated, the salt
  // filled up from its own start, and the 8-byte password repeated four times. The loop writes the
  // last three repeats from offset 64 + 8 = 72.
  std::vector<uint8_t> input(32, 3);
  input.insert(input.end(), salt20.begin(), salt20.end());
  input.insert(input.end(), salt20.begin(), salt20.begin() + 12);
  input.insert(input.end(), password.begin(), password.end());
  input.resize(input.size() + 24, 0);
  for (std::size_t i = 0; i < 24; ++i) input[64 + 8 + i] = password[i % 8];
  h.update(input);
  Pbkdfua(1, 32, salt20, 20).derivemackey(password, one);
  EXPECT_EQ(h.doFinal(), one);
}

// A key of 33 bytes must act like its own 32-byte digest. The hash is taken separately first, so
// the two HMAC calls differ only in the key they get.
TEST(Pbkdfua, HmacKeyLongerThanTheBlockIsHashedFirst) {
  const auto data = fromHex("4869205468657265");
  std::vector<uint8_t> key33(33, 0x5a), hashed(32), a(32), b(32);
  Tgosthash h;
  h.update(key33);
  h.doFinal(hashed);
  Pbkdfua kdf(1, 32, key33, 0);
  kdf.hmac_gost(data, key33, a);
  kdf.hmac_gost(data, hashed, b);
  EXPECT_EQ(a, b);
  // 32 bytes are used as they are, not hashed.
  std::vector<uint8_t> key32(key33.begin(), key33.end() - 1);
  kdf.hmac_gost(data, key32, a);
  EXPECT_NE(a, b);
}

TEST(Pbkdfua, DefaultObjectDrawsItsSaltAndEncodesTo69Bytes) {
  const auto salt = salt0120();
  testseam::ScriptedRandomSource source(salt);
  // The scripted source has to be in place before the object is made, since the default
  // constructor draws the salt. A count of 32 consumed bytes shows that it takes nothing else from
  // there.
  testseam::ScopedRandomSource scope(source);
  Pbkdfua kdf;
  EXPECT_EQ(source.consumed(), 32u);
  EXPECT_EQ(kdf.count(), 10000);
  EXPECT_EQ(kdf.saltlength(), 32);
  EXPECT_EQ(kdf.keylength(), 32);
  std::vector<uint8_t> got(32);
  kdf.getSalt(got);
  EXPECT_EQ(got, salt);

  std::vector<uint8_t> out{0xAA, 0xBB};
  int32_t len = 0;
  kdf.encode(out, 2, len);
  // The sum is 2 for the outer header, 11 for the OID, 2 for the parameter header, 34 for the
  // salt, 4 for the count and 16 for the prf. Two bytes already stand in front, so the vector ends
  // at 71.
  ASSERT_EQ(len, 69);
  ASSERT_EQ(out.size(), 71u);
  EXPECT_EQ(out[0], 0xAA);
  const std::string expected = "304306092a864886f70d01050c30360420" + toHex(salt) +
                               "02022710300e060a2a8624020101010101020500";
  EXPECT_EQ(toHex(std::span(out).subspan(2)), expected);

  // Now the key length is written as well, as 02 01 20. These 3 bytes raise the total to 72 and
  // both enclosing lengths, from 43 to 46 and from 36 to 39.
  kdf.unsetPBES2();
  std::vector<uint8_t> out72;
  kdf.encode(out72, 0, len);
  ASSERT_EQ(len, 72);
  const std::string expected72 = "304606092a864886f70d01050c30390420" + toHex(salt) +
                                 "02022710020120300e060a2a8624020101010101020500";
  EXPECT_EQ(toHex(out72), expected72);
}

TEST(Pbkdfua, DecodeGivesBackWhatWasEncoded) {
  const std::vector<uint8_t> salt = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0xFF, 0x80};
  struct Case {
    int32_t count, keyLength;
    bool withKeyLength;
  };
  // The counts try different INTEGER sizes: 1 fits one byte, 128 needs a leading zero byte to stay
  // positive, 0x7FFF is the largest positive value in two bytes, and 1,000,000 takes three.
  for (const auto& c : {Case{1, 32, false}, Case{128, 16, true}, Case{10000, 32, true},
                        Case{1'000'000, 1, true}, Case{0x7FFF, 24, false}}) {
    Pbkdfua kdf(c.count, c.keyLength, salt, static_cast<int32_t>(salt.size()));
    if (c.withKeyLength) kdf.unsetPBES2();
    std::vector<uint8_t> der(3, 0);
    int32_t len = 0;
    kdf.encode(der, 3, len);
    Pbkdfua back(der, 3);
    EXPECT_EQ(back.count(), c.count);
    EXPECT_EQ(std::vector<uint8_t>(back.saltBytes().begin(), back.saltBytes().end()), salt);
    EXPECT_EQ(back.saltlength(), 12);
    EXPECT_EQ(back.pbes2(), !c.withKeyLength);
    // A key length left out of the encoding is lost: the last case is made with 24 and reads back
    // as the default 32.
    EXPECT_EQ(back.keylength(), c.withKeyLength ? c.keyLength : 32);
    std::vector<uint8_t> again;
    back.encode(again, 0, len);
    EXPECT_EQ(again, std::vector<uint8_t>(der.begin() + 3, der.end()));
  }
}

TEST(Pbkdfua, CopyKeepsParametersAndDerivesTheSame) {
  const auto salt = salt0120();
  // Each value differs from those of a default object, so a copy that fell back to the defaults
  // would be noticed.
  Pbkdfua a(3, 20, salt, 32);
  a.unsetPBES2();
  Pbkdfua b(a);
  EXPECT_EQ(b.count(), 3);
  EXPECT_EQ(b.keylength(), 20);
  EXPECT_FALSE(b.pbes2());
  std::vector<uint8_t> ka(20), kb(20);
  a.derivekeydata(SecureText(u"pw"), ka);
  b.derivekeydata(SecureText(u"pw"), kb);
  EXPECT_EQ(ka, kb);
}

// The salt length may not exceed the bytes supplied, negative numbers are refused, and the
// iteration ceiling itself is still allowed.
TEST(Pbkdfua, ValueConstructorChecksItsArguments) {
  const auto salt = salt0120();
  EXPECT_THROW(Pbkdfua(1, 32, salt, 33), Pbkdfexception);
  EXPECT_THROW(Pbkdfua(1, 32, salt, -1), Pbkdfexception);
  EXPECT_THROW(Pbkdfua(-1, 32, salt, 32), Pbkdfexception);
  EXPECT_THROW(Pbkdfua(1, -1, salt, 32), Pbkdfexception);
  EXPECT_NO_THROW(Pbkdfua(Pbkdfua::kMaxIterations, 32, salt, 32));
  EXPECT_THROW(Pbkdfua(Pbkdfua::kMaxIterations + 1, 32, salt, 32), Pbkdfexception);
  Pbkdfua kdf(1, 32, salt, 20);
  EXPECT_EQ(kdf.saltlength(), 20);
  // One byte short of the 20-byte salt, and also too small for the 32-byte results of the other
  // two calls.
  std::vector<uint8_t> tooShort(19);
  EXPECT_THROW(kdf.getSalt(tooShort), Pbkdfexception);
  EXPECT_THROW(kdf.derivemackey({}, tooShort), Pbkdfexception);
  EXPECT_THROW(kdf.hmac_gost({}, {}, tooShort), Pbkdfexception);
  // Salts the one-byte length form cannot carry are refused, not truncated.
  std::vector<uint8_t> big(100, 1);
  // The parameters would still fit, at 102 + 3 + 16 = 121 bytes, but with the OID and a header the
  // outer content reaches 134, above the 127 a short length can hold. The object itself can be
  // made; the refusal comes from encode.
  Pbkdfua huge(1, 32, big, 100);
  std::vector<uint8_t> out;
  int32_t len = 0;
  EXPECT_THROW(huge.encode(out, 0, len), Pbkdfexception);
}

// A short-form TLV of hex content.
std::string tlv(const std::string& tag, const std::string& content) {
  // The content is hex text, so its byte count is half its length. It must stay below 128 bytes,
  // or the length byte would read as the start of a long form.
  const uint8_t len[] = {static_cast<uint8_t>(content.size() / 2)};
  return tag + toHex(len) + content;
}
// The same with a long-form (81) length.
std::string tlvLong(const std::string& tag, const std::string& content) {
  const uint8_t len[] = {static_cast<uint8_t>(content.size() / 2)};
  return tag + "81" + toHex(len) + content;
}

// Complete elements as hex text, so the tests build and damage encodings by joining strings.
const std::string kOid = "06092a864886f70d01050c";
const std::string kPrf = "300e060a2a8624020101010101020500";
const std::string kSalt = "04080102030405060708";

// PBKDF2 AlgorithmIdentifier with the given parameter elements.
std::string pbkdf2(const std::string& params) {
  return tlv("30", kOid + tlv("30", params));
}

// The reference encoding of the malformed cases: salt 0102..08, count 10000, keyLength 32.
std::vector<uint8_t> reference() {
  // The parameters take 10 + 4 + 3 + 16 = 33 bytes and the whole encoding 48.
  return fromHex(pbkdf2(kSalt + "02022710020120" + kPrf));
}

// Shows that the undamaged encoding is accepted, without which the refusals in the next tests
// would prove little. The key length is present in it, so pbes2() is false.
TEST(Pbkdfua, ReferenceEncodingIsRead) {
  const auto der = reference();
  Pbkdfua kdf(der, 0);
  EXPECT_EQ(kdf.count(), 10000);
  EXPECT_EQ(kdf.keylength(), 32);
  EXPECT_FALSE(kdf.pbes2());
  EXPECT_EQ(toHex(kdf.saltBytes()), "0102030405060708");
}

TEST(Pbkdfua, EveryTruncationIsRefused) {
  const auto der = reference();
  for (std::size_t n = 0; n < der.size(); ++n) {
    // An exactly sized copy, so a read past its end is a sanitizer error.
    std::vector<uint8_t> cut(der.begin(), der.begin() + static_cast<std::ptrdiff_t>(n));
    SCOPED_TRACE(n);
    EXPECT_THROW(Pbkdfua(cut, 0), Pbkdfexception);
  }
  // A start at the end leaves no input, and a start beyond it must be refused before the remaining
  // size is worked out, as that subtraction would wrap.
  EXPECT_THROW(Pbkdfua(der, der.size()), Pbkdfexception);
  EXPECT_THROW(Pbkdfua(der, der.size() + 5), Pbkdfexception);
}

TEST(Pbkdfua, MalformedParametersAreRefused) {
  // Kept apart from the salt so that rows can damage the salt and leave the other elements intact.
  const std::string rest = "02022710020120" + kPrf;
  const std::string params = kSalt + rest;
  struct Case {
    const char* what;
    std::string hex;
  };
  // Some rows aim at a reader that would drop high bytes: the nine-byte count ends in 27 10, so
  // its low eight bytes alone would give a valid 10000. Key lengths are accepted from 1 to 32
  // here, although the value constructor also takes 40.
  const Case cases[] = {
      {"wrong outer tag", tlv("31", kOid + tlv("30", params))},
      {"wrong OID tag", tlv("30", "07092a864886f70d01050c" + tlv("30", params))},
      {"other algorithm (PBES2)", tlv("30", "06092a864886f70d01050d" + tlv("30", params))},
      {"truncated OID", tlv("30", "06082a864886f70d0105" + tlv("30", params))},
      {"wrong params tag", tlv("30", kOid + tlv("31", params))},
      {"wrong salt tag", pbkdf2("03080102030405060708" + rest)},
      {"wrong count tag", pbkdf2(kSalt + "03022710020120" + kPrf)},
      {"long-form outer length", tlvLong("30", kOid + tlv("30", params))},
      {"long-form params length", tlv("30", kOid + tlvLong("30", params))},
      {"long-form salt length", pbkdf2("0481080102030405060708" + rest)},
      {"long-form count length", pbkdf2(kSalt + "0281022710020120" + kPrf)},
      {"indefinite length", "3080" + kOid + tlv("30", params) + "0000"},
      {"salt past the parameters", pbkdf2("04400102030405060708" + rest)},
      {"params past the outer", tlv("30", kOid + "3050" + params)},
      {"outer past the input", "307f" + kOid + tlv("30", params)},
      {"OID past the outer", "300d06202a864886f70d01050c"},
      {"nothing after the salt", pbkdf2(kSalt)},
      {"count 0", pbkdf2(kSalt + "020100020120" + kPrf)},
      {"count negative", pbkdf2(kSalt + "0201ff020120" + kPrf)},
      {"count 1,000,001", pbkdf2(kSalt + "02030f4241020120" + kPrf)},
      {"count 10,000,000", pbkdf2(kSalt + "020400989680020120" + kPrf)},
      {"count 2^31 - 1", pbkdf2(kSalt + "02047fffffff020120" + kPrf)},
      {"count of five bytes", pbkdf2(kSalt + "02050098968000020120" + kPrf)},
      {"count of nine bytes", pbkdf2(kSalt + "0209010000000000002710020120" + kPrf)},
      {"count with no content", pbkdf2(kSalt + "0200020120" + kPrf)},
      {"count past the parameters", pbkdf2(kSalt + "0203")},
      {"keyLength 0", pbkdf2(kSalt + "02022710020100" + kPrf)},
      {"keyLength 33", pbkdf2(kSalt + "02022710020121" + kPrf)},
      {"keyLength negative", pbkdf2(kSalt + "020227100201e0" + kPrf)},
      {"keyLength huge", pbkdf2(kSalt + "02022710020400010000" + kPrf)},
      {"keyLength with no content", pbkdf2(kSalt + "020227100200" + kPrf)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto der = fromHex(c.hex);
    EXPECT_THROW(Pbkdfua(der, 0), Pbkdfexception);
  }
  // The limits themselves are accepted, and so are parameters without a prf.
  Pbkdfua max(fromHex(pbkdf2(kSalt + "02030f4240020101" + kPrf)), 0);
  EXPECT_EQ(max.count(), 1'000'000);
  EXPECT_EQ(max.keylength(), 1);
  // The smallest input accepted here: an empty salt, a count of 1 and nothing after it. The
  // missing key length reads as 32 and turns pbes2() on.
  Pbkdfua min(fromHex(pbkdf2("0400020101")), 0);
  EXPECT_EQ(min.count(), 1);
  EXPECT_EQ(min.saltlength(), 0);
  EXPECT_EQ(min.keylength(), 32);
  EXPECT_TRUE(min.pbes2());
}

}  // namespace
}  // namespace pkit
