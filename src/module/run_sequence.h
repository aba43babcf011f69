// The module's run sequence: start-up, the start dialog (where almost everything happens),
// the steps after it and the end of the process.
#pragma once

namespace vuk {

// The main routine; ends the process itself.
[[noreturn]] void runSelfExtractor();

}  // namespace vuk
