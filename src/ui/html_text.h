// The text work of the comment viewer: telling HTML from plain text, turning plain text
// into simple HTML (kept line breaks and blank runs), and HTML back into plain text for the
// fallback view. Texts come from the archive comment and are untrusted; results are new
// heap blocks that hold them whatever the text.
#pragma once
#include "support/types.h"

namespace vuk {

// True when the text holds "</" followed by ">" at one of the next 18 positions.
bool looksLikeHtml(const char* text);

// The style line, then the text with runs of n >= 2 CR LF pairs turned into n - 1 "<br>"
// and each blank that follows a blank turned into "&nbsp;". A new heap text (release())
// in a block of six times the text's length and the style line; out of memory ends the run.
char* textToHtml(const char* text);
// The same, but null when memory is short (for callers that have a fallback).
char* tryTextToHtml(const char* text);
// The text as textToHtml makes it, without the style line and the terminating zero,
// written at out, which holds six bytes per byte of the text (no byte gives more: a blank
// gives "&nbsp;"). Returns where it ends.
char* putTextAsHtml(char* out, const char* text);
// The longest text whose six-fold size (and some) a size_t holds.
constexpr size_t MaxHtmlSource = (~size_t(0) - 1024) / 6;

// Plain text of an HTML (or plain) text: tags dropped ("</p>" gives two line ends, "<br>"
// one, "<style>" blocks vanish), entities dropped, blank runs collapsed. A new heap text of
// at most length + 1 bytes (release()).
char* htmlToText(const char* text);

// Copies text (without its terminating zero) to at and returns where it ends: how the
// HTML texts are put together.
char* putText(char* at, const char* text);

// The style line textToHtml puts in front of its result.
extern const char HtmlStyleLine[];

}  // namespace vuk
