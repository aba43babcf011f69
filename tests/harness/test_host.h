// TestHost: the scripted host for tests. It answers the engine's questions from canned
// answers and captures everything the engine writes.
//
//   TestHost& h = TestHost::install();   // installs it as the engine's host, resets it
//   h.password = "secret";               // askPassword answers this (empty: cancel)
//   h.replaceAnswers = {ReplaceYes};     // askReplace answers in turn (ReplaceNo when empty);
//   h.renameTo = "new.txt";              //   ReplaceRename fills the name with renameTo
//   h.nextVolumes = {"a.part2.vuk"};     // askNextVolume answers in turn (false when empty)
//   h.retryAnswers = {true, false};      // askRetryWrite answers in turn (false when empty)
//   h.stop = StopCancel;                 // the stop state the engine sees
//   ... run engine code ...
//   h.log / h.errorLines() / h.hasLine("Cannot open")   // what was written
//   h.withdrawnErrors                                   // error lines taken back
//
// A fatal stop (fatalExit) writes every captured line to stderr (error lines prefixed with
// "error: ", then a last line "exit code N") and ends the process with _Exit(code), so
// fatal paths are tested with GoogleTest death tests (they also work under Wine):
//   EXPECT_EXIT(doSomething(), ::testing::ExitedWithCode(2), "Read error in the file");
// (the regular expression is matched against those stderr lines). TestHost::install() must
// run inside the death-test statement or before it in the same test. Where a process of its
// own per run would cost too much, runCatchingFatal (below) turns the stop into a return.
#pragma once
#include <deque>
#include <string>
#include <vector>
#include "support/host.h"

namespace vuk {

struct TestHost {
  struct Line {
    std::string text;
    bool isError;
  };

  // Canned answers.
  std::string password;
  std::deque<ReplaceAnswer> replaceAnswers;
  std::string renameTo;
  std::deque<std::string> nextVolumes;
  std::deque<bool> retryAnswers;
  StopState stop = StopRunning;

  // What the engine did.
  std::vector<Line> log;
  std::vector<std::string> fileStarts;  // names given to reportFileStart
  std::vector<std::string> retryTexts;  // texts of the write-error prompts
  int passwordAsks = 0;
  int replaceAsks = 0;
  int pumps = 0;
  int progressCalls = 0;
  int finishCalls = 0;
  int withdrawnErrors = 0;  // error lines taken back (withdrawErrorLines)

  // Installs the test host (and resets it); returns it.
  static TestHost& install();
  // Forgets all answers and captured lines.
  void reset();

  std::vector<std::string> errorLines() const;
  std::vector<std::string> plainLines() const;
  // True when a captured line (plain or error) contains the text.
  bool hasLine(const std::string& part) const;
};

TestHost& testHost();

// Runs body(context) and returns its result; a fatal stop inside it (with the test host
// installed) comes back here as its exit code instead of ending the process. The stop's
// clean-up has closed every file and deleted the unfinished ones; what the interrupted code
// held in memory is left behind. For the fault sweeps where a child process cannot be
// forked (Windows).
int runCatchingFatal(int (*body)(void*), void* context);

// A scratch folder under the system temp path, removed (with its contents) on destruction.
// path() ends without a separator; file(name) joins a name to it.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};

// Small file helpers for tests (through the platform layer, so they work under Wine).
bool writeWholeFile(const std::string& name, const std::string& bytes);
bool readWholeFile(const std::string& name, std::string& bytes);
bool fileExists(const std::string& name);
// Deletes a folder with everything in it (read-only files included).
void removeTree(const std::string& folder);
// The items of a folder as the directory search finds them (in its order), without "."
// and "..".
struct FolderItem {
  std::string name;
  bool isFolder;
};
std::vector<FolderItem> folderItems(const std::string& folder);

}  // namespace vuk
