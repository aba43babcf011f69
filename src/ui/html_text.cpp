// looksLikeHtml, textToHtml, htmlToText (see html_text.h).
#include "ui/html_text.h"
#include "support/errors.h"
#include "support/memory.h"
#include "support/text.h"

namespace vuk {

const char HtmlStyleLine[] = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

namespace {

bool startsNoCase(const char* p, const char* word) {
  for (; *word != 0; ++p, ++word) {
    if (*p == 0) return false;
    char a = *p, b = *word;
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// Output of textToHtml, counted first and then written: run twice over the text.
size_t convertToHtml(const char* text, char* out) {
  size_t n = 0;
  auto put = [&](const char* s) {
    size_t len = length(s);
    if (out != nullptr) copyBytes(out + n, s, len);
    n += len;
  };
  put(HtmlStyleLine);
  for (const char* p = text; *p != 0;) {
    if (p[0] == '\r' && p[1] == '\n') {
      int pairs = 0;
      while (p[0] == '\r' && p[1] == '\n') {
        ++pairs;
        p += 2;
      }
      if (pairs == 1) {
        put("\r\n");
      } else {
        for (int i = 1; i < pairs; ++i) put("<br>");
      }
      continue;
    }
    if (*p == ' ' && p > text && p[-1] == ' ') {
      put("&nbsp;");
    } else {
      if (out != nullptr) out[n] = *p;
      ++n;
    }
    ++p;
  }
  return n;
}

}  // namespace

bool looksLikeHtml(const char* text) {
  for (const char* p = text; *p != 0; ++p) {
    if (p[0] != '<' || p[1] != '/') continue;
    for (int i = 2; i < 20 && p[i] != 0; ++i)
      if (p[i] == '>') return true;
  }
  return false;
}

char* tryTextToHtml(const char* text) {
  size_t n = convertToHtml(text, nullptr);
  char* out = static_cast<char*>(allocate(n + 1));
  if (out == nullptr) return nullptr;
  convertToHtml(text, out);
  out[n] = 0;
  return out;
}

char* textToHtml(const char* text) {
  char* out = tryTextToHtml(text);
  if (out == nullptr) reportOutOfMemory();
  return out;
}

char* htmlToText(const char* text) {
  bool html = looksLikeHtml(text);
  size_t capacity = length(text) + 1;
  char* out = static_cast<char*>(allocateOrDie(capacity));
  size_t n = 0;
  auto put = [&](char c) {
    if (n + 1 < capacity) out[n++] = c;
  };
  const char* p = text;
  while (*p != 0) {
    if (*p == '<') {
      if (startsNoCase(p, "</p>")) {
        put('\r'), put('\n'), put('\r'), put('\n');
      } else if (startsNoCase(p, "<br>")) {
        put('\r'), put('\n');
      }
      if (startsNoCase(p, "<style>")) {
        const char* q = p;
        while (*q != 0 && !startsNoCase(q, "</style>")) ++q;
        p = *q != 0 ? q + 8 : q;
      } else {
        while (*p != 0 && *p != '>') ++p;
        if (*p != 0) ++p;
      }
      continue;
    }
    char c = *p;
    if (html) {
      if (c == '\r' || c == '\n') c = ' ';
      if (c == '&') {
        const char* q = p + 1;
        int i = 0;
        while (i < 19 && *q != 0 && *q != ';') ++q, ++i;
        if (i < 19 && *q == ';') {
          p = q + 1;  // the entity is dropped
          continue;
        }
      }
    }
    ++p;
    if (c == ' ' && n > 0 && out[n - 1] == ' ') continue;
    put(c);
  }
  out[n] = 0;
  return out;
}

}  // namespace vuk
