/*
 * Computes MD5, SHA-1, SHA-256, SHA-384 and SHA-512 over data fed in pieces. Init sets the
 * starting words, Update counts the bits and passes bytes through absorb, which hands whole blocks
 * to the class's compress, and Final pads, writes the digest and burns the state, so a new message
 * needs Init again. The SHA classes pick a block function at each compress call, accelerated where
 * the processor allows it and portable otherwise. The variants of one algorithm share the same
 * state layout and give the same result, so they can be swapped between blocks. UpdateStream and
 * UpdateStr both feed Update in chunks.
 */
#include "digest/sha.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
// Gates the SHA-1 and SHA-256 kernels built on the SHA instructions; without it the same function
// names forward to the portable code. The AVX2 kernel for SHA-512 has its own condition further
// down.
#define PKIT_SHA_X86 1
#endif

#include "digest/sha_internal.h"
#include "platform/byte_order.h"
#include "platform/wipe.h"

namespace pkit {
namespace {

constexpr const char* kNotInitialized = "Hash not initialized";

// The count must lie between 1 and 31: a count of 0 would shift right by 32, which is undefined
// for a 32-bit value. The 64-bit rotation below has the same limit with 1 to 63.
inline uint32_t rotl32(uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}
inline uint32_t rotr32(uint32_t x, int n) {
  return (x >> n) | (x << (32 - n));
}
inline uint64_t rotr64(uint64_t x, int n) {
  return (x >> n) | (x << (64 - n));
}

// One SHA-1 round; the caller rotates the roles of the five variables.
inline void sha1Round(uint32_t a, uint32_t& b, uint32_t, uint32_t, uint32_t& e, uint32_t f,
                      uint32_t k, uint32_t w) {
  // The two unnamed parameters are the third and fourth variables, which enter through f. The
  // caller computes f from b before the call, so b may be rotated here without disturbing the sum.
  e += rotl32(a, 5) + f + k + w;
  b = rotl32(b, 30);
}

// One SHA-256 round; the caller rotates the roles of the eight variables.
inline void sha256Round(uint32_t a, uint32_t b, uint32_t c, uint32_t& d, uint32_t e, uint32_t f,
                        uint32_t g, uint32_t& h, uint32_t kw) {
  // The last term before kw takes the bit of f where e has a 1 and the bit of g where it has a 0.
  // The old h is used up here, so it can be overwritten with the new first variable below.
  const uint32_t t1 = h + (rotr32(e, 6) ^ rotr32(e, 11) ^ rotr32(e, 25)) + (((f ^ g) & e) ^ g) + kw;
  const uint32_t t2 = (rotr32(a, 2) ^ rotr32(a, 13) ^ rotr32(a, 22)) + ((a & b) | ((a | b) & c));
  d += t1;
  h = t1 + t2;
}

// SHA-512's functions of FIPS 180-4, 4.1.3.
inline uint64_t bigSigma0(uint64_t x) {
  return rotr64(x, 28) ^ rotr64(x, 34) ^ rotr64(x, 39);
}
inline uint64_t bigSigma1(uint64_t x) {
  return rotr64(x, 14) ^ rotr64(x, 18) ^ rotr64(x, 41);
}
// Unlike the two functions above, the schedule functions end in a plain shift, not a rotation.
// sigma0x4 and sigma1x4 compute the same values on vectors, so a change here has to be made there
// too.
inline uint64_t smallSigma0(uint64_t x) {
  return rotr64(x, 1) ^ rotr64(x, 8) ^ (x >> 7);
}
inline uint64_t smallSigma1(uint64_t x) {
  return rotr64(x, 19) ^ rotr64(x, 61) ^ (x >> 6);
}

// Keeps the compiler from regrouping a sum through x: the order of the additions decides the
// length of the dependency chain from one round to the next.
inline void pinSum(uint64_t& x) {
#if defined(__GNUC__) && defined(__x86_64__)
  // The empty assembly emits no instruction. It tells the compiler that x may have changed in its
  // register, so the sum up to this point has to be finished as written before x is used again.
  asm("" : "+r"(x));
#else
  (void)x;
#endif
}

// One SHA-512 round; the caller rotates the roles of the eight variables (c enters only through
// bc). bc holds b ^ c on entry and a ^ b on return, which is the next round's b ^ c: Maj(a, b, c)
// is then ((a ^ b) & (b ^ c)) ^ b with one new XOR a round. Sigma1(e) joins both sums last, after
// h + K + W + Ch(e, f, g) and d, so the chain from e to the next e is Sigma1 and one addition.
inline void sha512Round(uint64_t a, uint64_t b, uint64_t, uint64_t& d, uint64_t e, uint64_t f,
                        uint64_t g, uint64_t& h, uint64_t kw, uint64_t& bc) {
  uint64_t t = h + kw + (((f ^ g) & e) ^ g);
  pinSum(t);
  const uint64_t s1 = bigSigma1(e);
  uint64_t dt = d + t;
  pinSum(dt);
  d = dt + s1;
  // For one bit with a = 1, b = 0 and c = 1, ab is 1 and bc is 1, so (ab & bc) ^ b gives 1, the
  // majority. The old bc must be read in the next line before ab replaces it.
  const uint64_t ab = a ^ b;
  h = t + s1 + (bigSigma0(a) + ((ab & bc) ^ b));
  bc = ab;
}

// The working variables of one SHA-512 block: loaded from the state, run through rounds, added
// back. bc is b ^ c (see sha512Round).
struct Sha512Block {
  // bc has to match b and c whenever a run of rounds starts. A full run leaves it so, because the
  // names are back in place and the last round stored a ^ b in the roles that then become b and c;
  // successive runs can follow each other with no reload.
  uint64_t a, b, c, d, e, f, g, h, bc;

  explicit Sha512Block(const uint64_t* s)
      : a(s[0]), b(s[1]), c(s[2]), d(s[3]), e(s[4]), f(s[5]), g(s[6]), h(s[7]), bc(s[1] ^ s[2]) {}

  // Valid after complete runs, when each name is back in its own place. The state must not have
  // changed since the constructor read it, because the sum of old state and working variables is
  // the chaining value for the next block.
  void addTo(uint64_t* s) const {
    s[0] += a;
    s[1] += b;
    s[2] += c;
    s[3] += d;
    s[4] += e;
    s[5] += f;
    s[6] += g;
    s[7] += h;
  }

  // Rounds 0..N-1 of a run (N a multiple of 8, so the names come back to their places), fully
  // unrolled: kw(j) gives K + W of round j, after(j) is the caller's work to interleave after it
  // (j comes as a std::integral_constant).
  template <int N, class Kw, class After>
  [[gnu::always_inline]] void rounds(const Kw& kw, const After& after) {
    // With N = 4, say, the new first variable would end up in e instead of a, and addTo would add
    // the words to the wrong places.
    static_assert(N % 8 == 0);
    renamed<0, N>(a, b, c, d, e, f, g, h, kw, after);
  }
  template <int N, class Kw>
  [[gnu::always_inline]] void rounds(const Kw& kw) {
    rounds<N>(kw, [](auto) {});
  }

