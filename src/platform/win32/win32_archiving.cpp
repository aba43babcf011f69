// Win32 NTFS data for archiving: reading an item's security descriptor and listing a
// file's alternate streams. Only the vuk tool uses these; kept apart from what
// extraction uses so that the self-extracting module does not import them.
#include "platform/win32/win32_internal.h"

namespace vuk {
namespace os {

u32 getFileSecurity(const char* name, const wchar* wideName, u32 information, void* out,
                    u32 outSize) {
  DWORD needed = 0;
  const BOOL ok = useWide(wideName)
                      ? GetFileSecurityW(wideOf(wideName), information, out, outSize, &needed)
                      : GetFileSecurityA(name, information, out, outSize, &needed);
  if (ok) return GetSecurityDescriptorLength(out);
  return GetLastError() == ERROR_INSUFFICIENT_BUFFER ? needed : 0;
}

bool listStreams(const char* name, const wchar* wideName,
                 void (*visit)(void* context, const wchar* streamName), void* context) {
  // Stream search exists from Windows Vista on: looked up, so that the program still
  // starts on older systems.
  using FindFirst = HANDLE(WINAPI*)(LPCWSTR, STREAM_INFO_LEVELS, LPVOID, DWORD);
  using FindNext = BOOL(WINAPI*)(HANDLE, LPVOID);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr) return false;
  FindFirst findFirst = reinterpret_cast<FindFirst>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "FindFirstStreamW")));
  FindNext findNext = reinterpret_cast<FindNext>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "FindNextStreamW")));
  if (findFirst == nullptr || findNext == nullptr) return false;
  wchar_t given[MAX_PATH * 4];
  if (useWide(wideName))
    lstrcpynW(given, wideOf(wideName), MAX_PATH * 4);
  else if (MultiByteToWideChar(CP_ACP, 0, name, -1, given, MAX_PATH * 4) == 0)
    return false;
  WIN32_FIND_STREAM_DATA data;
  HANDLE search = findFirst(given, FindStreamInfoStandard, &data, 0);
  if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_HANDLE_EOF;
  do {
    if (lstrcmpiW(data.cStreamName, L"::$DATA") != 0)
      visit(context, reinterpret_cast<const wchar*>(data.cStreamName));
  } while (findNext(search, &data));
  FindClose(search);
  return true;
}

}  // namespace os
}  // namespace vuk
