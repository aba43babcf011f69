// Setup/Presetup command handling (see program_command.h).
#include "driver/program_command.h"
#include "driver/path_join.h"
#include "driver/relative_path.h"
#include "driver/sfx_state.h"
#include "extract/file_finder.h"
#include "extract/output_files.h"
#include "extract/paths.h"
#include "support/memory.h"
#include "platform/platform.h"
#include "support/text.h"

namespace vuk {

void appendCommandTail(char* command, const char* tail) {
  if (tail == nullptr || tail[0] == 0) return;
  const bool blank = tail[0] == ' ';
  size_t n = length(command);
  if (n + length(tail) + (blank ? 0 : 1) >= ScriptLineCapacity) return;
  if (!blank) command[n++] = ' ';
  copyText(command + n, tail);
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
    if (*p == '/') {
      // The program ends before the "/", which must stay: shift the rest by one.
      size_t rest = length(p);
      if (static_cast<size_t>(p - command) + rest + 2 > ScriptLineCapacity) break;
      moveBytes(p + 1, p, rest + 1);
    } else if (*p != ' ') {
      continue;
    }
    *p = 0;
    result.parameters = p + 1;
    break;
  }
  return result;
}

namespace {

// The extensions the shell tries, in its order, for a name that has none (the first is
// none at all), back to back with their zeros.
const char programExtensions[] = "\0.com\0.exe\0.bat\0.cmd";

bool isFile(const char* path) {
  const u32 attributes = getAttributes(path, nullptr);
  return attributes != os::InvalidAttributes && !isFolderAttributes(attributes);
}

bool hasFolderPart(const char* name) {
  return findAnyOf(name, "\\/:") != nullptr;
}

}  // namespace

bool resolveProgram(const char* program, bool wait, const ProgramPlaces& places, char* out) {
  if (program[0] == 0 || length(program) + 5 >= PathCapacity) return false;
  char candidate[PathCapacity];
  if (isAbsoluteName(program)) {
    if (fileExists(program, nullptr)) {
      fullPathName(program, out);
      return true;
    }
    copyText(candidate, program);
    appendText(candidate, ".exe");
    if (fileExists(candidate, nullptr)) {
      fullPathName(candidate, out);
      return true;
    }
    // Presetup runs only what is there; Setup leaves the name in the folder the script
    // named to the shell.
    if (wait) return false;
    copyText(out, program);
    return true;
  }
  // A relative name: a file this run extracted, as written (relative to the current
  // folder); then, for a name without a folder part only, the system's folders.
  const char* const folders[3] = {"", places.systemFolder, places.windowsFolder};
  const int placeCount = hasFolderPart(program) ? 1 : 3;
  const int tries = extensionOf(program) != nullptr ? 1 : 5;
  for (int place = 0; place < placeCount; ++place) {
    const char* folder = folders[place];
    if (place > 0 && (folder == nullptr || folder[0] == 0)) continue;
    const char* extension = programExtensions;
    for (int i = 0; i < tries; ++i, extension += length(extension) + 1) {
      char name[PathCapacity];  // fits: the program is shorter than a path by 5 or more
      copyText(name, program);
      appendText(name, extension);
      if (!joinNarrowPath(folder, name, candidate)) continue;
      if ((place > 0 || places.extracted(candidate)) && isFile(candidate)) {
        if (place == 0)
          fullPathName(candidate, out);
        else
          copyText(out, candidate);
        return true;
      }
    }
  }
  return false;
}

bool planProgramLaunch(char* command, const char* tail, bool wait, bool tempMode,
                       bool waitForSetup, const ProgramPlaces& places, ProgramLaunch& launch) {
  // Arguments given to the self-extractor reach the program after its own.
  appendCommandTail(command, tail);
  ProgramCommand split = splitProgramCommand(command);
  const char* program = split.program;
  launch.program = program;
  // A program name cut to fit a path buffer could name another program: not run.
  if (length(command) >= PathCapacity) return false;
  if (!resolveProgram(program, wait, places, launch.file)) return false;
  launch.parameters = split.parameters;
  launch.verb = hasExtension(program, "inf") ? "Install" : nullptr;
  launch.waitForEnd = wait || tempMode || waitForSetup;
  // A document or installer script hands over to another program that may still be
  // starting: give it a moment (longer before a temporary folder goes away).
  launch.pauseMs = hasExtension(program, "exe") ? 0 : tempMode && !wait ? 7000 : wait ? 200 : 1000;
  return true;
}

}  // namespace vuk
