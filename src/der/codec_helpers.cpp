#include "der/codec_helpers.h"

#include <algorithm>

#include "der/primitives.h"

namespace pkit::der {

uint8_t* room(std::vector<uint8_t>& out, std::size_t start, std::size_t n) {
  if (out.size() < start + n) out.resize(start + n);
  return out.data() + start;
}

std::size_t putBytes(std::vector<uint8_t>& out, std::size_t start, std::span<const uint8_t> bytes) {
  if (!bytes.empty()) std::copy(bytes.begin(), bytes.end(), room(out, start, bytes.size()));
  return bytes.size();
}

std::size_t putHeader(uint8_t tag, std::size_t length, std::vector<uint8_t>& out,
                      std::size_t start) {
  *room(out, start, 1) = tag;
  return 1 + writeLength(length, out, start + 1);
}

std::size_t writeElement(uint8_t tag, std::span<const uint8_t> content, std::vector<uint8_t>& out,
                         std::size_t start) {
  const std::size_t header = putHeader(tag, content.size(), out, start);
  return header + putBytes(out, start + header, content);
}

void appendElement(std::vector<uint8_t>& to, uint8_t tag, std::span<const uint8_t> content) {
  writeElement(tag, content, to, to.size());
}

bool takeElement(DerReader& r, DerElement& e, unsigned maxLongBytes) {
  const std::size_t begin = r.position();
  std::size_t len = 0;
  if (!r.readByte(e.tag) || !r.readLength(len, maxLongBytes) || !r.readBytes(len, e.content)) {
    r.seek(begin);
    return false;
  }
  e.whole = r.data().subspan(begin, r.position() - begin);
  return true;
}

bool takeElement(DerReader& r, uint8_t expected, DerElement& e, unsigned maxLongBytes) {
  uint8_t tag = 0;
  return r.peek(tag) && tag == expected && takeElement(r, e, maxLongBytes);
}

bool takeHeader(DerReader& r, uint8_t expected, DerReader& content, unsigned maxLongBytes) {
  DerElement e;
  if (!takeElement(r, expected, e, maxLongBytes)) return false;
  content = DerReader(e.content);
  return true;
}

bool openSequence(std::span<const uint8_t> bytes, std::size_t start, DerReader& content,
                  unsigned maxLongBytes) {
  DerReader r(bytes);
  return r.seek(start) && takeHeader(r, kTagSequence, content, maxLongBytes);
}

}  // namespace pkit::der
