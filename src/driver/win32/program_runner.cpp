// Setup and Presetup: starting the program of a script command through the shell, with
// the self-extractor's own arguments appended, waiting for it where the run needs its
// result (Presetup, and Setup before a temporary folder is removed).
#include <windows.h>
#include <shellapi.h>

#include "driver/program_command.h"
#include "driver/sfx_state.h"
#include "driver/win32/win32_driver.h"
#include "support/memory.h"

namespace vuk {

void runProgram(char* command, bool wait) {
  ProgramLaunch launch;
  if (!planProgramLaunch(command, sfx.commandTail, wait, sfx.tempMode, launch)) return;
  SHELLEXECUTEINFOA info;
  fillBytes(&info, 0, sizeof(info));
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_CONNECTNETDRV | SEE_MASK_FLAG_DDEWAIT |
               SEE_MASK_FLAG_NO_UI;
  info.lpVerb = launch.verb;
  info.lpFile = launch.file;
  info.lpParameters = launch.parameters;
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExA(&info)) {
    // Once more with the system's own error message, and the name as the script wrote it.
    info.fMask &= ~SEE_MASK_FLAG_NO_UI;
    info.lpFile = launch.retryFile;
    if (!ShellExecuteExA(&info)) return;
  }
  if (info.hProcess != nullptr) {
    if (launch.waitForEnd) {
      // The dialog would sit unanswered meanwhile (no messages are handled): out of sight.
      HWND dialog = static_cast<HWND>(sfx.startDialog);
      bool hidden = dialog != nullptr && IsWindowVisible(dialog);
      if (hidden) ShowWindow(dialog, SW_HIDE);
      WaitForInputIdle(info.hProcess, 2000);
      WaitForSingleObject(info.hProcess, INFINITE);
      if (hidden) ShowWindow(dialog, SW_SHOW);
    }
    CloseHandle(info.hProcess);
  }
  if (launch.pauseMs != 0) Sleep(launch.pauseMs);
}

}  // namespace vuk
