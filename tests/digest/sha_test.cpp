// SHA-1/256/384/512 and MD5 engines against the published vectors in tests/data.
#include "digest/sha.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "digest/digest_wrappers.h"
#include "digest/sha_internal.h"
#include "support/test_support.h"
#include "support/vector_file.h"

namespace pkit {
namespace {

using test::toHex;

// Runs the hash engines and the digest wrappers built on the same algorithms, and compares each
// result with a published digest or with a second way of computing it. makeEngine maps the
// algorithm name of a vector section to an engine, and digestOf drives that engine through Init,
// Update and Final. The block functions are chosen with usePortableKernel, a setting that outlasts
// the call, so the tests that switch it put it back to false at the end. Further tests call the
// block functions directly, without an engine, and the last ones check the wrappers, which go
// through update, doFinal and reset.
std::unique_ptr<TDCP_hash> makeEngine(const std::string& name) {
  if (name == "SHA1") return std::make_unique<TDCP_sha1>();
  if (name == "SHA256") return std::make_unique<TDCP_sha256>();
  if (name == "SHA384") return std::make_unique<TDCP_sha384>();
  if (name == "SHA512") return std::make_unique<TDCP_sha512>();
  if (name == "MD5") return std::make_unique<TDCP_md5>();
  return nullptr;
}

using test::Vector;
using test::VectorFile;

// One record per line: ALGORITHM DIGEST MESSAGE.
const VectorFile& vectorFile() {
  // Parsed once, on first use, and shared by the tests after that. The section names are the names
  // makeEngine accepts, so a record's section can be passed to it unchanged.
  static const VectorFile f = [] {
    VectorFile::Columns columns;
    for (const char* algorithm : {"SHA1", "SHA256", "SHA384", "SHA512", "MD5"})
      columns[algorithm] = {"Digest", "Message..."};
    return VectorFile::lines("sha_md5_vectors.txt", columns);
  }();
  return f;
}

// The message bytes of "ascii:TEXT" and "repeat:COUNT:HEXBYTE".
struct Message {
  std::vector<uint8_t> bytes;
  // Both repeat fields stay 0 for an "ascii:" message; bytes holds the full message in either
  // form.
  std::size_t repeatCount = 0;
  uint8_t repeatByte = 0;
};

// Text that does not start with "ascii:" is taken as the repeat form without a check. "repeat:" is
// 7 characters long, so in "repeat:3:61" the search from 7 finds the second colon at 8, the count
// is 3 and the byte is 0x61, which gives "aaa". A count that is not a number makes stoull throw.
Message parseMessage(const std::string& text) {
  Message m;
  if (text.rfind("ascii:", 0) == 0) {
    m.bytes.assign(text.begin() + 6, text.end());
  } else {
    const auto colon = text.find(':', 7);
    m.repeatCount = std::stoull(text.substr(7, colon - 7));
    m.repeatByte = static_cast<uint8_t>(std::stoul(text.substr(colon + 1), nullptr, 16));
    m.bytes.assign(m.repeatCount, m.repeatByte);
  }
  return m;
}

// GetHashSize is in bits, so SHA-384 gets a buffer of 384 / 8 = 48 bytes. Init comes first, which
// lets one engine be used for digest after digest, even after a Final or a Burn.
std::string digestOf(TDCP_hash& engine, std::span<const uint8_t> data) {
  std::vector<uint8_t> out(static_cast<std::size_t>(engine.GetHashSize()) / 8);
  engine.Init();
  engine.Update(data);
  engine.Final(out);
  return toHex(out);
}

void checkPublishedAndBoundaryVectors() {
  vectorFile().forEach("", [](const Vector& v) {
    const std::string& message = v.at("Message");
    // Skipped before parseMessage, which would build the whole message of 2^29 bytes in memory.
    // The return ends only the lambda, so the remaining records still run.
    if (message.rfind("repeat:536870912:", 0) == 0) return;  // the long test below
    auto engine = makeEngine(v.section);
    // A fatal assertion returns from the lambda, so an unknown algorithm drops this record and not
    // the rest.
    ASSERT_NE(engine, nullptr);
    const Message m = parseMessage(message);
    EXPECT_EQ(digestOf(*engine, m.bytes), v.at("Digest"));

    // The same bytes in uneven pieces, crossing block boundaries at every offset.
    std::vector<uint8_t> out(static_cast<std::size_t>(engine->GetHashSize()) / 8);
    // The engine was finished inside digestOf and takes no data until it is initialized again. For
    // an empty message the loop below does not run and Final follows Init directly.
    engine->Init();
    std::size_t pos = 0, piece = 1;
    while (pos < m.bytes.size()) {
      const std::size_t n = std::min(piece, m.bytes.size() - pos);
      engine->Update(std::span<const uint8_t>(m.bytes).subspan(pos, n));
      pos += n;
      // The sizes run 1, 8, 15 and so on up to 134, then 134 % 131 + 7 = 10 starts a new series.
      // Pieces therefore fall both below and above the block sizes of 64 and 128 bytes, and the
      // size never becomes 0, which would stop the loop from advancing.
      piece = piece % 131 + 7;
    }
    engine->Final(out);
    EXPECT_EQ(toHex(out), v.at("Digest"));
  });
}

// Every vector on the SHA instructions (where the CPU has them) and on the portable code.
TEST(ShaEngines, PublishedAndBoundaryVectors) {
  for (const bool portable : {false, true}) {
    SCOPED_TRACE(portable ? "portable block functions" : "default block functions");
    shafast::testseam::usePortableKernel(portable);
    checkPublishedAndBoundaryVectors();
  }
  // Later tests in the same process expect the default block functions. A fatal assertion in the
  // helper returns only from the helper, so this line is still reached.
  shafast::testseam::usePortableKernel(false);
}

// Both block functions from the same states over runs of 1 to 9 blocks of varied bytes.
TEST(ShaEngines, AcceleratedBlockFunctionsMatchThePortableOnes) {
  if (!shafast::haveShaExtensions()) GTEST_SKIP() << "this CPU has no SHA extensions";
  std::vector<uint8_t> data(64 * 9);
  uint32_t x = 0x12345678;
  for (auto& b : data) {
    // A linear congruential generator modulo 2^32, which gives the same bytes in every run. The
    // top byte is used because the low bits of such a generator repeat after short periods.
    x = x * 1103515245 + 12345;
    b = static_cast<uint8_t>(x >> 24);
  }
  for (std::size_t blocks = 1; blocks <= 9; ++blocks) {
    SCOPED_TRACE(blocks);
    uint32_t a[8], b[8];
    // Adding the block count to the index gives each run length its own starting state, equal in a
    // and b.
    for (int i = 0; i < 8; ++i) a[i] = b[i] = 0x9e3779b9u * static_cast<uint32_t>(i + blocks);
    shafast::sha1Portable(a, data.data(), blocks);
    shafast::sha1Accelerated(b, data.data(), blocks);
    EXPECT_EQ(std::vector<uint32_t>(a, a + 5), std::vector<uint32_t>(b, b + 5));
    // SHA-256 goes on from the state that SHA-1 left in a and b. If the SHA-1 results differ, the
    // SHA-256 ones will as well, so look at the first failure first.
    shafast::sha256Portable(a, data.data(), blocks);
    shafast::sha256Accelerated(b, data.data(), blocks);
    EXPECT_EQ(std::vector<uint32_t>(a, a + 8), std::vector<uint32_t>(b, b + 8));
  }
}

// FIPS 180-4's SHA-512 block function as the standard writes it (6.4.2): the block functions
// are checked against it.
uint64_t rotr(uint64_t x, int n) {
  return (x >> n) | (x << (64 - n));
}

// Takes exactly one block of 128 bytes and updates the eight state words in place, so a caller
// chains blocks by passing the same state again.
void sha512Textbook(uint64_t* state, const uint8_t* block) {
  uint64_t w[80];
  for (int t = 0; t < 16; ++t) {
    w[t] = 0;
    // Builds each word from its bytes, most significant first, whatever the byte order of the
    // host: 01 02 03 04 05 06 07 08 becomes 0x0102030405060708.
    for (int i = 0; i < 8; ++i) w[t] = (w[t] << 8) | block[8 * t + i];
  }
  for (int t = 16; t < 80; ++t) {
    const uint64_t s0 = rotr(w[t - 15], 1) ^ rotr(w[t - 15], 8) ^ (w[t - 15] >> 7);
    const uint64_t s1 = rotr(w[t - 2], 19) ^ rotr(w[t - 2], 61) ^ (w[t - 2] >> 6);
    w[t] = s1 + w[t - 7] + s0 + w[t - 16];
  }
  uint64_t v[8];
  std::copy(state, state + 8, v);
  for (int t = 0; t < 80; ++t) {
    // t1 and t2 must both be computed before the words are shifted, since they read the old
    // values. The round constants come from the library's own table, so this function checks the
    // schedule and the rounds, while the published digests also depend on the constants.
    const uint64_t t1 = v[7] + (rotr(v[4], 14) ^ rotr(v[4], 18) ^ rotr(v[4], 41)) +
                        ((v[4] & v[5]) ^ (~v[4] & v[6])) + shafast::kSha512K[t] + w[t];
    const uint64_t t2 = (rotr(v[0], 28) ^ rotr(v[0], 34) ^ rotr(v[0], 39)) +
                        ((v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]));
    // Moves v[0] to v[6] up by one place. The ranges overlap with the target above the source, so
    // the copy has to run from the end. Afterwards v[4] holds the old v[3], to which t1 is added,
    // and v[0] is replaced.
    std::copy_backward(v, v + 7, v + 8);
    v[4] += t1;
    v[0] = t1 + t2;
  }
  for (int i = 0; i < 8; ++i) state[i] += v[i];
}

using Sha512Block = void (*)(uint64_t*, const uint8_t*, std::size_t);

// Runs of 1 to 9 blocks (the vector one takes blocks in pairs and a last one alone) from random
// and edge states over random and edge bytes: zero, all ones, only top bits, only low bits.
void checkSha512BlockFunction(Sha512Block blockFunction) {
  std::mt19937_64 random(512);
  // Each pair is the value of all eight state words and the value of every data byte.
  const std::vector<std::pair<uint64_t, uint8_t>> edges = {
      {0, 0x00}, {~uint64_t{0}, 0xff}, {0x8000000000000000, 0x80}, {1, 0x01}};
  // The bound is inclusive: kinds 0 to 3 are the edge pairs and kind 4, past the end of the list,
  // means random. The seed is fixed, so a failure comes back with the same values.
  for (std::size_t kind = 0; kind <= edges.size(); ++kind) {
    for (std::size_t blocks = 1; blocks <= 9; ++blocks) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << ", " << blocks << " blocks");
      std::vector<uint8_t> data(128 * blocks);
      uint64_t want[8], got[8];
      for (int i = 0; i < 8; ++i) want[i] = kind < edges.size() ? edges[kind].first : random();
      for (auto& byte : data)
        byte = kind < edges.size() ? edges[kind].second : static_cast<uint8_t>(random());
      std::copy(want, want + 8, got);
      // The textbook function chains block by block, while the tested one gets the whole run in a
      // single call, so its own chaining between blocks is checked too.
      for (std::size_t i = 0; i < blocks; ++i) sha512Textbook(want, data.data() + 128 * i);
      blockFunction(got, data.data(), blocks);
      EXPECT_EQ(std::vector<uint64_t>(got, got + 8), std::vector<uint64_t>(want, want + 8));
    }
  }
}

