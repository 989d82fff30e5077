/*
 * Clears memory that held secrets and keeps SecureBytes from leaving old bytes behind. Storage
 * about to be replaced is wiped first, since std::vector frees memory without clearing it.
 */
#include "platform/wipe.h"

#include <cstring>

namespace pkit {

void secureWipe(void* data, std::size_t size) noexcept {
  if (data == nullptr || size == 0) return;
  explicit_bzero(data, size);
}

SecureBytes& SecureBytes::operator=(const SecureBytes& other) {
  if (this != &other) assign(other.span());
  return *this;
}

SecureBytes& SecureBytes::operator=(SecureBytes&& other) noexcept {
  if (this != &other) {
    secureWipe(bytes_);
    bytes_ = std::move(other.bytes_);
  }
  return *this;
}

void SecureBytes::resize(std::size_t size) {
  if (size <= bytes_.capacity()) {
    if (size < bytes_.size()) secureWipe(bytes_.data() + size, bytes_.size() - size);
    bytes_.resize(size);
    return;
  }
  // The vector's own reallocation would free the old block uncleared. Going from capacity 8 to
  // size 12, a new block is filled and the old 8 bytes are wiped.
  std::vector<uint8_t> grown(size);
  if (!bytes_.empty()) std::memcpy(grown.data(), bytes_.data(), bytes_.size());
  secureWipe(bytes_);
  bytes_ = std::move(grown);
}

void SecureBytes::assign(std::span<const uint8_t> data) {
  // A self-overlapping source is copied first; it may point into our own storage.
  std::vector<uint8_t> copy(data.begin(), data.end());
  secureWipe(bytes_);
  bytes_ = std::move(copy);
}

void SecureBytes::append(std::span<const uint8_t> data) {
  // Taken first, because data may view bytes_, which resize can wipe and free.
  std::vector<uint8_t> copy(data.begin(), data.end());
  std::size_t old = bytes_.size();
  resize(old + copy.size());
  if (!copy.empty()) std::memcpy(bytes_.data() + old, copy.data(), copy.size());
  secureWipe(copy);
}

}  // namespace pkit
