// GOST 28147-89: the block transform and S-box layout, ECB with padding, CFB-64, and the key and
// IV derived from a password, against tests/data/gost28147.txt and by round trips.
#include "digest/gost28147.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "digest/gost28147_internal.h"
#include "support/test_support.h"
#include "support/vector_file.h"

namespace pkit {
namespace {

using test::fromHex;
using test::Vector;
using test::VectorFile;

// The field holds either one of two names for a built-in table or the table itself in hex, in the
// packed form that ExpandedSbox takes.
std::vector<uint8_t> sboxOf(const Vector& v) {
  const std::string& s = v.fields.at("Sbox");
  if (s == "test") return {kTestParamDke.begin(), kTestParamDke.end()};
  if (s == "default") return {kDefaultDke.begin(), kDefaultDke.end()};
  return fromHex(s);
}

// Repeatable test data: byte i is i * 29 + seed modulo 256, so the default seed starts 3, 32, 61.
// As 29 is odd, no byte value repeats within 256 positions, and a swapped or shifted block shows
// up. Different seeds give different messages.
std::vector<uint8_t> pattern(std::size_t n, uint8_t seed = 3) {
  std::vector<uint8_t> m(n);
  for (std::size_t i = 0; i < n; ++i) m[i] = static_cast<uint8_t>(i * 29 + seed);
  return m;
}

// One whole message: DoFinal also returns the object to its starting state, which is why tests can
// call this repeatedly on the same cipher.
std::vector<uint8_t> run(Tgostcipher& c, const std::vector<uint8_t>& data) {
  c.update(data);
  return c.DoFinal();
}

const VectorFile& vectors() {
  static const VectorFile v = VectorFile::blocks("gost28147.txt");
  return v;
}

TEST(Gost28147, BlockKnownAnswers) {
  vectors().forEach("block", [&](const Vector& v) {
    SCOPED_TRACE(v.at("Source"));
    // One transform serves both directions. Only the order of the round keys in the schedule
    // differs, so the second call, with the decryption schedule, must bring back the input.
    const ExpandedSbox sbox(sboxOf(v));
    TgostExpandedKey enc{}, dec{};
    gostEncryptionSchedule(v.hex("Key"), enc);
    gostDecryptionSchedule(v.hex("Key"), dec);
    auto block = v.hex("In");
    sbox.transformInPlace(enc, block);
    EXPECT_EQ(block, v.hex("Out"));
    sbox.transformInPlace(dec, block);
    EXPECT_EQ(block, v.hex("In"));
  });
}

TEST(Gost28147, EcbKnownAnswers) {
  vectors().forEach("ecb", [&](const Vector& v) {
    SCOPED_TRACE(v.at("Source"));
    const auto key = v.hex("Key"), sbox = sboxOf(v), in = v.hex("In"), expected = v.hex("Out");
    Tgostcipher enc(key, Tgostcipher::kEncrypt, sbox);
    const auto ct = run(enc, in);
    // Padding is always added, so the output is the whole blocks of the input plus one more: 16
    // bytes give 24, and 13 give 16. Only the part that the vector lists is compared below; the
    // round trip covers the rest.
    ASSERT_EQ(ct.size(), in.size() / 8 * 8 + 8);
    EXPECT_EQ(
        std::vector<uint8_t>(ct.begin(), ct.begin() + static_cast<std::ptrdiff_t>(expected.size())),
        expected);
    Tgostcipher dec(key, Tgostcipher::kDecrypt, sbox);
    EXPECT_EQ(run(dec, ct), in);
  });
}

TEST(Gost28147, CfbKnownAnswers) {
  vectors().forEach("cfb", [&](const Vector& v) {
    SCOPED_TRACE(v.at("Source"));
    const auto key = v.hex("Key"), iv = v.hex("IV"), sbox = sboxOf(v);
    TgostcipherCFB enc(key, Tgostcipher::kEncrypt, iv, sbox);
    // CFB adds no padding, so input and output have the same length and can be compared whole.
    EXPECT_EQ(run(enc, v.hex("In")), v.hex("Out"));
    TgostcipherCFB dec(key, Tgostcipher::kDecrypt, iv, sbox);
    EXPECT_EQ(run(dec, v.hex("Out")), v.hex("In"));
  });
}

std::u16string fromAscii(const std::string& s) {
  // Widens each char to one UTF-16 unit, which is correct for ASCII passwords only.
  return std::u16string(s.begin(), s.end());
}

TEST(Gost28147, PasswordKeyAndIv) {
  vectors().forEach("password", [&](const Vector& v) {
    SCOPED_TRACE(v.at("Source"));
    const auto psw = fromAscii(v.fields.at("Password"));
    Tgostkey key{};
    TgostBuffer iv{};
    gostPasswordKey(psw, key, iv);
    EXPECT_EQ(std::vector<uint8_t>(key.begin(), key.end()), v.hex("Key"));
    EXPECT_EQ(std::vector<uint8_t>(iv.begin(), iv.end()), v.hex("IV"));
    // Vectors without this field check the derivation alone.
    if (v.has("In")) {
      TgostcipherCFB enc(psw, Tgostcipher::kEncrypt);
      EXPECT_EQ(run(enc, v.hex("In")), v.hex("Out"));
      TgostcipherCFB dec(psw, Tgostcipher::kDecrypt);
      EXPECT_EQ(run(dec, v.hex("Out")), v.hex("In"));
    }
    // The ECB password form uses the same key.
    const auto msg = pattern(21);
    // Both objects use the default S-box, and 21 bytes cover two whole blocks and a padded one, so
    // equal output means equal keys.
    Tgostcipher byPassword(psw, Tgostcipher::kEncrypt), byKey(key, Tgostcipher::kEncrypt);
    EXPECT_EQ(run(byPassword, msg), run(byKey, msg));
  });
}

TEST(Gost28147, PasswordUsesOnlyTheLowBytes) {
  Tgostkey k1{}, k2{};
  TgostBuffer iv1{}, iv2{};
  // U+0461 and U+0061 share the low byte 61, so both passwords reduce to the same four bytes.
  gostPasswordKey(u"p\u0461ss", k1, iv1);
  gostPasswordKey(u"p\u0061ss", k2, iv2);
  EXPECT_EQ(k1, k2);
  EXPECT_EQ(iv1, iv2);
}

TEST(Gost28147, SboxNibbleOrder) {
  // Even entries (high nibbles) 5, odd entries (low nibbles) a: an all-zero word substitutes
  // to 0x55555555, an all-one-nibble word to 0xaaaaaaaa; both then rotate left by 11.
  const ExpandedSbox s(std::vector<uint8_t>(64, 0x5a));
  // Rotating by 11, an odd count, exchanges the two alternating bit patterns: 0x55555555 becomes
  // 0xaaaaaaaa and the other way round.
  EXPECT_EQ(s.round(0), 0xaaaaaaaau);
  EXPECT_EQ(s.round(0x11111111u), 0x55555555u);
  // Row k acts on nibble k: a row of 0xf entries only in row 3 lights bits 12..15 before the
  // rotation.
  std::vector<uint8_t> rows(64, 0);
  // A row has 16 four-bit entries packed into 8 bytes, so row 3 is bytes 24 to 31.
  for (int j = 0; j < 8; ++j) rows[24 + j] = 0xff;
  const ExpandedSbox r(rows);
  // Every entry of row 3 is f and all others are 0, so the input word does not matter. Bits 12 to
  // 15 move to 23 to 26 without wrapping, so a plain shift equals the rotation.
  EXPECT_EQ(r.round(0x12345678u), 0x0000f000u << 11);
}

TEST(Gost28147, DecryptionScheduleInvertsWithAnySbox) {
  const auto key = pattern(32, 77);
  TgostExpandedKey enc{}, dec{};
  gostEncryptionSchedule(key, enc);
  gostDecryptionSchedule(key, dec);
  // The table of equal bytes maps many inputs to one output and cannot itself be inverted.
  // Decryption still works, because the Feistel structure only recomputes the round function and
  // never reverses it.
  for (const auto& raw : {std::vector<uint8_t>(kDefaultDke.begin(), kDefaultDke.end()),
                          std::vector<uint8_t>(64, 0x37), pattern(64, 5)}) {
    const ExpandedSbox s(raw);
    const TgostBuffer block = {1, 2, 3, 4, 5, 6, 7, 8};
    const auto ct = s.transform(enc, block);
    EXPECT_EQ(s.transform(dec, ct), block);
  }
}

TEST(Gost28147, EcbPadding) {
  const auto key = pattern(32);
  const ExpandedSbox sbox;
  TgostExpandedKey dec{};
  gostDecryptionSchedule(key, dec);
  for (std::size_t n : {0u, 5u, 8u, 13u}) {
    SCOPED_TRACE(n);
    Tgostcipher enc(key, 0);
    const auto ct = run(enc, pattern(n));
    ASSERT_EQ(ct.size(), n / 8 * 8 + 8);
    TgostBuffer last{};
    std::copy(ct.end() - 8, ct.end(), last.begin());
    // The last block is decrypted with the bare transform, because a decrypting Tgostcipher would
    // remove the padding that is to be inspected.
    last = sbox.transform(dec, last);
    // Lengths 5 and 13 need three bytes of value 3. Lengths 0 and 8 get a full block of eight 8s,
    // so the last byte is a padding count even when the message fills its blocks.
    const auto pad = static_cast<uint8_t>(8 - n % 8);
    for (std::size_t i = 8 - pad; i < 8; ++i) EXPECT_EQ(last[i], pad);
  }
}

TEST(Gost28147, EcbBadPaddingIsReported) {
  const auto key = pattern(32);
  Tgostcipher enc(key, 0);
  const TgostBuffer raw = {1, 2, 3, 4, 5, 6, 7, 9};  // last byte 9: not a padding count
  TgostExpandedKey encKey{};
  gostEncryptionSchedule(key, encKey);
  const ExpandedSbox sbox;
  // The cipher object would append correct padding of its own, so the faulty final blocks are made
  // with the bare transform.
  const auto bad9 = sbox.transform(encKey, raw);
  const TgostBuffer rawZero = {1, 2, 3, 4, 5, 6, 7, 0};
  const auto bad0 = sbox.transform(encKey, rawZero);
  const TgostBuffer rawMismatch = {1, 2, 3, 4, 5, 6, 2, 3};  // says 3, only one 3
  const auto bad3 = sbox.transform(encKey, rawMismatch);

  Tgostcipher dec(key, 1);
  for (const auto& block : {bad9, bad0, bad3}) {
    // The filler shows that a refused finish writes nothing to the caller's buffer.
    std::vector<uint8_t> out(16, 0xcc);
    dec.update(block);
    EXPECT_EQ(dec.DoFinal(out), Tgostcipher::kBadPadding);
    EXPECT_EQ(out, std::vector<uint8_t>(16, 0xcc));
    // The failure also discards the collected data, so the next block in the loop starts as a new
    // message.
    EXPECT_EQ(dec.getInnerBufferLen(), 0);
  }
  // Nothing accumulated at all, and an incomplete block only.
  std::vector<uint8_t> out(16, 0xcc);
  // Even an empty message encrypts to one block, so ciphertext without a whole block cannot carry
  // valid padding.
  EXPECT_EQ(dec.DoFinal(out), Tgostcipher::kBadPadding);
  dec.update(pattern(7));
  EXPECT_EQ(dec.DoFinal(out), Tgostcipher::kBadPadding);
  // This relies on the seven bytes above having been dropped; if they were kept, this block would
  // be joined to them out of step.
  dec.update(bad9);
  // The overload that returns a vector has no room for an error code, so it reports the same fault
  // by throwing.
  EXPECT_THROW(dec.DoFinal(), EGostPadding);
  // The object is usable afterwards; bytes of an incomplete final block are dropped.
  const auto good = run(enc, pattern(11));
  auto withTail = good;
  withTail.push_back(0x42);
  EXPECT_EQ(run(dec, withTail), pattern(11));
}

// CFB: every length from 0 to 40, split at every point, through the update forms.
TEST(Gost28147, CfbRoundTripsInAnySplit) {
  const auto key = pattern(32, 9);
  const auto iv = pattern(8, 1);
  // The two objects serve all lengths and splits below, so state left over from one message would
  // spoil the next.
  TgostcipherCFB enc(key, 0, iv), dec(key, 1, iv);
  for (std::size_t n = 0; n <= 40; ++n) {
    const auto msg = pattern(n, static_cast<uint8_t>(n));
    const auto ct = run(enc, msg);
    ASSERT_EQ(ct.size(), n);
    for (std::size_t cut = 0; cut <= n; ++cut) {
      enc.update(msg, static_cast<int32_t>(cut));
      enc.update(msg.data() + cut, static_cast<int32_t>(n - cut));
      EXPECT_EQ(enc.DoFinal(), ct) << n << "/" << cut;
      // The arguments are the count and then the offset: the second call takes the remaining n -
      // cut bytes from position cut.
      dec.update(ct, static_cast<int32_t>(cut), 0);
      dec.update(ct, static_cast<int32_t>(n - cut), static_cast<int32_t>(cut));
      EXPECT_EQ(dec.DoFinal(), msg) << n << "/" << cut;
    }
  }
  // An empty message needs no room, so an empty output span is accepted and zero bytes are
  // reported.
  EXPECT_EQ(enc.DoFinal(std::span<uint8_t>()), 0);
}

// Whole runs go four blocks at a time; against a block-at-a-time reference from the bare
// transform for every length up to eleven blocks (runs of 0-2 groups of four with 0-3 blocks
// left and a partial last block), also with the input entering one and five bytes late.
TEST(Gost28147, GroupedBlocksEqualOneAtATime) {
  const auto key = pattern(32, 5);
  const auto iv = pattern(8, 6);
  const ExpandedSbox sbox;
  TgostExpandedKey enc{}, dec{};
  gostEncryptionSchedule(key, enc);
  gostDecryptionSchedule(key, dec);
  auto block = [&](const TgostExpandedKey& rk, const uint8_t* p) {
    std::vector<uint8_t> b(p, p + 8);
    sbox.transformInPlace(rk, b);
    return b;
  };
  Tgostcipher ecbEnc(key, Tgostcipher::kEncrypt), ecbDec(key, Tgostcipher::kDecrypt);
  TgostcipherCFB cfbEnc(key, Tgostcipher::kEncrypt, iv), cfbDec(key, Tgostcipher::kDecrypt, iv);
  for (std::size_t n = 0; n <= 88; ++n) {
    const auto msg = pattern(n, static_cast<uint8_t>(n + 1));
    auto padded = msg;
    // Adds 8 to 1 bytes, each holding that count: n = 13 gets three 3s, and n = 88 a whole extra
    // block.
    padded.insert(padded.end(), 8 - n % 8, static_cast<uint8_t>(8 - n % 8));
    std::vector<uint8_t> ecb;
    for (std::size_t i = 0; i < padded.size(); i += 8) {
      const auto b = block(enc, padded.data() + i);
      ecb.insert(ecb.end(), b.begin(), b.end());
    }
    // The first gamma is the encrypted IV. Each later one is the encrypted previous ciphertext
    // block, so a reference built on plaintext feedback would give other bytes after the first
    // eight.
    std::vector<uint8_t> cfb(n), gamma = block(enc, iv.data());
    for (std::size_t i = 0; i < n; i += 8) {
      for (std::size_t j = i; j < std::min(n, i + 8); ++j) cfb[j] = msg[j] ^ gamma[j - i];
      // Only a complete ciphertext block feeds the next gamma; a partial block is the last, so
      // nothing follows that would need one.
      if (i + 8 <= n) gamma = block(enc, cfb.data() + i);
    }
    // A cut at 1 or 5 leaves a partly filled block inside the cipher, so the blocks that follow no
    // longer start on a multiple of 8 in the caller's data.
    for (std::size_t cut : {0u, 1u, 5u}) {
      if (cut > n) continue;
      SCOPED_TRACE(std::to_string(n) + "/" + std::to_string(cut));
      auto split = [&](Tgostcipher& c, const std::vector<uint8_t>& in) {
        c.update(in, static_cast<int32_t>(cut));
        c.update(in, static_cast<int32_t>(in.size() - cut), static_cast<int32_t>(cut));
        return c.DoFinal();
      };
      EXPECT_EQ(split(ecbEnc, msg), ecb);
      // Decrypting the padded blocks, plus a stray byte that must be dropped.
      auto ct = ecb;
      ct.push_back(0x5a);
      EXPECT_EQ(split(ecbDec, ct), msg);
      EXPECT_EQ(split(cfbEnc, msg), cfb);
      EXPECT_EQ(split(cfbDec, cfb), msg);
    }
  }
}

// The four-block forms against the one-block transform: encrypt4 with a different key per
// block, transform4 with one schedule of either direction, on edge words (zero, all ones, top
// bit only) and mixed ones, under both S-boxes.
TEST(Gost28147, FourBlockFormsEqualTheOneBlockTransform) {
  const std::array<uint32_t, 4> edges = {0, 0xffffffff, 0x80000000, 0x9e3779b9};
  for (const auto& dke : {kDefaultDke, kTestParamDke}) {
    const ExpandedSbox sbox(dke);
    std::array<std::array<uint32_t, 8>, 4> keys{};
    std::array<uint64_t, 4> blocks{};
    for (std::size_t q = 0; q < 4; ++q) {
      // The first three keys repeat one edge word eight times; the fourth uses the multiples 1 to
      // 8 of 0x9e3779b9, so its round keys differ and a wrong key order would show.
      for (std::size_t i = 0; i < 8; ++i)
        keys[q][i] = q < 3 ? edges[q] : edges[3] * static_cast<uint32_t>(i + 1);
      // Each block pairs two different edge words: block 0 has ffffffff in the high half and
      // 80000000 in the low half.
      blocks[q] = (uint64_t{edges[(q + 1) % 4]} << 32) | edges[(q + 2) % 4];
    }
    auto one = [&](const TgostExpandedKey& rk, uint64_t b) {
      // The low 32 bits of the packed block are n1 and the high 32 bits n2, and the result is put
      // together the same way. This is the layout the four-block forms use.
      uint32_t n1 = static_cast<uint32_t>(b), n2 = static_cast<uint32_t>(b >> 32);
      sbox.transform(rk, n1, n2);
      return uint64_t{n1} | (uint64_t{n2} << 32);
    };
    auto got = blocks;
    // Takes the four unexpanded keys of eight words; the one-block side has to expand each of them
    // first.
    sbox.encrypt4(keys, got);
    for (std::size_t q = 0; q < 4; ++q) {
      TgostExpandedKey rk{};
      gostEncryptionSchedule(keys[q], rk);
      EXPECT_EQ(got[q], one(rk, blocks[q])) << "encrypt4, block " << q;
    }
    const auto key = pattern(32, 9);
    TgostExpandedKey enc{}, dec{};
    gostEncryptionSchedule(key, enc);
    gostDecryptionSchedule(key, dec);
    // The direction lies in the schedule alone, so one function is checked for both encryption and
    // decryption.
    for (const auto* rk : {&enc, &dec}) {
      got = blocks;
      sbox.transform4(*rk, got);
      for (std::size_t q = 0; q < 4; ++q)
        EXPECT_EQ(got[q], one(*rk, blocks[q])) << "transform4, block " << q;
    }
  }
}

TEST(Gost28147, EcbSplitEqualsOneCall) {
  const auto key = pattern(32, 4);
  Tgostcipher enc(key, 0);
  const auto msg = pattern(37);
  const auto whole = run(enc, msg);
  // The cuts lie just before, on and after the first block boundary, inside a later block, and one
  // byte before the end.
  for (std::size_t cut : {1u, 7u, 8u, 9u, 20u, 36u}) {
    enc.update(msg, static_cast<int32_t>(cut));
    enc.update(msg, static_cast<int32_t>(msg.size() - cut), static_cast<int32_t>(cut));
    EXPECT_EQ(enc.DoFinal(), whole) << cut;
  }
}

TEST(Gost28147, CfbEachMessageStartsFromTheIv) {
  const auto key = pattern(32, 2);
  const auto iv = pattern(8, 5);
  TgostcipherCFB enc(key, 0, iv);
  const auto msg = pattern(19);
  const auto first = run(enc, msg);
  EXPECT_EQ(run(enc, msg), first);
  // reset in mid-message also restores the gamma.
  enc.update(pattern(13, 77));
  // The 13 bytes form one whole block and five more, so there is both collected data and an
  // unfinished block to discard.
  enc.reset();
  EXPECT_EQ(run(enc, msg), first);
  // A new key and IV take effect at the next message.
  const auto key2 = pattern(32, 8);
  const auto iv2 = pattern(8, 6);
  enc.updateCBCKey(key2, iv2);
  // The reset begins a new message, so the comparison with a freshly built cipher tests the new
  // key and IV together.
  enc.reset();
  TgostcipherCFB fresh(key2, 0, iv2);
  EXPECT_EQ(run(enc, msg), run(fresh, msg));
}

TEST(Gost28147, DoFinalInPlace) {
  // The password supplies both key and IV, so two separately built objects can read each other's
  // output.
  TgostcipherCFB enc(u"secret", 0), dec(u"secret", 1);
  auto buf = pattern(30);
  const auto plain = buf;
  enc.update(buf);
  // The output goes over the caller's own input. That works because update has already taken the
  // data in, and DoFinal does not go back to buf.
  EXPECT_EQ(enc.DoFinal(buf), 30);
  EXPECT_NE(buf, plain);
  dec.update(buf);
  EXPECT_EQ(dec.DoFinal(buf), 30);
  EXPECT_EQ(buf, plain);
}

TEST(Gost28147, ModesAndProperties) {
  const auto key = pattern(32);
  const auto iv = pattern(8);
  // A mode other than the two defined ones falls back to encryption, both for 2 here and for -1
  // below.
  Tgostcipher odd(key, 2);
  EXPECT_EQ(odd.mode(), 0);
  EXPECT_EQ(odd.algorithmname(), u"GOST 28147-89 ECB");
  EXPECT_EQ(odd.blocksize(), 8);
  EXPECT_EQ(odd.keysize(), 32);
  Tgostcipher enc(key, 0);
  const auto msg = pattern(16);
  EXPECT_EQ(run(odd, msg), run(enc, msg));
  TgostcipherCFB cfb(key, -1, iv), cfbDec(key, 1, iv);
  EXPECT_EQ(cfb.mode(), 0);
  EXPECT_EQ(cfbDec.mode(), 1);
  EXPECT_EQ(cfb.algorithmname(), u"GOST 28147-89 CFB");
  // A decrypting CFB object keeps the encryption schedule, also after updateKey.
  cfbDec.updateKey(key);
  // CFB XORs the data with the same gamma in both directions, so a decrypting object that switched
  // to the decryption schedule would fail here.
  EXPECT_EQ(run(cfbDec, run(cfb, msg)), msg);
  // The inner buffer shows whole blocks accumulated so far.
  cfb.update(msg, 11);
  // Of the 11 bytes, the three after the first whole block are held but not counted.
  EXPECT_EQ(cfb.getInnerBufferLen(), 8);
  std::vector<uint8_t> inner(8);
  EXPECT_EQ(cfb.getInnerBuffer(inner), 8);
  cfb.reset();
}

TEST(Gost28147, BadArgumentsAreRefused) {
  const auto key = pattern(32);
  const auto iv = pattern(8);
  EXPECT_THROW(Tgostcipher(pattern(31), 0), EDigestArgument);
  EXPECT_THROW(Tgostcipher(key, 0, pattern(63)), EDigestArgument);
  EXPECT_THROW(TgostcipherCFB(key, 0, pattern(7)), EDigestArgument);
  EXPECT_THROW(TgostcipherCFB(key, 0, iv, pattern(65)), EDigestArgument);
  TgostcipherCFB c(key, 0, iv);
  const auto data = pattern(10);
  EXPECT_THROW(c.update(data, 11), EDigestArgument);
  // Five bytes from offset 6 would end at 11, one past the ten available, although each number
  // alone is in range.
  EXPECT_THROW(c.update(data, 5, 6), EDigestArgument);
  EXPECT_THROW(c.update(data, 1, -1), EDigestArgument);
  EXPECT_THROW(c.update(nullptr, 1), EDigestArgument);
  // With a count of zero or less nothing is read, so neither the offset of 99 nor the negative
  // count is an error, and the buffer stays empty.
  EXPECT_NO_THROW(c.update(data, 0, 99));
  EXPECT_NO_THROW(c.update(data, -5));
  EXPECT_EQ(c.getInnerBufferLen(), 0);
  c.update(data);
  std::vector<uint8_t> small(9);
  // Ten bytes are pending and CFB output has the same length, so nine bytes of room are one too
  // few.
  EXPECT_THROW((void)c.DoFinal(small), EDigestArgument);
  // The refused finish reset the object.
  EXPECT_EQ(c.DoFinal(small), 0);
}

}  // namespace
}  // namespace pkit