 private:
  // Each round passes the variables on one place round instead of moving them.
  template <int J, int N, class Kw, class After>
  [[gnu::always_inline]] void renamed(uint64_t& ra, uint64_t& rb, uint64_t& rc, uint64_t& rd,
                                      uint64_t& re, uint64_t& rf, uint64_t& rg, uint64_t& rh,
                                      const Kw& kw, const After& after) {
    // The recursion unrolls at compile time and ends at J == N. A round leaves the new first
    // variable in rh and the new fifth in rd, so the next call passes rh first and rd fifth, and
    // after eight rounds the order repeats.
    if constexpr (J < N) {
      sha512Round(ra, rb, rc, rd, re, rf, rg, rh, kw(J), bc);
      after(std::integral_constant<int, J>{});
      renamed<J + 1, N>(rh, ra, rb, rc, rd, re, rf, rg, kw, after);
    }
  }
};

// The buffering both block sizes share: completes a started block in buffer, hands whole blocks
// to compress straight from the input and keeps the rest; index counts the bytes held.
template <std::size_t Block, class Compress>
void absorb(uint8_t (&buffer)[Block], uint32_t& index, std::span<const uint8_t> in,
            const Compress& compress) {
  // Between calls index stays below Block. With Block 64, index 60 and 10 bytes of input, 4 bytes
  // complete the buffer, it is compressed, and the other 6 go to its start with index 6.
  const uint8_t* p = in.data();
  std::size_t n = in.size();
  // Empty input may come with a null pointer, which must not reach memcpy, and it leaves a partly
  // filled buffer as it is.
  if (n == 0) return;
  if (index != 0) {
    const std::size_t take = std::min<std::size_t>(Block - index, n);
    std::memcpy(buffer + index, p, take);
    index += static_cast<uint32_t>(take);
    p += take;
    n -= take;
    // The input ended inside the block, so the bytes wait in the buffer. Going on would copy to
    // the start of the buffer and lose what it holds.
    if (index < Block) return;
    compress(buffer, 1);
    index = 0;
  }
  if (n >= Block) {
    // Whole blocks are compressed in one call without a copy through the buffer. This also lets a
    // kernel that takes two blocks at a time see them together.
    compress(p, n / Block);
    p += n / Block * Block;
    n %= Block;
  }
  if (n != 0) std::memcpy(buffer, p, n);
  index = static_cast<uint32_t>(n);
}

// Appends 0x80 and zeros up to the length field in the last LengthBytes of a block, through one
// more block where the field does not fit behind the data.
template <std::size_t LengthBytes, std::size_t Block, class Compress>
void padToLength(uint8_t (&buffer)[Block], uint32_t& index, const Compress& compress) {
  // There is room for this byte because absorb never leaves a full buffer behind.
  buffer[index++] = 0x80;
  // With a 64-byte block and an 8-byte length the limit is 56. After 55 data bytes index becomes
  // 56 and the length still fits; after 56 it becomes 57, so the rest of this block is zeroed and
  // compressed and the length goes into a further one.
  if (index > Block - LengthBytes) {
    std::memset(buffer + index, 0, Block - index);
    compress(buffer, 1);
    index = 0;
  }
  // index is not moved past these zeros. The caller writes the length field, compresses once more
  // and burns the state, which resets index.
  std::memset(buffer + index, 0, Block - LengthBytes - index);
}

// Runs the two self-test messages through an engine and compares with the published digests.
bool runSelfTest(TDCP_hash& engine, std::u16string_view msg1, const uint8_t* want1,
                 std::u16string_view msg2, const uint8_t* want2) {
  // GetHashSize counts in bits. The expected arrays must hold that many bits too, since memcmp
  // below reads size bytes from each.
  const std::size_t size = static_cast<std::size_t>(engine.GetHashSize()) / 8;
  std::vector<uint8_t> got(size);
  engine.Init();
  engine.UpdateStr(msg1);
  engine.Final(got);
  bool ok = std::memcmp(got.data(), want1, size) == 0;
  // Final has burned the state, so the engine must be started again. It burns it once more after
  // the second message, which leaves the engine uninitialised and ends a hash that was in progress
  // on the object.
  engine.Init();
  engine.UpdateStr(msg2);
  engine.Final(got);
  ok = ok && std::memcmp(got.data(), want2, size) == 0;
  return ok;
}

constexpr std::u16string_view kAbc = u"abc";
// 56 characters, 448 bits: the 0x80 byte then leaves too little room for the 8-byte length, so
// this message exercises the extra padding block of SHA-1 and SHA-256.
constexpr std::u16string_view kTwoBlock448 =
    u"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// 112 characters, 896 bits: the same edge for SHA-384 and SHA-512, whose 128-byte block keeps its
// last 16 bytes for the length.
constexpr std::u16string_view kTwoBlock896 =
    u"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnop"
    u"qrsmnopqrstnopqrstu";
constexpr std::u16string_view kAlphabet = u"abcdefghijklmnopqrstuvwxyz";

// ---- SHA-256 constants ----
constexpr uint32_t kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// MD5's steps (RFC 1321, 3.4): a = b + ((a + fn(b, c, d) + X[k] + T[i]) <<< S), with S a
// constant so the rotation is one instruction. The word b that the step before produced is the
// only input on the chain from step to step, so the sum adds X[k] + T[i] and whatever part of fn
// does not depend on b first and the part that does last.
template <int S>
[[gnu::always_inline]] inline void md5F(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x,
                                        uint32_t t) {
  // The expression in b, c and d takes the bit of c where b has a 1 and the bit of d where it has
  // a 0. The steps use the variables renamed, so the a written here is the b of the next step.
  a = b + rotl32(a + x + t + (((c ^ d) & b) ^ d), S);
}
// G(b, c, d) = (b & d) | (c & ~d); the two halves share no bits, so the OR is a sum.
template <int S>
[[gnu::always_inline]] inline void md5G(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x,
                                        uint32_t t) {
  a = b + rotl32(a + x + t + (c & ~d) + (b & d), S);
}
template <int S>
[[gnu::always_inline]] inline void md5H(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x,
                                        uint32_t t) {
  // c ^ d is grouped on its own because neither depends on the step just done; b, which does,
  // joins last.
  a = b + rotl32(a + x + t + ((c ^ d) ^ b), S);
}
template <int S>
[[gnu::always_inline]] inline void md5I(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x,
                                        uint32_t t) {
  a = b + rotl32(a + x + t + (c ^ (b | ~d)), S);
}

}  // namespace

// ================= SHA-1 / SHA-256 block functions =================

namespace shafast {

// Takes five state words in native order and count blocks of 64 bytes each. A count of 0 leaves
// the state as it was. The chaining values stay in locals across the blocks and are stored once at
// the end.
void sha1Portable(uint32_t* state, const uint8_t* blocks, std::size_t count) {
  uint32_t w[80];
  uint32_t h0 = state[0], h1 = state[1], h2 = state[2], h3 = state[3], h4 = state[4];
  for (; count > 0; --count, blocks += 64) {
    for (int i = 0; i < 16; ++i) w[i] = loadBe32(blocks + 4 * i);
    // Each word needs four earlier ones, the nearest three places back, so the words are computed
    // in ascending order: w[16] comes from w[13], w[8], w[2] and w[0].
    for (int i = 16; i < 80; ++i) w[i] = rotl32(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h0, b = h1, c = h2, d = h3, e = h4;
    // Five rounds per pass with the variables renamed instead of moved.
    for (int i = 0; i < 20; i += 5) {
      // Each call shifts the five names by one place, so the variable that a round updates as its
      // last is the first of the next. Five rounds bring the names home, which is why the loops
      // step by 5 and the 20 rounds of a group divide evenly.
      sha1Round(a, b, c, d, e, ((c ^ d) & b) ^ d, 0x5a827999, w[i]);
      sha1Round(e, a, b, c, d, ((b ^ c) & a) ^ c, 0x5a827999, w[i + 1]);
      sha1Round(d, e, a, b, c, ((a ^ b) & e) ^ b, 0x5a827999, w[i + 2]);
      sha1Round(c, d, e, a, b, ((e ^ a) & d) ^ a, 0x5a827999, w[i + 3]);
      sha1Round(b, c, d, e, a, ((d ^ e) & c) ^ e, 0x5a827999, w[i + 4]);
    }
    for (int i = 20; i < 40; i += 5) {
      sha1Round(a, b, c, d, e, b ^ c ^ d, 0x6ed9eba1, w[i]);
      sha1Round(e, a, b, c, d, a ^ b ^ c, 0x6ed9eba1, w[i + 1]);
      sha1Round(d, e, a, b, c, e ^ a ^ b, 0x6ed9eba1, w[i + 2]);
      sha1Round(c, d, e, a, b, d ^ e ^ a, 0x6ed9eba1, w[i + 3]);
      sha1Round(b, c, d, e, a, c ^ d ^ e, 0x6ed9eba1, w[i + 4]);
    }
    for (int i = 40; i < 60; i += 5) {
      // This group uses the majority of the three variables, written with two ANDs and two ORs.
      sha1Round(a, b, c, d, e, (b & c) | ((b | c) & d), 0x8f1bbcdc, w[i]);
      sha1Round(e, a, b, c, d, (a & b) | ((a | b) & c), 0x8f1bbcdc, w[i + 1]);
      sha1Round(d, e, a, b, c, (e & a) | ((e | a) & b), 0x8f1bbcdc, w[i + 2]);
      sha1Round(c, d, e, a, b, (d & e) | ((d | e) & a), 0x8f1bbcdc, w[i + 3]);
      sha1Round(b, c, d, e, a, (c & d) | ((c | d) & e), 0x8f1bbcdc, w[i + 4]);
    }
    for (int i = 60; i < 80; i += 5) {
      sha1Round(a, b, c, d, e, b ^ c ^ d, 0xca62c1d6, w[i]);
      sha1Round(e, a, b, c, d, a ^ b ^ c, 0xca62c1d6, w[i + 1]);
      sha1Round(d, e, a, b, c, e ^ a ^ b, 0xca62c1d6, w[i + 2]);
      sha1Round(c, d, e, a, b, d ^ e ^ a, 0xca62c1d6, w[i + 3]);
      sha1Round(b, c, d, e, a, c ^ d ^ e, 0xca62c1d6, w[i + 4]);
    }
    // Adding the words from before the block makes the chaining value for the next one. Dropping
    // it would change the digest of any message.
    h0 += a;
    h1 += b;
    h2 += c;
    h3 += d;
    h4 += e;
  }
  state[0] = h0;
  state[1] = h1;
  state[2] = h2;
  state[3] = h3;
  state[4] = h4;
  // The first sixteen words are the last block of the message itself and the rest derive from it,
  // so the schedule is cleared before the stack frame is released.
  secureWipe(w, sizeof(w));
}

// Same contract as sha1Portable, with eight state words. It works on a local copy of the state and
// writes it back after the last block.
void sha256Portable(uint32_t* state, const uint8_t* blocks, std::size_t count) {
  uint32_t w[64];
  uint32_t h[8];
  std::memcpy(h, state, sizeof(h));
  for (; count > 0; --count, blocks += 64) {
    for (int i = 0; i < 16; ++i) w[i] = loadBe32(blocks + 4 * i);
    // Expands sixteen message words to sixty-four. w[16], for instance, is w[0] + w[9] plus the
    // mixed forms of w[1] and w[14]; the nearest word needed lies two places back, so the order
    // must ascend.
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = rotr32(w[i - 15], 7) ^ rotr32(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = rotr32(w[i - 2], 17) ^ rotr32(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    // Eight rounds per pass with the variables renamed instead of moved.
    for (int i = 0; i < 64; i += 8) {
      // The update of the fourth and eighth variables makes them the fifth and first of the next
      // round. Eight rounds bring the names home, so the sums after the loop add each variable to
      // its own state word.
      sha256Round(a, b, c, d, e, f, g, hh, kSha256K[i] + w[i]);
      sha256Round(hh, a, b, c, d, e, f, g, kSha256K[i + 1] + w[i + 1]);
      sha256Round(g, hh, a, b, c, d, e, f, kSha256K[i + 2] + w[i + 2]);
      sha256Round(f, g, hh, a, b, c, d, e, kSha256K[i + 3] + w[i + 3]);
      sha256Round(e, f, g, hh, a, b, c, d, kSha256K[i + 4] + w[i + 4]);
      sha256Round(d, e, f, g, hh, a, b, c, kSha256K[i + 5] + w[i + 5]);
      sha256Round(c, d, e, f, g, hh, a, b, kSha256K[i + 6] + w[i + 6]);
      sha256Round(b, c, d, e, f, g, hh, a, kSha256K[i + 7] + w[i + 7]);
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += hh;
  }
  std::memcpy(state, h, sizeof(h));
  secureWipe(w, sizeof(w));
  // h holds the chaining state, which for a keyed use of the hash can be as sensitive as the
  // message words.
  secureWipe(h, sizeof(h));
}

#ifdef PKIT_SHA_X86

namespace {
// __get_cpuid returns 0 when the processor lacks the requested leaf, and that counts as no
// support. SSSE3 and SSE4.1 are needed beside the SHA instructions for the byte shuffles, the
// blend and the word extraction in the kernels.
bool detectShaExtensions() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
  // These bits must be taken now: the query for leaf 7 reuses the same four variables.
  const bool ssse3 = (c & bit_SSSE3) != 0, sse41 = (c & bit_SSE4_1) != 0;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
  return ssse3 && sse41 && (b & bit_SHA) != 0;
}
}  // namespace

bool haveShaExtensions() {
  // The local static runs the detection once, and C++ makes that first call safe between threads.
  // Later calls read the stored answer.
  static const bool have = detectShaExtensions();
  return have;
}

// Four rounds of one SHA-1 round group: e carries the fifth variable into sha1rnds4.
#define PKIT_SHA1_FOUR(func)                                                                  \
  do {                                                                                        \
    if (g >= 4)                                                                               \
      m[g % 4] = _mm_sha1msg2_epu32(                                                          \
          _mm_xor_si128(_mm_sha1msg1_epu32(m[g % 4], m[(g + 1) % 4]), m[(g + 2) % 4]),        \
          m[(g + 3) % 4]);                                                                    \
    const __m128i e = g == 0 ? _mm_add_epi32(e0, m[0]) : _mm_sha1nexte_epu32(prev, m[g % 4]); \
    prev = abcd;                                                                              \
    abcd = _mm_sha1rnds4_epu32(abcd, e, func);                                                \
  } while (false)

// Must run solely where haveShaExtensions is true, since the target attribute lets the compiler
// emit those instructions whatever processor the program meets. Input and output are the same as
// for sha1Portable.
__attribute__((target("sha,sse4.1"))) void sha1Accelerated(uint32_t* state, const uint8_t* blocks,
                                                           std::size_t count) {
  // Reverses all sixteen bytes: each word is converted from big-endian and the first word lands in
  // the top lane, where the SHA-1 instructions expect the earliest one.
  const __m128i swap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  // The shuffle 0x1b reverses the four words, so the first state word sits in the top lane. The
  // fifth is kept apart in the top lane of e0.
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1b);
  __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  __m128i m[4];
  for (; count > 0; --count, blocks += 64) {
    const __m128i abcdSaved = abcd, e0Saved = e0;
    for (int i = 0; i < 4; ++i)
      m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)),
                              swap);
    // prev holds the four variables from before the latest four rounds, from which
    // _mm_sha1nexte_epu32 derives the fifth. Group 0 takes the fifth from e0 instead, so this
    // starting value is not used.
    __m128i prev = abcd;
#pragma GCC unroll 20
    // Each g is four rounds and the argument selects the round function and constant, so five
    // groups make the 20 rounds of each kind. m is a ring of the last sixteen words: at g = 4,
    // m[0] turns from words 0 to 3 into words 16 to 19.
    for (int g = 0; g < 5; ++g) PKIT_SHA1_FOUR(0);
#pragma GCC unroll 20
    for (int g = 5; g < 10; ++g) PKIT_SHA1_FOUR(1);
#pragma GCC unroll 20
    for (int g = 10; g < 15; ++g) PKIT_SHA1_FOUR(2);
#pragma GCC unroll 20
    for (int g = 15; g < 20; ++g) PKIT_SHA1_FOUR(3);
    // Finishes the fifth variable and adds its saved value in one instruction. The result is
    // already a complete sum, which is why group 0 of the next block adds the message to it
    // plainly.
    e0 = _mm_sha1nexte_epu32(prev, e0Saved);
    abcd = _mm_add_epi32(abcd, abcdSaved);
  }
  secureWipe(m, sizeof(m));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1b));
  state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}
