// Names and paths: safe output names, name checks and repairs, path parts, mask and
// wildcard matching, OEM conversion of entry names. All inputs may come from an archive
// and are treated as untrusted: every walk stops at the terminating zero and every copy
// is bounded by the buffer it goes into.
//
// Sections: safe names - name checks - path parts - matching - code page.
#include "extract/paths.h"

#include "support/memory.h"
#include "support/text.h"

namespace vuk {

namespace {

// One step through narrow text: a lead byte and its trail byte are one character in a
// double-byte code page. Never steps over the terminating zero.
inline const char* step(const char* p) {
  if (isDoubleByteCodePage() && isLeadByte(static_cast<u8>(*p)) && p[1] != 0) return p + 2;
  return p + 1;
}

template <typename C>
const C* findUnit(const C* s, C c) {
  for (; *s != 0; ++s)
    if (*s == c) return s;
  return nullptr;
}

// The common rule of safeName and safeWideName, on bytes or on UTF-16 units.
template <typename C>
const C* safeTail(const C* path) {
  const C* tail = path;
  // "\..\" anywhere: nothing before it may be kept (the last one wins). Looked for byte by
  // byte on purpose: a trail byte equal to '\' only makes the cut more cautious.
  // "x\.." at the end names the folder x is in: nothing is left of such a path.
  for (const C* p = path; *p != 0; ++p) {
    if (isSeparator(p[0]) && p[1] == '.' && p[2] == '.' && (isSeparator(p[3]) || p[3] == 0))
      tail = p[3] == 0 ? p + 3 : p + 4;
  }
  for (;;) {
    const C* before = tail;
    if (tail[0] != 0 && tail[1] == ':') tail += 2;  // a drive letter, also "C:..\x"
    if (tail[0] == '\\' && tail[1] == '\\') {       // "\\server\share\" (and "\\?\C:\")
      const C* server = findUnit(tail + 2, C('\\'));
      const C* share = server != nullptr ? findUnit(server + 1, C('\\')) : nullptr;
      if (share != nullptr) tail = share + 1;
    }
    // A leading run of separators and dots, up to its last separator: "\", ".\", "..\".
    // A name that merely starts with a dot (".profile") stays.
    const C* lastSeparator = nullptr;
    for (const C* p = tail; *p == '.' || isSeparator(*p); ++p)
      if (isSeparator(*p)) lastSeparator = p;
    if (lastSeparator != nullptr) tail = lastSeparator + 1;
    if (tail == before || *tail == 0) break;
  }
  // "." and ".." alone name the destination itself or the folder above it: a folder entry
  // of that name would change that folder's attributes, time and security.
  if (tail[0] == '.' && tail[1] == 0) tail += 1;
  if (tail[0] == '.' && tail[1] == '.' && tail[2] == 0) tail += 2;
  return tail;
}

template <typename C>
void copyTail(C* out, const C* tail) {
  size_t n = 0;
  while (tail[n] != 0 && n < PathCapacity - 1) ++n;
  moveBytes(out, tail, n * sizeof(C));  // out may be the path itself
  out[n] = 0;
}

// Bounded copy of the first n characters of src (n already limited by the caller).
void copyPrefix(char* out, const char* src, size_t n) {
  if (n > PathCapacity - 1) n = PathCapacity - 1;
  moveBytes(out, src, n);
  out[n] = 0;
}

}  // namespace

// --- safe names

const char* safeName(const char* path, char* out) {
  const char* tail = safeTail(path);
  if (out != nullptr) copyTail(out, tail);
  return tail;
}

const wchar* safeWideName(const wchar* path, wchar* out) {
  const wchar* tail = safeTail(path);
  if (out != nullptr) copyTail(out, tail);
  return tail;
}

// --- name checks

namespace {
bool isRejectedChar(char c) {
  return c == '?' || c == '*' || c == '<' || c == '>' || c == '|' || c == '"';
}

template <typename C>
C upperAscii(C c) {
  return c >= 'a' && c <= 'z' ? static_cast<C>(c - 'a' + 'A') : c;
}

// Windows opens a device, not a file, for these names in any folder: CON, PRN, AUX, NUL,
// COM1-9, LPT1-9, CONIN$ and CONOUT$, in any case, with any extension and with trailing
// dots or spaces ("nul.txt", "Com1 .log"). component: the text up to end.
template <typename C>
bool isDeviceComponent(const C* component, const C* end) {
  const C* stem = component;
  while (stem < end && *stem != '.') ++stem;
  while (stem > component && stem[-1] == ' ') --stem;
  const size_t n = static_cast<size_t>(stem - component);
  static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* d : devices) {
    size_t i = 0;
    while (i < n && d[i] != 0 && upperAscii(component[i]) == C(d[i])) ++i;
    if (i == n && d[i] == 0) return true;
  }
  if (n != 4 || component[3] < '1' || component[3] > '9') return false;
  const C a = upperAscii(component[0]), b = upperAscii(component[1]), c = upperAscii(component[2]);
  return (a == 'C' && b == 'O' && c == 'M') || (a == 'L' && b == 'P' && c == 'T');
}

template <typename C>
const C* componentEnd(const C* p) {
  while (*p != 0 && !isSeparator(*p)) ++p;
  return p;
}

template <typename C>
bool hasDeviceComponent(const C* name) {
  for (const C* p = name;;) {
    const C* end = componentEnd(p);
    if (isDeviceComponent(p, end)) return true;
    if (*end == 0) return false;
    p = end + 1;
  }
}

// Each device component gets a '_' in front ("con.txt" -> "_con.txt"); with no room left
// in the PathCapacity buffer its first character becomes '_' instead.
template <typename C>
void repairDeviceComponents(C* name) {
  size_t n = 0;
  while (name[n] != 0) ++n;
  for (C* p = name;;) {
    C* end = const_cast<C*>(componentEnd(p));
    if (isDeviceComponent(p, end)) {
      if (n + 1 < PathCapacity) {
        moveBytes(p + 1, p, static_cast<size_t>(name + n + 1 - p) * sizeof(C));
        ++n;
        ++end;
      }
      *p = '_';
    }
    if (*end == 0) return;
    p = end + 1;
  }
}

template <typename C>
void repairOutputName(C* name) {
  for (C* p = name; *p != 0; ++p)
    if (*p == ':') *p = '_';
  repairDeviceComponents(name);
}
}  // namespace

