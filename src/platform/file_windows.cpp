// Reading files on Windows: the UTF-8 path is turned into UTF-16 for the system, so names in
// any script open; the descriptor is the run-time library's, in binary mode.
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <climits>
#include <string>

#include "platform/file.h"

namespace pkit {
namespace {

// Returns a descriptor or -1 without throwing, since the noexcept constructor calls it. The length
// check is there because MultiByteToWideChar takes an int.
int openForReading(const std::string& path) noexcept {
  if (path.empty() || path.size() > INT_MAX) return -1;
  const int n = static_cast<int>(path.size());
  // This first call only measures. The flag makes malformed UTF-8 fail instead of being replaced,
  // which could name a different file. The count leaves out a terminator because n does; c_str()
  // supplies it below.
  const int chars = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), n, nullptr, 0);
  if (chars <= 0) return -1;
  try {
    std::wstring wide(static_cast<std::size_t>(chars), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), n, wide.data(), chars) !=
        chars)
      return -1;
    // Text mode would turn CR LF pairs into LF and stop at Ctrl-Z, so binary mode is needed to get
    // the bytes as stored.
    return _wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  } catch (...) {
    return -1;
  }
}

}  // namespace

ReadOnlyFile::ReadOnlyFile(const std::string& path) noexcept : fd_(openForReading(path)) {}

ReadOnlyFile::~ReadOnlyFile() {
  if (fd_ >= 0) _close(fd_);
}

std::ptrdiff_t ReadOnlyFile::readFull(std::span<uint8_t> out) noexcept {
  if (fd_ < 0) return -1;
  std::size_t filled = 0;
  while (filled < out.size()) {
    // _read returns the count as an int, so each request is capped at 1 GiB and the loop asks for
    // the rest.
    const unsigned int want =
        static_cast<unsigned int>(std::min<std::size_t>(out.size() - filled, 1u << 30));
    const int got = _read(fd_, out.data() + filled, want);
    if (got < 0) return -1;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return static_cast<std::ptrdiff_t>(filled);
}

std::vector<uint8_t> readFilePrefix(const char* path, std::size_t limit) {
  std::vector<uint8_t> out;
  // A null path becomes an empty one, which openForReading refuses.
  ReadOnlyFile file(path == nullptr ? std::string() : std::string(path));
  if (!file.isOpen()) return out;
  std::array<uint8_t, 4096> chunk{};
  while (out.size() < limit) {
    const std::ptrdiff_t n =
        file.readFull(std::span<uint8_t>(chunk).first(std::min(chunk.size(), limit - out.size())));
    if (n <= 0) break;
    out.insert(out.end(), chunk.begin(), chunk.begin() + n);
    if (static_cast<std::size_t>(n) < chunk.size()) break;
  }
  return out;
}

}  // namespace pkit
#endif
