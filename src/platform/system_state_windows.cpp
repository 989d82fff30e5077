// Windows system state that seeds the random generator, and the system's generator itself
// (BCryptGenRandom, else RtlGenRandom): the counterpart of the Linux sources behind
// digest/system_state.h.
#if defined(_WIN32)
#include <windows.h>
// windows.h first: the tool-help and process-status headers need its types.
#include <bcrypt.h>
#include <ntsecapi.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <array>
#include <vector>

#include "digest/system_state.h"
#include "platform/wipe.h"

namespace pkit {
namespace {

constexpr std::size_t kKernelBytesPerPool = 32;
constexpr std::size_t kListLimit = 65532;

template <typename T>
void feedObject(Thash& h, const T& value) {
  h.update(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&value), sizeof(T)));
}

void feed(Thash& h, std::span<const uint8_t> bytes) noexcept {
  try {
    h.update(bytes);
  } catch (...) {
  }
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

bool feedKernelRandom(Thash& h) noexcept {
  std::array<uint8_t, kKernelBytesPerPool> bytes{};
  const bool ok = readKernelRandom(bytes);
  if (ok) feed(h, bytes);
  secureWipe(bytes.data(), bytes.size());
  return ok;
}

void gatherSlowState(Thash& g1) {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof(version);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (GetVersionExW(&version)) feedObject(g1, version);
#pragma GCC diagnostic pop
  MEMORYSTATUSEX memory{};
  memory.dwLength = sizeof(memory);
  if (GlobalMemoryStatusEx(&memory)) feedObject(g1, memory);
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  feedObject(g1, system);

  if (LPWCH env = GetEnvironmentStringsW(); env != nullptr) {
    std::size_t n = 0;
    while (env[n] != 0) ++n;  // the first entry
    feed(g1, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(env), n * sizeof(WCHAR)));
    FreeEnvironmentStringsW(env);
  }
  feed(g1, snapshotList(TH32CS_SNAPPROCESS));
  feed(g1, snapshotList(TH32CS_SNAPMODULE));
}

void gatherFastState(Thash& g2) {
  const std::array<DWORD, 2> ids = {GetCurrentProcessId(), GetCurrentThreadId()};
  feedObject(g2, ids);
  FILETIME times[4]{};
  if (GetProcessTimes(GetCurrentProcess(), &times[0], &times[1], &times[2], &times[3]))
    feedObject(g2, times);
  PROCESS_MEMORY_COUNTERS counters{};
  if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)))
    feedObject(g2, counters);
  LARGE_INTEGER counter{};
  if (QueryPerformanceCounter(&counter)) feedObject(g2, counter);
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  feedObject(g2, now);
  feedObject(g2, GetTickCount64());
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

bool gatherSystemState(Thash& g1, Thash& g2) noexcept {
  try {
    gatherSlowState(g1);
  } catch (...) {
  }
  const bool first = feedKernelRandom(g1);
  try {
    gatherFastState(g2);
  } catch (...) {
  }
  const bool second = feedKernelRandom(g2);
  return first && second;
}

}  // namespace pkit
#endif
