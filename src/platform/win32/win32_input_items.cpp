// Win32 input items (input_items.h): the attributes and size the system keeps for a name,
// the volume serial number and file index of an open item, UTF-16 order of names.
#include "platform/input_items.h"
#include "platform/win32/win32_internal.h"

namespace vuk {
namespace os {

namespace {

// Whether a reparse point stands for another name (a symbolic link, a junction, a mount
// point), as opposed to one that keeps its own data somewhere else (deduplicated or
// cloud files), which is read like any file.
bool leadsElsewhere(const SystemName& n) {
  if (!n.wide()) return true;
  WIN32_FIND_DATAW d;
  HANDLE h = FindFirstFileW(n.wideText(), &d);
  if (h == INVALID_HANDLE_VALUE) return true;
  FindClose(h);
  return IsReparseTagNameSurrogate(d.dwReserved0);
}

}  // namespace

bool itemInfo(const char* name, const wchar* wideName, ItemInfo& info) {
  info.kind = ItemKind::Missing;
  info.size = 0;
  SystemName n(name, wideName);
  WIN32_FILE_ATTRIBUTE_DATA d;
  const BOOL ok = n.wide() ? GetFileAttributesExW(n.wideText(), GetFileExInfoStandard, &d)
                           : GetFileAttributesExA(n.narrow(), GetFileExInfoStandard, &d);
  if (!ok) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  if (isReparsePoint(d.dwFileAttributes) && leadsElsewhere(n)) {
    info.kind = ItemKind::Link;
  } else if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    info.kind = ItemKind::Folder;
  } else {
    info.kind = ItemKind::File;
    info.size = (static_cast<u64>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
  }
  return true;
}

bool itemIdentity(const char* name, const wchar* wideName, ItemIdentity& identity) {
  SystemName n(name, wideName);
  // No access asked for: only the item's information is read, whoever holds it open.
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE h = n.wide() ? CreateFileW(n.wideText(), 0, share, nullptr, OPEN_EXISTING, flags, nullptr)
                      : CreateFileA(n.narrow(), 0, share, nullptr, OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION d;
  const BOOL ok = GetFileInformationByHandle(h, &d);
  const DWORD error = GetLastError();
  CloseHandle(h);
  if (!ok) {
    SetLastError(error);
    return false;
  }
  identity.volume = d.dwVolumeSerialNumber;
  identity.index = (static_cast<u64>(d.nFileIndexHigh) << 32) | d.nFileIndexLow;
  return true;
}

char nativeSeparator() { return '\\'; }

int compareFoundNames(const FoundItem& a, const FoundItem& b) {
  for (int i = 0;; ++i) {
    if (a.wideName[i] != b.wideName[i]) return a.wideName[i] < b.wideName[i] ? -1 : 1;
    if (a.wideName[i] == 0) return 0;
  }
}

}  // namespace os
}  // namespace vuk
