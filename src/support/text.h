// Narrow and wide string routines, code-page conversion, double-byte walking, text
// formatting and the name part of a path. Narrow text is in the system ANSI code page (UTF-8 on POSIX); archive
// names arrive in the OEM code page (437 on POSIX unless chosen otherwise).
#pragma once
#include <stdarg.h>
#include "support/types.h"

namespace vuk {

// --- narrow strings (zero-terminated bytes)
size_t length(const char* s);
const char* findChar(const char* s, char c);       // first, or null
const char* findLastChar(const char* s, char c);   // last, or null
const char* findAnyOf(const char* s, const char* set);
char* copyText(char* dst, const char* src);        // returns the copied zero
void copyLimited(char* dst, const char* src, size_t n);  // not terminated when n reached
void appendText(char* dst, const char* src);
int sameText(const char* a, const char* b);        // 0 equal, -1 otherwise
int sameTextLimited(const char* a, const char* b, size_t n);
// Case-insensitive comparison (user locale on Windows, a fixed locale-free fold on POSIX):
// 0 equal, negative less, positive greater. The limited form compares at most n
// characters and treats the end of one text as a mismatch.
int compareNoCase(const char* a, const char* b);
int compareNoCaseLimited(const char* a, const char* b, size_t n);
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
u32 parseDecimal(const char* s);
char upperChar(char c);          // CharUpperA of one ANSI character
char upperOemChar(char c);
// wvsprintfA conventions (%s %d %u %c %x %08x %%), at most 1023 characters of output
// and the zero (the buffer must hold 1024 bytes). Returns the length.
int formatText(char* buffer, const char* format, ...);
int formatTextV(char* buffer, const char* format, va_list args);

// --- wide strings (zero-terminated UTF-16)
size_t wideLength(const wchar* s);
wchar* copyWide(wchar* dst, const wchar* src);     // returns a pointer just past the zero
void copyWideLimited(wchar* dst, const wchar* src, size_t n);
void appendWide(wchar* dst, const wchar* src);
const wchar* findWideChar(const wchar* s, wchar c);
const wchar* findLastWideChar(const wchar* s, wchar c);
const wchar* findAnyWideOf(const wchar* s, const wchar* set);
u32 parseWideDecimal(const wchar* s);

// --- code pages
bool toNarrow(const wchar* wide, char* out, size_t outBytes);   // ANSI
bool toWide(const char* narrow, wchar* out, size_t outUnits);   // from ANSI
void wideToBytes(const wchar* wide, u8* out, size_t units);     // little-endian pairs
void bytesToWide(const u8* bytes, wchar* out, size_t units);
// OEM -> ANSI of a whole text: in place when out is null... see oemToAnsi in names.
void oemToAnsiText(const char* src, char* dst, size_t dstBytes);
void ansiToOemText(const char* src, char* dst, size_t dstBytes);
// The OEM code page used on POSIX (437 by default).
void setOemCodePage(int codePage);

// --- double-byte walking
void buildLeadByteTable();
bool isDoubleByteCodePage();
bool isLeadByte(u8 c);
const char* nextChar(const char* p);   // p + 2 after a lead byte, else p + 1
const char* findCharDbcs(const char* s, char c);
const char* findLastCharDbcs(const char* s, char c);

// --- the name part of a path and its extension (separators: backslash and slash)
inline bool isSeparator(int c) { return c == '\\' || c == '/'; }
// The last component (after the last separator, or after a leading drive "X:"). Walks
// double-byte aware, so a trail byte equal to a backslash is not taken for a separator.
const char* namePart(const char* path);
char* namePart(char* path);
const wchar* wideNamePart(const wchar* path);
// The last dot of the name part, or null.
const char* extensionOf(const char* path);
// The text after the last dot of the name part equals ext (without regard to case).
bool hasExtension(const char* path, const char* ext);

}  // namespace vuk
