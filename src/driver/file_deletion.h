// The Delete command's work: removing the files and folders in the current folder (the
// destination) that match a name or mask before extraction. Files that cannot be deleted
// (in use) are moved aside to a stand-by name and, on NT-family systems, deleted at the
// next restart. Portable through the platform layer; only the removal of a whole folder
// tree is left to the caller (the shell on Windows).
#pragma once
#include "support/types.h"

namespace vuk {

// Deletes a folder with everything in it; true when it is gone.
using TreeDeleter = bool (*)(const char* folder);

// True for a drive or share root such as "C:\" or "\\server\share" (shorter than four
// characters, or no longer than its root with the backslash).
bool isRootFolder(const char* folder);

// The stand-by name of a file that resists deletion: "<name>.<n>.tmp" with the first n
// from 0 up that does not exist. out holds PathCapacity bytes; false when no such name
// fits.
bool standbyName(const char* name, char* out);

// Deletes what value (a name or mask relative to the current folder; untrusted script
// text) matches. A value that is absolute or climbs out of the current folder is refused.
// With a wildcard value and a root as the current folder, the command stops at the first
// matching folder instead of deleting it.
void deleteMatching(const char* value, TreeDeleter deleteTree);

}  // namespace vuk
