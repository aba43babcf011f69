// DriverActions: the effects of the script and of the destination logic that need the
// operating system or a window (environment, temporary folder, registry memory, dialog
// title and combo box, the TempMode question, programs, deletion, shortcuts). The module
// installs its Win32 table at start-up; tests install one that records the calls. The
// portable driver (command line, script, destination, message table) calls only these.
#pragma once
#include "support/types.h"

namespace vuk {

struct DriverActions {
  // %NAME% references replaced; out holds outSize bytes with the zero (cut when longer).
  void (*expandEnvironment)(const char* text, char* out, int outSize);
  // The system's temporary folder (may lack the final backslash); empty when unknown or
  // when its ANSI form would not name it exactly.
  void (*tempFolder)(char* out, int outSize);
  // count bytes from the system's cryptographic random generator; false when there is
  // none (never a weaker source in its place).
  bool (*randomBytes)(u8* out, int count);
  // Creates the folder in one exclusive step (it must not exist: nothing of that name is
  // ever reused) with an access list of its own that admits only the owner, SYSTEM and
  // the administrators and is inherited by everything inside. A FolderMade value
  // (temp_folder.h).
  int (*createPrivateFolder)(const char* path);
  // The item's attributes (os::Attributes, with AttrReparsePoint for a link itself, not
  // followed); os::InvalidAttributes when it does not exist.
  u32 (*pathAttributes)(const char* path);
  // For a path that begins with a drive letter ("X:\..."): true when that drive is a
  // network drive (not one of this machine).
  bool (*onNetworkDrive)(const char* path);
  // The system program folder ("ProgramFilesDir"); false when it cannot be read.
  bool (*programFilesFolder)(char* out, int outSize);
  // Remembered destinations (per user, "Software\Ombrix SFX", one string per value name).
  bool (*readSavedPath)(const char* valueName, char* out, int outSize);
  void (*writeSavedPath)(const char* valueName, const char* data);
  // Window effects; window is the dialog the pass was given (may be null).
  void (*setWindowTitle)(void* window, const char* title);
  void (*setDestination)(void* window, const char* path);       // combo box text
  void (*addDestinationChoice)(void* window, const char* path);  // combo box list
  bool (*askYesNo)(void* window, const char* question, const char* title);  // true: Yes
  void (*endDialog)(void* window, int result);
  // The work of Setup/Presetup, Delete and Shortcut. command is a 4096-byte buffer that
  // may be changed; fields are the six comma fields of a Shortcut line.
  void (*runProgram)(char* command, bool wait);
  void (*deleteMatching)(const char* mask);
  void (*makeShortcut)(const char* const fields[6]);
};

void setDriverActions(const DriverActions* actions);
const DriverActions& driverActions();

}  // namespace vuk
