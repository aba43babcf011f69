// Links in the way of extraction (Win32): reparse points (symbolic links, junctions,
// mount points) along a relative path, and the creation of an output file that neither
// goes through one nor cuts a hard-linked file in place. Each check is a small function
// of its own so that other path forms (long-path prefixes) only change how names reach
// the system calls.
#include "platform/fault_check.h"
#include "platform/win32/win32_internal.h"

#ifndef ERROR_REPARSE_POINT_ENCOUNTERED
#define ERROR_REPARSE_POINT_ENCOUNTERED 4395
#endif

namespace vuk {
namespace os {

namespace {

bool isPathSeparator(unsigned c) { return c == '\\' || c == '/'; }

// Calls visit(prefix) for each prefix of the path that ends before a separator, then for
// the whole path; stops at the first prefix for which visit returns false. Narrow names
// are walked a character at a time, so a trail byte equal to '\' splits nothing.
template <typename C, typename Visit>
void forEachPrefix(C* path, Visit visit) {
  for (C* p = path;; ++p) {
    const bool end = *p == 0;
    if (end || isPathSeparator(static_cast<unsigned>(*p))) {
      const C saved = *p;
      *p = 0;
      const bool more = p == path || visit(path);
      *p = saved;
      if (!more || end) return;
    } else if (sizeof(C) == 1 && IsDBCSLeadByte(static_cast<BYTE>(*p)) && p[1] != 0) {
      ++p;
    }
  }
}

// The attributes of each existing component: true when one of them is a reparse point.
template <typename C>
bool reparsePointAlong(C* path, DWORD (*attributesOf)(const C*)) {
  bool found = false;
  forEachPrefix(path, [&](const C* prefix) {
    const DWORD a = attributesOf(prefix);
    found = isReparsePoint(a);
    return !found && a != INVALID_FILE_ATTRIBUTES;  // nothing beyond a missing one exists
  });
  return found;
}

// Each prefix goes to the system as every by-name call does (SystemName): past the classic
// length limit in its long form, so that a deep tree is checked, not taken as missing.
DWORD attributesOf(const SystemName& n) {
  return n.wide() ? GetFileAttributesW(n.wideText()) : GetFileAttributesA(n.narrow());
}
DWORD attributesWide(const wchar_t* name) {
  return attributesOf(SystemName(nullptr, reinterpret_cast<const wchar*>(name)));
}
DWORD attributesNarrow(const char* name) { return attributesOf(SystemName(name, nullptr)); }

// Opens the item itself (not what a reparse point names) only to read its information.
HANDLE openItselfForInfo(const char* name, const wchar* wideName) {
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;
  const SystemName n(name, wideName);
  return n.wide() ? CreateFileW(n.wideText(), FILE_READ_ATTRIBUTES, share, nullptr,
                                OPEN_EXISTING, flags, nullptr)
                  : CreateFileA(n.narrow(), FILE_READ_ATTRIBUTES, share, nullptr,
                                OPEN_EXISTING, flags, nullptr);
}

// True when the existing file has other names (hard links) that share its data.
bool hasOtherNames(const char* name, const wchar* wideName) {
  HANDLE h = openItselfForInfo(name, wideName);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool shared = GetFileInformationByHandle(h, &info) && info.nNumberOfLinks > 1;
  CloseHandle(h);
  return shared;
}

// A reparse point put in place of the checked name before the creation: the flag that
// opens it instead of its target has made it the handle's item; it is refused.
bool isOpenedReparsePoint(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileInformationByHandle(h, &info) && isReparsePoint(info.dwFileAttributes);
}

}  // namespace

bool isLinkRefusal(u32 errorCode) { return errorCode == ERROR_REPARSE_POINT_ENCOUNTERED; }

bool linkInPath(const char* name, const wchar* wideName) {
  bool found;
  if (useWide(wideName)) {
    wchar_t path[PathCapacity];
    lstrcpynW(path, wideOf(wideName), PathCapacity);
    found = reparsePointAlong<wchar_t>(path, attributesWide);
  } else {
    char path[PathCapacity];
    lstrcpynA(path, name, PathCapacity);
    found = reparsePointAlong<char>(path, attributesNarrow);
  }
  if (found) SetLastError(ERROR_REPARSE_POINT_ENCOUNTERED);
  return found;
}

FileHandle createOutputFile(const char* name, const wchar* wideName) {
  if (faultFires(FaultCreate)) return InvalidFile;
  if (linkInPath(name, wideName)) return InvalidFile;
  // Cutting a hard-linked file in place would change the data of its other names too:
  // it is deleted, and the new file gets a name of its own.
  const SystemName n(name, wideName);
  if (hasOtherNames(name, wideName) &&
      !(n.wide() ? DeleteFileW(n.wideText()) : DeleteFileA(n.narrow())))
    return InvalidFile;
  const DWORD access = GENERIC_READ | GENERIC_WRITE;
  const DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT;  // a link put in place meanwhile
  HANDLE h = n.wide() ? CreateFileW(n.wideText(), access, FILE_SHARE_READ, nullptr,
                                    CREATE_ALWAYS, flags, nullptr)
                      : CreateFileA(n.narrow(), access, FILE_SHARE_READ, nullptr,
                                    CREATE_ALWAYS, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return InvalidFile;
  if (isOpenedReparsePoint(h)) {
    CloseHandle(h);
    SetLastError(ERROR_REPARSE_POINT_ENCOUNTERED);
    return InvalidFile;
  }
  noteHandleOpened();
  return fromHandle(h);
}

}  // namespace os
}  // namespace vuk