bool isValidName(const char* name) {
  if (name[0] == 0) return false;
  for (const char* p = name; *p != 0; p = step(p)) {
    if (*p == ':' && p - name >= 2) return false;
    if (isRejectedChar(*p)) return false;
  }
  return !hasDeviceComponent(name);
}

void replaceInvalidChars(char* name, bool strict) {
  for (char* p = name; *p != 0; p = const_cast<char*>(step(p))) {
    char c = *p;
    bool bad = strict ? (isRejectedChar(c) || static_cast<u8>(c) < 0x20) : (c == '?' || c == '*');
    if (bad || (c == ':' && p - name >= 2)) *p = '_';
  }
  repairDeviceComponents(name);
}

// A colon is looked for byte by byte: no trail byte of a double-byte code page is ':'.
void repairSafeName(char* name) { repairOutputName(name); }
void repairSafeWideName(wchar* name) { repairOutputName(name); }

// --- path parts

char* pathPart(const char* path, char* out) {
  copyPrefix(out, path, static_cast<size_t>(namePart(path) - path));
  return out;
}

bool hasWildcards(const char* text, const wchar* wideText) {
  if (wideText != nullptr && wideText[0] != 0)
    return findUnit(wideText, wchar('*')) != nullptr || findUnit(wideText, wchar('?')) != nullptr;
  return text != nullptr && findAnyOf(text, "*?") != nullptr;
}