TEST(ShaEngines, Sha512BlockFunctionsMatchTheTextbookOne) {
  {
    // The inner scope ends this trace before the AVX2 part, so a failure there is not labelled
    // with both names.
    SCOPED_TRACE("portable");
    checkSha512BlockFunction(shafast::sha512Portable);
  }
  // The skip comes after the portable check, which needs no CPU support and has already run.
  if (!shafast::haveAvx2Bmi2()) GTEST_SKIP() << "this CPU has no AVX2 with BMI2";
  SCOPED_TRACE("AVX2");
  checkSha512BlockFunction(shafast::sha512Avx2);
}

// SHA-384 and SHA-512 of random messages of 0 to 1000 bytes, in one piece and in random pieces,
// on the default and on the portable block functions: all four digests agree.
TEST(ShaEngines, Sha512PathsAgreeOnRandomMessages) {
  std::mt19937_64 random(384);
  std::vector<uint8_t> message(1000);
  for (auto& byte : message) byte = static_cast<uint8_t>(random());
  for (const char* name : {"SHA384", "SHA512"}) {
    SCOPED_TRACE(name);
    auto engine = makeEngine(name);
    std::vector<uint8_t> out(static_cast<std::size_t>(engine->GetHashSize()) / 8);
    // Every length from 0 to 1000 is tried, so the end of the message falls on each position
    // within a 128-byte block.
    for (std::size_t length = 0; length <= message.size(); ++length) {
      SCOPED_TRACE(length);
      const std::span<const uint8_t> data(message.data(), length);
      // The first index is the portable flag; the second is 0 for one piece and 1 for random
      // pieces.
      std::string digests[2][2];
      for (const bool portable : {false, true}) {
        shafast::testseam::usePortableKernel(portable);
        digests[portable][0] = digestOf(*engine, data);
        engine->Init();
        for (std::size_t pos = 0; pos < length;) {
          // The draw may be 0. That makes an empty Update, which must not change the digest, and
          // the loop draws again without moving on.
          const std::size_t n = std::min<std::size_t>(random() % 300, length - pos);
          engine->Update(data.subspan(pos, n));
          pos += n;
        }
        engine->Final(out);
        digests[portable][1] = toHex(out);
      }
      // Comparing the other three with the first is enough to show that all four are equal.
      EXPECT_EQ(digests[0][0], digests[1][0]);
      EXPECT_EQ(digests[0][0], digests[0][1]);
      EXPECT_EQ(digests[0][0], digests[1][1]);
    }
  }
  shafast::testseam::usePortableKernel(false);
}

