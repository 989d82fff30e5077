#pragma once
// The pass-through digest: the first block of bytes fed (up to 32) is the digest, so a caller can
// sign or verify a digest it has already computed through code that always hashes.
#include <cstdint>
#include <memory>
#include <span>

#include "digest/hash.h"

namespace pkit {

class Tnullhash : public Thash {
 public:
  Tnullhash();
  Tnullhash(const Tnullhash& other) = default;
  ~Tnullhash() override = default;

  void reset() override;
  std::unique_ptr<Thash> clone() const override;

 protected:
  // Only the first update counts, even an empty one; longer input is cut to 32 bytes.
  void updateCore(std::span<const uint8_t> data) override;
  // The kept bytes followed by zeros, then reset.
  void doFinalCore(std::span<uint8_t> digest) override;

 private:
  bool fflag = false;
};

}  // namespace pkit
