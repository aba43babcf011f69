// Reading the module's command line: the tail after the program name (passed on to Setup
// and Presetup programs), the silent switch (-s or /s as a word, either case; it stays in
// the tail) and the module's own switches, each a word of the tail starting with "-" or
// "/" (any case), which are taken out of it:
//   log=PATH       the log file (a quoted PATH may hold blanks)
//   wait           wait for Setup and end with its exit code
//   ?              the list of switches and exit codes
//   currentuser    install for this user only; allusers: for every user of the machine
//   D=PATH         the destination; the last switch: the rest of the line is the path
//   d PATH         the destination, the next word (quoted when it holds blanks)
#pragma once
#include "driver/sfx_state.h"

namespace vuk {

// commandLine is the whole line as the system gives it (untrusted, any length). Fills
// state.commandTail (at most PathCapacity - 1 characters; a longer tail is cut) and, when
// the silent switch is present, sets state.silentMode to 1 and state.silentFromCommandLine;
// the module's switches set logPath, waitForSetup, helpWanted, scope and destination.
void readCommandLine(const char* commandLine, SfxState& state);

}  // namespace vuk
