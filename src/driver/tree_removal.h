// Removing whatever a name stands for in a folder that the script or the system may have
// prepared (the destination of the Delete command, the temporary folder at the end of a
// TempMode run): a file, or a folder with everything in it, without ever passing through
// a link. A reparse point (junction, symbolic link, mount point; a symbolic link on POSIX)
// is removed itself and what it points to is left alone, at the top and at every level
// below. Names are used in UTF-16 wherever the system has wide file calls, so no name is
// ever replaced by a look-alike ANSI conversion or by a '?' that reads as a wildcard.
#pragma once
#include "support/types.h"

namespace vuk {

// Deletes the item and, for a folder, everything in it (read-only items too). wideName may
// be null: it is then made from name. True when the item is gone afterwards.
bool removeItemTree(const char* name, const wchar* wideName);

}  // namespace vuk
