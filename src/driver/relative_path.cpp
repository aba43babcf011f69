// Containment check of relative script values (see relative_path.h).
#include "driver/relative_path.h"
#include "extract/paths.h"
#include "support/text.h"

namespace vuk {

bool isAbsoluteName(const char* path) {
  return isSeparator(path[0]) ||
         (path[0] != 0 && path[1] == ':' && !isLeadByte(static_cast<u8>(path[0])));
}

bool staysInside(const char* path) {
  if (isAbsoluteName(path)) return false;
  const char* p = path;
  while (*p != 0) {
    // One component: count its dots and anything that is neither a dot nor a blank.
    int dots = 0;
    bool other = false;
    for (; *p != 0 && !isSeparator(*p); p = nextChar(p)) {
      if (*p == '.')
        ++dots;
      else if (*p != ' ')
        other = true;
    }
    if (!other && dots >= 2) return false;
    if (*p != 0) ++p;
  }
  return true;
}

}  // namespace vuk
