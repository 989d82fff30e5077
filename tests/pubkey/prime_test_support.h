// Shared by the prime-curve suites: the kernel switch and the length-byte positions of a DER
// value for the inflated-length sweeps. Tests only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "der/primitives.h"
#include "pubkey/ec_prime_internal.h"
#include "support/test_support.h"

namespace pkit::prime_test {

// Runs the field multiplications on the portable kernel (or the default) while it lives.
class KernelChoice {
 public:
  explicit KernelChoice(bool portable) { primefast::testseam::usePortableKernel(portable); }
  ~KernelChoice() { primefast::testseam::usePortableKernel(false); }
  KernelChoice(const KernelChoice&) = delete;
  KernelChoice& operator=(const KernelChoice&) = delete;
};

// Positions of the last length byte of every element (descending into SEQUENCEs).
inline void lengthPositions(const test::Bytes& b, std::size_t start, std::size_t end,
                            std::vector<std::size_t>& out) {
  std::size_t i = start;
  while (i + 2 <= end) {
    const uint8_t tag = b[i];
    std::size_t len = b[i + 1];
    std::size_t header = 2;
    if (len & 0x80) {
      const std::size_t count = len & 0x7F;
      len = 0;
      for (std::size_t k = 0; k < count; ++k) len = (len << 8) | b[i + 2 + k];
      header += count;
    }
    out.push_back(i + header - 1);
    if (tag == der::kTagSequence) lengthPositions(b, i + header, i + header + len, out);
    i += header + len;
  }
}

}  // namespace pkit::prime_test
