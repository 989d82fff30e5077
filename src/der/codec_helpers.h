#pragma once
// Small mechanics the DER codecs share: placing bytes, headers and whole elements in a growing
// output, and taking one element (tag, length, content) through a DerReader. Which tags and
// length forms a codec accepts stays its own decision: the readers take the longest long form
// as a parameter, as DerReader::readLength does, and codecs with other quirks read their own
// headers.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "der/reader.h"

namespace pkit::der {

// Grows out so that n bytes fit at start; returns a pointer to them.
uint8_t* room(std::vector<uint8_t>& out, std::size_t start, std::size_t n);
// Copies bytes to start, growing out; returns how many were copied.
std::size_t putBytes(std::vector<uint8_t>& out, std::size_t start, std::span<const uint8_t> bytes);
// Tag and shortest length at start; returns the header size.
std::size_t putHeader(uint8_t tag, std::size_t length, std::vector<uint8_t>& out,
                      std::size_t start);
// Tag, shortest length and content at start; returns the bytes written.
std::size_t writeElement(uint8_t tag, std::span<const uint8_t> content, std::vector<uint8_t>& out,
                         std::size_t start);
// The same at the end of to.
void appendElement(std::vector<uint8_t>& to, uint8_t tag, std::span<const uint8_t> content);

struct DerElement {
  uint8_t tag = 0;
  std::span<const uint8_t> whole;    // tag, length and content
  std::span<const uint8_t> content;  // content only
};

// The element at the reader's position: any tag, a length in the short form or a long form of
// up to maxLongBytes bytes, and content lying inside the reader's bytes. On failure the reader
// stays where it was.
bool takeElement(DerReader& r, DerElement& e, unsigned maxLongBytes = 2);
// The same, only when the tag is the expected one.
bool takeElement(DerReader& r, uint8_t expected, DerElement& e, unsigned maxLongBytes = 2);
// An element of the expected tag; content becomes a reader over its content alone.
bool takeHeader(DerReader& r, uint8_t expected, DerReader& content, unsigned maxLongBytes = 2);
// The content of the SEQUENCE whose tag is at start.
bool openSequence(std::span<const uint8_t> bytes, std::size_t start, DerReader& content,
                  unsigned maxLongBytes = 2);

}  // namespace pkit::der
