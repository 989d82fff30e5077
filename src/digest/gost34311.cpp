#include "digest/gost34311.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/byte_order.h"
#include "platform/wipe.h"

namespace pkit {

namespace {

// C3 as four little-endian 64-bit words (C2 and C4 are zero).
constexpr uint64_t kC3[4] = {0xff00ff00ff00ff00ULL, 0x00ff00ff00ff00ffULL, 0xff0000ff00ffff00ULL,
                             0xff00ffff000000ffULL};

// Bytes 0..3 of x into the low bytes of four 16-bit lanes.
inline uint64_t spreadBytes(uint64_t x) noexcept {
  x &= 0xffffffffULL;
  x = (x | (x << 16)) & 0x0000ffff0000ffffULL;
  return (x | (x << 8)) & 0x00ff00ff00ff00ffULL;
}

// Lanes 0 and 1 (16 bits each) of x into the low halves of two 32-bit lanes.
inline uint64_t spreadLanes(uint64_t x) noexcept {
  x &= 0xffffffffULL;
  return (x | (x << 16)) & 0x0000ffff0000ffffULL;
}

// P(Y) of Y = w read as key words: word j (bytes 4j..4j+3 of P(Y)) gathers byte j of w1..w4.
inline void transformP(uint64_t w0, uint64_t w1, uint64_t w2, uint64_t w3,
                       std::array<uint32_t, 8>& k) noexcept {
  // Lane j (16 bits): byte j of w0 and w1, then of w2 and w3.
  const uint64_t lo01 = spreadBytes(w0) | (spreadBytes(w1) << 8);
  const uint64_t hi01 = spreadBytes(w0 >> 32) | (spreadBytes(w1 >> 32) << 8);
  const uint64_t lo23 = spreadBytes(w2) | (spreadBytes(w3) << 8);
  const uint64_t hi23 = spreadBytes(w2 >> 32) | (spreadBytes(w3 >> 32) << 8);
  const uint64_t k01 = spreadLanes(lo01) | (spreadLanes(lo23) << 16);
  const uint64_t k23 = spreadLanes(lo01 >> 32) | (spreadLanes(lo23 >> 32) << 16);
  const uint64_t k45 = spreadLanes(hi01) | (spreadLanes(hi23) << 16);
  const uint64_t k67 = spreadLanes(hi01 >> 32) | (spreadLanes(hi23 >> 32) << 16);
  k[0] = static_cast<uint32_t>(k01);
  k[1] = static_cast<uint32_t>(k01 >> 32);
  k[2] = static_cast<uint32_t>(k23);
  k[3] = static_cast<uint32_t>(k23 >> 32);
  k[4] = static_cast<uint32_t>(k45);
  k[5] = static_cast<uint32_t>(k45 >> 32);
  k[6] = static_cast<uint32_t>(k67);
  k[7] = static_cast<uint32_t>(k67 >> 32);
}

// The mixing state: sixteen 16-bit words x0..x15, four to a 64-bit word, x0 lowest.
struct PsiState {
  uint64_t w0, w1, w2, w3;

  // psi once: x0..x15 := x1..x15, x0^x1^x2^x3^x12^x15.
  void once() noexcept {
    const uint64_t n = (w0 ^ (w0 >> 16) ^ (w0 >> 32) ^ (w0 >> 48) ^ w3 ^ (w3 >> 48)) & 0xffff;
    w0 = (w0 >> 16) | (w1 << 48);
    w1 = (w1 >> 16) | (w2 << 48);
    w2 = (w2 >> 16) | (w3 << 48);
    w3 = (w3 >> 16) | (n << 48);
  }

  // psi four times: the four new words are x_i^x_{i+1}^x_{i+2}^x_{i+3}^x_{i+12}, with x15 for
  // the first and each earlier new word for the next (a prefix xor across the lanes).
  void four() noexcept {
    uint64_t r = w0 ^ ((w0 >> 16) | (w1 << 48)) ^ ((w0 >> 32) | (w1 << 32)) ^
                 ((w0 >> 48) | (w1 << 16)) ^ w3 ^ (w3 >> 48);
    r ^= r << 16;
    r ^= r << 32;
    w0 = w1;
    w1 = w2;
    w2 = w3;
    w3 = r;
  }
};

// The steps leave message and chaining words in spilled stack slots below the caller's frame:
// clear that area once per digest instead of once per step.
[[gnu::noinline]] void scrubStepFrames() noexcept {
  uint8_t area[1024];
  secureWipe(area, sizeof(area));
}

}  // namespace

Tgosthash::Tgosthash() : Tgosthash(kDefaultDke) {}

Tgosthash::Tgosthash(std::span<const uint8_t> sbox) : Thash(32, u"GOST 34.311-95"), sbox_(sbox) {
  reset();
}

Tgosthash::Tgosthash(std::span<const uint8_t> sbox, std::span<const uint8_t> startvector)
    : Thash(32, u"GOST 34.311-95"), sbox_(sbox) {
  if (startvector.size() != 32)
    throw EDigestArgument("GOST 34.311 start vector must hold 32 bytes");
  std::memcpy(_initHash.data(), startvector.data(), 32);
  reset();
}

Tgosthash::~Tgosthash() {
  secureWipe(std::span<uint8_t>(hashBufferS));
  secureWipe(std::span<uint8_t>(sigma));
  secureWipe(gostKeys.data(), sizeof(gostKeys));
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
  // Encryption of the four 64-bit parts of H, each under its own key.
  std::array<uint64_t, 4> s = {h0, h1, h2, h3};
  sbox_.encrypt4(gostKeys, s);
  // Mixing: H := psi^61(H xor psi(M xor psi^12(S))).
  PsiState x{s[0], s[1], s[2], s[3]};
  x.four();
  x.four();
  x.four();
  x.w0 ^= m0;
  x.w1 ^= m1;
  x.w2 ^= m2;
  x.w3 ^= m3;
  x.once();
  x.w0 ^= h0;
  x.w1 ^= h1;
  x.w2 ^= h2;
  x.w3 ^= h3;
  x.once();
  for (int i = 0; i < 15; ++i) x.four();
  storeLe64(CurrentHash.data(), x.w0);
  storeLe64(CurrentHash.data() + 8, x.w1);
  storeLe64(CurrentHash.data() + 16, x.w2);
  storeLe64(CurrentHash.data() + 24, x.w3);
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
