// The host: how the engine (archive, decode, extract) talks to a user. Three hosts
// implement it: the module's dialogs, the console of the vuk tool and the scripted test
// host. It is a table of functions installed once at start-up with setHost; every entry
// must be set (the test host and the console host supply defaults for all of them).
#pragma once
#include "support/types.h"

namespace vuk {

// Why a password is asked for.
enum PasswordKind : int { PasswordForFile = 1, PasswordForHeaders = 2 };

// The answer about a file that exists.
enum ReplaceAnswer : char {
  ReplaceNone = 0,      // no answer: the file stays and the entry is skipped
  ReplaceYes = 'Y',     // replace it
  ReplaceNo = 'N',      // keep it and skip the entry
  ReplaceRename = 'R',  // write the entry under the new name the host put in `name`
  ReplaceCancel = 'C',  // stop the run (the host raises the stop request)
};

// The stop request: the engine goes on only while it is StopRunning; it never decreases.
enum StopState : int { StopRunning = 0, StopCancel = 1, StopClosing = 2 };

struct Host {
  // One line of the log; error lines are counted by the host as logged errors.
  void (*logLine)(const char* text, bool isError);
  // An entry is about to be extracted (skipped: decoded only to keep a solid stream).
  // Returns false when the run is to stop.
  bool (*reportFileStart)(const char* name, bool skipped);
  // Progress of the archive (total, done) and of the current entry.
  void (*showProgress)(u64 total, u64 done, u64 entryTotal, u64 entryDone);
  // Fills password (size bytes, NUL-terminated); true when it is not empty. A cancel must
  // raise the stop request.
  bool (*askPassword)(PasswordKind kind, const char* name, char* password, int size);
  // The next volume is missing: the name (PathCapacity bytes) may be edited. False: give up.
  bool (*askNextVolume)(char* volumeName);
  // A file exists (name: PathCapacity bytes, where a rename answer puts the new name).
  ReplaceAnswer (*askReplace)(char* name, u32 dosTime, u64 size);
  // A write failed: true to retry, false to give up (the run then ends with code 5).
  bool (*askRetryWrite)(const char* fileName, const char* text);
  // Let one waiting window message through (the module); nothing elsewhere.
  void (*pumpOneMessage)();
  StopState (*stopState)();
  // Called by fatalExit after the files are closed; the module keeps its log readable.
  void (*finishAfterFatal)();
  // Ends the process (or, in tests, the run) with the code. Must not return.
  void (*exitProcess)(int code);
};

void setHost(const Host* host);
const Host& host();

}  // namespace vuk
