// Windows counterparts of the POSIX time, wiping and clock calls (see posix_windows.h).
#if defined(_WIN32)
#include <windows.h>

#include <cstring>

namespace {

constexpr int64_t kSecsPerDay = 86400;
// Seconds from 1601-01-01 (FILETIME's origin) to 1970-01-01.
constexpr int64_t kFileTimeToUnix = 11644473600LL;

// C++ division truncates towards zero, so this takes one off when there is a remainder and the
// signs differ. floorDiv(-1, 86400) is -1, not 0, which puts the last second before 1970 on day -1
// with a non-negative time of day.
int64_t floorDiv(int64_t a, int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Days from 1970-01-01 to a Gregorian date. The year is counted from March, so a leap day falls at
// its end and the month lengths follow one formula. m must be 1 to 12, while d may lie outside the
// month because it is simply added. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and
// doe 135080, and 584388 + 135080 - 719468 gives 0.
int64_t daysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = floorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void fieldsFromUnix(int64_t secs, pkit_tm& out) {
  const int64_t days = floorDiv(secs, kSecsPerDay);
  const int64_t rem = secs - days * kSecsPerDay;
  const int64_t z = days + 719468;
  const int64_t era = floorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing by 365. On an era's last day, doe 146096, this gives
  // 145999 / 365 = 399; without the final term it would reach 400, a year the era does not have.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close the March-based year, so they belong to the next calendar year.
  const int64_t y = yoe + era * 400 + (m <= 2);
  out.tm_year = static_cast<int>(y - 1900);
  out.tm_mon = m - 1;
  out.tm_mday = d;
  out.tm_hour = static_cast<int>(rem / 3600);
  out.tm_min = static_cast<int>(rem / 60 % 60);
  out.tm_sec = static_cast<int>(rem % 60);
  out.tm_wday = static_cast<int>(((days + 4) % 7 + 7) % 7);  // 1970-01-01 was a Thursday
  out.tm_yday = static_cast<int>(days - daysFromCivil(y, 1, 1));
}

// The system zone's rules in force in the given year (the current rules when the system has
// none for it); null when the zone cannot be read.
const TIME_ZONE_INFORMATION* zoneForYear(int year) {
  // The returned pointer refers to this per-thread object, so it holds only until the same thread
  // asks for another year.
  thread_local TIME_ZONE_INFORMATION zone;
  zone = TIME_ZONE_INFORMATION{};
  DYNAMIC_TIME_ZONE_INFORMATION dynamic{};
  // The year's range is tested before the cast to USHORT, so a year outside it cannot wrap into a
  // valid one; it gets the current rules instead.
  if (GetDynamicTimeZoneInformation(&dynamic) != TIME_ZONE_ID_INVALID && year >= 1601 &&
      year <= 30827 && GetTimeZoneInformationForYear(static_cast<USHORT>(year), &dynamic, &zone))
    return &zone;
  if (GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return nullptr;
  return &zone;
}

// Offsets of the zone's standard and daylight time in the given year, in seconds east of UTC.
bool zoneOffsets(int year, long& standard, long& daylight) {
  const TIME_ZONE_INFORMATION* zone = zoneForYear(year);
  if (zone == nullptr) return false;
  // Windows biases are minutes to add to local time to reach UTC, hence the change of sign. Bias
  // -120 with DaylightBias -60 gives a daylight offset of 10800.
  standard = -60L * (zone->Bias + zone->StandardBias);
  daylight = -60L * (zone->Bias + zone->DaylightBias);
  return true;
}

}  // namespace

extern "C" {

pkit_tm* pkit_gmtime_r(const time_t* t, pkit_tm* out) {
  if (t == nullptr || out == nullptr) return nullptr;
  *out = pkit_tm{};
  fieldsFromUnix(static_cast<int64_t>(*t), *out);
  return out;
}

// Fields outside their usual ranges are accepted and carried over, and *f is rewritten in normal
// form. Month -1 becomes December of the year before, and day 0 the last day of the previous
// month. The incoming tm_isdst and tm_gmtoff are ignored. f must not be null.
time_t pkit_timegm(pkit_tm* f) {
  const int64_t month = f->tm_mon;
  const int64_t year = f->tm_year + 1900LL + floorDiv(month, 12);
  const int m = static_cast<int>(month - floorDiv(month, 12) * 12) + 1;
  const int64_t days = daysFromCivil(year, m, 1) + f->tm_mday - 1;
  const int64_t secs = days * kSecsPerDay + f->tm_hour * 3600LL + f->tm_min * 60LL + f->tm_sec;
  fieldsFromUnix(secs, *f);
  f->tm_isdst = 0;
  f->tm_gmtoff = 0;
  return static_cast<time_t>(secs);
}

// The local reading of a UTC instant through the system's time-zone rules for its year.
pkit_tm* pkit_localtime_r(const time_t* t, pkit_tm* out) {
  if (t == nullptr || out == nullptr) return nullptr;
  const int64_t secs = static_cast<int64_t>(*t);
  const uint64_t ticks = static_cast<uint64_t>(secs + kFileTimeToUnix) * 10000000ULL;
  FILETIME utcFile{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utc{}, local{};
  long offset = 0;
  // The order matters: instants before 1601 are turned away first, and utc must be filled before
  // its year selects the zone rules. With a null zone the system applies its currently active one.
  if (secs + kFileTimeToUnix >= 0 && FileTimeToSystemTime(&utcFile, &utc) &&
      SystemTimeToTzSpecificLocalTime(zoneForYear(utc.wYear), &utc, &local)) {
    pkit_tm wall{};
    wall.tm_year = local.wYear - 1900;
    wall.tm_mon = local.wMonth - 1;
    wall.tm_mday = local.wDay;
    wall.tm_hour = local.wHour;
    wall.tm_min = local.wMinute;
    wall.tm_sec = local.wSecond;
    // Reading the local wall clock as if it were UTC and subtracting the real instant leaves the
    // offset: 14:00 local at 12:00 UTC gives 7200.
    offset = static_cast<long>(static_cast<int64_t>(pkit_timegm(&wall)) - secs);
  } else {
    return nullptr;
  }
  *out = pkit_tm{};
  fieldsFromUnix(secs + offset, *out);
  long standard = 0, daylight = 0;
  // Where both offsets are equal the flag stays 0, since the offset must also differ from standard
  // time.
  out->tm_isdst = zoneOffsets(out->tm_year + 1900, standard, daylight) && offset != standard &&
                  offset == daylight;
  out->tm_gmtoff = offset;
  return out;
}

// A wall-clock reading as local time: tm_isdst above 0 reads it as daylight time, 0 as
// standard time, below 0 as whichever is in force then (as the C library's mktime does).
time_t pkit_mktime(pkit_tm* f) {
  // Normalising a copy finds the right year for the zone rules and keeps the caller's tm_isdst,
  // which pkit_timegm would reset to 0.
  pkit_tm wall = *f;
  const int64_t secs = static_cast<int64_t>(pkit_timegm(&wall));
  long standard = 0, daylight = 0;
  if (!zoneOffsets(wall.tm_year + 1900, standard, daylight)) return static_cast<time_t>(-1);
  int64_t t = 0;
  if (f->tm_isdst > 0) {
    t = secs - daylight;
  } else if (f->tm_isdst == 0) {
    t = secs - standard;
  } else {
    t = secs - standard;
    // The daylight reading wins only if converting it back lands in daylight time. In an hour that
    // occurs twice this picks the first pass. In a skipped hour it fails: 03:30, with offsets of 2
    // and 3 hours and the change at 01:00 UTC, is taken as standard time and comes back as 04:30.
    pkit_tm probe{};
    const time_t asDaylight = static_cast<time_t>(secs - daylight);
    if (pkit_localtime_r(&asDaylight, &probe) != nullptr && probe.tm_gmtoff == daylight &&
        probe.tm_isdst > 0)
      t = secs - daylight;
  }
  const time_t result = static_cast<time_t>(t);
  // Converting back gives the caller normalised fields with the flag and offset actually in force.
  // On failure *f is left as it was.
  if (pkit_localtime_r(&result, f) == nullptr) return static_cast<time_t>(-1);
  return result;
}

// The zone is read anew at every conversion, so there is nothing to refresh.
void pkit_tzset(void) {}

int pkit_timespec_get(timespec* ts, int base) {
  if (ts == nullptr || base != TIME_UTC) return 0;
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  const uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  ts->tv_sec = static_cast<time_t>(static_cast<int64_t>(ticks / 10000000ULL) - kFileTimeToUnix);
  ts->tv_nsec = static_cast<long>(ticks % 10000000ULL) * 100;
  return base;
}

int pkit_clock_gettime(int clock, timespec* ts) {
  if (ts == nullptr) return -1;
  if (clock == CLOCK_REALTIME) return pkit_timespec_get(ts, TIME_UTC) == TIME_UTC ? 0 : -1;
  uint64_t ticks = 0;  // 100 ns units
  if (clock == CLOCK_MONOTONIC) {
    LARGE_INTEGER count{}, frequency{};
    if (!QueryPerformanceCounter(&count) || !QueryPerformanceFrequency(&frequency)) return -1;
    const uint64_t c = static_cast<uint64_t>(count.QuadPart);
    const uint64_t f = static_cast<uint64_t>(frequency.QuadPart);
    // Whole seconds and the remainder are scaled apart, because c * 10000000 would overflow 64
    // bits after about 51 hours at 10 MHz. With c = 25 and f = 10 this gives 20000000 + 5000000,
    // or 2.5 seconds.
    ticks = c / f * 10000000ULL + c % f * 10000000ULL / f;
  } else {
    // A clock that is neither real-time, monotonic nor process CPU is read as the calling thread's
    // CPU time.
    FILETIME created{}, exited{}, kernel{}, user{};
    const BOOL ok = clock == CLOCK_PROCESS_CPUTIME_ID
                        ? GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)
                        : GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    if (!ok) return -1;
    ticks = ((static_cast<uint64_t>(kernel.dwHighDateTime) << 32) | kernel.dwLowDateTime) +
            ((static_cast<uint64_t>(user.dwHighDateTime) << 32) | user.dwLowDateTime);
  }
  ts->tv_sec = static_cast<time_t>(ticks / 10000000ULL);
  ts->tv_nsec = static_cast<long>(ticks % 10000000ULL) * 100;
  return 0;
}

void explicit_bzero(void* p, size_t n) {
  // Unlike a plain memset, this is not optimised away when the memory is not read again.
  SecureZeroMemory(p, n);
}

}  // extern "C"
#endif
