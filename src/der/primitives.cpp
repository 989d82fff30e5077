#include "der/primitives.h"

#include <algorithm>
#include <array>

#include "der/codec_helpers.h"
#include "der/integer_reader.h"
#include "der/reader.h"
#include "platform/text.h"
#include "platform/wipe.h"

namespace pkit::der {
namespace {

// A tag outside this set makes decodeString stop before it reads a length.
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
  if (!r.seek(start) || !r.expectByte(tag)) return kDerTimeBadTag;
  // One length byte, whatever its value.
  constexpr LengthLimits kTimeLength{.maxLongBytes = 0, .largestShort = 0xFF};
  uint64_t n = 0;
  std::span<const uint8_t> content;
  if (r.readLength(kTimeLength, n) != LengthRead::kOk || n < digits ||
      !r.readBytes(static_cast<std::size_t>(n), content))
    return kDerTimeBadContent;
  for (std::size_t i = 0; i < digits; ++i) {
    const uint8_t c = content[i];
    if (c < '0' || c > '9') return kDerTimeBadContent;
    out[i] = c - '0';
  }
  return kDerOk;
}

// Joins two decimal digits into a number: 2 and 6 at positions 0 and 1 give 26.
int twoDigits(const std::array<int, 14>& d, std::size_t at) {
  return d[at] * 10 + d[at + 1];
}

int32_t finishTime(int year, const std::array<int, 14>& d, std::size_t at, TDateTime& utc) {
  TDateTime value = 0;
  if (!encodeDateTime(year, twoDigits(d, at), twoDigits(d, at + 2), twoDigits(d, at + 4),
                      twoDigits(d, at + 6), twoDigits(d, at + 8), 0, value))
    return kDerTimeBadContent;
  utc = value;
  return kDerOk;
}

// The time elements' text of a UTC instant.
std::vector<uint8_t> timeText(TDateTime utc, const char* pattern) {
  const std::string text = formatDateTime(pattern, utc) + "Z";
  return std::vector<uint8_t>(text.begin(), text.end());
}

void addUTCTimeInstant(DerBuilder& b, TDateTime utc) {
  b.addElement(kTagUtcTime, timeText(utc, "yymmddhhmmss"));
}

void addGeneralizedTimeInstant(DerBuilder& b, TDateTime utc) {
  b.addElement(kTagGeneralizedTime, timeText(utc, "yyyymmddhhmmss"));
}

// The writers' shape over one builder call: build, then place the result at start.
template <typename Add>
void writeAt(std::vector<uint8_t>& out, int32_t& count, std::size_t start, Add&& add) {
  // The builder starts empty on each call, so a failure in one write cannot carry over into
  // another.
  DerBuilder b;
  add(b);
  (void)b.finishAt(out, start, count);  // a refusal leaves count 0, as the writers promise
}

}  // namespace

void addBigInteger(DerBuilder& b, const TBigInt& value) {
  // The magnitude may be a private key: its one copy outside the value is wiped.
  SecureBytes magnitude((IBitSize(value) + 7) / 8);
  if (!IStoreToBufBE(value, magnitude.span())) {
    // The add functions return nothing, so a failed store is recorded in the builder and comes out
    // when it finishes, as count 0 for encodeBigInteger.
    b.fail();
    return;
  }
  b.addUnsignedInteger(magnitude.span());
}

void addUTF8String(DerBuilder& b, const std::u16string& text) {
  b.addElement(kTagUtf8String, textToUtf8Bytes(text));
}

void addUTCTime(DerBuilder& b, TDateTime value) {
  addUTCTimeInstant(b, localTimeToUTC(value, true));
}

void addGeneralizedTime(DerBuilder& b, TDateTime value) {
  addGeneralizedTimeInstant(b, localTimeToUTC(value, true));
}

