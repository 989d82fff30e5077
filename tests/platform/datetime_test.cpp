/*
 * Checks the conversions between calendar fields, day counts held in a double, text, and local or
 * UTC time. Most tests build a value with dt, pass it through the function under test and compare
 * the result as text from iso, so a failure prints a readable date. Tests that depend on a time
 * zone hold a ScopedTimeZone for as long as they convert, because the free functions read the zone
 * at each call. The two clock tests instead bracket a reading between two samples of the system
 * clock and compare in seconds.
 */
#include "platform/datetime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <string>

#include "support/test_support.h"

namespace pkit {
namespace {

using test::ScopedTimeZone;

// A refused date records a failure but does not stop the test, since a fatal assertion cannot be
// used in a function that returns a value. The caller then gets -1e9, far below the earliest valid
// day count of -693593, so it cannot pass for a real date.
TDateTime dt(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  TDateTime v = -1e9;
  EXPECT_TRUE(encodeDateTime(y, mo, d, h, mi, s, ms, v)) << y << "-" << mo << "-" << d;
  return v;
}

// Formatting goes down to milliseconds, so rounding noise in the double below that does not make
// two equal moments differ.
std::string iso(TDateTime v) {
  return formatDateTime("yyyy-mm-dd hh:nn:ss.zzz", v);
}

// Days are counted from 30 December 1899 and the fraction is the part of the day gone: 06:00 adds
// 0.25. For a negative day the fraction is subtracted, so 06:00 on day -1 is -1 - 0.25 = -1.25.
TEST(DateTime, DayCountsOfKnownDates) {
  struct Case {
    int y, mo, d, h, mi, s, ms;
    double value;
  } cases[] = {
      {1899, 12, 30, 0, 0, 0, 0, 0.0},
      {1899, 12, 31, 0, 0, 0, 0, 1.0},
      {1900, 1, 1, 0, 0, 0, 0, 2.0},
      {1900, 3, 1, 0, 0, 0, 0, 61.0},  // 1900 is not a leap year
      {1970, 1, 1, 0, 0, 0, 0, 25569.0},
      {2000, 1, 1, 12, 0, 0, 0, 36526.5},
      {2024, 2, 29, 6, 0, 0, 0, 45351.25},
      {1, 1, 1, 0, 0, 0, 0, -693593.0},
      {9999, 12, 31, 0, 0, 0, 0, 2958465.0},
      {1899, 12, 29, 6, 0, 0, 0, -1.25},  // before the epoch the time counts backwards
      {1899, 12, 30, 18, 0, 0, 0, 0.75},
  };
  for (const auto& c : cases) {
    TDateTime v = 0;
    ASSERT_TRUE(encodeDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms, v));
    EXPECT_DOUBLE_EQ(v, c.value) << c.y << "-" << c.mo << "-" << c.d;
    // Decoding starts from the table's number, not from v, so an encoding error cannot be
    // cancelled by a matching decoding error.
    const DateTimeFields f = decodeDateTime(c.value);
    EXPECT_EQ(f.year, c.y);
    EXPECT_EQ(f.month, c.mo);
    EXPECT_EQ(f.day, c.d);
    EXPECT_EQ(f.hour, c.h);
    EXPECT_EQ(f.minute, c.mi);
  }
  // A date alone is a whole number and a time alone is a fraction (18 / 24 = 0.75).
  TDateTime date = 0, time = 0;
  ASSERT_TRUE(encodeDate(2000, 1, 1, date));
  ASSERT_TRUE(encodeTime(18, 0, 0, 0, time));
  EXPECT_DOUBLE_EQ(date, 36526.0);
  EXPECT_DOUBLE_EQ(time, 0.75);
}

// Each row breaks one field and keeps the others valid, so a refusal can only come from that
// field. Hour 24, minute 60, second 60 and millisecond 1000 are refused rather than carried into
// the next unit.
TEST(DateTime, InvalidFieldsAreRefused) {
  struct Case {
    int y, mo, d, h, mi, s, ms;
  } cases[] = {
      {1900, 2, 29, 0, 0, 0, 0},   {2023, 2, 29, 0, 0, 0, 0}, {2024, 2, 30, 0, 0, 0, 0},
      {2024, 4, 31, 0, 0, 0, 0},   {2024, 13, 1, 0, 0, 0, 0}, {2024, 0, 1, 0, 0, 0, 0},
      {2024, 1, 0, 0, 0, 0, 0},    {0, 1, 1, 0, 0, 0, 0},     {10000, 1, 1, 0, 0, 0, 0},
      {2024, 1, 1, 24, 0, 0, 0},   {2024, 1, 1, 0, 60, 0, 0}, {2024, 1, 1, 0, 0, 60, 0},
      {2024, 1, 1, 0, 0, 0, 1000}, {2024, 1, 1, -1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // The marker value shows that a refused call leaves its output untouched.
    TDateTime v = 123.0;
    EXPECT_FALSE(encodeDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms, v))
        << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << ":" << c.s;
    EXPECT_EQ(v, 123.0);
  }
  // A century year is a leap year only when 400 divides it: 2000 is, 2100 is not.
  EXPECT_TRUE(isValidDate(2000, 2, 29));
  EXPECT_FALSE(isValidDate(2100, 2, 29));
}

TEST(DateTime, DecodingRoundsToTheMillisecond) {
  EXPECT_EQ(iso(dt(2024, 5, 6, 7, 8, 9, 123)), "2024-05-06 07:08:09.123");
  EXPECT_EQ(iso(dt(1850, 5, 6, 23, 59, 59, 999)), "1850-05-06 23:59:59.999");
  // A hair below midnight is midnight of the next day.
  EXPECT_EQ(iso(45351.0 - 1e-10), "2024-02-29 00:00:00.000");
  // The missing 1e-10 of a day is about 9 microseconds, so rounding gives a full day and the carry
  // must reach the month: 29 February becomes 1 March.
  EXPECT_EQ(iso(45351.0 + 0.9999999999), "2024-03-01 00:00:00.000");
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  decodeDateTime(dt(2049, 12, 31, 23, 59, 59, 5), y, mo, d, h, mi, s, ms);
  EXPECT_EQ((std::vector<int>{y, mo, d, h, mi, s, ms}),
            (std::vector<int>{2049, 12, 31, 23, 59, 59, 5}));
  // Values outside the calendar are clamped rather than misread.
  EXPECT_EQ(iso(1e300), "9999-12-31 23:59:59.999");
  EXPECT_EQ(iso(-1e300), "0001-01-01 00:00:00.000");
  // Not a number decodes as day 0.
  EXPECT_EQ(iso(std::nan("")), "1899-12-30 00:00:00.000");
}

// The same letters mm stand for the month or the minutes depending on what precedes them: in
// yymmddhhmmss the first pair gives 03 and the one after hh gives 06. Quoted text is copied as it
// is, and upper-case letters work like lower-case ones.
TEST(DateTime, FormatsThePatternsInUse) {
  const TDateTime v = dt(2009, 3, 4, 5, 6, 7, 89);
  struct Case {
    const char* pattern;
    const char* text;
  } cases[] = {
      {"yymmddhhmmss", "090304050607"},
      {"yyyymmddhhmmss", "20090304050607"},
      {"dd.mm.yyyy hh:nn:ss", "04.03.2009 05:06:07"},
      {"dd.mm.yyyy hh:mm:ss", "04.03.2009 05:06:07"},  // mm after an hour is minutes
      {"d.m.yy h:n:s", "4.3.09 5:6:7"},
      {"hh:nn:ss.zzz", "05:06:07.089"},
      {"'mm' \"dd\" mm", "mm dd 03"},
      {"YYYY-MM-DD", "2009-03-04"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDateTime(c.pattern, v), c.text) << c.pattern;
  // A three-digit year is padded to four digits for yyyy.
  EXPECT_EQ(formatDateTime("yyyymmddhhmmss", dt(987, 6, 5)), "09870605000000");
  EXPECT_EQ(formatDateTime("yymmdd", dt(2000, 1, 2)), "000102");
}

// Midnight has no fraction, so a value at exactly 00:00:00 reads the same as a date without a time
// and prints as one.
TEST(DateTime, DefaultTextLeavesOutMidnight) {
  EXPECT_EQ(dateTimeToText(dt(2024, 8, 24, 13, 5, 9)), u"24.08.2024 13:05:09");
  EXPECT_EQ(dateTimeToText(dt(2024, 8, 24)), u"24.08.2024");
}

TEST(DateTime, UtcZoneIsTheIdentity) {
  ScopedTimeZone zone("UTC");
  // The values include both Kyiv clock-change hours, a date before 1970, one late in 2049 and both
  // ends of the calendar; with a zero offset none may move.
  for (TDateTime v : {dt(2024, 3, 31, 3, 30), dt(2024, 10, 27, 3, 30), dt(1950, 1, 1),
                      dt(2049, 12, 31, 23, 59, 59, 500), dt(1, 1, 1, 12), dt(9999, 12, 31, 1)}) {
    EXPECT_EQ(iso(localTimeToUTC(v)), iso(v));
    EXPECT_EQ(iso(localTimeToUTC(v, false)), iso(v));
    EXPECT_EQ(iso(utcToLocalTime(v)), iso(v));
  }
}

TEST(DateTime, KyivOffsetsAndClockChanges) {
  ScopedTimeZone zone("Europe/Kyiv");
  struct Case {
    TDateTime local;
    // The flag matters only where a local time occurs twice: 03:30 on 27 October is 00:30 UTC at
    // +3 when true and 01:30 UTC at +2 when false.
    bool preferDaylight;
    const char* utc;
  } cases[] = {
      {dt(2024, 1, 15, 12), true, "2024-01-15 10:00:00.000"},             // EET, UTC+2
      {dt(2024, 7, 15, 12, 0, 0, 250), true, "2024-07-15 09:00:00.250"},  // EEST, UTC+3
      {dt(2024, 7, 15, 12), false, "2024-07-15 09:00:00.000"},            // one reading only
      // 27 October 2024: 04:00 EEST goes back to 03:00 EET, so 03:30 happens twice.
      {dt(2024, 10, 27, 3, 30), true, "2024-10-27 00:30:00.000"},
      {dt(2024, 10, 27, 3, 30), false, "2024-10-27 01:30:00.000"},
      {dt(2024, 10, 27, 2, 59, 59), true, "2024-10-26 23:59:59.000"},
      {dt(2024, 10, 27, 4, 0), true, "2024-10-27 02:00:00.000"},
      // 31 March 2024: 03:00 EET jumps to 04:00 EEST; 03:30 does not exist and is read with
      // the offset before the change.
      {dt(2024, 3, 31, 3, 30), true, "2024-03-31 01:30:00.000"},
      {dt(2024, 3, 31, 3, 30), false, "2024-03-31 01:30:00.000"},
      {dt(2024, 3, 31, 2, 59, 59), true, "2024-03-31 00:59:59.000"},
      {dt(2024, 3, 31, 4, 0), true, "2024-03-31 01:00:00.000"},
      {dt(2049, 12, 31, 23, 59, 59), true, "2049-12-31 21:59:59.000"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(iso(localTimeToUTC(c.local, c.preferDaylight)), c.utc) << iso(c.local);

  // Two UTC moments an hour apart share the local text 03:30 in October. The skipped 03:30 in
  // March was read at +2 as 01:30 UTC, which is after the change and so comes back at +3 as 04:30.
  struct Back {
    TDateTime utc;
    const char* local;
  } back[] = {
      {dt(2024, 10, 27, 0, 30), "2024-10-27 03:30:00.000"},
      {dt(2024, 10, 27, 1, 30), "2024-10-27 03:30:00.000"},
      {dt(2024, 3, 31, 1, 30), "2024-03-31 04:30:00.000"},  // where a skipped 03:30 lands
      {dt(2024, 3, 31, 0, 59, 59, 999), "2024-03-31 02:59:59.999"},
      {dt(2049, 12, 31, 23, 59, 59), "2050-01-01 01:59:59.000"},
      {dt(1949, 12, 31, 21), "1950-01-01 00:00:00.000"},  // Moscow time then, UTC+3
  };
  for (const auto& b : back) EXPECT_EQ(iso(utcToLocalTime(b.utc)), b.local) << iso(b.utc);
}

// West of UTC: on 1 November 2026 New York's 02:00 EDT goes back to 01:00 EST at 06:00 UTC, so
// 01:30 happens twice; on 8 March 2026 02:00 EST jumps to 03:00 EDT and 02:30 does not exist.
// One zone object converts them all.
TEST(DateTime, NewYorkClockChanges) {
  ScopedTimeZone tz("America/New_York");
  // Created after tz, so that New York is already the current zone when the object is made.
  const LocalTimeZone zone;
  struct Case {
    TDateTime local;
    bool preferDaylight;
    const char* utc;
  } cases[] = {
      {dt(2026, 11, 1, 1, 30), true, "2026-11-01 05:30:00.000"},
      {dt(2026, 11, 1, 1, 30), false, "2026-11-01 06:30:00.000"},
      {dt(2026, 11, 1, 0, 59, 59), false, "2026-11-01 04:59:59.000"},
      {dt(2026, 11, 1, 2, 0), true, "2026-11-01 07:00:00.000"},
      {dt(2026, 3, 8, 2, 30), true, "2026-03-08 07:30:00.000"},
      {dt(2026, 3, 8, 3, 0), false, "2026-03-08 07:00:00.000"},
      {dt(2026, 7, 4, 12, 0, 0, 750), false, "2026-07-04 16:00:00.750"},
  };
  // The zone object and the free function must agree on each row. The repeated 01:30 is 05:30 UTC
  // at -4 or 06:30 UTC at -5, and the flag picks which.
  for (const auto& c : cases) {
    EXPECT_EQ(iso(zone.toUTC(c.local, c.preferDaylight)), c.utc) << iso(c.local);
    EXPECT_EQ(iso(localTimeToUTC(c.local, c.preferDaylight)), c.utc) << iso(c.local);
  }
  struct Back {
    TDateTime utc;
    const char* local;
  } back[] = {
      {dt(2026, 11, 1, 5, 30), "2026-11-01 01:30:00.000"},
      {dt(2026, 11, 1, 6, 30), "2026-11-01 01:30:00.000"},
      {dt(2026, 11, 1, 5, 59, 59, 999), "2026-11-01 01:59:59.999"},
      {dt(2026, 3, 8, 7, 30), "2026-03-08 03:30:00.000"},  // where a skipped 02:30 lands
  };
  for (const auto& b : back) {
    EXPECT_EQ(iso(zone.toLocal(b.utc)), b.local) << iso(b.utc);
    EXPECT_EQ(iso(utcToLocalTime(b.utc)), b.local) << iso(b.utc);
  }
}

TEST(DateTime, ZoneIsReadAtEachCall) {
  // Built once, outside both zones: the same number must give two different UTC times, which a
  // zone remembered from the first block would prevent.
  const TDateTime noon = dt(2024, 1, 15, 12);
  {
    ScopedTimeZone zone("UTC");
    EXPECT_EQ(iso(localTimeToUTC(noon)), "2024-01-15 12:00:00.000");
  }
  {
    ScopedTimeZone zone("Europe/Kyiv");
    EXPECT_EQ(iso(localTimeToUTC(noon)), "2024-01-15 10:00:00.000");
  }
}

// Bounded by the same precise clock the reading uses: time() may read a coarse clock that
// lags it by a few milliseconds, one whole second near a second boundary.
double preciseUnixSeconds() {
  std::timespec ts{};
  std::timespec_get(&ts, TIME_UTC);
  // At today's size of about 1.7e9 seconds a double still resolves well under a microsecond, far
  // finer than the 0.002 s margin used below.
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

TEST(DateTime, NowIsTheCurrentLocalTime) {
  ScopedTimeZone zone("Europe/Kyiv");
  // The order matters: the reading has to fall between the two samples for the bounds to hold.
  const double before = preciseUnixSeconds();
  const TDateTime now = nowLocal();
  const double after = preciseUnixSeconds();
  // 25569 is the day count of 1 January 1970, so subtracting it and multiplying by 86400 gives
  // Unix seconds.
  const double utcSeconds = (localTimeToUTC(now) - 25569.0) * 86400.0;
  // The reading keeps whole milliseconds; a day's fraction in a double adds microseconds.
  EXPECT_GE(utcSeconds, before - 0.002);
  EXPECT_LE(utcSeconds, after + 0.002);
}

TEST(DateTime, NowUtcIsTheCurrentInstantInAnyZone) {
  // An offset leaking into the result would show at once: Kyiv is at least 7200 seconds from UTC,
  // against a margin of two milliseconds.
  for (const char* zone : {"Europe/Kyiv", "America/New_York", "UTC"}) {
    ScopedTimeZone tz(zone);
    const double before = preciseUnixSeconds();
    const TDateTime now = nowUTC();
    const double after = preciseUnixSeconds();
    const double seconds = (now - 25569.0) * 86400.0;
    EXPECT_GE(seconds, before - 0.002) << zone;
    EXPECT_LE(seconds, after + 0.002) << zone;
  }
}

}  // namespace
}  // namespace pkit
