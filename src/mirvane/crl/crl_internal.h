#pragma once
// What the entry and the list codecs share: the times of a revocation list, read in either
// form and written as certificate validity is written, as UTC instants.
#include <cstdint>

#include "der/builder.h"
#include "der/reader.h"
#include "platform/datetime.h"

namespace pkit::crl_internal {

// A UTCTime or GeneralizedTime element at the reader's position, as the UTC instant it
// carries; false (reader unmoved) for another tag, a length that does not fit or digits that
// are not a date and time.
[[nodiscard]] bool readTime(der::DerReader& r, TDateTime& utc);
// True when the next element is a UTCTime or GeneralizedTime.
bool nextIsTime(const der::DerReader& r) noexcept;
// A UTC instant as UTCTime for years 1950-2049, GeneralizedTime otherwise.
void addTime(der::DerBuilder& b, TDateTime utc);

}  // namespace pkit::crl_internal
