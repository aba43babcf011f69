// Names and paths: turning a stored entry path into a safe relative output path, the
// checks and repairs of characters that Windows names cannot hold, entry selection by
// masks, and the small path operations shared by the driver and extraction.
// Separators are the backslash and the slash. Narrow text is walked double-byte aware
// when the system code page is a double-byte one, except where a function says otherwise.
// Every function here takes untrusted text (names from archives) and never reads or
// writes outside the buffers it is given; none of them reports anything.
#pragma once
#include "support/text.h"  // isSeparator, namePart, extensionOf
#include "support/types.h"

namespace vuk {

// The safe tail of an entry path: drive letters, UNC server and share, leading
// separators and "..\" components are dropped, so the result is relative and cannot
// climb above the folder it is written into. Returns a pointer into path; when out is
// given it receives a copy of the tail (at most PathCapacity - 1 characters).
const char* safeName(const char* path, char* out = nullptr);
const wchar* safeWideName(const wchar* path, wchar* out = nullptr);

// False for an empty name, a colon after the drive position, any of ? * < > | ", or a
// component that names a device (CON, NUL, COM1, "nul.txt", ...).
bool isValidName(const char* name);
// Strict: the characters isValidName rejects and control bytes become '_'; otherwise
// only '?' and '*'. A colon after the drive position becomes '_' in both modes, and a
// device component gets a '_' in front. name: a PathCapacity-byte buffer.
void replaceInvalidChars(char* name, bool strict);
// The repair every safe output name gets before any file call, narrow and UTF-16 alike:
// a colon (which would name an alternate data stream of an existing file) becomes '_'
// and a device component gets a '_' in front. name: a PathCapacity buffer.
void repairSafeName(char* name);
void repairSafeWideName(wchar* name);

// Copy of path up to its name part (keeps the trailing separator); out holds
// PathCapacity bytes. Returns out.
char* pathPart(const char* path, char* out);
// '*' or '?' in the UTF-16 text when it is given and not empty, else in the narrow one.
bool hasWildcards(const char* text, const wchar* wideText = nullptr);
// Cuts the last component with its separator; a drive root "C:\" stays whole.
void cutLastComponent(char* path);
// Slashes become backslashes, in path itself or in a copy in out (size bytes). When the
// path does not fit, out becomes empty. Returns the converted text.
char* toBackslashes(char* path, char* out = nullptr, size_t size = 0);
bool isDriveLetterPath(const char* path);
// "X:\" for a drive path, "\\server\share\" for a UNC path, else empty. out holds
// PathCapacity bytes. Returns out.
char* rootOf(const char* path, char* out);

// Entry selection: the mask names the entry, a folder above it, or matches it with
// wildcards (inside the mask's folder). Names beginning with "__vuk_" never match a
// wildcard mask: they are the archive's own working files.
bool matchMask(const char* mask, const char* path);
// Wildcard match of a name, '*' and '?' with the dot rules of "*.ext" and "*.".
bool matchWildcard(const char* mask, const char* name);

// OEM -> ANSI: into out (which may be text itself, PathCapacity bytes), or, when out is
// null, into one shared PathCapacity-byte buffer. The result is cut to fit. Returns it.
char* oemToAnsi(const char* text, char* out = nullptr);

}  // namespace vuk
