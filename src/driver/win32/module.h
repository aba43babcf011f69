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
// Setup/Presetup programs, and the removal of the temporary folder at the end.
void runProgram(char* command, bool wait);
void removeTempFolder();

}  // namespace vuk
