// Internal to the POSIX implementation: turning engine paths into native ones, UTF-8
// decoding and the locale-free case fold that comparisons and searches share.
#pragma once
#include "platform/platform.h"

namespace vuk {
namespace os {

constexpr int NativePathCapacity = 4096;

// The path to hand to the OS: the UTF-16 twin (as UTF-8) when useWide says so, else the
// narrow (UTF-8) name; backslashes become '/'. False (errno ENAMETOOLONG) when too long.
bool nativePath(const char* name, const wchar* wideName, char* out);
// Decodes one code point at *p (invalid bytes give U+FFFD, one byte each) and advances.
u32 decodeUtf8(const u8*& p, const u8* end);
// Upper-case fold of Latin, Greek and Cyrillic letters; everything else unchanged.
u32 foldCase(u32 c);
// FILETIME <-> seconds and nanoseconds since 1970.
u64 unixToFileTime(i64 seconds, long nanoseconds);
void fileTimeToUnix(u64 fileTime, i64& seconds, long& nanoseconds);

}  // namespace os
}  // namespace vuk
