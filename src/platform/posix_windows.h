#pragma once
// The POSIX calls the platform layer makes, provided on 32-bit Windows over the Win32 API, so
// that the same sources build there. Forced into every source of the Windows build
// (cmake/windows.cmake), with a 64-bit time_t (__MINGW_USE_VC2005_COMPAT), since certificates
// run past 2038; never included by hand. Time zones come from the system's time-zone
// rules (GetDynamicTimeZoneInformation, SystemTimeToTzSpecificLocalTimeEx), not from the C
// run-time library's TZ variable.
#if defined(_WIN32)

#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
// Headers that use the run-time library's struct tm come in before the names below change.
#include <chrono>
#include <ctime>
#include <cwchar>
#include <iomanip>
#include <locale>
extern "C" {
#endif

// struct tm with the offset from UTC that POSIX systems carry. The run-time library only
// reads and writes the leading fields, so the longer structure stays compatible with it.
struct pkit_tm {
  int tm_sec, tm_min, tm_hour, tm_mday, tm_mon, tm_year, tm_wday, tm_yday, tm_isdst;
  long tm_gmtoff;
};

struct pkit_tm* pkit_localtime_r(const time_t* t, struct pkit_tm* out);
struct pkit_tm* pkit_gmtime_r(const time_t* t, struct pkit_tm* out);
time_t pkit_timegm(struct pkit_tm* fields);
time_t pkit_mktime(struct pkit_tm* fields);
void pkit_tzset(void);
int pkit_timespec_get(struct timespec* ts, int base);
// The thread library's clock_gettime is built for a 32-bit time_t; this one fills the 64-bit one.
int pkit_clock_gettime(int clock, struct timespec* ts);
void explicit_bzero(void* p, size_t n);

#ifdef __cplusplus
}
#endif

#define tm pkit_tm
#define localtime_r pkit_localtime_r
#define gmtime_r pkit_gmtime_r
#define timegm pkit_timegm
#define mktime pkit_mktime
#define tzset pkit_tzset
#define timespec_get pkit_timespec_get
#define clock_gettime pkit_clock_gettime
#ifndef TIME_UTC
#define TIME_UTC 1
#endif
#ifdef __cplusplus
namespace std {
using ::pkit_gmtime_r;
using ::pkit_localtime_r;
using ::pkit_mktime;
using ::pkit_timegm;
using ::pkit_timespec_get;
using ::pkit_tm;
using ::timespec;
}  // namespace std
#endif

// Files are read as bytes and never inherited by child processes.
#ifndef O_CLOEXEC
#define O_CLOEXEC (_O_NOINHERIT | _O_BINARY)
#endif

#if defined(__i386__) && defined(__cplusplus)
#include <emmintrin.h>
// The low 64 bits of a vector, which 32-bit x86 has no single instruction for.
__attribute__((target("sse2"))) inline long long _mm_cvtsi128_si64(__m128i v) {
  long long low;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&low), v);
  return low;
}
#endif

#endif
