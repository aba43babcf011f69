// The zone marker of the self-extracting program, copied to the files it extracts (see
// zone_marker.h).
#include "extract/zone_marker.h"

#include "archive/disk_file.h"
#include "extract/ntfs_data.h"
#include "support/memory.h"

namespace vuk {

namespace {

// The program's marker, once read.
struct ZoneMarker {
  // Stays false until loadZoneMarker has read a marker; applyZoneMarker writes nothing while it is
  // false, and clearZoneMarker sets it back.
  bool present = false;
  // Counts the valid bytes in data; once loading has finished it is never zero and never above
  // ZoneMarkerLimit.
  u32 size = 0;
  u8 data[ZoneMarkerLimit];
};
// The one marker of the process, which load, apply and clear all share.
ZoneMarker marker;

// What a marker too large to copy becomes: the internet zone.
const char InternetZone[] = "[ZoneTransfer]\r\nZoneId=3\r\n";

// Writes path, a colon, ZoneStreamName and a zero into out, leaving out untouched when it does not
// fit.
template <typename Char>
bool appendStreamName(const Char* path, Char* out, size_t capacity) {
  size_t n = 0;
  while (path[n] != 0) ++n;
  const size_t suffix = sizeof ZoneStreamName - 1;
  // Room for the path, the colon, the 15 characters of the stream name and the zero: "a.exe" needs
  // 5 + 1 + 15 + 1 = 22 units, so a capacity of 21 fails.
  if (n + 1 + suffix + 1 > capacity) return false;
  for (size_t i = 0; i < n; ++i) out[i] = path[i];
  out[n] = ':';
  // Running to i == suffix also copies the terminating zero of ZoneStreamName.
  for (size_t i = 0; i <= suffix; ++i) out[n + 1 + i] = static_cast<Char>(ZoneStreamName[i]);
  return true;
}

}  // namespace

bool zoneMarkerName(const char* path, char* out, size_t capacity) {
  return appendStreamName(path, out, capacity);
}
bool zoneMarkerName(const wchar* path, wchar* out, size_t capacity) {
  return appendStreamName(path, out, capacity);
}

void clearZoneMarker() { marker.present = false, marker.size = 0; }
bool hasZoneMarker() { return marker.present; }

void loadZoneMarker(const char* program, const wchar* wideProgram) {
  clearZoneMarker();
  char name[StreamPathCapacity];
  wchar wide[StreamPathCapacity];
  // The narrow name is required; the UTF-16 one is used only when it is given, not empty and fits.
  if (program == nullptr || !zoneMarkerName(program, name, sizeof name)) return;
  const bool haveWide = wideProgram != nullptr && wideProgram[0] != 0 &&
                        zoneMarkerName(wideProgram, wide, StreamPathCapacity);
  DiskFile in;
  in.reportErrors = false;
  if (!in.open(name, haveWide ? wide : nullptr)) return;
  u32 size = 0;
  for (;;) {
    const int n = in.read(marker.data + size, ZoneMarkerLimit - size);
    if (n <= 0) break;
    size += static_cast<u32>(n);
    // A full buffer alone cannot tell an exact fit from a longer stream, so one more byte is read;
    // the size ZoneMarkerLimit + 1 then marks the stream as too large.
    if (size == ZoneMarkerLimit) {
      u8 extra;
      if (in.read(&extra, 1) > 0) size = ZoneMarkerLimit + 1;  // too large to copy
      break;
    }
  }
  in.close();
  if (size > ZoneMarkerLimit || size == 0) {
    // Marked, but not copyable (or empty): the files still count as downloaded.
    size = sizeof InternetZone - 1;
    // sizeof - 1 leaves the string's zero out of the marker.
    copyBytes(marker.data, InternetZone, size);
  }
  marker.size = size;
  marker.present = true;
}

void applyZoneMarker(const char* path, const wchar* widePath) {
  if (!marker.present) return;
  char name[StreamPathCapacity];
  wchar wide[StreamPathCapacity];
  if (!zoneMarkerName(path, name, sizeof name)) return;
  const bool haveWide = widePath != nullptr && widePath[0] != 0 &&
                        zoneMarkerName(widePath, wide, StreamPathCapacity);
  DiskFile out;
  out.reportErrors = false;
  // With reportErrors off, a failed create or write ends quietly.
  if (!out.create(name, haveWide ? wide : nullptr)) return;
  out.write(marker.data, marker.size);
  out.close();
}

}  // namespace vuk
