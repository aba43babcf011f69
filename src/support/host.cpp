// The installed host and the default one. Until a host is installed, the engine talks to
// a silent host that answers every question with "no" and ends the process on a fatal
// stop, so that no path through the engine ever calls through a null pointer.
#include "support/host.h"
#include <stdlib.h>

namespace vuk {

namespace {
void silentLog(const char*, bool) {}
bool silentFileStart(const char*, bool) { return true; }
void silentProgress(u64, u64, u64, u64) {}
bool noPassword(PasswordKind, const char*, char* password, int size) {
  if (size > 0) password[0] = 0;
  return false;
}
bool noNextVolume(char*) { return false; }
ReplaceAnswer noReplace(char*, u32, u64) { return ReplaceNo; }
bool noRetry(const char*, const char*) { return false; }
void noPump() {}
StopState running() { return StopRunning; }
void nothingToFinish() {}
[[noreturn]] void endProcess(int code) { _Exit(code); }

const Host silentHost = {silentLog,   silentFileStart, silentProgress, noPassword,
                         noNextVolume, noReplace,      noRetry,        noPump,
                         running,     nothingToFinish, endProcess};
const Host* current = nullptr;  // the silent host (zero-initialised: no writable data)
}  // namespace

void setHost(const Host* host) { current = host; }
const Host& host() { return current != nullptr ? *current : silentHost; }

}  // namespace vuk
