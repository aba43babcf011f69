// The module's own file as the engine sees it: a program, an optional translation table,
// then the archive. The comment becomes the script; the table is found before the
// archive; a file without an archive logs the reader's message and leaves no script.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver/archive_steps.h"
#include "driver/message_table.h"
#include "driver/sfx_state.h"
#include "harness/test_host.h"
#include "pack/archive_writer.h"

namespace vuk {
namespace {

class ModuleFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = &TestHost::install();
    resetSfxState();
  }
  void TearDown() override {
    resetSfxState();
    freeMessageTable(table);
  }
  // A stand-in program of n bytes that, like the real one, holds neither marker.
  static std::vector<u8> program(size_t n) {
    std::vector<u8> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<u8>("MZ program "[i % 11]);
    return bytes;
  }
  TestHost* host = nullptr;
  MessageTable table;
  // In a folder of this test's own: test processes run side by side.
  ScratchFolder scratch;
  std::string path = scratch.file("setup.exe");
};

TEST_F(ModuleFileTest, CommentBecomesScriptAndTableIsFound) {
  std::vector<u8> lead = program(70000);
  std::string tableText = "***messages**\r\n28968711=\"Schliessen\"\r\n";
  lead.insert(lead.end(), tableText.begin(), tableText.end());
  ArchiveWriter w;
  w.setLeadingBytes(lead);
  const std::string script = "Title=Demo\r\nSilent=1\r\nSavePath\r\n";
  w.addComment(script);
  WriterEntry e;
  e.name = "a.txt";
  e.data = {'h', 'i'};
  w.addFile(e);
  w.addEnd();
  ASSERT_TRUE(w.save(path));

  loadComment(path.c_str());
  ASSERT_EQ(sfx.commentLength, static_cast<int>(script.size()));
  EXPECT_STREQ(sfx.commentText, script.c_str());
  EXPECT_TRUE(host->errorLines().empty());

  ASSERT_TRUE(loadMessageTable(table, path.c_str(), nullptr));
  char out[64];
  translate(table, "Close", out, sizeof(out), nullptr, 's');
  EXPECT_STREQ(out, "Schliessen");
}

TEST_F(ModuleFileTest, NoCommentNoArchive) {
  // An archive without comment: no script, no message.
  ArchiveWriter w;
  w.setLeadingBytes(program(5000));
  WriterEntry e;
  e.name = "a.txt";
  w.addFile(e);
  w.addEnd();
  ASSERT_TRUE(w.save(path));
  loadComment(path.c_str());
  EXPECT_EQ(sfx.commentLength, 0);
  EXPECT_EQ(sfx.commentText, nullptr);
  EXPECT_TRUE(host->errorLines().empty());

  // The program alone: the reader says so in the log; there is no script and no table.
  FILE* f = std::fopen(path.c_str(), "wb");
  std::vector<u8> bytes = program(5000);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  loadComment(path.c_str());
  EXPECT_EQ(sfx.commentLength, 0);
  EXPECT_TRUE(host->hasLine("The archive is either in unknown format or damaged"));
  EXPECT_FALSE(loadMessageTable(table, path.c_str(), nullptr));
}

// A comment whose header or data is damaged ends the run with a message of its own and
// exit code 3: the script it held is lost, and the run must not go on without it.
TEST_F(ModuleFileTest, DamagedCommentEndsTheRun) {
  for (const bool header : {true, false}) {
    SCOPED_TRACE(header ? "header" : "data");
    ArchiveWriter w;
    const std::string script = "Path=C:\\Tools\r\nSetup=run.exe\r\n";
    const size_t at = w.addComment(script);
    WriterEntry e;
    e.name = "a.txt";
    w.addFile(e);
    w.addEnd();
    std::vector<u8> bytes = w.bytes();
    if (header) {
      bytes[at] ^= 0x01;  // the header check
    } else {
      const std::string data(bytes.begin(), bytes.end());
      bytes[data.find("Setup")] ^= 0x01;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    EXPECT_EXIT(
        {
          TestHost::install();
          loadComment(path.c_str());
        },
        ::testing::ExitedWithCode(3), "The archive comment is corrupt");
  }
}

}  // namespace
}  // namespace vuk
