// GOST 34.311 and GOST 28147 under the default S-box against an independent peer: digests of
// many message lengths, CFB-64 of every length from 1 to 40 bytes (partial last blocks) and ECB
// of whole blocks, computed by Bouncy Castle (scripts/GostPeerFixture.java).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "digest/gost28147.h"
#include "digest/gost34311.h"
#include "support/test_support.h"

namespace pkit {
namespace {

using test::fromHex;

std::vector<std::vector<std::vector<uint8_t>>> rows(const std::string& kind) {
  std::ifstream in(std::string(PKIT_TEST_DATA) + "/gost_peer_vectors.txt");
  EXPECT_TRUE(in);
  std::vector<std::vector<std::vector<uint8_t>>> out;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string w;
    if (!(words >> w) || w != kind) continue;
    out.emplace_back();
    while (words >> w) out.back().push_back(fromHex(w));
  }
  return out;
}

TEST(GostPeer, DefaultSboxDigestsOfManyLengths) {
  const auto all = rows("hash");
  ASSERT_EQ(all.size(), 24u);
  for (const auto& r : all) {
    SCOPED_TRACE(r[0].size());
    Tgosthash h;
    h.update(r[0]);
    EXPECT_EQ(h.doFinal(), r[1]);
    Tgosthash explicitSbox(kDefaultDke);
    explicitSbox.update(r[0]);
    EXPECT_EQ(explicitSbox.doFinal(), r[1]);
  }
}

TEST(GostPeer, CfbOfEveryLengthUpToFortyBytes) {
  const auto all = rows("cfb");
  ASSERT_EQ(all.size(), 40u);
  for (const auto& r : all) {
    SCOPED_TRACE(r[2].size());
    TgostcipherCFB enc(r[0], Tgostcipher::kEncrypt, r[1], kDefaultDke);
    enc.update(r[2]);
    EXPECT_EQ(enc.DoFinal(), r[3]);
    TgostcipherCFB dec(r[0], Tgostcipher::kDecrypt, r[1], kDefaultDke);
    dec.update(r[3]);
    EXPECT_EQ(dec.DoFinal(), r[2]);
  }
}

// The padding block is ours; the whole blocks before it are plain GOST 28147 ECB.
TEST(GostPeer, EcbWholeBlocks) {
  const auto all = rows("ecb");
  ASSERT_EQ(all.size(), 5u);
  for (const auto& r : all) {
    SCOPED_TRACE(r[1].size());
    Tgostcipher enc(r[0], Tgostcipher::kEncrypt, kDefaultDke);
    enc.update(r[1]);
    const auto out = enc.DoFinal();
    ASSERT_GE(out.size(), r[2].size());
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + static_cast<long>(r[2].size())), r[2]);
  }
}

}  // namespace
}  // namespace pkit
