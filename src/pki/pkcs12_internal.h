#pragma once
// What the PKCS#12 modules share among themselves and with their tests: the one refusal of
// their readers and the bounded element steps they read with.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "der/codec_helpers.h"
#include "der/reader.h"
#include "pki/content_info.h"

namespace pkit::pkcs12 {

// The longest length form the readers take: 0x84 and four bytes.
inline constexpr unsigned kMaxLengthBytes = 4;

[[noreturn]] inline void malformed() {
  throw cmsexception("Invalid coding");
}

// The element of the expected tag at r, inside r's bytes; anything else is malformed().
inline der::DerElement take(der::DerReader& r, uint8_t tag) {
  der::DerElement e;
  if (!der::takeElement(r, tag, e, kMaxLengthBytes)) malformed();
  return e;
}
// The same, as a reader over the content alone.
inline der::DerReader enter(der::DerReader& r, uint8_t tag) {
  return der::DerReader(take(r, tag).content);
}
// An OBJECT IDENTIFIER element at r as dotted text.
std::string takeOid(der::DerReader& r);
// The reader must have used up its bytes.
inline void expectEnd(const der::DerReader& r) {
  if (!r.atEnd()) malformed();
}
// The element whose tag is at pos of in: the reader over in moved to it.
inline der::DerReader at(std::span<const uint8_t> in, std::size_t pos) {
  der::DerReader r(in);
  if (!r.seek(pos)) malformed();
  return r;
}

}  // namespace pkit::pkcs12
