// Windows system state that seeds the random generator, and the system's generator itself
// (BCryptGenRandom, else RtlGenRandom): the Windows counterpart of system_state.cpp.
#if defined(_WIN32)
#include <windows.h>
// windows.h first: the tool-help and process-status headers need its types.
#include <bcrypt.h>
#include <ntsecapi.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <array>
#include <vector>

#include "platform/system_state.h"

namespace pkit {
namespace {

// As much of a list as one 64 KiB read area holds; the rest adds nothing new.
constexpr std::size_t kListLimit = 65532;

template <typename T>
void feedObject(const StateSink& sink, const T& value) {
  sink(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&value), sizeof(T)));
}

template <typename T>
void append(std::vector<uint8_t>& out, const T& value) {
  const auto* p = reinterpret_cast<const uint8_t*>(&value);
  out.insert(out.end(), p, p + sizeof(T));
}

// The running processes and the modules of this one, as the tool-help snapshot lists them.
std::vector<uint8_t> snapshotList(DWORD what) {
  std::vector<uint8_t> out;
  HANDLE snap = CreateToolhelp32Snapshot(what, 0);
  if (snap == INVALID_HANDLE_VALUE) return out;
  if (what == TH32CS_SNAPPROCESS) {
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snap, &entry); more && out.size() < kListLimit;
         more = Process32NextW(snap, &entry))
      append(out, entry);
  } else {
    MODULEENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Module32FirstW(snap, &entry); more && out.size() < kListLimit;
         more = Module32NextW(snap, &entry))
      append(out, entry);
  }
  CloseHandle(snap);
  if (out.size() > kListLimit) out.resize(kListLimit);
  return out;
}

void gatherSlowState(const StateSink& sink) {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof(version);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (GetVersionExW(&version)) feedObject(sink, version);
#pragma GCC diagnostic pop
  MEMORYSTATUSEX memory{};
  memory.dwLength = sizeof(memory);
  if (GlobalMemoryStatusEx(&memory)) feedObject(sink, memory);
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  feedObject(sink, system);

  if (LPWCH env = GetEnvironmentStringsW(); env != nullptr) {
    std::size_t n = 0;
    while (env[n] != 0) ++n;  // the first entry
    sink(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(env), n * sizeof(WCHAR)));
    FreeEnvironmentStringsW(env);
  }
  sink(snapshotList(TH32CS_SNAPPROCESS));
  sink(snapshotList(TH32CS_SNAPMODULE));
}

void gatherFastState(const StateSink& sink) {
  const std::array<DWORD, 2> ids = {GetCurrentProcessId(), GetCurrentThreadId()};
  feedObject(sink, ids);
  FILETIME times[4]{};
  if (GetProcessTimes(GetCurrentProcess(), &times[0], &times[1], &times[2], &times[3]))
    feedObject(sink, times);
  PROCESS_MEMORY_COUNTERS counters{};
  if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)))
    feedObject(sink, counters);
  LARGE_INTEGER counter{};
  if (QueryPerformanceCounter(&counter)) feedObject(sink, counter);
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  feedObject(sink, now);
  feedObject(sink, GetTickCount64());
}

}  // namespace

bool readKernelRandom(std::span<uint8_t> out) noexcept {
  std::size_t done = 0;
  while (done < out.size()) {
    const ULONG n = static_cast<ULONG>(std::min<std::size_t>(out.size() - done, 1u << 20));
    if (!BCRYPT_SUCCESS(
            BCryptGenRandom(nullptr, out.data() + done, n, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
      break;
    done += n;
  }
  // Systems before Vista's generator interface still have the advapi one.
  while (done < out.size()) {
    const ULONG n = static_cast<ULONG>(std::min<std::size_t>(out.size() - done, 1u << 20));
    if (!RtlGenRandom(out.data() + done, n)) return false;
    done += n;
  }
  return true;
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
  return GetCurrentProcessId();
}

// Windows has no fork: a process never continues as a copy of another.
void installForkHandlers(void (*)(), void (*)(), void (*)()) noexcept {}

}  // namespace pkit
#endif
