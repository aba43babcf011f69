// The commands of the vuk tool. Each takes its own arguments (after the command word) and
// returns the process exit code: the engine's codes (support/errors.h: 0 success,
// 1 warning, 2 fatal, 3 corrupt data, 5 write error, 6 open error, 8 out of memory,
// 9 create error, 11 a signed file holding data its signature does not cover, 255 user
// break) and UsageError for a command line the tool does not understand.
#pragma once
#include <string>
#include <vector>

namespace vuk {
namespace tool {

// The tool's own exit code, beside the engine's (the engine never records it).
constexpr int UsageError = 7;

using Args = std::vector<std::string>;

// What an option parser made of the argument it was shown.
enum class OptionTaken {
  No,         // not one of its options
  Yes,        // taken (with its value)
  Malformed,  // one of its options, but wrong (a message said why)
};

int runCreate(const Args& args);
int runList(const Args& args);
int runTest(const Args& args);
int runExtract(const Args& args);
int runSfx(const Args& args);

// "vuk: message" on stderr.
void complain(const std::string& message);
// Reads a whole file; false (with a message) when it cannot be read.
bool readWholeFile(const std::string& path, std::vector<unsigned char>& out);
// The first line of a file, for --password-file.
bool readFirstLine(const std::string& path, std::string& out);

}  // namespace tool
}  // namespace vuk
