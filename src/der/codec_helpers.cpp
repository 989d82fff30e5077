/*
 * Steps a DerReader over one tag-length-content element at a time and hands out spans into the
 * reader's own bytes, so nothing is copied and the source buffer must outlive the results.
 * openSequence and takeHeader both end in takeElement, which does the reading and the rollback.
 */
#include "der/codec_helpers.h"

#include <algorithm>

#include "der/builder.h"
#include "der/primitives.h"

namespace pkit::der {

bool takeElement(DerReader& r, DerElement& e, unsigned maxLongBytes) {
  const std::size_t begin = r.position();
  std::size_t len = 0;
  if (!r.readByte(e.tag) || !r.readLength(len, maxLongBytes) || !r.readBytes(len, e.content)) {
    (void)r.seek(begin);  // back to a position already read: cannot fail
    return false;
  }
  // Measured from begin, so the header is included: for 30 03 and three content bytes, whole has 5
  // bytes and content 3.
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

// A negative count becomes 0 before the cast, which would otherwise turn -1 into a huge size.
std::span<const uint8_t> written(const std::vector<uint8_t>& out, int32_t count) {
  return std::span<const uint8_t>(out).first(
      std::min(out.size(), static_cast<std::size_t>(std::max(count, 0))));
}

std::vector<uint8_t> retagged(std::span<const uint8_t> element, uint8_t tag) {
  DerBuilder b;
  b.addRetagged(tag, element);
  std::vector<uint8_t> out;
  if (!b.finish(out)) out.clear();
  return out;
}

}  // namespace pkit::der
