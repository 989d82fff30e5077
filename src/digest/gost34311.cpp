#include "digest/gost34311.h"

#include <algorithm>
#include <cstring>

#include "platform/wipe.h"

namespace pkit {

namespace {

uint64_t load64(const uint8_t* p) noexcept {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// C3 as four little-endian 64-bit words (C2 and C4 are zero).
constexpr uint64_t kC3[4] = {0xff00ff00ff00ff00ULL, 0x00ff00ff00ff00ffULL, 0xff0000ff00ffff00ULL,
                             0xff00ffff000000ffULL};

// A(Y) on the words y1..y4: y2, y3, y4, y1 xor y2.
inline void transformA(uint64_t y[4]) noexcept {
  const uint64_t t = y[0] ^ y[1];
  y[0] = y[1];
  y[1] = y[2];
  y[2] = y[3];
  y[3] = t;
}

// P(Y) read as key words: word k (bytes 4k..4k+3 of P(Y)) gathers byte k of y1..y4.
inline void transformP(const uint64_t w[4], std::array<uint32_t, 8>& k) noexcept {
  for (unsigned j = 0; j < 8; ++j) {
    const unsigned s = 8 * j;
    k[j] = static_cast<uint32_t>((w[0] >> s) & 0xff) |
           (static_cast<uint32_t>((w[1] >> s) & 0xff) << 8) |
           (static_cast<uint32_t>((w[2] >> s) & 0xff) << 16) |
           (static_cast<uint32_t>((w[3] >> s) & 0xff) << 24);
  }
}

// psi applied n times to sixteen 16-bit words: a linear recurrence over a sliding window.
template <int N>
inline void psiPower(uint16_t w[16]) noexcept {
  uint16_t x[16 + N];
  std::memcpy(x, w, 16 * sizeof(uint16_t));
  for (int j = 0; j < N; ++j)
    x[16 + j] = x[j] ^ x[j + 1] ^ x[j + 2] ^ x[j + 3] ^ x[j + 12] ^ x[j + 15];
  std::memcpy(w, x + N, 16 * sizeof(uint16_t));
  secureWipe(x, sizeof(x));
}

inline void toWords16(const uint64_t y[4], uint16_t w[16]) noexcept {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) w[4 * i + j] = static_cast<uint16_t>(y[i] >> (16 * j));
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
  secureWipe(std::span<uint32_t>(expandedKey));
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
  uint64_t h[4], mm[4], u[4], v[4], w[4], s[4];
  for (int i = 0; i < 4; ++i) {
    h[i] = load64(CurrentHash.data() + 8 * i);
    mm[i] = load64(m + 8 * i);
    u[i] = h[i];
    v[i] = mm[i];
    w[i] = u[i] ^ v[i];
  }
  // Key generation.
  transformP(w, gostKeys[0]);
  for (int j = 1; j < 4; ++j) {
    transformA(u);
    if (j == 2)
      for (int i = 0; i < 4; ++i) u[i] ^= kC3[i];
    transformA(v);
    transformA(v);
    for (int i = 0; i < 4; ++i) w[i] = u[i] ^ v[i];
    transformP(w, gostKeys[j]);
  }
  // Encryption of the four 64-bit parts of H.
  for (int i = 0; i < 4; ++i) {
    gostEncryptionSchedule(gostKeys[i], expandedKey);
    uint32_t n1 = static_cast<uint32_t>(h[i]);
    uint32_t n2 = static_cast<uint32_t>(h[i] >> 32);
    sbox_.transform(expandedKey, n1, n2);
    s[i] = static_cast<uint64_t>(n1) | (static_cast<uint64_t>(n2) << 32);
  }
  // Mixing: H := psi^61(H xor psi(M xor psi^12(S))).
  uint16_t x[16], hw[16], mw[16];
  toWords16(s, x);
  toWords16(h, hw);
  toWords16(mm, mw);
  psiPower<12>(x);
  for (int i = 0; i < 16; ++i) x[i] ^= mw[i];
  psiPower<1>(x);
  for (int i = 0; i < 16; ++i) x[i] ^= hw[i];
  psiPower<61>(x);
  for (int i = 0; i < 16; ++i) {
    CurrentHash[2 * i] = static_cast<uint8_t>(x[i]);
    CurrentHash[2 * i + 1] = static_cast<uint8_t>(x[i] >> 8);
  }
  secureWipe(h, sizeof(h));
  secureWipe(mm, sizeof(mm));
  secureWipe(u, sizeof(u));
  secureWipe(v, sizeof(v));
  secureWipe(w, sizeof(w));
  secureWipe(s, sizeof(s));
  secureWipe(x, sizeof(x));
  secureWipe(hw, sizeof(hw));
  secureWipe(mw, sizeof(mw));
}

void Tgosthash::processBlock(const uint8_t* block) {
  std::memcpy(HashBuffer.data(), block, 32);
  // Sigma := Sigma + M mod 2^256, little-endian.
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    const unsigned t = static_cast<unsigned>(sigma[i]) + HashBuffer[i] + carry;
    sigma[i] = static_cast<uint8_t>(t);
    carry = t >> 8;
  }
  step(HashBuffer.data());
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
  Thashbuffer len{};
  for (int i = 0; i < 4; ++i) {
    len[i] = static_cast<uint8_t>(LenLo >> (8 * i));
    len[4 + i] = static_cast<uint8_t>(LenHi >> (8 * i));
  }
  std::memcpy(HashBuffer.data(), len.data(), 32);
  step(HashBuffer.data());
  step(sigma.data());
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
