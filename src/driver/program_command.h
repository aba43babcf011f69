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

// Where a program named without a folder may come from. A command's program is looked
// for the way the shell would (the name as written, then with ".com", ".exe", ".bat" and
// ".cmd" when it has no extension), but never in the current folder as such: the
// destination is often a download folder, where anyone may have put a "msiexec.com" or a
// "setup.com" beside the extracted "setup.exe", and never in the folders of PATH.
struct ProgramPlaces {
  // True when path (relative to the current folder) names a file this run extracted.
  bool (*extracted)(const char* path);
  const char* systemFolder;   // the system folder (System32); empty: none
  const char* windowsFolder;  // the Windows folder; empty: none
};

// The file to start for a command's program part, into out (PathCapacity bytes):
//   - a relative name (no drive, no leading separator): a file this run extracted, by its
//     full path; else, when the name has no folder part, the first of the system folder
//     and the Windows folder that holds it (so "msiexec" and "cmd.exe" are the system's);
//     else nothing. A document the run extracted ("readme.txt") is found like a program
//     and opens through its association;
//   - an absolute name: its full path when it exists, else with ".exe" added when that
//     exists, else (Setup only: wait clear) the name as written, which the shell looks up
//     in the folder the script named.
// False when nothing may be started.
bool resolveProgram(const char* program, bool wait, const ProgramPlaces& places, char* out);

struct ProgramLaunch {
  char file[PathCapacity];  // what resolveProgram found
  const char* program;      // the program as written (inside the command), also when false
  const char* parameters;   // inside the command, or null
  const char* verb;         // "Install" for an ".inf" file, else null (the default verb)
  bool waitForEnd;          // Presetup, or Setup before a temporary folder is removed or
                            // when its exit code is wanted
  u32 pauseMs;              // after the start: 0 for an ".exe", else time to settle
};

// Prepares the start of command (changed in place) with the tail appended. wait is set
// for Presetup; waitForSetup (the /wait switch) makes a Setup waited for too. The program
// is resolved by resolveProgram. False when nothing can be run (also for a program name
// longer than a path): launch.program then names what could not be.
bool planProgramLaunch(char* command, const char* tail, bool wait, bool tempMode,
                       bool waitForSetup, const ProgramPlaces& places, ProgramLaunch& launch);

}  // namespace vuk