#undef PKIT_SHA1_FOUR

__attribute__((target("sha,sse4.1"))) void sha256Accelerated(uint32_t* state, const uint8_t* blocks,
                                                             std::size_t count) {
  // Reverses the bytes inside each 32-bit word and leaves the words in order, unlike the SHA-1
  // mask, because the SHA-256 instructions take the earliest word in the lowest lane.
  const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  // The instructions keep the state as ABEF and CDGH.
  const __m128i dcba =
      _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xb1);
  const __m128i hgfe =
      _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1b);
  // The two shuffles above arranged the words so that one byte shift and one blend can collect a,
  // b, e, f in one register and c, d, g, h in the other, with a and c in the top lanes.
  __m128i abef = _mm_alignr_epi8(dcba, hgfe, 8);
  __m128i cdgh = _mm_blend_epi16(hgfe, dcba, 0xf0);
  __m128i m[4];
  for (; count > 0; --count, blocks += 64) {
    const __m128i abefSaved = abef, cdghSaved = cdgh;
#pragma GCC unroll 16
    for (int g = 0; g < 16; ++g) {
      // The first four groups load the message. Later ones renew one vector of the ring: at g = 4,
      // m[0] becomes words 16 to 19 from words 0 to 3, 1 to 4, 9 to 12 (the alignr) and 14
      // onwards, the last two of which _mm_sha256msg2_epu32 works out itself.
      if (g < 4)
        m[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * g)),
                                swap);
      else
        m[g % 4] =
            _mm_sha256msg2_epu32(_mm_add_epi32(_mm_sha256msg1_epu32(m[g % 4], m[(g + 1) % 4]),
                                               _mm_alignr_epi8(m[(g + 3) % 4], m[(g + 2) % 4], 4)),
                                 m[(g + 3) % 4]);
      __m128i kw = _mm_add_epi32(
          m[g % 4], _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSha256K + 4 * g)));
      // One instruction does two rounds with the low two words of kw. The old abef serves as the
      // new cdgh, so the result goes into the other variable and the roles swap; the second call
      // swaps them back.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, kw);
      // Moves the upper two sums down, where the instruction reads them, for the third and fourth
      // rounds of the group.
      kw = _mm_shuffle_epi32(kw, 0x0e);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, kw);
    }
    abef = _mm_add_epi32(abef, abefSaved);
    cdgh = _mm_add_epi32(cdgh, cdghSaved);
  }
  secureWipe(m, sizeof(m));
  // Undoes the rearrangement made on entry, so the state is back in the plain word order that the
  // portable code and Final read.
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1b);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xb1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xf0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

