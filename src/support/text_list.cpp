// TextList: storage and cursors (see text_list.h).
#include "support/text_list.h"
#include "support/memory.h"
#include "support/text.h"

namespace vuk {

// Keeps every added narrow string, zero included, back to back in one byte array. A non-empty wide
// twin is appended with its zero to a UTF-16 array, and the narrow string's offset is recorded in
// twinOffsets_. nextText moves three cursors together: a twin is handed out only when the next
// recorded offset equals the narrow cursor, so twins pair up in the order they were added. rewind
// restarts the walk; reset also empties the arrays.
u32 TextList::addText(const char* narrow, const wchar* wide) {
  const u32 offset = static_cast<u32>(narrowChars_.count());
  const size_t n = length(narrow) + 1;
  narrowChars_.grow(n);
  copyBytes(narrowChars_.data() + offset, narrow, n);
  if (wide != nullptr && wide[0] != 0) {
    twinOffsets_.push(offset);
    const size_t units = wideLength(wide) + 1;
    const size_t at = wideChars_.count();
    wideChars_.grow(units);
    copyBytes(wideChars_.data() + at, wide, units * sizeof(wchar));
  }
  itemCount_++;
  return offset;
}

void TextList::rewind() { narrowCursor_ = wideCursor_ = twinCursor_ = 0; }

bool TextList::nextText(const char** narrow, const wchar** wide) {
  if (narrowCursor_ >= narrowChars_.count()) return false;
  const char* text = narrowChars_.data() + narrowCursor_;
  const wchar* twin = nullptr;
  if (twinCursor_ < twinOffsets_.count() && twinOffsets_[twinCursor_] == narrowCursor_) {
    twin = wideChars_.data() + wideCursor_;
    twinCursor_++;
    wideCursor_ += static_cast<u32>(wideLength(twin) + 1);
  }
  narrowCursor_ += static_cast<u32>(length(text) + 1);
  *narrow = text;
  if (wide != nullptr) *wide = twin;
  return true;
}

bool TextList::nextTextCopy(char* narrow, wchar* wide, size_t limit) {
  const char* text;
  const wchar* twin;
  if (!nextText(&text, &twin)) return false;
  copyLimited(narrow, text, limit);
  if (wide != nullptr) {
    // Stands in as the twin of a text without one, so the wide buffer still starts with a zero
    // when limit is at least one.
    static const wchar empty[1] = {0};
    copyWideLimited(wide, twin != nullptr ? twin : empty, limit);
  }
  return true;
}

void TextList::reset() {
  rewind();
  narrowChars_.clear();
  wideChars_.clear();
  twinOffsets_.clear();
  itemCount_ = 0;
}

}  // namespace vuk
