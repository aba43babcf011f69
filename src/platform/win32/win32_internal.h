// Internal to the Win32 implementation: handle and string casts between the engine's
// types and the Win32 ones.
#pragma once
#include <windows.h>
#include "platform/long_path.h"
#include "platform/platform.h"

namespace vuk {
namespace os {

static_assert(sizeof(wchar_t) == sizeof(wchar), "UTF-16 units are wchar_t on Windows");

inline HANDLE toHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }
inline intptr_t fromHandle(HANDLE h) { return reinterpret_cast<intptr_t>(h); }
inline const wchar_t* wideOf(const wchar* s) { return reinterpret_cast<const wchar_t*>(s); }
inline wchar_t* wideOf(wchar* s) { return reinterpret_cast<wchar_t*>(s); }
// The attributes (GetFileAttributes; INVALID_FILE_ATTRIBUTES for none) say the item itself
// is a reparse point: a junction, a symbolic link, a mount point.
inline bool isReparsePoint(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}
inline FILETIME toFileTime(u64 t) {
  FILETIME f;
  f.dwLowDateTime = static_cast<DWORD>(t);
  f.dwHighDateTime = static_cast<DWORD>(t >> 32);
  return f;
}
inline u64 fromFileTime(const FILETIME& f) {
  return (static_cast<u64>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
}

// The name a by-name call hands to the system: the caller's (ANSI, or its UTF-16 twin
// when useWide says so), or, from LongFormFrom units on, its long form (always wide),
// which the classic length limit does not apply to (win32_long_path.cpp).
class SystemName {
 public:
  SystemName(const char* name, const wchar* wideName);
  bool wide() const { return wide_; }
  const char* narrow() const { return narrow_; }
  const wchar_t* wideText() const { return wideText_; }

 private:
  bool wide_;
  const char* narrow_;
  const wchar_t* wideText_;
  wchar buffer_[LongFormCapacity];
};

}  // namespace os
}  // namespace vuk
