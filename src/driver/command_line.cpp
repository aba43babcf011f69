// The command line: where the tail starts, and the silent switch inside it.
#include "driver/command_line.h"

namespace vuk {

void readCommandLine(const char* commandLine, SfxState& state) {
  state.commandTail[0] = 0;
  const char* p = commandLine;
  if (p == nullptr) return;
  if (*p == '"') {
    // A quoted program path: the tail can only start after its closing quote. Without
    // one there is no tail at all.
    ++p;
    while (*p != 0 && *p != '"') ++p;
    if (*p == 0) return;
  }
  while (*p != 0 && *p != ' ' && *p != '/') ++p;
  if (*p == 0) return;

  char* tail = state.commandTail;
  int n = 0;
  while (p[n] != 0 && n < PathCapacity - 1) {
    tail[n] = p[n];
    ++n;
  }
  tail[n] = 0;

  int quotes = 0;
  bool notBlank = false;
  for (int i = 0; tail[i] != 0; ++i) {
    char c = tail[i];
    if (c == '"') ++quotes;
    if (quotes & 1) continue;  // inside quotes: never a switch
    if (c != ' ') notBlank = true;
    bool introducer = (c == '-' && (i == 0 || tail[i - 1] == ' ')) || c == '/';
    if (introducer && (tail[i + 1] == 's' || tail[i + 1] == 'S') &&
        (tail[i + 2] == 0 || tail[i + 2] == ' ')) {
      state.silentMode = 1;
      state.silentFromCommandLine = true;
      break;
    }
  }
  if (!notBlank) tail[0] = 0;
}

}  // namespace vuk
