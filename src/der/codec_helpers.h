#pragma once
// Small mechanics the DER readers share: taking one element (tag, length, content) through a
// DerReader (writing is DerBuilder's alone). Which tags and length forms a codec accepts stays
// its own decision: the readers take the longest long form as a parameter, and codecs with
// other quirks pass their own LengthLimits to DerReader::readLength.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "der/reader.h"

namespace pkit::der {

struct DerElement {
  uint8_t tag = 0;
  std::span<const uint8_t> whole;    // tag, length and content
  std::span<const uint8_t> content;  // content only
};

// The element at the reader's position: any tag, a length in the short form or a long form of
// up to maxLongBytes bytes, and content lying inside the reader's bytes. On failure the reader
// stays where it was.
[[nodiscard]] bool takeElement(DerReader& r, DerElement& e, unsigned maxLongBytes = 2);
// The same, only when the tag is the expected one.
[[nodiscard]] bool takeElement(DerReader& r, uint8_t expected, DerElement& e,
                               unsigned maxLongBytes = 2);
// An element of the expected tag; content becomes a reader over its content alone.
[[nodiscard]] bool takeHeader(DerReader& r, uint8_t expected, DerReader& content,
                              unsigned maxLongBytes = 2);
// The content of the SEQUENCE whose tag is at start.
[[nodiscard]] bool openSequence(std::span<const uint8_t> bytes, std::size_t start,
                                DerReader& content, unsigned maxLongBytes = 2);

// The first count bytes a writer reported in out, never more than out holds.
std::span<const uint8_t> written(const std::vector<uint8_t>& out, int32_t count);
// A whole element with its tag replaced (length and content as they stand); empty when the
// element cannot be rewritten.
std::vector<uint8_t> retagged(std::span<const uint8_t> element, uint8_t tag);

}  // namespace pkit::der