void addTimeInstant(DerBuilder& b, TDateTime utc) {
  const int year = decodeDateTime(utc).year;
  if (year >= 1950 && year <= 2049) {
    addUTCTimeInstant(b, utc);
  } else {
    addGeneralizedTimeInstant(b, utc);
  }
}

void addValidityUTC(DerBuilder& b, const UtcValidity& validity) {
  b.element(kTagSequence, [&] {
    addTimeInstant(b, validity.notBefore);
    addTimeInstant(b, validity.notAfter);
  });
}

void addValidity(DerBuilder& b, const Tvalidity& validity) {
  addValidityUTC(b, validityToUTC(validity));
}

UtcValidity validityToUTC(const Tvalidity& local) {
  const LocalTimeZone zone;
  return {zone.toUTC(local.notBefore, true), zone.toUTC(local.notAfter, true)};
}

Tvalidity validityToLocal(const UtcValidity& utc) {
  const LocalTimeZone zone;
  return {zone.toLocal(utc.notBefore), zone.toLocal(utc.notAfter)};
}

void encodeUnsignedInteger(uint32_t value, std::vector<uint8_t>& out, int32_t& count,
                           std::size_t start) {
  writeAt(out, count, start, [&](DerBuilder& b) { b.addUnsignedInteger(uint64_t{value}); });
}

void encodeInteger(int32_t value, std::vector<uint8_t>& out, int32_t& count, std::size_t start) {
  writeAt(out, count, start, [&](DerBuilder& b) {
    // Must be caught before the cast, which would turn -1 into 2^64 - 1 and write it as a large
    // positive number.
    if (value < 0) {
      b.fail();
    } else {
      b.addUnsignedInteger(static_cast<uint64_t>(value));
    }
  });
}

int32_t decodeUnsignedInteger(std::span<const uint8_t> bytes, uint32_t& value, std::size_t start) {
  uint32_t v = 0;
  if (!readSmallInteger(bytes, start, v)) return kDerIntegerInvalid;
  // Stored only on success; a rejected element leaves value as the caller had it.
  value = v;
  return kDerOk;
}

int32_t decodeInteger(std::span<const uint8_t> bytes, int32_t& value, std::size_t start) {
  uint32_t v = 0;
  if (!readSmallInteger(bytes, start, v)) return kDerIntegerInvalid;
  // Keeps the bit pattern, so content 00 FF FF FF FF comes out as -1.
  value = static_cast<int32_t>(v);
  return kDerOk;
}

void encodeBigInteger(const TBigInt& value, std::vector<uint8_t>& out, int32_t& count,
                      std::size_t start) {
  writeAt(out, count, start, [&](DerBuilder& b) { addBigInteger(b, value); });
}

int32_t decodeBigInteger(std::span<const uint8_t> bytes, TBigInt& value, std::size_t start) {
  DerReader r(bytes);
  std::span<const uint8_t> magnitude;
  // The length limits come from kBigIntegerLimits, not the 32-bit ones used by readSmallInteger;
  // value is untouched when the read fails.
  if (!r.seek(start) || readInteger(r, kBigIntegerLimits, magnitude) != IntegerRead::kOk)
    return kDerBigIntegerInvalid;
  ILoadFromBufBE(value, magnitude);  // 02 01 00 leaves an empty magnitude: zero
  return kDerOk;
}

void encodeUTF8String(const std::u16string& text, std::vector<uint8_t>& out, int32_t& count,
                      std::size_t start) {
  writeAt(out, count, start, [&](DerBuilder& b) { addUTF8String(b, text); });
}

int32_t decodeString(std::span<const uint8_t> bytes, std::u16string& text, std::size_t start) {
  DerReader r(bytes);
  uint8_t tag = 0;
  if (!r.seek(start) || !r.readByte(tag) || !isStringTag(tag)) return kDerStringBadTag;
  // 0x80 is taken as 128 bytes, not as the indefinite form.
  constexpr LengthLimits kStringLength{.maxLongBytes = 2, .largestShort = 0x80};
  uint64_t len = 0;
  std::span<const uint8_t> content;
  const bool ok = r.readLength(kStringLength, len) == LengthRead::kOk &&
                  r.readBytes(static_cast<std::size_t>(len), content);
  if (!ok) {
    text.clear();
    return kDerStringBadLength;
  }
  text = tag == kTagUtf8String ? utf8ToText(content) : bytesToText(content);
  return text.empty() ? kDerStringEmpty : kDerOk;
}

