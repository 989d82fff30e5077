// The public-key interface through a minimal scheme whose "signature" is the digest itself, so
// what reached the digest is visible: update forms, file forms, result conventions and names.
#include "pubkey/pk_algorithm.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "digest/gost34311.h"
#include "digest/null_hash.h"
#include "support/test_support.h"

namespace pkit {
namespace {

using test::toHex;

// GOST 34.311 of "abc" with the default S-box (agreed value, tests/data/gost34311.txt).
const std::string kAbcDigest = "a34a53504d8ba070cb73a583146167a0a3c226d793440d9cea24465fe02251f2";

class DigestEcho : public TPKsignature {
 public:
  DigestEcho(std::unique_ptr<Thash> digest, int32_t bits,
             std::string oid = "1.2.804.2.1.1.1.1.3.1.1", std::vector<uint8_t> sb = {},
             std::vector<uint8_t> id = {}) {
    md = std::move(digest);
    fOutputDataLen = bits;
    falgorithmOID = std::move(oid);
    sbox = std::move(sb);
    pkid = std::move(id);
    fbtLen = 257;
  }

 protected:
  int32_t signCore(std::span<uint8_t> signature) override {
    if (fOutputDataLen == 0) return 0;
    const auto d = md->doFinal();
    std::copy(d.begin(), d.end(), signature.begin());
    return static_cast<int32_t>(d.size() * 8);
  }
  int32_t verifyCore(std::span<const uint8_t> signature) override {
    const auto d = md->doFinal();
    return std::equal(d.begin(), d.end(), signature.begin(), signature.end()) ? 0 : -1;
  }
};

std::unique_ptr<DigestEcho> gostSigner() {
  return std::make_unique<DigestEcho>(std::make_unique<Tgosthash>(), 256);
}

std::string signHex(TPKsignature& s) {
  std::vector<uint8_t> sig(32);
  EXPECT_EQ(s.sign(sig), 256);
  return toHex(sig);
}

// A file in the test's temporary folder, removed at the end.
class TempFile {
 public:
  explicit TempFile(const std::vector<uint8_t>& content) {
    path_ = ::testing::TempDir() + "pk_algorithm_" + std::to_string(::getpid()) + "_" +
            std::to_string(counter_++);
    std::ofstream out(path_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(content.data()),
              static_cast<std::streamsize>(content.size()));
  }
  ~TempFile() { std::remove(path_.c_str()); }
  std::u16string name() const { return std::u16string(path_.begin(), path_.end()); }

