// Win32 security and streams for extraction: enabling process privileges, setting an
// item's security descriptor (advapi32), and whether a volume keeps streams. Streams
// themselves are written through the file services, which create "name:stream" like any
// other file.
#include "platform/fault_check.h"
#include "platform/win32/win32_internal.h"

namespace vuk {
namespace os {

bool ntfsDataSupported() { return windowsVersion() != 0; }

bool namedStreamsSupported(const char* name, const wchar* wideName) {
  wchar_t given[MAX_PATH * 4];
  if (useWide(wideName)) {
    lstrcpynW(given, wideOf(wideName), MAX_PATH * 4);
  } else if (MultiByteToWideChar(CP_ACP, 0, name, -1, given, MAX_PATH * 4) == 0) {
    return true;
  }
  // The volume's root: "X:\" or "\\server\share\" of the full path. (A volume
  // mounted on a folder is judged by the volume that holds the folder.)
  wchar_t root[MAX_PATH * 4];
  const DWORD length = GetFullPathNameW(given, MAX_PATH * 4, root, nullptr);
  if (length == 0 || length >= MAX_PATH * 4) return true;
  if (length >= 3 && root[1] == L':' && root[2] == L'\\') {
    root[3] = 0;
  } else if (root[0] == L'\\' && root[1] == L'\\') {
    int separators = 0;
    DWORD i = 2;
    for (; root[i] != 0; i++)
      if (root[i] == L'\\' && ++separators == 2) break;
    if (root[i] == 0) return true;
    root[i + 1] = 0;
  } else {
    return true;
  }
  DWORD flags = 0;
  if (!GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) return true;
  return (flags & FILE_NAMED_STREAMS) != 0;
}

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

bool enablePrivilegesForCall(const char* const* names, int count, bool* granted,
                             SavedPrivileges& saved) {
  saved.pending = false;
  saved.size = 0;
  for (int i = 0; i < count; i++) granted[i] = false;
  constexpr int MaxPrivileges = 4;
  if (count > MaxPrivileges) count = MaxPrivileges;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
    return false;
  // One adjustment per privilege, so that one the account lacks does not hide the others.
  // Each reports the previous state of what it changed; those are gathered into one list
  // that restorePrivileges hands back in a single call.
  static_assert(sizeof(TOKEN_PRIVILEGES) + (MaxPrivileges - 1) * sizeof(LUID_AND_ATTRIBUTES) <=
                    sizeof(saved.previous),
                "room for the previous state of every privilege");
  TOKEN_PRIVILEGES* previous = reinterpret_cast<TOKEN_PRIVILEGES*>(saved.previous);
  previous->PrivilegeCount = 0;
  for (int i = 0; i < count; i++) {
    TOKEN_PRIVILEGES wanted;
    wanted.PrivilegeCount = 1;
    wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!LookupPrivilegeValueA(nullptr, names[i], &wanted.Privileges[0].Luid)) continue;
    TOKEN_PRIVILEGES before;
    DWORD beforeSize = 0;
    // Success alone does not mean the privilege was assigned: the call then sets
    // ERROR_NOT_ALL_ASSIGNED, so the error is cleared first and read afterwards.
    SetLastError(ERROR_SUCCESS);
    const BOOL ok =
        AdjustTokenPrivileges(token, FALSE, &wanted, sizeof before, &before, &beforeSize);
    if (!ok) continue;
    if (GetLastError() == ERROR_SUCCESS) granted[i] = true;
    // A privilege that was already enabled reports nothing: it stays as it was.
    for (DWORD k = 0; k < before.PrivilegeCount && k < 1; k++)
      previous->Privileges[previous->PrivilegeCount++] = before.Privileges[k];
  }
  CloseHandle(token);
  if (previous->PrivilegeCount > 0) {
    saved.pending = true;
    saved.size = sizeof(TOKEN_PRIVILEGES) +
                 (previous->PrivilegeCount - 1) * sizeof(LUID_AND_ATTRIBUTES);
  }
  return true;
}

void restorePrivileges(SavedPrivileges& saved) {
  if (!saved.pending) return;
  saved.pending = false;
  const DWORD code = GetLastError();  // the caller's error code survives the restore
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) {
    SetLastError(code);
    return;
  }
  AdjustTokenPrivileges(token, FALSE, reinterpret_cast<TOKEN_PRIVILEGES*>(saved.previous), 0,
                        nullptr, nullptr);
  SetLastError(code);
  CloseHandle(token);
}

bool setFileSecurity(const char* name, const wchar* wideName, u32 information,
                     const void* descriptor) {
  if (faultFires(FaultSetSecurity)) return false;
  PSECURITY_DESCRIPTOR sd = const_cast<void*>(descriptor);
  if (useWide(wideName)) return SetFileSecurityW(wideOf(wideName), information, sd) != 0;
  return SetFileSecurityA(name, information, sd) != 0;
}

}  // namespace os
}  // namespace vuk
