// looksLikeHtml, textToHtml, htmlToText (see html_text.h).
#include "ui/html_text.h"
#include "support/errors.h"
#include "support/memory.h"
#include "support/text.h"

namespace vuk {

const char HtmlStyleLine[] = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

namespace {

// Only the text's letters are folded to lowercase, so word must be written in lowercase; a text
// that ends before word does is no match.
bool startsNoCase(const char* p, const char* word) {
  for (; *word != 0; ++p, ++word) {
    if (*p == 0) return false;
    char a = *p, b = *word;
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

}  // namespace

char* putText(char* at, const char* text) {
  size_t n = length(text);
  copyBytes(at, text, n);
  return at + n;
}

bool looksLikeHtml(const char* text) {
  for (const char* p = text; *p != 0; ++p) {
    if (p[0] != '<' || p[1] != '/') continue;
    // The '>' must stand within the 18 positions after "</", and the search stops at the text's
    // end.
    for (int i = 2; i < 20 && p[i] != 0; ++i)
      if (p[i] == '>') return true;
  }
  return false;
}

char* putTextAsHtml(char* out, const char* text) {
  for (const char* p = text; *p != 0;) {
    // For example, three pairs in a row give "<br><br>" and no CR LF, while a single pair stays as
    // CR LF.
    if (p[0] == '\r' && p[1] == '\n') {
      // n line ends in a row: one stays as it is, more give n - 1 "<br>".
      int pairs = 0;
      for (; p[0] == '\r' && p[1] == '\n'; p += 2) ++pairs;
      if (pairs == 1) out = putText(out, "\r\n");
      while (--pairs > 0) out = putText(out, "<br>");
      continue;
    }
    // The first blank of a run stays a blank: "a   b" becomes "a &nbsp;&nbsp;b".
    if (*p == ' ' && p > text && p[-1] == ' ')
      out = putText(out, "&nbsp;");
    else
      *out++ = *p;
    ++p;
  }
  return out;
}

char* tryTextToHtml(const char* text) {
  const size_t n = length(text);
  if (n > MaxHtmlSource) return nullptr;
  // sizeof counts the style line's zero, which gives room for the terminator; the limit on n keeps
  // 6 * n from overflowing.
  char* out = static_cast<char*>(allocate(sizeof(HtmlStyleLine) + 6 * n));
  if (out == nullptr) return nullptr;
  *putTextAsHtml(putText(out, HtmlStyleLine), text) = 0;
  return out;
}

char* textToHtml(const char* text) {
  char* out = tryTextToHtml(text);
  if (out == nullptr) reportOutOfMemory();
  return out;
}

char* htmlToText(const char* text) {
  bool html = looksLikeHtml(text);
  // Every step writes at most as many bytes as it reads, and the check before each write keeps
  // room for the zero.
  size_t capacity = length(text) + 1;
  char* out = static_cast<char*>(allocateOrDie(capacity));
  size_t n = 0;
  char one[2] = {0, 0};
  const char* p = text;
  while (*p != 0) {
    // What this step writes: the line ends of a tag, or one character.
    const char* put = one;
    if (*p == '<') {
      put = startsNoCase(p, "</p>") ? "\r\n\r\n" : startsNoCase(p, "<br>") ? "\r\n" : "";
      if (startsNoCase(p, "<style>")) {
        const char* q = p;
        while (*q != 0 && !startsNoCase(q, "</style>")) ++q;
        // "</style>" is eight bytes; a block that is never closed drops the rest of the text.
        p = *q != 0 ? q + 8 : q;
      } else {
        while (*p != 0 && *p != '>') ++p;
        if (*p != 0) ++p;
      }
    } else {
      char c = *p++;
      if (html) {
        // Line ends in HTML become blanks; only tags give line ends.
        if (c == '\r' || c == '\n') c = ' ';
        if (c == '&') {
          const char* q = p;
          int i = 0;
          while (i < 19 && *q != 0 && *q != ';') ++q, ++i;
          // An entity is at most 18 bytes up to its ';'; a longer or unended one keeps its '&'.
          if (i < 19 && *q == ';') {
            p = q + 1;  // the entity is dropped
            continue;
          }
        }
      }
      one[0] = c;
    }
    for (; *put != 0; ++put) {
      if (*put == ' ' && n > 0 && out[n - 1] == ' ') continue;  // blank runs collapse
      if (n + 1 < capacity) out[n++] = *put;
    }
  }
  out[n] = 0;
  return out;
}

}  // namespace vuk
