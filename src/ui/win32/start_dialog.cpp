// The start dialog STARTDLG: the side picture, the text or help, the destination, the
// progress bar, Install and Cancel. Its initialisation reads the comment and runs the
// first script passes; extraction runs inside its Install handler. Its information window
// becomes the log (plain lines, error lines bold red) at the first line written.
#include <windows.h>
#include <richedit.h>
#include <commctrl.h>

#include "driver/archive_steps.h"
#include "driver/destination.h"
#include "driver/script.h"
#include "driver/sfx_state.h"
#include "driver/temp_folder.h"
#include "driver/win32/win32_driver.h"
#include "extract/output_files.h"
#include "platform/platform.h"
#include "support/errors.h"
#include "support/host.h"
#include "support/memory.h"
#include "support/messages.h"
#include "support/text.h"
#include "ui/number_format.h"
#include "ui/win32/module_ui.h"
#include "resource_ids.h"

namespace vuk {

namespace {

constexpr COLORREF ErrorColour = RGB(160, 0, 0);
constexpr DWORD RichEditStyle = 0x50A10844;  // child, visible, vscroll, border, tabstop,
                                             // multi-line, auto vscroll, read-only
constexpr int LogTextLimit = 0x400000;

HWND startDialogWindow() { return static_cast<HWND>(sfx.startDialog); }

void enableItem(HWND dialog, int item, bool enable) {
  EnableWindow(GetDlgItem(dialog, item), enable);
}

void applyFormat(HWND info, bool error, bool on) {
  CHARFORMATA format;
  fillBytes(&format, 0, sizeof(format));
  format.cbSize = sizeof(format);
  SendMessageA(info, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
  format.dwMask = CFM_BOLD;
  if (error) {
    format.dwMask = CFM_BOLD | CFM_COLOR;
    if (on) {
      format.dwEffects = (format.dwEffects | CFE_BOLD) & ~CFE_AUTOCOLOR;
      format.crTextColor = ErrorColour;
    } else {
      format.dwEffects = (format.dwEffects | CFE_AUTOCOLOR) & ~CFE_BOLD;
    }
  }
  SendMessageA(info, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
}

void moveToEnd(HWND info) { SendMessageA(info, EM_SETSEL, 100000000, 100000000); }

void clearInfo(HWND info) {
  SendMessageA(info, EM_SETSEL, 0, -1);
  SendMessageA(info, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
}

// One line of the log in the information window, and in the log file (every line the
// engine logs passes here, also after the dialog has gone). A fully silent run keeps only
// the error lines in its hidden window (shown should the run stop on a fatal error): the
// others, one or more per file, would cost time and memory for nobody to read.
void writeLogLine(const char* text, bool error) {
  logFileText(text);
  HWND dialog = startDialogWindow();
  if (dialog == nullptr || (sfx.silentMode == SilentFull && !error)) return;
  HWND info = GetDlgItem(dialog, IDC_INFO);
  if (info == nullptr) return;
  if (!sfx.logStarted) {
    closeViewerWindow(sfx.startViewer);
    ShowWindow(info, SW_SHOW);
    clearInfo(info);
    sfx.logStarted = true;
  }
  moveToEnd(info);
  applyFormat(info, error, true);
  SendMessageA(info, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
  moveToEnd(info);
  if (error) applyFormat(info, true, false);
  SendMessageA(info, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("\r\n"));
}

// The information window becomes a rich-text control so error lines can be coloured;
// when that fails the plain control stays and lines are unformatted.
void replaceInfoWithRichText(HWND dialog) {
  HWND plain = GetDlgItem(dialog, IDC_INFO);
  if (plain == nullptr) return;
  RECT r;
  GetWindowRect(plain, &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  SetWindowLongPtrA(plain, GWLP_ID, 0);
  HWND rich = CreateWindowExA(0, "RichEdit", "", RichEditStyle, r.left, r.top,
                              r.right - r.left + 1, r.bottom - r.top + 1, dialog,
                              reinterpret_cast<HMENU>(IDC_INFO),
                              static_cast<HINSTANCE>(sfx.instance), nullptr);
  if (rich == nullptr) {
    SetWindowLongPtrA(plain, GWLP_ID, IDC_INFO);
    return;
  }
  SetWindowPos(rich, plain, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOOWNERZORDER);
  DestroyWindow(plain);
  SendMessageA(rich, WM_SETFONT, SendMessageA(dialog, WM_GETFONT, 0, 0), 0);
  SendMessageA(rich, EM_EXLIMITTEXT, 0, LogTextLimit);
}

void showInStartViewer(HWND dialog, const char* text) {
  showInViewer(sfx.startViewer, static_cast<HINSTANCE>(sfx.instance), dialog, IDC_INFO, text);
}

void showHelpText(HWND dialog) {
  if (sfx.silentMode != SilentAsk) return;
  char help[6 * MessageCapacity + 8];
  help[0] = 0;
  for (int id = MsgHelp1; id <= MsgHelp6; ++id) {
    appendText(help, " ");
    appendText(help, messageText(id));
  }
  showInStartViewer(dialog, help);
}

// Returns whether the focus was placed here (a silent extraction that ended with errors
// leaves it on Close); otherwise the dialog gives the first control the focus.
bool initStartDialog(HWND dialog) {
  sfx.startDialog = sfx.messageOwner = dialog;
  if (sfx.appIcon != nullptr)
    SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(sfx.appIcon));
  if (sfx.sideBitmap != nullptr)
    SendDlgItemMessageA(dialog, IDC_SIDE_BITMAP, STM_SETIMAGE, IMAGE_BITMAP,
                        reinterpret_cast<LPARAM>(sfx.sideBitmap));
  replaceInfoWithRichText(dialog);

  char folder[PathCapacity];
  DWORD n = GetCurrentDirectoryA(PathCapacity, folder);
  if (n == 0 || n >= static_cast<DWORD>(PathCapacity)) folder[0] = 0;
  SetDlgItemTextA(dialog, IDC_DESTINATION, folder);
  enablePathCompletion(GetDlgItem(dialog, IDC_DESTINATION));

  sfx.logStarted = false;
  loadComment(sfx.modulePath);
  // Before the script acts: a package changed after it was signed ends here.
  checkOwnSignature();
  if (sfx.commentLength > 0) {
    runScript(dialog, sfx.commentText, StageScan);
    if (sfx.licensePresent && sfx.tempMode && os::windowsVersion() == 0)
      sfx.licenseViewer->noBrowser = true;
  }
  if (!sfx.logStarted) showHelpText(dialog);
  if (sfx.commentLength > 0) {
    runScript(dialog, sfx.commentText, StageDisplay);
    if (sfx.displayText != nullptr && sfx.silentMode == SilentAsk) {
      showInStartViewer(dialog, sfx.displayText);
      release(sfx.displayText);
      sfx.displayText = nullptr;
    }
    if (sfx.silentMode != SilentFull && runLicenseDialog(dialog) == 0) {
      raiseStopState(StopCancel);
      EndDialog(dialog, 1);
      return true;
    }
    runScript(dialog, sfx.commentText, StageTemp);
  }
  // The destination switch takes the place of the script's and the remembered path (a
  // temporary folder stays the run's own).
  if (sfx.destination[0] != 0 && !sfx.tempMode)
    SetDlgItemTextA(dialog, IDC_DESTINATION, sfx.destination);
  if (sfx.silentMode == SilentAutomatic || sfx.tempMode) enableItem(dialog, IDC_DESTINATION, false);
  if (sfx.tempMode) enableItem(dialog, IDC_BROWSE, false);
  if (sfx.silentMode != SilentAsk && sfx.stopState == StopRunning) {
    if (sfx.silentMode == SilentFull)
      SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    else
      PostMessageA(dialog, WM_COMMAND, IDOK, 0);
  }
  if (sfx.fatalStop) SetDlgItemTextA(dialog, IDOK, messageText(MsgClose));
  return sfx.closeMode != 0;
}

void onInstall(HWND dialog) {
  char destination[PathCapacity];
  GetDlgItemTextA(dialog, IDC_DESTINATION, destination, PathCapacity);
  if (sfx.closeMode) {
    if (sfx.fatalStop) sfx.stopState = StopClosing;
    EndDialog(dialog, 1);
    return;
  }
  HWND info = GetDlgItem(dialog, IDC_INFO);
  if (sfx.loggedErrors == 0) clearInfo(info);
  logOwnSignature();
  SetFocus(info);
  // In TempMode the destination is exactly the folder this run created (whatever the
  // combo box says), entered only while it is still that plain folder.
  bool entered;
  if (sfx.tempMode) {
    entered = enterTempFolder();
  } else {
    chooseScope(dialog, destination);
    makePath(destination, nullptr, false);
    entered = SetCurrentDirectoryA(destination) != 0;
  }
  if (!entered) {
    char text[FormatCapacity + 1];
    formatText(text, "\"%s\"\n%s", destination, messageText(MsgFolderNotAccessible));
    setExitCode(ExitWarning);
    logFileText(text);
    if (!unattended()) MessageBoxA(dialog, text, messageText(MsgError), MB_ICONEXCLAMATION);
    ++sfx.loggedErrors;
    EndDialog(dialog, 0);
    return;
  }
  // A temporary folder is gone after the run: not worth remembering.
  if (!sfx.tempMode) rememberDestination(destination);
  logFileLine("Destination: %s", sfx.tempMode ? sfx.tempFolder : destination);
  sfx.extracting = 1;
  enableItem(dialog, IDC_BROWSE, false);
  enableItem(dialog, IDC_DESTINATION, false);
  enableItem(dialog, IDOK, false);
  runScript(dialog, sfx.commentText, StagePresetup);
  // A Presetup that could not start stops the run before anything is changed.
  if (exitCode() != ExitProgramFailed) {
    runScript(dialog, sfx.commentText, StageDelete);
    extractAll(sfx.modulePath);
    runScript(dialog, sfx.commentText, StageShortcuts);
  }
  // SignedSetup: Setup's programs are checked while the log is still on screen; one that
  // would be refused ends the run here, where the user sees why.
  if (sfx.signedSetup && sfx.loggedErrors == 0 && sfx.stopState == StopRunning) {
    sfx.checkingPrograms = true;
    runScript(dialog, sfx.commentText, StageSetup);
    sfx.checkingPrograms = false;
  }
  enableItem(dialog, IDOK, true);
  sfx.extracting = 0;
  // Unattended, the log file holds the errors and nobody is there to press Close.
  if (sfx.loggedErrors > 0 && !unattended()) {
    sfx.closeMode = 1;
    SetDlgItemTextA(dialog, IDOK, messageText(MsgClose));
    int code = exitCode();
    int id = code == ExitCreate ? MsgFilesNotCreated
           : code == ExitCorrupt ? MsgFilesCorrupt : MsgErrorsEncountered;
    MessageBoxA(dialog, messageText(id), messageText(MsgError), MB_ICONEXCLAMATION);
    // Focus on Close: giving it back to the log would show the whole log selected.
    moveToEnd(info);
    SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDOK)), TRUE);
  } else {
    EndDialog(dialog, 1);
  }
}

void onCancel(HWND dialog) {
  if (sfx.extracting) raiseStopState(StopCancel);
  if (!(sfx.extracting && sfx.loggedErrors > 0)) {
    sfx.stopState = StopClosing;
    EndDialog(dialog, 0);
  }
}

void onBrowse(HWND dialog) {
  char path[PathCapacity];
  if (browseForFolder(dialog, messageText(MsgSelectDestination), path))
    SetDlgItemTextA(dialog, IDC_DESTINATION, path);
}

// --- the host: how the engine reports and asks through this dialog

void hostLogLine(const char* text, bool isError) {
  if (isError) ++sfx.loggedErrors;
  writeLogLine(text, isError);
}

bool hostReportFileStart(const char* name, bool skipped) {
  char line[FormatCapacity + 1];
  formatText(line, messageText(skipped ? MsgSkipping : MsgExtracting), name);
  writeLogLine(line, false);
  pumpOneMessage();
  return sfx.stopState == StopRunning;
}

// Called after every read of packed data: the bar moves only when its percent changes
// (the pump runs from the read's poll).
void hostShowProgress(u64 total, u64 done, u64, u64) {
  static u32 shownPercent;  // (0 is where the bar starts)
  const u32 percent = progressPercent(done, total);
  if (percent != shownPercent) {
    shownPercent = percent;
    // (no dialog, no bar: the message then goes nowhere)
    SendDlgItemMessageA(startDialogWindow(), IDC_PROGRESS, PBM_SETPOS, percent, 0);
  }
}

bool hostAskRetryWrite(const char*, const char* text) {
  if (unattended()) return false;  // the write error is reported and ends the run
  DWORD lastError = GetLastError();
  int answer = MessageBoxA(static_cast<HWND>(sfx.messageOwner), text, messageText(MsgError),
                           MB_RETRYCANCEL | MB_ICONWARNING);
  SetLastError(lastError);
  return answer == IDRETRY;
}

StopState hostStopState() { return sfx.stopState; }

// The end of a fatal run: the log stays readable until the user closes the dialog.
void hostFinishAfterFatal() {
  HWND dialog = startDialogWindow();
  sfx.closeMode = 1;
  sfx.extracting = 0;
  sfx.fatalStop = 1;
  if (dialog != nullptr) {
    SetDlgItemTextA(dialog, IDOK, messageText(MsgClose));
    // A stop during extraction finds Install disabled: Close must be pressable.
    enableItem(dialog, IDOK, true);
    ShowWindow(dialog, SW_SHOWNORMAL);
    // Nothing to read: Close at once.
    if (sfx.commentLength == 0 && !sfx.logStarted) SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    // Wait for Close or Cancel without spinning: GetMessageA sleeps while the queue is
    // empty. The keys go through the dialog manager (Enter closes, as in the dialog's own
    // loop).
    // Unattended: nobody reads it, the run ends by itself.
    MSG msg;
    while (!unattended() && sfx.stopState != StopClosing && IsWindow(dialog) &&
           GetMessageA(&msg, nullptr, 0, 0) > 0) {
      if (IsDialogMessageA(dialog, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  if (sfx.tempMode) removeTempFolder();
}

[[noreturn]] void hostExitProcess(int code) { exitWithResult(code); }

const Host moduleHost = {hostLogLine,    hostReportFileStart, hostShowProgress,
                         askPassword,    askNextVolume,       askReplace,
                         hostAskRetryWrite, pumpOneMessage,   hostStopState,
                         hostFinishAfterFatal, hostExitProcess};

// A refusal the user corrected (a wrong volume, then the right one) is no error of the
// run: its red line stays, but it no longer keeps the dialog open or suppresses Setup.
void withdrawLoggedErrors(int count) {
  sfx.loggedErrors = sfx.loggedErrors > count ? sfx.loggedErrors - count : 0;
}

}  // namespace

void installModuleHost() {
  setHost(&moduleHost);
  setErrorLineWithdrawal(withdrawLoggedErrors);
}

INT_PTR CALLBACK startDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  dialogCommonSetup(dialog, message, "STARTDLG");
  switch (message) {
    case WM_INITDIALOG:
      return initStartDialog(dialog) ? FALSE : TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          onInstall(dialog);
          return TRUE;
        case IDCANCEL:
          onCancel(dialog);
          return TRUE;
        case IDC_BROWSE:
          onBrowse(dialog);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace vuk
