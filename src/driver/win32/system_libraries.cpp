// Safe loading of system libraries. The module is typically started from a download
// folder that may hold planted DLLs, so nothing is ever loaded from the start folder:
// the search is limited to the system folder where the system supports that, and every
// library that is not linked directly is loaded by its full path in the system folder.
#include "driver/win32/win32_driver.h"
#include "driver/path_join.h"

namespace vuk {

void restrictLibrarySearch() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  using SetDirectories = BOOL(WINAPI*)(DWORD);
  auto setDefault = reinterpret_cast<SetDirectories>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (setDefault != nullptr) setDefault(0x800 /* LOAD_LIBRARY_SEARCH_SYSTEM32 */);
  // Older systems: at least take the current folder out of the search.
  using SetDirectory = BOOL(WINAPI*)(LPCSTR);
  auto setDirectory = reinterpret_cast<SetDirectory>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDllDirectoryA")));
  if (setDirectory != nullptr) setDirectory("");
}

HMODULE loadSystemLibrary(const char* name) {
  char folder[MAX_PATH];
  char path[PathCapacity];
  UINT n = GetSystemDirectoryA(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH || !joinNarrowPath(folder, name, path)) return nullptr;
  return LoadLibraryA(path);
}

}  // namespace vuk
