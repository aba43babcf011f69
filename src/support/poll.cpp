// The periodic user-break check of long work. The base time is taken once and never
// moved, so after the first 100 ms every call lets one window message through (or stops
// the run when the user asked to stop).
#include "support/poll.h"
#include "platform/platform.h"
#include "support/errors.h"
#include "support/host.h"

namespace vuk {

namespace {
bool started = false;
u32 baseTick = 0;
}  // namespace

void poll() {
  const u32 now = os::tickCount();
  if (!started) {
    started = true;
    baseTick = now;
  }
  if (now - baseTick <= 100) return;
  if (host().stopState() != StopRunning) fatalExit(ExitUserBreak);
  host().pumpOneMessage();
}

void resetPoll() { started = false; }

}  // namespace vuk
