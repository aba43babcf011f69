// The document the browser control is given for a text: the text wrapped in "<html>", a
// head that declares UTF-8, plain text turned into HTML first, and the whole converted
// from the active code page to UTF-8 behind a byte order mark. Plain text processing, so
// it is built and tested on every platform; only the loading needs the browser.
#pragma once
#include "support/types.h"

namespace vuk {

// Fixed parts of the document. The "u" that starts HtmlHeadUtf8 is spoiled to "_" when
// the conversion fails, so the browser does not trust a charset the bytes do not have.
extern const char HtmlStart[];
extern const char HtmlHeadCharset[];
extern const char HtmlHeadUtf8[];
extern const char HtmlEnd[];

struct HtmlDocument {
  char* bytes;   // heap block (release()); not zero-terminated as far as size goes
  size_t size;   // bytes to load
  bool utf8;     // converted, starts with EF BB BF; otherwise in the active code page
};

// Builds the document of text (untrusted, zero-terminated, in the active code page).
// useUtf8: the system's browser reads UTF-8 (false on early systems: no head is written
// and the text stays in the active code page). False only when memory is short: nothing
// is then allocated and the caller falls back to plain text.
bool buildHtmlDocument(const char* text, bool useUtf8, HtmlDocument& document);

}  // namespace vuk
