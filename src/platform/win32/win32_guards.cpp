// Win32 side of the checks the driver makes before it deletes, enters or trusts a folder:
// whether an item is a reparse point (junction, symbolic link, mount point) and whether a
// folder is a volume's root. Kept apart from win32_files.cpp on purpose: a small file of
// its own.
#include "platform/win32/win32_internal.h"

namespace vuk {
namespace os {

namespace {

// The name in UTF-16 without trailing separators (a root such as "C:\" keeps its own).
bool wideItemName(const char* name, const wchar* wideName, wchar_t* out, int capacity) {
  if (wideName != nullptr && wideName[0] != 0) {
    lstrcpynW(out, wideOf(wideName), capacity);
  } else if (name == nullptr || MultiByteToWideChar(CP_ACP, 0, name, -1, out, capacity) == 0) {
    return false;
  }
  int n = lstrlenW(out);
  while (n > 1 && (out[n - 1] == L'\\' || out[n - 1] == L'/') && out[n - 2] != L':') out[--n] = 0;
  return true;
}

}  // namespace

bool isReparsePointItem(const char* name, const wchar* wideName) {
  DWORD attributes;
  if (windowsVersion() != 0) {
    wchar_t path[PathCapacity];
    if (!wideItemName(name, wideName, path, PathCapacity)) return false;
    attributes = GetFileAttributesW(path);
  } else {
    attributes = GetFileAttributesA(name);  // the Windows 95 family has no reparse points
  }
  return isReparsePoint(attributes);
}

bool isVolumeRootFolder(const char* name, const wchar* wideName) {
  if (windowsVersion() == 0) return false;
  using VolumePath = BOOL(WINAPI*)(LPCWSTR, LPWSTR, DWORD);
  auto volumePathOf = reinterpret_cast<VolumePath>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetVolumePathNameW")));
  if (volumePathOf == nullptr) return false;  // before Windows 2000: the textual check only
  wchar_t given[PathCapacity];
  wchar_t full[PathCapacity + 1];
  wchar_t volume[PathCapacity + 1];
  if (!wideItemName(name, wideName, given, PathCapacity)) return false;
  const DWORD n = GetFullPathNameW(given, PathCapacity, full, nullptr);
  if (n == 0 || n >= PathCapacity) return false;
  if (full[n - 1] != L'\\') lstrcatW(full, L"\\");
  if (!volumePathOf(full, volume, PathCapacity)) return false;
  const int v = lstrlenW(volume);
  if (v == 0) return false;
  if (volume[v - 1] != L'\\') lstrcatW(volume, L"\\");
  return lstrcmpiW(volume, full) == 0;
}

}  // namespace os
}  // namespace vuk
