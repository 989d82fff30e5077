#include <array>

#include "der/extension_value_internal.h"
#include "der/key_usage_extensions_internal.h"
#include "der/primitives.h"

namespace pkit::der {

std::vector<uint8_t> encodeKeyUsageValue(uint16_t flags) {
  const uint8_t low = static_cast<uint8_t>(flags & 0xFF);
  std::array<uint8_t, 2> bits{low, 0x80};
  std::size_t used = 1;
  uint8_t unused = 0;
  if ((flags & kKeyUsageDecipherOnly) != 0) {
    used = 2;
    unused = 7;
  } else if (low != 0) {
    // The lowest set mask bit is the highest-numbered flag.
    while (((low >> unused) & 1) == 0) ++unused;
  }
  std::vector<uint8_t> value;
  const bool ok = buildExtnValue(
      value, [&](DerBuilder& b) { b.addBitString(std::span(bits).first(used), unused); });
  if (!ok) value.clear();
  return value;
}

bool decodeKeyUsageValue(std::span<const uint8_t> bytes, std::size_t start,
                         std::vector<uint8_t>& value, uint16_t& flags) {
  DerElement outer;
  if (!takeExtnValue(bytes, start, outer)) return false;
  DerReader r(outer.content);
  DerElement bitString;
  if (!takeElement(r, kTagBitString, bitString) || bitString.content.empty()) return false;
  const uint8_t unused = bitString.content[0];
  const std::span<const uint8_t> bits = bitString.content.subspan(1);
  if (unused > 7 || (bits.empty() && unused != 0)) return false;
  uint16_t read = 0;
  for (unsigned bit = 0; bit < 9 && bit / 8 < bits.size(); ++bit) {
    uint8_t byte = bits[bit / 8];
    if (bit / 8 + 1 == bits.size()) byte = static_cast<uint8_t>(byte & (0xFF << unused));
    if ((byte & (0x80 >> (bit % 8))) != 0) read = static_cast<uint16_t>(read | (1u << bit));
  }
  value.assign(outer.whole.begin(), outer.whole.end());
  flags = read;
  return true;
}

bool encodeExtKeyUsageValue(const std::vector<std::string>& oids, std::vector<uint8_t>& value) {
  if (oids.empty()) {
    value.clear();
    return true;
  }
  return buildExtnValue(value, [&](DerBuilder& b) {
    b.element(kTagSequence, [&] {
      for (const std::string& oid : oids) b.addOid(oid);
    });
  });
}

bool decodeExtKeyUsageValue(std::span<const uint8_t> bytes, std::size_t start,
                            std::vector<uint8_t>& value, std::vector<std::string>& oids) {
  DerElement outer;
  if (!takeExtnValue(bytes, start, outer)) return false;
  DerReader r(outer.content);
  // The purposes are read up to the end of the OCTET STRING; the SEQUENCE length only has to fit.
  if (!skipHeader(r, kTagSequence)) return false;
  std::vector<std::string> read;
  while (!r.atEnd()) {
    DerElement e;
    std::string oid;
    if (!takeElement(r, e) || decodeOID(e.whole, oid, 0) != 0) return false;
    read.push_back(std::move(oid));
  }
  value.assign(outer.whole.begin(), outer.whole.end());
  oids = std::move(read);
  return true;
}

}  // namespace pkit::der
