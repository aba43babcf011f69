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

const char* const commandNames[CmdCount] = {
    "Delete", "Text",     "Title",   "Path",     "Silent",   "Overwrite", "Setup",
    "TempMode", "License", "Presetup", "ExtSign", "Shortcut", "SavePath"};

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
  if (sfx.silentMode == 1) return;
  sfx.silentMode = isDigit(value[0]) ? value[0] - '0' : 2;
}

void setOverwriteMode(const char* value) {
  switch (value[0]) {
    case 0:
    case '1':
      sfx.replaceAll = 1;
      sfx.skipAll = 0;
      break;
    case '0':
      sfx.replaceAll = sfx.skipAll = 0;
      break;
    case '2':
      sfx.skipAll = 1;
      sfx.replaceAll = 0;
      break;
    default:
      break;
  }
}

// TempMode in stage 1: create the run's own temporary folder, show it, and ask the
// question, if any. The folder is made before the question so that no other name can be
// shown or entered; declined, it is removed with the run (temp_folder.h).
void prepareTempFolder(void* window, const char* value, char (*fields)[ScriptLineCapacity]) {
  const DriverActions& actions = driverActions();
  char name[PathCapacity];
  if (sfx.tempFolder[0] != 0) {
    copyText(name, sfx.tempFolder);  // a second TempMode line: the same folder
  } else {
    createTempFolder(name);
  }
  actions.setDestination(window, name);

  if (value[0] == 0 || sfx.silentFromCommandLine) return;
  char question[ScriptLineCapacity];
  char title[ScriptLineCapacity];
  const char* at = findChar(value, '@');
  if (findChar(value, ',') == nullptr && at != nullptr && at[1] != 0) {
    size_t n = static_cast<size_t>(at - value);
    copyBytes(question, value, n);
    question[n] = 0;
    copyText(title, at + 1);
  } else {
    copyText(question, fields[0]);
    copyText(title, fields[1]);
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
  for (int i = 0; i < CmdCount; ++i)
    if (compareNoCase(name, commandNames[i]) == 0) return i;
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
          if (hasValue) {
            appendDisplayText(b->value);
          } else {
            char* block = readScriptBlock(next);
            appendDisplayText(block);
            release(block);
          }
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
          if (sfx.silentMode == 0) sfx.silentMode = 2;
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
      default:  // ExtSign and names that are no command
        break;
    }
    pos = next;
  }
  release(b);
}

}  // namespace vuk
