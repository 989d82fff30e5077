#include "pubkey/dl_signature.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "der/builder.h"
#include "support/test_support.h"

namespace pkit {
namespace {

using test::Bytes;
using test::fromHex;

const test::VectorBlock& dsaVector(const std::string& section) {
  static const auto all = test::readVectorBlocks("dsa_openssl.txt");
  for (const auto& v : all)
    if (v.section == section) return v;
  throw std::runtime_error("missing vector " + section);
}

template <typename T>
int32_t verifyWith(T& verifier, const Bytes& msg, const Bytes& sig) {
  verifier.update(msg);
  return verifier.verify(sig);
}

template <typename T>
Bytes signWith(T& signer, const Bytes& msg) {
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

    Tdsasignature other(v.hex("Spki"));
    EXPECT_EQ(verifyWith(other, fromHex("00"), sig), 1);
  }
}

TEST(DsaSignature, SizesFollowQ) {
  const auto& small = dsaVector("dsa1024");
  Tdsasignature s1024(FromPrivateKeyInfo{}, small.hex("Key"));
  EXPECT_EQ(s1024.outputDataLen(), 49);
  EXPECT_EQ(s1024.btlen(), 1024);
  for (int i = 0; i < 20; ++i) {
    // A SHA-1 digest serves one message: a fresh signer each time.
    Tdsasignature signer(FromPrivateKeyInfo{}, small.hex("Key"));
    const Bytes sig = signWith(signer, Bytes{static_cast<uint8_t>(i)});
    ASSERT_GE(sig.size(), 8u);
    ASSERT_LE(sig.size(), 48u);
    EXPECT_EQ(sig[0], 0x30);
    EXPECT_EQ(sig[1], sig.size() - 2);
  }
  // A 256-bit q needs more than 49 bytes: the buffer is sized from q, never overrun.
  Tdsasignature s2048(FromPrivateKeyInfo{}, dsaVector("dsa2048").hex("Key"));
  EXPECT_GE(s2048.outputDataLen(), 72);
}

TEST(DsaSignature, OutOfRangeValuesAndMalformedSignatures) {
  const auto& v = dsaVector("dsa1024");
  const Bytes msg = v.hex("Msg");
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
  const Case cases[] = {
      {sigOf({1}, {0}), 1},
      {sigOf({0}, {1}), 1},
      {sigOf(q, {1}), 1},
      {sigOf({1}, q), 1},
      {fromHex("30 03 02 01 01"), -1},
      {fromHex("31 06 02 01 01 02 01 01"), -1},
      {{}, -1},
  };
  for (const Case& c : cases) {
    Tdsasignature verifier(v.hex("Spki"));
    EXPECT_EQ(verifyWith(verifier, msg, c.sig), c.expected) << test::toHex(c.sig);
  }
}

TEST(DsaSignature, MalformedKeysRaiseTheClassMessage) {
  const auto& v = dsaVector("dsa1024");
  const Bytes key = v.hex("Key"), spki = v.hex("Spki");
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
  const Bytes parms = fromHex(
      "30 23 02 01 17 02 01 0B 02 01 02 04 14 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 "
      "11 12 13 02 02 01 2C");
  TGaloisfield gf;
  ASSERT_EQ(parseDssParms(parms, gf), 0);
  EXPECT_EQ(gf.FieldType, kFieldTypeDsa);
  EXPECT_EQ(ICompareUI32(gf.GFbase, 23), 0);
  EXPECT_EQ(ICompareUI32(gf.Gforder, 11), 0);
  EXPECT_EQ(ICompareUI32(gf.Alpha, 2), 0);
  EXPECT_EQ(gf.Seed[19], 0x13);
  EXPECT_EQ(gf.Counter, 300);
  EXPECT_EQ(parseDssParms(fromHex("30 06 02 01 17 02 01 0B"), gf), -1);
}

}  // namespace
}  // namespace pkit
