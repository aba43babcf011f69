// The process exit code with its merge rule, the orderly fatal stop, and the report
// operations that write message texts into the log through the host.
#include "support/errors.h"
#include <stdarg.h>
#include "platform/platform.h"
#include "support/host.h"
#include "support/messages.h"
#include "support/text.h"

namespace vuk {

namespace {
int recordedCode = ExitSuccess;
// The file layer's closeAll, and the archive writer's removal of unfinished volumes.
constexpr int FatalCleanupSlots = 4;
bool (*fatalCleanups[FatalCleanupSlots])() = {};
void (*errorLineWithdrawal)(int count) = nullptr;

void logFormatted(bool isError, const char* format, va_list args) {
  char line[FormatCapacity + 1];
  formatTextV(line, format, args);
  host().logLine(line, isError);
}
}  // namespace

void resetErrors() { recordedCode = ExitSuccess; }
int exitCode() { return recordedCode; }

void setExitCode(int code) {
  // A warning or a user break never hides anything; a fatal error does not hide a more
  // specific one; specific errors replace each other (the last one wins).
  if (code == ExitWarning || code == ExitUserBreak) {
    if (recordedCode == ExitSuccess) recordedCode = code;
  } else if (code == ExitFatal) {
    if (recordedCode == ExitSuccess || recordedCode == ExitWarning) recordedCode = code;
  } else {
    recordedCode = code;
  }
}

void addFatalCleanup(bool (*cleanup)()) {
  for (auto& slot : fatalCleanups) {
    if (slot == cleanup) return;
    if (slot == nullptr) {
      slot = cleanup;
      return;
    }
  }
}

void fatalExit(int code) {
  setExitCode(code);
  // In the order added: open files are closed (unfinished outputs deleted) first.
  for (auto cleanup : fatalCleanups)
    if (cleanup != nullptr) cleanup();
  host().finishAfterFatal();
  host().exitProcess(code);
  // A host must not return from exitProcess; if one does, stop here all the same.
  for (;;) os::sleepMs(1000);
}

bool reportError(int id, ...) {
  const char* text = messageText(id);
  if (text[0] == 0 || host().stopState() != StopRunning) return false;
  va_list args;
  va_start(args, id);
  logFormatted(true, text, args);
  va_end(args);
  return true;
}

void setErrorLineWithdrawal(void (*withdraw)(int count)) { errorLineWithdrawal = withdraw; }

void withdrawErrorLines(int count) {
  if (count > 0 && errorLineWithdrawal != nullptr) errorLineWithdrawal(count);
}

void reportErrorText(const char* format, ...) {
  if (format[0] == 0 || host().stopState() != StopRunning) return;
  va_list args;
  va_start(args, format);
  logFormatted(true, format, args);
  va_end(args);
}

void logLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  logFormatted(false, format, args);
  va_end(args);
}

void logErrorLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  logFormatted(true, format, args);
  va_end(args);
}

void logText(const char* text) { host().logLine(text, false); }

void reportOutOfMemory() {
  // Written as it is (no formatting needs memory or can fail here).
  host().logLine(messageText(MsgNoMemory), true);
  fatalExit(ExitMemory);
}

void reportOpenError(const char* name) { reportError(MsgCannotOpen, name); }
void reportCreateError(const char* name) { reportError(MsgCannotCreate, name); }

void reportReadError(const char* name) {
  reportError(MsgReadError, name);
  fatalExit(ExitFatal);
}

void reportWriteError(const char* name) {
  reportError(MsgWriteError, name);
  fatalExit(ExitWrite);
}

void reportCloseError(const char* name) {
  reportError(MsgCloseError, name);
  fatalExit(ExitFatal);
}

void reportSeekError(const char* name) {
  reportError(MsgSeekError, name);
  fatalExit(ExitFatal);
}

bool askRetryWrite(const char* name) {
  char text[FormatCapacity + 1];
  formatText(text, messageText(MsgWriteError), name);
  const u32 saved = os::lastError();
  const bool retry = host().askRetryWrite(name, text);
  os::setLastError(saved);
  return retry;
}

}  // namespace vuk
