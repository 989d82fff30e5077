#include "platform/datetime.h"

#include <cmath>
#include <ctime>

namespace pkit {
namespace {

constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kSecsPerDay = 86400;
// 1970-01-01 is day 25569 of the date-time count.
constexpr int64_t kUnixEpochDay = 25569;
// 0001-01-01 and 9999-12-31 as day counts.
constexpr int64_t kMinDay = -693593;
constexpr int64_t kMaxDay = 2958465;
constexpr int64_t kMinMs = kMinDay * kMsPerDay;
constexpr int64_t kMaxMs = kMaxDay * kMsPerDay + kMsPerDay - 1;

// Rounds the quotient down, where C++ division rounds towards zero, so the remainder for a
// positive divisor is never negative: one millisecond before the epoch, -1 over 86400000, gives
// day -1 and 86399999 ms.
int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t daysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, which puts the leap day last and lets the month lengths follow
  // the 153/5 pattern. 1970-01-01 becomes year 1969 with era 4, yoe 369, doy 306 and doe 135080;
  // 584388 + 135080 - 719468 is 0.
  y -= m <= 2;
  const int64_t era = floorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = floorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  // The corrections take out the leap days before dividing by 365. On the last day of an era, doe
  // 146096, they give (146096 - 100 + 4 - 1) / 365 = 399; without the final term the result would
  // be 400, a year outside the era.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// Milliseconds since 1899-12-30 00:00 on a straight time line.
int64_t toMs(TDateTime value) {
  if (std::isnan(value)) return 0;
  // The range tests come before the cast because converting an out-of-range double or an infinity
  // to int64_t is undefined. The lower bound is a day below kMinDay since the times of day on that
  // first day lie between -693593 and -693594.
  if (value >= static_cast<double>(kMaxDay + 1)) return kMaxMs;
  if (value <= static_cast<double>(kMinDay - 1)) return kMinMs;
  const double whole = std::trunc(value);
  const int64_t day = static_cast<int64_t>(whole);
  // Rounding can reach a full day: 1.999999999 gives 86400000 ms, and the sum then carries into
  // day 2. On the last day that carry is cut back by the clamp below.
  const int64_t msOfDay = std::llround(std::fabs(value - whole) * static_cast<double>(kMsPerDay));
  int64_t total = day * kMsPerDay + msOfDay;
  if (total > kMaxMs) total = kMaxMs;
  if (total < kMinMs) total = kMinMs;
  return total;
}

TDateTime fromMs(int64_t total) {
  const int64_t day = floorDiv(total, kMsPerDay);
  const double frac = static_cast<double>(total - day * kMsPerDay) / static_cast<double>(kMsPerDay);
  // The fraction is subtracted on negative days to mirror toMs: -64800000 ms is day -1 with 0.25
  // left, giving -1.25.
  return day >= 0 ? static_cast<double>(day) + frac : static_cast<double>(day) - frac;
}

DateTimeFields fieldsFromMs(int64_t total) {
  DateTimeFields f;
  const int64_t day = floorDiv(total, kMsPerDay);
  int64_t ms = total - day * kMsPerDay;
  civilFromDays(day - kUnixEpochDay, f.year, f.month, f.day);
  f.hour = static_cast<int>(ms / 3600000);
  ms %= 3600000;
  f.minute = static_cast<int>(ms / 60000);
  ms %= 60000;
  f.second = static_cast<int>(ms / 1000);
  f.millisecond = static_cast<int>(ms % 1000);
  return f;
}

// The offset from UTC in force at a Unix time and whether it is daylight time, from the rules
// the last tzset() loaded (localtime_r itself does not look the zone up again). A time the
// platform cannot convert counts as UTC.
struct ZoneOffset {
  int64_t seconds = 0;
  bool daylight = false;
};

ZoneOffset offsetAt(int64_t unixSeconds) {
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm fields{};
  if (localtime_r(&t, &fields) == nullptr) return {};
  return {static_cast<int64_t>(fields.tm_gmtoff), fields.tm_isdst > 0};
}

int64_t unixSecondsOf(int64_t msSinceDayZero) {
  return floorDiv(msSinceDayZero, 1000) - kUnixEpochDay * kSecsPerDay;
}

// width is a minimum: 7 at width 2 gives 07, while 123 at width 1 stays 123. A minus sign is not
// counted.
void appendNumber(std::string& out, int64_t value, int width) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  if (value < 0) out.push_back('-');
  for (int i = static_cast<int>(digits.size()); i < width; ++i) out.push_back('0');
  out += digits;
}

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool isValidDate(int year, int month, int day) noexcept {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + ((month == 2 && leap) ? 1 : 0);
}

bool encodeDate(int year, int month, int day, TDateTime& out) noexcept {
  return encodeDateTime(year, month, day, 0, 0, 0, 0, out);
}

bool encodeTime(int hour, int minute, int second, int millisecond, TDateTime& out) noexcept {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      millisecond < 0 || millisecond > 999)
    return false;
  out = fromMs(((hour * 60 + minute) * 60 + second) * int64_t{1000} + millisecond);
  return true;
}

bool encodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond,
                    TDateTime& out) noexcept {
  TDateTime time = 0;
  if (!isValidDate(year, month, day) || !encodeTime(hour, minute, second, millisecond, time))
    return false;
  const int64_t dayCount = daysFromCivil(year, month, day) + kUnixEpochDay;
  // The sum is made in milliseconds because adding the doubles fails before 1899-12-30: for 06:00
  // on the day before, -1 + 0.25 is -0.75, which reads as 18:00 on 1899-12-30. toMs rounds, so the
  // time's milliseconds come back exactly.
  out = fromMs(dayCount * kMsPerDay + toMs(time));
  return true;
}

