// Narrow and wide string routines, code-page conversion, the lead-byte table with the
// double-byte walks, and text formatting. Map: narrow strings, wide strings, code pages,
// double-byte walking, formatting, the name part of a path.
#include "support/text.h"
#include "platform/platform.h"

namespace vuk {

// ---------------------------------------------------------------- narrow strings

size_t length(const char* s) {
  size_t n = 0;
  while (s[n] != 0) n++;
  return n;
}

const char* findChar(const char* s, char c) {
  for (; *s != 0; s++)
    if (*s == c) return s;
  return c == 0 ? s : nullptr;
}

const char* findLastChar(const char* s, char c) {
  const char* found = nullptr;
  for (; *s != 0; s++)
    if (*s == c) found = s;
  return c == 0 ? s : found;
}

const char* findAnyOf(const char* s, const char* set) {
  for (; *s != 0; s++)
    if (findChar(set, *s) != nullptr) return s;
  return nullptr;
}

char* copyText(char* dst, const char* src) {
  while ((*dst = *src++) != 0) dst++;
  return dst;
}

void copyLimited(char* dst, const char* src, size_t n) {
  for (size_t i = 0; i < n; i++)
    if ((dst[i] = src[i]) == 0) return;
}

void appendText(char* dst, const char* src) { copyText(dst + length(dst), src); }

int sameText(const char* a, const char* b) {
  for (;; a++, b++) {
    if (*a != *b) return -1;
    if (*a == 0) return 0;
  }
}

int sameTextLimited(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; i++) {
    if (a[i] != b[i]) return -1;
    if (a[i] == 0) return 0;
  }
  return 0;
}

int compareNoCase(const char* a, const char* b) { return os::compareNoCase(a, -1, b, -1); }

int compareNoCaseLimited(const char* a, const char* b, size_t n) {
  size_t la = 0, lb = 0;
  while (la < n && a[la] != 0) la++;
  while (lb < n && b[lb] != 0) lb++;
  return os::compareNoCase(a, static_cast<int>(la), b, static_cast<int>(lb));
}

u32 parseDecimal(const char* s) {
  u32 v = 0;
  while (isDigit(*s)) v = v * 10 + static_cast<u32>(*s++ - '0');
  return v;
}

char upperChar(char c) { return os::upperAnsiChar(c); }
char upperOemChar(char c) { return os::upperOemChar(c); }

int formatText(char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = os::formatTextV(buffer, format, args);
  va_end(args);
  return n;
}

int formatTextV(char* buffer, const char* format, va_list args) {
  return os::formatTextV(buffer, format, args);
}

// ---------------------------------------------------------------- wide strings

size_t wideLength(const wchar* s) {
  size_t n = 0;
  while (s[n] != 0) n++;
  return n;
}

wchar* copyWide(wchar* dst, const wchar* src) {
  while ((*dst++ = *src++) != 0) {
  }
  return dst;
}

void copyWideLimited(wchar* dst, const wchar* src, size_t n) {
  for (size_t i = 0; i < n; i++)
    if ((dst[i] = src[i]) == 0) return;
}

void appendWide(wchar* dst, const wchar* src) { copyWide(dst + wideLength(dst), src); }

const wchar* findWideChar(const wchar* s, wchar c) {
  for (; *s != 0; s++)
    if (*s == c) return s;
  return c == 0 ? s : nullptr;
}

const wchar* findLastWideChar(const wchar* s, wchar c) {
  const wchar* found = nullptr;
  for (; *s != 0; s++)
    if (*s == c) found = s;
  return c == 0 ? s : found;
}

const wchar* findAnyWideOf(const wchar* s, const wchar* set) {
  for (; *s != 0; s++)
    if (findWideChar(set, *s) != nullptr) return s;
  return nullptr;
}

u32 parseWideDecimal(const wchar* s) {
  u32 v = 0;
  while (*s >= '0' && *s <= '9') v = v * 10 + static_cast<u32>(*s++ - '0');
  return v;
}

// ---------------------------------------------------------------- code pages

bool toNarrow(const wchar* wide, char* out, size_t outBytes) {
  int limit = outBytes > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(outBytes);
  return limit > 0 && os::wideToMultiByte(os::CodePageAnsi, wide, -1, out, limit) != 0;
}

bool toWide(const char* narrow, wchar* out, size_t outUnits) {
  int limit = outUnits > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(outUnits);
  return limit > 0 && os::multiByteToWide(os::CodePageAnsi, narrow, -1, out, limit) != 0;
}

