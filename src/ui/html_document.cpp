// buildHtmlDocument (see html_document.h). Every block is sized for the most it can
// receive: the HTML conversion grows the text by up to six times, the UTF-8 conversion by
// up to three times, and neither may write past its block.
#include "ui/html_document.h"
#include "platform/platform.h"
#include "support/memory.h"
#include "support/text.h"
#include "ui/html_text.h"

namespace vuk {

const char HtmlStart[] = "<html>";
const char HtmlHeadCharset[] =
    "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=";
const char HtmlHeadUtf8[] = "utf-8\"></head>";
const char HtmlEnd[] = "</html>";

namespace {

constexpr u8 ByteOrderMark[3] = {0xEF, 0xBB, 0xBF};
constexpr size_t HtmlStartLength = sizeof(HtmlStart) - 1;

// The UTF-8 form of the zero-terminated ANSI text, behind the byte order mark, in a new
// heap block; null when the conversion or its memory fails.
char* toUtf8(const char* ansi, size_t* size) {
  size_t n = length(ansi);
  // One ANSI byte never gives more than one UTF-16 unit, one unit never more than three
  // UTF-8 bytes (a surrogate pair, two units, gives four).
  if (n == 0 || n > 0x7FFFFFFF / 3 - 4) return nullptr;
  wchar* wide = static_cast<wchar*>(allocate(n * sizeof(wchar)));
  if (wide == nullptr) return nullptr;
  char* out = nullptr;
  int units = os::multiByteToWide(os::CodePageAnsi, ansi, static_cast<int>(n), wide,
                                  static_cast<int>(n));
  if (units > 0) out = static_cast<char*>(allocate(3 + static_cast<size_t>(units) * 3));
  if (out != nullptr) {
    int bytes = os::wideToMultiByte(os::CodePageUtf8, wide, units, out + 3, units * 3);
    if (bytes > 0) {
      copyBytes(out, ByteOrderMark, 3);
      *size = 3 + static_cast<size_t>(bytes);
    } else {
      release(out);
      out = nullptr;
    }
  }
  release(wide);
  return out;
}

}  // namespace

bool buildHtmlDocument(const char* text, bool useUtf8, HtmlDocument& document) {
  document = HtmlDocument{nullptr, 0, false};
  const bool html = looksLikeHtml(text);

  // A text that brings its own "<html>" (after leading blanks) gives the rest of its
  // start tag to ours and closes the document itself.
  const char* body = text;
  while (*body == ' ') ++body;
  const bool ownStart = compareNoCaseLimited(body, HtmlStart, HtmlStartLength) == 0;
  body = ownStart ? body + HtmlStartLength : text;

  // Plain text is made HTML as it is put in. The whole document is converted that way,
  // but its fixed parts hold no blank pairs and no line ends, so only the text changes,
  // and the style line comes first.
  const size_t n = length(body);
  if (n > MaxHtmlSource) return false;
  char* block = static_cast<char*>(allocate(length(HtmlStyleLine) + HtmlStartLength +
                                            sizeof(HtmlHeadCharset) + sizeof(HtmlHeadUtf8) +
                                            (html ? n : 6 * n) + sizeof(HtmlEnd)));
  if (block == nullptr) return false;
  char* end = html ? block : putText(block, HtmlStyleLine);
  end = putText(end, HtmlStart);
  char* charset = end;  // where the "u" of "utf-8" stands
  if (useUtf8) {
    charset = putText(end, HtmlHeadCharset);
    end = putText(charset, HtmlHeadUtf8);
  }
  end = html ? putText(end, body) : putTextAsHtml(end, body);
  if (!ownStart) end = putText(end, HtmlEnd);
  *end = 0;

  if (useUtf8) {
    size_t utf8Size = 0;
    char* utf8 = toUtf8(block, &utf8Size);
    if (utf8 != nullptr) {
      release(block);
      document = HtmlDocument{utf8, utf8Size, true};
      return true;
    }
    *charset = '_';
  }
  document = HtmlDocument{block, static_cast<size_t>(end - block), false};
  return true;
}

}  // namespace vuk
