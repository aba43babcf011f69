// Reading the module's command line: the tail after the program name (passed on to Setup
// and Presetup programs) and the silent switch (-s or /s as a word, either case).
#pragma once
#include "driver/sfx_state.h"

namespace vuk {

// commandLine is the whole line as the system gives it (untrusted, any length). Fills
// state.commandTail (at most PathCapacity - 1 characters; a longer tail is cut) and, when
// the switch is present, sets state.silentMode to 1 and state.silentFromCommandLine.
void readCommandLine(const char* commandLine, SfxState& state);

}  // namespace vuk