bool fitsPrintableString(std::u16string_view text) noexcept {
  constexpr std::u16string_view kMarks = u" '()+,-./:=?";
  return std::all_of(text.begin(), text.end(), [&](char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
           kMarks.find(c) != std::u16string_view::npos;
  });
}

bool fitsIa5String(std::u16string_view text) noexcept {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c <= 0x7F; });
}

bool fitsNumericString(std::u16string_view text) noexcept {
  return std::all_of(text.begin(), text.end(),
                     [](char16_t c) { return (c >= u'0' && c <= u'9') || c == u' '; });
}

void encodeUTCTime(TDateTime value, std::vector<uint8_t>& out, int32_t& count, std::size_t start) {
  writeAt(out, count, start, [&](DerBuilder& b) { addUTCTime(b, value); });
}

void encodeGeneralizedTime(TDateTime value, std::vector<uint8_t>& out, int32_t& count,
                           std::size_t start) {
  writeAt(out, count, start, [&](DerBuilder& b) { addGeneralizedTime(b, value); });
}

int32_t decodeUTCTimeInstant(std::span<const uint8_t> bytes, TDateTime& utc, std::size_t start) {
  std::array<int, 14> d{};
  if (const int32_t rc = readTimeDigits(bytes, start, kTagUtcTime, 12, d); rc != kDerOk) return rc;
  const int yy = twoDigits(d, 0);
  return finishTime(yy < 50 ? 2000 + yy : 1900 + yy, d, 2, utc);
}

int32_t decodeGeneralizedTimeInstant(std::span<const uint8_t> bytes, TDateTime& utc,
                                     std::size_t start) {
  std::array<int, 14> d{};
  if (const int32_t rc = readTimeDigits(bytes, start, kTagGeneralizedTime, 14, d); rc != 0)
    return rc;
  return finishTime(twoDigits(d, 0) * 100 + twoDigits(d, 2), d, 4, utc);
}

int32_t decodeUTCTime(std::span<const uint8_t> bytes, TDateTime& value, std::size_t start) {
  TDateTime utc = kZeroDateTime;
  const int32_t rc = decodeUTCTimeInstant(bytes, utc, start);
  if (rc == kDerOk) value = utcToLocalTime(utc);
  return rc;
}

int32_t decodeGeneralizedTime(std::span<const uint8_t> bytes, TDateTime& value, std::size_t start) {
  TDateTime utc = kZeroDateTime;
  const int32_t rc = decodeGeneralizedTimeInstant(bytes, utc, start);
  if (rc == kDerOk) value = utcToLocalTime(utc);
  return rc;
}

void encodeValidity(const Tvalidity& validity, std::vector<uint8_t>& out, int32_t& count,
                    std::size_t start) {
  writeAt(out, count, start, [&](DerBuilder& b) { addValidity(b, validity); });
}

void encodeValidityUTC(const UtcValidity& validity, std::vector<uint8_t>& out, int32_t& count,
                       std::size_t start) {
  writeAt(out, count, start, [&](DerBuilder& b) { addValidityUTC(b, validity); });
}

int32_t decodeValidity(std::span<const uint8_t> bytes, Tvalidity& validity, std::size_t start) {
  UtcValidity utc;
  const int32_t result = decodeValidityUTC(bytes, utc, start);
  if (result == kDerOk) validity = validityToLocal(utc);  // else not to be relied on
  return result;
}

