#pragma once
// Linux system state that seeds the random generator: two groups of sources, each condensed by
// the caller into one digest, with bytes from the kernel's generator in both.
#include <cstddef>
#include <cstdint>
#include <span>

#include "digest/hash.h"

namespace pkit {

// Feeds g1 with the slowly changing state (kernel and OS version, memory status, the first
// environment entry, system configuration, the process list, the loaded modules) and g2 with
// the fast-moving state (process ids, resource usage, clocks); each also gets at least 32
// kernel random bytes. A source that fails adds nothing; this never throws.
void gatherSystemState(Thash& g1, Thash& g2) noexcept;

// Fills out from getrandom (retrying on EINTR and short reads), or from /dev/urandom where the
// call is missing. False when neither delivered every byte.
[[nodiscard]] bool readKernelRandom(std::span<uint8_t> out) noexcept;

}  // namespace pkit
