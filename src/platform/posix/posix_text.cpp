// POSIX code pages and case: ANSI is UTF-8, OEM is a table code page (437 by default,
// 850 and 866 selectable), case-insensitive comparison uses a fixed upper-case fold that
// does not depend on the process locale, and UTF-8 has no lead bytes for our purposes.
#include <errno.h>
#include <string.h>
#include "platform/posix/posix_internal.h"

namespace vuk {
namespace os {

namespace {
// Upper halves (0x80..0xFF) of the OEM code pages; the lower halves are ASCII.
const u16 cp437[128] = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC,
    0xC4, 0xC5, 0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xA2,
    0xA3, 0xA5, 0x20A7, 0x192, 0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF,
    0x2310, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524,
    0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B,
    0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A,
    0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565,
    0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584,
    0x258C, 0x2590, 0x2580, 0x3B1, 0xDF, 0x393, 0x3C0, 0x3A3, 0x3C3, 0xB5, 0x3C4, 0x3A6,
    0x398, 0x3A9, 0x3B4, 0x221E, 0x3C6, 0x3B5, 0x2229, 0x2261, 0xB1, 0x2265, 0x2264,
    0x2320, 0x2321, 0xF7, 0x2248, 0xB0, 0x2219, 0xB7, 0x221A, 0x207F, 0xB2, 0x25A0, 0xA0};
const u16 cp850[128] = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC,
    0xC4, 0xC5, 0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xF8,
    0xA3, 0xD8, 0xD7, 0x192, 0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0xAE,
    0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0xC1,
    0xC2, 0xC0, 0xA9, 0x2563, 0x2551, 0x2557, 0x255D, 0xA2, 0xA5, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0xE3, 0xC3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0xA4, 0xF0, 0xD0, 0xCA, 0xCB, 0xC8, 0x131, 0xCD, 0xCE, 0xCF, 0x2518,
    0x250C, 0x2588, 0x2584, 0xA6, 0xCC, 0x2580, 0xD3, 0xDF, 0xD4, 0xD2, 0xF5, 0xD5, 0xB5,
    0xFE, 0xDE, 0xDA, 0xDB, 0xD9, 0xFD, 0xDD, 0xAF, 0xB4, 0xAD, 0xB1, 0x2017, 0xBE, 0xB6,
    0xA7, 0xF7, 0xB8, 0xB0, 0xA8, 0xB7, 0xB9, 0xB3, 0xB2, 0x25A0, 0xA0};
const u16 cp866[128] = {
    0x410, 0x411, 0x412, 0x413, 0x414, 0x415, 0x416, 0x417, 0x418, 0x419, 0x41A, 0x41B,
    0x41C, 0x41D, 0x41E, 0x41F, 0x420, 0x421, 0x422, 0x423, 0x424, 0x425, 0x426, 0x427,
    0x428, 0x429, 0x42A, 0x42B, 0x42C, 0x42D, 0x42E, 0x42F, 0x430, 0x431, 0x432, 0x433,
    0x434, 0x435, 0x436, 0x437, 0x438, 0x439, 0x43A, 0x43B, 0x43C, 0x43D, 0x43E, 0x43F,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563,
    0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C,
    0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x440, 0x441, 0x442,
    0x443, 0x444, 0x445, 0x446, 0x447, 0x448, 0x449, 0x44A, 0x44B, 0x44C, 0x44D, 0x44E,
    0x44F, 0x401, 0x451, 0x404, 0x454, 0x407, 0x457, 0x40E, 0x45E, 0xB0, 0x2219, 0xB7,
    0x221A, 0x2116, 0xA4, 0x25A0, 0xA0};

// The table behind CodePageOem, shared by the whole process and changed only by setOemCodePage.
const u16* oemTable = cp437;

// Maps a code page to the 128 entries of its upper half; CodePageOem yields the current selection
// and an unknown page null.
const u16* tableFor(u32 codePage) {
  switch (codePage) {
    case CodePageOem: return oemTable;
    case 437: return cp437;
    case 850: return cp850;
    case 866: return cp866;
    default: return nullptr;
  }
}
bool isUtf8(u32 codePage) { return codePage == CodePageAnsi || codePage == CodePageUtf8; }
}  // namespace

bool setOemCodePage(u32 codePage) {
  // CodePageOem itself is rejected because it only names the current table; only 437, 850 and 866
  // are accepted.
  const u16* t = codePage == CodePageOem ? nullptr : tableFor(codePage);
  if (t == nullptr) {
    errno = EINVAL;
    return false;
  }
  oemTable = t;
  return true;
}

