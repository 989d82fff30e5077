#pragma once
// The comma-separated option lists of the timing probes.
#include <sstream>
#include <string>
#include <vector>

namespace pkit::timing {

inline std::vector<std::string> parseWords(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(item);
  return out;
}

}  // namespace pkit::timing
