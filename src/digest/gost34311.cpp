#include "digest/gost34311.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <utility>

#include "digest/gost34311_internal.h"
#include "platform/byte_order.h"
#include "platform/wipe.h"

namespace pkit {

namespace {

// C3 as four little-endian 64-bit words (C2 and C4 are zero).
constexpr uint64_t kC3[4] = {0xff00ff00ff00ff00ULL, 0x00ff00ff00ff00ffULL, 0xff0000ff00ffff00ULL,
                             0xff00ffff000000ffULL};

// P(Y) of Y = w read as key words: word j (bytes 4j..4j+3 of P(Y)) gathers byte j of w0..w3. The
// four words are the rows of a 4 x 8 byte matrix; two rounds of swaps (bytes between row pairs,
// then 16-bit pairs) transpose both 4 x 4 halves at once, leaving key words j and j + 4 in row j.
inline void transformP(uint64_t w0, uint64_t w1, uint64_t w2, uint64_t w3,
                       std::array<uint32_t, 8>& k) noexcept {
  constexpr uint64_t kBytes = 0x00ff00ff00ff00ffULL, kPairs = 0x0000ffff0000ffffULL;
  uint64_t t = (w0 >> 8 ^ w1) & kBytes;
  w1 ^= t;
  w0 ^= t << 8;
  t = (w2 >> 8 ^ w3) & kBytes;
  w3 ^= t;
  w2 ^= t << 8;
  t = (w0 >> 16 ^ w2) & kPairs;
  w2 ^= t;
  w0 ^= t << 16;
  t = (w1 >> 16 ^ w3) & kPairs;
  w3 ^= t;
  w1 ^= t << 16;
  k[0] = static_cast<uint32_t>(w0);
  k[1] = static_cast<uint32_t>(w1);
  k[2] = static_cast<uint32_t>(w2);
  k[3] = static_cast<uint32_t>(w3);
  k[4] = static_cast<uint32_t>(w0 >> 32);
  k[5] = static_cast<uint32_t>(w1 >> 32);
  k[6] = static_cast<uint32_t>(w2 >> 32);
  k[7] = static_cast<uint32_t>(w3 >> 32);
}

// psi once on sixteen 16-bit words x0..x15, four to a 64-bit word, x0 lowest:
// x0..x15 := x1..x15, x0^x1^x2^x3^x12^x15.
inline void psiOnce(uint64_t (&w)[4]) noexcept {
  const uint64_t n =
      (w[0] ^ (w[0] >> 16) ^ (w[0] >> 32) ^ (w[0] >> 48) ^ w[3] ^ (w[3] >> 48)) & 0xffff;
  w[0] = (w[0] >> 16) | (w[1] << 48);
  w[1] = (w[1] >> 16) | (w[2] << 48);
  w[2] = (w[2] >> 16) | (w[3] << 48);
  w[3] = (w[3] >> 16) | (n << 48);
}

// The same matrix as lane masks: entry [q][r][k] selects the 16-bit lanes of output word k that
// take the lane of input word q rotated into place by r lanes.
struct PsiMasks {
  uint64_t m[4][4][4];
};
constexpr PsiMasks psiMasks(std::size_t n) {
  const auto rows = psiRows(n);
  PsiMasks out{};
  for (std::size_t q = 0; q < 4; ++q)
    for (std::size_t r = 0; r < 4; ++r)
      for (std::size_t i = 0; i < 16; ++i) {
        const std::size_t j = 4 * q + (i + 4 - r) % 4;
        if ((rows[i] >> j) & 1) out.m[q][r][i / 4] |= uint64_t{0xffff} << (16 * (i % 4));
      }
  return out;
}

// acc ^= psi^N(x), x and acc four 64-bit words of four 16-bit words each, x0 lowest. Each input
// word, rotated by 0 to 3 lanes, is masked into the outputs: no chain of N single steps, and one
// partial sum per input word keeps the xors shallow.
template <std::size_t N>
struct PsiPower {
  static constexpr PsiMasks kMasks = psiMasks(N);

  template <std::size_t Q, std::size_t R>
  static void term(uint64_t v, uint64_t (&part)[4]) noexcept {
    for (std::size_t k = 0; k < 4; ++k)
      if (kMasks.m[Q][R][k] != 0)
        part[k] ^= std::rotl(v, 16 * static_cast<int>(R)) & kMasks.m[Q][R][k];
  }

  template <std::size_t Q>
  static void word(uint64_t v, uint64_t (&part)[4]) noexcept {
    term<Q, 0>(v, part);
    term<Q, 1>(v, part);
    term<Q, 2>(v, part);
    term<Q, 3>(v, part);
  }

