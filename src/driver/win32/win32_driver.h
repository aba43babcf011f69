// The Windows half of the driver layer: the safe loading of system libraries, the Win32
// table of the script's effects (installWin32Actions), Setup/Presetup programs, the
// signature checks of the module and of its programs, the TempMode folder's creation and
// shell links. The module's dialogs (ui/win32)
// and its run sequence (module/) use it; it uses nothing of them.
#pragma once
#include <windows.h>
#include "support/types.h"

namespace vuk {

// Limits the DLL search to the system folder where the system allows it (call first).
void restrictLibrarySearch();
// Loads a system DLL by its full path in the system folder, never from the start folder.
HMODULE loadSystemLibrary(const char* name);

// Installs the Win32 DriverActions table.
void installWin32Actions();
// Setup/Presetup programs (command: a ScriptLineCapacity buffer, changed in place). One
// that cannot be started is logged with the system's reason and sets exit code 10.
void runProgram(char* command, bool wait);
// Starts file through the shell (with verb, or the default verb when null) and, when wait
// is set, waits for it with the start dialog hidden and logs "kind exit code N" with N in
// code. False when it could not be started (the system's error code is the last error).
bool startProgram(const char* verb, const char* file, const char* parameters, bool wait,
                  const char* kind, u32* code);

// The log file (log_file.cpp). openLogFile opens sfx.logPath (sets sfx.logFile); false
// with the reason in error (FormatCapacity + MessageCapacity bytes). logFileText and
// logFileLine write one line to it only (nothing without a log file); the engine's lines
// reach it through the module's host. exitWithResult writes the last line (result=N, and
// setup-exit=M when a Setup was waited for) and ends the process with code.
bool openLogFile(char* error);
void logFileText(const char* text);
void logFileLine(const char* format, ...);
[[noreturn]] void exitWithResult(int code);
// Before the destination is entered (not in TempMode): /currentuser may turn destination
// (PathCapacity bytes) into the user's own program folder, and a destination this process
// cannot write makes it restart elevated; it then ends with that run's exit code (255 when
// the elevation is declined) and does not return. dialog is hidden meanwhile.
void chooseScope(void* dialog, char* destination);
// The system's text for an error code (out: size bytes), without its line break.
void systemReason(u32 error, char* out, int size);

// The module's own signature (signature_check.cpp): checked before the script runs, its
// line ("Verified publisher: NAME", "Not signed", "The signature is not valid: REASON")
// logged when extraction starts. A file changed after it was signed ends the run
// (ExitUnsignedData).
void checkOwnSignature();
void logOwnSignature();
// SignedSetup: the program file, open so that it cannot be changed or replaced until the
// caller closes the handle (null when it could not be opened). A program without a valid
// signature of the module's signer ends the run (ExitSetupNotTrusted) with the reason.
void* holdTrustedProgram(const char* file);

// The TempMode folder's effects (private_folder.cpp; see driver/temp_folder.h).
bool cryptoRandomBytes(u8* out, int count);
int createPrivateFolder(const char* path);
// The system temporary folder in an ANSI form that names it exactly, else empty.
void exactTempFolder(char* out, int outSize);
u32 itemAttributes(const char* path);
bool onNetworkDrive(const char* path);

// The file-system path of a shell special folder (CSIDL) into out (PathCapacity bytes);
// empty when it cannot be resolved.
void specialFolderPath(char* out, int folderId);
// Writes one shell link file; description, arguments and icon may be empty (none).
bool createShortcut(const char* target, const char* linkFile, const char* description,
                    const char* arguments, const char* iconFile);
// The Shortcut command: its six comma fields become a link (shortcut_fields.h).
void makeShortcut(const char* const fields[6]);

}  // namespace vuk
