// The platform layer: calendar and time conversions, folders and attributes, paths,
// environment, UTF-16 names, and the fault injection that the error-policy tests rely on.
// Both implementations must pass these (natively and under Wine).
#include <gtest/gtest.h>
#include <string>
#ifndef _WIN32
#include <errno.h>
#include <unistd.h>
#endif
#include "harness/test_host.h"
#include "platform/platform.h"
#include "support/file_stamp.h"
#include "support/text.h"

namespace vuk {
namespace {

// File times count 100-nanosecond units since 1601-01-01, so the 1.5-second case below adds 1.5 ×
// 10,000,000 = 15,000,000 to this value.
constexpr u64 FileTime1980 = 119600064000000000ull;  // 1980-01-01 00:00:00

// Each valid time must convert to its file time and back. Invalid ones cover a non-leap 29
// February, month 13, day 0, hour 24 and a year before 1601, where only the false return is
// checked.
TEST(CalendarTest, ValidAndInvalidTimes) {
  struct Case {
    os::CalendarTime time;
    bool valid;
    u64 fileTime;
  } cases[] = {
      {{1601, 1, 1, 0, 0, 0, 0}, true, 0},
      {{1980, 1, 1, 0, 0, 0, 0}, true, FileTime1980},
      {{1980, 1, 1, 0, 0, 1, 500}, true, FileTime1980 + 15000000},
      {{2024, 2, 29, 23, 59, 59, 999}, true, 133537247999990000ull},
      {{2023, 2, 29, 0, 0, 0, 0}, false, 0},
      {{2000, 13, 1, 0, 0, 0, 0}, false, 0},
      {{2000, 1, 0, 0, 0, 0, 0}, false, 0},
      {{2000, 1, 1, 24, 0, 0, 0}, false, 0},
      {{1600, 12, 31, 0, 0, 0, 0}, false, 0},
  };
  for (const Case& c : cases) {
    u64 t = 12345;
    EXPECT_EQ(os::calendarToFileTime(c.time, t), c.valid) << c.time.year << "-" << c.time.month;
    if (!c.valid) continue;
    EXPECT_EQ(t, c.fileTime);
    // The reverse conversion is checked only on year, day, second and milliseconds, which are
    // enough to catch an off-by-one day or a lost fraction.
    os::CalendarTime back;
    ASSERT_TRUE(os::fileTimeToCalendar(t, back));
    EXPECT_EQ(back.year, c.time.year);
    EXPECT_EQ(back.day, c.time.day);
    EXPECT_EQ(back.second, c.time.second);
    EXPECT_EQ(back.milliseconds, c.time.milliseconds);
  }
}

// The MS-DOS date sits in the high 16 bits: day in bits 16-20, month in 21-24, years since 1980
// from bit 25. So 0x00210000 has day 1 and month 1, which is midnight on 1980-01-01.
TEST(CalendarTest, DosTimes) {
  u64 t;
  ASSERT_TRUE(os::dosTimeToFileTime(0x00210000, t));  // day 1, month 1, year field 0
  EXPECT_EQ(t, FileTime1980);
  EXPECT_FALSE(os::dosTimeToFileTime(0x00010000, t));  // month 0
  u32 dos;
  // Three seconds after 1980 gives 1 in the two-second field, so the packed value is 0x00210001
  // and reads back as second 2.
  ASSERT_TRUE(os::fileTimeToDosTime(FileTime1980 + 3 * 10000000ull, dos));
  EXPECT_EQ(dos, 0x00210001u);  // odd seconds are rounded down to even
  EXPECT_FALSE(os::fileTimeToDosTime(0, dos));  // 1601 is before MS-DOS time
}

// The packed value on the next line decodes to 2024-06-15 13:30:20: year field 44 plus 1980, and
// seconds field 10 times 2. subSecond is in 100-nanosecond units, so 5,000,000 is half a second.
TEST(FileStampTest, ConversionsAndInvalidStamps) {
  FileStamp s;
  stampFromDos(s, 0x00210000);
  EXPECT_EQ(s.year, 1980u);
  EXPECT_EQ(s.month, 1u);
  EXPECT_EQ(s.day, 1u);
  EXPECT_EQ(s.hour + s.minute + s.second + s.subSecond, 0u);
  stampFromDos(s, (44u << 25) | (6u << 21) | (15u << 16) | (13u << 11) | (30u << 5) | 10u);
  u64 whole, half;
  ASSERT_TRUE(stampToFileTime(s, whole));
  s.subSecond = 5000000;
  ASSERT_TRUE(stampToFileTime(s, half));
  EXPECT_EQ(half - whole, 5000000u);  // half a second later
  FileStamp back;
  ASSERT_TRUE(fileTimeToStamp(half, back));
  EXPECT_EQ(back.year, 2024u);
  EXPECT_EQ(back.hour, 13u);
  EXPECT_EQ(back.second, 20u);
  EXPECT_EQ(back.subSecond, 5000000u);
  // Packing back to MS-DOS drops the half second, so the result equals the value the stamp was
  // built from.
  EXPECT_EQ(stampToDos(back), (44u << 25) | (6u << 21) | (15u << 16) | (13u << 11) | (30u << 5) | 10u);

  // Untrusted stamps: never set, or not a calendar time (a damaged MS-DOS value).
  FileStamp bad;
  // The preset 777 lets the test confirm that a rejected stamp leaves the output untouched.
  u64 t = 777;
  EXPECT_FALSE(stampToFileTime(bad, t));
  stampFromDos(bad, 0xFFFFFFFF);  // month 15, day 31, hour 31
  EXPECT_FALSE(stampToFileTime(bad, t));
  EXPECT_EQ(t, 777u);
}

// Converting to local time and back must give the exact UTC value, whatever zone the host is set
// to.
TEST(CalendarTest, LocalTimeRoundTrip) {
  const u64 utc = 133537247990000000ull;  // 2024-02-29 23:59:59 UTC
  u64 local, again;
  ASSERT_TRUE(os::utcToLocal(utc, local));
  ASSERT_TRUE(os::localToUtc(local, again));
  EXPECT_EQ(again, utc);
}

// TearDown clears injected faults so that a failed assertion in the fault test cannot leave faults
// armed for later tests.
class PlatformFilesTest : public ::testing::Test {
 protected:
  void TearDown() override { os::clearFaults(); }
  ScratchFolder scratch;
};

TEST_F(PlatformFilesTest, FoldersAndAttributes) {
  std::string dir = scratch.file("d");
  // A second create on the same folder reports failure. A missing parent gives FolderPathMissing,
  // because intermediate folders are not created.
  EXPECT_EQ(os::createFolder(dir.c_str(), nullptr), os::FolderCreated);
  EXPECT_EQ(os::createFolder(dir.c_str(), nullptr), os::FolderFailed);  // exists
  std::string deep = scratch.file("x/y");
  EXPECT_EQ(os::createFolder(deep.c_str(), nullptr), os::FolderPathMissing);
  EXPECT_NE(os::getAttributes(dir.c_str(), nullptr) & os::AttrFolder, 0u);

  std::string file = dir + "\\f.txt";  // backslashes work on both systems
  ASSERT_TRUE(writeWholeFile(file, "abc"));
  u32 a = os::getAttributes(file.c_str(), nullptr);
  ASSERT_NE(a, os::InvalidAttributes);
  EXPECT_EQ(a & os::AttrFolder, 0u);
  // Setting AttrNormal clears read-only again, which the next check confirms.
  ASSERT_TRUE(os::setAttributes(file.c_str(), nullptr, os::AttrReadOnly));
  EXPECT_NE(os::getAttributes(file.c_str(), nullptr) & os::AttrReadOnly, 0u);
  ASSERT_TRUE(os::setAttributes(file.c_str(), nullptr, os::AttrNormal));
  EXPECT_EQ(os::getAttributes(file.c_str(), nullptr) & os::AttrReadOnly, 0u);
  // A folder cannot be opened as a file.
  EXPECT_EQ(os::openFile(dir.c_str(), nullptr, os::OpenRead), os::InvalidFile);

  std::string moved = dir + "/g.txt";
  std::string other = dir + "/h.txt";
  ASSERT_TRUE(writeWholeFile(other, "h"));
  // Moving onto an existing file must fail rather than overwrite it.
  EXPECT_FALSE(os::moveFile(file.c_str(), other.c_str()));  // never replaces
  EXPECT_TRUE(os::moveFile(file.c_str(), moved.c_str()));
  EXPECT_FALSE(os::exists(file.c_str(), nullptr));
  EXPECT_TRUE(os::deleteFile(moved.c_str(), nullptr));
  // A second delete of the same file fails and leaves a nonzero platform error.
  EXPECT_FALSE(os::deleteFile(moved.c_str(), nullptr));
  EXPECT_NE(os::lastError(), 0u);
}

TEST_F(PlatformFilesTest, FolderTimes) {
  std::string dir = scratch.file("timed");
  ASSERT_EQ(os::createFolder(dir.c_str(), nullptr), os::FolderCreated);
  // The folder is opened with OpenForTimes only to set its write time, the third time argument.
  // findFirst on the folder's own path then reports that entry, so its write time can be compared.
  os::FileHandle h = os::openFile(dir.c_str(), nullptr, os::OpenForTimes);
  ASSERT_NE(h, os::InvalidFile);
  const u64 t = FileTime1980 + 86400ull * 10000000;  // 1980-01-02 UTC
  EXPECT_TRUE(os::setFileTimes(h, nullptr, nullptr, &t));
  EXPECT_TRUE(os::closeFile(h));
  os::FoundItem item;
  os::SearchHandle s = os::findFirst(dir.c_str(), nullptr, item);
  ASSERT_NE(s, os::InvalidSearch);
  os::findClose(s);
  EXPECT_EQ(item.writeTime, t);
  EXPECT_NE(item.attributes & os::AttrFolder, 0u);
}

// The current folder is saved first and restored at the end, because fullPath resolves relative
// names against it. Both spellings must give the same absolute path, with ".." removed and
// separators normalised.
TEST_F(PlatformFilesTest, PathsAndCurrentFolder) {
  char saved[PathCapacity], now[PathCapacity], full[PathCapacity], expected[PathCapacity];
  ASSERT_GT(os::currentFolder(saved, sizeof saved), 0u);
  ASSERT_TRUE(os::setCurrentFolder(scratch.path().c_str()));
  ASSERT_GT(os::currentFolder(now, sizeof now), 0u);
  ASSERT_GT(os::fullPath("a\\b\\..\\c", full, sizeof full), 0u);
  ASSERT_GT(os::fullPath("a/c", expected, sizeof expected), 0u);
  EXPECT_STREQ(full, expected);
  EXPECT_EQ(std::string(full).find(now), 0u);
  // A two-character buffer cannot hold the full path, so the call returns 0.
  EXPECT_EQ(os::fullPath("x", full, 2), 0u);  // too small
  ASSERT_TRUE(os::setCurrentFolder(saved));
  char temp[PathCapacity];
  u32 n = os::tempPath(temp, sizeof temp);
  ASSERT_GT(n, 0u);
  EXPECT_TRUE(temp[n - 1] == '/' || temp[n - 1] == '\\');
}

// A defined variable is replaced. An undefined one and a lone trailing percent sign are kept as
// written. The count includes the terminating null.
TEST(EnvironmentTest, Expansion) {
  ASSERT_TRUE(os::setEnvironment("VUK_TEST_VAR", "xyz"));
  char out[256];
  const char* src = "%VUK_TEST_VAR%\\a %VUK_UNDEFINED_VAR% 100%";
  u32 n = os::expandEnvironment(src, out, sizeof out);
  EXPECT_STREQ(out, "xyz\\a %VUK_UNDEFINED_VAR% 100%");
  EXPECT_EQ(n, std::string(out).size() + 1);
  EXPECT_GT(os::expandEnvironment(src, out, 4), 4u);  // reports the size it needs
  // Passing nullptr removes the variable, so its reference is left unexpanded.
  ASSERT_TRUE(os::setEnvironment("VUK_TEST_VAR", nullptr));
  os::expandEnvironment("%VUK_TEST_VAR%", out, sizeof out);
  EXPECT_STREQ(out, "%VUK_TEST_VAR%");
}

TEST_F(PlatformFilesTest, WideNamesAndSearch) {
  // A name outside the ANSI code page reaches the file system through its UTF-16 twin.
  std::u16string wideFile = u"\u0416\u0443\u043A-\u00E9.txt";
  std::string narrowFolder = scratch.path();
  wchar widePath[PathCapacity];
  ASSERT_TRUE(toWide((narrowFolder + "/").c_str(), widePath, PathCapacity));
  appendWide(widePath, reinterpret_cast<const wchar*>(wideFile.c_str()));
  // When a wide name is given it is the one used; the narrow argument must not create a file.
  os::FileHandle h = os::createFile("unused-narrow-name", widePath);
  ASSERT_NE(h, os::InvalidFile);
  os::closeFile(h);
  EXPECT_FALSE(os::exists(scratch.file("unused-narrow-name").c_str(), nullptr));

  wchar widePattern[PathCapacity];
  // The upper-case pattern still finds the ".txt" file, so matching ignores case. The scratch
  // folder holds only that one file, so findNext finds nothing more.
  ASSERT_TRUE(toWide((narrowFolder + "/*.TXT").c_str(), widePattern, PathCapacity));
  os::FoundItem item;
  os::SearchHandle s = os::findFirst(nullptr, widePattern, item);
  ASSERT_NE(s, os::InvalidSearch);
  EXPECT_EQ(std::u16string(item.wideName), wideFile);
  EXPECT_FALSE(os::findNext(s, item));
  os::findClose(s);
  os::findClose(os::InvalidSearch);  // harmless
}

// From its uses here, injectFault takes the fault kind, the call number that fails, the error to
// report, an optional count of bytes a write still completes, and whether the fault persists.
TEST_F(PlatformFilesTest, FaultInjection) {
  std::string path = scratch.file("f.bin");
  const int handles = os::openHandleCount();
  os::clearFaults();
  os::injectFault(os::FaultCreate, 2, 32);
  os::FileHandle a = os::createFile(path.c_str(), nullptr);
  ASSERT_NE(a, os::InvalidFile);
  EXPECT_EQ(os::createFile(path.c_str(), nullptr), os::InvalidFile);  // the 2nd call
  EXPECT_EQ(os::lastError(), 32u);
  EXPECT_EQ(os::openHandleCount(), handles + 1);  // a failed create leaves nothing open

  // The write fails after 3 of its 6 bytes. The next write succeeds and appends "XYZ", leaving six
  // bytes, "abcXYZ".
  os::injectFault(os::FaultWrite, 1, 112, 3);
  u32 written = 0;
  EXPECT_FALSE(os::writeFile(a, "abcdef", 6, &written));
  EXPECT_EQ(written, 3u);  // a short write: 3 bytes did reach the file
  EXPECT_EQ(os::lastError(), 112u);
  EXPECT_TRUE(os::writeFile(a, "XYZ", 3, &written));  // not persistent

  // From the second seek on, every seek fails. callCount confirms that three seeks were made.
  os::injectFault(os::FaultSeek, 2, 25, 0, true);
  EXPECT_TRUE(os::seekFile(a, 0, os::SeekBegin, nullptr));
  EXPECT_FALSE(os::seekFile(a, 0, os::SeekBegin, nullptr));
  EXPECT_FALSE(os::seekFile(a, 0, os::SeekBegin, nullptr));  // persistent
  EXPECT_EQ(os::callCount(os::FaultSeek), 3u);
  os::clearFaults();
  i64 pos = -1;
  // Six bytes long, so two before the end is offset 4, and ten before the end lies before the
  // start and fails.
  EXPECT_TRUE(os::seekFile(a, -2, os::SeekEnd, &pos));
  EXPECT_EQ(pos, 4);
  EXPECT_FALSE(os::seekFile(a, -10, os::SeekEnd, &pos));  // before the start

  // Closing reports the injected failure, but the handle count shows the handle was released
  // anyway.
  os::injectFault(os::FaultClose, 1, 6);
  EXPECT_FALSE(os::closeFile(a));
  EXPECT_EQ(os::openHandleCount(), handles);  // released all the same
  std::string got;
  ASSERT_TRUE(readWholeFile(path, got));
  EXPECT_EQ(got, "abcXYZ");
}

// The null device must be recognised as a device, while an ordinary file must not.
TEST_F(PlatformFilesTest, Devices) {
#ifdef _WIN32
  const char* device = "NUL";
#else
  const char* device = "/dev/null";
#endif
  os::FileHandle h = os::openFile(device, nullptr, os::OpenWrite);
  ASSERT_NE(h, os::InvalidFile);
  EXPECT_TRUE(os::isDevice(h));
  os::closeFile(h);
  std::string file = scratch.file("plain");
  ASSERT_TRUE(writeWholeFile(file, "x"));
  h = os::openFile(file.c_str(), nullptr, os::OpenRead);
  EXPECT_FALSE(os::isDevice(h));
  os::closeFile(h);
}

#ifndef _WIN32
// The output creation walks the path itself: a link along it or at its end is refused
// even when no check ran before (a link put in place after one), and new files are
// created, never opened through a name that leads elsewhere.
TEST_F(PlatformFilesTest, OutputCreationFollowsNoLink) {
  const std::string outside = scratch.file("outside");
  const std::string inside = scratch.file("inside");
  ASSERT_EQ(os::FolderCreated, os::createFolder(outside.c_str(), nullptr));
  ASSERT_EQ(os::FolderCreated, os::createFolder(inside.c_str(), nullptr));
  // "folder" links to a real folder outside, and "dangling" links to a file there that does not
  // exist yet. Creating through either link, or at the link itself, must be refused.
  ASSERT_EQ(0, symlink(outside.c_str(), (inside + "/folder").c_str()));
  ASSERT_EQ(0, symlink((outside + "/new.txt").c_str(), (inside + "/dangling").c_str()));
  for (const char* name : {"folder/a.txt", "dangling", "folder"}) {
    SCOPED_TRACE(name);
    const std::string path = inside + "/" + name;
    EXPECT_TRUE(os::linkInPath(path.c_str(), nullptr));
    EXPECT_EQ(os::InvalidFile, os::createOutputFile(path.c_str(), nullptr));
  }
  // ELOOP, the error an open gives on refusing to follow a link, counts as a link refusal.
  EXPECT_TRUE(os::isLinkRefusal(ELOOP));
  EXPECT_FALSE(fileExists(outside + "/a.txt"));
  EXPECT_FALSE(fileExists(outside + "/new.txt"));
  // A plain path: created, and created again over the file it left.
  const std::string plain = inside + "/plain.txt";
  EXPECT_FALSE(os::linkInPath(plain.c_str(), nullptr));
  // Creating twice shows that an existing plain file is replaced rather than refused.
  for (int i = 0; i < 2; ++i) {
    os::FileHandle h = os::createOutputFile(plain.c_str(), nullptr);
    ASSERT_NE(os::InvalidFile, h);
    os::closeFile(h);
  }
  // Every handle opened in this test has been closed, so none may remain.
  EXPECT_EQ(0, os::openHandleCount());
}

// The POSIX code pages and fold: ANSI is UTF-8, OEM is a table, case is locale-free.
TEST(PosixTextTest, CodePagesAndFold) {
  // The emoji needs a surrogate pair, so the round trip yields 6 UTF-16 units, terminator
  // included. A 3-unit buffer is too small and gives 0.
  const char16_t wide[] = u"a\u00E9\u0416\U0001F600";
  char utf8[32];
  ASSERT_GT(os::wideToMultiByte(os::CodePageAnsi, reinterpret_cast<const wchar*>(wide), -1,
                                utf8, sizeof utf8), 0);
  EXPECT_STREQ(utf8, "a\xC3\xA9\xD0\x96\xF0\x9F\x98\x80");
  wchar back[16];
  EXPECT_EQ(os::multiByteToWide(os::CodePageAnsi, utf8, -1, back, 16), 6);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(back)), std::u16string(wide));
  EXPECT_EQ(os::multiByteToWide(os::CodePageAnsi, utf8, -1, back, 3), 0);  // too small
  // An invalid byte becomes U+FFFD, plus the terminator, which gives 2.
  EXPECT_EQ(os::multiByteToWide(os::CodePageAnsi, "\xFF", -1, back, 16), 2);
  EXPECT_EQ(back[0], 0xFFFD);  // invalid UTF-8

  ASSERT_TRUE(os::setOemCodePage(866));
  // With an explicit length of 2, no terminator is counted. The two OEM bytes map through the
  // table for page 866.
  ASSERT_EQ(os::multiByteToWide(os::CodePageOem, "\x80\xE0", 2, back, 16), 2);
  EXPECT_EQ(back[0], 0x410);
  EXPECT_EQ(back[1], 0x440);
  // The OEM page is set back to 437 so later tests see it, and an unknown page number is refused.
  ASSERT_TRUE(os::setOemCodePage(437));
  EXPECT_FALSE(os::setOemCodePage(1234));

  // Multibyte letters that differ only in case compare equal. Otherwise the comparison orders by
  // folded characters, and a longer string follows its own prefix.
  EXPECT_EQ(os::compareNoCase("\xC3\xA9MILE \xCE\xA9 \xD0\x96", -1,
                              "\xC3\x89mile \xCF\x89 \xD0\xB6", -1), 0);
  EXPECT_LT(os::compareNoCase("abc", -1, "ABD", -1), 0);
  EXPECT_GT(os::compareNoCase("abcd", -1, "ABC", -1), 0);
}
#endif

}  // namespace
}  // namespace vuk
