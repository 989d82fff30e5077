/*
 * Checks how an algorithm identifier made of an OID, an optional 8-byte IV and an optional 64-byte
 * S-box is written to DER and read back. Expected encodings are joined from hex pieces with their
 * length bytes spelled out, so a change in any part means recomputing the lengths around it.
 * Objects are first built from values and encoded, then parsed from bytes, and finally given near
 * misses that must throw EContentEncryptionAlgID.
 */
#include "pubkey/content_encryption.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "digest/hash.h"
#include "support/test_support.h"

namespace pkit {
namespace {

using test::Bytes;
using test::fromHex;
using test::toHex;

// The complete DER element, tag and length included: 13 bytes, 11 of them content.
const std::string kCfbOid = "060b2a86240201010101010103";
const std::string kIv = "0102030405060708";

TEST(ContentEncryptionAlgID, WritesTheDefaultSboxOrNone) {
  TContentEncryptionAlgID withDefault(std::string(kGost28147CfbOid), fromHex(kIv));
  Bytes out;
  int32_t count = 0;
  ASSERT_TRUE(withDefault.encode(out, 0, count));
  // The inner SEQUENCE holds 10 bytes of IV element and 66 of S-box element, 76 or 0x4c. With its
  // 2-byte header and the 13-byte OID that makes 91 or 0x5b, and the outer header brings it to 93.
  EXPECT_EQ(count, 93);
  EXPECT_EQ(withDefault.encodedlength(), 93);
  EXPECT_EQ(toHex(out), "305b" + kCfbOid + "304c0408" + kIv + "0440" + toHex(kDefaultDke));

  TContentEncryptionAlgID noSbox(std::string(kGost28147CfbOid), fromHex(kIv), {});
  // Three filler bytes stand before the write offset and must survive. The count is the 27 bytes
  // written, not the end position 30.
  out.assign(3, 0xee);
  ASSERT_TRUE(noSbox.encode(out, 3, count));
  EXPECT_EQ(count, 27);
  EXPECT_EQ(toHex(out), "eeeeee3019" + kCfbOid + "300a0408" + kIv);

  // No IV: the S-box right behind the OID.
  TContentEncryptionAlgID sboxOnly(std::string(kGost28147CfbOid), {}, kDefaultDke);
  out.clear();
  ASSERT_TRUE(sboxOnly.encode(out, 0, count));
  EXPECT_EQ(toHex(out), "304f" + kCfbOid + "0440" + toHex(kDefaultDke));

  // Bad values are refused on construction, before anything is encoded: another OID, a 1-byte IV,
  // a 63-byte S-box.
  EXPECT_THROW(TContentEncryptionAlgID("1.2", fromHex(kIv)), EContentEncryptionAlgID);
  EXPECT_THROW(TContentEncryptionAlgID(std::string(kGost28147CfbOid), fromHex("01")),
               EContentEncryptionAlgID);
  EXPECT_THROW(TContentEncryptionAlgID(std::string(kGost28147CfbOid), fromHex(kIv), Bytes(63)),
               EContentEncryptionAlgID);
}

TEST(ContentEncryptionAlgID, ReadsWhatItWrites) {
  const Bytes der = fromHex("ffff305b" + kCfbOid + "304c0408" + kIv + "0440" + toHex(kDefaultDke));
  // Parsing starts at offset 2, behind the two ff bytes.
  TContentEncryptionAlgID id(der, 2);
  EXPECT_EQ(id.cealgOID(), kGost28147CfbOid);
  EXPECT_EQ(id.ivlength(), 8);
  EXPECT_EQ(id.sboxlen(), 64);
  EXPECT_EQ(id.encodedlength(), 93);
  Bytes iv(8), sbox(64);
  id.getIV(iv);
  id.getSbox(sbox);
  EXPECT_EQ(toHex(iv), kIv);
  EXPECT_EQ(sbox, Bytes(kDefaultDke.begin(), kDefaultDke.end()));
  // A buffer one byte too small must throw rather than receive a shortened IV.
  Bytes small(7);
  EXPECT_THROW(id.getIV(small), EContentEncryptionAlgID);

  TContentEncryptionAlgID bare(fromHex("3019" + kCfbOid + "300a0408" + kIv), 0);
  EXPECT_EQ(bare.ivlength(), 8);
  EXPECT_EQ(bare.sboxlen(), 0);
  EXPECT_EQ(bare.encodedlength(), 27);
  // With the OID alone there are no parameters, and the IV length reads as 0.
  EXPECT_EQ(TContentEncryptionAlgID(fromHex("300d" + kCfbOid), 0).ivlength(), 0);
}

TEST(ContentEncryptionAlgID, RefusesWhatDoesNotFit) {
  const std::string sbox = toHex(kDefaultDke);
  // The enclosing lengths are adjusted to each altered part, so that the named defect is what gets
  // refused. In the row running past the end, the lengths still promise 8 IV bytes but only 6
  // follow.
  const struct {
    const char* name;
    std::string hex;
  } rows[] = {
      {"7-byte IV", "3018" + kCfbOid + "30090407" + kIv.substr(2)},
      {"9-byte IV", "301a" + kCfbOid + "300b0409" + kIv + "09"},
      {"empty IV", "3011" + kCfbOid + "30020400"},
      {"IV running past the end", "3019" + kCfbOid + "300a0408" + kIv.substr(4)},
      {"NULL parameters", "300f" + kCfbOid + "0500"},
      {"SET for SEQUENCE", "310d" + kCfbOid},
      {"empty", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_THROW(TContentEncryptionAlgID(fromHex(row.hex), 0), EContentEncryptionAlgID);
  }
  // S-box of 63 bytes, and one of 64 followed by a stray byte.
  EXPECT_THROW(TContentEncryptionAlgID(
                   fromHex("305a" + kCfbOid + "304b0408" + kIv + "043f" + sbox.substr(2)), 0),
               EContentEncryptionAlgID);
  EXPECT_THROW(TContentEncryptionAlgID(
                   fromHex("305d" + kCfbOid + "304e0408" + kIv + "0440" + sbox + "0500"), 0),
               EContentEncryptionAlgID);
  // The start offset 3 lies beyond the two-byte input.
  EXPECT_THROW(TContentEncryptionAlgID(fromHex("3000"), 3), EContentEncryptionAlgID);
}

}  // namespace
}  // namespace pkit
