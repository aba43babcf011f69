// The Delete command's work: removing the files and folders in the current folder (the
// destination) that match a name or mask before extraction. Files that cannot be deleted
// (in use) are moved aside to a stand-by name and, on NT-family systems, deleted at the
// next restart. Portable through the platform layer.
//
// The destination may hold anything a user (or an attacker) put there beforehand, so the
// command refuses what would reach outside it: a value that climbs out, a folder part that
// passes through a link, a found name that the ANSI code page cannot hold (its ANSI form
// is a look-alike such as "../" or holds a '?' wildcard), and it never deletes through a
// link: a junction or symbolic link is removed itself, not what it points to.
#pragma once
#include "support/types.h"

namespace vuk {

// True for a drive or share root such as "C:\" or "\\server\share" (shorter than four
// characters, or no longer than its root with the backslash). Textual only: see
// isDeletionRoot for the check the command makes.
bool isRootFolder(const char* folder);

// The command's root guard: a textual root, or a folder that the system says is a
// volume's root (a volume mounted on a folder, "\\?\..." forms).
bool isDeletionRoot(const char* folder);

// True when every folder named in value's folder part (the components before its last
// one), joined one by one to folder, is not a link or reparse point. The search of the
// last component would otherwise run in whatever folder the link points to.
bool folderPartIsPlain(const char* folder, const char* value);

// The stand-by name of a file that resists deletion: "<name>.<n>.tmp" with the first n
// from 0 up that does not exist. out holds PathCapacity bytes; false when no such name
// fits.
bool standbyName(const char* name, char* out);

// Deletes what value (a name or mask relative to the current folder; untrusted script
// text) matches. A value that is absolute or climbs out of the current folder is refused,
// and so is one whose folder part passes through a link. With a wildcard value and a root
// as the current folder, the command stops at the first matching folder instead of
// deleting it.
void deleteMatching(const char* value);

}  // namespace vuk
