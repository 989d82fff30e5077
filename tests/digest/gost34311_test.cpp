// GOST 34.311-95: known answers from tests/data/gost34311.txt, the split-feeding rule, the
// buffer-argument checks, the reuse of an object after doFinal and the scrub of the steps' frames.
#include "digest/gost34311.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "digest/gost28147_internal.h"
#include "digest/gost34311_internal.h"
#include "support/test_support.h"
#include "support/vector_file.h"

namespace pkit {
namespace {

using test::fromHex;
using test::toHex;
using test::Vector;
using test::VectorFile;

std::span<const uint8_t> sboxFor(const std::string& section) {
  static const std::vector<uint8_t> cryptopro = fromHex(
      "a4568137dce092bf5f402db91763cea87fce94103b526a8d4a7c0f28e165db93764b9c2a180efd357624d9f0a15b"
      "8ec3de41705a3c8f629b13a95b4f867ed02c");
  if (section == "test") return kTestParamDke;
  if (section == "default") return kDefaultDke;
  if (section == "cryptopro") return cryptopro;
  ADD_FAILURE() << "unknown S-box section " << section;
  return kDefaultDke;
}

// Makes the digest objects created in its scope mix with the portable code, or with the fastest
// this CPU has.
class KernelChoice {
 public:
  explicit KernelChoice(bool portable) { gostseam::usePortableKernel(portable); }
  ~KernelChoice() { gostseam::usePortableKernel(false); }
  KernelChoice(const KernelChoice&) = delete;
  KernelChoice& operator=(const KernelChoice&) = delete;
};

TEST(Gost34311, KnownAnswers) {
  for (const bool portable : {false, true}) {
    SCOPED_TRACE(portable ? "portable mixing" : "fastest mixing");
    const KernelChoice choice(portable);
    VectorFile::blocks("gost34311.txt").forEach("", [](const Vector& v) {
      SCOPED_TRACE(v.fields.at("Source"));
      Tgosthash h(sboxFor(v.section));
      const auto msg = fromHex(v.fields.at("In"));
      const long repeat = v.fields.count("Repeat") ? std::stol(v.fields.at("Repeat")) : 1;
      if (repeat > 1) {
        std::vector<uint8_t> all;
        all.reserve(msg.size() * static_cast<std::size_t>(repeat));
        for (long i = 0; i < repeat; ++i) all.insert(all.end(), msg.begin(), msg.end());
        h.update(all);
      } else {
        h.update(msg);
      }
      EXPECT_EQ(toHex(h.doFinal()), v.fields.at("Out"));
    });
  }
}

// The digest as its definition reads, one byte array at a time: the keys through A and P, the
// four encryptions, psi applied 12, 1 and 61 times.
class ReferenceDigest {
 public:
  ReferenceDigest(std::span<const uint8_t> sbox, std::span<const uint8_t> start)
      : sbox_(sbox), h_(start.begin(), start.end()) {}

  std::vector<uint8_t> digest(std::span<const uint8_t> msg) {
    std::vector<uint8_t> sigma(32, 0);
    std::size_t pos = 0;
    auto block = [&](std::vector<uint8_t> m) {
      unsigned carry = 0;
      for (std::size_t i = 0; i < 32; ++i) {
        carry += sigma[i] + m[i];
        sigma[i] = static_cast<uint8_t>(carry);
        carry >>= 8;
      }
      step(m);
    };
    for (; msg.size() - pos >= 32; pos += 32)
      block(std::vector<uint8_t>(msg.begin() + static_cast<std::ptrdiff_t>(pos),
                                 msg.begin() + static_cast<std::ptrdiff_t>(pos + 32)));
    if (pos < msg.size() || msg.empty()) {
      std::vector<uint8_t> last(32, 0);
      std::copy(msg.begin() + static_cast<std::ptrdiff_t>(pos), msg.end(), last.begin());
      block(last);
    }
    std::vector<uint8_t> len(32, 0);
    const uint64_t bits = uint64_t{msg.size()} * 8;
    for (std::size_t i = 0; i < 8; ++i) len[i] = static_cast<uint8_t>(bits >> (8 * i));
    step(len);
    step(sigma);
    return h_;
  }

