#pragma once
// The abstract digest every signature, key derivation and certificate check hashes through, and
// the packed 64-byte GOST 28147 S-box (DKE). The block transform the GOST digest, cipher and
// random generator share is in gost28147_internal.h.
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

}  // namespace pkit
