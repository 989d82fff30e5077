/*
 * Checks the arguments of a digest call before passing them to a subclass, and supplies the GOST
 * 28147 tables, rounds and key schedules. Each public update or doFinal form narrows its input to
 * an exact span and hands it to updateCore or doFinalCore, which work on the counters and buffers
 * kept in the base. An ExpandedSbox is loaded once from a packed S-box and then read by the
 * transforms. Those take a 32-word schedule built beforehand, whose order decides between
 * encryption and decryption, except encrypt4, which orders raw key words itself.
 */
#include "digest/hash.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "digest/gost28147_internal.h"
#include "platform/byte_order.h"
#include "platform/wipe.h"

namespace pkit {

namespace {

// The size is checked before any byte is read. The returned words are a second copy of the key,
// which the caller has to wipe.
std::array<uint32_t, 8> keyWords(std::span<const uint8_t> key) {
  if (key.size() != 32) throw EDigestArgument("GOST 28147 key must hold 32 bytes");
  std::array<uint32_t, 8> k{};
  for (std::size_t i = 0; i < 8; ++i) k[i] = loadLe32(key.data() + 4 * i);
  return k;
}

}  // namespace

// The extern declaration in hash.h gives this const external linkage; without it the name would be
// local to this file.
const TgostDke kDefaultDke = {
    0xa9, 0xd6, 0xeb, 0x45, 0xf1, 0x3c, 0x70, 0x82, 0x80, 0xc4, 0x96, 0x7b, 0x23, 0x1f, 0x5e, 0xad,
    0xf6, 0x58, 0xeb, 0xa4, 0xc0, 0x37, 0x29, 0x1d, 0x38, 0xd9, 0x6b, 0xf0, 0x25, 0xca, 0x4e, 0x17,
    0xf8, 0xe9, 0x72, 0x0d, 0xc6, 0x15, 0xb4, 0x3a, 0x28, 0x97, 0x5f, 0x0b, 0xc1, 0xde, 0xa3, 0x64,
    0x38, 0xb5, 0x64, 0xea, 0x2c, 0x17, 0x9f, 0xd0, 0x12, 0x3e, 0x6d, 0xb8, 0xfa, 0xc5, 0x79, 0x04};

const TgostDke kTestParamDke = {
    0x4a, 0x92, 0xd8, 0x0e, 0x6b, 0x1c, 0x7f, 0x53, 0xeb, 0x4c, 0x6d, 0xfa, 0x23, 0x81, 0x07, 0x59,
    0x58, 0x1d, 0xa3, 0x42, 0xef, 0xc7, 0x60, 0x9b, 0x7d, 0xa1, 0x08, 0x9f, 0xe4, 0x6c, 0xb2, 0x53,
    0x6c, 0x71, 0x5f, 0xd8, 0x4a, 0x9e, 0x03, 0xb2, 0x4b, 0xa0, 0x72, 0x1d, 0x36, 0x85, 0x9c, 0xfe,
    0xdb, 0x41, 0x3f, 0x59, 0x0a, 0xe7, 0x68, 0x2c, 0x1f, 0xd0, 0x57, 0xa4, 0x92, 0x3e, 0x6b, 0x8c};

// ---- Thash

Thash::Thash(int32_t hashlength, std::u16string algorithmname)
    : fhashlength(hashlength), falgorithmname(std::move(algorithmname)) {}

Thash::~Thash() {
  wipeBase();
}

// The start vector is wiped along with the rest, so a later reset cannot bring it back.
void Thash::wipeBase() noexcept {
  secureWipe(std::span<uint8_t>(_initHash));
  secureWipe(std::span<uint8_t>(CurrentHash));
  secureWipe(std::span<uint8_t>(HashBuffer));
  LenHi = LenLo = Index = 0;
}

// _initHash is left alone, so a subclass that fills it once can start any number of messages from
// it.
void Thash::reset() {
  LenHi = 0;
  LenLo = 0;
  Index = 0;
  CurrentHash = _initHash;
  HashBuffer.fill(0);
}

void Thash::update(std::span<const uint8_t> data, uint32_t len) {
  if (len > data.size()) throw EDigestArgument("digest input range outside the array");
  updateCore(data.first(len));
}

void Thash::update(std::span<const uint8_t> data, uint32_t len, uint32_t offset) {
  // Testing offset first keeps the subtraction from wrapping, and adding offset and len instead
  // could overflow 32 bits. With 10 bytes, offset 10 and len 0 pass, while offset 8 and len 3 fail
  // because 3 > 2.
  if (offset > data.size() || len > data.size() - offset)
    throw EDigestArgument("digest input range outside the array");
  updateCore(data.subspan(offset, len));
}

void Thash::update(const uint8_t* px, uint32_t len) {
  if (len == 0) {
    // An empty update still reaches the subclass, because Tnullhash counts even an empty first
    // update.
    updateCore({});
    return;
  }
  if (px == nullptr) throw EDigestArgument("digest input pointer is null");
  updateCore(std::span<const uint8_t>(px, len));
}

void Thash::doFinal(std::span<uint8_t> digest) {
  const auto n = static_cast<std::size_t>(fhashlength);
  if (digest.size() < n) throw EDigestArgument("digest output array too short");
  // The core sees exactly hashlength bytes, so the tail of a longer destination stays untouched.
  doFinalCore(digest.first(n));
}

std::vector<uint8_t> Thash::doFinal() {
  std::vector<uint8_t> out(static_cast<std::size_t>(fhashlength));
  doFinalCore(out);
  return out;
}

void Thash::addLength(uint32_t n) noexcept {
  const uint32_t add = n << 3;
  const uint32_t before = LenLo;
  LenLo += add;
  // An unsigned sum smaller than its old value has wrapped: LenLo 0xFFFFFFF8 plus 8 bits gives 0
  // and carries one into LenHi.
  if (LenLo < before) ++LenHi;
  // These are the three top bits that n << 3 drops: for n = 0x20000000 the low word gains 0 and
  // LenHi gains 1, which is 2^32 bits.
  LenHi += n >> 29;
}

// ---- Expanded S-box

ExpandedSbox::ExpandedSbox() {
  load(kDefaultDke);
}

ExpandedSbox::ExpandedSbox(std::span<const uint8_t> dke) {
  load(dke);
}

ExpandedSbox::~ExpandedSbox() {
  secureWipe(t_.data(), sizeof(t_));
}

void ExpandedSbox::load(std::span<const uint8_t> dke) {
  if (dke.size() != 64) throw EDigestArgument("GOST 28147 S-box must hold 64 bytes");
  // Entry e of row k: high nibble of byte 8k + e/2 for even e, low nibble for odd e.
  auto entry = [&](unsigned k, unsigned e) -> uint32_t {
    const uint8_t b = dke[8 * k + e / 2];
    return (e & 1) ? (b & 0x0f) : (b >> 4);
  };
  // Table t serves byte t of the round's sum: row 2t replaces the low nibble and row 2t + 1 the
  // high one. The byte is then moved to its place and rotated left by 11 in advance, which works
  // per byte because the four bytes occupy separate bits. A substituted byte 0x13 in table 3
  // becomes 0x13000000, then 0x98.
  for (unsigned t = 0; t < 4; ++t) {
    for (unsigned x = 0; x < 256; ++x) {
      const uint32_t sub = entry(2 * t, x & 0x0f) | (entry(2 * t + 1, x >> 4) << 4);
      const uint32_t v = sub << (8 * t);
      t_[t][x] = (v << 11) | (v >> 21);
    }
  }
}

TgostBuffer ExpandedSbox::transform(const TgostExpandedKey& rk,
                                    const TgostBuffer& block) const noexcept {
  uint32_t n1 = loadLe32(block.data());
  uint32_t n2 = loadLe32(block.data() + 4);
  transform(rk, n1, n2);
  TgostBuffer out;
  storeLe32(out.data(), n1);
  storeLe32(out.data() + 4, n2);
  return out;
}

// Four chains of 32 rounds, interleaved so the processor works on the others while each round
// waits for its table look-ups, and inlined into one straight run so the eight halves stay in
// registers. Block q takes its key words from kq: the whole 32-word schedule in order, or eight
// key words taken k0..k7 three times, then k7..k0.
template <bool Schedule>
void ExpandedSbox::rounds4(const uint32_t* k0, const uint32_t* k1, const uint32_t* k2,
                           const uint32_t* k3, std::array<uint64_t, 4>& blocks) const noexcept {
  uint32_t a0 = static_cast<uint32_t>(blocks[0]), b0 = static_cast<uint32_t>(blocks[0] >> 32);
  uint32_t a1 = static_cast<uint32_t>(blocks[1]), b1 = static_cast<uint32_t>(blocks[1] >> 32);
  uint32_t a2 = static_cast<uint32_t>(blocks[2]), b2 = static_cast<uint32_t>(blocks[2] >> 32);
  uint32_t a3 = static_cast<uint32_t>(blocks[3]), b3 = static_cast<uint32_t>(blocks[3] >> 32);
  auto pair = [&]<std::size_t P>() __attribute__((always_inline)) {
    constexpr auto word = [](std::size_t r) {
      // Without a schedule, rounds 0 to 23 cycle through words 0 to 7 and the last eight run
      // backwards: round 23 takes word 7, round 24 word 7 again, round 31 word 0.
      return Schedule ? r : r < 24 ? (r & 7) : 7 - (r & 7);
    };
    constexpr std::size_t i = word(2 * P), j = word(2 * P + 1);
    // One schedule serves all four blocks: its two words are read once, first; the registers
    // then go as in the separate-key case, where each word is read where it is added.
    const uint32_t si = Schedule ? k0[i] : 0, sj = Schedule ? k0[j] : 0;
    auto key = [&](const uint32_t* k, std::size_t n, uint32_t s) { return Schedule ? s : k[n]; };
    // One pair is two rounds, with a and b trading roles instead of being swapped. The a lines
    // below use the new b values, so all four b lines must come first.
    b0 = mix(b0, a0 + key(k0, i, si));
    b1 = mix(b1, a1 + key(k1, i, si));
    b2 = mix(b2, a2 + key(k2, i, si));
    b3 = mix(b3, a3 + key(k3, i, si));
    a0 = mix(a0, b0 + key(k0, j, sj));
    a1 = mix(a1, b1 + key(k1, j, sj));
    a2 = mix(a2, b2 + key(k2, j, sj));
    a3 = mix(a3, b3 + key(k3, j, sj));
  };
  // The comma fold runs the pairs strictly from left to right, which the chained rounds depend on.
  auto allPairs = [&]<std::size_t... P>(std::index_sequence<P...>) {
    (pair.template operator()<P>(), ...);
  };
  allPairs(std::make_index_sequence<16>{});
  // The last round leaves N1 in place: N1 := b, N2 := a.
  blocks[0] = static_cast<uint64_t>(b0) | (static_cast<uint64_t>(a0) << 32);
  blocks[1] = static_cast<uint64_t>(b1) | (static_cast<uint64_t>(a1) << 32);
  blocks[2] = static_cast<uint64_t>(b2) | (static_cast<uint64_t>(a2) << 32);
  blocks[3] = static_cast<uint64_t>(b3) | (static_cast<uint64_t>(a3) << 32);
}

void ExpandedSbox::encrypt4(const std::array<std::array<uint32_t, 8>, 4>& keys,
                            std::array<uint64_t, 4>& blocks) const noexcept {
  rounds4<false>(keys[0].data(), keys[1].data(), keys[2].data(), keys[3].data(), blocks);
}

void ExpandedSbox::transform4(const TgostExpandedKey& rk,
                              std::array<uint64_t, 4>& blocks) const noexcept {
  // With a shared schedule the key words are read through the first pointer; the other three just
  // fill the parameters.
  rounds4<true>(rk.data(), rk.data(), rk.data(), rk.data(), blocks);
}

void ExpandedSbox::transformInPlace(const TgostExpandedKey& rk, std::span<uint8_t> block) const {
  if (block.size() != 8) throw EDigestArgument("GOST 28147 block must hold 8 bytes");
  uint32_t n1 = loadLe32(block.data());
  uint32_t n2 = loadLe32(block.data() + 4);
  transform(rk, n1, n2);
  storeLe32(block.data(), n1);
  storeLe32(block.data() + 4, n2);
}

// ---- Key schedules

void gostEncryptionSchedule(const std::array<uint32_t, 8>& k, TgostExpandedKey& out) noexcept {
  for (std::size_t i = 0; i < 24; ++i) out[i] = k[i & 7];
  // The last eight words are reversed: out[24] is k[7] and out[31] is k[0].
  for (std::size_t i = 0; i < 8; ++i) out[24 + i] = k[7 - i];
}

void gostEncryptionSchedule(std::span<const uint8_t> key, TgostExpandedKey& out) {
  // A key of the wrong size throws here, before out is touched.
  auto k = keyWords(key);
  gostEncryptionSchedule(k, out);
  secureWipe(std::span<uint32_t>(k));
}

void gostDecryptionSchedule(std::span<const uint8_t> key, TgostExpandedKey& out) {
  auto k = keyWords(key);
  for (std::size_t i = 0; i < 8; ++i) out[i] = k[i];
  // This is the encryption schedule read backwards, out[i] being its word 31 - i: out[8] is k[7],
  // out[15] is k[0], and the run repeats twice more.
  for (std::size_t i = 8; i < 32; ++i) out[i] = k[7 - (i & 7)];
  secureWipe(std::span<uint32_t>(k));
}

}  // namespace pkit
