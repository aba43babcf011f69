// The script interpreter: one pass over the archive comment in a given stage. The comment
// is untrusted text from the archive; unknown names and malformed lines are ignored.
#pragma once
#include "support/types.h"

namespace vuk {

// The script passes. Each command acts only in the stages listed for it (script.cpp).
enum ScriptStage : int {
  StageDisplay = 0,    // Text, Title, Path
  StageTemp = 1,       // TempMode's folder and question
  StageDelete = 2,     // Delete
  StageLicense = 3,    // License (run by the license dialog)
  StageSetup = 4,      // Setup, after the dialog
  StagePresetup = 5,   // Presetup, before extraction
  StageShortcuts = 6,  // Shortcut, after extraction
  StageScan = 7,       // TempMode default, SavePath, SignedSetup
};

// The commands, by number (their order is the lookup order).
enum ScriptCommand : int {
  CmdDelete, CmdText, CmdTitle, CmdPath, CmdSilent, CmdOverwrite, CmdSetup, CmdTempMode,
  CmdLicense, CmdPresetup, CmdExtSign, CmdShortcut, CmdSavePath, CmdWait, CmdSignedSetup,
  CmdCount
};

// The command number of a name (case-insensitive, whole name), or -1.
int findScriptCommand(const char* name);

// Runs every line of comment (may be null: nothing happens) as a command of this stage.
// window is the dialog the commands act on (start dialog, license dialog or null).
void runScript(void* window, const char* comment, ScriptStage stage);

}  // namespace vuk
