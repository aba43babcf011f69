// The scope and elevation step before the destination is entered (install_scope.h says
// what is decided and why): the facts the decision needs, and the elevated restart, which
// the system's elevation verb starts (with its prompt) and this run waits for.
#include <windows.h>
#include <shlobj.h>

#include "driver/driver_actions.h"
#include "driver/install_scope.h"
#include "driver/sfx_state.h"
#include "platform/platform.h"
#include "driver/win32/win32_driver.h"
#include "support/errors.h"
#include "support/text.h"

namespace vuk {

namespace {

// Whether this process can make files where destination is or will be: a file made and
// removed again in its nearest existing folder.
bool canWriteIn(const char* destination) {
  char folder[PathCapacity];
  copyText(folder, destination);
  for (;;) {
    if (GetFileAttributesA(folder) != INVALID_FILE_ATTRIBUTES) break;
    char* name = namePart(folder);
    if (name == folder) return true;  // nothing there to ask: the run finds out itself
    name[-1] = 0;
  }
  char probe[MAX_PATH + 1];
  return GetTempFileNameA(folder, "vuk", 0, probe) != 0 && DeleteFileA(probe);
}

// True with the administrators' rights, and where the system has no elevation to ask
// for (no token elevation before Windows Vista).
bool isElevated() {
  HANDLE token;
  TOKEN_ELEVATION elevation;
  DWORD n;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return true;
  const BOOL known = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &n);
  CloseHandle(token);
  return !known || elevation.TokenIsElevated != 0;
}

}  // namespace

void chooseScope(void* dialog, char* destination) {
  char programFiles[PathCapacity];
  char userPrograms[PathCapacity + 16];
  char perUser[PathCapacity];
  specialFolderPath(userPrograms, CSIDL_LOCAL_APPDATA);
  appendText(userPrograms, "\\Programs");
  const bool both = driverActions().programFilesFolder(programFiles, PathCapacity) &&
                    userPrograms[0] != '\\' &&
                    perUserDestination(destination, programFiles, userPrograms, perUser);
  const ScopePlan plan = planScope(canWriteIn(destination), isElevated(), sfx.scope, both);
  if (plan.perUser) copyText(destination, perUser);
  if (!plan.restart) return;

  // The same command line (the module's switches as they were read, the silent switch
  // still in the tail) with the chosen destination by its full path (the elevated run
  // may start in another folder); one that would not fit is not cut (it would name
  // another folder or log): the run goes on here.
  char full[PathCapacity];
  if (os::fullPath(destination, full, PathCapacity) != 0) copyText(destination, full);
  if (length(sfx.commandTail) + length(sfx.logPath) + length(destination) > FormatCapacity - 40)
    return;
  char parameters[FormatCapacity + 1];
  formatText(parameters, "%s /log=\"%s\"%s -d \"%s\"", sfx.commandTail, sfx.logPath,
             sfx.waitForSetup ? " /wait" : "", destination);
  logFileLine("Elevated run:%s", parameters);
  u32 code = ExitFatal;
  if (startProgram("runas", sfx.modulePath, parameters, true, "Elevated run", &code))
    exitWithResult(static_cast<int>(code));
  // Declined: the run ends as cancelled. Any other failure: this run goes on and meets the
  // folder it cannot write as it would have.
  if (GetLastError() == ERROR_CANCELLED) {
    logFileLine("Elevation declined");
    exitWithResult(ExitUserBreak);
  }
}

}  // namespace vuk