 private:
  using Bytes = std::vector<uint8_t>;
  static Bytes xorOf(const Bytes& a, const Bytes& b) {
    Bytes r(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) r[i] = a[i] ^ b[i];
    return r;
  }
  // A(y4 || y3 || y2 || y1) = (y1 ^ y2) || y4 || y3 || y2, y1 the lowest 8 bytes.
  static Bytes transformA(const Bytes& y) {
    Bytes r(32);
    for (std::size_t i = 0; i < 24; ++i) r[i] = y[i + 8];
    for (std::size_t i = 0; i < 8; ++i) r[24 + i] = y[i] ^ y[8 + i];
    return r;
  }
  // Byte i + 4 (k - 1) of P(Y) is byte 8 i + k - 1 of Y (i = 0..3, k = 1..8).
  static Bytes transformP(const Bytes& y) {
    Bytes r(32);
    for (std::size_t i = 0; i < 4; ++i)
      for (std::size_t k = 1; k <= 8; ++k) r[i + 4 * (k - 1)] = y[8 * i + k - 1];
    return r;
  }
  // psi(y16 || ... || y1) = (y1 ^ y2 ^ y3 ^ y4 ^ y13 ^ y16) || y16 || ... || y2.
  static Bytes psi(const Bytes& y, int times) {
    Bytes r = y;
    for (int t = 0; t < times; ++t) {
      uint8_t lo = 0, hi = 0;
      for (const std::size_t w : {0, 1, 2, 3, 12, 15}) {
        lo ^= r[2 * w];
        hi ^= r[2 * w + 1];
      }
      std::copy(r.begin() + 2, r.end(), r.begin());
      r[30] = lo;
      r[31] = hi;
    }
    return r;
  }

  void step(const Bytes& m) {
    // C3 from the standard, written most significant byte first.
    const Bytes c3be = fromHex("ff00ffff000000ffff0000ff00ffff0000ff00ff00ff00ffff00ff00ff00ff00");
    const Bytes c3(c3be.rbegin(), c3be.rend());
    Bytes u = h_, v = m;
    Bytes s(32);
    for (std::size_t j = 0; j < 4; ++j) {
      if (j > 0) {
        u = transformA(u);
        if (j == 2) u = xorOf(u, c3);
        v = transformA(transformA(v));
      }
      TgostExpandedKey rk{};
      gostEncryptionSchedule(transformP(xorOf(u, v)), rk);
      TgostBuffer part{};
      std::copy(h_.begin() + static_cast<std::ptrdiff_t>(8 * j),
                h_.begin() + static_cast<std::ptrdiff_t>(8 * j + 8), part.begin());
      part = sbox_.transform(rk, part);
      std::copy(part.begin(), part.end(), s.begin() + static_cast<std::ptrdiff_t>(8 * j));
    }
    h_ = psi(xorOf(h_, psi(xorOf(m, psi(s, 12)), 1)), 61);
  }

