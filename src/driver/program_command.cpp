// Setup/Presetup command handling (see program_command.h).
#include "driver/program_command.h"
#include "driver/sfx_state.h"
#include "extract/output_files.h"
#include "extract/paths.h"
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

bool planProgramLaunch(char* command, const char* tail, bool wait, bool tempMode,
                       ProgramLaunch& launch) {
  // Arguments given to the self-extractor reach the program after its own.
  appendCommandTail(command, tail);
  ProgramCommand split = splitProgramCommand(command);
  const char* program = split.program;
  // A program name cut to fit a path buffer could name another program: not run.
  if (length(command) >= PathCapacity) return false;
  if (fileExists(program, nullptr)) {
    fullPathName(program, launch.file);
  } else {
    // Presetup runs only what is there; Setup leaves the search for the name to the shell.
    if (wait) {
      char withExe[PathCapacity + 4];
      copyText(withExe, program);
      appendText(withExe, ".exe");
      if (!fileExists(withExe, nullptr)) return false;
    }
    copyText(launch.file, program);
  }
  launch.retryFile = command;
  launch.parameters = split.parameters;
  launch.verb = hasExtension(program, "inf") ? "Install" : nullptr;
  launch.waitForEnd = wait || tempMode;
  // A document or installer script hands over to another program that may still be
  // starting: give it a moment (longer before a temporary folder goes away).
  launch.pauseMs = hasExtension(program, "exe") ? 0 : tempMode && !wait ? 7000 : wait ? 200 : 1000;
  return true;
}

}  // namespace vuk
