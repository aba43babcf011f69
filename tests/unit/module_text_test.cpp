// The module's text work: the translation table in the program file (search, escapes,
// CRC keys, scale, reading direction, the engine's message texts through it), the viewer's
// HTML conversions, and the numbers the dialogs show.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "driver/message_table.h"
#include "harness/test_host.h"
#include "support/memory.h"
#include "support/messages.h"
#include "ui/html_document.h"
#include "ui/html_text.h"
#include "ui/number_format.h"

namespace vuk {
namespace {

// A scratch program file: filler bytes, then the given content at a chosen offset.
// It lives in a scratch folder of its own: test processes run side by side.
class TableFile {
 public:
  void write(size_t offset, const std::string& content, const std::string& after = "") {
    std::string bytes(offset, 'M');
    bytes += content;
    bytes += after;
    std::ofstream(path_, std::ios::binary).write(bytes.data(), bytes.size());
  }
  std::string path() const { return path_; }

 private:
  ScratchFolder scratch_;
  std::string path_ = scratch_.file("program.exe");
};

const std::string marker = "***messages**";
const std::string archiveMarker = std::string("Vuk!\x1A\x07\x00", 7);

std::string tr(const MessageTable& t, const char* text, const char* context, char kind) {
  char out[1024];
  translate(t, text, out, sizeof(out), context, kind);
  return out;
}

class MessageTableTest : public ::testing::Test {
 protected:
  void TearDown() override {
    freeMessageTable(table);
    freeMessageTable(messageTable);
    setTranslator(nullptr);
  }
  MessageTable table;
  TableFile file;
};

TEST_F(MessageTableTest, KeysAndLookup) {
  file.write(100, marker + "\r\n; a comment line\r\n"
                  "28968711=\"Schliessen\"\r\n"
                  "077e53df=\"Install\\\"ieren\"\r\n"
                  "3478d231=\"120*90\"\n"
                  "50a17ae8=\"RTL\"\r\n"
                  "aaaaaaaa=\"Zwei\\nZeilen\\\\\\x\"\r\n"
                  "bbbbbbbb=\"no closing quote\r\n"
                  "cccccccc=\"at the end");
  ASSERT_TRUE(loadMessageTable(table, file.path().c_str(), nullptr));
  EXPECT_EQ(tr(table, "Close", nullptr, 's'), "Schliessen");
  EXPECT_EQ(tr(table, "Install", "STARTDLG", '$'), "Install\"ieren");
  EXPECT_EQ(tr(table, "Close", nullptr, '$'), "Close");  // other kind, other key
  EXPECT_EQ(tr(table, "Untranslated", nullptr, 's'), "Untranslated");
  int h = 0, v = 0;
  EXPECT_TRUE(dialogScale(table, "STARTDLG", h, v));
  EXPECT_EQ(h, 120);
  EXPECT_EQ(v, 90);
  EXPECT_FALSE(dialogScale(table, "RENAMEDLG", h, v));
  EXPECT_EQ(h, 100);
  decideReadingDirection(table, false);
  EXPECT_TRUE(table.rightToLeft);

  // Entries not found by key but reachable to check the escapes and the end rules.
  char* data = table.data;
  EXPECT_NE(std::string(data).find("Zwei\nZeilen\\\\x\""), std::string::npos);
  std::string processed(data, table.size);
  EXPECT_NE(processed.find("no closing quote\x0C\x0C" "cccccccc"), std::string::npos);

  // In place, as messageText uses it; the output never passes its buffer.
  char small[6] = "Close";
  translate(table, small, small, sizeof(small), nullptr, 's');
  EXPECT_STREQ(small, "Schli");
}

TEST_F(MessageTableTest, EntryEndRules) {
  // Entry without a closing quote: the text runs to the line end, line-end byte kept.
  file.write(0, marker + "\n28968711=\"Zu\nmore");
  ASSERT_TRUE(loadMessageTable(table, file.path().c_str(), nullptr));
  EXPECT_EQ(tr(table, "Close", nullptr, 's'), "Zu\x0C");
  freeMessageTable(table);
  // Entry that ends the table without a line end and without a quote: at most 255.
  file.write(0, marker + "\n28968711=\"" + std::string(400, 'z'));
  ASSERT_TRUE(loadMessageTable(table, file.path().c_str(), nullptr));
  EXPECT_EQ(tr(table, "Close", nullptr, 's'), std::string(255, 'z'));
}

TEST_F(MessageTableTest, MarkerSearch) {
  struct Case {
    const char* what;
    size_t offset;
    bool archiveFirst;
    bool found;
  } cases[] = {
      {"straddles two reads", 8192 - 10, false, true},
      {"at the start", 0, false, true},
      {"in the last search block", 15 * 8176 + 100, false, true},
      {"beyond sixteen blocks", 16 * 8176 + 100, false, false},
      {"after the archive", 5000, true, false},
  };
  for (const Case& c : cases) {
    std::string content = marker + "\r\n28968711=\"Zu\"\r\n";
    if (c.archiveFirst) content = archiveMarker + "xxxxxx" + content;
    file.write(c.offset, content);
    MessageTable t;
    EXPECT_EQ(loadMessageTable(t, file.path().c_str(), nullptr), c.found) << c.what;
    if (c.found) EXPECT_EQ(tr(t, "Close", nullptr, 's'), "Zu") << c.what;
    freeMessageTable(t);
  }
  EXPECT_FALSE(loadMessageTable(table, "/nonexistent/vuk/file", nullptr));
  file.write(0, "tiny");
  EXPECT_FALSE(loadMessageTable(table, file.path().c_str(), nullptr));
}

TEST_F(MessageTableTest, TableIsBoundedAndStopsAtZero) {
  file.write(10, marker + "\n28968711=\"Zu\"\n", std::string(1, '\0') + "3478d231=\"50*50\"\n" +
                                                    std::string(100000, 'q'));
  ASSERT_TRUE(loadMessageTable(table, file.path().c_str(), nullptr));
  int h, v;
  EXPECT_FALSE(dialogScale(table, "STARTDLG", h, v));  // behind the zero byte
  freeMessageTable(table);
  file.write(10, marker + std::string(100000, 'q'));
  ASSERT_TRUE(loadMessageTable(table, file.path().c_str(), nullptr));
  EXPECT_EQ(table.size, TableMaxBytes);
}

TEST_F(MessageTableTest, EngineMessagesGoThroughTheTable) {
  installMessageTranslator();
  EXPECT_STREQ(messageText(125), "Close");  // no table yet
  EXPECT_STREQ(messageText(4242), "");      // no such id
  file.write(3, marker + "\r\n28968711=\"Schliessen\"\r\n");
  ASSERT_TRUE(loadMessageTable(messageTable, file.path().c_str(), nullptr));
  EXPECT_STREQ(messageText(125), "Schliessen");
  EXPECT_STREQ(messageText(126), "Error");
  decideReadingDirection(messageTable, false);
  EXPECT_FALSE(messageTable.rightToLeft);
  decideReadingDirection(messageTable, true);  // an "RTL" dialog resource decides alone
  EXPECT_TRUE(messageTable.rightToLeft);
}

TEST(HtmlText, LooksLikeHtml) {
  EXPECT_TRUE(looksLikeHtml("Some <b>bold</b> text"));
  EXPECT_FALSE(looksLikeHtml("a < b"));
  EXPECT_FALSE(looksLikeHtml("x </abcdefghijklmnopqrs> y"));  // ">" 20 after "<"
  EXPECT_TRUE(looksLikeHtml("x </abcdefghijklmnopq> y"));     // ">" at offset 19
  EXPECT_FALSE(looksLikeHtml("ends </b"));
  EXPECT_FALSE(looksLikeHtml(""));
}

TEST(HtmlText, TextToHtml) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"one\r\n\r\ntwo", "one<br>two"},
      {"one\r\ntwo", "one\r\ntwo"},
      {"a\r\n\r\n\r\nb", "a<br><br>b"},
      {"a   b", "a &nbsp;&nbsp;b"},
      {"  lead", " &nbsp;lead"},
      {"<&>", "<&>"},  // nothing else is escaped
  };
  for (const Case& c : cases) {
    char* html = textToHtml(c.in);
    EXPECT_EQ(std::string(html), std::string(HtmlStyleLine) + c.out) << c.in;
    release(html);
  }
  // Worst case growth: every blank after the first becomes six bytes.
  std::string blanks(10000, ' ');
  char* html = textToHtml(blanks.c_str());
  EXPECT_EQ(strlen(html), strlen(HtmlStyleLine) + 1 + 9999 * 6);
  release(html);
}

