// Win32 security: enabling process privileges and setting an item's security
// descriptor (advapi32). Alternate data streams need nothing here: the file services
// create "name:stream" like any other file.
#include "platform/win32/win32_internal.h"

namespace vuk {
namespace os {

bool ntfsDataSupported() { return windowsVersion() != 0; }

bool enablePrivileges(const char* const* names, int count, bool* granted) {
  for (int i = 0; i < count; i++) granted[i] = false;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return false;
  for (int i = 0; i < count; i++) {
    TOKEN_PRIVILEGES privileges;
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!LookupPrivilegeValueA(nullptr, names[i], &privileges.Privileges[0].Luid)) continue;
    // Success alone does not mean the privilege was assigned: the call then sets
    // ERROR_NOT_ALL_ASSIGNED, so the error is cleared first and read afterwards.
    SetLastError(ERROR_SUCCESS);
    if (AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
        GetLastError() == ERROR_SUCCESS)
      granted[i] = true;
  }
  CloseHandle(token);
  return true;
}

bool setFileSecurity(const char* name, const wchar* wideName, u32 information,
                     const void* descriptor) {
  PSECURITY_DESCRIPTOR sd = const_cast<void*>(descriptor);
  if (useWide(wideName)) return SetFileSecurityW(wideOf(wideName), information, sd) != 0;
  return SetFileSecurityA(name, information, sd) != 0;
}

}  // namespace os
}  // namespace vuk
