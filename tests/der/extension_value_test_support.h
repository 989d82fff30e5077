// Shared by the extension suites: the OpenSSL fixtures and the truncation and inflated-length
// sweep. Tests only.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/vector_file.h"

namespace pkit::der::test_ext {

using pkit::test::Bytes;

// The extnValues of tests/data/extension_value_fixtures.txt, key to bytes, read once.
inline const Bytes& extensionFixture(const std::string& key) {
  static const std::map<std::string, Bytes> all = [] {
    std::map<std::string, Bytes> m;
    for (const auto& [k, v] : pkit::test::VectorFile::keyValues("extension_value_fixtures.txt"))
      m[k] = pkit::test::fromHex(v);
    return m;
  }();
  const auto it = all.find(key);
  if (it == all.end()) throw std::runtime_error("missing fixture " + key);
  return it->second;
}

struct LengthField {
  std::size_t at;     // first byte of the length value
  std::size_t bytes;  // 1, or 1-2 after a 0x81/0x82 byte
  std::size_t depth;  // 0 for the extnValue itself
  bool belowName;     // inside a directory name's Name, whose faults the names reader keeps
};

// Every length field of the extnValue and of the constructed elements inside it.
inline std::vector<LengthField> lengthFields(const Bytes& der) {
  std::vector<LengthField> out;
  std::function<void(std::size_t, std::size_t, std::size_t, bool)> visit =
      [&](std::size_t pos, std::size_t end, std::size_t depth, bool belowName) {
        while (pos + 2 <= end) {
          const uint8_t tag = der[pos];
          const uint8_t first = der[pos + 1];
          std::size_t header = 2, len = first, lenAt = pos + 1, lenBytes = 1;
          if (first == 0x81 || first == 0x82) {
            lenBytes = first & 0x7F;
            lenAt = pos + 2;
            header = 2 + lenBytes;
            len = 0;
            for (std::size_t i = 0; i < lenBytes && lenAt + i < end; ++i)
              len = (len << 8) | der[lenAt + i];
          }
          out.push_back({lenAt, lenBytes, depth, belowName});
          if ((tag & 0x20) != 0 || depth == 0)
            visit(pos + header, std::min(end, pos + header + len), depth + 1,
                  belowName || tag == 0xA4);
          pos += header + len;
        }
      };
  visit(0, der.size(), 0, false);
  return out;
}

// decode: true when the bytes decode, false on the documented refusal; anything else it throws
// fails the test. Every prefix must be refused, and every length made to run one byte past the
// input must be refused where mustFail says the reader walks it.
inline void sweep(const Bytes& der, const std::function<bool(const Bytes&)>& decode,
                  const std::function<bool(const LengthField&)>& mustFail) {
  EXPECT_TRUE(decode(der));
  for (std::size_t n = 0; n < der.size(); ++n) {
    const Bytes cut(der.begin(), der.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(decode(cut)) << "prefix of " << n << " bytes";
  }
  std::size_t checked = 0;
  for (const LengthField& f : lengthFields(der)) {
    Bytes inflated = der;
    const std::size_t past = der.size() - (f.at + f.bytes) + 1;
    const std::size_t max = f.bytes == 1 && der[f.at] < 0x80 ? 0x7F : f.bytes == 1 ? 0xFF : 0xFFFF;
    const std::size_t value = std::min(past, max);
    for (std::size_t i = 0; i < f.bytes; ++i)
      inflated[f.at + i] = static_cast<uint8_t>(value >> (8 * (f.bytes - 1 - i)));
    const bool ok = decode(inflated);  // stays inside the input either way
    if (value == past && mustFail(f)) {
      EXPECT_FALSE(ok) << "length at " << f.at;
      ++checked;
    }
  }
  EXPECT_GE(checked, 1u);
}

// Readers that walk every element they meet, names apart.
inline bool walksAll(const LengthField& f) {
  return !f.belowName;
}
// Readers that only walk the extnValue itself.
inline bool walksValueOnly(const LengthField& f) {
  return f.depth == 0;
}

}  // namespace pkit::der::test_ext
