// Support routines: growable arrays, strings, formatting, code pages, the double-byte
// walks, messages and the break check.
#include <gtest/gtest.h>
#include <string>
#include "harness/test_host.h"
#include "platform/platform.h"
#include "support/grow_array.h"
#include "support/messages.h"
#include "support/poll.h"
#include "support/text.h"
#include "support/text_list.h"

namespace vuk {
namespace {

TEST(GrowArrayTest, GrowthRule) {
  GrowArray<u8> a;
  a.grow(1);
  EXPECT_EQ(a.capacity(), 32u);
  a.setCount(32);
  a.grow(1);
  EXPECT_EQ(a.count(), 33u);
  EXPECT_EQ(a.capacity(), 72u);
  GrowArray<u32> b;
  b.grow(100);
  EXPECT_EQ(b.capacity(), 100u);
  b.setCount(10);  // shrinking keeps the storage
  EXPECT_EQ(b.count(), 10u);
  EXPECT_EQ(b.capacity(), 100u);
  b.setCount(150);  // beyond the capacity: grows by the difference
  EXPECT_EQ(b.count(), 150u);
  EXPECT_EQ(b.capacity(), 157u);  // 100 + 25 + 32
}

TEST(TextTest, CopiesAndComparisons) {
  char buf[8] = "zzzzzzz";
  copyLimited(buf, "abcdef", 3);  // three bytes, no terminator
  EXPECT_EQ(std::string(buf, 7), "abczzzz");
  copyLimited(buf, "ab", 5);  // stops after the zero
  EXPECT_EQ(std::string(buf, 7), std::string("ab\0zzzz", 7));
  EXPECT_EQ(sameText("a", "b"), -1);
  EXPECT_EQ(sameText("b", "a"), -1);
  EXPECT_EQ(sameText("ab", "ab"), 0);
  EXPECT_EQ(sameTextLimited("abcX", "abcY", 3), 0);
  EXPECT_EQ(compareNoCase("README.TXT", "readme.txt"), 0);
  EXPECT_LT(compareNoCase("a", "B"), 0);
  EXPECT_GT(compareNoCase("b", "A"), 0);
  EXPECT_EQ(compareNoCaseLimited("__VUK_x", "__vuk_y", 6), 0);
  EXPECT_NE(compareNoCaseLimited("abc", "abcdef", 6), 0);  // the end of one is a mismatch
  EXPECT_EQ(parseDecimal("123abc"), 123u);
  EXPECT_EQ(parseDecimal("-5"), 0u);
  char joined[16];
  EXPECT_EQ(copyText(joined, "ab") - joined, 2);
  appendText(joined, "cd");
  EXPECT_STREQ(joined, "abcd");
  EXPECT_STREQ(findLastChar("a\\b\\c", '\\'), "\\c");
  EXPECT_STREQ(findAnyOf("name?.txt", "*?"), "?.txt");
  EXPECT_EQ(findChar("abc", 'x'), nullptr);
}

TEST(TextTest, WideStrings) {
  const wchar text[] = {'a', '1', '2', 'x', '\\', 'b', 0};
  EXPECT_EQ(wideLength(text), 6u);
  EXPECT_EQ(parseWideDecimal(text + 1), 12u);
  EXPECT_EQ(findLastWideChar(text, '\\'), text + 4);
  wchar copy[8];
  EXPECT_EQ(copyWide(copy, text), copy + 7);  // just past the copied zero
  u8 bytes[16];
  wideToBytes(text, bytes, 8);
  EXPECT_EQ(bytes[0], 'a');
  EXPECT_EQ(bytes[1], 0);
  wchar back[8];
  bytesToWide(bytes, back, 7);
  EXPECT_EQ(std::u16string(back), std::u16string(text));
}

TEST(TextTest, FormatConventions) {
  struct Case {
    std::string got, expected;
  };
  char b[1100];
  auto f = [&b](const char* format, auto... args) {
    formatText(b, format, args...);
    return std::string(b);
  };
  Case cases[] = {
      {f("%s=%d", "n", -42), "n=-42"},
      {f("%u %x %X", 4000000000u, 255u, 255u), "4000000000 ff FF"},
      {f("%08x", 0x1abu), "000001ab"},
      {f("[%5d|%-5d|%05d]", 42, 42, -42), "[   42|42   |-0042]"},
      {f("%c%c", 'o', 'k'), "ok"},
      {f("100%%"), "100%"},
      {f("%ld", 123456L), "123456"},
      {f("%.2s", "abcdef"), "ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
  // Output is cut at 1023 characters and the zero, as wvsprintfA does.
  std::string longText(2000, 'x');
  EXPECT_EQ(formatText(b, "%s", longText.c_str()), 1023);
  EXPECT_EQ(std::string(b).size(), 1023u);
}

TEST(TextTest, OemConversionAndUpperCase) {
  if (os::windowsVersion() == 10 && os::setOemCodePage(437)) {
    char ansi[16];
    oemToAnsiText("\x82t\x82", ansi, sizeof ansi);  // CP437 e-acute
    EXPECT_STREQ(ansi, "\xC3\xA9t\xC3\xA9");
    char oem[16];
    ansiToOemText("\xC3\xA9\xE2\x82\xAC", oem, sizeof oem);  // the euro is not in CP437
    EXPECT_STREQ(oem, "\x82?");
    EXPECT_EQ(upperOemChar('\x82'), '\x90');  // e-acute -> E-acute
  }
  EXPECT_EQ(upperOemChar('a'), 'A');
  EXPECT_EQ(upperChar('z'), 'Z');
  EXPECT_EQ(upperChar('1'), '1');
}

TEST(TextTest, DoubleByteWalksOnSingleByteCodePage) {
  buildLeadByteTable();
  if (isDoubleByteCodePage()) GTEST_SKIP() << "the system code page is double-byte";
  EXPECT_STREQ(findCharDbcs("a\\b\\c", '\\'), "\\b\\c");
  EXPECT_STREQ(findLastCharDbcs("a.b.c", '.'), ".c");
  EXPECT_EQ(findCharDbcs("abc", '.'), nullptr);
  const char* s = "ab";
  EXPECT_EQ(nextChar(s), s + 1);
}

TEST(TextTest, DoubleByteWalksSkipTrailBytes) {
  // Runs where the ANSI code page is 932 (for example Wine with LANG=ja_JP.UTF-8): the
  // character 0x95 0x5C has a trail byte equal to the backslash.
  buildLeadByteTable();
  if (!isDoubleByteCodePage() || !isLeadByte(0x95)) GTEST_SKIP() << "not code page 932";
  const char* s = "\x95\\\\x";
  EXPECT_EQ(findCharDbcs(s, '\\'), s + 2);
  EXPECT_EQ(nextChar(s), s + 2);
  const char* t = "a\\\x95\\";
  EXPECT_EQ(findLastCharDbcs(t, '\\'), t + 1);
  EXPECT_EQ(findCharDbcs("\x95\\", '.'), nullptr);
  const char* cut = "\x95";  // a lead byte before the end steps one byte, never past it
  EXPECT_EQ(nextChar(cut), cut + 1);
}

TEST(TextListTest, TwinsAndCursors) {
  const wchar twinB[] = {'B', 0};
  const wchar empty[] = {0};
  TextList list;
  EXPECT_EQ(list.addText("a"), 0u);
  EXPECT_EQ(list.addText("b", twinB), 2u);
  EXPECT_EQ(list.addText("c", empty), 4u);  // an empty twin is no twin
  EXPECT_EQ(list.itemCount(), 3u);
  for (int pass = 0; pass < 2; pass++) {
    const char* n;
    const wchar* w;
    ASSERT_TRUE(list.nextText(&n, &w));
    EXPECT_STREQ(n, "a");
    EXPECT_EQ(w, nullptr);
    ASSERT_TRUE(list.nextText(&n, &w));
    EXPECT_STREQ(n, "b");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::u16string(w), u"B");
    ASSERT_TRUE(list.nextText(&n, &w));
    EXPECT_STREQ(n, "c");
    EXPECT_EQ(w, nullptr);
    EXPECT_FALSE(list.nextText(&n, &w));
    list.rewind();
  }
  char narrow[8];
  wchar wide[8] = {'x', 0};
  ASSERT_TRUE(list.nextTextCopy(narrow, wide, 8));
  EXPECT_STREQ(narrow, "a");
  EXPECT_EQ(wide[0], 0);  // no twin: an empty wide text
  list.reset();
  EXPECT_EQ(list.itemCount(), 0u);
  const char* n;
  EXPECT_FALSE(list.nextText(&n));
}

}  // namespace
}  // namespace vuk
