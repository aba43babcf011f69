// Internal to the Win32 implementation: handle and string casts between the engine's
// types and the Win32 ones.
#pragma once
#include <windows.h>
#include "platform/platform.h"

namespace vuk {
namespace os {

static_assert(sizeof(wchar_t) == sizeof(wchar), "UTF-16 units are wchar_t on Windows");

inline HANDLE toHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }
inline intptr_t fromHandle(HANDLE h) { return reinterpret_cast<intptr_t>(h); }
inline const wchar_t* wideOf(const wchar* s) { return reinterpret_cast<const wchar_t*>(s); }
inline wchar_t* wideOf(wchar* s) { return reinterpret_cast<wchar_t*>(s); }
inline FILETIME toFileTime(u64 t) {
  FILETIME f;
  f.dwLowDateTime = static_cast<DWORD>(t);
  f.dwHighDateTime = static_cast<DWORD>(t >> 32);
  return f;
}
inline u64 fromFileTime(const FILETIME& f) {
  return (static_cast<u64>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
}

}  // namespace os
}  // namespace vuk