#endif

// The message schedule is kept as a ring of sixteen words, renewed sixteen at a time before
// each group of sixteen rounds after the first.
void sha512Portable(uint64_t* state, const uint8_t* blocks, std::size_t count) {
  // Sixteen words suffice because no schedule word reaches back further than that; word t is kept
  // at w[t % 16].
  uint64_t w[16];
  for (; count > 0; --count, blocks += 128) {
    for (int i = 0; i < 16; ++i) w[i] = loadBe64(blocks + 8 * i);
    Sha512Block v(state);
    for (int r = 0; r < 80; r += 16) {
      if (r > 0) {
#pragma GCC unroll 16
        // The order must ascend, because later words use ones renewed in this same pass. With r =
        // 16, i = 0 gives word 16 from words 0, 1, 9 and 14, while i = 2 needs word 16, already
        // stored in w[0].
        for (int i = 0; i < 16; ++i)
          w[i] += smallSigma1(w[(i + 14) % 16]) + w[(i + 9) % 16] + smallSigma0(w[(i + 1) % 16]);
      }
      // Shifted to the current group, so that j from 0 to 15 indexes the constants and the ring
      // alike.
      const uint64_t* k = kSha512K + r;
      v.rounds<16>([&](int j) { return k[j] + w[j]; });
    }
    v.addTo(state);
  }
  secureWipe(w, sizeof(w));
}

#if defined(__x86_64__) && !defined(_WIN32)
// (Not on 64-bit Windows: GCC there does not align the stack for spilled 256-bit registers.)