 private:
  static inline int counter_ = 0;
  std::string path_;
};

TEST(PKalgorithm, UpdateFormsFeedTheDigest) {
  const std::vector<uint8_t> abc = {'a', 'b', 'c'};
  const std::vector<uint8_t> padded = {'x', 'b', 'y'};
  auto s = gostSigner();
  s->update(abc, 1);             // "a"
  s->update(padded, 1, 1);       // "b"
  s->update(abc.data() + 2, 1);  // "c"
  s->update(static_cast<const uint8_t*>(nullptr), 0);
  EXPECT_EQ(signHex(*s), kAbcDigest);
  // The GOST digest is ready for the next message at once.
  s->update(abc);
  EXPECT_EQ(signHex(*s), kAbcDigest);
  EXPECT_THROW(s->update(abc.data(), -1), EPKargument);
  EXPECT_THROW(s->update(abc, 4), EDigestArgument);
}

TEST(PKalgorithm, SignAndVerifyConventions) {
  auto signer = gostSigner();
  EXPECT_EQ(signer->outputDataLen(), 32);
  signer->update(std::vector<uint8_t>{'a', 'b', 'c'});
  std::vector<uint8_t> sig(signer->outputDataLen());
  EXPECT_EQ(signer->sign(sig), 256);

  DigestEcho verifier(std::make_unique<Tgosthash>(), 0);
  EXPECT_EQ(verifier.outputDataLen(), 0);
  std::vector<uint8_t> none(32, 0x77);
  EXPECT_EQ(verifier.sign(none), 0);
  verifier.update(std::vector<uint8_t>{'a', 'b', 'c'});
  EXPECT_EQ(verifier.verify(sig), 0);
  verifier.update(std::vector<uint8_t>{'a', 'b', 'd'});
  EXPECT_NE(verifier.verify(sig), 0);
}

TEST(PKalgorithm, OutputLengthRoundsBitsUp) {
  for (auto [bits, bytes] : {std::pair{0, 0}, {1, 1}, {8, 1}, {257, 33}, {512, 64}}) {
    DigestEcho s(std::make_unique<Tgosthash>(), bits);
    EXPECT_EQ(s.outputDataLen(), bytes) << bits;
  }
}

TEST(PKalgorithm, DisplayNames) {
  const std::pair<const char*, const char16_t*> rows[] = {
      {"1.2.804.2.1.1.1.1.3.1.1", u"DSTU 4145-2002 + GOST 34.311-95"},
      {"1.2.804.2.1.1.1.1.3.3.11", u"DSTU 4145-2002 encryption+GOST 34.311-95"},
      {"1.2.804.2.1.1.1.1.3.4.1", u"DSTU 4145-2002 KEA+GOST 34.311-95"},
      {"1.2.804.2.1.1.1.1.3.2", u"GOST 34.310-95 +GOST 34.311-95"},
      {"1.2.804.2.1.1.1.1.3.7", u"R 34.10-2001 +GOST 34.311-95"},
      // The big-endian DSTU key identifier is not a signature algorithm.
      {"1.2.804.2.1.1.1.1.3.1.1.1.1", u"UNKNOWN ALGORITHM"},
      {"1.2.804.2.1.1.1.1.3.1", u"UNKNOWN ALGORITHM"},
      {"", u"UNKNOWN ALGORITHM"},
  };
  for (const auto& [oid, name] : rows) {
    DigestEcho s(std::make_unique<Tgosthash>(), 0, oid);
    EXPECT_EQ(s.algorithmname(), name) << oid;
    EXPECT_EQ(s.algorithmOID(), oid);
  }
}

TEST(PKalgorithm, SboxAndKeyId) {
  std::vector<uint8_t> buf(64, 0x5A);
  DigestEcho bare(std::make_unique<Tgosthash>(), 0);
  EXPECT_EQ(bare.getSbox(buf), 0);
  EXPECT_EQ(bare.getKeyID(buf), 0);
  EXPECT_EQ(buf, std::vector<uint8_t>(64, 0x5A));
  EXPECT_EQ(bare.btlen(), 257);

  const std::vector<uint8_t> sb(kDefaultDke.begin(), kDefaultDke.end());
  const std::vector<uint8_t> id(32, 0);
  DigestEcho keyed(std::make_unique<Tgosthash>(), 0, "1.2.804.2.1.1.1.1.3.2", sb, id);
  EXPECT_EQ(keyed.getSbox(buf), 64);
  EXPECT_EQ(buf, sb);
  EXPECT_EQ(keyed.getKeyID(buf), 32);
  EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 32), id);
  std::vector<uint8_t> small(63);
  EXPECT_THROW(keyed.getSbox(small), EPKargument);
}

TEST(PKalgorithm, FileFormsHashTheFileContents) {
  TempFile abc({'a', 'b', 'c'});
  auto s = gostSigner();
  std::vector<uint8_t> sig(32);
  EXPECT_EQ(s->sign(sig, abc.name()), 256);
  EXPECT_EQ(toHex(sig), kAbcDigest);
  EXPECT_EQ(s->verify(sig, abc.name()), 0);
  // Data fed before the file form is part of the message.
  s->update(std::vector<uint8_t>{'a'});
  TempFile bc({'b', 'c'});
  EXPECT_EQ(s->verify(sig, bc.name()), 0);
}

