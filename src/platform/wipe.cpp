/*
 * Zeroes memory and vector registers that held secrets, and carries out the SecureBytes operations
 * that replace or resize its buffer. When a new buffer is needed, it is allocated and filled
 * first, then the old one is wiped over its full capacity and replaced, so a failed allocation
 * leaves the old contents intact.
 */
#include "platform/wipe.h"

#include <cstring>

namespace pkit {

void secureWipe(void* data, std::size_t size) noexcept {
  if (data == nullptr || size == 0) return;
  explicit_bzero(data, size);
}

#if defined(__x86_64__) && !defined(_WIN32)
__attribute__((target("avx512f"))) void wipeVectorRegisters() noexcept {
  // vzeroall clears zmm0-15 whole; the upper sixteen need their own writes.
  __asm__ volatile(
      "vzeroall\n\t"
      "vpxord %%zmm16, %%zmm16, %%zmm16\n\tvpxord %%zmm17, %%zmm17, %%zmm17\n\t"
      "vpxord %%zmm18, %%zmm18, %%zmm18\n\tvpxord %%zmm19, %%zmm19, %%zmm19\n\t"
      "vpxord %%zmm20, %%zmm20, %%zmm20\n\tvpxord %%zmm21, %%zmm21, %%zmm21\n\t"
      "vpxord %%zmm22, %%zmm22, %%zmm22\n\tvpxord %%zmm23, %%zmm23, %%zmm23\n\t"
      "vpxord %%zmm24, %%zmm24, %%zmm24\n\tvpxord %%zmm25, %%zmm25, %%zmm25\n\t"
      "vpxord %%zmm26, %%zmm26, %%zmm26\n\tvpxord %%zmm27, %%zmm27, %%zmm27\n\t"
      "vpxord %%zmm28, %%zmm28, %%zmm28\n\tvpxord %%zmm29, %%zmm29, %%zmm29\n\t"
      "vpxord %%zmm30, %%zmm30, %%zmm30\n\tvpxord %%zmm31, %%zmm31, %%zmm31\n\t" ::
          : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
            "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "xmm16", "xmm17", "xmm18", "xmm19",
            "xmm20", "xmm21", "xmm22", "xmm23", "xmm24", "xmm25", "xmm26", "xmm27", "xmm28",
            "xmm29", "xmm30", "xmm31");
}
#else
void wipeVectorRegisters() noexcept {}
#endif

SecureBytes& SecureBytes::operator=(const SecureBytes& other) {
  if (this != &other) assign(other.span());
  return *this;
}

SecureBytes& SecureBytes::operator=(SecureBytes&& other) noexcept {
  if (this != &other) {
    // Vector move assignment would release the old buffer uncleared, so it is wiped first.
    secureWipe(bytes_);
    bytes_ = std::move(other.bytes_);
  }
  return *this;
}

void SecureBytes::resize(std::size_t size) {
  if (size <= bytes_.capacity()) {
    // Shrinking keeps the allocation, so the cut tail is cleared here: from 10 bytes to 4, bytes 4
    // to 9. Growth within capacity adds zero bytes.
    if (size < bytes_.size()) secureWipe(bytes_.data() + size, bytes_.size() - size);
    bytes_.resize(size);
    return;
  }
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
  // The source may view this buffer, which resize wipes when it reallocates, so it is copied
  // beforehand.
  std::vector<uint8_t> copy(data.begin(), data.end());
  std::size_t old = bytes_.size();
  resize(old + copy.size());
  // With 5 old bytes and 3 new ones, the copy fills bytes 5 to 7.
  if (!copy.empty()) std::memcpy(bytes_.data() + old, copy.data(), copy.size());
  // The vector's own destructor would free this temporary without clearing it.
  secureWipe(copy);
}

}  // namespace pkit
