#pragma once
// GOST 34.311-95 digest: 256 bits over the GOST 28147 block transform, with an S-box and a start
// vector chosen at creation. The system's default digest.
#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "digest/gost28147_internal.h"
#include "digest/hash.h"

namespace pkit {

class Tgosthash : public Thash {
 public:
  // Default S-box, zero start vector.
  Tgosthash();
  // The caller's 64-byte packed S-box (else EDigestArgument), zero start vector.
  explicit Tgosthash(std::span<const uint8_t> sbox);
  // The caller's S-box and 32-byte start vector (else EDigestArgument).
  Tgosthash(std::span<const uint8_t> sbox, std::span<const uint8_t> startvector);
  Tgosthash(const Tgosthash& other) = default;
  ~Tgosthash() override;

  void reset() override;
  std::unique_ptr<Thash> clone() const override;

  // Feeds data, then replaces the bit counter with 8 * count, then finishes into digest.
  void hash(std::span<uint8_t> digest, std::span<const uint8_t> data, uint64_t count);

  // The chaining state after a whole number of 32-byte blocks, without the S-box tables: HMAC
  // saves it once after its pad block and restores it for every message under the same key.
  struct Midstate {
    Thashbuffer h{};
    Thashbuffer sigma{};
    uint32_t lenHi = 0;
    uint32_t lenLo = 0;
    bool fed = false;
    ~Midstate();
  };
  // Throws EDigestArgument when a partial block is buffered.
  void saveMidstate(Midstate& out) const;
  void restoreMidstate(const Midstate& state);

 protected:
  void updateCore(std::span<const uint8_t> data) override;
  void doFinalCore(std::span<uint8_t> digest) override;

 private:
  void processBlock(const uint8_t* block);
  void step(const uint8_t* m);

  // The partial block (Index bytes); whole blocks are processed as they complete.
  std::array<uint8_t, 32> hashBufferS{};
  // Whether any byte was fed: an empty message still processes one zero block.
  bool fed_ = false;
  Thashbuffer sigma{};
  // The four step keys as their eight little-endian key words each.
  std::array<std::array<uint32_t, 8>, 4> gostKeys{};
  ExpandedSbox sbox_;
  // Whether step mixes with the AVX-512 kernel (the CPU has it and no test forced the portable
  // code when the object was made).
  bool vectorMix_ = false;
};

}  // namespace pkit