namespace {
bool detectAvx2Bmi2() {
  // Fills in the processor data that the checks below read, which matters if this runs before the
  // program's constructors have.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2");
}

// Each 128-bit lane of a vector holds two consecutive schedule words of one block: the low
// lane of the first block, the high lane of the second.
__attribute__((target("avx2"))) inline __m256i sigma0x4(__m256i x) {
  // A rotation by 8 bits moves whole bytes.
  const __m256i rot8 = _mm256_setr_epi8(1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8, 1, 2,
                                        3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8);
  // AVX2 has no 64-bit rotation, so the one by 1 is built from two shifts: the bits that leave at
  // one end are put back at the other.
  return _mm256_xor_si256(_mm256_xor_si256(_mm256_srli_epi64(x, 1), _mm256_slli_epi64(x, 63)),
                          _mm256_xor_si256(_mm256_srli_epi64(x, 7), _mm256_shuffle_epi8(x, rot8)));
}

__attribute__((target("avx2"))) inline __m256i sigma1x4(__m256i x) {
  const __m256i r19 = _mm256_xor_si256(_mm256_srli_epi64(x, 19), _mm256_slli_epi64(x, 45));
  const __m256i r61 = _mm256_xor_si256(_mm256_srli_epi64(x, 61), _mm256_slli_epi64(x, 3));
  return _mm256_xor_si256(_mm256_xor_si256(r19, r61), _mm256_srli_epi64(x, 6));
}

// W[t], W[t+1] of both blocks from x0 = W[t-16..t-15], x1 = W[t-14..t-13],
// x4 = W[t-8..t-7], x5 = W[t-6..t-5] and x7 = W[t-2..t-1].
__attribute__((target("avx2"))) inline __m256i nextWords(__m256i x0, __m256i x1, __m256i x4,
                                                         __m256i x5, __m256i x7) {
  // Joins the upper word of one pair to the lower word of the next, within each lane. For t = 16
  // that gives words 1 and 2 here, and words 9 and 10 below. Two words at a time is the limit,
  // since word t + 2 would need word t.
  const __m256i w15 = _mm256_alignr_epi8(x1, x0, 8);
  const __m256i w7 = _mm256_alignr_epi8(x5, x4, 8);
  return _mm256_add_epi64(_mm256_add_epi64(x0, sigma0x4(w15)), _mm256_add_epi64(w7, sigma1x4(x7)));
}

__attribute__((target("avx2"))) inline __m256i constantPair(int t) {
  // Both blocks use the same constants in the same rounds, so the pair K[t], K[t+1] is copied into
  // both lanes. t + 1 must stay below 80.
  return _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSha512K + t)));
}
}  // namespace

bool haveAvx2Bmi2() {
  static const bool have = detectAvx2Bmi2();
  return have;
}

// Two blocks at a time: the vector unit computes both blocks' schedules with the round
// constants added while the scalar unit runs the first block's rounds, and the second block's
// rounds only read what it left. A single last block goes through the same code as its own
// partner.
__attribute__((target("avx2,bmi,bmi2"))) void sha512Avx2(uint64_t* state, const uint8_t* blocks,
                                                         std::size_t count) {
  const __m256i swap = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6,
                                        5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
  // kw[4 * (i / 2) + i % 2] is K[i] + W[i] of the first block, two further on the second's.
  alignas(32) uint64_t kw[160];
  // A ring of the latest sixteen schedule words of both blocks: x[j] starts with words 2 * j and 2
  // * j + 1 and is overwritten by the pair sixteen further on.
  __m256i x[8];
  while (count > 0) {
    const std::size_t pair = count >= 2 ? 2 : 1;
    // With a single block left, second equals blocks, so both lanes hold the same data and nothing
    // beyond the input is read.
    const uint8_t* second = blocks + 128 * (pair - 1);
    for (int j = 0; j < 8; ++j) {
      const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * j));
      const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + 16 * j));
      x[j] = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), swap);
      // The aligned store depends on the alignas(32) of kw and on offsets that are multiples of
      // four words.
      _mm256_store_si256(reinterpret_cast<__m256i*>(kw + 4 * j),
                         _mm256_add_epi64(x[j], constantPair(2 * j)));
    }

    // kw + 2 * r + off holds K + W of round r of the first block (off 0) or the second (off 2),
    // two words in every four.
    auto kwAt = [&](int r, int off) {
      // r must be even, as words are stored in pairs. For r = 16, off = 2 and j = 3, k is kw + 34
      // and the index 5, so it reads kw[39]: round 19 of the second block.
      const uint64_t* k = kw + 2 * r + off;
      return [k](int j) { return k[4 * (j / 2) + j % 2]; };
    };
    Sha512Block v(state);
    // Rounds r..r+15 of the first block beside the words 16 further on, a vector after every
    // second round.
    for (int r = 0; r < 64; r += 16) {
      // The loop stops before round 64 because the words for rounds 64 to 79 are made during
      // rounds 48 to 63. At r = 48 and q = 7 the store covers kw[156] to kw[159], the end of the
      // array.
      v.rounds<16>(
          kwAt(r, 0), [&](auto j) __attribute__((target("avx2"))) {
            // j arrives as a type carrying its value, so this test and the ring indexes are
            // settled at compile time. After round 1 of a group, q is 0 and x[0] is renewed; its
            // old sums were stored in kw long before.
            if constexpr (j % 2 == 1) {
              constexpr int q = j / 2;
              x[q] =
                  nextWords(x[q], x[(q + 1) % 8], x[(q + 4) % 8], x[(q + 5) % 8], x[(q + 7) % 8]);
              _mm256_store_si256(reinterpret_cast<__m256i*>(kw + 2 * (r + 16) + 4 * q),
                                 _mm256_add_epi64(x[q], constantPair(r + 16 + 2 * q)));
            }
          });
    }
    for (int r = 64; r < 80; r += 8) v.rounds<8>(kwAt(r, 0));
    v.addTo(state);

    if (pair == 2) {
      // Built after the first block has been added to the state, because the second block starts
      // from that result. Its K + W sums could be prepared earlier since they depend on the
      // message alone.
      Sha512Block v2(state);
      for (int r = 0; r < 80; r += 8) v2.rounds<8>(kwAt(r, 2));
      v2.addTo(state);
    }
    blocks += 128 * pair;
    count -= pair;
  }
  // kw holds sums of message words and public constants, from which the message could be computed
  // back, so it is wiped like x.
  secureWipe(kw, sizeof(kw));
  secureWipe(x, sizeof(x));
}

#else

// Keeps the same two names available on other targets, so the selection code needs no conditions.
// The kernel below still gives right results if called directly.
bool haveAvx2Bmi2() {
  return false;
}
void sha512Avx2(uint64_t* state, const uint8_t* blocks, std::size_t count) {
  sha512Portable(state, blocks, count);
}

#endif

#ifndef PKIT_SHA_X86

bool haveShaExtensions() {
  return false;
}
void sha1Accelerated(uint32_t* state, const uint8_t* blocks, std::size_t count) {
  sha1Portable(state, blocks, count);
}
void sha256Accelerated(uint32_t* state, const uint8_t* blocks, std::size_t count) {
  sha256Portable(state, blocks, count);
}

#endif

namespace {
#ifdef PKIT_TEST_SEAMS
// Tests set this to run the portable kernels on a machine that has the accelerated ones. It guards
// no other data, so a relaxed load is enough where it is read.
std::atomic<bool> forcePortable{false};
#endif

bool useAccelerated() {
#ifdef PKIT_TEST_SEAMS
  if (forcePortable.load(std::memory_order_relaxed)) return false;
#endif
  return haveShaExtensions();
}

bool useAvx2Sha512() {
#ifdef PKIT_TEST_SEAMS
  if (forcePortable.load(std::memory_order_relaxed)) return false;
#endif
  return haveAvx2Bmi2();
}
}  // namespace

#ifdef PKIT_TEST_SEAMS
namespace testseam {
// Takes effect at the next compress call on whichever thread makes it, even in the middle of a
// message, since the kernels leave the state in the same form.
void usePortableKernel(bool portable) {
  forcePortable.store(portable);
}
}  // namespace testseam
#endif

}  // namespace shafast

// ================= TDCP_hash =================

void TDCP_hash::requireInitialized() const {
  if (!fInitialized) throw EDCP_hash(kNotInitialized);
}

