// The console host of the vuk tool: log lines on stdout (errors on stderr), questions on
// the terminal, canned answers for unattended use (--yes, --no, --password), a progress
// bar on stderr for long work, and Ctrl-C as the stop request (the engine then ends the
// run with exit code 255 and deletes the unfinished output).
#pragma once
#include <string>

#include "support/host.h"

namespace vuk {
namespace tool {

struct ConsoleSettings {
  ReplaceAnswer replaceAnswer = ReplaceNone;  // --yes, --no; none: ask on a terminal,
                                             // else skip
  std::string password;      // --password / --password-file; never printed
  bool quiet = false;        // no per-file lines
  // Put before each error line: vuk a shows the lines of the packing run as its own.
  const char* errorPrefix = "";
};

// Installs the console host with these settings (kept by reference: they must outlive
// the run). Safe to call again with other settings.
void installConsoleHost(ConsoleSettings& settings);
// True when the user pressed Ctrl-C.
bool stopRequested();
// Clears the progress bar, if one is shown, before other output.
void clearProgress();
// Shows the progress bar when stderr is a terminal and the work has lasted a second:
// percent of total, speed, time left, and the name of the current item.
// Any thread may call it. name: the current item (empty: unchanged).
void showProgress(u64 total, u64 done, const std::string& name);
// An error line on stderr, after clearing the bar (any thread).
void printError(const std::string& line);
// Reads a line from the terminal without echo (for passwords). False when there is no
// terminal or the input ended.
bool readHidden(const char* prompt, std::string& out);

}  // namespace tool
}  // namespace vuk
