// The command of a Setup or Presetup line: the self-extractor's own arguments appended,
// then split into the program and its parameters. The command comes from the archive
// comment (untrusted); everything stays inside its ScriptLineCapacity buffer.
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

}  // namespace vuk
