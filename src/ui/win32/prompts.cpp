// The prompt dialogs: password (asked once per run), next volume with a file picker,
// replace an existing file (icons, sizes, times, six answers), rename, and the license.
#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>

#include "driver/script.h"
#include "driver/sfx_state.h"
#include "driver/win32/win32_driver.h"
#include "support/errors.h"
#include "support/memory.h"
#include "support/messages.h"
#include "support/text.h"
#include "ui/number_format.h"
#include "ui/win32/module_ui.h"
#include "resource_ids.h"

namespace vuk {

namespace {

HWND owner() { return static_cast<HWND>(sfx.startDialog); }
HINSTANCE instance() { return static_cast<HINSTANCE>(sfx.instance); }

constexpr int RenameCapacity = 80;  // the rename field takes at most 79 characters

// Values shown by the replace dialog for the new file.
struct ReplaceInfo {
  const char* name;
  u32 dosTime;
  u64 size;
};

// The prompts that ask for one line of text (the password, the next volume, a new name):
// the dialog shows a name, and OK reads the answer back from an edit field.
struct TextPrompt {
  const char* templateName;
  short showItems[2];  // the items that show the name (0: no item)
  short answerItem;    // the edit field OK reads
  short capacity;      // bytes of the answer, the terminating zero included
  bool offersBrowse;   // IDC_VOLUME_BROWSE picks a file for the answer
};
const TextPrompt PasswordPrompt = {"GETPASSWORD1", {IDC_PASSWORD_NAME, 0}, IDC_PASSWORD,
                                   PasswordCapacity, false};
const TextPrompt NextVolumePrompt = {"ASKNEXTVOL", {IDC_VOLUME_NAME, 0}, IDC_VOLUME_NAME,
                                     PathCapacity, true};
const TextPrompt RenamePrompt = {"RENAMEDLG", {IDC_OLD_NAME, IDC_NEW_NAME}, IDC_NEW_NAME,
                                 RenameCapacity, false};

// The open prompt (one at a time), its name and its answer's buffer; set before its
// dialog exists, since the common set-up runs for messages that come before
// WM_INITDIALOG.
const TextPrompt* openPrompt = nullptr;
const char* promptName = nullptr;
char* promptAnswer = nullptr;

INT_PTR CALLBACK textPromptProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  const TextPrompt& prompt = *openPrompt;
  dialogCommonSetup(dialog, message, prompt.templateName);
  if (message == WM_INITDIALOG) {
    for (int item : prompt.showItems)
      if (item != 0) SetDlgItemTextA(dialog, item, promptName);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK:
      GetDlgItemTextA(dialog, prompt.answerItem, promptAnswer, prompt.capacity);
      // The edit control keeps its own copy (of a password, say): empty it before the
      // dialog goes.
      SetDlgItemTextA(dialog, prompt.answerItem, "");
      EndDialog(dialog, 1);
      return TRUE;
    case IDCANCEL:
      EndDialog(dialog, 0);
      return TRUE;
    case IDC_VOLUME_BROWSE: {
      // (The rename prompt's edit field has the same id and notifies changes.)
      if (!prompt.offersBrowse || HIWORD(wParam) != BN_CLICKED) return FALSE;
      if (browseForFile(dialog, messageText(MsgNextVolume), promptAnswer))
        SetDlgItemTextA(dialog, IDC_VOLUME_NAME, promptAnswer);
      return TRUE;
    }
  }
  return FALSE;
}

INT_PTR runPrompt(const char* templateName, HWND parent, DLGPROC procedure, const void* parameter) {
  return DialogBoxParamA(instance(), templateName, parent, procedure,
                         reinterpret_cast<LPARAM>(parameter));
}

bool askText(const TextPrompt& prompt, const char* name, char* answer) {
  openPrompt = &prompt;
  promptName = name;
  promptAnswer = answer;
  return runPrompt(prompt.templateName, owner(), textPromptProc, nullptr) == 1;
}

// "modified on <date> <time>" of a file time in local time.
void showTime(HWND dialog, int item, const FILETIME& local) {
  SYSTEMTIME time;
  if (!FileTimeToSystemTime(&local, &time)) return;
  char date[64], clock[64], text[FormatCapacity + 1];
  if (GetDateFormatA(LOCALE_USER_DEFAULT, 0, &time, nullptr, date, sizeof(date)) == 0) date[0] = 0;
  if (GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr, clock, sizeof(clock)) == 0)
    clock[0] = 0;
  formatText(text, "%s %s %s", messageText(MsgModifiedOn), date, clock);
  SetDlgItemTextA(dialog, item, text);
}