int32_t decodeValidityUTC(std::span<const uint8_t> bytes, UtcValidity& validity,
                          std::size_t start) {
  DerReader r(bytes);
  if (!r.seek(start) || !r.expectByte(kTagSequence)) return kDerValidityNotSequence;
  // The SEQUENCE length is not checked; each time element is bounded on its own.
  std::size_t pos = start + 2;
  int32_t result = 0;
  // The next element follows this one's one-byte length, as far as it can be read.
  constexpr LengthLimits kSkippedLength{
      .maxLongBytes = 0, .largestShort = 0xFF, .withinInput = false};
  for (TDateTime* t : {&validity.notBefore, &validity.notAfter}) {
    uint8_t tag = 0;
    uint64_t len = 0;
    DerReader at(bytes);
    const bool hasTag = at.seek(pos) && at.peek(tag);
    result |= (hasTag && tag == kTagGeneralizedTime) ? decodeGeneralizedTimeInstant(bytes, *t, pos)
                                                     : decodeUTCTimeInstant(bytes, *t, pos);
    if (!hasTag || !at.skip(1) || at.readLength(kSkippedLength, len) != LengthRead::kOk) len = 0;
    pos += 2 + static_cast<std::size_t>(len);
  }
  return result;
}

void encodeOID(const std::string& oid, std::vector<uint8_t>& out, int32_t& count,
               std::size_t start) {
  writeAt(out, count, start, [&](DerBuilder& b) { b.addOid(oid); });
}

int32_t decodeOID(std::span<const uint8_t> bytes, std::string& oid, std::size_t start) {
  oid.clear();
  DerReader r(bytes);
  DerElement element;
  if (!r.seek(start) || !takeElement(r, kTagOid, element) || element.content.empty())
    return kDerOidInvalid;
  const std::span<const uint8_t> content = element.content;
  std::string text;
  uint64_t arc = 0;
  bool firstArc = true;
  bool arcStart = true;
  for (std::size_t i = 0; i < content.size(); ++i) {
    // A subidentifier starts with a non-zero group: a leading 0x80 would let two byte strings
    // name one identifier.
    if (arcStart && content[i] == 0x80) return kDerOidInvalid;
    arcStart = (content[i] & 0x80) == 0;
    arc = (arc << 7) | (content[i] & 0x7F);
    // The first subidentifier carries 40 x a + b, so it may exceed the arc limit by 80.
    if (arc > uint64_t{0xFFFFFFFF} + (firstArc ? 80 : 0)) return kDerOidInvalid;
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
  if (content.back() & 0x80) return kDerOidInvalid;
  oid = std::move(text);
  return kDerOk;
}

bool takeBitString(DerReader& r, BitString& out, unsigned maxLongBytes) {
  const std::size_t begin = r.position();
  DerElement e;
  if (!takeElement(r, kTagBitString, e, maxLongBytes)) return false;
  if (e.content.empty() || e.content[0] > 7) {
    (void)r.seek(begin);  // back to a position already read: cannot fail
    return false;
  }
  out.unused = e.content[0];
  out.bits = e.content.subspan(1);
  return true;
}

std::string bigIntToHex(const TBigInt& value) {
  const std::string s = IStr(value);
  // Sign, "16#", digits, "#".
  const std::size_t begin = s.find('#');
  // Cutting between the first and last "#" drops sign and base together: "-16#1F#" yields "1F".
  // Text without two such marks yields "0".
  const std::size_t end = s.rfind('#');
  if (begin == std::string::npos || end <= begin) return "0";
  return s.substr(begin + 1, end - begin - 1);
}

void hexToBigInt(const std::string& hex, TBigInt& value) {
  // Checked before the text is assembled, since a "#" or a sign inside hex would change the
  // meaning of the string passed to ISetStr. value is not touched when this raises.
  for (char c : hex) {
    const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit) throw nxexception("Invalid number text");
  }
  ISetStr(value, "16#" + hex + "#");
}

}  // namespace pkit::der
