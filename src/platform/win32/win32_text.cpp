// Win32 code pages, case and formatting: the system's conversions, CompareStringA in the
// user default locale, CharUpperA, the ANSI code page's lead bytes and wvsprintfA.
#include "platform/win32/win32_internal.h"

namespace vuk {
namespace os {

// Returns the units written, or 0 on failure; a srcBytes of -1 converts through the terminator and
// counts it.
int multiByteToWide(u32 codePage, const char* src, int srcBytes, wchar* out, int outUnits) {
  return MultiByteToWideChar(codePage, 0, src, srcBytes, wideOf(out), outUnits);
}

int wideToMultiByte(u32 codePage, const wchar* src, int srcUnits, char* out, int outBytes) {
  return WideCharToMultiByte(codePage, 0, wideOf(src), srcUnits, out, outBytes, nullptr,
                             nullptr);
}

// Always fails.
bool setOemCodePage(u32) {
  SetLastError(ERROR_NOT_SUPPORTED);  // Windows uses the system's OEM code page
  return false;
}

// CompareStringA returns 1, 2 or 3 for less, equal or greater, so subtracting 2 gives -1, 0 or 1;
// a failed call returns 0 and so becomes -2. SORT_STRINGSORT makes hyphens and apostrophes sort as
// symbols.
int compareNoCase(const char* a, int aBytes, const char* b, int bBytes) {
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a, aBytes, b,
                        bBytes) - 2;
}

// With a zero high word, CharUpperA treats its argument as a single character and returns it
// uppercased. The u8 step keeps 0xE4 as 0x000000E4, not sign-extended.
char upperAnsiChar(char c) {
  return static_cast<char>(reinterpret_cast<uintptr_t>(
      CharUpperA(reinterpret_cast<LPSTR>(static_cast<uintptr_t>(static_cast<u8>(c))))));
}

wchar upperWide(wchar c) {
  if (windowsVersion() != 0)
    return static_cast<wchar>(reinterpret_cast<uintptr_t>(
        CharUpperW(reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(c)))));
  // The Windows 95 family has no CharUpperW: the unit is uppercased through the ANSI code page,
  // and only when it maps to exactly one byte without loss; otherwise it is returned unchanged.
  char a[4];
  wchar_t w = c;
  BOOL lost = FALSE;
  int n = WideCharToMultiByte(CP_ACP, 0, &w, 1, a, sizeof a, nullptr, &lost);
  if (n != 1 || lost) return c;
  a[0] = upperAnsiChar(a[0]);
  return MultiByteToWideChar(CP_ACP, 0, a, 1, &w, 1) == 1 ? static_cast<wchar>(w) : c;
}

// An OEM character is uppercased by mapping it to ANSI, uppercasing it there, and mapping it back.
char upperOemChar(char c) {
  char ansi = 0, oem = c;
  OemToCharBuffA(&c, &ansi, 1);
  ansi = upperAnsiChar(ansi);
  CharToOemBuffA(&ansi, &oem, 1);
  return oem;
}

bool isLeadByte(u8 c) { return IsDBCSLeadByte(c) != 0; }

// Falls back to 1 when the ANSI code page's information cannot be read.
int maxCharSize() {
  CPINFO info;
  return GetCPInfo(CP_ACP, &info) ? static_cast<int>(info.MaxCharSize) : 1;
}

// wvsprintfA takes no buffer size: the caller must supply enough room. The result is the count of
// characters stored, without the terminator.
int formatTextV(char* buffer, const char* format, va_list args) {
  return wvsprintfA(buffer, format, args);
}

}  // namespace os
}  // namespace vuk
