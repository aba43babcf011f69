// The host: how the engine (archive, decode, extract) talks to a user. Three hosts
// implement it: the module's dialogs, the console of the vuk tool and the scripted test
// host. It is a table of functions installed once at start-up with setHost; every entry
// must be set (the test host and the console host supply defaults for all of them).
#pragma once
#include "support/types.h"

namespace vuk {

struct Host {
  // One line of the log; error lines are counted by the host as logged errors.
  void (*logLine)(const char* text, bool isError);
  // An entry is about to be extracted (skipped: decoded only to keep a solid stream).
  // Returns false when the run is to stop.
  bool (*reportFileStart)(const char* name, bool skipped);
  // Progress of the archive (total, done) and of the current entry.
  void (*showProgress)(u64 total, u64 done, u64 entryTotal, u64 entryDone);
  // kind 1: an encrypted file, 2: encrypted archive headers. Fills password (size bytes,
  // NUL-terminated); true when it is not empty. A cancel must raise the stop request.
  bool (*askPassword)(int kind, const char* name, char* password, int size);
  // The next volume is missing: the name (PathCapacity bytes) may be edited. False: give up.
  bool (*askNextVolume)(char* volumeName);
  // A file exists. Returns 'Y' replace, 'N' skip, 'R' rename (name, PathCapacity bytes,
  // holds the new name), 'C' cancel (the host raises the stop request), 0 no answer.
  char (*askReplace)(char* name, u32 dosTime, u64 size);
  // A write failed: true to retry, false to give up (the run then ends with code 5).
  bool (*askRetryWrite)(const char* fileName, const char* text);
  // Let one waiting window message through (the module); nothing elsewhere.
  void (*pumpOneMessage)();
  // 0 running, 1 cancel requested, 2 closing.
  int (*stopState)();
  // Called by fatalExit after the files are closed; the module keeps its log readable.
  void (*finishAfterFatal)();
  // Ends the process (or, in tests, the run) with the code. Must not return.
  void (*exitProcess)(int code);
};

void setHost(const Host* host);
const Host& host();

}  // namespace vuk
