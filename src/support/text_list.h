// TextList: a compact list of narrow strings, each optionally with a UTF-16 twin, handed
// out in order by a cursor. The narrow strings lie back to back with their zero bytes; the
// twins lie back to back in their own array, and twinOffsets tells which narrow string
// (by its offset) each twin belongs to.
#pragma once
#include "support/grow_array.h"
#include "support/types.h"

namespace vuk {

class TextList {
 public:
  TextList() = default;

  // Appends the text (and its twin when wide is given and not empty); returns the narrow
  // text's offset.
  u32 addText(const char* narrow, const wchar* wide = nullptr);
  void rewind();
  // The next text: narrow points into the list; wide (may be null) receives its twin or
  // null. False at the end.
  bool nextText(const char** narrow, const wchar** wide = nullptr);
  // nextText, copied into caller buffers of `limit` elements (copyLimited rules: not
  // terminated when the limit is reached). A text without twin gives an empty wide text.
  bool nextTextCopy(char* narrow, wchar* wide, size_t limit);
  void reset();
  u32 itemCount() const { return itemCount_; }

 private:
  GrowArray<char> narrowChars_;
  GrowArray<wchar> wideChars_;
  GrowArray<u32> twinOffsets_;
  u32 narrowCursor_ = 0;
  u32 wideCursor_ = 0;
  u32 twinCursor_ = 0;
  u32 itemCount_ = 0;
};

}  // namespace vuk
