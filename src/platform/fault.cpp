// Fault injection for the file services (shared by both implementations): call counters
// per operation, armed faults and the count of open handles. Tests use it through
// platform.h; the wrappers of platform/posix and platform/win32 call faultFires first.
#include "platform/fault_check.h"

namespace vuk {
namespace os {

namespace {
struct Fault {
  u32 fireAt;        // call number that fails; 0: not armed
  u32 errorCode;
  u32 partialBytes;
  bool persist;
};
u32 calls[FaultOpCount];
Fault faults[FaultOpCount];
int openHandles;
}  // namespace

void injectFault(FaultOp op, u32 nth, u32 errorCode, u32 partialBytes, bool persist) {
  if (op < 0 || op >= FaultOpCount || nth == 0) return;
  faults[op] = Fault{calls[op] + nth, errorCode, partialBytes, persist};
}

void clearFaults() {
  for (int i = 0; i < FaultOpCount; i++) {
    calls[i] = 0;
    faults[i] = Fault{0, 0, 0, false};
  }
}

u32 callCount(FaultOp op) { return op >= 0 && op < FaultOpCount ? calls[op] : 0; }
int openHandleCount() { return openHandles; }
void noteHandleOpened() { openHandles++; }
void noteHandleClosed() { openHandles--; }

bool faultFires(FaultOp op, u32* partialBytes) {
  u32 n = ++calls[op];
  const Fault& f = faults[op];
  if (f.fireAt == 0 || n < f.fireAt || (n > f.fireAt && !f.persist)) return false;
  if (partialBytes != nullptr) *partialBytes = f.partialBytes;
  setLastError(f.errorCode);
  return true;
}

}  // namespace os
}  // namespace vuk
