/*
 * Collects varied system facts as raw bytes and hands each source to the caller's sink, in a slow
 * group and a fast one. The public gatherers wrap the internal ones and swallow exceptions, so
 * whatever reached the sink before a failure still counts. Random bytes take a separate path, from
 * the kernel call first and then from the device file. The fork hooks and the process id let a
 * caller notice that it now runs in a child.
 */
#include "platform/system_state.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/file.h"

extern char** environ;

namespace pkit {
namespace {

// As much of a list as one 64 KiB read area holds; the rest adds nothing new.
constexpr std::size_t kListLimit = 65532;

// Passes the object's memory as it stands, padding included, so T must be a plain value without
// pointers to its content. The span is valid only during the sink call.
template <typename T>
void feedObject(const StateSink& sink, const T& value) {
  sink(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&value), sizeof(T)));
}

// The ids of the running processes, four bytes each, as /proc lists them.
std::vector<uint8_t> processList() {
  std::vector<uint8_t> out;
  DIR* dir = opendir("/proc");
  if (dir == nullptr) return out;
  // Room for a whole id is checked before reading on, so the list ends on a four-byte boundary, at
  // 16383 ids at most.
  while (out.size() + 4 <= kListLimit) {
    const dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    uint32_t pid = 0;
    const char* p = entry->d_name;
    if (*p < '1' || *p > '9') continue;
    for (; *p >= '0' && *p <= '9'; ++p) pid = pid * 10 + static_cast<uint32_t>(*p - '0');
    if (*p != '\0') continue;
    // Lowest byte first on every host: process 1234 becomes D2 04 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(pid >> (8 * i)));
  }
  closedir(dir);
  return out;
}

void gatherSlowState(const StateSink& sink) {
  utsname name{};
  if (uname(&name) == 0) feedObject(sink, name);

  struct sysinfo memory {};
  if (sysinfo(&memory) == 0) feedObject(sink, memory);
  sink(readFilePrefix("/proc/meminfo", kListLimit));

  if (environ != nullptr && environ[0] != nullptr)
    sink(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(environ[0]),
                                  std::strlen(environ[0])));

  static constexpr int kNames[] = {_SC_NPROCESSORS_CONF, _SC_NPROCESSORS_ONLN, _SC_PAGESIZE,
                                   _SC_PHYS_PAGES,       _SC_AVPHYS_PAGES,     _SC_CLK_TCK,
                                   _SC_OPEN_MAX,         _SC_CHILD_MAX};
  std::array<long, std::size(kNames)> config{};
  // A setting that is unknown or unlimited yields -1, which is fed like any other value so the
  // block keeps its size.
  for (std::size_t i = 0; i < config.size(); ++i) config[i] = sysconf(kNames[i]);
  feedObject(sink, config);

  sink(processList());
  sink(readFilePrefix("/proc/modules", kListLimit));
}

void gatherFastState(const StateSink& sink) {
  const std::array<int64_t, 5> ids = {getpid(), getppid(), getuid(), geteuid(), getgid()};
  feedObject(sink, ids);
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) == 0) feedObject(sink, usage);
  for (clockid_t clock :
       {CLOCK_REALTIME, CLOCK_MONOTONIC, CLOCK_BOOTTIME, CLOCK_PROCESS_CPUTIME_ID}) {
    timespec ts{};
    if (clock_gettime(clock, &ts) == 0) feedObject(sink, ts);
  }
}

}  // namespace

bool readKernelRandom(std::span<uint8_t> out) noexcept {
  std::size_t done = 0;
  bool missing = false;
  while (done < out.size()) {
    const ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // Any error but an interruption leads to the device file. The bytes already obtained stay,
      // since done carries over into the second loop.
      missing = true;
      break;
    }
  }
  if (!missing) return true;
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  while (done < out.size()) {
    const ssize_t n = read(fd, out.data() + done, out.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (!(n < 0 && errno == EINTR)) {
      // End of file or a real error stops the loop, and the final comparison then reports the
      // shortfall.
      break;
    }
  }
  close(fd);
  return done == out.size();
}

void gatherSlowSystemState(const StateSink& sink) noexcept {
  try {
    gatherSlowState(sink);
  } catch (...) {
    // An allocation that fails leaves the rest out.
  }
}

void gatherFastSystemState(const StateSink& sink) noexcept {
  try {
    gatherFastState(sink);
  } catch (...) {
  }
}

int64_t currentProcessId() noexcept {
  return getpid();
}

void installForkHandlers(void (*prepare)(), void (*parent)(), void (*child)()) noexcept {
  // Only the first call's handlers are registered; later calls have no effect, even with other
  // functions. A forked child inherits both the flag and the registrations.
  static std::once_flag once;
  try {
    std::call_once(once, [&] { pthread_atfork(prepare, parent, child); });
  } catch (...) {
    // call_once reports only a failure of the system's own once mechanism.
  }
}

}  // namespace pkit