  ExpandedSbox sbox_;
  Bytes h_;
};

// Both mixing paths against the definition, under S-boxes and start vectors of any bytes.
TEST(Gost34311, EqualsTheDefinitionOnEveryPath) {
  uint32_t x = 0x2545f491;
  auto bytes = [&x](std::size_t n) {
    std::vector<uint8_t> b(n);
    for (auto& v : b) {
      x = x * 1103515245 + 12345;
      v = static_cast<uint8_t>(x >> 24);
    }
    return b;
  };
  const std::vector<std::vector<uint8_t>> sboxes = {
      std::vector<uint8_t>(kDefaultDke.begin(), kDefaultDke.end()),
      std::vector<uint8_t>(kTestParamDke.begin(), kTestParamDke.end()), bytes(64)};
  const std::vector<std::vector<uint8_t>> starts = {std::vector<uint8_t>(32, 0), bytes(32)};
  for (const std::size_t length : {0u, 1u, 31u, 32u, 33u, 64u, 100u, 1000u, 4097u}) {
    const auto msg = bytes(length);
    for (const auto& sbox : sboxes) {
      for (const auto& start : starts) {
        SCOPED_TRACE(length);
        const auto expected = ReferenceDigest(sbox, start).digest(msg);
        for (const bool portable : {false, true}) {
          SCOPED_TRACE(portable ? "portable mixing" : "fastest mixing");
          const KernelChoice choice(portable);
          Tgosthash h(sbox, start);
          h.update(msg);
          EXPECT_EQ(toHex(h.doFinal()), toHex(expected));
        }
      }
    }
  }
}

// The psi^n matrices the two mixing paths are built from, against psi applied n times.
TEST(Gost34311, PsiMatricesFollowTheFeedback) {
  for (const std::size_t n : {0u, 1u, 12u, 16u, 61u, 74u}) {
    const auto rows = psiRows(n);
    for (std::size_t j = 0; j < 16; ++j) {
      // Word j alone set to all ones: output word i is all ones exactly when row i has bit j.
      std::array<uint16_t, 16> y{};
      y[j] = 0xffff;
      for (std::size_t t = 0; t < n; ++t) {
        const uint16_t f = y[0] ^ y[1] ^ y[2] ^ y[3] ^ y[12] ^ y[15];
        std::copy(y.begin() + 1, y.end(), y.begin());
        y[15] = f;
      }
      for (std::size_t i = 0; i < 16; ++i)
        EXPECT_EQ(y[i], ((rows[i] >> j) & 1) ? 0xffff : 0) << "n " << n << " i " << i << " j " << j;
    }
  }
}

TEST(Gost34311, NamesAndLength) {
  Tgosthash h;
  EXPECT_EQ(h.hashlength(), 32);
  EXPECT_EQ(h.algorithmname(), u"GOST 34.311-95");
}

std::vector<uint8_t> pattern(std::size_t n) {
  std::vector<uint8_t> m(n);
  for (std::size_t i = 0; i < n; ++i) m[i] = static_cast<uint8_t>(i * 37 + 11);
  return m;
}

// Split points around the block and the held-back block boundaries, fed through every form.
class Gost34311Split : public ::testing::TestWithParam<std::pair<std::size_t, std::size_t>> {};

TEST_P(Gost34311Split, EveryFormEqualsOneShot) {
  const auto [total, cut] = GetParam();
  const auto msg = pattern(total);
  Tgosthash one(kTestParamDke);
  one.update(msg);
  const auto expected = one.doFinal();

  // update(data, len, offset) on the tail, update(data, len) on the head.
  Tgosthash a(kTestParamDke);
  a.update(msg, static_cast<uint32_t>(cut));
  a.update(msg, static_cast<uint32_t>(total - cut), static_cast<uint32_t>(cut));
  EXPECT_EQ(a.doFinal(), expected);

  // Pointer form, then the whole-array form of a copy of the tail.
  Tgosthash b(kTestParamDke);
  b.update(msg.data(), static_cast<uint32_t>(cut));
  const std::vector<uint8_t> tail(msg.begin() + static_cast<std::ptrdiff_t>(cut), msg.end());
  b.update(tail);
  EXPECT_EQ(b.doFinal(), expected);

  // Byte by byte, with empty updates between.
  Tgosthash c(kTestParamDke);
  for (std::size_t i = 0; i < total; ++i) {
    c.update(msg, 1, static_cast<uint32_t>(i));
    c.update(msg.data(), 0);
  }
  EXPECT_EQ(c.doFinal(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Splits, Gost34311Split,
    ::testing::Values(
        std::pair<std::size_t, std::size_t>{0, 0}, std::pair<std::size_t, std::size_t>{31, 15},
        std::pair<std::size_t, std::size_t>{32, 31}, std::pair<std::size_t, std::size_t>{33, 32},
        std::pair<std::size_t, std::size_t>{33, 33}, std::pair<std::size_t, std::size_t>{63, 31},
        std::pair<std::size_t, std::size_t>{64, 32}, std::pair<std::size_t, std::size_t>{64, 63},
        std::pair<std::size_t, std::size_t>{65, 33}, std::pair<std::size_t, std::size_t>{65, 64},
        std::pair<std::size_t, std::size_t>{97, 1}, std::pair<std::size_t, std::size_t>{200, 129}));

TEST(Gost34311, ReusableAfterDoFinal) {
  Tgosthash h(kTestParamDke);
  const std::string m = "abc";
  h.update(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(m.data()), m.size()));
  const auto first = h.doFinal();
  // A second doFinal without data gives the empty-message digest.
  EXPECT_EQ(toHex(h.doFinal()), "891d358a84c6033cf17bac82d77bb5d6791695a08ffce3768d39fbcacf8b29bd");
  h.update(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(m.data()), m.size()));
  EXPECT_EQ(h.doFinal(), first);
  // reset drops what was fed.
  h.update(pattern(100));
  h.reset();
  h.update(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(m.data()), m.size()));
  EXPECT_EQ(h.doFinal(), first);
}

TEST(Gost34311, CloneCarriesTheState) {
  Tgosthash h(kTestParamDke);
  const auto msg = pattern(90);
  h.update(msg, 45);
  auto copy = h.clone();
  h.update(msg, 45, 45);
  copy->update(msg, 45, 45);
  EXPECT_EQ(copy->doFinal(), h.doFinal());
}

TEST(Gost34311, StartVectorIsTheInitialChainingValue) {
  // A zero start vector given explicitly equals the default; another one changes the digest and
  // survives doFinal.
  const std::vector<uint8_t> zero(32, 0), other(32, 0x5a);
  Tgosthash plain(kTestParamDke), explicitZero(kTestParamDke, zero), custom(kTestParamDke, other);
  const auto msg = pattern(40);
  plain.update(msg);
  explicitZero.update(msg);
  custom.update(msg);
  const auto d = plain.doFinal();
  EXPECT_EQ(explicitZero.doFinal(), d);
  const auto c1 = custom.doFinal();
  EXPECT_NE(c1, d);
  custom.update(msg);
  EXPECT_EQ(custom.doFinal(), c1);
}

TEST(Gost34311, HashReplacesTheBitCounter) {
  // With the true byte count, hash() equals ordinary hashing; another count changes only L.
  const auto msg = pattern(50);
  Tgosthash h(kTestParamDke);
  h.update(msg);
  const auto expected = h.doFinal();
  Thashbuffer out{};
  h.hash(out, msg, 50);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), expected);
  h.hash(out, msg, 51);
  EXPECT_NE(std::vector<uint8_t>(out.begin(), out.end()), expected);
}

