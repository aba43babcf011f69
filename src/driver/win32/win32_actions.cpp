// The Win32 table of the script's effects: environment, registry memory of destinations,
// the start dialog's title and combo box and the TempMode question are here; the TempMode
// folder (private_folder.cpp), programs (program_runner.cpp) and shell links
// (shell_links.cpp) have their own files, deletion is portable (driver/file_deletion.h).
#include <windows.h>

#include "driver/driver_actions.h"
#include "driver/file_deletion.h"
#include "driver/script_reader.h"
#include "driver/sfx_state.h"
#include "driver/win32/win32_driver.h"
#include "support/text.h"
#include "resource_ids.h"

namespace vuk {

namespace {

const char SavedPathsKey[] = "Software\\Ombrix SFX";

void expandEnvironment(const char* text, char* out, int outSize) {
  DWORD n = ExpandEnvironmentStringsA(text, out, static_cast<DWORD>(outSize));
  if (n == 0 || n > static_cast<DWORD>(outSize)) {
    // Failed or too long: keep the text itself, cut to the buffer.
    copyLimited(out, text, static_cast<size_t>(outSize - 1));
    out[outSize - 1] = 0;
  }
}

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

// A pass without a window (null) changes none: the system refuses a null window handle,
// so these calls then do nothing.
void setWindowTitle(void* window, const char* title) {
  SetWindowTextA(static_cast<HWND>(window), title);
}

void setDestination(void* window, const char* path) {
  SetDlgItemTextA(static_cast<HWND>(window), IDC_DESTINATION, path);
}

void addDestinationChoice(void* window, const char* path) {
  SendDlgItemMessageA(static_cast<HWND>(window), IDC_DESTINATION, CB_ADDSTRING, 0,
                      reinterpret_cast<LPARAM>(path));
}

bool askYesNo(void* window, const char* question, const char* title) {
  return MessageBoxA(static_cast<HWND>(window), question, title, MB_YESNO | MB_ICONQUESTION) ==
         IDYES;
}

void endDialog(void* window, int result) { EndDialog(static_cast<HWND>(window), result); }

// The Delete command, with its line in the log file.
void deleteLogged(const char* mask) {
  logFileLine("Delete: %s", mask);
  deleteMatching(mask);
}

const DriverActions win32Actions = {
    expandEnvironment,  exactTempFolder, cryptoRandomBytes,    createPrivateFolder,
    itemAttributes,     onNetworkDrive,  programFilesFolder,   readSavedPath,
    writeSavedPath,     setWindowTitle,  setDestination,       addDestinationChoice,
    askYesNo,           endDialog,       runProgram,           deleteLogged,
    makeShortcut};

}  // namespace

void installWin32Actions() { setDriverActions(&win32Actions); }

}  // namespace vuk
