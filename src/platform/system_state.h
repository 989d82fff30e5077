#pragma once
// What the operating system tells about itself: the state that seeds the random generator,
// kernel random bytes, and the process identity the generator watches for forks. A second
// platform replaces this module (and file.h) and nothing outside src/platform.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace pkit {

// Receives the bytes of one source at a time; it must not throw.
using StateSink = std::function<void(std::span<const uint8_t>)>;

// The slowly changing state: kernel and OS version, memory status, the first environment
// entry, system configuration, the process list, the loaded modules.
// The fast-moving state: process ids, resource usage, clocks.
// A source that fails adds nothing; an allocation that fails ends the gathering. Never throws.
void gatherSlowSystemState(const StateSink& sink) noexcept;
void gatherFastSystemState(const StateSink& sink) noexcept;

// Fills out from getrandom (retrying on EINTR and short reads), or from /dev/urandom where the
// call is missing. False when neither delivered every byte.
[[nodiscard]] bool readKernelRandom(std::span<uint8_t> out) noexcept;

// The calling process's id.
int64_t currentProcessId() noexcept;
// Runs prepare before a fork and parent/child after it, in the process that forked and in the
// new one (once per process, however often it is called).
void installForkHandlers(void (*prepare)(), void (*parent)(), void (*child)()) noexcept;

}  // namespace pkit
