// The script interpreter: one pass over the archive comment in a given stage. The comment
// is untrusted text from the archive; unknown names and malformed lines are ignored.
#pragma once
#include "driver/sfx_state.h"

namespace vuk {

// The 13 commands, by number (their order is the lookup order).
enum ScriptCommand : int {
  CmdDelete, CmdText, CmdTitle, CmdPath, CmdSilent, CmdOverwrite, CmdSetup, CmdTempMode,
  CmdLicense, CmdPresetup, CmdExtSign, CmdShortcut, CmdSavePath, CmdCount
};

// The command number of a name (case-insensitive, whole name), or -1.
int findScriptCommand(const char* name);

// Runs every line of comment (may be null: nothing happens) as a command of this stage.
// window is the dialog the commands act on (start dialog, license dialog or null).
void runScript(void* window, const char* comment, ScriptStage stage);

}  // namespace vuk
