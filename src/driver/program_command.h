// The command of a Setup or Presetup line: the self-extractor's own arguments appended,
// then split into the program and its parameters, and the decisions taken before the
// shell starts it (which file, which verb, whether it runs at all, the pause after it).
// The command comes from the archive comment (untrusted); everything stays inside its
// ScriptLineCapacity buffer.
#pragma once
#include "support/types.h"

namespace vuk {

struct ProgramCommand {
  const char* program;     // inside the command buffer, quotes removed
  const char* parameters;  // inside the command buffer, or null
};

// Appends tail (when not empty) to command with one blank in between unless the tail
// begins with one; a command that would not fit keeps no tail.
void appendCommandTail(char* command, const char* tail);

// Splits command in place: a quoted stretch belongs to the program (its closing quote
// becomes a blank), a blank ends the program, and a "/" ends it too but stays the first
// character of the parameters.
ProgramCommand splitProgramCommand(char* command);

struct ProgramLaunch {
  char file[PathCapacity];  // the full path of an existing program, else its name
  const char* retryFile;    // second attempt: the program part as written (the command)
  const char* parameters;   // inside the command, or null
  const char* verb;         // "Install" for an ".inf" file, else null (the default verb)
  bool waitForEnd;          // Presetup, or Setup before a temporary folder is removed
  u32 pauseMs;              // after the start: 0 for an ".exe", else time to settle
};

// Prepares the start of command (changed in place) with the tail appended. wait is set
// for Presetup, which runs only a program that exists as written or with ".exe" added.
// Names are looked up relative to the current folder. False when nothing is to be run
// (also for a program name longer than a path).
bool planProgramLaunch(char* command, const char* tail, bool wait, bool tempMode,
                       ProgramLaunch& launch);

}  // namespace vuk