// A larger buffer is accepted and Final leaves the bytes behind the digest untouched. The Final
// methods call this before they pad, so a refused buffer does not spoil the hash and the caller
// can try again with a bigger one.
void TDCP_hash::requireDigestRoom(std::span<uint8_t> digest) const {
  if (digest.size() < static_cast<std::size_t>(GetHashSize()) / 8)
    throw EDCP_hash("Digest buffer too small");
}

// Hashes up to size bytes from the stream's current position. A stream that ends sooner is not
// reported here: the bytes that came are hashed and the loop stops. For 10000 bytes it reads 8192
// and then 1808.
void TDCP_hash::UpdateStream(std::istream& stream, uint64_t size) {
  std::array<uint8_t, 8192> chunk{};
  while (size > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(size, chunk.size()));
    stream.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(want));
    // gcount tells how many bytes arrived, also on a short read; the rest of chunk may still hold
    // the previous round's data and must not be hashed.
    const auto got = static_cast<std::size_t>(stream.gcount());
    Update(std::span<const uint8_t>(chunk.data(), got));
    if (got < want) break;  // the stream ran dry: nothing more will come
    size -= want;
  }
  secureWipe(chunk.data(), chunk.size());
}

void TDCP_hash::UpdateStr(std::u16string_view str) {
  std::array<uint8_t, 256> chunk{};
  std::size_t pos = 0;
  while (pos < str.size()) {
    const std::size_t n = std::min(chunk.size(), str.size() - pos);
    // Hashes one byte per character, the low one: U+0041 and U+0141 both enter as 0x41. Text
    // outside Latin-1 has to be encoded by the caller and passed to Update as bytes.
    for (std::size_t i = 0; i < n; ++i) chunk[i] = static_cast<uint8_t>(str[pos + i] & 0xff);
    Update(std::span<const uint8_t>(chunk.data(), n));
    pos += n;
  }
  // The loop does not run for an empty string, so this call is what makes an uninitialised hash
  // throw here as well.
  if (str.empty()) Update({});
  secureWipe(chunk.data(), chunk.size());
}

// ================= 64-byte block family =================

TDCP_block64hash::~TDCP_block64hash() {
  // Burn clears fInitialized, so after Final there is nothing left to wipe. The qualified name
  // calls this class's own version, the derived part of the object being gone already.
  if (fInitialized) TDCP_block64hash::Burn();
}

void TDCP_block64hash::Burn() {
  LenHi = LenLo = Index = 0;
  secureWipe(CurrentHash, sizeof(CurrentHash));
  secureWipe(HashBuffer, sizeof(HashBuffer));
  // From here Update and Final throw until Init is called again.
  fInitialized = false;
}

void TDCP_block64hash::Update(std::span<const uint8_t> buffer) {
  requireInitialized();
  // The message length in bits as one 64-bit number, so a carry passes from LenLo to LenHi:
  // 0xfffffff8 plus one byte gives LenLo 0 and LenHi one higher. It wraps modulo 2^64, the width
  // of the length field.
  const uint64_t bits = ((uint64_t{LenHi} << 32) | LenLo) + uint64_t{buffer.size()} * 8;
  LenHi = static_cast<uint32_t>(bits >> 32);
  LenLo = static_cast<uint32_t>(bits);
  absorb(HashBuffer, Index, buffer, [this](const uint8_t* b, std::size_t n) { compress(b, n); });
}

// The SHA algorithms store the length high word first in big-endian, MD5 low word first in
// little-endian. For "abc", 24 bits, the byte 0x18 lands at offset 63 or at offset 56. Index is
// stale afterwards, so the caller must burn the state.
void TDCP_block64hash::pad(bool bigEndianLength) {
  padToLength<8>(HashBuffer, Index, [this](const uint8_t* b, std::size_t n) { compress(b, n); });
  if (bigEndianLength) {
    storeBe32(HashBuffer + 56, LenHi);
    storeBe32(HashBuffer + 60, LenLo);
  } else {
    storeLe32(HashBuffer + 56, LenLo);
    storeLe32(HashBuffer + 60, LenHi);
  }
  compress(HashBuffer, 1);
}

// ================= SHA-1 =================

void TDCP_sha1::Init() {
  // Burn comes first: it clears the length and the buffered bytes of an abandoned message, and it
  // would wipe the starting words if it ran after them.
  Burn();
  CurrentHash[0] = 0x67452301;
  CurrentHash[1] = 0xefcdab89;
  CurrentHash[2] = 0x98badcfe;
  CurrentHash[3] = 0x10325476;
  CurrentHash[4] = 0xc3d2e1f0;
  fInitialized = true;
}

void TDCP_sha1::compress(const uint8_t* blocks, std::size_t count) {
  // Asked at each call, which costs little because the detection result is kept, and lets tests
  // switch kernels at any time.
  if (shafast::useAccelerated())
    shafast::sha1Accelerated(CurrentHash, blocks, count);
  else
    shafast::sha1Portable(CurrentHash, blocks, count);
}

void TDCP_sha1::Final(std::span<uint8_t> digest) {
  requireInitialized();
  requireDigestRoom(digest);
  // Both checks stand before this line because padding changes the state for good.
  pad(true);
  for (int i = 0; i < 5; ++i) storeBe32(digest.data() + 4 * i, CurrentHash[i]);
  Burn();
}

// Uses this object for the test, so a message in progress is lost and Init is needed before the
// next one.
bool TDCP_sha1::SelfTest() {
  static constexpr uint8_t want1[20] = {0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81, 0x6a, 0xba, 0x3e,
                                        0x25, 0x71, 0x78, 0x50, 0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d};
  static constexpr uint8_t want2[20] = {0x84, 0x98, 0x3e, 0x44, 0x1c, 0x3b, 0xd2, 0x6e, 0xba, 0xae,
                                        0x4a, 0xa1, 0xf9, 0x51, 0x29, 0xe5, 0xe5, 0x46, 0x70, 0xf1};
  return runSelfTest(*this, kAbc, want1, kTwoBlock448, want2);
}

// ================= SHA-256 =================