TEST(HtmlText, HtmlToText) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a<br>b</p>c", "a\r\nb\r\n\r\nc"},
      {"x<style>p{}</style>y</b>", "xy"},
      {"<STYLE>unterminated</b>", ""},
      {"x &nbsp; y</b>", "x y"},
      {"a &amp b</b>", "a &amp b"},  // no ";" within 19: kept
      {"line\r\nnext</b>", "line next"},
      {"plain  text\r\nkept", "plain text\r\nkept"},  // not HTML: line ends stay
      {"tag <unclosed", "tag "},
      {"<BR><P>x</P>", "\r\nx\r\n\r\n"},
  };
  for (const Case& c : cases) {
    char* text = htmlToText(c.in);
    EXPECT_STREQ(text, c.out) << c.in;
    release(text);
  }
  // The plain-text fallback path: text -> HTML -> text.
  char* html = textToHtml("Hello  world\r\n\r\nBye");
  char* text = htmlToText(html);
  EXPECT_STREQ(text, "Hello world\r\nBye");
  release(html);
  release(text);
}

// The document the browser is given: head, own "<html>" tag, plain text made HTML (the
// style line then stands in front of "<html>"), byte order mark when converted.
TEST(HtmlText, BrowserDocument) {
  const std::string head = std::string(HtmlHeadCharset) + HtmlHeadUtf8;
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* text;
    bool utf8;
    std::string document;
  } cases[] = {
      {"<b>Hi</b>", true, bom + "<html>" + head + "<b>Hi</b></html>"},
      {"  <HTML><body>x</b></body></html>", true,
       bom + "<html>" + head + "<body>x</b></body></html>"},
      {"Hi  there\r\n\r\nnext", true,
       bom + HtmlStyleLine + "<html>" + head + "Hi &nbsp;there<br>next</html>"},
      {"<b>Hi</b>", false, "<html><b>Hi</b></html>"},
      {"  plain", false, std::string(HtmlStyleLine) + "<html> &nbsp;plain</html>"},
      {"<htm>", false, std::string(HtmlStyleLine) + "<html><htm></html>"},
  };
  for (const Case& c : cases) {
    HtmlDocument document;
    ASSERT_TRUE(buildHtmlDocument(c.text, c.utf8, document));
    EXPECT_EQ(std::string(document.bytes, document.size), c.document) << c.text;
    EXPECT_EQ(document.utf8, c.utf8);
    release(document.bytes);
  }
}

