// Joining a folder and a name inside it into one path: the one place every part of the
// driver builds such paths (the removal walk, the Delete command's checks, program
// candidates, the temporary folder, the translation table, system libraries). Results
// that would not fit are refused, never cut: a cut path names something else.
#pragma once
#include "support/types.h"

namespace vuk {

// folder, a separator unless folder is empty or already ends in one, then item, into out
// (PathCapacity units). False when the result would not fit.
bool joinNarrowPath(const char* folder, const char* item, char* out);
bool joinWidePath(const wchar* folder, const wchar* item, wchar* out);

}  // namespace vuk
