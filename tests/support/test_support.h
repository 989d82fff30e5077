// Helpers shared by the test suites: hex conversion, the readers of the tests/data vector files,
// a time-zone guard and an exception-message check. Header-only; tests only.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <initializer_list>
#include <map>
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

// The "key = value" lines of a flat fixture file (tests/data/name_fixtures.txt,
// dstu4145_example.txt, dstu_keygen_fixture.txt); blank lines, '#' comments and the "Source"
// provenance lines are skipped.
inline std::map<std::string, std::string> readKeyValues(const std::string& name) {
  std::map<std::string, std::string> values;
  std::ifstream in(dataPath(name));
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#' || line.starts_with("Source")) continue;
    const auto eq = line.find(" = ");
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 3);
  }
  return values;
}

// The DER fixtures of tests/data/name_fixtures.txt, key to bytes, read once.
inline const std::map<std::string, Bytes>& nameFixtures() {
  static const std::map<std::string, Bytes> all = [] {
    std::map<std::string, Bytes> m;
    for (const auto& [key, value] : readKeyValues("name_fixtures.txt")) m[key] = fromHex(value);
    return m;
  }();
  return all;
}

inline const Bytes& nameFixture(const std::string& key) {
  const auto it = nameFixtures().find(key);
  if (it == nameFixtures().end()) throw std::runtime_error("missing fixture " + key);
  return it->second;
}

// One block of a sectioned vector file: the "Name = value" lines up to the next blank line.
struct VectorBlock {
  std::string section;
  std::map<std::string, std::string> fields;
  bool has(const std::string& name) const { return fields.count(name) != 0; }
  Bytes hex(const std::string& name) const { return fromHex(fields.at(name)); }
};

// Reads the blank-line-separated "Name = value" blocks under "[section]" headers
// (tests/data/gost28147.txt, gost34311.txt, pbkdf_gost.txt); "Name =" alone is an empty value.
inline std::vector<VectorBlock> readVectorBlocks(const std::string& name) {
  std::ifstream in(dataPath(name));
  EXPECT_TRUE(in.good()) << name;
  std::vector<VectorBlock> out;
  std::string line, section;
  VectorBlock cur;
  auto flush = [&] {
    if (!cur.fields.empty()) out.push_back(cur);
    cur = VectorBlock{section, {}};
  };
  while (std::getline(in, line)) {
    if (line.empty()) {
      flush();
    } else if (line[0] == '#') {
      continue;
    } else if (line[0] == '[') {
      flush();
      section = line.substr(1, line.find(']') - 1);
      cur.section = section;
    } else {
      const auto eq = line.find(" = ");
      if (eq == std::string::npos) {
        const auto bare = line.find(" =");
        if (bare != std::string::npos) cur.fields[line.substr(0, bare)] = "";
        continue;
      }
      cur.fields[line.substr(0, eq)] = line.substr(eq + 3);
    }
  }
  flush();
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
