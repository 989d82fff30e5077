/*
 * Each reader sets a bounded reader at the caller's position, steps down through SEQUENCE, OID and
 * SET, and raises cmsexception through malformed() at the first element that does not fit. On the
 * writing side addTo appends to a builder the caller owns, so an attribute can be nested in a bag,
 * while encode runs the same addTo on a builder of its own and places the result in a buffer. The
 * header reader, the wrapper and getlocalkeyid raise nothing of their own and report a refusal as
 * false.
 */
#include "pki/pkcs12_attributes.h"

#include <cstring>
#include <limits>

#include "der/primitives.h"
#include "pki/pkcs12_internal.h"

namespace pkit {

namespace pkcs12 {

// decodeOID starts at the tag, so it gets the whole element and not just the content; its nonzero
// result becomes the same refusal as a wrong tag.
std::string takeOid(der::DerReader& r) {
  const der::DerElement e = take(r, der::kTagOid);
  std::string oid;
  if (der::decodeOID(e.whole, oid, 0) != 0) malformed();
  return oid;
}

}  // namespace pkcs12

using pkcs12::enter;
using pkcs12::expectEnd;
using pkcs12::malformed;

bool readtlvheader(std::span<const uint8_t> in, std::size_t pos, TlvHeader& header) {
  // withinInput is off because the content may lie past the end of in; maxLength keeps the later
  // cast to int32_t from wrapping.
  constexpr der::LengthLimits kHeaderLength{
      .maxLongBytes = 4,
      .indefinite = true,
      .withinInput = false,
      .maxLength = static_cast<uint64_t>(std::numeric_limits<int32_t>::max())};
  der::DerReader r(in);
  uint8_t tag = 0;
  uint64_t len = 0;
  if (!r.seek(pos) || !r.readByte(tag)) return false;
  const der::LengthRead rc = r.readLength(kHeaderLength, len);
  // The reader now stands behind the length bytes, so the distance from pos is the header size.
  // For 30 82 01 00 that gives headerlen 4 and contentlen 256; for 30 80 it gives 2 and -1.
  const int32_t headerlen = static_cast<int32_t>(r.position() - pos);
  if (rc == der::LengthRead::kIndefinite) {
    header = {tag, headerlen, -1};
    return true;
  }
  if (rc != der::LengthRead::kOk) return false;
  header = {tag, headerlen, static_cast<int32_t>(len)};
  return true;
}

bool wraptlv(std::vector<uint8_t>& buf, int32_t contentLen, std::size_t start, uint8_t tag,
             int32_t& count) {
  count = 0;
  // start is compared with the size first, since the unsigned subtraction after it would wrap for
  // a start past the end.
  if (contentLen < 0 || start > buf.size() ||
      buf.size() - start < static_cast<std::size_t>(contentLen))
    return false;
  const std::size_t len = static_cast<std::size_t>(contentLen);
  der::DerBuilder b;
  b.addHeader(tag, len);
  std::vector<uint8_t> header;
  if (!b.finish(header)) return false;
  // With 200 content bytes and tag 0x30 the header is 30 81 C8, so total is 203. Both refusals
  // come before buf is touched.
  const std::size_t total = header.size() + len;
  if (total > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) return false;
  if (buf.size() < start + total) buf.resize(start + total);
  // The content has to move before the header is written, or its first bytes would be lost; the
  // two ranges overlap, hence memmove.
  std::memmove(buf.data() + start + header.size(), buf.data() + start, len);
  std::memcpy(buf.data() + start, header.data(), header.size());
  count = static_cast<int32_t>(total);
  return true;
}

// "Ab" becomes 1E 04 00 41 00 62. A character outside the 16-bit range goes out as its two
// surrogate units.
void addBmpString(der::DerBuilder& b, std::u16string_view text) {
  b.open(der::kTagBmpString);
  for (char16_t c : text) {
    b.addByte(static_cast<uint8_t>(c >> 8));
    b.addByte(static_cast<uint8_t>(c & 0xFF));
  }
  b.close();
}

bool encodebmpstring(std::u16string_view text, std::vector<uint8_t>& out, std::size_t start,
                     int32_t& count) {
  der::DerBuilder b;
  addBmpString(b, text);
  return b.finishAt(out, start, count);
}

void decodebmpstring(std::span<const uint8_t> in, std::size_t pos, std::u16string& text) {
  der::DerReader r = pkcs12::at(in, pos);
  const der::DerElement e = pkcs12::take(r, der::kTagBmpString);
  std::u16string out;
  out.reserve(e.content.size() / 2);
  // Testing i + 1 also copes with empty content, where size() - 1 would wrap. The bytes 04 10 give
  // the unit 0x0410.
  for (std::size_t i = 0; i + 1 < e.content.size(); i += 2)
    out.push_back(static_cast<char16_t>(e.content[i] << 8 | e.content[i + 1]));
  text = std::move(out);
}

// ---- friendlyName ----

tfriendlynameattr::tfriendlynameattr(std::span<const uint8_t> der, std::size_t pos) {
  der::DerReader r = pkcs12::at(der, pos);
  der::DerReader attr = enter(r, der::kTagSequence);
  pkcs12::takeOid(attr);
  der::DerReader values = enter(attr, der::kTagSet);
  // Nothing may follow the SET, and the second expectEnd below allows exactly one value inside it.
  expectEnd(attr);
  const der::DerElement name = pkcs12::take(values, der::kTagBmpString);
  expectEnd(values);
  decodebmpstring(name.whole, 0, _friendlyname);
}

// The OID read by the constructor is not kept, so the friendlyName OID is written whatever the
// source held.
void tfriendlynameattr::addTo(der::DerBuilder& b) const {
  b.element(der::kTagSequence, [&] {
    b.addOid(kFriendlyNameOid);
    b.element(der::kTagSet, [&] { addBmpString(b, _friendlyname); });
  });
}

bool tfriendlynameattr::encode(std::vector<uint8_t>& out, std::size_t start, int32_t& count) const {
  der::DerBuilder b;
  addTo(b);
  return b.finishAt(out, start, count);
}

// ---- localKeyId ----

tlocalkeyidattr::tlocalkeyidattr(std::span<const uint8_t> der, std::size_t pos) {
  der::DerReader r = pkcs12::at(der, pos);
  der::DerReader attr = enter(r, der::kTagSequence);
  pkcs12::takeOid(attr);
  der::DerReader values = enter(attr, der::kTagSet);
  expectEnd(attr);
  const der::DerElement id = pkcs12::take(values, der::kTagOctetString);
  expectEnd(values);
  _localkeyid.assign(id.content.begin(), id.content.end());
}

void tlocalkeyidattr::setlocalkeyid(std::span<const uint8_t> id, int32_t len) {
  // The sign is tested before the cast, which would turn a negative len into a huge size.
  if (len < 0 || static_cast<std::size_t>(len) > id.size()) malformed();
  _localkeyid.assign(id.begin(), id.begin() + len);
}

bool tlocalkeyidattr::getlocalkeyid(std::span<uint8_t> out, std::size_t start) const noexcept {
  if (start > out.size() || out.size() - start < _localkeyid.size()) return false;
  // An empty vector may have a null data(), which memcpy must not be given even for zero bytes.
  if (!_localkeyid.empty()) std::memcpy(out.data() + start, _localkeyid.data(), _localkeyid.size());
  return true;
}

void tlocalkeyidattr::addTo(der::DerBuilder& b) const {
  b.element(der::kTagSequence, [&] {
    b.addOid(kLocalKeyIdOid);
    b.element(der::kTagSet, [&] { b.addOctetString(_localkeyid); });
  });
}

bool tlocalkeyidattr::encode(std::vector<uint8_t>& out, std::size_t start, int32_t& count) const {
  der::DerBuilder b;
  addTo(b);
  return b.finishAt(out, start, count);
}

}  // namespace pkit
