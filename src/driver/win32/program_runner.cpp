// Setup and Presetup: starting the program of a script command through the shell, with
// the self-extractor's own arguments appended, waiting for it where the run needs its
// result (Presetup, and Setup before a temporary folder is removed). The shell is always
// given a full path (program_command.h says where it comes from), so its own search,
// which starts in the current folder, never runs.
#include <windows.h>
#include <shellapi.h>

#include "driver/extracted_files.h"
#include "driver/program_command.h"
#include "driver/sfx_state.h"
#include "driver/win32/win32_driver.h"
#include "support/memory.h"

namespace vuk {

namespace {

// The Windows folder of the system, not the per-user one that GetWindowsDirectory gives
// under Terminal Services (Windows 2000 on; before that they are the same).
UINT systemWindowsFolder(char* out, UINT size) {
  using GetFolder = UINT(WINAPI*)(LPSTR, UINT);
  auto get = reinterpret_cast<GetFolder>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetSystemWindowsDirectoryA")));
  return get != nullptr ? get(out, size) : GetWindowsDirectoryA(out, size);
}

}  // namespace

void runProgram(char* command, bool wait) {
  char systemFolder[MAX_PATH + 1];
  char windowsFolder[MAX_PATH + 1];
  UINT n = GetSystemDirectoryA(systemFolder, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) systemFolder[0] = 0;
  n = systemWindowsFolder(windowsFolder, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) windowsFolder[0] = 0;
  const ProgramPlaces places = {wasExtracted, systemFolder, windowsFolder};
  ProgramLaunch launch;
  if (!planProgramLaunch(command, sfx.commandTail, wait, sfx.tempMode, places, launch)) return;
  // SignedSetup: the file stays open (unchangeable) from its check until it has started;
  // the pass before the dialog closes (checkingPrograms) only checks.
  HANDLE held = sfx.signedSetup ? holdTrustedProgram(launch.file) : nullptr;
  if (sfx.checkingPrograms) {
    if (held != nullptr) CloseHandle(held);
    return;
  }
  SHELLEXECUTEINFOA info;
  fillBytes(&info, 0, sizeof(info));
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_CONNECTNETDRV | SEE_MASK_FLAG_DDEWAIT |
               SEE_MASK_FLAG_NO_UI;
  info.lpVerb = launch.verb;
  info.lpFile = launch.file;
  info.lpParameters = launch.parameters;
  info.nShow = SW_SHOWNORMAL;
  bool started = ShellExecuteExA(&info) != 0;
  if (!started) {
    // Once more with the system's own error message.
    info.fMask &= ~SEE_MASK_FLAG_NO_UI;
    info.lpFile = launch.retryFile;
    started = ShellExecuteExA(&info) != 0;
  }
  if (held != nullptr) CloseHandle(held);
  if (!started) return;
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
