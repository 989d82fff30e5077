/*
 * Keeps up to 32 bytes of the first update in HashBuffer; fflag, set by that update and cleared by
 * reset, makes later updates no-ops.
 */
#include "digest/null_hash.h"

#include <algorithm>
#include <cstring>

namespace pkit {

Tnullhash::Tnullhash() : Thash(32, u"NULLHASH") {}

std::unique_ptr<Thash> Tnullhash::clone() const {
  return std::make_unique<Tnullhash>(*this);
}

void Tnullhash::reset() {
  Thash::reset();
  fflag = false;
}

void Tnullhash::updateCore(std::span<const uint8_t> data) {
  if (fflag) return;
  const std::size_t n = std::min<std::size_t>(data.size(), HashBuffer.size());
  // An empty span may hold a null pointer, which memcpy must not get.
  if (n > 0) std::memcpy(HashBuffer.data(), data.data(), n);
  fflag = true;
}

void Tnullhash::doFinalCore(std::span<uint8_t> digest) {
  std::memcpy(digest.data(), HashBuffer.data(), HashBuffer.size());
  reset();
}

}  // namespace pkit
