// Script values that name something inside a folder the script does not choose (the
// destination for Delete, a special folder for a Shortcut's subfolder). The values come
// from the archive comment and are untrusted: they must not climb out of that folder.
#pragma once

namespace vuk {

// True when path names its place by itself: it begins with a separator or a drive ("X:").
bool isAbsoluteName(const char* path);

// True when path is relative and stays below the folder it is joined to: no leading
// separator, no drive ("X:"), and no component made of two or more dots (with or without
// trailing blanks, which Windows drops from names). An empty path stays inside.
bool staysInside(const char* path);

}  // namespace vuk
