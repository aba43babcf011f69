// The text formatter of the POSIX build: the conventions of wvsprintfA (the engine's
// message texts are written for it), with the same cut (1023 characters and the zero).
#include "platform/platform.h"

namespace vuk {
namespace os {

// Returns the number of characters written, without the zero. The buffer must hold 1024 bytes.
int formatTextV(char* buffer, const char* format, va_list args) {
  constexpr int Limit = 1023;  // characters; the zero makes 1024 bytes
  int n = 0;
  // Characters past the limit are dropped silently, whether they come from padding or from
  // arguments.
  auto put = [&](char c) {
    if (n < Limit) buffer[n++] = c;
  };
  for (const char* f = format; *f != 0 && n < Limit; f++) {
    if (*f != '%') {
      put(*f);
      continue;
    }
    f++;
    if (*f == 0) break;
    bool left = false, zero = false, isLong = false;
    // '#' is accepted and has no effect.
    for (;; f++) {
      if (*f == '-') left = true;
      else if (*f == '0') zero = true;
      else if (*f == '#') {}
      else break;
    }
    int width = 0, precision = -1;
    while (*f >= '0' && *f <= '9') width = width * 10 + (*f++ - '0');
    if (*f == '.') {
      f++;
      precision = 0;
      while (*f >= '0' && *f <= '9') precision = precision * 10 + (*f++ - '0');
    }
    // 'h' is skipped, and the value is still read as an int.
    if (*f == 'l') { isLong = true; f++; }
    else if (*f == 'h') f++;
    if (*f == 0) break;

    char digits[24];
    const char* text = digits;
    int len = 0;
    bool negative = false;
    switch (*f) {
      case 's': {
        text = va_arg(args, const char*);
        // A null string prints as "(null)".
        if (text == nullptr) text = "(null)";
        while (text[len] != 0 && (precision < 0 || len < precision)) len++;
        zero = false;
        break;
      }
      case 'c':
        digits[0] = static_cast<char>(va_arg(args, int));
        len = 1;
        zero = false;
        break;
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X': {
        u64 v;
        if (*f == 'd' || *f == 'i') {
          // 'l' reads a long; i64 holds either width.
          i64 s = isLong ? va_arg(args, long) : va_arg(args, int);
          negative = s < 0;
          // Subtracting from 0 in unsigned gives the magnitude even for the most negative value.
          v = negative ? 0 - static_cast<u64>(s) : static_cast<u64>(s);
        } else {
          v = isLong ? va_arg(args, unsigned long) : va_arg(args, unsigned int);
        }
        const unsigned base = (*f == 'x' || *f == 'X') ? 16 : 10;
        const char* set = *f == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
        char tmp[24];
        int t = 0;
        do {
          tmp[t++] = set[v % base];
          v /= base;
        } while (v != 0);
        while (t > 0) digits[len++] = tmp[--t];
        break;
      }
      default:  // "%%" and unknown types: the character itself
        digits[0] = *f;
        len = 1;
        zero = false;
        break;
    }
    // The sign counts toward the width. Example: "%05d" with -42 gives a body of 3 and a pad of 2,
    // and the output is "-0042".
    const int body = len + (negative ? 1 : 0);
    int pad = width > body ? width - body : 0;
    // Without '-' or '0', spaces go before the sign. When '-' is given, padding goes after the
    // text and '0' is ignored.
    if (!left && !zero)
      while (pad-- > 0) put(' ');
    if (negative) put('-');
    if (!left && zero)
      while (pad-- > 0) put('0');
    for (int i = 0; i < len; i++) put(text[i]);
    if (left)
      while (pad-- > 0) put(' ');
  }
  // n is at most 1023, so the zero always fits in 1024 bytes.
  buffer[n] = 0;
  return n;
}

}  // namespace os
}  // namespace vuk
