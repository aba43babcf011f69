// Internal to the platform layer: the fault check that every file-service wrapper passes
// before its OS call, and the open-handle counter. Both implementations use it, so the
// injected failures behave the same on Windows and POSIX.
#pragma once
#include "platform/platform.h"

namespace vuk {
namespace os {

// Counts a call of op. True when an armed fault fires: the OS error code is then already
// in lastError() and *partialBytes (may be null) holds the bytes a write should still do.
bool faultFires(FaultOp op, u32* partialBytes = nullptr);
void noteHandleOpened();
void noteHandleClosed();

}  // namespace os
}  // namespace vuk
