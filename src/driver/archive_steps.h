// The two steps of the run that reach into the archive engine: reading the comment (the
// script) from our own file, and extracting everything into the current folder.
#pragma once

namespace vuk {

// Opens path as an archive (errors go to the log through the reader) and, when it has a
// comment, stores it in sfx.commentText / sfx.commentLength (otherwise they stay).
void loadComment(const char* path);

// Extracts every entry of the archive at path into the current folder.
void extractAll(const char* path);

}  // namespace vuk
