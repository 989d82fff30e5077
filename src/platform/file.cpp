/*
 * Reads files through POSIX descriptors. A failed open leaves a negative descriptor, which isOpen
 * reports and readFull answers with -1, so no exception is needed. readFilePrefix gathers chunks
 * through readFull until the limit or the end of the file.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace pkit {

ReadOnlyFile::ReadOnlyFile(const std::string& path) noexcept
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}

ReadOnlyFile::~ReadOnlyFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::ptrdiff_t ReadOnlyFile::readFull(std::span<uint8_t> out) noexcept {
  if (fd_ < 0) return -1;
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t got = ::read(fd_, out.data() + filled, out.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return static_cast<std::ptrdiff_t>(filled);
}

std::vector<uint8_t> readFilePrefix(const char* path, std::size_t limit) {
  std::vector<uint8_t> out;
  ReadOnlyFile file(path);
  if (!file.isOpen()) return out;
  std::array<uint8_t, 4096> chunk{};
  while (out.size() < limit) {
    const std::ptrdiff_t n =
        file.readFull(std::span<uint8_t>(chunk).first(std::min(chunk.size(), limit - out.size())));
    // A read error ends the loop too, and the chunks gathered before it are still returned.
    if (n <= 0) break;
    out.insert(out.end(), chunk.begin(), chunk.begin() + n);
    if (static_cast<std::size_t>(n) < chunk.size()) break;
  }
  return out;
}

}  // namespace pkit
