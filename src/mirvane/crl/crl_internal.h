#pragma once
// What the entry and the list codecs and the one-pass status share: the times of a revocation
// list, read in either form and written as certificate validity is written, as UTC instants,
// and the element and time checks the pass makes inline for every entry, which take exactly
// what takeElement and readTime take.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "der/builder.h"
#include "der/codec_helpers.h"
#include "der/reader.h"
#include "platform/datetime.h"

namespace pkit::crl_internal {

// A UTCTime or GeneralizedTime element at the reader's position, as the UTC instant it
// carries; false (reader unmoved) for another tag, a length that does not fit or digits that
// are not a date and time.
[[nodiscard]] bool readTime(der::DerReader& r, TDateTime& utc);

// takeElement (der/codec_helpers.h) with the expected tag, here inline and with the short form
// tried first: a list's walk takes millions of elements. The same elements are taken, and the
// reader stays where it was on failure.
[[nodiscard]] inline bool take(der::DerReader& r, uint8_t expected, der::DerElement& e,
                               unsigned maxLongBytes) {
  der::DerReader next = r;
  std::span<const uint8_t> head;
  if (!next.readBytes(2, head) || head[0] != expected) return false;
  std::size_t len = head[1];
  if (len > 0x7F && (!next.seek(r.position() + 1) || !next.readLength(len, maxLongBytes)))
    return false;
  if (!next.readBytes(len, e.content)) return false;
  e.tag = expected;
  e.whole = r.data().subspan(r.position(), next.position() - r.position());
  r = next;
  return true;
}

// Eight bytes as one word, in memory order.
inline uint64_t word(std::span<const uint8_t, 8> bytes) noexcept {
  uint64_t x = 0;
  std::memcpy(&x, bytes.data(), sizeof x);
  return x;
}

// Eight bytes that are all ASCII digits: high nibble 3, and a low nibble that does not carry
// when 6 is added.
inline bool eightDigits(std::span<const uint8_t, 8> bytes) noexcept {
  const uint64_t x = word(bytes);
  constexpr uint64_t kHigh = 0xF0F0F0F0F0F0F0F0u;
  constexpr uint64_t kThrees = 0x3030303030303030u;
  return (x & kHigh) == kThrees && ((x + 0x0606060606060606u) & kHigh) == kThrees;
}

// The first six bytes of a word in memory order.
inline constexpr uint64_t kSixBytes =
    std::endian::native == std::endian::little ? 0x0000FFFFFFFFFFFFu : 0xFFFFFFFFFFFF0000u;

// The calendar date a walk found valid last (the digits before the hour, 6 or 8 of them):
// entries in date order repeat it many times, and the date's validity is a matter of those
// digits alone.
struct LastValidDay {
  uint64_t digits = 0;  // their bytes in memory order, the others zero
  std::size_t size = 0;
};

// True when readTime would read the element at the reader's position, which it then passes
// (the reader stays where it was otherwise). The instant is not worked out: a walk that only
// checks a list's entries needs no more.
[[nodiscard]] inline bool timeReads(der::DerReader& r, LastValidDay& last) {
  // The element as takeElement takes it,
  der::DerReader next = r;
  der::DerElement e;
  std::size_t digits = 12;
  if (!take(next, der::kTagUtcTime, e, 2)) {
    if (!take(next, der::kTagGeneralizedTime, e, 2)) return false;
    digits = 14;
  }
  // then as the time readers take it: one length byte, whatever its value, and at least that
  // many digits after it.
  const std::size_t n = e.whole[1];
  if (n < digits || n > e.whole.size() - 2) return false;
  const std::span<const uint8_t> c = e.whole.subspan(2, digits);
  if (!eightDigits(c.first<8>()) || !eightDigits(c.last<8>())) return false;
  const auto two = [c](std::size_t i) { return (c[i] - '0') * 10 + (c[i + 1] - '0'); };
  // UTCTime years 50-99 are 19xx, 00-49 20xx.
  const std::size_t month = digits == 12 ? 2 : 4;
  const std::size_t hour = month + 4;  // as many digits as the date has
  if (two(hour) > 23 || two(hour + 2) > 59 || two(hour + 4) > 59) return false;
  const uint64_t date = hour == 8 ? word(c.first<8>()) : word(c.first<8>()) & kSixBytes;
  if (last.size != hour || last.digits != date) {
    const int year = digits == 12 ? two(0) + (two(0) < 50 ? 2000 : 1900) : two(0) * 100 + two(2);
    if (!isValidDate(year, two(month), two(month + 2))) return false;
    last.digits = date;
    last.size = hour;
  }
  r = next;
  return true;
}

// True when the next element is a UTCTime or GeneralizedTime.
bool nextIsTime(const der::DerReader& r) noexcept;
// A UTC instant as UTCTime for years 1950-2049, GeneralizedTime otherwise.
void addTime(der::DerBuilder& b, TDateTime utc);

}  // namespace pkit::crl_internal
