// The two steps of the run that reach into the archive engine: reading the comment (the
// script) from our own file, and extracting everything into the current folder.
//
// The archive reader and the extraction run are separate parts of the engine; until they
// are part of the build these steps find no comment and extract nothing.
#include "driver/sfx_state.h"
#include "driver/win32/module.h"
#include "support/errors.h"

namespace vuk {

void loadComment(const char* path) {
  resetErrors();
  (void)path;
}

void extractAll(const char* path) {
  resetErrors();
  (void)path;
}

}  // namespace vuk
