// Setup/Presetup command handling (see program_command.h).
#include "driver/program_command.h"
#include "driver/sfx_state.h"
#include "support/memory.h"
#include "support/text.h"

namespace vuk {

void appendCommandTail(char* command, const char* tail) {
  if (tail == nullptr || tail[0] == 0) return;
  size_t n = length(command);
  size_t extra = length(tail) + (tail[0] == ' ' ? 0 : 1);
  if (n + extra >= ScriptLineCapacity) return;
  if (tail[0] != ' ') appendText(command, " ");
  appendText(command, tail);
}

ProgramCommand splitProgramCommand(char* command) {
  ProgramCommand result = {command[0] == '"' ? command + 1 : command, nullptr};
  for (char* p = command; *p != 0; ++p) {
    if (*p == '"') {
      char* close = const_cast<char*>(findChar(p + 1, '"'));
      if (close == nullptr) break;  // no closing quote: no parameters
      *close = ' ';
      p = close - 1;  // the blank that replaced the quote ends the program next
      continue;
    }
    if (*p == ' ') {
      *p = 0;
      result.parameters = p + 1;
      break;
    }
    if (*p == '/') {
      // The program ends before the "/", which must stay: shift the rest by one.
      size_t rest = length(p);
      if (static_cast<size_t>(p - command) + rest + 2 > ScriptLineCapacity) break;
      moveBytes(p + 1, p, rest + 1);
      *p = 0;
      result.parameters = p + 1;
      break;
    }
  }
  return result;
}

}  // namespace vuk