bool encodeDateTime(const DateTimeFields& f, TDateTime& out) noexcept {
  return encodeDateTime(f.year, f.month, f.day, f.hour, f.minute, f.second, f.millisecond, out);
}

DateTimeFields decodeDateTime(TDateTime value) noexcept {
  return fieldsFromMs(toMs(value));
}

void decodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& millisecond) noexcept {
  const DateTimeFields f = decodeDateTime(value);
  year = f.year;
  month = f.month;
  day = f.day;
  hour = f.hour;
  minute = f.minute;
  second = f.second;
  millisecond = f.millisecond;
}

TDateTime nowUTC() {
  std::timespec ts{};
  std::timespec_get(&ts, TIME_UTC);
  return fromMs((static_cast<int64_t>(ts.tv_sec) + kUnixEpochDay * kSecsPerDay) * 1000 +
                ts.tv_nsec / 1000000);
}

TDateTime nowLocal() {
  return LocalTimeZone().toLocal(nowUTC());
}

std::string formatDateTime(std::string_view pattern, TDateTime value) {
  const DateTimeFields f = decodeDateTime(value);
  std::string out;
  bool afterHour = false;
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c == '\'' || c == '"') {
      std::size_t end = pattern.find(c, i + 1);
      if (end == std::string_view::npos) end = pattern.size();
      out.append(pattern.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    const char lc = lower(c);
    std::size_t run = 1;
    while (i + run < pattern.size() && lower(pattern[i + run]) == lc) ++run;
    const int width = run >= 2 ? 2 : 1;
    switch (lc) {
      case 'y':
        if (run <= 2) {
          appendNumber(out, f.year % 100, 2);
        } else {
          appendNumber(out, f.year, 4);
        }
        afterHour = false;
        break;
      case 'm':
        // In yymmddhhmmss the first mm follows the year and prints the month; the second follows
        // hh and prints the minutes.
        appendNumber(out, afterHour ? f.minute : f.month, width);
        afterHour = false;
        break;
      case 'd':
        appendNumber(out, f.day, width);
        afterHour = false;
        break;
      case 'h':
        appendNumber(out, f.hour, width);
        afterHour = true;
        break;
      case 'n':
        appendNumber(out, f.minute, width);
        afterHour = false;
        break;
      case 's':
        appendNumber(out, f.second, width);
        afterHour = false;
        break;
      case 'z':
        appendNumber(out, f.millisecond, run >= 3 ? 3 : 1);
        afterHour = false;
        break;
      default:
        // Separators keep the hour context, so "hh:mm" shows minutes.
        out.append(run, c);
        break;
    }
    i += run;
  }
  return out;
}

std::u16string dateTimeToText(TDateTime value) {
  const DateTimeFields f = decodeDateTime(value);
  std::string s = formatDateTime("dd.mm.yyyy", value);
  if (f.hour != 0 || f.minute != 0 || f.second != 0 || f.millisecond != 0)
    s += formatDateTime(" hh:nn:ss", value);
  return std::u16string(s.begin(), s.end());
}

LocalTimeZone::LocalTimeZone() {
  tzset();
}

// A wall-clock reading W is a true reading of the instant W - o when o is the offset in force
// at that instant. The offsets that can be in force near W are those a day before, at and a day
// after it (offsets never exceed a day, and clock changes are months apart). Ordinary times
// have one true reading. The repeated autumn hour has two: the daylight-time one when daylight
// time is preferred, else the standard-time one (of two readings of one kind, the earlier
// instant when daylight time is preferred, else the later). The skipped spring hour has none:
// it is then read with the offset in force just before the clock change, so it lands that far
// after the change (03:30 on the spring day in Kyiv is 01:30 UTC, shown locally as 04:30).
TDateTime LocalTimeZone::toUTC(TDateTime local, bool preferDaylight) const {
  const int64_t total = toMs(local);
  const int64_t ms = total - floorDiv(total, 1000) * 1000;
  const int64_t wall = unixSecondsOf(total);
  const ZoneOffset before = offsetAt(wall - kSecsPerDay);
  const ZoneOffset probes[] = {before, offsetAt(wall), offsetAt(wall + kSecsPerDay)};

  bool found = false;
  int64_t chosen = 0;
  bool chosenDaylight = false;
  for (const ZoneOffset& o : probes) {
    const int64_t t = wall - o.seconds;
    const ZoneOffset at = offsetAt(t);
    if (at.seconds != o.seconds) continue;
    if (found && t == chosen) continue;
    const bool better =
        !found || (at.daylight == preferDaylight && chosenDaylight != preferDaylight) ||
        (at.daylight == chosenDaylight && (preferDaylight ? t < chosen : t > chosen));
    if (better) {
      chosen = t;
      chosenDaylight = at.daylight;
    }
    found = true;
  }
  if (!found) chosen = wall - before.seconds;
  return fromMs((chosen + kUnixEpochDay * kSecsPerDay) * 1000 + ms);
}

TDateTime LocalTimeZone::toLocal(TDateTime utc) const {
  const int64_t total = toMs(utc);
  const int64_t secs = unixSecondsOf(total);
  const std::time_t t = static_cast<std::time_t>(secs);
  std::tm fields{};
  if (localtime_r(&t, &fields) == nullptr) return utc;
  return fromMs(total + static_cast<int64_t>(fields.tm_gmtoff) * 1000);
}

TDateTime localTimeToUTC(TDateTime local, bool preferDaylight) {
  return LocalTimeZone().toUTC(local, preferDaylight);
}

TDateTime utcToLocalTime(TDateTime utc) {
  return LocalTimeZone().toLocal(utc);
}

}  // namespace pkit
