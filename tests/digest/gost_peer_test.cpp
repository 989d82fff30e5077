// GOST 34.311 and GOST 28147 under the default S-box against an independent peer: digests of
// many message lengths, CFB-64 of every length from 1 to 40 bytes (partial last blocks) and ECB
// of whole blocks, computed by Bouncy Castle (scripts/GostPeerFixture.java).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "digest/gost28147.h"
#include "digest/gost34311.h"
#include "support/test_support.h"
#include "support/vector_file.h"

namespace pkit {
namespace {

using test::fromHex;

using test::Vector;
using test::VectorFile;

const VectorFile& peerVectors() {
  static const VectorFile f =
      VectorFile::lines("gost_peer_vectors.txt", {{"hash", {"Message", "Digest"}},
                                                  {"cfb", {"Key", "IV", "Plain", "Cipher"}},
                                                  {"ecb", {"Key", "Plain", "Cipher"}}});
  return f;
}

TEST(GostPeer, DefaultSboxDigestsOfManyLengths) {
  peerVectors().forEach("hash", [](const Vector& v) {
    const auto message = v.hex("Message"), digest = v.hex("Digest");
    Tgosthash h;
    h.update(message);
    EXPECT_EQ(h.doFinal(), digest);
    Tgosthash explicitSbox(kDefaultDke);
    explicitSbox.update(message);
    EXPECT_EQ(explicitSbox.doFinal(), digest);
  });
}

TEST(GostPeer, CfbOfEveryLengthUpToFortyBytes) {
  peerVectors().forEach("cfb", [](const Vector& v) {
    const auto key = v.hex("Key"), iv = v.hex("IV"), plain = v.hex("Plain");
    const auto cipher = v.hex("Cipher");
    TgostcipherCFB enc(key, Tgostcipher::kEncrypt, iv, kDefaultDke);
    enc.update(plain);
    EXPECT_EQ(enc.DoFinal(), cipher);
    TgostcipherCFB dec(key, Tgostcipher::kDecrypt, iv, kDefaultDke);
    dec.update(cipher);
    EXPECT_EQ(dec.DoFinal(), plain);
  });
}

// The padding block is ours; the whole blocks before it are plain GOST 28147 ECB.
TEST(GostPeer, EcbWholeBlocks) {
  peerVectors().forEach("ecb", [](const Vector& v) {
    const auto cipher = v.hex("Cipher");
    Tgostcipher enc(v.hex("Key"), Tgostcipher::kEncrypt, kDefaultDke);
    enc.update(v.hex("Plain"));
    const auto out = enc.DoFinal();
    ASSERT_GE(out.size(), cipher.size());
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + static_cast<long>(cipher.size())),
              cipher);
  });
}

}  // namespace
}  // namespace pkit
