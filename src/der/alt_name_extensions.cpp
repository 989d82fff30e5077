#include "der/alt_name_extensions_internal.h"
#include "der/extension_value_internal.h"

namespace pkit::der {

std::vector<uint8_t> encodeAltNameValue(const Tgeneralnames& names) {
  std::vector<uint8_t> list;
  int32_t n = 0;
  names.getencoded(list, n, 0);
  list.resize(static_cast<std::size_t>(n));
  std::vector<uint8_t> value;
  if (!buildExtnValue(value, [&](DerBuilder& b) { b.addRaw(list); })) value.clear();
  return value;
}

bool decodeAltNameValue(std::span<const uint8_t> bytes, std::size_t start,
                        std::vector<uint8_t>& value, Tgeneralnames& names) {
  DerElement outer;
  if (!takeExtnValue(bytes, start, outer)) return false;
  Tgeneralnames read(outer.content, 0);
  value.assign(outer.whole.begin(), outer.whole.end());
  names = std::move(read);
  return true;
}

}  // namespace pkit::der