void cutLastComponent(char* path) {
  char* p = namePart(path);
  size_t at = static_cast<size_t>(p - path);
  if (at >= 2 && !(path[1] == ':' && at < 4)) --at;
  path[at] = 0;
}

char* toBackslashes(char* path, char* out, size_t size) {
  char* text = path;
  if (out != nullptr && out != path) {
    if (length(path) >= size) {
      if (size > 0) out[0] = 0;
      return out;
    }
    copyText(out, path);
    text = out;
  }
  for (char* p = text; *p != 0; p = const_cast<char*>(step(p)))
    if (*p == '/') *p = '\\';
  return text;
}

bool isDriveLetterPath(const char* path) {
  char c = path[0];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return c >= 'A' && c <= 'Z' && path[1] == ':';
}

char* rootOf(const char* path, char* out) {
  out[0] = 0;
  if (isDriveLetterPath(path)) {
    out[0] = path[0];
    out[1] = ':';
    out[2] = '\\';
    out[3] = 0;
  } else if (path[0] == '\\' && path[1] == '\\') {
    const char* server = findUnit(path + 2, '\\');
    if (server != nullptr) {
      const char* share = findUnit(server + 1, '\\');
      if (share != nullptr)
        copyPrefix(out, path, static_cast<size_t>(share + 1 - path));
      else
        copyPrefix(out, path, length(path));
    }
  }
  return out;
}

// --- matching

bool matchWildcard(const char* m, const char* s) {
  for (;;) {
    char c = *m++;
    char d = *s;
    if (c == 0) return d == 0;
    if (c == '*') {
      if (*m == 0) return true;
      if (*m == '.') {
        if (m[1] == '*' && m[2] == 0) return true;
        const char* t = findChar(s, '.');
        if (m[1] == 0) return t == nullptr || t[1] == 0;
        if (t != nullptr) {
          // "*.txt" against a name with one dot: the extensions are compared whole.
          if (findAnyOf(m, "*?") == nullptr && findChar(t + 1, '.') == nullptr)
            return compareNoCase(m + 1, t + 1) == 0;
          s = t;
        }
      }
      for (; *s != 0; ++s)
        if (matchWildcard(m, s)) return true;
      return false;
    }
    if (c == '?') {
      if (d == 0) return false;
      ++s;
      continue;
    }
    if (d != 0 && upperChar(c) == upperChar(d)) {
      ++s;
      continue;
    }
    if (c == '.' && d == 0) continue;  // "name." also matches a name without extension
    return false;
  }
}

bool matchMask(const char* mask, const char* path) {
  size_t n = length(mask);
  if (length(path) >= n && compareNoCaseLimited(mask, path, n) == 0 &&
      (path[n] == 0 || isSeparator(path[n])))
    return true;  // the mask names the entry or a folder above it
  char maskFolder[PathCapacity];
  char pathFolder[PathCapacity];
  pathPart(mask, maskFolder);
  pathPart(path, pathFolder);
  if (compareNoCase(mask, pathFolder) == 0) return true;  // "dir\" names its folder
  if (hasWildcards(maskFolder)) return matchWildcard(mask, path);
  if (hasWildcards(mask)) {
    size_t k = length(maskFolder);
    if (k != 0 && compareNoCaseLimited(maskFolder, pathFolder, k) != 0) return false;
  } else if (compareNoCase(maskFolder, pathFolder) != 0) {
    return false;
  }
  if (compareNoCaseLimited(namePart(path), "__vuk_", 6) == 0) return false;
  return matchWildcard(namePart(mask), namePart(path));
}

// --- code page

char* oemToAnsi(const char* text, char* out) {
  static char shared[PathCapacity];
  if (out == nullptr) out = shared;
  char converted[PathCapacity];
  oemToAnsiText(text, converted, sizeof converted);
  converted[PathCapacity - 1] = 0;
  copyText(out, converted);
  return out;
}

}  // namespace vuk
