// DiskFile: positioning, the table of open files and its clean-up, and the error policy
// under injected OS failures (fatal read/seek/close, Retry/Cancel on a failed write).
#include <gtest/gtest.h>
#include <string>
#include "archive/disk_file.h"
#include "harness/test_host.h"
#include "platform/platform.h"
#include "support/errors.h"
#include "support/text.h"

namespace vuk {
namespace {

class DiskFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestHost::install();
    resetErrors();
    os::clearFaults();
    handlesBefore = os::openHandleCount();
  }
  void TearDown() override {
    os::clearFaults();
    os::overrideWindowsVersion(-1);
    EXPECT_EQ(os::openHandleCount(), handlesBefore);
  }
  std::string makeFile(const std::string& name, const std::string& bytes) {
    std::string path = scratch.file(name);
    EXPECT_TRUE(writeWholeFile(path, bytes));
    return path;
  }
  ScratchFolder scratch;
  int handlesBefore = 0;
};

TEST_F(DiskFileTest, ReadSeekTellLength) {
  std::string path = makeFile("data.bin", "0123456789abcdef");
  DiskFile f;
  ASSERT_TRUE(f.open(path.c_str(), nullptr));
  EXPECT_EQ(f.length(), 16);
  EXPECT_EQ(f.tell(), 0);  // length leaves the position alone
  char buf[32] = {};
  EXPECT_EQ(f.read(buf, 10), 10);
  EXPECT_TRUE(f.seek(-7, SeekFrom::Current));  // 7 bytes back, as the archive reader does
  EXPECT_EQ(f.tell(), 3);
  EXPECT_EQ(f.readByte(), '3');
  EXPECT_TRUE(f.seek(-2, SeekFrom::End));
  EXPECT_EQ(f.read(buf, 32), 2);  // a short read at the end of the file
  EXPECT_EQ(std::string(buf, 2), "ef");
  EXPECT_EQ(f.read(buf, 32), 0);
  EXPECT_EQ(f.readByte(), 0);  // nothing left
  EXPECT_TRUE(f.close());
  EXPECT_TRUE(f.close());  // closing twice is harmless
  EXPECT_EQ(f.closeCount(), 2u);
}

TEST_F(DiskFileTest, SeekWithoutFileDoesNothing) {
  DiskFile f;
  EXPECT_TRUE(f.seek(100));
  EXPECT_TRUE(f.seek(-5, SeekFrom::End));
  EXPECT_FALSE(f.isOpen());
}

TEST_F(DiskFileTest, PreallocateAndPositionGuard) {
  std::string path = scratch.file("pre.bin");
  DiskFile f;
  ASSERT_TRUE(f.create(path.c_str(), nullptr));
  f.preallocate(5000);
  EXPECT_EQ(f.tell(), 0);
  EXPECT_EQ(f.length(), 5000);
  f.seek(123);
  {
    PositionGuard guard(f);
    f.seek(4000);
  }
  EXPECT_EQ(f.tell(), 123);
  f.deleteUnfinished = false;
  EXPECT_TRUE(f.close());

  // A guard made before the file was closed and reopened (a volume switch) leaves the
  // newly opened file alone.
  std::string other = makeFile("other.bin", std::string(100, 'x'));
  ASSERT_TRUE(f.open(path.c_str(), nullptr));
  f.seek(50);
  {
    PositionGuard guard(f);
    f.close();
    ASSERT_TRUE(f.open(other.c_str(), nullptr));
    f.seek(77);
  }
  EXPECT_EQ(f.tell(), 77);
}

