/*
 * Exercises DSA and GOST 34.310 signatures in both directions: signatures from vector files must
 * verify here, and signatures made here must verify in a new object and, where the external tool
 * is installed, with that tool too. A signer or verifier takes its message through update() and
 * then signs or verifies once, so a new object is built for each message. The GOST keys are
 * assembled in DER from vector fields, which lets a test change one field and rebuild the key. The
 * remaining cases feed damaged keys, parameters and signatures, and tell a refused signature (1)
 * from an unreadable one (-1).
 */
#include "pubkey/dl_signature.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include "der/builder.h"
#include "der/codec_helpers.h"
#include "der/primitives.h"
#include "der/reader.h"
#include "pubkey/rs_signature.h"
#include "support/test_support.h"
#include "support/vector_file.h"

namespace pkit {
namespace {

using test::Bytes;
using test::fromHex;

// The file is parsed on the first call and kept in a static, so the returned reference stays valid
// for the whole run. An unknown section throws and so fails the test that asked for it.
const test::Vector& dsaVector(const std::string& section) {
  static const auto all = test::VectorFile::blocks("dsa_openssl.txt").all();
  for (const auto& v : all)
    if (v.section == section) return v;
  throw std::runtime_error("missing vector " + section);
}

// Returns the verifier's own code: 0 for a good signature, 1 for a readable one that doesn't
// match, -1 for one that can't be parsed.
template <typename T>
int32_t verifyWith(T& verifier, const Bytes& msg, const Bytes& sig) {
  verifier.update(msg);
  return verifier.verify(sig);
}

template <typename T>
Bytes signWith(T& signer, const Bytes& msg) {
  // outputDataLen() is an upper bound, while the DER length varies with r and s. The buffer is
  // therefore allocated at the bound and cut afterwards to the length that sign() reports in bits.
  Bytes sig(static_cast<std::size_t>(signer.outputDataLen()));
  signer.update(msg);
  const int32_t bits = signer.sign(sig);
  EXPECT_GT(bits, 0);
  EXPECT_EQ(bits % 8, 0);
  sig.resize(static_cast<std::size_t>(bits / 8));
  return sig;
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// OpenSSL's verdict on a DSA signature, when OpenSSL is installed (it is only a cross-check;
// the committed OpenSSL signatures pin the other direction without it).
std::optional<bool> opensslVerifies(const Bytes& spki, const Bytes& msg, const Bytes& sig) {
  // No verdict is kept apart from a negative one: without the tool the caller skips the comparison
  // instead of failing.
  if (std::system("command -v openssl >/dev/null 2>&1") != 0) return std::nullopt;
  const auto dir =
      std::filesystem::temp_directory_path() /
      ("pkit_dsa_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
       std::to_string(std::rand()));
  std::filesystem::create_directories(dir);
  writeFile(dir / "pub.der", spki);
  writeFile(dir / "msg", msg);
  writeFile(dir / "sig", sig);
  const std::string cmd = "openssl dgst -sha1 -verify " + (dir / "pub.der").string() +
                          " -keyform DER -signature " + (dir / "sig").string() + " " +
                          (dir / "msg").string() + " >/dev/null 2>&1";
  // The verdict is the exit status alone, as the command's output is discarded.
  const bool ok = std::system(cmd.c_str()) == 0;
  std::filesystem::remove_all(dir);
  return ok;
}

TEST(DsaSignature, BothWaysWithOpenSsl) {
  for (const char* section : {"dsa1024", "dsa2048"}) {
    SCOPED_TRACE(section);
    const auto& v = dsaVector(section);
    Tdsasignature verifier(v.hex("Spki"));
    EXPECT_EQ(verifier.algorithmOID(), "1.2.840.10040.4.1");
    EXPECT_EQ(verifyWith(verifier, v.hex("Msg"), v.hex("Sig")), 0);

    Tdsasignature signer(FromPrivateKeyInfo{}, v.hex("Key"));
    const Bytes sig = signWith(signer, v.hex("Msg"));
    Tdsasignature again(v.hex("Spki"));
    EXPECT_EQ(verifyWith(again, v.hex("Msg"), sig), 0);
    if (const auto peer = opensslVerifies(v.hex("Spki"), v.hex("Msg"), sig)) {
      EXPECT_TRUE(*peer);
    }

    // A different message leaves the signature well formed, hence 1 and not -1.
    Tdsasignature other(v.hex("Spki"));
    EXPECT_EQ(verifyWith(other, fromHex("00"), sig), 1);
  }
}

TEST(DsaSignature, SizesFollowQ) {
  const auto& small = dsaVector("dsa1024");
  Tdsasignature s1024(FromPrivateKeyInfo{}, small.hex("Key"));
  // With a 20-byte q, each of r and s takes at most 21 bytes because of a leading zero, plus 2 of
  // header. Two of them and the outer header make 2 + 2 * 23 = 48, so the bound of 49 leaves one
  // byte over.
  EXPECT_EQ(s1024.outputDataLen(), 49);
  EXPECT_EQ(s1024.btlen(), 1024);
  for (int i = 0; i < 20; ++i) {
    // A SHA-1 digest serves one message: a fresh signer each time.
    Tdsasignature signer(FromPrivateKeyInfo{}, small.hex("Key"));
    const Bytes sig = signWith(signer, Bytes{static_cast<uint8_t>(i)});
    // The smallest possible encoding has one-byte r and s: 2 + 3 + 3 = 8. As the total stays below
    // 128, the length byte is in short form and equals the size minus 2.
    ASSERT_GE(sig.size(), 8u);
    ASSERT_LE(sig.size(), 48u);
    EXPECT_EQ(sig[0], 0x30);
    EXPECT_EQ(sig[1], sig.size() - 2);
  }
  // A 256-bit q needs more than 49 bytes: the buffer is sized from q, never overrun.
  Tdsasignature s2048(FromPrivateKeyInfo{}, dsaVector("dsa2048").hex("Key"));
  // For 32-byte values the largest encoding is 2 + 2 * (2 + 33) = 72.
  EXPECT_GE(s2048.outputDataLen(), 72);
}

TEST(DsaSignature, OutOfRangeValuesAndMalformedSignatures) {
  const auto& v = dsaVector("dsa1024");
  const Bytes msg = v.hex("Msg");
  // This object is built only to read q from the key.
  Tdsasignature probe(v.hex("Spki"));
  Bytes q((IBitSize(probe.getGF().Gforder) + 7) / 8);
  ASSERT_TRUE(IStoreToBufBE(probe.getGF().Gforder, q));
  auto sigOf = [](const Bytes& r, const Bytes& s) {
    der::DerBuilder b;
    b.element(der::kTagSequence, [&] {
      b.addUnsignedInteger(r);
      b.addUnsignedInteger(s);
    });
    Bytes out;
    EXPECT_TRUE(b.finish(out));
    return out;
  };
  struct Case {
    Bytes sig;
    int32_t expected;
  };
  // Both r and s must lie in 1..q-1, so 0 and q itself are tried at either place. Those signatures
  // parse and give 1; the broken structures give -1.
  const Case cases[] = {
      {sigOf({1}, {0}), 1},
      {sigOf({0}, {1}), 1},
      {sigOf(q, {1}), 1},
      {sigOf({1}, q), 1},
      {fromHex("30 03 02 01 01"), -1},
      {fromHex("31 06 02 01 01 02 01 01"), -1},
      {fromHex("30 06 02 01 01 04 01 01"), -1},  // s not an INTEGER
      {{}, -1},
  };
  for (const Case& c : cases) {
    Tdsasignature verifier(v.hex("Spki"));
    EXPECT_EQ(verifyWith(verifier, msg, c.sig), c.expected) << test::toHex(c.sig);
  }
  // The peer's valid signature with s + q: the same value mod q, so only the range check
  // refuses it (signatures must not be malleable).
  TBigInt r, s;
  ASSERT_TRUE(readRsSignature(v.hex("Sig"), r, s));
  IAdd(s, probe.getGF().Gforder);
  // The buffers are sized after the addition, since s + q can need one byte more than s.
  Bytes rb((IBitSize(r) + 7) / 8), sb((IBitSize(s) + 7) / 8);
  ASSERT_TRUE(IStoreToBufBE(r, rb));
  ASSERT_TRUE(IStoreToBufBE(s, sb));
  Tdsasignature plusQ(v.hex("Spki"));
  EXPECT_EQ(verifyWith(plusQ, msg, sigOf(rb, sb)), 1);
  // The untouched signature still verifies, which shows that the added q caused the refusal above.
  Tdsasignature original(v.hex("Spki"));
  EXPECT_EQ(verifyWith(original, msg, v.hex("Sig")), 0);
}

TEST(DsaSignature, MalformedKeysRaiseTheClassMessage) {
  const auto& v = dsaVector("dsa1024");
  const Bytes key = v.hex("Key"), spki = v.hex("Spki");
  // Prefixes of 0, 3, 6 and more bytes, never the full key. The message speaks of signing even
  // though a public key is being loaded here.
  for (std::size_t cut = 0; cut < spki.size(); cut += 3) {
    test::expectMessage<dsaexception>(
        [&] { Tdsasignature s(Bytes(spki.begin(), spki.begin() + cut)); },
        "Cannot create DSA for signing");
  }
  for (std::size_t cut = 0; cut < key.size(); cut += 3) {
    test::expectMessage<dsaexception>(
        [&] { Tdsasignature s(FromPrivateKeyInfo{}, Bytes(key.begin(), key.begin() + cut)); },
        "Cannot create DSA for signing");
  }
  // NULL parameters leave nothing to verify with.
  const Bytes nullParams = fromHex(
      "30 1A 30 0B 06 07 2A 86 48 CE 38 04 01 05 00 03 0B 00 02 08 01 02 03 04 05 06 07 08");
  test::expectMessage<dsaexception>([&] { Tdsasignature s(nullParams); },
                                    "Cannot create DSA for signing");
}

TEST(DsaSignature, DssParmsWithSeedAndCounter) {
  // A small but genuine group: p = 23, q = 11, g = 2, where 2^11 = 2048 = 89 * 23 + 1. The 20-byte
  // seed counts from 00 to 13, and the counter 01 2C is 300.
  const Bytes parms = fromHex(
      "30 23 02 01 17 02 01 0B 02 01 02 04 14 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 "
      "11 12 13 02 02 01 2C");
  TGaloisfield gf;
  ASSERT_EQ(parseDssParms(parms, gf), 0);
  EXPECT_EQ(gf.FieldType, kFieldTypeDsa);
  EXPECT_EQ(ICompareUI32(gf.GFbase, 23), 0);
  EXPECT_EQ(ICompareUI32(gf.Gforder, 11), 0);
  EXPECT_EQ(ICompareUI32(gf.Alpha, 2), 0);
  // The last seed byte shows that all 20 were copied.
  EXPECT_EQ(gf.Seed[19], 0x13);
  EXPECT_EQ(gf.Counter, 300);
  // The generator is missing, so the parameters can't be complete.
  EXPECT_EQ(parseDssParms(fromHex("30 06 02 01 17 02 01 0B"), gf), -1);
}

}  // namespace
}  // namespace pkit

namespace pkit {
namespace {

// Two encodings of one key pair: spki carries Y and pki carries X, both with the same parameters.
struct GostKey {
  Bytes spki;
  Bytes pki;
};

// The padding digit goes in front, which keeps the value: "abc" becomes 0a bc.
Bytes be(const std::string& hexText) {
  // Hex digits of a number, odd count allowed.
  return fromHex(hexText.size() % 2 ? "0" + hexText : hexText);
}

GostKey gostKeyOf(const test::Vector& v) {
  // Writes the OID and then a SEQUENCE holding P, Q, A and the optional S-box. The builder is a
  // parameter so that the public and the private key get identical parameters from one place.
  auto algId = [&](der::DerBuilder& b) {
    b.element(der::kTagSequence, [&] {
      b.addOid("1.2.804.2.1.1.1.1.3.2");
      b.element(der::kTagSequence, [&] {
        b.element(der::kTagSequence, [&] {
          for (const char* f : {"P", "Q", "A"}) b.addUnsignedInteger(be(v.fields.at(f)));
        });
        // An empty field leaves the element out altogether instead of writing an empty OCTET
        // STRING; SboxDecidesTheDigest relies on this.
        if (!v.fields.at("Sbox").empty()) b.addOctetString(v.hex("Sbox"));
      });
    });
  };
  der::DerBuilder pub;
  pub.element(der::kTagSequence, [&] {
    algId(pub);
    // The BIT STRING wraps a complete DER INTEGER, so Y is encoded in a builder of its own first.
    // X is treated the same way inside the OCTET STRING below.
    der::DerBuilder y;
    y.addUnsignedInteger(be(v.fields.at("Y")));
    pub.addBitString(y.bytes());
  });
  der::DerBuilder priv;
  priv.element(der::kTagSequence, [&] {
    // The version number that opens a PrivateKeyInfo.
    priv.addUnsignedInteger(uint64_t{0});
    algId(priv);
    der::DerBuilder x;
    x.addUnsignedInteger(be(v.fields.at("X")));
    priv.addOctetString(x.bytes());
  });
  GostKey key;
  EXPECT_TRUE(pub.finish(key.spki));
  EXPECT_TRUE(priv.finish(key.pki));
  return key;
}

// Takes big-endian values and writes r before s, the order in which verification reads them.
Bytes rsSignature(const Bytes& r, const Bytes& s) {
  der::DerBuilder b;
  b.element(der::kTagSequence, [&] {
    b.addUnsignedInteger(r);
    b.addUnsignedInteger(s);
  });
  Bytes out;
  EXPECT_TRUE(b.finish(out));
  return out;
}

// The peer's verdict on one of our signatures, when Java and the peer's jar are installed.
std::optional<bool> peerVerifies(const test::Vector& v, const Bytes& digest, const TBigInt& r,
                                 const TBigInt& s) {
  const char* jar = "/usr/share/java/bcprov.jar";
  if (std::system("command -v java >/dev/null 2>&1") != 0 || !std::filesystem::exists(jar))
    return std::nullopt;
  const std::string script = std::string(PKIT_TEST_DATA) + "/../../scripts/Gost34310Fixture.java";
  if (!std::filesystem::exists(script)) return std::nullopt;
  // The script takes its arguments by position: P, Q, A, Y, digest, r, s, all in hex.
  const std::string cmd = "java -cp " + std::string(jar) + " " + script + " verify " +
                          v.fields.at("P") + " " + v.fields.at("Q") + " " + v.fields.at("A") + " " +
                          v.fields.at("Y") + " " + test::toHex(digest) + " " + der::bigIntToHex(r) +
                          " " + der::bigIntToHex(s);
  FILE* pipe = popen(cmd.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  char line[16] = {};
  // Silence on standard output counts as no verdict, for instance when the script fails to start.
  // A first line that doesn't begin with OK is a refusal.
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  if (!read) return std::nullopt;
  return std::string(line).starts_with("OK");
}

TEST(Gost34310Signature, BothWaysWithThePeer) {
  const auto blocks = test::VectorFile::blocks("gost34310_peer.txt").all();
  ASSERT_FALSE(blocks.empty());
  // Holds the Y of each key already put to the peer, since several vectors may share one key.
  std::set<std::string> askedPeer;
  for (const auto& v : blocks) {
    SCOPED_TRACE(v.fields.at("Msg"));
    const GostKey key = gostKeyOf(v);
    const Bytes msg = v.hex("Msg");
    Tgost34310signature verifier(key.spki);
    EXPECT_EQ(verifier.algorithmOID(), "1.2.804.2.1.1.1.1.3.2");
    EXPECT_EQ(verifyWith(verifier, msg, rsSignature(be(v.fields.at("R")), be(v.fields.at("S")))),
              0);

    Tgost34310signature signer(FromPrivateKeyInfo{}, key.pki);
    // One byte above the largest encoding for 32-byte r and s, which is 2 + 2 * 35 = 72.
    EXPECT_EQ(signer.outputDataLen(), 73);
    EXPECT_EQ(signer.btlen(), 1024);
    // Filled with FF beforehand, so the zeros expected below must have been written by getKeyID().
    Bytes keyId(32, 0xFF);
    EXPECT_EQ(signer.getKeyID(keyId), 32);
    EXPECT_EQ(keyId, Bytes(32, 0));
    const Bytes sig = signWith(signer, msg);
    EXPECT_LE(sig.size(), 72u);
    Tgost34310signature again(key.spki);
    EXPECT_EQ(verifyWith(again, msg, sig), 0);
    // insert() reports true only the first time a Y is seen.
    if (askedPeer.insert(v.fields.at("Y")).second) {
      // One round trip through the peer per key is enough (it starts a JVM).
      TBigInt r, s;
      // Starts as an empty reader and is set by openSequence().
      der::DerReader seq(std::span<const uint8_t>{});
      ASSERT_TRUE(der::openSequence(sig, 0, seq));
      // The start of r has to be saved before takeElement() moves the reader past it. Afterwards
      // the reader's position is the start of s.
      const std::size_t rAt = seq.position();
      der::DerElement rElem;
      ASSERT_TRUE(der::takeElement(seq, der::kTagInteger, rElem));
      ASSERT_EQ(der::decodeBigInteger(seq.data(), r, rAt), 0);
      ASSERT_EQ(der::decodeBigInteger(seq.data(), s, seq.position()), 0);
      // The peer receives the digest from the vector and not the message, so it agrees only if the
      // signer hashed the message to that same digest.
      if (const auto ok = peerVerifies(v, v.hex("Digest"), r, s)) {
        EXPECT_TRUE(*ok);
      }
    }
  }
}

TEST(Gost34310Signature, SboxDecidesTheDigest) {
  const auto blocks = test::VectorFile::blocks("gost34310_peer.txt").all();
  // Points into blocks, which must stay alive and unchanged while it is used. If several vectors
  // carry an S-box, the last one is taken.
  const test::Vector* withBox = nullptr;
  for (const auto& v : blocks)
    if (!v.fields.at("Sbox").empty()) withBox = &v;
  ASSERT_NE(withBox, nullptr);
  // The same key without its S-box hashes with the default one: the signature fails.
  test::Vector plain = *withBox;
  plain.fields["Sbox"] = "";
  // The signature itself is well formed and the key numbers are the same. Only the digest differs,
  // so the result is 1 and not -1.
  Tgost34310signature verifier(gostKeyOf(plain).spki);
  const Bytes sig = rsSignature(be(withBox->fields.at("R")), be(withBox->fields.at("S")));
  EXPECT_EQ(verifyWith(verifier, withBox->hex("Msg"), sig), 1);
  Bytes box(64);
  // 0 means the key brought no S-box of its own; a key that has one reports its 64 bytes.
  EXPECT_EQ(verifier.getSbox(box), 0);
  Tgost34310signature boxed(gostKeyOf(*withBox).spki);
  EXPECT_EQ(boxed.getSbox(box), 64);
  EXPECT_EQ(box, withBox->hex("Sbox"));
}

TEST(Gost34310Signature, ParameterForms) {
  TGaloisfield gf;
  // x0 and c after p, q, a, whatever their tags; the bare run of INTEGERs without SEQUENCE.
  ASSERT_EQ(
      parseGost34310Params(fromHex("30 11 02 01 17 02 01 0B 02 01 02 04 02 01 02 80 02 03 04"), gf),
      0);
  EXPECT_EQ(gf.FieldType, kFieldTypeGost34310);
  // x0 comes from the OCTET STRING 04 02 01 02 and c from the context-tagged 80 02 03 04; both are
  // read as big-endian numbers.
  EXPECT_EQ(gf.GenX, 0x0102u);
  EXPECT_EQ(gf.GenC, 0x0304u);
  ASSERT_EQ(parseGost34310Params(fromHex("02 01 17 02 01 0B 02 01 02"), gf), 0);
  // gf still held 0x0102 from the previous parse, so absent optional values must be reset and not
  // left over.
  EXPECT_EQ(gf.GenX, 0u);
  // Two refusals with the same code: a SET in place of the SEQUENCE, then a list that lacks a.
  EXPECT_EQ(parseGost34310Params(fromHex("31 09 02 01 17 02 01 0B 02 01 02"), gf), 11);
  EXPECT_EQ(parseGost34310Params(fromHex("30 06 02 01 17 02 01 0B"), gf), 11);

  std::string oid;
  std::array<uint8_t, 64> box{};
  const Bytes nullParams = fromHex("30 0E 06 0A 2A 86 24 02 01 01 01 01 03 02 05 00");
  // NULL parameters are no error at this level; the field type records that there are none.
  ASSERT_EQ(decodeGostAlgorithmIdentifier(nullParams, oid, box, gf), 0);
  EXPECT_EQ(gf.FieldType, kFieldTypeNull);
  const Bytes otherOid = fromHex("30 0E 06 0A 2A 86 24 02 01 01 01 01 03 03 05 00");
  // Only the last arc of the OID differs, 3 instead of 2, and that gives 1. Parameters that are
  // neither NULL nor a SEQUENCE give -1 below.
  EXPECT_EQ(decodeGostAlgorithmIdentifier(otherOid, oid, box, gf), 1);
  const Bytes neither = fromHex("30 0F 06 0A 2A 86 24 02 01 01 01 01 03 02 04 01 00");
  EXPECT_EQ(decodeGostAlgorithmIdentifier(neither, oid, box, gf), -1);
  // An S-box of 63 bytes is not one.
  Bytes shortBox = fromHex(
      "30 5A 06 0A 2A 86 24 02 01 01 01 01 03 02 30 4C 30 09 02 01 17 02 01 0B 02 01 02 04 3F");
  // The literal ends at the header 04 3F, and the resize supplies the 63 bytes it announces. All
  // lengths thus agree, and only the size of the S-box is wrong.
  shortBox.resize(shortBox.size() + 63, 0x11);
  EXPECT_EQ(decodeGostAlgorithmIdentifier(shortBox, oid, box, gf), 1);
  Bytes fullBox = fromHex(
      "30 5B 06 0A 2A 86 24 02 01 01 01 01 03 02 30 4D 30 09 02 01 17 02 01 0B 02 01 02 04 40");
  fullBox.resize(fullBox.size() + 64, 0x11);
  EXPECT_EQ(decodeGostAlgorithmIdentifier(fullBox, oid, box, gf), 0);
  // The last byte shows that the whole S-box was copied.
  EXPECT_EQ(box[63], 0x11);
}

TEST(Gost34310Signature, UnusableKeysAreRefused) {
  const auto blocks = test::VectorFile::blocks("gost34310_peer.txt").all();
  const test::Vector& v = blocks.front();
  const GostKey key = gostKeyOf(v);
  // Prefixes in steps of 5 bytes, stopping short of the full key. Unlike the DSA class, this one
  // has separate messages for verifying and signing.
  for (std::size_t cut = 0; cut < key.spki.size(); cut += 5) {
    test::expectMessage<gost34310exception>(
        [&] { Tgost34310signature s(Bytes(key.spki.begin(), key.spki.begin() + cut)); },
        "Cannot init gost 34310 for verifying");
  }
  for (std::size_t cut = 0; cut < key.pki.size(); cut += 5) {
    test::expectMessage<gost34310exception>(
        [&] {
          Tgost34310signature s(FromPrivateKeyInfo{},
                                Bytes(key.pki.begin(), key.pki.begin() + cut));
        },
        "Cannot init gost 34310 for signing");
  }
  // Even p, zero p, NULL parameters: nothing to compute with.
  for (const char* p : {"0", "b4"}) {
    // Working on a copy with one field replaced keeps the DER valid, so the refusal is due to the
    // value of p. Hex b4 is 180, an even number.
    test::Vector bad = v;
    bad.fields["P"] = p;
    test::expectMessage<gost34310exception>([&] { Tgost34310signature s(gostKeyOf(bad).spki); },
                                            "Cannot init gost 34310 for verifying");
    test::expectMessage<gost34310exception>(
        [&] { Tgost34310signature s(FromPrivateKeyInfo{}, gostKeyOf(bad).pki); },
        "Cannot init gost 34310 for signing");
  }
  const Bytes nullSpki =
      fromHex("30 17 30 0E 06 0A 2A 86 24 02 01 01 01 01 03 02 05 00 03 05 00 02 02 01 01");
  // ParameterForms shows NULL parameters decoding without an error; a key built on them must be
  // refused all the same.
  test::expectMessage<gost34310exception>([&] { Tgost34310signature s(nullSpki); },
                                          "Cannot init gost 34310 for verifying");
}

}  // namespace
}  // namespace pkit
