// Stand-in until the GOST-based generator lands: kernel bytes, or the test seam's source.
#include "digest/random.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

#include "digest/random_seam.h"

namespace pkit {

void getRandomBytes(std::span<uint8_t> out) {
  if (auto* source = testseam::currentRandomSource()) {
    source->fill(out);
    return;
  }
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("random source failed");
    }
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace pkit
