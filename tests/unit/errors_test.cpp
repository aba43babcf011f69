// Exit codes and reports: the merge rule, what reportError writes (and when it writes
// nothing), the fatal stop with the code it was given, and the break check.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "harness/test_host.h"
#include "platform/platform.h"
#include "support/errors.h"
#include "support/messages.h"
#include "support/poll.h"

namespace vuk {
namespace {

TEST(ExitCodeTest, MergeRule) {
  struct Case {
    std::vector<int> codes;
    int expected;
  } cases[] = {
      {{}, 0},
      {{1, 3}, 3},         // a warning never hides an error
      {{3, 1}, 3},
      {{9, 3}, 3},         // specific errors replace each other
      {{3, 9}, 9},
      {{3, 2}, 3},         // a fatal error does not hide a more specific one
      {{1, 2}, 2},
      {{2, 1}, 2},
      {{255, 1}, 255},
      {{1, 255}, 1},
      {{2, 255}, 2},
      {{255, 5}, 5},
  };
  for (const Case& c : cases) {
    resetErrors();
    for (int code : c.codes) setExitCode(code);
    EXPECT_EQ(exitCode(), c.expected) << ::testing::PrintToString(c.codes);
  }
  resetErrors();
}

TEST(ReportTest, ErrorLinesAndWhenNothingIsWritten) {
  TestHost& h = TestHost::install();
  reportError(MsgCrcFailed, "a\\b.txt");
  reportError(MsgSeekError, "x");  // no built-in text: nothing
  logLine("%d files", 3);
  logText("100% literal");  // written as it is
  reportOpenError("in.vuk");
  h.stop = StopCancel;
  reportError(MsgCrcFailed, "c.txt");  // a stop was requested: nothing
  ASSERT_EQ(h.log.size(), 4u);
  EXPECT_EQ(h.log[0].text, "CRC failed in a\\b.txt");
  EXPECT_TRUE(h.log[0].isError);
  EXPECT_EQ(h.log[1].text, "3 files");
  EXPECT_FALSE(h.log[1].isError);
  EXPECT_EQ(h.log[2].text, "100% literal");
  EXPECT_EQ(h.log[3].text, "Cannot open in.vuk");
}

TEST(ReportTest, RetryPromptKeepsTheLastError) {
  TestHost& h = TestHost::install();
  h.retryAnswers = {true, false};
  os::setLastError(112);
  EXPECT_TRUE(askRetryWrite("out.bin"));
  EXPECT_EQ(os::lastError(), 112u);
  EXPECT_FALSE(askRetryWrite("out.bin"));
  EXPECT_EQ(h.retryTexts.at(0), "Write error in the file out.bin. Probably the disk is full");
}

TEST(FatalTest, EndsWithTheGivenCode) {
  EXPECT_EXIT(
      {
        TestHost::install();
        setExitCode(ExitCorrupt);
        reportReadError("arc.vuk");
      },
      ::testing::ExitedWithCode(2), "error: Read error in the file arc.vuk");
  EXPECT_EXIT(
      {
        TestHost::install();
        reportOutOfMemory();
      },
      ::testing::ExitedWithCode(8), "error: Not enough memory");
  EXPECT_EXIT(
      {
        TestHost::install();
        reportWriteError("o.bin");
      },
      ::testing::ExitedWithCode(5), "error: Write error in the file o.bin");
}

TEST(PollTest, QuietWithinTheFirst100MsThenPumpsOrStops) {
  TestHost& h = TestHost::install();
  resetPoll();
  h.stop = StopCancel;  // even a stop request is not looked at within the first 100 ms
  const u32 start = os::tickCount();
  poll();
  while (os::tickCount() - start < 50) poll();
  EXPECT_EQ(h.pumps, 0);
  h.stop = StopRunning;
  os::sleepMs(120);
  poll();
  poll();
  EXPECT_EQ(h.pumps, 2);
  EXPECT_EXIT(
      {
        testHost().stop = StopCancel;
        poll();
      },
      ::testing::ExitedWithCode(255), "exit code 255");
  resetPoll();
}

TEST(MessageTest, TextsAndTranslation) {
  EXPECT_STREQ(messageText(MsgClose), "Close");
  EXPECT_STREQ(messageText(999), "");
  EXPECT_STREQ(messageText(MsgSeekError), "");
  // Eight results stay valid at once.
  const char* texts[8];
  for (int i = 0; i < 8; i++) texts[i] = messageText(MsgExtracting + (i % 2));
  EXPECT_STREQ(texts[0], "Extracting %s");
  EXPECT_STREQ(texts[7], "Skipping %s");
  setTranslator([](char kind, const char*, const char* text, char* out, int) {
    if (kind != 's' || std::string(text) != "Close") return false;
    std::strcpy(out, "Schliessen");
    return true;
  });
  EXPECT_STREQ(messageText(MsgClose), "Schliessen");
  EXPECT_STREQ(messageText(MsgError), "Error");
  setTranslator(nullptr);
}

}  // namespace
}  // namespace vuk
