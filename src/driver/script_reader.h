// Reading the script in the archive comment: lines of name=value, blocks of lines in
// braces, comma fields with quoting, and the small text escapes. The comment comes from
// the archive and is untrusted: every routine stays inside its fixed buffers and cuts
// what does not fit.
#pragma once
#include "support/types.h"

namespace vuk {

// Reads the line at pos into name (ScriptLineCapacity bytes). When value is given, the
// first '=' splits the line: name gets the part before it, value (ScriptLineCapacity
// bytes) the part after it with environment references expanded, and *hasValue tells
// whether there was an '='. Nothing is trimmed. A line ends at LF, CR LF or a lone CR.
// Returns the start of the next line, or null when no text was left at pos.
const char* readScriptLine(const char* pos, char* name, char* value, bool* hasValue);

// The block that follows a command line, starting at pos (the line after the command):
// leading "{" lines skipped, up to a line starting with "}" or the end of the text; each
// line with trailing blanks removed and CR LF added. A new heap text of
// ScriptBlockCapacity bytes (release() it); the block is cut to fit.
char* readScriptBlock(const char* pos);

// Copies the comma field at pos into field (ScriptLineCapacity bytes) and returns the
// position of the next field, or null when there is none (field then empty).
const char* splitField(const char* pos, char* field);

// "\\" becomes one backslash and "\n" a line feed, in place.
void unescapeText(char* text);

}  // namespace vuk
