#pragma once
// Wiping of secrets: key material, expanded tables, passwords and generator state are cleared
// before their memory is released, in a way the optimiser cannot drop.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace pkit {

void secureWipe(void* data, std::size_t size) noexcept;

// Clears the 32 AVX-512 vector registers, which vector kernels leave holding secret values.
// Only for callers that have found AVX-512F on the CPU; does nothing on other targets.
void wipeVectorRegisters() noexcept;

template <typename T>
void secureWipe(std::span<T> data) noexcept {
  secureWipe(data.data(), data.size_bytes());
}

// Clears the whole capacity of a vector (not only its size) and empties it.
template <typename T>
void secureWipe(std::vector<T>& v) noexcept {
  secureWipe(v.data(), v.capacity() * sizeof(T));
  v.clear();
}

// An owning byte buffer for secrets: wipes its contents when it is destroyed, resized smaller
// or reassigned. Growth goes through a fresh allocation so no stale copy is left behind.
class SecureBytes {
public:
  SecureBytes() = default;
  explicit SecureBytes(std::size_t size) : bytes_(size) {}
  explicit SecureBytes(std::span<const uint8_t> data) : bytes_(data.begin(), data.end()) {}
  SecureBytes(const SecureBytes& other) : bytes_(other.bytes_) {}
  SecureBytes(SecureBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {}
  SecureBytes& operator=(const SecureBytes& other);
  SecureBytes& operator=(SecureBytes&& other) noexcept;
  ~SecureBytes() { secureWipe(bytes_); }

  uint8_t* data() noexcept { return bytes_.data(); }
  const uint8_t* data() const noexcept { return bytes_.data(); }
  std::size_t size() const noexcept { return bytes_.size(); }
  bool empty() const noexcept { return bytes_.empty(); }
  uint8_t& operator[](std::size_t i) noexcept { return bytes_[i]; }
  const uint8_t& operator[](std::size_t i) const noexcept { return bytes_[i]; }
  std::span<uint8_t> span() noexcept { return bytes_; }
  std::span<const uint8_t> span() const noexcept { return bytes_; }
  operator std::span<const uint8_t>() const noexcept { return bytes_; }

  void resize(std::size_t size);
  void assign(std::span<const uint8_t> data);
  void append(std::span<const uint8_t> data);
  void clear() noexcept { secureWipe(bytes_); }

private:
  std::vector<uint8_t> bytes_;
};

// A password or other secret text: its characters are wiped when it is destroyed or
// reassigned. Built once from its source and passed by reference, so no stale copy is left.
class SecureText {
public:
  SecureText() = default;
  explicit SecureText(std::u16string_view text) : text_(text) {}
  // Takes over a freshly built text; the characters a short text leaves in the source's own
  // buffer are wiped there.
  template <typename S, std::enable_if_t<std::is_same_v<S, std::u16string>, int> = 0>
  explicit SecureText(S&& text) noexcept : text_(std::move(text)) {
    secureWipe(text.data(), text.capacity() * sizeof(char16_t));
    text.clear();
  }
  SecureText(const SecureText& other) : text_(other.text_) {}
  SecureText(SecureText&& other) noexcept : text_(std::move(other.text_)) { other.clear(); }
  SecureText& operator=(const SecureText& other) {
    if (this != &other) {
      clear();
      text_ = other.text_;
    }
    return *this;
  }
  SecureText& operator=(SecureText&& other) noexcept {
    if (this != &other) {
      clear();
      text_ = std::move(other.text_);
      other.clear();
    }
    return *this;
  }
  ~SecureText() { clear(); }

  const std::u16string& str() const noexcept { return text_; }
  std::u16string_view view() const noexcept { return text_; }
  std::size_t size() const noexcept { return text_.size(); }
  bool empty() const noexcept { return text_.empty(); }
  char16_t operator[](std::size_t i) const noexcept { return text_[i]; }
  void clear() noexcept {
    secureWipe(text_.data(), text_.capacity() * sizeof(char16_t));
    text_.clear();
  }

private:
  std::u16string text_;
};

}  // namespace pkit
