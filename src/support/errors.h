// The run's exit code and the orderly fatal stop.
//
// Exit codes: 0 success, 1 warning, 2 fatal, 3 corrupt data, 5 write error, 6 open error,
// 8 out of memory, 9 create error, 10 a Setup or Presetup program could not be started,
// 11 a signed file holding data its signature does not cover or changed after it was
// signed, 12 a Setup or Presetup program refused under SignedSetup (no valid signature of
// the module's signer), 255 user break (also: the elevation the run needed was declined).
// setExitCode merges: 1 and 255 only replace 0; 2 replaces 0 and 1; every other code
// replaces whatever was recorded.
// fatalExit records the code, closes every open DiskFile (deleting unfinished outputs),
// lets the host finish (the module keeps its log on screen) and ends the process through
// the host with the code it was given (not the merged one). It never returns.
#pragma once
#include "support/types.h"

namespace vuk {

enum ExitCode : int {
  ExitSuccess = 0,
  ExitWarning = 1,
  ExitFatal = 2,
  ExitCorrupt = 3,
  ExitWrite = 5,
  ExitOpen = 6,
  ExitMemory = 8,
  ExitCreate = 9,
  ExitProgramFailed = 10,
  ExitUnsignedData = 11,
  ExitSetupNotTrusted = 12,
  ExitUserBreak = 255,
};

void resetErrors();
void setExitCode(int code);
int exitCode();
[[noreturn]] void fatalExit(int code);
// Later layers register their cleanups here (the support layer cannot call upwards): the
// file layer its closeAll, the archive writer the removal of unfinished volumes. fatalExit
// runs them in the order added (each once, however often it is added; at most four) before
// the host finishes.
void addFatalCleanup(bool (*cleanup)());

// Report operations of the file object and the allocators.
[[noreturn]] void reportOutOfMemory();            // MsgNoMemory, fatalExit(ExitMemory)
void reportOpenError(const char* name);           // MsgCannotOpen, no code recorded
void reportCreateError(const char* name);         // MsgCannotCreate, no code recorded
[[noreturn]] void reportReadError(const char* name);   // MsgReadError, fatalExit(ExitFatal)
[[noreturn]] void reportWriteError(const char* name);  // MsgWriteError, fatalExit(ExitWrite)
[[noreturn]] void reportCloseError(const char* name);  // MsgCloseError, fatalExit(ExitFatal)
[[noreturn]] void reportSeekError(const char* name);   // MsgSeekError, fatalExit(ExitFatal)
bool askRetryWrite(const char* name);             // Retry pressed

// Formats message `id` (see messages.h) with the arguments and writes it as an error
// line, unless a stop was requested or the message has no text. True when it was written.
bool reportError(int id, ...);
// Error lines that turned out to be no errors of the run: a wrong volume refused and then
// replaced by the right one. The lines stay in the log (the user saw them), but the host
// that counts error lines (the module: any logged error keeps its dialog open and
// suppresses Setup) takes `count` of them back through the function set here (none: no
// host counts them).
void withdrawErrorLines(int count);
void setErrorLineWithdrawal(void (*withdraw)(int count));
// The same with a format text instead of a message id.
void reportErrorText(const char* format, ...);
// Plain and error log lines (formatted), and a plain line written as it is.
void logLine(const char* format, ...);
void logErrorLine(const char* format, ...);
void logText(const char* text);

}  // namespace vuk