void wideToBytes(const wchar* wide, u8* out, size_t units) {
  for (size_t i = 0; i < units; i++) {
    out[2 * i] = static_cast<u8>(wide[i]);
    out[2 * i + 1] = static_cast<u8>(wide[i] >> 8);
    if (wide[i] == 0) return;
  }
}

void bytesToWide(const u8* bytes, wchar* out, size_t units) {
  for (size_t i = 0; i < units; i++)
    out[i] = static_cast<wchar>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
}

namespace {
// Converts a whole text between two code pages through UTF-16. The output is always
// terminated; a text that does not fit is cut at a character boundary.
void convertText(u32 from, u32 to, const char* src, char* dst, size_t dstBytes) {
  if (dstBytes == 0) return;
  wchar wide[4 * PathCapacity];
  int units = os::multiByteToWide(from, src, -1, wide, 4 * PathCapacity);
  if (units == 0) {  // too long for the buffer: convert what fits
    copyLimited(dst, src, dstBytes - 1);
    dst[dstBytes - 1] = 0;
    return;
  }
  int limit = dstBytes > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(dstBytes);
  if (os::wideToMultiByte(to, wide, -1, dst, limit) != 0) return;
  // Cut unit by unit until it fits (rare: only texts close to the buffer size).
  int n = units - 1;
  while (n > 0) {
    n--;
    if (n > 0 && wide[n] >= 0xDC00 && wide[n] <= 0xDFFF) n--;
    int bytes = os::wideToMultiByte(to, wide, n, dst, limit - 1);
    if (bytes != 0 || n == 0) {
      dst[bytes] = 0;
      return;
    }
  }
  dst[0] = 0;
}
}  // namespace

void oemToAnsiText(const char* src, char* dst, size_t dstBytes) {
  convertText(os::CodePageOem, os::CodePageAnsi, src, dst, dstBytes);
}

void ansiToOemText(const char* src, char* dst, size_t dstBytes) {
  convertText(os::CodePageAnsi, os::CodePageOem, src, dst, dstBytes);
}

void setOemCodePage(int codePage) { os::setOemCodePage(static_cast<u32>(codePage)); }

// ---------------------------------------------------------------- double-byte walking

namespace {
// Entry c is 1 when c is a lead byte of the ANSI code page; entry 256 is 1 when that code
// page has characters of more than one byte.
u8 leadByteTable[257];
}  // namespace

void buildLeadByteTable() {
  for (int c = 0; c < 256; c++) leadByteTable[c] = os::isLeadByte(static_cast<u8>(c)) ? 1 : 0;
  leadByteTable[256] = os::maxCharSize() > 1 ? 1 : 0;
}

bool isDoubleByteCodePage() { return leadByteTable[256] != 0; }
bool isLeadByte(u8 c) { return leadByteTable[c] != 0; }

const char* nextChar(const char* p) {
  // A lead byte right before the terminator is a damaged character: step one byte so
  // that a walk never passes the end of the text.
  if (isLeadByte(static_cast<u8>(*p)) && p[1] != 0) return p + 2;
  return p + 1;
}

const char* findCharDbcs(const char* s, char c) {
  for (; *s != 0; s = nextChar(s))
    if (*s == c && !isLeadByte(static_cast<u8>(*s))) return s;
  return nullptr;
}

const char* findLastCharDbcs(const char* s, char c) {
  const char* found = nullptr;
  for (; *s != 0; s = nextChar(s))
    if (*s == c && !isLeadByte(static_cast<u8>(*s))) found = s;
  return found;
}

// ---------------------------------------------------------------- the name part of a path

const char* namePart(const char* path) {
  const char* result = path;
  for (const char* p = path; *p != 0; p = nextChar(p))
    if (isSeparator(*p)) result = p + 1;
  if (result == path && path[0] != 0 && path[1] == ':' &&
      !(isDoubleByteCodePage() && isLeadByte(static_cast<u8>(path[0]))))
    result = path + 2;
  return result;
}

char* namePart(char* path) { return const_cast<char*>(namePart(static_cast<const char*>(path))); }

const wchar* wideNamePart(const wchar* path) {
  size_t n = wideLength(path);
  for (size_t i = n; i > 0; --i)
    if (isSeparator(path[i - 1])) return path + i;
  if (n >= 2 && path[1] == ':') return path + 2;
  return path;
}

const char* extensionOf(const char* path) {
  const char* dot = nullptr;
  for (const char* p = namePart(path); *p != 0; p = nextChar(p))
    if (*p == '.') dot = p;
  return dot;
}

bool hasExtension(const char* path, const char* ext) {
  const char* dot = extensionOf(path);
  return dot != nullptr && compareNoCase(dot + 1, ext) == 0;
}

}  // namespace vuk
