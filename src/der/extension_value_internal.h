#pragma once
// The extnValue OCTET STRING the typed extensions read and write their structures in. Shared by
// the extension modules only.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "der/builder.h"
#include "der/codec_helpers.h"
#include "der/reader.h"

namespace pkit::der {

// The extnValue whose tag is at start: 04, a short, 0x81 or 0x82 length, content inside bytes.
inline bool takeExtnValue(std::span<const uint8_t> bytes, std::size_t start, DerElement& value) {
  DerReader r(bytes);
  return r.seek(start) && takeElement(r, kTagOctetString, value);
}

// Moves past a header of the expected tag without taking the element: the content is read on
// by the same reader, up to the end of the enclosing OCTET STRING.
inline bool skipHeader(DerReader& r, uint8_t expected) {
  const std::size_t begin = r.position();
  std::size_t len = 0;
  if (r.expectByte(expected) && r.readLength(len)) return true;
  r.seek(begin);
  return false;
}

// An extnValue OCTET STRING around what body writes; false (out untouched) when the builder
// refused something.
template <typename Body>
[[nodiscard]] bool buildExtnValue(std::vector<uint8_t>& out, Body&& body) {
  DerBuilder b;
  b.element(kTagOctetString, [&] { body(b); });
  return b.finish(out);
}

// Two upper-case hexadecimal digits and a blank per byte.
inline std::u16string hexBytesText(std::span<const uint8_t> bytes) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string text;
  for (uint8_t b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 15]);
    text.push_back(u' ');
  }
  return text;
}

}  // namespace pkit::der
