// The one reader of the vector files in tests/data. Two layouts exist:
//  - blocks: "[section]" lines (anything after the ']' is a note), then blank-line-separated
//    blocks of "Key = Value" lines (spaces around '=' are trimmed; "Key =" is an empty value);
//  - lines: one record per line, "KIND word word ...", whose words the test names per kind (a
//    last name ending in "..." takes the rest of the line as written, spaces included).
// '#' lines are comments in both, unless a line layout declares a kind that starts with '#'.
// Expected failures are data too: a record's "Error" field holds the result or exception the
// input must give. Tests take every count from the file and only check that it is not zero.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace pkit::test {

struct Vector {
  std::string where;    // "file:line" of the record's first line
  std::string section;  // the [section], or the kind of a line record
  std::map<std::string, std::string> fields;
  std::vector<std::string> words;  // a line record's words after its kind, in order

  bool has(const std::string& name) const { return fields.count(name) != 0; }
  const std::string& at(const std::string& name) const {
    const auto it = fields.find(name);
    if (it == fields.end()) throw std::runtime_error(where + ": no field " + name);
    return it->second;
  }
  std::string get(const std::string& name, const std::string& fallback) const {
    return has(name) ? at(name) : fallback;
  }
  Bytes hex(const std::string& name) const { return fromHex(at(name)); }
  int number(const std::string& name) const { return std::stoi(at(name), nullptr, 0); }
  // The failure this input must give (its "Error" field), or "" when it must succeed.
  std::string expectedError() const { return get("Error", ""); }
  bool expectsFailure() const { return has("Error"); }
};

class VectorFile {
 public:
  // Column names of each kind of a line file; kind "" takes lines that match no other kind.
  using Columns = std::map<std::string, std::vector<std::string>>;

  static VectorFile blocks(const std::string& name) {
    VectorFile f(name);
    std::string section;
    Vector cur;
    int lineNo = 0;
    auto flush = [&] {
      if (!cur.fields.empty()) f.all_.push_back(std::move(cur));
      cur = Vector{};
    };
    for (std::string line; std::getline(f.in_, line);) {
      ++lineNo;
      trimRight(line);
      if (line.empty()) {
        flush();
      } else if (line[0] == '#') {
        continue;
      } else if (line[0] == '[') {
        flush();
        section = line.substr(1, line.find(']') - 1);
      } else {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        if (cur.fields.empty()) {
          cur.where = name + ":" + std::to_string(lineNo);
          cur.section = section;
        }
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        trimRight(key);
        value.erase(0, value.find_first_not_of(' '));
        cur.fields[key] = value;
      }
    }
    flush();
    return f;
  }

  static VectorFile lines(const std::string& name, const Columns& columns) {
    VectorFile f(name);
    int lineNo = 0;
    for (std::string line; std::getline(f.in_, line);) {
      ++lineNo;
      std::vector<std::string> words;
      std::istringstream in(line);
      for (std::string w; in >> w;) words.push_back(w);
      if (words.empty()) continue;
      const auto [kind, kindWords] = matchKind(columns, words);
      if (kindWords == 0 && (words[0][0] == '#' || !columns.count(""))) continue;
      Vector v;
      v.where = name + ":" + std::to_string(lineNo);
      v.section = kind;
      v.words.assign(words.begin() + static_cast<std::ptrdiff_t>(kindWords), words.end());
      const std::vector<std::string>& names = columns.at(kind);
      for (std::size_t i = 0; i < names.size() && i < v.words.size(); ++i) {
        if (i + 1 == names.size() && names[i].ends_with("...")) {
          v.fields[names[i].substr(0, names[i].size() - 3)] = restFrom(line, kindWords + i);
          break;
        }
        v.fields[names[i]] = v.words[i];
      }
      f.all_.push_back(std::move(v));
    }
    return f;
  }

  // A flat "key = value" fixture file as one map (later blocks winning), without its "Source"
  // provenance line.
  static std::map<std::string, std::string> keyValues(const std::string& name) {
    std::map<std::string, std::string> out = blocks(name).merged();
    out.erase("Source");
    return out;
  }

  const std::vector<Vector>& all() const { return all_; }
  std::vector<Vector> section(std::string_view name) const {
    std::vector<Vector> out;
    for (const Vector& v : all_)
      if (v.section == name) out.push_back(v);
    return out;
  }
  // The one record of a section (files of named constants).
  const Vector& only(std::string_view name) const {
    const Vector* found = nullptr;
    for (const Vector& v : all_)
      if (v.section == name) {
        if (found != nullptr)
          throw std::runtime_error(name_ + ": more than one " + std::string(name));
        found = &v;
      }
    if (found == nullptr) throw std::runtime_error(name_ + ": no " + std::string(name));
    return *found;
  }
  // Every field of every block, later blocks winning (flat "key = value" fixture files).
  std::map<std::string, std::string> merged() const {
    std::map<std::string, std::string> out;
    for (const Vector& v : all_)
      for (const auto& [k, value] : v.fields) out[k] = value;
    return out;
  }

  // Runs body on every record of the section (all records for "") with the record's place as
  // the trace, and fails when there was none; returns how many ran.
  template <typename Body>
  std::size_t forEach(std::string_view name, Body&& body) const {
    std::size_t n = 0;
    for (const Vector& v : all_) {
      if (!name.empty() && v.section != name) continue;
      SCOPED_TRACE(v.where);
      body(v);
      ++n;
    }
    EXPECT_GT(n, 0u) << name_ << " has no [" << name << "] vectors";
    return n;
  }

 private:
  explicit VectorFile(const std::string& name) : name_(name), in_(dataPath(name)) {
    EXPECT_TRUE(in_.good()) << name << " missing";
  }

  static void trimRight(std::string& s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
  }

  // The line from its word number n on, as written.
  static std::string restFrom(const std::string& line, std::size_t n) {
    std::size_t pos = line.find_first_not_of(' ');
    for (std::size_t i = 0; i < n && pos != std::string::npos; ++i)
      pos = line.find_first_not_of(' ', line.find(' ', pos));
    return pos == std::string::npos ? std::string() : line.substr(pos);
  }

  // The longest declared kind whose words start the line.
  static std::pair<std::string, std::size_t> matchKind(const Columns& columns,
                                                       const std::vector<std::string>& words) {
    std::string best;
    std::size_t bestWords = 0;
    for (const auto& [kind, names] : columns) {
      (void)names;
      if (kind.empty()) continue;
      std::istringstream in(kind);
      std::size_t n = 0;
      bool match = true;
      for (std::string w; in >> w; ++n)
        if (n >= words.size() || words[n] != w) match = false;
      if (match && n > bestWords) {
        best = kind;
        bestWords = n;
      }
    }
    return {best, bestWords};
  }

  std::string name_;
  std::ifstream in_;
  std::vector<Vector> all_;
};

// The DER fixtures of tests/data/name_fixtures.txt, key to bytes, read once.
inline const std::map<std::string, Bytes>& nameFixtures() {
  static const std::map<std::string, Bytes> all = [] {
    std::map<std::string, Bytes> m;
    for (const auto& [key, value] : VectorFile::blocks("name_fixtures.txt").merged())
      if (key != "Source") m[key] = fromHex(value);
    return m;
  }();
  return all;
}

inline const Bytes& nameFixture(const std::string& key) {
  const auto it = nameFixtures().find(key);
  if (it == nameFixtures().end()) throw std::runtime_error("missing fixture " + key);
  return it->second;
}

}  // namespace pkit::test
