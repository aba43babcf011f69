// The record of extracted files (see extracted_files.h): one list of full paths on the
// heap (the module has no constructors of globals).
#include "driver/extracted_files.h"

#include <new>

#include "archive/disk_file.h"
#include "platform/platform.h"
#include "support/memory.h"
#include "support/text.h"
#include "support/text_list.h"

namespace vuk {

namespace {

// Null until the first note or the first start of recording; the list then lives for the whole
// process, and forgetExtracted only empties it.
TextList* extracted = nullptr;

TextList& list() {
  if (extracted == nullptr) extracted = new (allocateOrDie(sizeof(TextList))) TextList;
  return *extracted;
}

// The narrow name is used when present; otherwise the wide name is converted, and a failed
// conversion means nothing is noted or matched.
bool fullPathOf(const char* name, const wchar* wideName, char* out) {
  char narrow[PathCapacity];
  if (name == nullptr || name[0] == 0) {
    if (wideName == nullptr || !toNarrow(wideName, narrow, sizeof narrow)) return false;
    name = narrow;
  }
  return os::fullPath(name, out, PathCapacity) != 0;
}

}  // namespace

void startRecordingExtracted() {
  // The old list is emptied before the observer is installed, so only this run's outputs count.
  forgetExtracted();
  DiskFile::setKeptFileObserver(noteExtracted);
}

void stopRecordingExtracted() { DiskFile::setKeptFileObserver(nullptr); }

void noteExtracted(const char* name, const wchar* wideName) {
  char full[PathCapacity];
  if (fullPathOf(name, wideName, full)) list().addText(full);
}

bool wasExtracted(const char* path) {
  // Nothing noted yet: false, without creating the list.
  if (extracted == nullptr) return false;
  char full[PathCapacity];
  if (!fullPathOf(path, nullptr, full)) return false;
  // nextText reads from a cursor, so each lookup starts again at the first entry.
  extracted->rewind();
  const char* text;
  while (extracted->nextText(&text))
    if (compareNoCase(text, full) == 0) return true;
  return false;
}

void forgetExtracted() {
  if (extracted != nullptr) extracted->reset();
}

}  // namespace vuk
