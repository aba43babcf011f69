// The Shortcut command's fields turned into a shell link: the special folder, the target
// and its arguments, the link file's folder and name, and the working folder. The fields
// come from the archive comment (untrusted); every result stays inside its buffer. The
// link itself is written by the module (driver/win32/shell_links.cpp).
#pragma once
#include "driver/sfx_state.h"
#include "support/types.h"

namespace vuk {

// The fields of a Shortcut line.
enum ShortcutField : int {
  LinkFolderKind,   // "P" Programs, "S" Start menu, "T" Startup, else the desktop
  LinkTarget,       // relative to the destination, possibly followed by arguments
  LinkSubfolder,    // inside the special folder; empty for none
  LinkDescription,
  LinkName,         // empty: the name part of the target field
  LinkIcon,         // empty: the target's own icon
  LinkFieldCount
};

// Shell special folder ids (CSIDL) the command can name.
enum : int { FolderPrograms = 2, FolderStartup = 7, FolderStartMenu = 11, FolderDesktop = 16 };

// The special folder id of the kind field, by its first character without regard to case.
int shortcutFolderId(const char* kind);

// Splits the target field: a quoted target followed by arguments (kept with their leading
// blank); an existing file as a whole; otherwise the last blank or "/" before which the
// text names an existing file cuts the field (the arguments start after the blank and any
// further blanks, or with the "/"). exists tells whether a file of that name exists.
// target and arguments hold ScriptLineCapacity bytes.
void splitShortcutTarget(const char* field, bool (*exists)(const char* name), char* target,
                         char* arguments);

// The working folder of a link: the target's folder without its final separator, except
// for a root ("C:\"). out holds PathCapacity bytes; empty for a target without folder.
void shortcutWorkingFolder(const char* target, char* out);

struct ShortcutPlan {
  char target[PathCapacity];             // full path of the target
  char arguments[ScriptLineCapacity];    // empty: none
  char linkFolder[PathCapacity];         // special folder (and subfolder), ending in "\"
  char linkFile[PathCapacity];           // linkFolder + name + ".lnk"
};

// Fills plan from the six fields and the special folder's path (empty when it could not
// be resolved). The target is made a full path relative to the current folder. False
// when the special folder is unknown, the subfolder climbs out of it, or the link's path
// does not fit: no link is to be made then.
bool planShortcut(const char* const fields[LinkFieldCount], const char* specialFolder,
                  ShortcutPlan& plan);

}  // namespace vuk
