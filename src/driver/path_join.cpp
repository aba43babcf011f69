// Folder and name joined into a path (see path_join.h).
#include "driver/path_join.h"
#include "support/text.h"

namespace vuk {

bool joinNarrowPath(const char* folder, const char* item, char* out) {
  const size_t n = length(folder);
  // The bound always counts a separator, even when none is added, and keeps the last unit for the
  // terminating zero.
  if (n + 1 + length(item) >= PathCapacity) return false;
  char* end = copyText(out, folder);
  // "C:\a" with "b" gives "C:\a\b"; "C:\" gives "C:\b"; an empty folder gives just "b", which
  // stays relative.
  if (n > 0 && !isSeparator(folder[n - 1])) *end++ = '\\';
  copyText(end, item);
  return true;
}

bool joinWidePath(const wchar* folder, const wchar* item, wchar* out) {
  const size_t n = wideLength(folder);
  // The same bound as the narrow join, counted in wide units.
  if (n + 1 + wideLength(item) >= PathCapacity) return false;
  wchar* end = copyWide(out, folder) - 1;
  if (n > 0 && !isSeparator(folder[n - 1])) *end++ = u'\\';
  copyWide(end, item);
  return true;
}

}  // namespace vuk
