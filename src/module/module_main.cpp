// Process entry of the module, called by the system loader itself. The module uses nothing
// that the C runtime's start-up prepares (no command-line vector, no constructors of
// globals, no thread-local data, no exceptions and so no frame tables to register), so it
// goes without that start-up and its pieces (about 7 KiB of the module): the runtime
// functions it calls come from the system's msvcrt.dll, which initialises itself.
// Restricting where system libraries come from is the first thing done, before anything
// can load one; then the run sequence, which ends the process itself.
#include "driver/win32/win32_driver.h"
#include "module/run_sequence.h"

// The loader may enter with a stack aligned to 4 bytes only; the compiler's code assumes
// the alignment of its own calls. The one function called from outside the module, which
// is compiled as a whole program (cmake/module.cmake).
extern "C" __attribute__((force_align_arg_pointer, noreturn, externally_visible)) void WinMainCRTStartup() {
  vuk::restrictLibrarySearch();
  vuk::runSelfExtractor();
}
