// Helpers shared by the test suites: hex conversion, a time-zone guard and an exception-message
// check (the vector files are read by support/vector_file.h). Header-only; tests only.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pkit::test {

using Bytes = std::vector<uint8_t>;

// The full path of a file in tests/data.
inline std::string dataPath(const std::string& name) {
  return std::string(PKIT_TEST_DATA) + "/" + name;
}

// Bytes of a hex text, two digits a byte, either case; any other character (spaces between the
// bytes) is skipped, and a lone last digit is dropped.
inline Bytes fromHex(std::string_view text) {
  Bytes out;
  int nibble = -1;
  for (char c : text) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (v < 0) continue;
    if (nibble < 0) {
      nibble = v;
    } else {
      out.push_back(static_cast<uint8_t>(nibble * 16 + v));
      nibble = -1;
    }
  }
  return out;
}

// Lower-case hex, byte 0 first.
inline std::string toHex(std::span<const uint8_t> bytes) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t b : bytes) {
    s.push_back(digits[b >> 4]);
    s.push_back(digits[b & 15]);
  }
  return s;
}

// Concatenation byte by byte (vector::insert trips a false -Warray-bounds in g++ 12).
inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts)
    for (uint8_t b : part) out.push_back(b);
  return out;
}

// Pins the process's time zone for one test and puts the previous one back afterwards.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

// Expects f to throw an E whose message is exactly `message`.
template <typename E, typename F>
void expectMessage(F&& f, const char* message) {
  try {
    f();
    ADD_FAILURE() << "no exception, expected " << message;
  } catch (const E& e) {
    EXPECT_STREQ(e.what(), message);
  }
}

// The bytes a getEncoded(out, count, 0) writer produces, cut to the count it reports.
template <typename T>
Bytes getEncodedOf(const T& value) {
  Bytes out;
  int32_t count = -1;
  value.getEncoded(out, count, 0);
  out.resize(static_cast<std::size_t>(count));
  return out;
}

}  // namespace pkit::test
