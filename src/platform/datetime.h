#pragma once
// Date-times: a double counting days since 1899-12-30 00:00, the fraction being the time of day
// (for days before that date the fraction counts backwards, so -1.25 is 1899-12-29 06:00). 0 is
// the zero date-time that stands for "no date". A value is either a UTC instant (what DER
// carries; the only form that compares safely, since a local reading repeats in the hour a zone
// turns its clock back) or a local wall-clock reading for display; each interface says which.
#include <cstdint>
#include <string>
#include <string_view>

namespace pkit {

using TDateTime = double;

inline constexpr TDateTime kZeroDateTime = 0.0;

// Marks a constructor's date-time as a UTC instant where the same arguments otherwise take a
// local one.
struct UtcInstantTag {};
inline constexpr UtcInstantTag kUtcInstant{};

struct DateTimeFields {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Years 1-9999, months 1-12, days within the month; hours below 24, minutes and seconds below
// 60, milliseconds below 1000. An invalid input gives false and leaves out alone.
bool isValidDate(int year, int month, int day) noexcept;
[[nodiscard]] bool encodeDate(int year, int month, int day, TDateTime& out) noexcept;
[[nodiscard]] bool encodeTime(int hour, int minute, int second, int millisecond,
                              TDateTime& out) noexcept;
[[nodiscard]] bool encodeDateTime(int year, int month, int day, int hour, int minute, int second,
                                  int millisecond, TDateTime& out) noexcept;
[[nodiscard]] bool encodeDateTime(const DateTimeFields& f, TDateTime& out) noexcept;

// The fields of a date-time, rounded to the millisecond. Values outside years 1-9999 (and
// non-finite ones) are clamped to that range.
DateTimeFields decodeDateTime(TDateTime value) noexcept;
void decodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& millisecond) noexcept;

// The current instant in UTC, to the millisecond; no time-zone lookup.
TDateTime nowUTC();
// The current local date-time, to the millisecond.
TDateTime nowLocal();

// Formats with the run-time library's pattern letters: yy / yyyy year, m / mm month (minutes
// when they follow an hour field), d / dd day, h / hh hour (24-hour), n / nn minute, s / ss
// second, z / zzz millisecond; text in single or double quotes is copied, any other character
// stands for itself. "yymmddhhmmss" and "dd.mm.yyyy hh:nn:ss" are the forms in use.
std::string formatDateTime(std::string_view pattern, TDateTime value);

// The default display form: "dd.mm.yyyy hh:nn:ss", the time left out at exact midnight.
std::u16string dateTimeToText(TDateTime value);

// The process's current time-zone rules, looked up once when the object is made (the C
// library re-reads the zone file at each lookup) and then used for any number of conversions,
// so a call that converts several dates reads the zone once. For the hour a clock change
// repeats, preferDaylight picks the daylight-time reading (the earlier instant); see the
// implementation for the hour a clock change skips.
class LocalTimeZone {
 public:
  LocalTimeZone();
  TDateTime toUTC(TDateTime local, bool preferDaylight = true) const;
  TDateTime toLocal(TDateTime utc) const;
};

// One conversion under the zone as it stands at the call.
TDateTime localTimeToUTC(TDateTime local, bool preferDaylight = true);
TDateTime utcToLocalTime(TDateTime utc);

}  // namespace pkit
