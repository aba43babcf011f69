// The destination folder: the Path command's default (under the system program folder
// unless given otherwise), the destination remembered per default path when SavePath is
// on, and the name of the value it is remembered under.
#pragma once
#include "support/types.h"

namespace vuk {

// The default destination for a Path value (already expanded): ".\x" is x relative to the
// start folder; "\x" or "C:..." stays as it is; anything else goes under programFiles
// (which may be empty). out holds PathCapacity bytes; a longer result is cut.
void defaultDestination(const char* value, const char* programFiles, char* out);

// The registry value name for a default path: ':', '\' and '/' become '%'. out holds
// PathCapacity bytes.
void savedPathValueName(const char* defaultPath, char* out);

// The Path command: computes sfx.defaultPath, applies a remembered destination, and fills
// the destination combo box of window.
void applyPathCommand(void* window, const char* value);

// Whether a destination remembered in the registry may replace the default: it must
// still be a folder, and not a reparse point (a junction put in its place would carry the
// extraction elsewhere). In a silent run, where nobody sees the destination, it must also
// be a folder the user could have chosen in the dialog: an absolute path on a drive
// letter of this machine, not a share or a network drive. The registry value is only as
// trustworthy as the user's own registry, which other programs of the user can write.
bool usableRememberedFolder(const char* path, bool silent);

// Replaces path (PathCapacity bytes) with the destination remembered for it, if any, only
// when SavePath is on and usableRememberedFolder accepts it.
void recallDestination(char* path);

// Remembers destination under sfx.defaultPath when SavePath is on.
void rememberDestination(const char* destination);

}  // namespace vuk
