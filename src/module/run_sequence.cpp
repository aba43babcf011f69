// The module's run sequence: start-up (translations, the hosts, the libraries of the
// controls), the start dialog, where almost everything happens, and the steps after it.
// The top of the module: the one place that uses both the driver and the dialogs.
#include "module/run_sequence.h"

#include <windows.h>

#include "driver/command_line.h"
#include "driver/message_table.h"
#include "driver/script.h"
#include "driver/sfx_state.h"
#include "driver/temp_folder.h"
#include "driver/win32/win32_driver.h"
#include "extract/zone_marker.h"
#include "support/errors.h"
#include "support/memory.h"
#include "support/messages.h"
#include "support/text.h"
#include "ui/win32/module_ui.h"
#include "resource_ids.h"

namespace vuk {

namespace {

CommentViewer startViewerStore;
CommentViewer licenseViewerStore;

// The message table: the program's own file is searched (by its full path, so no folder
// to take a bare name from); an "RTL" dialog decides the reading direction by itself.
void loadTranslations() {
  loadMessageTable(messageTable, sfx.modulePath, nullptr);
  HRSRC rtl = FindResourceA(static_cast<HMODULE>(sfx.instance), "RTL", RT_DIALOG);
  decideReadingDirection(messageTable, rtl != nullptr);
  installMessageTranslator();
}

// The dialog grows with the screen's scale and so does the picture's holder (61 x 186
// dialog units, 92 x 279 pixels at 96 dpi), which shows a picture at its own size. So the
// picture is stretched by the screen's resolution over the one it was drawn for: whole
// multiples pixel by pixel (sharp), others smoothed (no jagged steps in the gradient). A
// picture of half the holder's size (the module's own) is drawn for 48 dpi; any other,
// such as a package's own bitmap of full size, for 96.
HBITMAP scaledForScreen(HBITMAP picture) {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);  // 0 without a screen: not scaled
  BITMAP info;
  HBITMAP result = picture;
  if (GetObjectA(picture, sizeof info, &info) != 0) {
    const int drawnFor =
        info.bmWidth == SIDE_HALF_WIDTH && info.bmHeight == SIDE_HALF_HEIGHT ? 48 : 96;
    if (dpi > drawnFor) {
      // Rounded to the nearest pixel.
      const int width = (info.bmWidth * dpi + drawnFor / 2) / drawnFor;
      const int height = (info.bmHeight * dpi + drawnFor / 2) / drawnFor;
      HDC from = CreateCompatibleDC(screen), to = CreateCompatibleDC(screen);
      HBITMAP scaled = CreateCompatibleBitmap(screen, width, height);
      // A handle that could not be made fails the calls given it, and the picture then
      // stays as it was.
      SelectObject(from, picture);
      SelectObject(to, scaled);
      SetStretchBltMode(to, dpi % drawnFor == 0 ? COLORONCOLOR : HALFTONE);
      SetBrushOrgEx(to, 0, 0, nullptr);
      const bool stretched = scaled != nullptr && StretchBlt(to, 0, 0, width, height, from, 0,
                                                             0, info.bmWidth, info.bmHeight,
                                                             SRCCOPY);
      DeleteDC(from);  // the device contexts let go of both pictures
      DeleteDC(to);
      DeleteObject(stretched ? picture : scaled);
      if (stretched) result = scaled;
    }
  }
  ReleaseDC(nullptr, screen);
  return result;
}

// The answer to /? (switches and exit codes): English, like the switches themselves.
const char helpText[] =
    "-s /s /S  silent\n"
    "-d PATH, /D=PATH (last, blanks allowed)  destination\n"
    "/log=PATH  log file, last line result=N [setup-exit=M]\n"
    "/wait  end with Setup's exit code\n"
    "/currentuser /allusers  install scope\n"
    "Exit codes: 0 success, 1 warning, 2 fatal,\n"
    "3 corrupt, 5 write, 6 open, 8 memory,\n"
    "9 create, 10 program not started,\n"
    "11 unsigned data, 12 Setup not trusted,\n"
    "255 cancelled or elevation declined\n";

// Text for the person who started the run: on the console it was started from when there
// is one (the module has none of its own; AttachConsole exists from Windows XP on), else
// in a box when box is set.
void tell(const char* text, DWORD handle, bool box) {
  using Attach = BOOL(WINAPI*)(DWORD);
  auto attach = reinterpret_cast<Attach>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "AttachConsole")));
  if (attach != nullptr) attach(ATTACH_PARENT_PROCESS);
  HANDLE out = GetStdHandle(handle);
  DWORD written;
  if (out != nullptr && out != INVALID_HANDLE_VALUE &&
      WriteFile(out, text, static_cast<DWORD>(length(text)), &written, nullptr))
    return;
  if (box) MessageBoxA(nullptr, text, "vuksfx", MB_OK);
}

}  // namespace

