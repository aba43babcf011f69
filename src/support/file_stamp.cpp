// FileStamp conversions: MS-DOS date/time to a stamp, a stamp (local time) to a UTC
// FILETIME for setting file times, and back for the archive writer. Stamps from archives
// are untrusted: an invalid calendar time is refused, never turned into an arbitrary time.
#include "support/file_stamp.h"
#include "platform/platform.h"

namespace vuk {

void stampFromDos(FileStamp& s, u32 t) {
  s.second = (t & 0x1F) * 2;
  s.minute = (t >> 5) & 0x3F;
  s.hour = (t >> 11) & 0x1F;
  s.day = (t >> 16) & 0x1F;
  s.month = (t >> 21) & 0x0F;
  s.year = (t >> 25) + 1980;
  s.subSecond = 0;
}

bool stampToFileTime(const FileStamp& s, u64& fileTime) {
  if (s.year == 0 || s.subSecond >= 10000000) return false;
  os::CalendarTime c = {s.year, s.month, s.day, s.hour, s.minute, s.second, 0};
  u64 local;
  if (!os::calendarToFileTime(c, local)) return false;
  local += s.subSecond;
  u64 utc;
  if (!os::localToUtc(local, utc)) return false;
  fileTime = utc;
  return true;
}

bool fileTimeToStamp(u64 fileTime, FileStamp& s) {
  u64 local;
  os::CalendarTime c;
  if (!os::utcToLocal(fileTime, local) || !os::fileTimeToCalendar(local, c)) return false;
  s.year = c.year;
  s.month = c.month;
  s.day = c.day;
  s.hour = c.hour;
  s.minute = c.minute;
  s.second = c.second;
  u64 t = local;
  const u32 ticks = divideSmall(t, 10000);
  s.subSecond = divideSmall(t, 1000) * 10000 + ticks;  // local % 10,000,000 in small steps
  return true;
}

u32 stampToDos(const FileStamp& s) {
  // Years outside the MS-DOS range are clamped to its ends, so the writer never stores a
  // wrapped-around year.
  if (s.year < 1980) return (1u << 21) | (1u << 16);  // 1980-01-01 00:00:00
  if (s.year > 2107)
    return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
  return ((s.year - 1980) << 25) | ((s.month & 0x0F) << 21) | ((s.day & 0x1F) << 16) |
         ((s.hour & 0x1F) << 11) | ((s.minute & 0x3F) << 5) | ((s.second / 2) & 0x1F);
}

}  // namespace vuk