void TDCP_sha256::Init() {
  Burn();
  static constexpr uint32_t iv[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::memcpy(CurrentHash, iv, sizeof(iv));
  fInitialized = true;
}

void TDCP_sha256::compress(const uint8_t* blocks, std::size_t count) {
  if (shafast::useAccelerated())
    shafast::sha256Accelerated(CurrentHash, blocks, count);
  else
    shafast::sha256Portable(CurrentHash, blocks, count);
}

void TDCP_sha256::Final(std::span<uint8_t> digest) {
  requireInitialized();
  requireDigestRoom(digest);
  pad(true);
  for (int i = 0; i < 8; ++i) storeBe32(digest.data() + 4 * i, CurrentHash[i]);
  Burn();
}

bool TDCP_sha256::SelfTest() {
  static constexpr uint8_t want1[32] = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea,
                                        0x41, 0x41, 0x40, 0xde, 0x5d, 0xae, 0x22, 0x23,
                                        0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17, 0x7a, 0x9c,
                                        0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
  static constexpr uint8_t want2[32] = {0x24, 0x8d, 0x6a, 0x61, 0xd2, 0x06, 0x38, 0xb8,
                                        0xe5, 0xc0, 0x26, 0x93, 0x0c, 0x3e, 0x60, 0x39,
                                        0xa3, 0x3c, 0xe4, 0x59, 0x64, 0xff, 0x21, 0x67,
                                        0xf6, 0xec, 0xed, 0xd4, 0x19, 0xdb, 0x06, 0xc1};
  return runSelfTest(*this, kAbc, want1, kTwoBlock448, want2);
}

// ================= MD5 =================

void TDCP_md5::Init() {
  Burn();
  CurrentHash[0] = 0x67452301;
  CurrentHash[1] = 0xefcdab89;
  CurrentHash[2] = 0x98badcfe;
  CurrentHash[3] = 0x10325476;
  fInitialized = true;
}

void TDCP_md5::compress(const uint8_t* blocks, std::size_t count) {
  uint32_t a = CurrentHash[0], b = CurrentHash[1], c = CurrentHash[2], d = CurrentHash[3];
  for (; count > 0; --count, blocks += 64) {
    // The message words are read where they are used, straight from the block.
    const auto x = [blocks](int k) { return loadLe32(blocks + 4 * k); };
    // Kept for the sum at the end of the block. The steps below read the words in a different
    // order per round: 0, 1, 2 and so on in the first, then steps of 5 from word 1, steps of 3
    // from word 5 and steps of 7 from word 0, modulo 16. A changed index alters the digest without
    // any error.
    const uint32_t a0 = a, b0 = b, c0 = c, d0 = d;
    // Round 1.
    md5F<7>(a, b, c, d, x(0), 0xd76aa478);
    md5F<12>(d, a, b, c, x(1), 0xe8c7b756);
    md5F<17>(c, d, a, b, x(2), 0x242070db);
    md5F<22>(b, c, d, a, x(3), 0xc1bdceee);
    md5F<7>(a, b, c, d, x(4), 0xf57c0faf);
    md5F<12>(d, a, b, c, x(5), 0x4787c62a);
    md5F<17>(c, d, a, b, x(6), 0xa8304613);
    md5F<22>(b, c, d, a, x(7), 0xfd469501);
    md5F<7>(a, b, c, d, x(8), 0x698098d8);
    md5F<12>(d, a, b, c, x(9), 0x8b44f7af);
    md5F<17>(c, d, a, b, x(10), 0xffff5bb1);
    md5F<22>(b, c, d, a, x(11), 0x895cd7be);
    md5F<7>(a, b, c, d, x(12), 0x6b901122);
    md5F<12>(d, a, b, c, x(13), 0xfd987193);
    md5F<17>(c, d, a, b, x(14), 0xa679438e);
    md5F<22>(b, c, d, a, x(15), 0x49b40821);
    // Round 2.
    md5G<5>(a, b, c, d, x(1), 0xf61e2562);
    md5G<9>(d, a, b, c, x(6), 0xc040b340);
    md5G<14>(c, d, a, b, x(11), 0x265e5a51);
    md5G<20>(b, c, d, a, x(0), 0xe9b6c7aa);
    md5G<5>(a, b, c, d, x(5), 0xd62f105d);
    md5G<9>(d, a, b, c, x(10), 0x02441453);
    md5G<14>(c, d, a, b, x(15), 0xd8a1e681);
    md5G<20>(b, c, d, a, x(4), 0xe7d3fbc8);
    md5G<5>(a, b, c, d, x(9), 0x21e1cde6);
    md5G<9>(d, a, b, c, x(14), 0xc33707d6);
    md5G<14>(c, d, a, b, x(3), 0xf4d50d87);
    md5G<20>(b, c, d, a, x(8), 0x455a14ed);
    md5G<5>(a, b, c, d, x(13), 0xa9e3e905);
    md5G<9>(d, a, b, c, x(2), 0xfcefa3f8);
    md5G<14>(c, d, a, b, x(7), 0x676f02d9);
    md5G<20>(b, c, d, a, x(12), 0x8d2a4c8a);
    // Round 3.
    md5H<4>(a, b, c, d, x(5), 0xfffa3942);
    md5H<11>(d, a, b, c, x(8), 0x8771f681);
    md5H<16>(c, d, a, b, x(11), 0x6d9d6122);
    md5H<23>(b, c, d, a, x(14), 0xfde5380c);
    md5H<4>(a, b, c, d, x(1), 0xa4beea44);
    md5H<11>(d, a, b, c, x(4), 0x4bdecfa9);
    md5H<16>(c, d, a, b, x(7), 0xf6bb4b60);
    md5H<23>(b, c, d, a, x(10), 0xbebfbc70);
    md5H<4>(a, b, c, d, x(13), 0x289b7ec6);
    md5H<11>(d, a, b, c, x(0), 0xeaa127fa);
    md5H<16>(c, d, a, b, x(3), 0xd4ef3085);
    md5H<23>(b, c, d, a, x(6), 0x04881d05);
    md5H<4>(a, b, c, d, x(9), 0xd9d4d039);
    md5H<11>(d, a, b, c, x(12), 0xe6db99e5);
    md5H<16>(c, d, a, b, x(15), 0x1fa27cf8);
    md5H<23>(b, c, d, a, x(2), 0xc4ac5665);
    // Round 4.
    md5I<6>(a, b, c, d, x(0), 0xf4292244);
    md5I<10>(d, a, b, c, x(7), 0x432aff97);
    md5I<15>(c, d, a, b, x(14), 0xab9423a7);
    md5I<21>(b, c, d, a, x(5), 0xfc93a039);
    md5I<6>(a, b, c, d, x(12), 0x655b59c3);
    md5I<10>(d, a, b, c, x(3), 0x8f0ccc92);
    md5I<15>(c, d, a, b, x(10), 0xffeff47d);
    md5I<21>(b, c, d, a, x(1), 0x85845dd1);
    md5I<6>(a, b, c, d, x(8), 0x6fa87e4f);
    md5I<10>(d, a, b, c, x(15), 0xfe2ce6e0);
    md5I<15>(c, d, a, b, x(6), 0xa3014314);
    md5I<21>(b, c, d, a, x(13), 0x4e0811a1);
    md5I<6>(a, b, c, d, x(4), 0xf7537e82);
    md5I<10>(d, a, b, c, x(11), 0xbd3af235);
    md5I<15>(c, d, a, b, x(2), 0x2ad7d2bb);
    md5I<21>(b, c, d, a, x(9), 0xeb86d391);
    // Sixteen steps per round are four full turns of the names, so each variable is back in place
    // and adds to its own saved value.
    a += a0;
    b += b0;
    c += c0;
    d += d0;
  }
  CurrentHash[0] = a;
  CurrentHash[1] = b;
  CurrentHash[2] = c;
  CurrentHash[3] = d;
}

void TDCP_md5::Final(std::span<uint8_t> digest) {
  requireInitialized();
  requireDigestRoom(digest);
  pad(false);
  // MD5 writes its words in little-endian, the opposite of the SHA classes here.
  for (int i = 0; i < 4; ++i) storeLe32(digest.data() + 4 * i, CurrentHash[i]);
  Burn();
}

bool TDCP_md5::SelfTest() {
  static constexpr uint8_t want1[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                        0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
  static constexpr uint8_t want2[16] = {0xc3, 0xfc, 0xd3, 0xd7, 0x61, 0x92, 0xe4, 0x00,
                                        0x7d, 0xfb, 0x49, 0x6c, 0xca, 0x67, 0xe1, 0x3b};
  return runSelfTest(*this, kAbc, want1, kAlphabet, want2);
}

// ================= SHA-384 / SHA-512 =================

TDCP_sha512base::~TDCP_sha512base() {
  if (fInitialized) TDCP_sha512base::Burn();
}

void TDCP_sha512base::Burn() {
  LenHi = LenLo = 0;
  Index = 0;
  secureWipe(CurrentHash, sizeof(CurrentHash));
  secureWipe(HashBuffer, sizeof(HashBuffer));
  fInitialized = false;
}

void TDCP_sha512base::Update(std::span<const uint8_t> buffer) {
  requireInitialized();
  const uint64_t size = buffer.size();
  // The length in bits is kept in 128 bits. The shift drops the top three bits of size, which size
  // >> 61 adds to LenHi below.
  const uint64_t addLo = size << 3;
  const uint64_t before = LenLo;
  LenLo += addLo;
  // An unsigned sum smaller than before means that LenLo wrapped. With LenLo at 2^64 - 8, one more
  // byte gives 0, so LenHi goes up by one.
  LenHi += (size >> 61) + (LenLo < before ? 1 : 0);
  absorb(HashBuffer, Index, buffer, [this](const uint8_t* b, std::size_t n) { compress(b, n); });
}

void TDCP_sha512base::compress(const uint8_t* blocks, std::size_t count) {
  if (shafast::useAvx2Sha512())
    shafast::sha512Avx2(CurrentHash, blocks, count);
  else
    shafast::sha512Portable(CurrentHash, blocks, count);
}

// The common end of SHA-384 and SHA-512. The caller has checked that the hash is initialised and
// that digest holds bytes, which may be at most 64.
void TDCP_sha512base::finish(std::span<uint8_t> digest, std::size_t bytes) {
  padToLength<16>(HashBuffer, Index, [this](const uint8_t* b, std::size_t n) { compress(b, n); });
  storeBe64(HashBuffer + 112, LenHi);
  storeBe64(HashBuffer + 120, LenLo);
  compress(HashBuffer, 1);
  uint8_t full[64];
  for (int i = 0; i < 8; ++i) storeBe64(full + 8 * i, CurrentHash[i]);
  // The digest is the leading part of the eight words: SHA-384 keeps 48 bytes, the first six
  // words. The last two belong to the internal state and are not given out, so full is wiped next.
  std::memcpy(digest.data(), full, bytes);
  secureWipe(full, sizeof(full));
  Burn();
}

void TDCP_sha384::Init() {
  // SHA-384 differs from SHA-512 in the starting words below and in the shorter digest; the block
  // function, padding and length count are shared.
  Burn();
  static constexpr uint64_t iv[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17,
                                     0x152fecd8f70e5939, 0x67332667ffc00b31, 0x8eb44a8768581511,
                                     0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};
  std::memcpy(CurrentHash, iv, sizeof(iv));
  fInitialized = true;
}

void TDCP_sha384::Final(std::span<uint8_t> digest) {
  requireInitialized();
  requireDigestRoom(digest);
  finish(digest, 48);
}

bool TDCP_sha384::SelfTest() {
  static constexpr uint8_t want1[48] = {0xcb, 0x00, 0x75, 0x3f, 0x45, 0xa3, 0x5e, 0x8b, 0xb5, 0xa0,
                                        0x3d, 0x69, 0x9a, 0xc6, 0x50, 0x07, 0x27, 0x2c, 0x32, 0xab,
                                        0x0e, 0xde, 0xd1, 0x63, 0x1a, 0x8b, 0x60, 0x5a, 0x43, 0xff,
                                        0x5b, 0xed, 0x80, 0x86, 0x07, 0x2b, 0xa1, 0xe7, 0xcc, 0x23,
                                        0x58, 0xba, 0xec, 0xa1, 0x34, 0xc8, 0x25, 0xa7};
  static constexpr uint8_t want2[48] = {0x09, 0x33, 0x0c, 0x33, 0xf7, 0x11, 0x47, 0xe8, 0x3d, 0x19,
                                        0x2f, 0xc7, 0x82, 0xcd, 0x1b, 0x47, 0x53, 0x11, 0x1b, 0x17,
                                        0x3b, 0x3b, 0x05, 0xd2, 0x2f, 0xa0, 0x80, 0x86, 0xe3, 0xb0,
                                        0xf7, 0x12, 0xfc, 0xc7, 0xc7, 0x1a, 0x55, 0x7e, 0x2d, 0xb9,
                                        0x66, 0xc3, 0xe9, 0xfa, 0x91, 0x74, 0x60, 0x39};
  return runSelfTest(*this, kAbc, want1, kTwoBlock896, want2);
}

void TDCP_sha512::Init() {
  Burn();
  static constexpr uint64_t iv[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                     0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                     0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
  std::memcpy(CurrentHash, iv, sizeof(iv));
  fInitialized = true;
}

void TDCP_sha512::Final(std::span<uint8_t> digest) {
  requireInitialized();
  requireDigestRoom(digest);
  finish(digest, 64);
}

bool TDCP_sha512::SelfTest() {
  static constexpr uint8_t want1[64] = {
      0xdd, 0xaf, 0x35, 0xa1, 0x93, 0x61, 0x7a, 0xba, 0xcc, 0x41, 0x73, 0x49, 0xae,
      0x20, 0x41, 0x31, 0x12, 0xe6, 0xfa, 0x4e, 0x89, 0xa9, 0x7e, 0xa2, 0x0a, 0x9e,
      0xee, 0xe6, 0x4b, 0x55, 0xd3, 0x9a, 0x21, 0x92, 0x99, 0x2a, 0x27, 0x4f, 0xc1,
      0xa8, 0x36, 0xba, 0x3c, 0x23, 0xa3, 0xfe, 0xeb, 0xbd, 0x45, 0x4d, 0x44, 0x23,
      0x64, 0x3c, 0xe8, 0x0e, 0x2a, 0x9a, 0xc9, 0x4f, 0xa5, 0x4c, 0xa4, 0x9f};
  static constexpr uint8_t want2[64] = {
      0x8e, 0x95, 0x9b, 0x75, 0xda, 0xe3, 0x13, 0xda, 0x8c, 0xf4, 0xf7, 0x28, 0x14,
      0xfc, 0x14, 0x3f, 0x8f, 0x77, 0x79, 0xc6, 0xeb, 0x9f, 0x7f, 0xa1, 0x72, 0x99,
      0xae, 0xad, 0xb6, 0x88, 0x90, 0x18, 0x50, 0x1d, 0x28, 0x9e, 0x49, 0x00, 0xf7,
      0xe4, 0x33, 0x1b, 0x99, 0xde, 0xc4, 0xb5, 0x43, 0x3a, 0xc7, 0xd3, 0x29, 0xee,
      0xb6, 0xdd, 0x26, 0x54, 0x5e, 0x96, 0xe5, 0x5b, 0x87, 0x4b, 0xe9, 0x09};
  // The second message has 112 bytes, so the extra padding block and, with it, a second compress
  // call through finish are covered too.
  return runSelfTest(*this, kAbc, want1, kTwoBlock896, want2);
}

}  // namespace pkit
