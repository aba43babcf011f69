// The Win32 side of the script's effects: environment, temporary folder, registry memory
// of destinations, the start dialog's title and combo box, the TempMode question, Setup and
// Presetup programs, and the removal of the temporary folder.
//
// Delete and Shortcut are recognised and dispatched here but, for now, do nothing: their
// file work (matching, deferred deletion, shell links) is a later step of the module.
#include <windows.h>
#include <shellapi.h>

#include "driver/driver_actions.h"
#include "driver/program_command.h"
#include "driver/script_reader.h"
#include "driver/sfx_state.h"
#include "driver/win32/module.h"
#include "support/memory.h"
#include "support/text.h"
#include "resource_ids.h"

namespace vuk {

namespace {

const char SavedPathsKey[] = "Software\\Ombrix SFX";

void expandEnvironment(const char* text, char* out, int outSize) {
  DWORD n = ExpandEnvironmentStringsA(text, out, static_cast<DWORD>(outSize));
  if (n == 0 || n > static_cast<DWORD>(outSize)) {
    // Failed or too long: keep the text itself, cut to the buffer.
    int i = 0;
    for (; text[i] != 0 && i < outSize - 1; ++i) out[i] = text[i];
    out[i] = 0;
  }
}

void tempFolder(char* out, int outSize) {
  DWORD n = GetTempPathA(static_cast<DWORD>(outSize), out);
  if (n == 0 || n >= static_cast<DWORD>(outSize)) out[0] = 0;
}

bool pathExists(const char* name) { return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES; }

// A string value of a key; false when missing, not a string, or too long.
bool readString(HKEY root, const char* key, const char* name, char* out, int outSize) {
  HKEY handle;
  if (RegOpenKeyExA(root, key, 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  DWORD size = static_cast<DWORD>(outSize - 1);
  LONG r = RegQueryValueExA(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(out), &size);
  RegCloseKey(handle);
  if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  out[size] = 0;  // stored strings need not be terminated
  return true;
}

bool programFilesFolder(char* out, int outSize) {
  return readString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion",
                    "ProgramFilesDir", out, outSize);
}

bool readSavedPath(const char* valueName, char* out, int outSize) {
  return readString(HKEY_CURRENT_USER, SavedPathsKey, valueName, out, outSize);
}

void writeSavedPath(const char* valueName, const char* data) {
  HKEY handle;
  DWORD disposition;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, SavedPathsKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                      &handle, &disposition) != ERROR_SUCCESS)
    return;
  RegSetValueExA(handle, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                 static_cast<DWORD>(length(data) + 1));
  RegCloseKey(handle);
}

void setWindowTitle(void* window, const char* title) {
  if (window != nullptr) SetWindowTextA(static_cast<HWND>(window), title);
}

void setDestination(void* window, const char* path) {
  if (window != nullptr) SetDlgItemTextA(static_cast<HWND>(window), IDC_DESTINATION, path);
}

void addDestinationChoice(void* window, const char* path) {
  if (window != nullptr)
    SendDlgItemMessageA(static_cast<HWND>(window), IDC_DESTINATION, CB_ADDSTRING, 0,
                        reinterpret_cast<LPARAM>(path));
}

bool askYesNo(void* window, const char* question, const char* title) {
  return MessageBoxA(static_cast<HWND>(window), question, title, MB_YESNO | MB_ICONQUESTION) ==
         IDYES;
}

void endDialog(void* window, int result) {
  if (window != nullptr) EndDialog(static_cast<HWND>(window), result);
}

void runProgramAction(char* command, bool wait) { runProgram(command, wait); }

// Delete: not carried out yet (see the top of this file).
void deleteMatching(const char*) {}
// Shortcut: not created yet (see the top of this file).
void makeShortcut(const char* const[6]) {}

const DriverActions win32Actions = {
    expandEnvironment, tempFolder,     pathExists,        programFilesFolder,
    readSavedPath,     writeSavedPath, setWindowTitle,    setDestination,
    addDestinationChoice, askYesNo,    endDialog,         runProgramAction,
    deleteMatching,    makeShortcut};

bool hasExtension(const char* name, const char* extension) {
  const char* base = findLastChar(name, '\\');
  base = base != nullptr ? base + 1 : name;
  const char* dot = findLastChar(base, '.');
  return dot != nullptr && compareNoCase(dot, extension) == 0;
}

}  // namespace

void installWin32Actions() { setDriverActions(&win32Actions); }

void runProgram(char* command, bool wait) {
  // Arguments given to the self-extractor reach the program after its own.
  appendCommandTail(command, sfx.commandTail);
  ProgramCommand split = splitProgramCommand(command);
  const char* program = split.program;
  const char* parameters = split.parameters;
  const char* verb = hasExtension(program, ".inf") ? "Install" : nullptr;
  char file[PathCapacity];
  if (pathExists(program)) {
    DWORD n = GetFullPathNameA(program, PathCapacity, file, nullptr);
    if (n == 0 || n >= static_cast<DWORD>(PathCapacity)) copyText(file, "");
  } else {
    char withExe[PathCapacity];
    if (length(program) + 5 >= PathCapacity) return;
    copyText(withExe, program);
    appendText(withExe, ".exe");
    if (wait && !pathExists(withExe)) return;
    file[0] = 0;
  }
  if (file[0] == 0) {
    if (length(program) >= PathCapacity) return;
    copyText(file, program);
  }

  SHELLEXECUTEINFOA info;
  fillBytes(&info, 0, sizeof(info));
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_CONNECTNETDRV | SEE_MASK_FLAG_DDEWAIT |
               SEE_MASK_FLAG_NO_UI;
  info.lpVerb = verb;
  info.lpFile = file;
  info.lpParameters = parameters;
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExA(&info)) {
    info.fMask &= ~SEE_MASK_FLAG_NO_UI;
    info.lpFile = program;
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
  if (!hasExtension(program, ".exe")) Sleep(sfx.tempMode && !wait ? 7000 : wait ? 200 : 1000);
}

void removeTempFolder() {
  if (sfx.tempDeclined) return;
  char folder[PathCapacity + 2];
  DWORD n = GetCurrentDirectoryA(PathCapacity, folder);
  if (n == 0 || n >= static_cast<DWORD>(PathCapacity)) return;
  const char* base = findLastChar(folder, '\\');
  base = base != nullptr ? base + 1 : folder;
  if (compareNoCaseLimited(base, sfx.tempPrefix, 6) != 0) return;
  if (!SetCurrentDirectoryA("..")) return;
  folder[length(folder) + 1] = 0;  // the operation takes a list ended by two zeros
  SHFILEOPSTRUCTA op;
  fillBytes(&op, 0, sizeof(op));
  op.wFunc = FO_DELETE;
  op.pFrom = folder;
  op.fFlags = FOF_NOCONFIRMATION | FOF_SILENT;
  SHFileOperationA(&op);
}

}  // namespace vuk
