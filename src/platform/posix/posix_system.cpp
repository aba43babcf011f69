// POSIX errors, times, environment, version and heap. The OS error code is errno; time
// zones come from the C library (TZ), ticks from the monotonic clock.
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include "platform/posix/posix_internal.h"

namespace vuk {
namespace os {

namespace {
constexpr i64 FileTimeOf1970 = 116444736000000000ll;  // 100-ns units from 1601 to 1970
int versionOverride = -1;
}  // namespace

u32 lastError() { return static_cast<u32>(errno); }
void setLastError(u32 code) { errno = static_cast<int>(code); }

// Scales seconds to 100-ns units and moves the origin to 1601; nanoseconds below 100 are dropped.
// Example: 1 second and 550 ns give 10000005 plus FileTimeOf1970.
u64 unixToFileTime(i64 seconds, long nanoseconds) {
  return static_cast<u64>(seconds * 10000000 + nanoseconds / 100 + FileTimeOf1970);
}

// Splits with floor rounding, so a time before 1970 still gets nanoseconds in 0..999999900.
// Example: FileTimeOf1970 - 1 gives t = -1, rest 9999999, then seconds -1 and nanoseconds
// 999999900.
void fileTimeToUnix(u64 fileTime, i64& seconds, long& nanoseconds) {
  i64 t = static_cast<i64>(fileTime) - FileTimeOf1970;
  seconds = t / 10000000;
  i64 rest = t % 10000000;
  if (rest < 0) {
    rest += 10000000;
    seconds--;
  }
  nanoseconds = static_cast<long>(rest * 100);
}

// Reads the whole-second calendar fields as local time in the C library's zone and has mktime turn
// them into Unix seconds. tm_isdst -1 lets mktime decide daylight saving for that date.
bool localToUtc(u64 localTime, u64& utcTime) {
  CalendarTime c;
  if (!fileTimeToCalendar(localTime, c)) {
    errno = EINVAL;
    return false;
  }
  struct tm t = {};
  t.tm_year = static_cast<int>(c.year) - 1900;
  t.tm_mon = static_cast<int>(c.month) - 1;
  t.tm_mday = static_cast<int>(c.day);
  t.tm_hour = static_cast<int>(c.hour);
  t.tm_min = static_cast<int>(c.minute);
  t.tm_sec = static_cast<int>(c.second);
  t.tm_isdst = -1;
  // A result of -1 is also the valid time one second before 1970, so errno tells a failure apart
  // and is cleared first.
  errno = 0;
  time_t s = mktime(&t);
  if (s == static_cast<time_t>(-1) && errno != 0) return false;
  utcTime = unixToFileTime(s, 0) + localTime % 10000000;
  return true;
}

bool utcToLocal(u64 utcTime, u64& localTime) {
  i64 s;
  long ns;
  fileTimeToUnix(utcTime, s, ns);
  time_t secs = static_cast<time_t>(s);
  struct tm t;
  if (localtime_r(&secs, &t) == nullptr) return false;
  CalendarTime c = {static_cast<u32>(t.tm_year + 1900), static_cast<u32>(t.tm_mon + 1),
                    static_cast<u32>(t.tm_mday), static_cast<u32>(t.tm_hour),
                    static_cast<u32>(t.tm_min), static_cast<u32>(t.tm_sec), 0};
  u64 whole;
  if (!calendarToFileTime(c, whole)) {
    errno = EINVAL;
    return false;
  }
  // The calendar fields carry whole seconds only, so the 100-ns remainder of the input is added
  // back here.
  localTime = whole + utcTime % 10000000;
  return true;
}

u64 currentFileTime() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return unixToFileTime(ts.tv_sec, ts.tv_nsec);
}

// Milliseconds of the monotonic clock cut to 32 bits, so the value wraps about every 49.7 days; a
// difference of two ticks taken in unsigned arithmetic stays right across one wrap.
u32 tickCount() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<u32>(static_cast<u64>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

void sleepMs(u32 milliseconds) {
  struct timespec ts = {static_cast<time_t>(milliseconds / 1000),
                        static_cast<long>(milliseconds % 1000) * 1000000};
  // nanosleep writes the time still left into ts, so an interrupted sleep resumes for the rest;
  // any other error ends it early.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// Returns the length of the whole result including its zero, even past outSize; bytes beyond
// outSize are counted but not stored, so a return above outSize means out was cut and holds no
// zero. Example: "a%HOME%b" with HOME=/h gives "a/hb" and returns 5.
u32 expandEnvironment(const char* src, char* out, u32 outSize) {
  u32 n = 0;
  auto put = [&](const char* p, size_t len) {
    for (size_t i = 0; i < len; i++, n++)
      if (n < outSize) out[n] = p[i];
  };
  const char* p = src;
  while (*p != 0) {
    if (*p != '%') {
      put(p++, 1);
      continue;
    }
    const char* close = strchr(p + 1, '%');
    if (close == nullptr) {
      put(p, strlen(p));
      break;
    }
    char name[1024];
    size_t len = static_cast<size_t>(close - p - 1);
    const char* value = nullptr;
    // An empty name, as in "%%", or one of 1024 bytes or more is treated as undefined.
    if (len > 0 && len < sizeof name) {
      memcpy(name, p + 1, len);
      name[len] = 0;
      value = getenv(name);
    }
    if (value != nullptr) {
      put(value, strlen(value));
      p = close + 1;
    } else {
      // Not a defined variable: the text stays, and the closing '%' may open another.
      put(p, len + 1);
      p = close;
    }
  }
  put("", 1);
  return n;
}

bool setEnvironment(const char* name, const char* value) {
  return (value == nullptr ? unsetenv(name) : setenv(name, value, 1)) == 0;
}

int windowsVersion() { return versionOverride >= 0 ? versionOverride : 10; }
void overrideWindowsVersion(int version) { versionOverride = version; }
bool useWide(const wchar* wideName) {
  // An override of 0 makes this refuse every wide name.
  return wideName != nullptr && wideName[0] != 0 && windowsVersion() != 0;
}

// Big blocks (the decoder's window, the PPM model memory) are read at random: ask for huge
// pages where the system offers them, which spares most TLB misses. Only a hint.
static void adviseHugePages(void* block, size_t bytes) {
#ifdef MADV_HUGEPAGE
  // Only whole 2 MiB pages inside the block are advised: start rounds up, end rounds down.
  // Example: 5 MiB at 0x1001000 gives 0x1200000..0x1400000, one page.
  const uintptr_t huge = uintptr_t(2) << 20;
  if (block == nullptr || bytes < 2 * huge) return;
  uintptr_t start = (uintptr_t(block) + huge - 1) & ~(huge - 1);
  uintptr_t end = (uintptr_t(block) + bytes) & ~(huge - 1);
  if (end > start) {
    int saved = errno;  // a refused hint must not change the error code callers report
    madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    errno = saved;
  }
#endif
}

void* heapAllocate(size_t bytes) {
  // A zero request asks for 1 byte, so a non-null result marks success; the hint uses the
  // requested size.
  void* block = malloc(bytes == 0 ? 1 : bytes);
  adviseHugePages(block, bytes);
  return block;
}
void* heapReallocate(void* block, size_t bytes) { return realloc(block, bytes == 0 ? 1 : bytes); }
void heapRelease(void* block) { free(block); }

}  // namespace os
}  // namespace vuk