void runSelfExtractor() {
  resetSfxState();
  resetErrors();
  buildLeadByteTable();
  readCommandLine(GetCommandLineA(), sfx);
  DWORD n = GetModuleFileNameA(nullptr, sfx.modulePath, PathCapacity);
  if (n >= static_cast<DWORD>(PathCapacity)) sfx.modulePath[PathCapacity - 1] = 0;
  SetEnvironmentVariableA("sfxname", sfx.modulePath);
  if (sfx.helpWanted) {
    tell(helpText, STD_OUTPUT_HANDLE, true);
    ExitProcess(ExitSuccess);
  }
  if (sfx.logPath[0] != 0) {
    // A log that was asked for and cannot be written: the run does not start (nobody
    // could learn what it did).
    char error[FormatCapacity + MessageCapacity + 4];
    if (!openLogFile(error)) {
      appendText(error, "\r\n");
      tell(error, STD_ERROR_HANDLE, sfx.silentMode == SilentAsk);
      ExitProcess(ExitCreate);
    }
    logFileLine("Start: %s, command line: %s", sfx.modulePath, GetCommandLineA());
  }
  // A downloaded program passes its download zone on to every file it extracts.
  wchar widePath[PathCapacity];
  n = GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(widePath), PathCapacity);
  loadZoneMarker(sfx.modulePath, n > 0 && n < static_cast<DWORD>(PathCapacity) ? widePath : nullptr);

  sfx.instance = GetModuleHandleA(nullptr);
  HINSTANCE instance = static_cast<HINSTANCE>(sfx.instance);
  sfx.appIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_APP));
  sfx.sideBitmap = scaledForScreen(LoadBitmapA(instance, MAKEINTRESOURCEA(IDB_SIDE)));
  installWin32Actions();
  installModuleHost();
  loadUiLibraries();
  loadTranslations();
  sfx.startViewer = &startViewerStore;
  sfx.licenseViewer = &licenseViewerStore;

  if (DialogBoxParamA(instance, "STARTDLG", nullptr, startDialogProc, 0) == -1) {
    // The dialog could not be made (no desktop to show it on, a damaged resource), so
    // nothing was extracted: a fatal error, and no Setup after it.
    setExitCode(ExitFatal);
    sfx.stopState = StopCancel;
  }

  // After the dialog, whatever ended it.
  sfx.startDialog = nullptr;
  sfx.startViewer = nullptr;
  sfx.licenseViewer = nullptr;
  if (sfx.stopState == StopRunning && sfx.loggedErrors == 0)
    runScript(nullptr, sfx.commentText, StageSetup);
  releaseViewer(&startViewerStore);
  releaseViewer(&licenseViewerStore);
  releaseUiLibraries();
  if (sfx.tempMode) removeTempFolder();
  if (sfx.commentLength > 0) {
    release(sfx.commentText);
    sfx.commentText = nullptr;
  }
  if (sfx.appIcon != nullptr) DestroyIcon(static_cast<HICON>(sfx.appIcon));
  if (sfx.sideBitmap != nullptr) DeleteObject(static_cast<HBITMAP>(sfx.sideBitmap));
  if (exitCode() == ExitSuccess && sfx.stopState != StopRunning) setExitCode(ExitUserBreak);
  // Asked for (/wait, Wait=1): a successful run ends with the code of the Setup it waited
  // for, so that a restart request (3010, 1641) or Setup's failure reaches the caller.
  int code = exitCode();
  if (sfx.waitForSetup && sfx.setupWaited && code == ExitSuccess) code = static_cast<int>(sfx.setupExit);
  exitWithResult(code);
}

}  // namespace vuk