TEST(PKalgorithm, LargeFileIsReadWhole) {
  // Several read pieces and a tail, against the buffer form over the same bytes.
  std::vector<uint8_t> content(3 * 65536 + 1234);
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 131 + 7);
  TempFile file(content);
  auto a = gostSigner();
  auto b = gostSigner();
  std::vector<uint8_t> sig(32);
  EXPECT_EQ(a->sign(sig, file.name()), 256);
  b->update(content);
  EXPECT_EQ(signHex(*b), toHex(sig));
}

TEST(PKalgorithm, EmptyFileIsEmptyContent) {
  TempFile empty({});
  auto a = gostSigner();
  auto b = gostSigner();
  std::vector<uint8_t> sig(32);
  EXPECT_EQ(a->sign(sig, empty.name()), 256);
  EXPECT_EQ(signHex(*b), toHex(sig));
  EXPECT_EQ(b->verify(sig, empty.name()), 0);
}

TEST(PKalgorithm, FileFormsKeepTheFirstUpdateRuleOfThePassThroughDigest) {
  // One update of the whole file: the pass-through digest keeps its first 32 bytes, whatever
  // the size of the pieces it is read in; an empty file is one empty update.
  std::vector<uint8_t> content(100000);
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i + 1);
  TempFile file(content);
  DigestEcho s(std::make_unique<Tnullhash>(), 256);
  std::vector<uint8_t> sig(32);
  EXPECT_EQ(s.sign(sig, file.name()), 256);
  EXPECT_EQ(sig, std::vector<uint8_t>(content.begin(), content.begin() + 32));

  TempFile empty({});
  EXPECT_EQ(s.sign(sig, empty.name()), 256);
  EXPECT_EQ(sig, std::vector<uint8_t>(32, 0));
  // The empty file took the first update: later data is not kept.
  EXPECT_EQ(s.verify(sig, empty.name()), 0);
}

TEST(PKalgorithm, FileFailuresLeaveTheDigestUntouched) {
  auto s = gostSigner();
  std::vector<uint8_t> sig(32, 0x11);
  s->update(std::vector<uint8_t>{'a', 'b'});
  const std::u16string missing = u"/nonexistent-folder-for-this-test/file.bin";
  EXPECT_EQ(s->sign(sig, missing), -3);
  EXPECT_EQ(s->verify(sig, missing), -3);
  EXPECT_EQ(s->sign(sig, u""), -3);
  EXPECT_EQ(s->sign(sig, std::u16string(u"a\0b", 3)), -3);
  EXPECT_EQ(sig, std::vector<uint8_t>(32, 0x11));
  // A folder opens but cannot be read.
  const std::string dir = ::testing::TempDir();
  EXPECT_EQ(s->sign(sig, std::u16string(dir.begin(), dir.end())), -5);
  EXPECT_EQ(s->verify(sig, std::u16string(dir.begin(), dir.end())), -5);
  s->update(std::vector<uint8_t>{'c'});
  EXPECT_EQ(signHex(*s), kAbcDigest);
}

TEST(PKalgorithm, FileNameIsText) {
  // A name with non-ASCII characters reaches the file system as UTF-8.
  const std::string utf8Path =
      ::testing::TempDir() + "pk_\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb_" + std::to_string(::getpid());
  {
    std::ofstream out(utf8Path, std::ios::binary);
    out << "abc";
  }
  const std::string dir = ::testing::TempDir();
  std::u16string name(dir.begin(), dir.end());
  name += u"pk_\u0444\u0430\u0439\u043b_";
  const std::string pid = std::to_string(::getpid());
  name += std::u16string(pid.begin(), pid.end());
  auto s = gostSigner();
  std::vector<uint8_t> sig(32);
  EXPECT_EQ(s->sign(sig, name), 256);
  EXPECT_EQ(toHex(sig), kAbcDigest);
  std::remove(utf8Path.c_str());
}

}  // namespace
}  // namespace pkit