TEST(Gost34311, RejectsBadArguments) {
  const std::vector<uint8_t> data(10, 1);
  Tgosthash h;
  EXPECT_THROW(h.update(data, 11), EDigestArgument);
  EXPECT_THROW(h.update(data, 5, 6), EDigestArgument);
  EXPECT_THROW(h.update(data, 1, 11), EDigestArgument);
  EXPECT_THROW(h.update(data, 0xffffffffu, 2), EDigestArgument);
  EXPECT_THROW(h.update(nullptr, 1), EDigestArgument);
  EXPECT_NO_THROW(h.update(data, 0, 10));
  EXPECT_NO_THROW(h.update(nullptr, 0));
  std::vector<uint8_t> shortOut(31);
  EXPECT_THROW(h.doFinal(shortOut), EDigestArgument);
  EXPECT_THROW(Tgosthash(std::vector<uint8_t>(63)), EDigestArgument);
  EXPECT_THROW(Tgosthash(kDefaultDke, std::vector<uint8_t>(31)), EDigestArgument);
  // A longer destination is fine: only the first 32 bytes are written.
  std::vector<uint8_t> longOut(40, 0xee);
  h.reset();
  h.doFinal(longOut);
  EXPECT_EQ(longOut[32], 0xee);
}

// Exposes the base's bit counter to check its carries without feeding gigabytes.
class CounterProbe : public Tgosthash {
 public:
  using Thash::addLength;
  uint64_t bits() const { return (static_cast<uint64_t>(LenHi) << 32) | LenLo; }
};

TEST(Gost34311, BitCounterIsSixtyFourBits) {
  CounterProbe p;
  p.addLength(0x20000000u);  // 2^29 bytes: exactly 2^32 bits
  EXPECT_EQ(p.bits(), uint64_t{1} << 32);
  p.addLength(0xffffffffu);
  EXPECT_EQ(p.bits(), (uint64_t{1} << 32) + uint64_t{0xffffffffu} * 8);
  p.addLength(1);
  EXPECT_EQ(p.bits(), (uint64_t{1} << 32) + uint64_t{0x100000000u} * 8);
  p.reset();
  EXPECT_EQ(p.bits(), 0u);
}

#if !defined(__SANITIZE_ADDRESS__)
// Copies the words of the stack below this call's frame, as the calls made before it from the
// same caller left them.
[[gnu::noinline]] void copyStackBelow(std::vector<uint64_t>& out) {
  const auto* frame = static_cast<const volatile uint64_t*>(__builtin_frame_address(0));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = frame[-static_cast<std::ptrdiff_t>(i + 32)];
}

// Under HMAC the message is a password. The steps spill its words below the caller (update
// shows that the probe sees them there); the last step runs on the block sum, which for one
// block is the message itself. After doFinal none of them may be left that was not there before.
TEST(Gost34311, DoFinalLeavesNoMessageWordsOnTheStack) {
  std::vector<uint8_t> msg(32);
  for (std::size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<uint8_t>(0x91 + 7 * i);
  uint64_t words[4];
  std::memcpy(words, msg.data(), sizeof(words));
  std::vector<uint64_t> before(512), stack(512);
  const auto newHits = [&] {
    std::size_t n = 0;
    for (std::size_t i = 0; i < stack.size(); ++i)
      if (stack[i] != before[i] &&
          std::find(std::begin(words), std::end(words), stack[i]) != std::end(words))
        ++n;
    return n;
  };
  for (const bool portable : {false, true}) {
    SCOPED_TRACE(portable ? "portable mixing" : "fastest mixing");
    const KernelChoice choice(portable);
    Tgosthash h;
    copyStackBelow(before);
    h.update(msg);
    copyStackBelow(stack);
    if (newHits() == 0) GTEST_SKIP() << "this build's step frames hold no message words to find";
    (void)h.doFinal();
    copyStackBelow(stack);
    EXPECT_EQ(newHits(), 0u);
  }
}
#endif

}  // namespace
}  // namespace pkit