// Reads one code point and moves p past it. A bad sequence (stray continuation, lead above 0xF4,
// truncated, overlong, surrogate, above 0x10FFFF) yields 0xFFFD and moves p by the lead byte only.
// Example: C3 A9 gives extra 1, c = 3, then (3 << 6) | 0x29 = 0xE9.
u32 decodeUtf8(const u8*& p, const u8* end) {
  const u8 b = *p++;
  if (b < 0x80) return b;
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
  if (extra < 0 || b > 0xF4 || end - p < extra) return 0xFFFD;
  // 0x3F >> extra keeps the payload bits of the lead: 5 for two-byte, 4 for three-byte and 3 for
  // four-byte forms.
  u32 c = b & (0x3F >> extra);
  for (int i = 0; i < extra; i++) {
    if ((p[i] & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (p[i] & 0x3F);
  }
  // Smallest code point that needs each length; anything below it is an overlong form.
  static const u32 minimum[4] = {0, 0x80, 0x800, 0x10000};
  if (c < minimum[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0xFFFD;
  p += extra;
  return c;
}

u32 foldCase(u32 c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
  // Latin-1 small letters sit 32 above their capitals; 0xF7 is skipped because it is not a letter,
  // and 0xFF has its capital at 0x178.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    // Latin Extended-A: mostly upper/lower pairs at even/odd codes, with two runs offset
    // by one; dotless i and the long s have their own upper forms.
    if (c == 0x131) return 'I';
    if (c == 0x17F) return 'S';
    // In these two runs the capital is at the odd code, so 0x13A folds to 0x139; elsewhere in the
    // block it is at the even code, so 0x101 folds to 0x100.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : c - 1;
    // These two have no capital in the block and stay as they are.
    if (c == 0x138 || c == 0x149) return c;
    return (c & 1) ? c - 1 : c;
  }
  // Small Greek letters sit 32 above their capitals; 0x3C2 folds to 0x3A3, the same capital as
  // 0x3C3. The accented forms around this range are handled one by one below.
  if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return c - 32;
  if (c == 0x3C2) return 0x3A3;
  if (c == 0x3AC) return 0x386;
  if (c >= 0x3AD && c <= 0x3AF) return c - 37;
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return c - 63;
  if (c >= 0x430 && c <= 0x44F) return c - 32;
  // 0x450..0x45F have their capitals 80 lower, at 0x400..0x40F.
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  return c;
}

// Returns the UTF-16 units produced; with outUnits 0 or less nothing is written and the count is
// the size needed. A negative srcBytes converts up to and including the zero. If out fills before
// the input ends, part of out is written and 0 comes back with ERANGE.
int multiByteToWide(u32 codePage, const char* src, int srcBytes, wchar* out, int outUnits) {
  const u16* table = isUtf8(codePage) ? nullptr : tableFor(codePage);
  if (!isUtf8(codePage) && table == nullptr) {
    errno = EINVAL;
    return 0;
  }
  const size_t n = srcBytes < 0 ? strlen(src) + 1 : static_cast<size_t>(srcBytes);
  const u8* p = reinterpret_cast<const u8*>(src);
  const u8* end = p + n;
  int units = 0;
  while (p < end) {
    u32 c;
    if (table == nullptr) {
      c = decodeUtf8(p, end);
    } else {
      u8 b = *p++;
      // On a table page each byte gives one unit: ASCII as is, 0x80..0xFF through the table.
      c = b < 0x80 ? b : table[b - 0x80];
    }
    const int need = c > 0xFFFF ? 2 : 1;
    if (outUnits > 0) {
      if (units + need > outUnits) {
        errno = ERANGE;
        return 0;
      }
      // Code points past 0xFFFF become a surrogate pair. Example: 0x1F600 less 0x10000 is 0xF600,
      // giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
      if (need == 2) {
        c -= 0x10000;
        out[units] = static_cast<wchar>(0xD800 + (c >> 10));
        out[units + 1] = static_cast<wchar>(0xDC00 + (c & 0x3FF));
      } else {
        out[units] = static_cast<wchar>(c);
      }
    }
    units += need;
  }
  if (units == 0) errno = EINVAL;  // nothing converted counts as a failure, as on Windows
  return units;
}

// Like multiByteToWide: a size query when outBytes is 0 or less, 0 with ERANGE when out is too
// small, 0 with EINVAL when nothing was produced.
int wideToMultiByte(u32 codePage, const wchar* src, int srcUnits, char* out, int outBytes) {
  const u16* table = isUtf8(codePage) ? nullptr : tableFor(codePage);
  if (!isUtf8(codePage) && table == nullptr) {
    errno = EINVAL;
    return 0;
  }
  size_t n = 0;
  if (srcUnits < 0) {
    while (src[n] != 0) n++;
    n++;
  } else {
    n = static_cast<size_t>(srcUnits);
  }
  int bytes = 0;
  for (size_t i = 0; i < n; i++) {
    u32 c = src[i];
    // A high surrogate followed by a low one is joined into one code point and both units are
    // consumed; a lone half becomes 0xFFFD.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (src[i + 1] - 0xDC00);
      i++;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    u8 buf[4];
    int len;
    if (table != nullptr) {
      buf[0] = '?';
      if (c < 0x80) {
        buf[0] = static_cast<u8>(c);
      } else {
        // Linear search of the 128 upper entries; a code point the page lacks stays '?'.
        for (int k = 0; k < 128; k++)
          if (table[k] == c) {
            buf[0] = static_cast<u8>(0x80 + k);
            break;
          }
      }
      len = 1;
    } else if (c < 0x80) {
      buf[0] = static_cast<u8>(c);
      len = 1;
    } else if (c < 0x800) {
      // Example: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
      buf[0] = static_cast<u8>(0xC0 | (c >> 6));
      buf[1] = static_cast<u8>(0x80 | (c & 0x3F));
      len = 2;
    } else if (c < 0x10000) {
      buf[0] = static_cast<u8>(0xE0 | (c >> 12));
      buf[1] = static_cast<u8>(0x80 | ((c >> 6) & 0x3F));
      buf[2] = static_cast<u8>(0x80 | (c & 0x3F));
      len = 3;
    } else {
      buf[0] = static_cast<u8>(0xF0 | (c >> 18));
      buf[1] = static_cast<u8>(0x80 | ((c >> 12) & 0x3F));
      buf[2] = static_cast<u8>(0x80 | ((c >> 6) & 0x3F));
      buf[3] = static_cast<u8>(0x80 | (c & 0x3F));
      len = 4;
    }
    if (outBytes > 0) {
      if (bytes + len > outBytes) {
        errno = ERANGE;
        return 0;
      }
      memcpy(out + bytes, buf, static_cast<size_t>(len));
    }
    bytes += len;
  }
  if (bytes == 0) errno = EINVAL;
  return bytes;
}

// Decodes both sides as UTF-8 and compares folded code points; a negative length means up to the
// zero, and a proper prefix sorts first.
int compareNoCase(const char* a, int aBytes, const char* b, int bBytes) {
  const u8* pa = reinterpret_cast<const u8*>(a);
  const u8* pb = reinterpret_cast<const u8*>(b);
  const u8* ea = pa + (aBytes < 0 ? strlen(a) : static_cast<size_t>(aBytes));
  const u8* eb = pb + (bBytes < 0 ? strlen(b) : static_cast<size_t>(bBytes));
  while (pa < ea && pb < eb) {
    u32 ca = foldCase(decodeUtf8(pa, ea));
    u32 cb = foldCase(decodeUtf8(pb, eb));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (pa < ea) return 1;
  if (pb < eb) return -1;
  return 0;
}

char upperAnsiChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

wchar upperWide(wchar c) {
  // Surrogate halves pass through unchanged, since foldCase works on whole code points.
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  return static_cast<wchar>(foldCase(c));
}

bool isLeadByte(u8) { return false; }
int maxCharSize() { return 1; }

bool nativePath(const char* name, const wchar* wideName, char* out) {
  if (useWide(wideName)) {
    // useWide has excluded an empty name and the count includes the zero, so a 0 here means the
    // UTF-8 form did not fit NativePathCapacity.
    if (wideToMultiByte(CodePageUtf8, wideName, -1, out, NativePathCapacity) == 0) {
      errno = ENAMETOOLONG;
      return false;
    }
  } else {
    if (name == nullptr) {
      errno = ENOENT;
      return false;
    }
    size_t n = strlen(name);
    // The name and its zero must fit in NativePathCapacity bytes.
    if (n >= static_cast<size_t>(NativePathCapacity)) {
      errno = ENAMETOOLONG;
      return false;
    }
    memcpy(out, name, n + 1);
  }
  // Backslashes become slashes in both cases, so Windows-style separators work here.
  for (char* p = out; *p != 0; p++)
    if (*p == '\\') *p = '/';
  return true;
}

}  // namespace os
}  // namespace vuk

namespace vuk {
namespace os {

// Bytes from 0x80 go through the current OEM table to a code point, are upper-cased and mapped
// back; when the capital has no byte on this page the conversion yields '?' and the byte is
// returned unchanged.
char upperOemChar(char c) {
  const u8 b = static_cast<u8>(c);
  if (b < 0x80) return upperAnsiChar(c);
  wchar w = static_cast<wchar>(oemTable[b - 0x80]);
  w = upperWide(w);
  char out = c;
  if (wideToMultiByte(CodePageOem, &w, 1, &out, 1) != 1 || out == '?') return c;
  return out;
}

}  // namespace os
}  // namespace vuk
