// Destination computation and its registry memory (the registry itself is reached through
// DriverActions).
#include "driver/destination.h"
#include "driver/driver_actions.h"
#include "driver/sfx_state.h"
#include "extract/paths.h"
#include "platform/platform.h"
#include "support/text.h"

namespace vuk {

namespace {
// Appends text to out, which must already end in a zero, and stops at PathCapacity - 1 characters
// so a zero always fits; anything longer is dropped without notice.
void appendLimited(char* out, const char* text) {
  size_t n = length(out);
  while (*text != 0 && n < PathCapacity - 1) out[n++] = *text++;
  out[n] = 0;
}
}  // namespace

void defaultDestination(const char* value, const char* programFiles, char* out) {
  out[0] = 0;
  // ".\x" only loses its prefix and stays relative to the start folder: ".\App" gives "App".
  if (value[0] == '.' && value[1] == '\\') {
    value += 2;
  } else if (value[0] != '\\' && (value[0] == 0 || value[1] != ':')) {
    appendLimited(out, programFiles);
    size_t n = length(out);
    // A backslash is added only between a non-empty programFiles and value, so an empty
    // programFiles leaves value as it is.
    if (n > 0 && out[n - 1] != '\\') appendLimited(out, "\\");
  }
  appendLimited(out, value);
}

void savedPathValueName(const char* defaultPath, char* out) {
  int n = 0;
  // Bounded by PathCapacity - 1, so a longer default path is cut; "C:\App" becomes "C%%App".
  for (; defaultPath[n] != 0 && n < PathCapacity - 1; ++n) {
    char c = defaultPath[n];
    out[n] = (c == ':' || c == '\\' || c == '/') ? '%' : c;
  }
  out[n] = 0;
}

bool usableRememberedFolder(const char* path, bool silent) {
  const DriverActions& actions = driverActions();
  const u32 attributes = actions.pathAttributes(path);
  if (attributes == os::InvalidAttributes || (attributes & os::AttrFolder) == 0 ||
      (attributes & os::AttrReparsePoint) != 0)
    return false;
  // A dialog run shows the destination to the user, so any existing folder that is not a reparse
  // point is enough.
  if (!silent) return true;
  // "X:\..." on a drive of this machine.
  return isDriveLetterPath(path) && isSeparator(path[2]) && !actions.onNetworkDrive(path);
}

void recallDestination(char* path) {
  if (!sfx.savePathEnabled) return;
  char valueName[PathCapacity];
  char saved[PathCapacity];
  savedPathValueName(path, valueName);
  if (driverActions().readSavedPath(valueName, saved, PathCapacity)) {
    // The read may fill the buffer without a zero, so one is forced at its end.
    saved[PathCapacity - 1] = 0;
    if (usableRememberedFolder(saved, sfx.silentMode != SilentAsk)) copyText(path, saved);
  }
}

void rememberDestination(const char* destination) {
  if (!sfx.savePathEnabled || sfx.defaultPath[0] == 0) return;
  char valueName[PathCapacity];
  savedPathValueName(sfx.defaultPath, valueName);
  driverActions().writeSavedPath(valueName, destination);
}

void applyPathCommand(void* window, const char* value) {
  char programFiles[PathCapacity];
  // When the program folder cannot be read, programFiles is empty and a relative Path value stays
  // relative.
  if (!driverActions().programFilesFolder(programFiles, PathCapacity)) programFiles[0] = 0;
  char path[PathCapacity];
  defaultDestination(value, programFiles, path);
  // The default is kept before recall replaces path, because rememberDestination stores the
  // destination under sfx.defaultPath.
  copyText(sfx.defaultPath, path);
  recallDestination(path);
  const DriverActions& actions = driverActions();
  actions.setDestination(window, path);
  actions.addDestinationChoice(window, sfx.defaultPath);
  // sameText gives non-zero for differing texts, so a remembered destination is added as a second
  // choice only when it differs from the default.
  if (sameText(path, sfx.defaultPath) != 0) actions.addDestinationChoice(window, path);
}

}  // namespace vuk
