// Setup and Presetup: starting the program of a script command through the shell, with
// the self-extractor's own arguments appended, waiting for it where the run needs its
// result (Presetup, Setup before a temporary folder is removed, and Setup whose exit code
// is to be the run's), and logging the command, its exit code or why it could not start. The shell is always
// given a full path (program_command.h says where it comes from), so its own search,
// which starts in the current folder, never runs.
#include <windows.h>
#include <shellapi.h>

#include "driver/extracted_files.h"
#include "driver/program_command.h"
#include "driver/sfx_state.h"
#include "driver/win32/win32_driver.h"
#include "support/errors.h"
#include "support/memory.h"
#include "support/messages.h"
#include "support/text.h"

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

bool startProgram(const char* verb, const char* file, const char* parameters, bool wait,
                  const char* kind, u32* code) {
  SHELLEXECUTEINFOA info;
  fillBytes(&info, 0, sizeof(info));
  info.cbSize = sizeof(info);
  // The shell never shows a box of its own: the caller reports a failure.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_CONNECTNETDRV | SEE_MASK_FLAG_DDEWAIT |
               SEE_MASK_FLAG_NO_UI;
  info.lpVerb = verb;
  info.lpFile = file;
  info.lpParameters = parameters;
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExA(&info)) return false;
  if (info.hProcess != nullptr) {
    if (wait) {
      // The dialog would sit unanswered meanwhile (no messages are handled): out of sight.
      HWND dialog = static_cast<HWND>(sfx.startDialog);
      bool hidden = dialog != nullptr && IsWindowVisible(dialog);
      if (hidden) ShowWindow(dialog, SW_HIDE);
      WaitForInputIdle(info.hProcess, 2000);
      WaitForSingleObject(info.hProcess, INFINITE);
      if (hidden) ShowWindow(dialog, SW_SHOW);
      DWORD n = 0;
      GetExitCodeProcess(info.hProcess, &n);
      logFileLine("%s exit code %u", kind, n);
      *code = n;
    }
    CloseHandle(info.hProcess);
  }
  return true;
}

void runProgram(char* command, bool wait) {
  char systemFolder[MAX_PATH + 1];
  char windowsFolder[MAX_PATH + 1];
  UINT n = GetSystemDirectoryA(systemFolder, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) systemFolder[0] = 0;
  n = systemWindowsFolder(windowsFolder, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) windowsFolder[0] = 0;
  const ProgramPlaces places = {wasExtracted, systemFolder, windowsFolder};
  const char* kind = wait ? "Presetup" : "Setup";
  ProgramLaunch launch;
  u32 code = ExitSuccess;
  bool started = false;
  if (planProgramLaunch(command, sfx.commandTail, wait, sfx.tempMode, sfx.waitForSetup, places,
                        launch)) {
    // SignedSetup: the file stays open (unchangeable) from its check until it has run;
    // the pass before the dialog closes (checkingPrograms) only checks.
    HANDLE held = sfx.signedSetup ? holdTrustedProgram(launch.file) : nullptr;
    if (sfx.checkingPrograms) {
      if (held != nullptr) CloseHandle(held);
      return;
    }
    logFileLine("%s: %s %s", kind, launch.file, launch.parameters != nullptr ? launch.parameters : "");
    started = startProgram(launch.verb, launch.file, launch.parameters, launch.waitForEnd, kind,
                           &code);
    if (held != nullptr) CloseHandle(held);
  } else {
    if (sfx.checkingPrograms) return;  // the run itself reports it
    SetLastError(ERROR_FILE_NOT_FOUND);  // found nowhere it may come from
  }
  if (!started) {
    // A program the script names that cannot run is a failure of the run, never a silent
    // success: logged with the system's reason, and the exit code says so.
    char reason[MessageCapacity];
    char text[FormatCapacity + 1];
    systemReason(GetLastError(), reason, MessageCapacity);
    setExitCode(ExitProgramFailed);
    formatText(text, messageText(MsgCannotStart), launch.program, reason);
    reportErrorText("%s", text);
    // Setup runs after the dialog, whose log is gone: a run with the dialog shows it.
    if (!wait && sfx.silentMode == SilentAsk) MessageBoxA(nullptr, text, messageText(MsgError), MB_ICONEXCLAMATION);
    return;
  }
  // Setup's code for the run's end: the first that is not 0 (a later success hides no
  // failure and no restart request).
  if (launch.waitForEnd && !wait && (!sfx.setupWaited || sfx.setupExit == 0)) {
    sfx.setupWaited = true;
    sfx.setupExit = code;
  }
  if (launch.pauseMs != 0) Sleep(launch.pauseMs);
}

}  // namespace vuk