// One call of 2^29 bytes brings 2^32 bits: a 32-bit bit count would drop them.
TEST(ShaEngines, SingleUpdateOfTwoToTheTwentyNineBytes) {
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "long test: run in the Release build";
#endif
  constexpr std::size_t size = std::size_t{1} << 29;
  // Untouched anonymous pages read as zeros without committing memory.
  void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  const std::span<const uint8_t> zeros(static_cast<const uint8_t*>(mapped), size);
  int seen = 0;
  for (const Vector& v : vectorFile().all()) {
    // Only the record with byte 00 fits, because the mapping reads as zeros.
    if (v.at("Message") != "repeat:536870912:00") continue;
    SCOPED_TRACE(v.where);
    auto engine = makeEngine(v.section);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(digestOf(*engine, zeros), v.at("Digest"));
    ++seen;
  }
  munmap(mapped, size);
  // Without this the test would pass with nothing checked if the data file had no such record.
  EXPECT_GT(seen, 0);
}

TEST(ShaEngines, ClassValuesAndSelfTest) {
  struct Row {
    const char* name;
    int32_t id;
    const char16_t* algorithm;
    int32_t bits;
  };
  const Row rows[] = {{"SHA1", 2, u"SHA1", 160},
                      {"SHA256", 28, u"SHA256", 256},
                      {"SHA384", 29, u"SHA384", 384},
                      {"SHA512", 30, u"SHA512", 512},
                      {"MD5", 16, u"MD5", 128}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto engine = makeEngine(r.name);
    EXPECT_EQ(engine->GetId(), r.id);
    EXPECT_EQ(engine->GetAlgorithm(), r.algorithm);
    EXPECT_EQ(engine->GetHashSize(), r.bits);
    EXPECT_TRUE(engine->SelfTest());
    // SelfTest must leave the engine uninitialized, so a caller still has to call Init before
    // hashing.
    EXPECT_FALSE(engine->initialized());
  }
  // The base class stands for no algorithm: its id and size are -1, so a size must not be turned
  // into a buffer length without knowing the engine.
  TDCP_hash base;
  EXPECT_EQ(base.GetId(), -1);
  EXPECT_EQ(base.GetHashSize(), -1);
  EXPECT_TRUE(base.GetAlgorithm().empty());
  EXPECT_FALSE(base.SelfTest());
}

