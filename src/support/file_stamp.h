// FileStamp: a local calendar time as archives store it (year 0 means "not set"), and its
// conversions. FILETIME values are 100-ns units since 1601-01-01 UTC, as on Windows.
#pragma once
#include "support/types.h"

namespace vuk {

struct FileStamp {
  u32 year = 0;   // 0: not set
  u32 month = 0;
  u32 day = 0;
  u32 hour = 0;
  u32 minute = 0;
  u32 second = 0;
  u32 subSecond = 0;  // 100-ns units
};

inline void clearStamp(FileStamp& s) { s.year = 0; }
void stampFromDos(FileStamp& stamp, u32 dosTime);
// The stamp as UTC FILETIME. False (and out untouched) for a stamp that is not set or is
// not a valid calendar time; callers then skip setting that time.
bool stampToFileTime(const FileStamp& stamp, u64& fileTime);
// The reverse, for the writer: a UTC FILETIME as a local stamp.
bool fileTimeToStamp(u64 fileTime, FileStamp& stamp);
u32 stampToDos(const FileStamp& stamp);

}  // namespace vuk
