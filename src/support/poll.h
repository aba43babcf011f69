// The periodic user-break check of long work. On the first call it notes the tick count;
// every call more than 100 ms after that either ends the run with exit code 255 (when the
// host's stop state is not 0) or lets one window message through.
#pragma once

namespace vuk {
void poll();
void resetPoll();   // tests only: forget the base time
}  // namespace vuk
