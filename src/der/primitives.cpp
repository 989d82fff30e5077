#include "der/primitives.h"

#include <array>
#include <charconv>

#include "der/codec_helpers.h"
#include "der/integer_reader.h"
#include "der/reader.h"
#include "platform/text.h"
#include "platform/wipe.h"

namespace pkit::der {
namespace {

bool isStringTag(uint8_t tag) {
  return tag == kTagUtf8String || tag == kTagNumericString || tag == kTagPrintableString ||
         tag == kTagT61String || tag == kTagIa5String || tag == kTagVisibleString;
}

// A 32-bit INTEGER under the shared rule: short-form length, at most four value bytes after
// the pad byte, content wholly inside the input.
bool readSmallInteger(std::span<const uint8_t> bytes, std::size_t start, uint32_t& value) {
  DerReader r(bytes);
  return r.seek(start) && readInteger32(r, kSmallIntegerLimits, value) == IntegerRead::kOk;
}

// Reads a time element's digits: the tag, a short-form length, and `digits` decimal characters
// at the start of the content, which must lie within the input.
int32_t readTimeDigits(std::span<const uint8_t> bytes, std::size_t start, uint8_t tag,
                       std::size_t digits, std::array<int, 14>& out) {
  DerReader r(bytes);
  if (!r.seek(start) || !r.expectByte(tag)) return 5;
  uint8_t n = 0;
  std::span<const uint8_t> content;
  if (!r.readByte(n) || n < digits || !r.readBytes(n, content)) return 6;
  for (std::size_t i = 0; i < digits; ++i) {
    const uint8_t c = content[i];
    if (c < '0' || c > '9') return 6;
    out[i] = c - '0';
  }
  return 0;
}

int twoDigits(const std::array<int, 14>& d, std::size_t at) {
  return d[at] * 10 + d[at + 1];
}

int32_t finishTime(int year, const std::array<int, 14>& d, std::size_t at, TDateTime& value) {
  TDateTime utc = 0;
  if (!encodeDateTime(year, twoDigits(d, at), twoDigits(d, at + 2), twoDigits(d, at + 4),
                      twoDigits(d, at + 6), twoDigits(d, at + 8), 0, utc))
    return 6;
  value = utcToLocalTime(utc);
  return 0;
}

void writeTime(TDateTime value, uint8_t tag, const char* pattern, std::vector<uint8_t>& out,
               int32_t& count, std::size_t start) {
  const std::string text = formatDateTime(pattern, localTimeToUTC(value, true)) + "Z";
  uint8_t* p = room(out, start, text.size() + 2);
  p[0] = tag;
  p[1] = static_cast<uint8_t>(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) p[i + 2] = static_cast<uint8_t>(text[i]);
  count = static_cast<int32_t>(text.size() + 2);
}

void appendBase128(std::vector<uint8_t>& content, uint64_t v) {
  uint8_t groups[10];
  std::size_t n = 0;
  do {
    groups[n++] = static_cast<uint8_t>(v & 0x7F);
    v >>= 7;
  } while (v != 0);
  while (n > 1) content.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
  content.push_back(groups[0]);
}

bool parseArc(std::string_view s, uint32_t& v) {
  if (s.empty()) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

std::size_t writeLength(std::size_t length, std::vector<uint8_t>& out, std::size_t start) {
  const std::size_t n = lengthSize(length);
  uint8_t* p = room(out, start, n);
  if (n == 1) {
    p[0] = static_cast<uint8_t>(length);
  } else {
    p[0] = static_cast<uint8_t>(0x80 | (n - 1));
    for (std::size_t i = 1; i < n; ++i) p[i] = static_cast<uint8_t>(length >> (8 * (n - 1 - i)));
  }
  return n;
}

void encodeUnsignedInteger(uint32_t value, std::vector<uint8_t>& out, int32_t& count,
                           std::size_t start) {
  std::size_t n = 4;
  while (n > 1 && (value >> (8 * (n - 1))) == 0) --n;
  const bool pad = ((value >> (8 * (n - 1))) & 0x80) != 0;
  const std::size_t len = n + (pad ? 1 : 0);
  uint8_t* p = room(out, start, len + 2);
  p[0] = kTagInteger;
  p[1] = static_cast<uint8_t>(len);
  std::size_t at = 2;
  if (pad) p[at++] = 0x00;
  for (std::size_t i = n; i-- > 0;) p[at++] = static_cast<uint8_t>(value >> (8 * i));
  count = static_cast<int32_t>(len + 2);
}

void encodeInteger(int32_t value, std::vector<uint8_t>& out, int32_t& count, std::size_t start) {
  if (value < 0) {
    count = 0;
    return;
  }
  encodeUnsignedInteger(static_cast<uint32_t>(value), out, count, start);
}

int32_t decodeUnsignedInteger(std::span<const uint8_t> bytes, uint32_t& value, std::size_t start) {
  uint32_t v = 0;
  if (!readSmallInteger(bytes, start, v)) return 7;
  value = v;
  return 0;
}

int32_t decodeInteger(std::span<const uint8_t> bytes, int32_t& value, std::size_t start) {
  uint32_t v = 0;
  if (!readSmallInteger(bytes, start, v)) return 7;
  value = static_cast<int32_t>(v);
  return 0;
}

void encodeBigInteger(const TBigInt& value, std::vector<uint8_t>& out, int32_t& count,
                      std::size_t start) {
  if (ICompareUI32(value, 0) == 0) {
    const uint8_t zero[] = {kTagInteger, 0x01, 0x00};
    putBytes(out, start, zero);
    count = 3;
    return;
  }
  // Magnitude, least significant first; it may be a private key, so the copy is wiped.
  std::vector<uint8_t> le = IStoreToBuf(value);
  const bool pad = (le.back() & 0x80) != 0;
  const std::size_t len = le.size() + (pad ? 1 : 0);
  std::size_t at = start + putHeader(kTagInteger, len, out, start);
  uint8_t* p = room(out, at, len);
  if (pad) *p++ = 0x00;
  for (std::size_t i = le.size(); i-- > 0;) *p++ = le[i];
  count = static_cast<int32_t>(at - start + len);
  secureWipe(le);
}

int32_t decodeBigInteger(std::span<const uint8_t> bytes, TBigInt& value, std::size_t start) {
  DerReader r(bytes);
  std::span<const uint8_t> magnitude;
  if (!r.seek(start) || readInteger(r, kBigIntegerLimits, magnitude) != IntegerRead::kOk) return -1;
  ILoadFromBufBE(value, magnitude);  // 02 01 00 leaves an empty magnitude: zero
  return 0;
}

void encodeUTF8String(const std::u16string& text, std::vector<uint8_t>& out, int32_t& count,
                      std::size_t start) {
  const std::vector<uint8_t> utf8 = textToUtf8Bytes(text);
  count = static_cast<int32_t>(writeElement(kTagUtf8String, utf8, out, start));
}

int32_t decodeString(std::span<const uint8_t> bytes, std::u16string& text, std::size_t start) {
  DerReader r(bytes);
  uint8_t tag = 0;
  if (!r.seek(start) || !r.readByte(tag) || !isStringTag(tag)) return 1;
  uint8_t first = 0;
  uint64_t len = 0;
  std::span<const uint8_t> content;
  // 0x80 is taken as 128 bytes, not as the indefinite form.
  const bool ok = r.readByte(first) && first <= 0x82 &&
                  (first <= 0x80 ? (len = first, true) : r.readUint(first & 0x7F, len)) &&
                  r.readBytes(static_cast<std::size_t>(len), content);
  if (!ok) {
    text.clear();
    return 3;
  }
  text = tag == kTagUtf8String ? utf8ToText(content) : bytesToText(content);
  return text.empty() ? 4 : 0;
}

void encodeUTCTime(TDateTime value, std::vector<uint8_t>& out, int32_t& count, std::size_t start) {
  writeTime(value, kTagUtcTime, "yymmddhhmmss", out, count, start);
}

void encodeGeneralizedTime(TDateTime value, std::vector<uint8_t>& out, int32_t& count,
                           std::size_t start) {
  writeTime(value, kTagGeneralizedTime, "yyyymmddhhmmss", out, count, start);
}

int32_t decodeUTCTime(std::span<const uint8_t> bytes, TDateTime& value, std::size_t start) {
  std::array<int, 14> d{};
  if (const int32_t rc = readTimeDigits(bytes, start, kTagUtcTime, 12, d); rc != 0) return rc;
  const int yy = twoDigits(d, 0);
  return finishTime(yy < 50 ? 2000 + yy : 1900 + yy, d, 2, value);
}

int32_t decodeGeneralizedTime(std::span<const uint8_t> bytes, TDateTime& value, std::size_t start) {
  std::array<int, 14> d{};
  if (const int32_t rc = readTimeDigits(bytes, start, kTagGeneralizedTime, 14, d); rc != 0)
    return rc;
  return finishTime(twoDigits(d, 0) * 100 + twoDigits(d, 2), d, 4, value);
}

void encodeValidity(const Tvalidity& validity, std::vector<uint8_t>& out, int32_t& count,
                    std::size_t start) {
  std::vector<uint8_t> times;
  for (TDateTime t : {validity.notBefore, validity.notAfter}) {
    const int year = decodeDateTime(localTimeToUTC(t, true)).year;
    int32_t c = 0;
    if (year >= 1950 && year <= 2049) {
      encodeUTCTime(t, times, c, times.size());
    } else {
      encodeGeneralizedTime(t, times, c, times.size());
    }
  }
  count = static_cast<int32_t>(writeElement(kTagSequence, times, out, start));
}

int32_t decodeValidity(std::span<const uint8_t> bytes, Tvalidity& validity, std::size_t start) {
  DerReader r(bytes);
  if (!r.seek(start) || !r.expectByte(kTagSequence)) return 7;
  // The SEQUENCE length is not checked; each time element is bounded on its own.
  std::size_t pos = start + 2;
  int32_t result = 0;
  for (TDateTime* t : {&validity.notBefore, &validity.notAfter}) {
    uint8_t tag = 0, len = 0;
    DerReader at(bytes);
    const bool hasTag = at.seek(pos) && at.peek(tag);
    result |= (hasTag && tag == kTagGeneralizedTime) ? decodeGeneralizedTime(bytes, *t, pos)
                                                     : decodeUTCTime(bytes, *t, pos);
    // The next element follows this one's short-form length, as far as it can be read.
    if (!hasTag || !at.skip(1) || !at.readByte(len)) len = 0;
    pos += 2 + len;
  }
  return result;
}

void encodeOID(const std::string& oid, std::vector<uint8_t>& out, int32_t& count,
               std::size_t start) {
  count = 0;
  std::vector<uint32_t> arcs;
  std::string_view rest(oid);
  while (true) {
    const std::size_t dot = rest.find('.');
    uint32_t v = 0;
    if (!parseArc(rest.substr(0, dot), v)) return;
    arcs.push_back(v);
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  if (arcs.size() < 3 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] > 39)) return;
  std::vector<uint8_t> content;
  appendBase128(content, uint64_t{40} * arcs[0] + arcs[1]);
  for (std::size_t i = 2; i < arcs.size(); ++i) appendBase128(content, arcs[i]);
  count = static_cast<int32_t>(writeElement(kTagOid, content, out, start));
}

int32_t decodeOID(std::span<const uint8_t> bytes, std::string& oid, std::size_t start) {
  oid.clear();
  DerReader r(bytes);
  DerElement element;
  if (!r.seek(start) || !takeElement(r, kTagOid, element) || element.content.empty()) return 1;
  const std::span<const uint8_t> content = element.content;
  std::string text;
  uint64_t arc = 0;
  bool firstArc = true;
  for (std::size_t i = 0; i < content.size(); ++i) {
    arc = (arc << 7) | (content[i] & 0x7F);
    // The first subidentifier carries 40 x a + b, so it may exceed the arc limit by 80.
    if (arc > uint64_t{0xFFFFFFFF} + (firstArc ? 80 : 0)) return 1;
    if (content[i] & 0x80) continue;
    if (firstArc) {
      if (arc < 80) {
        text = std::to_string(arc / 40);
        text.push_back('.');
        text += std::to_string(arc % 40);
      } else {
        text = "2.";
        text += std::to_string(arc - 80);
      }
      firstArc = false;
    } else {
      text.push_back('.');
      text += std::to_string(arc);
    }
    arc = 0;
  }
  if (content.back() & 0x80) return 1;
  oid = std::move(text);
  return 0;
}

std::string bigIntToHex(const TBigInt& value) {
  const std::string s = IStr(value);
  // Sign, "16#", digits, "#".
  const std::size_t begin = s.find('#');
  const std::size_t end = s.rfind('#');
  if (begin == std::string::npos || end <= begin) return "0";
  return s.substr(begin + 1, end - begin - 1);
}

void hexToBigInt(const std::string& hex, TBigInt& value) {
  for (char c : hex) {
    const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit) throw nxexception("Invalid number text");
  }
  ISetStr(value, "16#" + hex + "#");
}

}  // namespace pkit::der
