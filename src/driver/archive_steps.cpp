// loadComment and extractAll (see archive_steps.h).
#include "driver/archive_steps.h"

#include <new>

#include "archive/archive_reader.h"
#include "crypto/crc32.h"
#include "decode/service_data.h"
#include "driver/extracted_files.h"
#include "driver/sfx_state.h"
#include "extract/extraction.h"
#include "support/errors.h"
#include "support/grow_array.h"
#include "support/memory.h"
#include "support/messages.h"
#include "support/text.h"

namespace vuk {

void loadComment(const char* path) {
  resetErrors();
  buildCrcTable();
  ArchiveReader reader;
  if (!reader.openArchive(path, nullptr)) return;
  GrowArray<u8> bytes;
  const bool read = readComment(reader, bytes);
  // A damaged comment is a damaged script: going on without it would extract elsewhere,
  // skip the programs it names, and could end as a success. Damaged data (or a damaged
  // header among the service entries before the first file, where the comment lies: it
  // is then no longer found by its name) ends the run; the messages of the damage (1135,
  // 1137) have no built-in text, so the log gets one that says what is wrong.
  if (!read && (exitCode() == ExitCorrupt || reader.headerDamaged)) {
    reportError(MsgCommentCorrupt);
    fatalExit(ExitCorrupt);
  }
  if (read && bytes.count() > 0 && bytes.count() < 0x7FFFFFFF) {
    size_t n = bytes.count();
    char* text = static_cast<char*>(allocateOrDie(n + 1));
    copyBytes(text, bytes.data(), n);
    text[n] = 0;
    release(sfx.commentText);
    sfx.commentText = text;
    sfx.commentLength = static_cast<int>(n);
  }
}

// Both records are large (the run holds the decoder's window): they live on the heap,
// placed in blocks of the engine's allocator so the module needs no C++ runtime heap.
template <typename T>
T* createOnHeap() {
  return new (allocateOrDie(sizeof(T))) T;
}
template <typename T>
void destroyOnHeap(T* object) {
  object->~T();
  release(object);
}

void extractAll(const char* path) {
  resetErrors();
  buildCrcTable();
  ExtractOptions* options = createOnHeap<ExtractOptions>();
  copyText(options->command, "X");
  options->fileMasks.addText("*");
  options->archiveNames.addText(path);
  options->restoreSecurity = true;
  ExtractionRun* run = createOnHeap<ExtractionRun>();
  // What this run writes is what Setup may run by a name without a folder.
  startRecordingExtracted();
  runExtraction(*run, *options);
  stopRecordingExtracted();
  destroyOnHeap(run);
  destroyOnHeap(options);
}

}  // namespace vuk
