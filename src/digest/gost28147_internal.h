#pragma once
// The GOST 28147 block core shared by the GOST digest, the GOST cipher and the random
// generator: the expanded S-box with the 32-round transform, and the key schedules. The digest
// and cipher classes hold it as members, so their headers include this one; nothing outside
// digest and its tests calls it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "digest/hash.h"

namespace pkit {

// The expanded S-box: four 256-entry tables, one per byte of the round value, each entry
// already shifted into place and rotated left by 11, so a round costs four look-ups and xors.
// The tables are wiped when the holder is released.
class ExpandedSbox {
 public:
  // The default S-box.
  ExpandedSbox();
  // A packed S-box of exactly 64 bytes (else EDigestArgument); rows are used as given.
  explicit ExpandedSbox(std::span<const uint8_t> dke);
  ExpandedSbox(const ExpandedSbox& other) = default;
  ExpandedSbox& operator=(const ExpandedSbox& other) = default;
  ~ExpandedSbox();

  void load(std::span<const uint8_t> dke);

  // f(x): substitution then rotation left by 11.
  uint32_t round(uint32_t x) const noexcept { return mix(0, x); }

  // y xor f(x). Bytes 0 and 1, then 2 and 3 after one shift: each pair is a low and a high byte
  // register. y takes the first pair while the second pair's look-ups are still loading: left
  // to itself the compiler chains all four xors behind the first load, two cycles more on every
  // round's critical path.
  uint32_t mix(uint32_t y, uint32_t x) const noexcept {
    uint32_t lo = t_[0][x & 0xff] ^ t_[1][(x >> 8) & 0xff];
    x >>= 16;
    uint32_t hi = t_[2][x & 0xff] ^ t_[3][x >> 8];
    lo ^= y;
    __asm__("" : "+r"(lo), "+r"(hi));
    return lo ^ hi;
  }

  // The 32-round transform on N1 (bytes 0..3) and N2 (bytes 4..7); with the decryption
  // schedule it inverts the encryption. Fully unrolled: the chain of rounds is the whole cost.
  void transform(const TgostExpandedKey& rk, uint32_t& n1, uint32_t& n2) const noexcept {
    uint32_t a = n1, b = n2;
    roundPairs(rk.data(), a, b, std::make_index_sequence<16>{});
    // The last round leaves N1 in place: undo the final swap.
    n1 = b;
    n2 = a;
  }

  // Four independent encryptions at once, each under its own eight key words (k0..k7 three
  // times, then k7..k0); block i holds N1 in its low and N2 in its high half. Interleaving the
  // four chains keeps the processor busy while each round waits for its table look-ups.
  void encrypt4(const std::array<std::array<uint32_t, 8>, 4>& keys,
                std::array<uint64_t, 4>& blocks) const noexcept;
  // Four independent blocks under one schedule (either direction), same block layout.
  void transform4(const TgostExpandedKey& rk, std::array<uint64_t, 4>& blocks) const noexcept;

  // One 8-byte block, little-endian words N1 then N2.
  TgostBuffer transform(const TgostExpandedKey& rk, const TgostBuffer& block) const noexcept;
  // In place on an 8-byte span (size 8 or EDigestArgument).
  void transformInPlace(const TgostExpandedKey& rk, std::span<uint8_t> block) const;

 private:
  // encrypt4 and transform4: the four-block rounds, block q keyed by kq (defined beside them).
  template <bool Schedule>
  void rounds4(const uint32_t* k0, const uint32_t* k1, const uint32_t* k2, const uint32_t* k3,
               std::array<uint64_t, 4>& blocks) const noexcept;

  template <std::size_t... I>
  void roundPairs(const uint32_t* rk, uint32_t& a, uint32_t& b,
                  std::index_sequence<I...>) const noexcept {
    ((b = mix(b, a + rk[2 * I]), a = mix(a, b + rk[2 * I + 1])), ...);
  }

  alignas(64) std::array<std::array<uint32_t, 256>, 4> t_;
};

// Key schedules of a 32-byte key (else EDigestArgument): key words k0..k7 little-endian.
// Encryption: k0..k7 three times, then k7..k0. Decryption: k0..k7, then k7..k0 three times.
void gostEncryptionSchedule(std::span<const uint8_t> key, TgostExpandedKey& out);
void gostDecryptionSchedule(std::span<const uint8_t> key, TgostExpandedKey& out);
// The same from the eight key words.
void gostEncryptionSchedule(const std::array<uint32_t, 8>& k, TgostExpandedKey& out) noexcept;

}  // namespace pkit