  static void apply(const uint64_t (&x)[4], uint64_t (&acc)[4]) noexcept {
    uint64_t p0[4] = {}, p1[4] = {}, p2[4] = {}, p3[4] = {};
    word<0>(x[0], p0);
    word<1>(x[1], p1);
    word<2>(x[2], p2);
    word<3>(x[3], p3);
    for (std::size_t k = 0; k < 4; ++k) acc[k] ^= (p0[k] ^ p1[k]) ^ (p2[k] ^ p3[k]);
  }
};

#ifdef PKIT_TEST_SEAMS
std::atomic<bool> forcePortable{false};
#endif

bool vectorMixWanted() noexcept {
#ifdef PKIT_TEST_SEAMS
  if (forcePortable.load(std::memory_order_relaxed)) return false;
#endif
  return gostmix::available();
}

// The steps leave message and chaining words in spilled stack slots below the caller's frame:
// clear that area once per digest instead of once per step.
[[gnu::noinline]] void scrubStepFrames() noexcept {
  uint8_t area[1024];
  secureWipe(area, sizeof(area));
}

}  // namespace

#ifdef PKIT_TEST_SEAMS
namespace gostseam {
void usePortableKernel(bool portable) {
  forcePortable.store(portable);
}
}  // namespace gostseam
#endif

Tgosthash::Tgosthash() : Tgosthash(kDefaultDke) {}

Tgosthash::Tgosthash(std::span<const uint8_t> sbox)
    : Thash(32, u"GOST 34.311-95"), sbox_(sbox), vectorMix_(vectorMixWanted()) {
  reset();
}

Tgosthash::Tgosthash(std::span<const uint8_t> sbox, std::span<const uint8_t> startvector)
    : Thash(32, u"GOST 34.311-95"), sbox_(sbox), vectorMix_(vectorMixWanted()) {
  if (startvector.size() != 32)
    throw EDigestArgument("GOST 34.311 start vector must hold 32 bytes");
  std::memcpy(_initHash.data(), startvector.data(), 32);
  reset();
}

Tgosthash::~Tgosthash() {
  secureWipe(std::span<uint8_t>(hashBufferS));
  secureWipe(std::span<uint8_t>(sigma));
  secureWipe(gostKeys.data(), sizeof(gostKeys));
  if (vectorMix_) gostmix::scrubRegisters();
}

std::unique_ptr<Thash> Tgosthash::clone() const {
  return std::make_unique<Tgosthash>(*this);
}

void Tgosthash::reset() {
  Thash::reset();
  hashBufferS.fill(0);
  sigma.fill(0);
  fed_ = false;
}

void Tgosthash::step(const uint8_t* m) {
  const uint64_t h0 = loadLe64(CurrentHash.data()), h1 = loadLe64(CurrentHash.data() + 8),
                 h2 = loadLe64(CurrentHash.data() + 16), h3 = loadLe64(CurrentHash.data() + 24);
  const uint64_t m0 = loadLe64(m), m1 = loadLe64(m + 8), m2 = loadLe64(m + 16),
                 m3 = loadLe64(m + 24);
  // Key generation: U := H, V := M; key j is P(U xor V), then U := A(U) (xor C3 before the
  // third key) and V := A(A(V)), with A(y1..y4) = (y2, y3, y4, y1 ^ y2).
  transformP(h0 ^ m0, h1 ^ m1, h2 ^ m2, h3 ^ m3, gostKeys[0]);
  // A(U), A^2(V).
  uint64_t u0 = h1, u1 = h2, u2 = h3, u3 = h0 ^ h1;
  uint64_t v0 = m2, v1 = m3, v2 = m0 ^ m1, v3 = m1 ^ m2;
  transformP(u0 ^ v0, u1 ^ v1, u2 ^ v2, u3 ^ v3, gostKeys[1]);
  // A(U) xor C3, A^2(V).
  {
    const uint64_t t = u0 ^ u1;
    u0 = u1 ^ kC3[0];
    u1 = u2 ^ kC3[1];
    u2 = u3 ^ kC3[2];
    u3 = t ^ kC3[3];
  }
  {
    const uint64_t t0 = v0 ^ v1, t1 = v1 ^ v2;
    v0 = v2;
    v1 = v3;
    v2 = t0;
    v3 = t1;
  }
  transformP(u0 ^ v0, u1 ^ v1, u2 ^ v2, u3 ^ v3, gostKeys[2]);
  {
    const uint64_t t = u0 ^ u1;
    u0 = u1;
    u1 = u2;
    u2 = u3;
    u3 = t;
  }
  {
    const uint64_t t0 = v0 ^ v1, t1 = v1 ^ v2;
    v0 = v2;
    v1 = v3;
    v2 = t0;
    v3 = t1;
  }
  transformP(u0 ^ v0, u1 ^ v1, u2 ^ v2, u3 ^ v3, gostKeys[3]);
  // Mixing: H := psi^61(H xor psi(M xor psi^12(S))) = psi^61(H xor psi(M)) xor psi^74(S). The
  // first part does not wait for the encryption.
  uint64_t x[4] = {m0, m1, m2, m3};
  psiOnce(x);
  x[0] ^= h0;
  x[1] ^= h1;
  x[2] ^= h2;
  x[3] ^= h3;
  std::array<uint64_t, 4> s = {h0, h1, h2, h3};
  if (vectorMix_) {
    sbox_.encrypt4(gostKeys, s);
    gostmix::mix(x, s[0], s[1], s[2], s[3], CurrentHash.data());
    return;
  }
  uint64_t out[4] = {0, 0, 0, 0};
  PsiPower<61>::apply(x, out);
  // Encryption of the four 64-bit parts of H, each under its own key.
  sbox_.encrypt4(gostKeys, s);
  const uint64_t sw[4] = {s[0], s[1], s[2], s[3]};
  PsiPower<74>::apply(sw, out);
  storeLe64(CurrentHash.data(), out[0]);
  storeLe64(CurrentHash.data() + 8, out[1]);
  storeLe64(CurrentHash.data() + 16, out[2]);
  storeLe64(CurrentHash.data() + 24, out[3]);
}

void Tgosthash::processBlock(const uint8_t* block) {
  // Sigma := Sigma + M mod 2^256, little-endian.
  uint64_t carry = 0;
  for (int i = 0; i < 4; ++i) {
    const uint64_t a = loadLe64(sigma.data() + 8 * i);
    const uint64_t t = a + loadLe64(block + 8 * i);
    const uint64_t r = t + carry;
    carry = static_cast<uint64_t>(t < a) | static_cast<uint64_t>(r < t);
    storeLe64(sigma.data() + 8 * i, r);
  }
  step(block);
}

void Tgosthash::updateCore(std::span<const uint8_t> data) {
  // The counter is fed in pieces that fit its 32-bit argument.
  for (std::size_t left = data.size(); left > 0;) {
    const auto n = static_cast<uint32_t>(left > 0xffffffffu ? 0xffffffffu : left);
    addLength(n);
    left -= n;
  }
  if (data.empty()) return;
  fed_ = true;
  const uint8_t* p = data.data();
  std::size_t left = data.size();
  if (Index > 0) {
    const std::size_t take = std::min<std::size_t>(32 - Index, left);
    std::memcpy(hashBufferS.data() + Index, p, take);
    Index += static_cast<uint32_t>(take);
    p += take;
    left -= take;
    if (Index < 32) return;
    processBlock(hashBufferS.data());
    Index = 0;
  }
  for (; left >= 32; p += 32, left -= 32) processBlock(p);
  std::memcpy(hashBufferS.data(), p, left);
  Index = static_cast<uint32_t>(left);
}

void Tgosthash::doFinalCore(std::span<uint8_t> digest) {
  // A last partial block is zero-padded; an empty message processes one zero block.
  if (Index > 0 || !fed_) {
    std::memset(hashBufferS.data() + Index, 0, 32 - Index);
    processBlock(hashBufferS.data());
  }
  uint8_t len[32] = {};
  storeLe64(len, (static_cast<uint64_t>(LenHi) << 32) | LenLo);
  step(len);
  step(sigma.data());
  // The step keys come from the message (a password under HMAC): none outlive the digest.
  secureWipe(gostKeys.data(), sizeof(gostKeys));
  if (vectorMix_) gostmix::scrubRegisters();
  scrubStepFrames();
  std::memcpy(digest.data(), CurrentHash.data(), 32);
  reset();
}

Tgosthash::Midstate::~Midstate() {
  secureWipe(h.data(), h.size());
  secureWipe(sigma.data(), sigma.size());
}

void Tgosthash::saveMidstate(Midstate& out) const {
  if (Index != 0) throw EDigestArgument("digest state holds a partial block");
  out.h = CurrentHash;
  out.sigma = sigma;
  out.lenHi = LenHi;
  out.lenLo = LenLo;
  out.fed = fed_;
}

void Tgosthash::restoreMidstate(const Midstate& state) {
  CurrentHash = state.h;
  sigma = state.sigma;
  LenHi = state.lenHi;
  LenLo = state.lenLo;
  fed_ = state.fed;
  Index = 0;
}

void Tgosthash::hash(std::span<uint8_t> digest, std::span<const uint8_t> data, uint64_t count) {
  if (digest.size() < 32) throw EDigestArgument("digest output array too short");
  update(data);
  const uint64_t bits = count << 3;
  LenLo = static_cast<uint32_t>(bits);
  LenHi = static_cast<uint32_t>(bits >> 32);
  doFinal(digest);
}

}  // namespace pkit