void showSize(HWND dialog, int item, u64 size) {
  char number[32], text[FormatCapacity + 1];
  formatSize(size, number);
  formatText(text, "%s %s", number, messageText(MsgBytes));
  SetDlgItemTextA(dialog, item, text);
}

void initReplaceDialog(HWND dialog, const ReplaceInfo& info) {
  char name[PathCapacity];
  copyLimited(name, info.name, PathCapacity - 1);
  name[PathCapacity - 1] = 0;
  for (char* p = name; *p != 0; p = const_cast<char*>(nextChar(p)))
    if (*p == '/') *p = '\\';
  SetDlgItemTextA(dialog, IDC_REPLACE_NAME, name);

  SHFILEINFOA shell;
  shell.hIcon = nullptr;
  SHGetFileInfoA(name, 0, &shell, sizeof(shell), SHGFI_ICON);
  // The existing file and the new one show the same icon (none when the shell has none).
  static_assert(IDC_NEW_ICON == IDC_OLD_ICON + 1, "the icon items follow each other");
  for (int item = IDC_OLD_ICON; item <= IDC_NEW_ICON; ++item)
    SendDlgItemMessageA(dialog, item, STM_SETICON, reinterpret_cast<WPARAM>(shell.hIcon), 0);

  bool existingIsFolder = false;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(name, &found);
  if (search != INVALID_HANDLE_VALUE) {
    FindClose(search);
    FILETIME local;
    if (FileTimeToLocalFileTime(&found.ftLastWriteTime, &local))
      showTime(dialog, IDC_OLD_TIME, local);
    existingIsFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!existingIsFolder)
      showSize(dialog, IDC_OLD_SIZE,
               (static_cast<u64>(found.nFileSizeHigh) << 32) | found.nFileSizeLow);
  }

  // MS-DOS times are local already: no conversion from UTC.
  FILETIME fileTime;
  if (DosDateTimeToFileTime(static_cast<WORD>(info.dosTime >> 16),
                            static_cast<WORD>(info.dosTime & 0xFFFF), &fileTime))
    showTime(dialog, IDC_NEW_TIME, fileTime);
  if (!(existingIsFolder && info.size == 0)) showSize(dialog, IDC_NEW_SIZE, info.size);
}

// The replace dialog's answers, as its result (0 is the dialog's failure).
enum ReplaceChoice : char {
  ChoiceYes = 1, ChoiceNo, ChoiceYesToAll, ChoiceRename, ChoiceCancel, ChoiceNoToAll
};

INT_PTR CALLBACK replaceProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  dialogCommonSetup(dialog, message, "REPLACEFILEDLG");
  switch (message) {
    case WM_INITDIALOG:
      initReplaceDialog(dialog, *reinterpret_cast<const ReplaceInfo*>(lParam));
      return TRUE;
    case WM_COMMAND: {
      // The answer of each button, IDC_REPLACE_YES to IDC_REPLACE_CANCEL (Cancel is also
      // the dialog's own cancel).
      static const char answers[] = {ChoiceYes,      ChoiceNo,      ChoiceRename,
                                     ChoiceYesToAll, ChoiceNoToAll, ChoiceCancel};
      static_assert(IDC_REPLACE_CANCEL - IDC_REPLACE_YES + 1 == sizeof(answers), "one per button");
      const unsigned button = LOWORD(wParam) - IDC_REPLACE_YES;
      int result;
      if (LOWORD(wParam) == IDCANCEL)
        result = ChoiceCancel;
      else if (button < sizeof(answers))
        result = answers[button];
      else
        return FALSE;
      // Both icon items show the same icon: destroy it once.
      HICON icon = reinterpret_cast<HICON>(
          SendDlgItemMessageA(dialog, IDC_OLD_ICON, STM_GETICON, 0, 0));
      if (icon != nullptr) DestroyIcon(icon);
      EndDialog(dialog, result);
      return TRUE;
    }
  }
  return FALSE;
}

INT_PTR CALLBACK licenseProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  dialogCommonSetup(dialog, message, "LICENSEDLG");
  switch (message) {
    case WM_INITDIALOG:
      if (sfx.sideBitmap != nullptr)
        SendDlgItemMessageA(dialog, IDC_LICENSE_BITMAP, STM_SETIMAGE, IMAGE_BITMAP,
                            reinterpret_cast<LPARAM>(sfx.sideBitmap));
      runScript(dialog, sfx.commentText, StageLicense);
      if (sfx.licenseText == nullptr) {
        EndDialog(dialog, 1);  // no license: accepted without being shown
        return TRUE;
      }
      showInViewer(sfx.licenseViewer, instance(), dialog, IDC_LICENSE_TEXT,
                   sfx.licenseText);
      release(sfx.licenseText);
      sfx.licenseText = nullptr;
      // Focus on Accept, so the text is not shown all selected.
      SetFocus(GetDlgItem(dialog, IDOK));
      return FALSE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, LOWORD(wParam) == IDOK ? 1 : 0);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

