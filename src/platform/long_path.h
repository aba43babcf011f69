// The long form of a path, for Windows: a path longer than the classic limit (260
// characters, less room for a short name where folders are made) reaches the system's
// wide file calls only as "\\?\C:\dir\name" or "\\?\UNC\server\share\dir\name". That form
// is taken as it is (no "." or ".." resolved, no separators converted, no trailing dots
// or blanks dropped), so it is made here, from the current folder and the name, in the
// way the system would resolve the short form, and the name's own characters stay
// exactly what they were. Portable: the Win32 layer uses it, every platform tests it.
#pragma once
#include "support/types.h"

namespace vuk {
namespace os {

// Paths of at least this many units are passed in the long form.
constexpr size_t LongFormFrom = 260 - 12;
// Room for a long form: the current folder, a separator and a name of PathCapacity.
constexpr size_t LongFormCapacity = 2 * PathCapacity + 8;

// The long form of `name` into out (capacity units with the zero). A relative name is
// taken from `currentFolder` (absolute: "C:\..." or "\\server\share\..."), a name that
// starts at the root from the current folder's drive or share. Either separator is
// read; "." and ".." are resolved ("..": never above the root). A name already in a
// "\\?\" or "\\.\" form is copied. False (out unusable) for a drive-relative "C:name",
// a relative name without an absolute current folder, or too little room.
bool longPathForm(const wchar* currentFolder, const wchar* name, wchar* out, size_t capacity);

}  // namespace os
}  // namespace vuk
