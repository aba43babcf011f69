// What the Win32 parts of the module share: the run sequence's operations (start-up,
// comment loading, extraction, the end after a fatal error, message pumping, the system
// version), the safe loading of system libraries, and the Win32 effects of the script.
#pragma once
#include <windows.h>
#include "driver/archive_steps.h"

namespace vuk {

// The main routine; ends the process itself.
[[noreturn]] void runSelfExtractor();

// The end of a fatal run: the log stays readable until the user closes the dialog.
void finishAfterFatal();
// Dispatches at most one waiting window message.
void pumpOneMessage();
// NT major version, 0 on the Windows 95 family.
int windowsVersion();

// Limits the DLL search to the system folder where the system allows it (call first).
void restrictLibrarySearch();
// Loads a system DLL by its full path in the system folder, never from the start folder.
HMODULE loadSystemLibrary(const char* name);

// Installs the Win32 DriverActions table.
void installWin32Actions();
// Setup/Presetup programs (command: a ScriptLineCapacity buffer, changed in place).
void runProgram(char* command, bool wait);
// Deletes a folder with its contents through the shell; true when it is gone.
bool deleteFolderTree(const char* folder);
// The removal of the temporary folder at the end of a TempMode run.
void removeTempFolder();

// The file-system path of a shell special folder (CSIDL) into out (PathCapacity bytes);
// empty when it cannot be resolved.
void specialFolderPath(char* out, int folderId);
// Writes one shell link file; description, arguments and icon may be null (none).
bool createShortcut(const char* target, const char* linkFile, const char* description,
                    const char* arguments, const char* iconFile);
// The Shortcut command: its six comma fields become a link (shortcut_fields.h).
void makeShortcut(const char* const fields[6]);

}  // namespace vuk
