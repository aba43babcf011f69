// The destination's helpers in the start dialog: the shell's folder picker behind Browse,
// and file-name completion in the destination field.
#include <windows.h>
#include <shlobj.h>

#include "platform/platform.h"
#include "support/text.h"
#include "ui/win32/module_ui.h"

namespace vuk {

bool browseForFolder(HWND owner, const char* title, char* path) {
  IMalloc* allocator = nullptr;
  if (SHGetMalloc(&allocator) != S_OK || allocator == nullptr) return false;
  char display[MAX_PATH];
  BROWSEINFOA info = {};
  info.hwndOwner = owner;
  info.pszDisplayName = display;
  info.lpszTitle = title;
  info.ulFlags = 0x41;  // file-system folders only, new dialog style
  LPITEMIDLIST item = SHBrowseForFolderA(&info);
  bool ok = false;
  if (item != nullptr) {
    ok = SHGetPathFromIDListA(item, path) != FALSE;
    allocator->Free(item);
  }
  allocator->Release();
  return ok;
}

void enablePathCompletion(HWND window) {
  if (window == nullptr || os::windowsVersion() < 5) return;
  using AutoComplete = HRESULT(WINAPI*)(HWND, DWORD);
  static AutoComplete autoComplete = nullptr;
  if (autoComplete == nullptr) {
    // Only when the shell has already loaded it: never loaded for this alone.
    HMODULE shlwapi = GetModuleHandleA("shlwapi.dll");
    if (shlwapi == nullptr) return;
    autoComplete = reinterpret_cast<AutoComplete>(
        reinterpret_cast<void*>(GetProcAddress(shlwapi, "SHAutoComplete")));
    if (autoComplete == nullptr) return;
  }
  char className[80];
  GetClassNameA(window, className, sizeof(className));
  if (compareNoCase(className, "EDIT") != 0) window = FindWindowExA(window, nullptr, "EDIT", nullptr);
  if (window != nullptr) autoComplete(window, 0x10);
}

}  // namespace vuk
