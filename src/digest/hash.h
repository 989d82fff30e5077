#pragma once
// The abstract digest every signature, key derivation and certificate check hashes through, the
// packed 64-byte GOST 28147 S-box (DKE) with its expanded tables, and the one GOST 28147 block
// transform shared by the GOST digest, the GOST cipher and the random generator.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace pkit {

using Thashbuffer = std::array<uint8_t, 32>;
using Tgostkey = std::array<uint8_t, 32>;
using TgostBuffer = std::array<uint8_t, 8>;
using TgostExpandedKey = std::array<uint32_t, 32>;
using ThashgostExpandedKey = TgostExpandedKey;
// Packed S-box: row k in bytes 8k..8k+7, entry 2j in the high nibble of byte 8k+j.
using TgostDke = std::array<uint8_t, 64>;

// A buffer argument that does not fit: an offset or length outside the array, a destination
// shorter than what is written, or an S-box, key or IV of the wrong size.
class EDigestArgument : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The default S-box, used wherever an S-box is needed and none is given.
extern const TgostDke kDefaultDke;
// The S-box of the GOST R 34.11-94 test parameter set (keys the random generator's cipher).
extern const TgostDke kTestParamDke;

// Abstract digest. Subclasses implement the two protected cores; the public update forms all
// funnel into updateCore, so overriding it governs every form (and no overload gets hidden).
class Thash {
 public:
  virtual ~Thash();
  Thash& operator=(const Thash&) = delete;

  // Drops everything fed: counters zero, CurrentHash := start vector, HashBuffer zeros.
  virtual void reset();

  // The whole array.
  void update(std::span<const uint8_t> data) { updateCore(data); }
  // The first len bytes; len beyond the array throws EDigestArgument.
  void update(std::span<const uint8_t> data, uint32_t len);
  // len bytes from index offset (the length comes before the offset); out of range throws.
  void update(std::span<const uint8_t> data, uint32_t len, uint32_t offset);
  // len bytes read at px (memory-mapped files); px may be null only when len is 0.
  void update(const uint8_t* px, uint32_t len);

  // Writes the hashlength-byte digest at digest[0..]; a shorter destination throws.
  void doFinal(std::span<uint8_t> digest);
  std::vector<uint8_t> doFinal();

  // A copy of the whole state (lets HMAC keep precomputed pad states).
  virtual std::unique_ptr<Thash> clone() const = 0;

  int32_t hashlength() const noexcept { return fhashlength; }
  const std::u16string& algorithmname() const noexcept { return falgorithmname; }

 protected:
  Thash(int32_t hashlength, std::u16string algorithmname);
  Thash(const Thash&) = default;

  // Feeds bytes; every update form ends here.
  virtual void updateCore(std::span<const uint8_t> data) = 0;
  // Writes exactly hashlength bytes (digest.size() == hashlength).
  virtual void doFinalCore(std::span<uint8_t> digest) = 0;

  // Adds 8n to the 64-bit bit counter LenHi:LenLo.
  void addLength(uint32_t n) noexcept;
  // Wipes the base's buffers (subclasses call it from their destructors too, harmlessly).
  void wipeBase() noexcept;

  Thashbuffer _initHash{};
  uint32_t LenHi = 0;
  uint32_t LenLo = 0;
  uint32_t Index = 0;
  Thashbuffer CurrentHash{};
  Thashbuffer HashBuffer{};
  int32_t fhashlength = 0;
  std::u16string falgorithmname;
};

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
  uint32_t round(uint32_t x) const noexcept {
    return t_[0][x & 0xff] ^ t_[1][(x >> 8) & 0xff] ^ t_[2][(x >> 16) & 0xff] ^ t_[3][x >> 24];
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

  // One 8-byte block, little-endian words N1 then N2.
  TgostBuffer transform(const TgostExpandedKey& rk, const TgostBuffer& block) const noexcept;
  // In place on an 8-byte span (size 8 or EDigestArgument).
  void transformInPlace(const TgostExpandedKey& rk, std::span<uint8_t> block) const;

 private:
  template <std::size_t... I>
  void roundPairs(const uint32_t* rk, uint32_t& a, uint32_t& b,
                  std::index_sequence<I...>) const noexcept {
    ((b ^= round(a + rk[2 * I]), a ^= round(b + rk[2 * I + 1])), ...);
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
