// The script interpreter: which command acts in which stage, and what it does. Effects
// that need a window or the system go through DriverActions.
#include "driver/script.h"
#include "driver/destination.h"
#include "driver/driver_actions.h"
#include "driver/script_reader.h"
#include "driver/sfx_state.h"
#include "driver/temp_folder.h"
#include "support/errors.h"
#include "support/memory.h"
#include "support/text.h"

namespace vuk {

namespace {

// The names in command order, back to back with their zeros (no table of pointers).
const char commandNames[] =
    "Delete\0Text\0Title\0Path\0Silent\0Overwrite\0Setup\0TempMode\0License\0Presetup\0"
    "ExtSign\0Shortcut\0SavePath\0Wait\0SignedSetup";

// Text of Text commands collect in sfx.displayText, joined by "<br>".
void appendDisplayText(const char* text) {
  size_t old = sfx.displayText != nullptr ? length(sfx.displayText) : 0;
  size_t add = length(text);
  char* grown = static_cast<char*>(reallocate(sfx.displayText, old + add + 5));
  if (grown == nullptr) reportOutOfMemory();
  if (sfx.displayText == nullptr) grown[0] = 0;
  sfx.displayText = grown;
  if (old > 0) appendText(sfx.displayText, "<br>");
  appendText(sfx.displayText, text);
}

void setSilentMode(const char* value) {
  if (sfx.silentMode == SilentFull) return;
  sfx.silentMode = isDigit(value[0]) ? value[0] - '0' : SilentAutomatic;
}

// 0 asks, 1 (or no value) replaces every file, 2 skips every file; others change nothing.
void setOverwriteMode(const char* value) {
  const char mode = value[0] == 0 ? '1' : value[0];
  if (mode < '0' || mode > '2') return;
  sfx.replaceAll = mode == '1';
  sfx.skipAll = mode == '2';
}

// TempMode in stage 1: create the run's own temporary folder, show it, and ask the
// question, if any. The folder is made before the question so that no other name can be
// shown or entered; declined, it is removed with the run (temp_folder.h).
// The question is changed in place: value and the fields are the pass's own line buffers.
void prepareTempFolder(void* window, char* value, char (*fields)[ScriptLineCapacity]) {
  const DriverActions& actions = driverActions();
  char name[PathCapacity];
  if (sfx.tempFolder[0] != 0) {
    copyText(name, sfx.tempFolder);  // a second TempMode line: the same folder
  } else {
    createTempFolder(name);
  }
  actions.setDestination(window, name);

  if (value[0] == 0 || sfx.silentFromCommandLine) return;
  // "question@title" when the value has no comma, else the first two comma fields.
  char* question = fields[0];
  const char* title = fields[1];
  char* at = const_cast<char*>(findChar(value, '@'));
  if (findChar(value, ',') == nullptr && at != nullptr && at[1] != 0) {
    *at = 0;
    question = value;
    title = at + 1;
  }
  unescapeText(question);
  if (!actions.askYesNo(sfx.startDialog, question, title)) {
    sfx.tempDeclined = true;
    raiseStopState(StopCancel);
    actions.endDialog(window, 1);
  }
}

}  // namespace

int findScriptCommand(const char* name) {
  const char* command = commandNames;
  for (int i = 0; i < CmdCount; ++i, command += length(command) + 1)
    if (compareNoCase(name, command) == 0) return i;
  return -1;
}

void runScript(void* window, const char* comment, ScriptStage stage) {
  if (comment == nullptr) return;
  const DriverActions& actions = driverActions();
  // About 32 KiB of line buffers: on the heap, the pass may run deep inside dialogs.
  struct Buffers {
    char name[ScriptLineCapacity];
    char value[ScriptLineCapacity];
    char fields[6][ScriptLineCapacity];
  };
  Buffers* b = static_cast<Buffers*>(allocateOrDie(sizeof(Buffers)));
  bool hasValue = false;
  const char* pos = comment;
  const char* next;
  while ((next = readScriptLine(pos, b->name, b->value, &hasValue)) != nullptr) {
    const char* field = b->value;
    for (int i = 0; i < 6; ++i) field = splitField(field, b->fields[i]);
    int command = findScriptCommand(b->name);
    switch (command) {
      case CmdDelete:
        if (stage == StageDelete) actions.deleteMatching(b->value);
        break;
      case CmdText:
        if (stage == StageDisplay) {
          char* block = hasValue ? nullptr : readScriptBlock(next);
          appendDisplayText(block != nullptr ? block : b->value);
          release(block);
        }
        break;
      case CmdTitle:
        if (stage == StageDisplay) actions.setWindowTitle(window, b->value);
        break;
      case CmdPath:
        if (stage == StageDisplay) applyPathCommand(window, b->value);
        break;
      case CmdSilent:
        setSilentMode(b->value);
        break;
      case CmdOverwrite:
        setOverwriteMode(b->value);
        break;
      case CmdSetup:
        if (stage == StageSetup) actions.runProgram(b->value, false);
        break;
      case CmdTempMode:
        if (stage == StageScan) {
          if (sfx.silentMode == SilentAsk) sfx.silentMode = SilentAutomatic;
          sfx.tempMode = true;
        } else if (stage == StageTemp) {
          prepareTempFolder(window, b->value, b->fields);
        }
        break;
      case CmdLicense:
        sfx.licensePresent = true;
        if (stage == StageLicense) {
          if (b->value[0] != 0) actions.setWindowTitle(window, b->value);
          release(sfx.licenseText);
          sfx.licenseText = readScriptBlock(next);
        }
        break;
      case CmdPresetup:
        if (stage == StagePresetup) actions.runProgram(b->value, true);
        break;
      case CmdShortcut:
        if (stage == StageShortcuts) {
          const char* fields[6];
          for (int i = 0; i < 6; ++i) fields[i] = b->fields[i];
          actions.makeShortcut(fields);
        }
        break;
      case CmdSavePath:
        if (stage == StageScan) sfx.savePathEnabled = true;
        break;
      case CmdWait:  // Wait=1 (or no value): as the /wait switch; Wait=0 changes nothing
        if (b->value[0] != '0') sfx.waitForSetup = true;
        break;
      case CmdSignedSetup:
        // Any value but 0 turns it on: a check asked for is never lost to a spelling.
        if (stage == StageScan && b->value[0] != '0') sfx.signedSetup = true;
        break;
      default:  // ExtSign and names that are no command
        break;
    }
    pos = next;
  }
  release(b);
}

}  // namespace vuk
