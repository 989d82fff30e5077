/*
 * Reads and writes the date elements of revocation lists, choosing between the two ASN.1 time
 * forms by tag when reading and by UTC year when writing.
 */
#include "mirvane/crl/crl_internal.h"

#include <vector>

#include "der/codec_helpers.h"
#include "der/primitives.h"

namespace pkit::crl_internal {

bool readTime(der::DerReader& r, TDateTime& value) {
  // Works on a copy; r and value change only after the digits have decoded.
  der::DerReader at = r;
  der::DerElement e;
  if (!der::takeElement(at, e, 2)) return false;
  TDateTime t = kZeroDateTime;
  // Starts as a failure, so a tag that is neither time form is refused without a decoding call.
  int32_t rc = 1;
  if (e.tag == der::kTagUtcTime)
    rc = der::decodeUTCTime(e.whole, t, 0);
  else if (e.tag == der::kTagGeneralizedTime)
    rc = der::decodeGeneralizedTime(e.whole, t, 0);
  if (rc != 0) return false;
  value = t;
  r = at;
  return true;
}

bool nextIsTime(const der::DerReader& r) noexcept {
  uint8_t tag = 0;
  return r.peek(tag) && (tag == der::kTagUtcTime || tag == der::kTagGeneralizedTime);
}

void addTime(der::DerBuilder& b, TDateTime value) {
  // The year is taken after conversion to UTC: 01:00 on 1 January 2050 at UTC+2 is still 2049,
  // hence a UTCTime.
  const int year = decodeDateTime(localTimeToUTC(value, true)).year;
  std::vector<uint8_t> bytes;
  int32_t count = 0;
  if (year >= 1950 && year <= 2049)
    der::encodeUTCTime(value, bytes, count, 0);
  else
    der::encodeGeneralizedTime(value, bytes, count, 0);
  if (count <= 0) {
    b.fail();
    return;
  }
  bytes.resize(static_cast<std::size_t>(count));
  b.addRaw(bytes);
}

}  // namespace pkit::crl_internal
