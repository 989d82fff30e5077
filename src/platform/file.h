#pragma once
// Reading files: a file opened read-only that is read in pieces, and the first bytes of a file.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pkit {

// A file opened for reading (path in UTF-8); closed when the object goes.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::string& path) noexcept;
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  bool isOpen() const noexcept { return fd_ >= 0; }
  // Fills out as far as the file goes (interrupted and short reads are resumed): the bytes
  // read, fewer than out.size() only at the end of the file, or -1 on a read error.
  [[nodiscard]] std::ptrdiff_t readFull(std::span<uint8_t> out) noexcept;

 private:
  int fd_ = -1;
};

// At most limit bytes from the start of a file; nothing when it cannot be read.
std::vector<uint8_t> readFilePrefix(const char* path, std::size_t limit);

}  // namespace pkit
