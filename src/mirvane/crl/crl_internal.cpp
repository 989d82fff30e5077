/*
 * Converts a revocation list's times between their encoded elements and UTC instants, with the
 * element's tag choosing the decoder.
 */
#include "mirvane/crl/crl_internal.h"

#include "der/codec_helpers.h"
#include "der/primitives.h"

namespace pkit::crl_internal {

bool readTime(der::DerReader& r, TDateTime& utc) {
  der::DerReader at = r;
  der::DerElement e;
  if (!der::takeElement(at, e, 2)) return false;
  TDateTime t = kZeroDateTime;
  // Stays nonzero when the tag is neither time form, so such an element is refused and both utc
  // and r keep their values.
  int32_t rc = 1;
  if (e.tag == der::kTagUtcTime)
    rc = der::decodeUTCTimeInstant(e.whole, t, 0);
  else if (e.tag == der::kTagGeneralizedTime)
    rc = der::decodeGeneralizedTimeInstant(e.whole, t, 0);
  if (rc != 0) return false;
  utc = t;
  r = at;
  return true;
}

bool nextIsTime(const der::DerReader& r) noexcept {
  uint8_t tag = 0;
  return r.peek(tag) && (tag == der::kTagUtcTime || tag == der::kTagGeneralizedTime);
}

void addTime(der::DerBuilder& b, TDateTime utc) {
  der::addTimeInstant(b, utc);
}

}  // namespace pkit::crl_internal