// Offsets past 2 and 4 GiB, also in 32-bit builds (a sparse file: only the ends hold data).
TEST_F(DiskFileTest, OffsetsPast2And4GiB) {
  const i64 past2 = (i64(1) << 31) + 5;
  const i64 past4 = (i64(1) << 32) + 100;
  std::string path = scratch.file("large.bin");
  DiskFile f;
  ASSERT_TRUE(f.create(path.c_str(), nullptr));
  ASSERT_TRUE(f.seek(past2));
  EXPECT_EQ(f.tell(), past2);
  f.write("two", 3);
  ASSERT_TRUE(f.seek(past4));
  f.write("four", 4);
  EXPECT_EQ(f.tell(), past4 + 4);
  EXPECT_EQ(f.length(), past4 + 4);
  char buf[4] = {};
  ASSERT_TRUE(f.seek(-8, SeekFrom::End));
  EXPECT_EQ(f.tell(), past4 - 4);
  EXPECT_EQ(f.read(buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), std::string(4, '\0'));
  EXPECT_EQ(f.read(buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "four");
  ASSERT_TRUE(f.seek(past2));
  EXPECT_EQ(f.read(buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "two");
  f.deleteUnfinished = true;  // the scratch folder goes, and the file with it
}

TEST_F(DiskFileTest, UnfinishedOutputsAreDeleted) {
  std::string kept = scratch.file("kept.bin");
  std::string lost = scratch.file("lost.bin");
  std::string input = makeFile("input.bin", "abc");
  {
    DiskFile out;
    ASSERT_TRUE(out.create(lost.c_str(), nullptr));
    out.write("xyz", 3);
  }  // destroyed while open: deleted
  EXPECT_FALSE(fileExists(lost));

  DiskFile a, b, c;
  ASSERT_TRUE(a.create(lost.c_str(), nullptr));
  ASSERT_TRUE(b.create(kept.c_str(), nullptr));
  b.deleteUnfinished = false;
  ASSERT_TRUE(c.open(input.c_str(), nullptr));
  EXPECT_TRUE(DiskFile::closeAll());
  EXPECT_FALSE(a.isOpen());
  EXPECT_FALSE(b.isOpen());
  EXPECT_FALSE(c.isOpen());
  EXPECT_FALSE(fileExists(lost));
  EXPECT_TRUE(fileExists(kept));
  EXPECT_TRUE(fileExists(input));  // opened, not created: never deleted
  EXPECT_FALSE(a.reportErrors);    // closeAll switches reporting off
}

TEST_F(DiskFileTest, OpenAndCreateReports) {
  std::string missing = scratch.file("missing.bin");
  DiskFile f;
  EXPECT_FALSE(f.openOrReport(missing.c_str(), nullptr));
  EXPECT_TRUE(testHost().hasLine("Cannot open " + missing));
  EXPECT_EQ(exitCode(), 0);  // the caller records a code for open errors

  std::string inMissingFolder = scratch.file("no/such/folder.bin");
  EXPECT_FALSE(f.createOrReport(inMissingFolder.c_str(), nullptr));
  EXPECT_TRUE(testHost().hasLine("Cannot create " + inMissingFolder));
  EXPECT_EQ(exitCode(), ExitCreate);
  EXPECT_EQ(testHost().errorLines().size(), 2u);
}

TEST_F(DiskFileTest, WidePathOnlyOnNtFamily) {
  std::string narrow = scratch.file("narrow.txt");
  std::string wideText = scratch.file("wide.txt");
  wchar wide[PathCapacity];
  ASSERT_TRUE(toWide(wideText.c_str(), wide, PathCapacity));
  os::overrideWindowsVersion(0);
  {
    DiskFile f;
    ASSERT_TRUE(f.create(narrow.c_str(), wide));
    f.deleteUnfinished = false;
  }
  EXPECT_TRUE(fileExists(narrow));
  EXPECT_FALSE(fileExists(wideText));
  os::overrideWindowsVersion(-1);
  {
    DiskFile f;
    ASSERT_TRUE(f.create(narrow.c_str(), wide));
    EXPECT_EQ(sameText(f.name(), narrow.c_str()), 0);
    f.deleteUnfinished = false;
  }
  EXPECT_TRUE(fileExists(wideText));
}

TEST_F(DiskFileTest, WriteRetryRewritesTheWholeBuffer) {
  // The write fails after 100 of 300 bytes; on Retry the position goes back 100 bytes and
  // all 300 bytes are written again.
  std::string path = scratch.file("retry.bin");
  std::string data;
  for (int i = 0; i < 300; i++) data += static_cast<char>('a' + i % 26);
  TestHost& h = testHost();
  h.retryAnswers = {true};
  {
    DiskFile f;
    ASSERT_TRUE(f.create(path.c_str(), nullptr));
    f.write("head", 4);
    os::injectFault(os::FaultWrite, 1, 28, 100);
    f.write(data.data(), 300);
    EXPECT_EQ(f.tell(), 304);
    EXPECT_TRUE(f.close());
  }
  std::string got;
  ASSERT_TRUE(readWholeFile(path, got));
  EXPECT_EQ(got, "head" + data);
  ASSERT_EQ(h.retryTexts.size(), 1u);
  EXPECT_EQ(h.retryTexts[0], "Write error in the file " + path + ". Probably the disk is full");
  EXPECT_EQ(exitCode(), 0);
  EXPECT_TRUE(h.errorLines().empty());
}

TEST_F(DiskFileTest, WithoutReportingFailuresAreReturned) {
  std::string path = makeFile("quiet.bin", "abcdef");
  DiskFile f;
  ASSERT_TRUE(f.open(path.c_str(), nullptr));
  f.reportErrors = false;
  char buf[8];
  os::injectFault(os::FaultRead, 1, 5);
  EXPECT_EQ(f.read(buf, 4), -1);
  EXPECT_EQ(os::lastError(), 5u);  // the OS error code is kept
  os::injectFault(os::FaultSeek, 1, 6);
  EXPECT_FALSE(f.seek(2));
  os::injectFault(os::FaultSeek, 1, 6);
  EXPECT_EQ(f.tell(), -1);
  f.write("x", 1);  // opened for reading: fails silently
  os::injectFault(os::FaultClose, 1, 6);
  EXPECT_FALSE(f.close());
  EXPECT_FALSE(f.isOpen());
  EXPECT_TRUE(testHost().log.empty());
}

TEST_F(DiskFileTest, DeviceReadFallsBackTo20000Bytes) {
#ifdef _WIN32
  const char* device = "NUL";
  const int expected = 0;  // NUL reads as empty
#else
  const char* device = "/dev/zero";
  const int expected = 20000;
#endif
  DiskFile f;
  ASSERT_TRUE(f.open(device, nullptr));
  ASSERT_TRUE(f.isDevice());
  std::string buffer(30000, 'x');
  os::injectFault(os::FaultRead, 1, 87);  // the large read fails, the smaller one is made
  EXPECT_EQ(f.read(&buffer[0], 30000), expected);
  EXPECT_EQ(os::callCount(os::FaultRead), 2u);
  EXPECT_TRUE(testHost().log.empty());
}

// ---------------------------------------------------------------- fatal paths

// Runs `body` in a death test and checks the exit code and the message.
#define EXPECT_FATAL(body, code, message) \
  EXPECT_EXIT({ TestHost::install(); body; }, ::testing::ExitedWithCode(code), message)

TEST_F(DiskFileTest, FatalReadSeekAndClose) {
  std::string path = makeFile("fatal.bin", "abcdef");
  struct Case {
    os::FaultOp op;
    const char* message;
  } cases[] = {
      {os::FaultRead, "error: Read error in the file .*fatal.bin"},
      {os::FaultSeek, "exit code 2"},  // message 516 has no built-in text: no line
      {os::FaultClose, "error: File close error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    EXPECT_FATAL(
        {
          DiskFile f;
          if (!f.open(path.c_str(), nullptr)) _Exit(99);
          os::injectFault(c.op, 1, 5);
          char buf[4];
          f.read(buf, 4);
          f.seek(1);
          f.close();
          _Exit(98);  // not reached
        },
        2, c.message);
  }
}

TEST_F(DiskFileTest, FatalCodeIsTheOneGivenNotTheMergedOne) {
  std::string path = makeFile("merged.bin", "abcdef");
  EXPECT_FATAL(
      {
        setExitCode(ExitCorrupt);
        DiskFile f;
        f.open(path.c_str(), nullptr);
        os::injectFault(os::FaultRead, 1, 5);
        f.readByte();
      },
      2, "Read error in the file");
}

TEST_F(DiskFileTest, CancelledWriteEndsTheRunAndDeletesTheOutput) {
  // The Nth write of an output fails and the user cancels: every N ends with message 116,
  // exit code 5, and no partial file left behind.
  std::string path = scratch.file("cancel.bin");
  for (u32 n = 1; n <= 3; n++) {
    SCOPED_TRACE(n);
    EXPECT_FATAL(
        {
          DiskFile f;
          if (!f.create(path.c_str(), nullptr)) _Exit(99);
          os::injectFault(os::FaultWrite, n, 28, 2);
          for (int i = 0; i < 3; i++) f.write("block", 5);
          _Exit(98);
        },
        5, "error: Write error in the file .*cancel.bin. Probably the disk is full");
    EXPECT_FALSE(fileExists(path));
  }
}

}  // namespace
}  // namespace vuk