bool askPassword(PasswordKind, const char* name, char* password, int size) {
  if (sfx.password[0] == 0 && unattended()) {
    // Nobody can type it: the run fails.
    logFileLine("%s: no password given", name);
    fatalExit(ExitFatal);
  }
  if (sfx.password[0] == 0) {
    if (!askText(PasswordPrompt, name, sfx.password)) {
      SecureZeroMemory(sfx.password, sizeof(sfx.password));
      if (size > 0) password[0] = 0;
      raiseStopState(StopCancel);
      return false;
    }
  }
  if (size <= 0) return false;
  copyLimited(password, sfx.password, static_cast<size_t>(size - 1));
  password[size - 1] = 0;
  return password[0] != 0;
}

bool askNextVolume(char* volumeName) {
  if (unattended()) {
    logFileLine("%s: volume missing", volumeName);
    return false;
  }
  return askText(NextVolumePrompt, volumeName, volumeName);
}

ReplaceAnswer askReplace(char* name, u32 dosTime, u64 size) {
  ReplaceInfo info = {name, dosTime, size};
  for (;;) {
    int result;
    // The Overwrite mode answers; unattended, without one, the file stays.
    if (sfx.replaceAll)
      result = ChoiceYes;
    else if (sfx.skipAll || unattended())
      result = ChoiceNo;
    else
      result = static_cast<int>(runPrompt("REPLACEFILEDLG", owner(), replaceProc, &info));
    if (result == ChoiceYes || result == ChoiceNo)
      logFileLine("%s exists: %s", name, result == ChoiceYes ? "replaced" : "kept");
    switch (result) {
      case ChoiceYesToAll:
        sfx.replaceAll = 1;
        [[fallthrough]];
      case ChoiceYes:
        SetFileAttributesA(name, 0);
        return ReplaceYes;
      case ChoiceNo:
        return ReplaceNo;
      case ChoiceRename:
        if (askText(RenamePrompt, name, name))
          return ReplaceRename;
        continue;  // rename cancelled: ask again
      case ChoiceCancel:
        raiseStopState(StopCancel);
        return ReplaceCancel;
      case ChoiceNoToAll:
        sfx.skipAll = 1;
        return ReplaceNo;
      default:
        return ReplaceNone;
    }
  }
}

INT_PTR runLicenseDialog(HWND parent) {
  return runPrompt("LICENSEDLG", parent, licenseProc, nullptr);
}

bool browseForFile(HWND parent, const char* title, char* fileName) {
  const char* slash = findLastCharDbcs(fileName, '\\');
  const char* filterName = slash != nullptr ? slash + 1 : fileName;
  // Filter list: "name\0name\0All files\0*\0\0" (without a name: from "All files" on).
  char filter[2 * PathCapacity + MessageCapacity + 8];
  const char* parts[] = {filterName, filterName, messageText(MsgAllFiles), "*"};
  char* end = filter;
  for (int i = filterName[0] != 0 ? 0 : 2; i < 4; ++i) end = copyText(end, parts[i]) + 1;
  *end = 0;

  OPENFILENAMEA open;
  fillBytes(&open, 0, sizeof(open));
  // The original structure, understood by every system: 76 bytes in the 32-bit module
  // (a fixed 76 would be refused by the 64-bit build, whose pointers are wider).
  open.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
  open.hwndOwner = parent;
  open.hInstance = instance();
  open.lpstrFilter = filter;
  open.lpstrFile = fileName;
  open.nMaxFile = PathCapacity;
  open.lpstrTitle = title;
  open.Flags = 0x1080C;  // hide read-only, keep the current folder, path must exist,
                         // no creation test
  char folder[PathCapacity];
  for (int attempt = 0; attempt < 2; ++attempt) {
    // A name without a folder part is looked for in the current folder.
    const DWORD n = slash == nullptr ? GetCurrentDirectoryA(PathCapacity, folder) : 0;
    open.lpstrInitialDir = n - 1 < static_cast<DWORD>(PathCapacity - 1) ? folder : nullptr;
    if (GetOpenFileNameA(&open)) return true;
    if (CommDlgExtendedError() != FNERR_INVALIDFILENAME) return false;
    fileName[0] = 0;  // once more with no name, which has no folder part
    slash = nullptr;
  }
  return false;
}

void formatSize(u64 value, char* out) {
  static char separator = 0;
  static bool known = false;
  if (!known) {
    char text[8];
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, text, sizeof(text)) > 0)
      separator = text[0];
    known = true;
  }
  formatNumber(value, separator, out);
}

}  // namespace vuk
