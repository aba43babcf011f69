// Win32 errors, time-zone conversions, ticks, environment, version and the process heap.
#include "platform/win32/win32_internal.h"

namespace vuk {
namespace os {

namespace {
// The major version plus one; zero while unknown (zero-initialised data takes no room in
// the module's file).
int overriddenVersion = 0;
int detectedVersion = 0;
}  // namespace

u32 lastError() { return GetLastError(); }
void setLastError(u32 code) { SetLastError(code); }

bool localToUtc(u64 localTime, u64& utcTime) {
  FILETIME in = toFileTime(localTime), out;
  if (!LocalFileTimeToFileTime(&in, &out)) return false;
  utcTime = fromFileTime(out);
  return true;
}

bool utcToLocal(u64 utcTime, u64& localTime) {
  FILETIME in = toFileTime(utcTime), out;
  if (!FileTimeToLocalFileTime(&in, &out)) return false;
  localTime = fromFileTime(out);
  return true;
}

u64 currentFileTime() {
  FILETIME f;
  GetSystemTimeAsFileTime(&f);
  return fromFileTime(f);
}

u32 tickCount() { return GetTickCount(); }
void sleepMs(u32 milliseconds) { Sleep(milliseconds); }

u32 expandEnvironment(const char* src, char* out, u32 outSize) {
  return ExpandEnvironmentStringsA(src, out, outSize);
}

bool setEnvironment(const char* name, const char* value) {
  return SetEnvironmentVariableA(name, value) != 0;
}

int windowsVersion() {
  if (overriddenVersion > 0) return overriddenVersion - 1;
  if (detectedVersion == 0) {
    OSVERSIONINFOA info;
    info.dwOSVersionInfoSize = sizeof info;  // 148 bytes
    detectedVersion = 1;
    if (GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT)
      detectedVersion = static_cast<int>(info.dwMajorVersion) + 1;
  }
  return detectedVersion - 1;
}

// A negative version ends the override.
void overrideWindowsVersion(int version) { overriddenVersion = version < 0 ? 0 : version + 1; }

bool useWide(const wchar* wideName) {
  return wideName != nullptr && wideName[0] != 0 && windowsVersion() != 0;
}

void* heapAllocate(size_t bytes) { return HeapAlloc(GetProcessHeap(), 0, bytes); }
void* heapReallocate(void* block, size_t bytes) {
  return HeapReAlloc(GetProcessHeap(), 0, block, bytes);
}
void heapRelease(void* block) { HeapFree(GetProcessHeap(), 0, block); }

}  // namespace os
}  // namespace vuk
