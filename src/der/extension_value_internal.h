#pragma once
// The extnValue OCTET STRING the typed extensions read and write their structures in. Shared by
// the extension modules only.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "der/builder.h"
#include "der/codec_helpers.h"
#include "der/reader.h"

namespace pkit::der {

// Values written with the builder may take any length form; what it writes for a value of any
// realistic size (up to four length bytes) is read back.
inline constexpr unsigned kValueLengthBytes = 4;

// The extnValue whose tag is at start: 04, its length, content inside bytes.
inline bool takeExtnValue(std::span<const uint8_t> bytes, std::size_t start, DerElement& value) {
  DerReader r(bytes);
  return r.seek(start) && takeElement(r, kTagOctetString, value, kValueLengthBytes);
}

// Moves past a header of the expected tag without taking the element: the content is read on
// by the same reader, up to the end of the enclosing OCTET STRING.
inline bool skipHeader(DerReader& r, uint8_t expected) {
  const std::size_t begin = r.position();
  std::size_t len = 0;
  if (r.expectByte(expected) && r.readLength(len, kValueLengthBytes)) return true;
  (void)r.seek(begin);  // back to a position already read: cannot fail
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

}  // namespace pkit::der
