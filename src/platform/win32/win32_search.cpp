// Win32 directory search. On the NT family the UTF-16 functions are used (with the UTF-16
// pattern when given, else the narrow one converted); elsewhere the ANSI ones (with the
// narrow pattern when given, else the UTF-16 one converted).
#include "platform/fault_check.h"
#include "platform/win32/win32_internal.h"

namespace vuk {
namespace os {

namespace {
// Copies the UTF-16 name as found, then derives the ANSI name and short name from it; when a
// conversion fails, that field becomes an empty string rather than holding a partial result, so
// the item still carries its UTF-16 name.
void fillFrom(const WIN32_FIND_DATAW& d, FoundItem& item) {
  lstrcpynW(wideOf(item.wideName), d.cFileName, PathCapacity);
  if (!WideCharToMultiByte(CP_ACP, 0, d.cFileName, -1, item.name, PathCapacity, nullptr,
                           nullptr))
    item.name[0] = 0;
  // The short name is bounded by its own field size, not by PathCapacity.
  if (!WideCharToMultiByte(CP_ACP, 0, d.cAlternateFileName, -1, item.shortName,
                           sizeof item.shortName, nullptr, nullptr))
    item.shortName[0] = 0;
  item.attributes = d.dwFileAttributes;
  item.creationTime = fromFileTime(d.ftCreationTime);
  item.accessTime = fromFileTime(d.ftLastAccessTime);
  item.writeTime = fromFileTime(d.ftLastWriteTime);
}

// The same as the UTF-16 variant in the other direction: the ANSI name is copied, and the UTF-16
// name is derived from it (empty when the conversion fails).
void fillFrom(const WIN32_FIND_DATAA& d, FoundItem& item) {
  lstrcpynA(item.name, d.cFileName, PathCapacity);
  if (!MultiByteToWideChar(CP_ACP, 0, d.cFileName, -1, wideOf(item.wideName), PathCapacity))
    item.wideName[0] = 0;
  lstrcpynA(item.shortName, d.cAlternateFileName, sizeof item.shortName);
  item.attributes = d.dwFileAttributes;
  item.creationTime = fromFileTime(d.ftCreationTime);
  item.accessTime = fromFileTime(d.ftLastAccessTime);
  item.writeTime = fromFileTime(d.ftLastWriteTime);
}
}  // namespace

// On the NT family, an empty or absent UTF-16 pattern falls back to the narrow one converted; on
// the Windows 95 family, it is the reverse. The item is filled only when the search opens, and
// each returned handle is counted by noteHandleOpened, which findClose balances.
SearchHandle findFirst(const char* pattern, const wchar* widePattern, FoundItem& item) {
  HANDLE h;
  if (windowsVersion() != 0) {
    wchar_t converted[PathCapacity];
    const wchar_t* text = wideOf(widePattern);
    if (widePattern == nullptr || widePattern[0] == 0) {
      if (pattern == nullptr ||
          !MultiByteToWideChar(CP_ACP, 0, pattern, -1, converted, PathCapacity))
        return InvalidSearch;
      text = converted;
    }
    WIN32_FIND_DATAW d;
    h = FindFirstFileW(text, &d);
    if (h != INVALID_HANDLE_VALUE) fillFrom(d, item);
  } else {
    char converted[PathCapacity];
    const char* text = pattern;
    if (pattern == nullptr || pattern[0] == 0) {
      if (widePattern == nullptr ||
          !WideCharToMultiByte(CP_ACP, 0, wideOf(widePattern), -1, converted, PathCapacity,
                               nullptr, nullptr))
        return InvalidSearch;
      text = converted;
    }
    WIN32_FIND_DATAA d;
    h = FindFirstFileA(text, &d);
    if (h != INVALID_HANDLE_VALUE) fillFrom(d, item);
  }
  if (h == INVALID_HANDLE_VALUE) return InvalidSearch;
  noteHandleOpened();
  return fromHandle(h);
}

// Picks the UTF-16 or ANSI call by windowsVersion, so it matches the findFirst that opened the
// handle only while that value stays the same between the calls.
bool findNext(SearchHandle search, FoundItem& item) {
  if (search == InvalidSearch) {
    // A closed or failed search reports ERROR_INVALID_HANDLE; at the end of a listing,
    // FindNextFile sets ERROR_NO_MORE_FILES.
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (windowsVersion() != 0) {
    WIN32_FIND_DATAW d;
    if (!FindNextFileW(toHandle(search), &d)) return false;
    fillFrom(d, item);
  } else {
    WIN32_FIND_DATAA d;
    if (!FindNextFileA(toHandle(search), &d)) return false;
    fillFrom(d, item);
  }
  return true;
}

// Closing InvalidSearch does nothing, so callers may close unconditionally; only real handles
// reach noteHandleClosed, which keeps the count paired.
void findClose(SearchHandle search) {
  if (search == InvalidSearch) return;
  FindClose(toHandle(search));
  noteHandleClosed();
}

}  // namespace os
}  // namespace vuk
