// Local <-> UTC through the Windows time-zone rules, run under wine with the Kyiv zone
// (scripts/build-windows.sh sets TZ=Europe/Kyiv, which wine maps to "FLE Standard Time"): the
// readings the Linux suite pins, including both clock changes of 2024. Prints "N passed, N
// failed". Historical rules (1950, Moscow time) are not in the Windows zone data, so they are
// not checked here.
#include <cstdio>
#include <string>

#include "platform/datetime.h"

namespace {

int passed = 0, failed = 0;

pkit::TDateTime dt(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  pkit::TDateTime v = 0;
  if (!pkit::encodeDateTime(y, mo, d, h, mi, s, ms, v)) std::printf("bad date\n");
  return v;
}

std::string iso(pkit::TDateTime v) {
  return pkit::formatDateTime("yyyy-mm-dd hh:nn:ss.zzz", v);
}

void expect(const std::string& got, const char* want, const char* what) {
  if (got == want) {
    ++passed;
  } else {
    ++failed;
    std::printf("FAILED: %s: %s, expected %s\n", what, got.c_str(), want);
  }
}

}  // namespace

int main() {
  struct Case {
    pkit::TDateTime local;
    bool preferDaylight;
    const char* utc;
  } cases[] = {
      {dt(2024, 1, 15, 12), true, "2024-01-15 10:00:00.000"},
      {dt(2024, 7, 15, 12, 0, 0, 250), true, "2024-07-15 09:00:00.250"},
      {dt(2024, 7, 15, 12), false, "2024-07-15 09:00:00.000"},
      {dt(2024, 10, 27, 3, 30), true, "2024-10-27 00:30:00.000"},
      {dt(2024, 10, 27, 3, 30), false, "2024-10-27 01:30:00.000"},
      {dt(2024, 10, 27, 2, 59, 59), true, "2024-10-26 23:59:59.000"},
      {dt(2024, 10, 27, 4, 0), true, "2024-10-27 02:00:00.000"},
      {dt(2024, 3, 31, 3, 30), true, "2024-03-31 01:30:00.000"},
      {dt(2024, 3, 31, 3, 30), false, "2024-03-31 01:30:00.000"},
      {dt(2024, 3, 31, 2, 59, 59), true, "2024-03-31 00:59:59.000"},
      {dt(2024, 3, 31, 4, 0), true, "2024-03-31 01:00:00.000"},
      {dt(2049, 12, 31, 23, 59, 59), true, "2049-12-31 21:59:59.000"},
  };
  for (const Case& c : cases)
    expect(iso(pkit::localTimeToUTC(c.local, c.preferDaylight)), c.utc, iso(c.local).c_str());

  struct Back {
    pkit::TDateTime utc;
    const char* local;
  } back[] = {
      {dt(2024, 10, 27, 0, 30), "2024-10-27 03:30:00.000"},
      {dt(2024, 10, 27, 1, 30), "2024-10-27 03:30:00.000"},
      {dt(2024, 3, 31, 1, 30), "2024-03-31 04:30:00.000"},
      {dt(2024, 3, 31, 0, 59, 59, 999), "2024-03-31 02:59:59.999"},
      {dt(2049, 12, 31, 23, 59, 59), "2050-01-01 01:59:59.000"},
  };
  for (const Back& b : back) expect(iso(pkit::utcToLocalTime(b.utc)), b.local, iso(b.utc).c_str());

  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
