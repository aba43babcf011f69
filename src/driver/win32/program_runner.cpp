// Setup and Presetup: starting the program of a script command through the shell, with
// the self-extractor's own arguments appended, waiting for it where the run needs its
// result (Presetup, and Setup before a temporary folder is removed).
#include <windows.h>
#include <shellapi.h>

#include "driver/program_command.h"
#include "driver/sfx_state.h"
#include "driver/win32/module.h"
#include "extract/output_files.h"
#include "extract/paths.h"
#include "support/memory.h"
#include "support/text.h"

namespace vuk {

void runProgram(char* command, bool wait) {
  // Arguments given to the self-extractor reach the program after its own.
  appendCommandTail(command, sfx.commandTail);
  ProgramCommand split = splitProgramCommand(command);
  const char* program = split.program;
  // A program name cut to fit a path buffer could name another program: not run.
  if (length(command) >= PathCapacity) return;
  const char* verb = hasExtension(program, "inf") ? "Install" : nullptr;

  char file[PathCapacity];
  if (fileExists(program, nullptr)) {
    fullPathName(program, file);
  } else {
    // Presetup runs only what is there (also as "name.exe"); Setup leaves the search for
    // the name to the shell.
    if (wait) {
      char withExe[PathCapacity + 4];
      copyText(withExe, program);
      appendText(withExe, ".exe");
      if (!fileExists(withExe, nullptr)) return;
    }
    copyText(file, program);
  }

  SHELLEXECUTEINFOA info;
  fillBytes(&info, 0, sizeof(info));
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_CONNECTNETDRV | SEE_MASK_FLAG_DDEWAIT |
               SEE_MASK_FLAG_NO_UI;
  info.lpVerb = verb;
  info.lpFile = file;
  info.lpParameters = split.parameters;
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExA(&info)) {
    // Once more with the system's own error message, and the name as the script wrote it.
    info.fMask &= ~SEE_MASK_FLAG_NO_UI;
    info.lpFile = command;
    if (!ShellExecuteExA(&info)) return;
  }
  if (info.hProcess != nullptr) {
    if (sfx.tempMode || wait) {
      HWND dialog = static_cast<HWND>(sfx.startDialog);
      bool hidden = dialog != nullptr && IsWindowVisible(dialog);
      if (hidden) ShowWindow(dialog, SW_HIDE);
      WaitForInputIdle(info.hProcess, 2000);
      WaitForSingleObject(info.hProcess, INFINITE);
      if (hidden) ShowWindow(dialog, SW_SHOW);
    }
    CloseHandle(info.hProcess);
  }
  // A document or installer script hands over to another program that may still be
  // starting: give it a moment (longer before a temporary folder goes away).
  if (!hasExtension(program, "exe")) Sleep(sfx.tempMode && !wait ? 7000 : wait ? 200 : 1000);
}

}  // namespace vuk
