// Calendar arithmetic shared by both implementations: calendar time <-> FILETIME
// (100-ns units since 1601-01-01) and MS-DOS date/time <-> FILETIME. Pure computation, so
// Windows and POSIX give the same answers, including which inputs are rejected.
#include "platform/platform.h"

namespace vuk {
namespace os {

namespace {
constexpr u64 TicksPerSecond = 10000000;
constexpr u64 TicksPerDay = 86400 * TicksPerSecond;
constexpr i32 DaysFrom1601To1970 = 134774;

bool isLeap(u32 y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

u32 daysInMonth(u32 y, u32 m) {
  static const u8 days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date, for the years calendarToFileTime
// accepts (1601-30827): every value fits 32 bits, so the 32-bit module divides with its
// own instructions instead of the runtime's 64-bit division helpers.
i32 daysFromCivil(u32 year, u32 m, u32 d) {
  const u32 y = year - (m <= 2);
  const u32 era = y / 400;
  const u32 yoe = y - era * 400;
  const u32 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const u32 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<i32>(era * 146097 + doe) - 719468;
}

// The date of a day counted from 1970-01-01, for the days fileTimeToCalendar passes
// (1601 onwards, 64-bit FILETIME): 32-bit arithmetic, as in daysFromCivil.
void civilFromDays(i32 days, u32& year, u32& month, u32& day) {
  const u32 z = static_cast<u32>(days + 719468);
  const u32 era = z / 146097;
  const u32 doe = z - era * 146097;
  const u32 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const u32 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const u32 mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = yoe + era * 400 + (month <= 2);
}
}  // namespace

bool calendarToFileTime(const CalendarTime& c, u64& fileTime) {
  if (c.year < 1601 || c.year > 30827 || c.month < 1 || c.month > 12 || c.day < 1 ||
      c.day > daysInMonth(c.year, c.month) || c.hour > 23 || c.minute > 59 ||
      c.second > 59 || c.milliseconds > 999)
    return false;
  const i64 days = i64(daysFromCivil(c.year, c.month, c.day)) + DaysFrom1601To1970;
  fileTime = static_cast<u64>(days) * TicksPerDay +
             (u64(c.hour) * 3600 + u64(c.minute) * 60 + c.second) * TicksPerSecond +
             u64(c.milliseconds) * 10000;
  return true;
}

bool fileTimeToCalendar(u64 fileTime, CalendarTime& c) {
  if (fileTime >= 0x8000000000000000ull) return false;
  // Divided down in small steps (ticks of 100 ns, milliseconds, seconds, days); 86,400
  // seconds a day = 400 x 216.
  u64 t = fileTime;
  divideSmall(t, 10000);
  c.milliseconds = divideSmall(t, 1000);
  const u32 low = divideSmall(t, 400);
  const u32 seconds = divideSmall(t, 216) * 400 + low;  // of the day; t is now the day
  civilFromDays(static_cast<i32>(t) - DaysFrom1601To1970, c.year, c.month, c.day);
  c.hour = seconds / 3600;
  c.minute = seconds / 60 % 60;
  c.second = seconds % 60;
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
