// loadComment and extractAll (see archive_steps.h).
#include "driver/archive_steps.h"
#include "archive/archive_reader.h"
#include "crypto/crc32.h"
#include "driver/sfx_state.h"
#include "support/errors.h"
#include "support/grow_array.h"
#include "support/memory.h"

namespace vuk {

void loadComment(const char* path) {
  resetErrors();
  buildCrcTable();
  ArchiveReader reader;
  if (!reader.openArchive(path, nullptr)) return;
  GrowArray<u8> bytes;
  if (reader.readComment(bytes) && bytes.count() > 0 && bytes.count() < 0x7FFFFFFF) {
    size_t n = bytes.count();
    char* text = static_cast<char*>(allocateOrDie(n + 1));
    copyBytes(text, bytes.data(), n);
    text[n] = 0;
    release(sfx.commentText);
    sfx.commentText = text;
    sfx.commentLength = static_cast<int>(n);
  }
  reader.close();
}

// The extraction run is a separate part of the engine; until it is part of the build
// nothing is extracted here.
void extractAll(const char* path) {
  resetErrors();
  buildCrcTable();
  (void)path;
}

}  // namespace vuk