// Each byte 0x80 becomes three UTF-8 bytes (the euro sign in the Western code page, the
// replacement character where the ANSI code page is UTF-8), and each blank after a blank
// six: the document must grow past any multiple of the text's length it started from.
TEST(HtmlText, BrowserDocumentGrowsAsNeeded) {
  std::string text(3000, '\x80');
  text += std::string(3000, ' ');
  HtmlDocument document;
  ASSERT_TRUE(buildHtmlDocument(text.c_str(), true, document));
  ASSERT_TRUE(document.utf8);
  size_t fixed = 3 + strlen(HtmlStyleLine) + strlen(HtmlStart) + strlen(HtmlHeadCharset) +
                 strlen(HtmlHeadUtf8) + strlen(HtmlEnd);
  EXPECT_EQ(document.size, fixed + 3000 * 3 + 1 + 2999 * 6);
  EXPECT_EQ(std::string(document.bytes + document.size - 7, 7), HtmlEnd);
  release(document.bytes);
}

TEST(NumberFormat, PercentOf) {
  struct Case {
    u32 done, total, percent;
  } cases[] = {
      {0, 0, 0},         {5, 4, 100},         {1, 3, 33},
      {1000001, 2000002, 50}, {1000000, 3000000, 33}, {0xFFFFFFFF, 0xFFFFFFFF, 100},
      {2000000000, 4000000000u, 50}, {10, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(percentOf(c.done, c.total), c.percent) << c.done << "/" << c.total;
}

TEST(NumberFormat, ProgressOfLargeSizes) {
  const u64 GiB = u64(1) << 30;
  struct Case {
    u64 done, total;
    u32 percent;
  } cases[] = {
      {0, 0, 0},
      {GiB, 5 * GiB, 20},          // the low 32 bits alone: 1 GiB of 1 GiB, 100
      {2 * GiB, 5 * GiB, 40},
      {4 * GiB + 1, 5 * GiB, 80},  // the low 32 bits alone: 1 of 1 GiB, 0 (the bar restarts)
      {5 * GiB, 5 * GiB, 100},
      {3, 4, 75},                  // small sizes as percentOf gives them
      {~u64(0) / 2, ~u64(0), 49},  // (the largest total: halves)
      {~u64(0), ~u64(0), 100},
      {6 * GiB, 5 * GiB, 100},     // past the total: full, not wrapped
  };
  for (const Case& c : cases)
    EXPECT_EQ(progressPercent(c.done, c.total), c.percent) << c.done << "/" << c.total;
  // Every step of a 5 GiB run moves the bar forward, never back.
  u32 last = 0;
  for (u64 done = 0; done <= 5 * GiB; done += GiB / 16) {
    const u32 p = progressPercent(done, 5 * GiB);
    EXPECT_GE(p, last) << done;
    last = p;
  }
  EXPECT_EQ(last, 100u);
}

TEST(NumberFormat, Groups) {
  char out[32];
  formatNumber(0, ',', out);
  EXPECT_STREQ(out, "0");
  formatNumber(999, ',', out);
  EXPECT_STREQ(out, "999");
  formatNumber(1000, '.', out);
  EXPECT_STREQ(out, "1.000");
  formatNumber(1234567, ',', out);
  EXPECT_STREQ(out, "1,234,567");
  formatNumber(5000000000ull, ' ', out);  // beyond 32 bits
  EXPECT_STREQ(out, "5 000 000 000");
  formatNumber(18446744073709551615ull, ',', out);
  EXPECT_STREQ(out, "18,446,744,073,709,551,615");
}

}  // namespace
}  // namespace vuk
