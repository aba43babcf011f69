// Calendar arithmetic shared by both implementations: calendar time <-> FILETIME
// (100-ns units since 1601-01-01) and MS-DOS date/time <-> FILETIME. Pure computation, so
// Windows and POSIX give the same answers, including which inputs are rejected.
#include "platform/platform.h"

namespace vuk {
namespace os {

namespace {
constexpr u64 TicksPerSecond = 10000000;
constexpr u64 TicksPerDay = 86400 * TicksPerSecond;
constexpr i64 DaysFrom1601To1970 = 134774;

bool isLeap(u32 y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

u32 daysInMonth(u32 y, u32 m) {
  static const u8 days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (valid for any year here).
i64 daysFromCivil(i64 y, u32 m, u32 d) {
  y -= m <= 2;
  const i64 era = (y >= 0 ? y : y - 399) / 400;
  const i64 yoe = y - era * 400;
  const i64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const i64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civilFromDays(i64 z, u32& year, u32& month, u32& day) {
  z += 719468;
  const i64 era = (z >= 0 ? z : z - 146096) / 146097;
  const i64 doe = z - era * 146097;
  const i64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const i64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const i64 mp = (5 * doy + 2) / 153;
  day = static_cast<u32>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<u32>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<u32>(yoe + era * 400 + (month <= 2));
}
}  // namespace

bool calendarToFileTime(const CalendarTime& c, u64& fileTime) {
  if (c.year < 1601 || c.year > 30827 || c.month < 1 || c.month > 12 || c.day < 1 ||
      c.day > daysInMonth(c.year, c.month) || c.hour > 23 || c.minute > 59 ||
      c.second > 59 || c.milliseconds > 999)
    return false;
  const i64 days = daysFromCivil(c.year, c.month, c.day) + DaysFrom1601To1970;
  fileTime = static_cast<u64>(days) * TicksPerDay +
             (u64(c.hour) * 3600 + u64(c.minute) * 60 + c.second) * TicksPerSecond +
             u64(c.milliseconds) * 10000;
  return true;
}

bool fileTimeToCalendar(u64 fileTime, CalendarTime& c) {
  if (fileTime >= 0x8000000000000000ull) return false;
  const i64 days = static_cast<i64>(fileTime / TicksPerDay);
  u64 rest = fileTime % TicksPerDay;
  civilFromDays(days - DaysFrom1601To1970, c.year, c.month, c.day);
  const u64 seconds = rest / TicksPerSecond;
  c.hour = static_cast<u32>(seconds / 3600);
  c.minute = static_cast<u32>(seconds / 60 % 60);
  c.second = static_cast<u32>(seconds % 60);
  c.milliseconds = static_cast<u32>(rest % TicksPerSecond / 10000);
  return true;
}

bool dosTimeToFileTime(u32 dosTime, u64& fileTime) {
  CalendarTime c;
  c.year = (dosTime >> 25) + 1980;
  c.month = (dosTime >> 21) & 0x0F;
  c.day = (dosTime >> 16) & 0x1F;
  c.hour = (dosTime >> 11) & 0x1F;
  c.minute = (dosTime >> 5) & 0x3F;
  c.second = (dosTime & 0x1F) * 2;
  c.milliseconds = 0;
  return calendarToFileTime(c, fileTime);
}

bool fileTimeToDosTime(u64 fileTime, u32& dosTime) {
  CalendarTime c;
  if (!fileTimeToCalendar(fileTime, c) || c.year < 1980 || c.year > 2107) return false;
  dosTime = ((c.year - 1980) << 25) | (c.month << 21) | (c.day << 16) | (c.hour << 11) |
            (c.minute << 5) | (c.second / 2);
  return true;
}

}  // namespace os
}  // namespace vuk
