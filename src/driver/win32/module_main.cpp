// Process entry of the module: restrict where system libraries come from before anything
// else can load one, then hand over to the run sequence.
#include "driver/win32/module.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  vuk::restrictLibrarySearch();
  vuk::runSelfExtractor();
}