// Passes only for an EDCP_hash with this exact text. An exception of another type is not caught
// here and fails the running test.
void expectNotInitialized(const std::function<void()>& call) {
  try {
    call();
    ADD_FAILURE() << "no exception";
  } catch (const EDCP_hash& e) {
    EXPECT_STREQ(e.what(), "Hash not initialized");
  }
}

TEST(ShaEngines, HashNotInitializedUntilInit) {
  for (const char* name : {"SHA1", "SHA256", "SHA384", "SHA512", "MD5"}) {
    SCOPED_TRACE(name);
    auto engine = makeEngine(name);
    // 64 bytes hold the largest digest, SHA-512. For the others Final fills only the front, so the
    // comparison value is cut to the digest length, 20 bytes for SHA-1.
    std::vector<uint8_t> out(64);
    const std::vector<uint8_t> abc = {'a', 'b', 'c'};
    expectNotInitialized([&] { engine->Update(abc); });  // never initialized
    engine->Init();
    engine->Update(abc);
    engine->Final(out);
    const std::string first = toHex(std::span<const uint8_t>(out).first(engine->GetHashSize() / 8));
    expectNotInitialized([&] { engine->Update(abc); });
    expectNotInitialized([&] { engine->Final(out); });
    expectNotInitialized([&] { engine->UpdateStr(u"abc"); });
    // Even an empty string is refused, so the state is checked although there is nothing to hash.
    expectNotInitialized([&] { engine->UpdateStr(u""); });
    engine->Init();
    engine->Update(abc);
    // Burn in the middle of a message drops the state, and Final is then refused just as after a
    // finished digest. Init makes the engine usable again, as the last check shows.
    engine->Burn();
    expectNotInitialized([&] { engine->Final(out); });
    EXPECT_EQ(digestOf(*engine, abc), first);
  }
}

