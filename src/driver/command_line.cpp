// The command line: where the tail starts, and the silent switch inside it.
#include "driver/command_line.h"
#include "support/text.h"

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
  copyLimited(tail, p, PathCapacity - 1);
  tail[PathCapacity - 1] = 0;

  bool inQuotes = false;
  bool notBlank = false;
  for (const char* c = tail; *c != 0; ++c) {
    if (*c == '"') inQuotes = !inQuotes;
    if (inQuotes) continue;  // inside quotes: never a switch
    if (*c != ' ') notBlank = true;
    bool introducer = (*c == '-' && (c == tail || c[-1] == ' ')) || *c == '/';
    if (introducer && (c[1] == 's' || c[1] == 'S') && (c[2] == 0 || c[2] == ' ')) {
      state.silentMode = 1;
      state.silentFromCommandLine = true;
      break;
    }
  }
  if (!notBlank) tail[0] = 0;
}

}  // namespace vuk
