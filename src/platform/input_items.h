// What an archiver needs to walk its inputs: what an item on disk is (a link at the end of
// the name is not followed), which items are one and the same file, and the order of names
// the system itself keeps. Only the vuk tool uses these; kept apart from what extraction
// uses so that the self-extracting module does not carry them. A folder's items are read
// with findFirst/findNext (platform.h).
#pragma once
#include "platform/platform.h"

namespace vuk {
namespace os {

enum class ItemKind {
  Missing,  // nothing of that name
  File,
  Folder,
  Link,     // POSIX: a symbolic link; Windows: a reparse point that stands for another
            // name (symbolic link, junction, mount point)
  Other,    // POSIX: a device, pipe or socket
};

struct ItemInfo {
  ItemKind kind;
  u64 size;  // a file's size; 0 for the others
};

// False (lastError() set) when the item cannot be examined; a missing one is no failure
// (kind Missing).
bool itemInfo(const char* name, const wchar* wideName, ItemInfo& info);

// Two names for the same file or folder (the same item of the same volume; links at their
// ends not followed): both must exist.
struct ItemIdentity {
  u64 volume;
  u64 index;
};
bool itemIdentity(const char* name, const wchar* wideName, ItemIdentity& identity);

// The separator of the paths the system hands back: '/' on POSIX, '\\' on Windows (which
// also knows drive prefixes such as "C:").
char nativeSeparator();

// The order of two found names in the system's own terms: POSIX compares the bytes of the
// names, Windows the UTF-16 units. Negative, 0 or positive.
int compareFoundNames(const FoundItem& a, const FoundItem& b);

}  // namespace os
}  // namespace vuk