TEST(ShaEngines, DigestBufferMustHoldTheDigest) {
  TDCP_sha256 engine;
  engine.Init();
  // One byte short of the 32 that SHA-256 needs.
  std::vector<uint8_t> small(31);
  EXPECT_THROW(engine.Final(small), EDCP_hash);
  EXPECT_TRUE(engine.initialized());  // refused before anything changed
}

TEST(ShaEngines, UpdateStrTakesTheLowByteOfEachCharacter) {
  TDCP_sha1 engine;
  std::vector<uint8_t> out(20);
  engine.Init();
  engine.UpdateStr(u"\u0461\u0162c");  // low bytes 'a' 'b' 'c'
  engine.Final(out);
  EXPECT_EQ(toHex(out), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(ShaEngines, UpdateStreamFeedsWhatTheStreamHolds) {
  const std::string data(20000, 'a');
  TDCP_sha256 direct;
  const std::string want = digestOf(
      direct, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
  TDCP_sha256 engine;
  std::vector<uint8_t> out(32);
  {
    std::istringstream stream(data);
    engine.Init();
    engine.UpdateStream(stream, data.size());
    engine.Final(out);
    EXPECT_EQ(toHex(out), want);
  }
  {
    std::istringstream stream(data);  // asks for more than the stream has
    engine.Init();
    // Reading stops at the end of the stream without an error, so the digest covers the 20000
    // bytes that were there.
    engine.UpdateStream(stream, data.size() + 5000);
    engine.Final(out);
    EXPECT_EQ(toHex(out), want);
  }
}

std::unique_ptr<Thash> makeDigest(const std::string& name) {
  if (name == "SHA1") return std::make_unique<Tsha1md>();
  if (name == "SHA256") return std::make_unique<Tsha256md>();
  if (name == "SHA384") return std::make_unique<Tsha384md>();
  if (name == "SHA512") return std::make_unique<Tsha512md>();
  if (name == "MD5") return std::make_unique<Tmd5md>();
  return nullptr;
}

// length is in bytes here, unlike the bits that the engines report.
struct DigestRow {
  const char* name;
  int32_t length;
  const char16_t* display;
  const char* abc;  // digest of "abc"
};
const DigestRow kDigestRows[] = {
    {"SHA1", 20, u"SHA1", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"SHA256", 32, u"SHA256", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"SHA384", 48, u"SHA384",
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c82"
     "5"
     "a7"},
    {"SHA512", 64, u"SHA512",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3fee"
     "b"
     "bd454d4423643ce80e2a9ac94fa54ca49f"},
    {"MD5", 16, u"MD5", "900150983cd24fb0d6963f7d28e17f72"},
};

TEST(ShaDigests, EveryUpdateFormGivesTheSameDigest) {
  const std::vector<uint8_t> framed = {'x', 'y', 'a', 'b', 'c', 'z'};
  const std::vector<uint8_t> abc = {'a', 'b', 'c'};
  for (const auto& r : kDigestRows) {
    SCOPED_TRACE(r.name);
    auto d = makeDigest(r.name);
    EXPECT_EQ(d->hashlength(), r.length);
    EXPECT_EQ(d->algorithmname(), r.display);
    // A new wrapper takes data at once, whereas an engine needs Init first. After doFinal it needs
    // reset.
    d->update(abc);  // whole array
    EXPECT_EQ(toHex(d->doFinal()), r.abc);
    d->reset();
    // Three bytes from offset 2 of "xyabcz" are "abc". Swapping the two numbers would take "bc" as
    // two bytes from offset 3.
    d->update(framed, 3, 2);  // length before offset
    EXPECT_EQ(toHex(d->doFinal()), r.abc);
    d->reset();
    d->update(std::span<const uint8_t>(framed).subspan(2), 3);
    EXPECT_EQ(toHex(d->doFinal()), r.abc);
    d->reset();
    d->update(framed.data() + 2, 1);
    d->update(framed.data() + 3, 2);
    // A null pointer with length 0 is accepted while the digest is active and adds nothing.
    d->update(nullptr, 0);
    std::vector<uint8_t> out(r.length + 5, 0xee);
    d->doFinal(out);
    EXPECT_EQ(toHex(std::span<const uint8_t>(out).first(r.length)), r.abc);
    EXPECT_EQ(out[r.length], 0xee);  // nothing written past hashlength
  }
}

TEST(ShaDigests, MustBeResetAfterDoFinal) {
  const std::vector<uint8_t> abc = {'a', 'b', 'c'};
  for (const auto& r : kDigestRows) {
    SCOPED_TRACE(r.name);
    auto d = makeDigest(r.name);
    d->update(abc);
    const auto first = d->doFinal();
    expectNotInitialized([&] { d->update(abc); });
    // After doFinal even an update of no bytes is refused, so the state is checked before the
    // length.
    expectNotInitialized([&] { d->update(nullptr, 0); });
    expectNotInitialized([&] { d->doFinal(); });
    d->reset();
    d->update(abc);
    EXPECT_EQ(d->doFinal(), first);
  }
}

TEST(ShaDigests, CloneCarriesTheStateSoFar) {
  const std::vector<uint8_t> a = {'a'}, bc = {'b', 'c'};
  for (const auto& r : kDigestRows) {
    SCOPED_TRACE(r.name);
    auto d = makeDigest(r.name);
    d->update(a);
    // The copy is taken after "a", and both then get "bc" on their own. If they shared state, the
    // two updates would run together as "abcbc" and neither digest would match.
    auto copy = d->clone();
    d->update(bc);
    copy->update(bc);
    EXPECT_EQ(toHex(d->doFinal()), r.abc);
    EXPECT_EQ(toHex(copy->doFinal()), r.abc);
    EXPECT_EQ(copy->algorithmname(), r.display);
  }
}

}  // namespace
}  // namespace pkit
