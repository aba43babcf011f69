// SfxState: the self-extractor's one record of process-wide state (module path, command
// tail, silent and temporary modes, script results, dialog windows, stop state, answers
// for existing files, the logged-error count and the password). Plain global storage,
// zero at start; window handles are opaque here so the portable driver can use it.
#pragma once
#include "support/host.h"  // StopState
#include "support/types.h"

namespace vuk {

struct CommentViewer;

struct SfxState {
  void* instance;                    // the program's module handle
  char modulePath[PathCapacity];     // our own file: also the archive to extract
  char commandTail[PathCapacity];    // arguments after the program name
  int silentMode;                    // 0 ask, 1 fully silent, other: Install pressed itself
  bool silentFromCommandLine;        // -s given: Silent cannot change the mode
  bool tempMode;                     // extract into a fresh temporary folder
  bool tempDeclined;                 // TempMode question not answered Yes
  char tempFolder[PathCapacity];     // the temporary folder this run created, or empty:
                                     // the only one entered and removed (temp_folder.h)
  char* commentText;                 // heap, zero-terminated
  int commentLength;
  char* displayText;                 // heap: HTML of the Text commands
  char* licenseText;                 // heap: the License block
  bool licensePresent;
  bool savePathEnabled;
  bool signedSetup;                  // SignedSetup: programs only from the module's signer
  bool checkingPrograms;             // the Setup pass only checks its programs' signatures
  char defaultPath[PathCapacity];
  void* startDialog;                 // owner of every prompt while it exists
  void* messageOwner;                // owner of error message boxes; never cleared
  StopState stopState;               // never decreases (raiseStopState)
  int replaceAll;
  int skipAll;
  int loggedErrors;                  // error lines written; any suppresses Setup
  int closeMode;                     // Install now reads "Close"
  int extracting;                    // between the Presetup and the Shortcut passes
  int fatalStop;                     // a fatal error ended the run
  bool logStarted;                   // the information window has become the log
  char password[PasswordCapacity];   // typed once for the run; wiped at the end
  void* appIcon;
  void* sideBitmap;
  CommentViewer* startViewer;
  CommentViewer* licenseViewer;
};

extern SfxState sfx;

// Back to the start values (tests; the module starts from them anyway). Frees the heap
// texts the state owns.
void resetSfxState();

// Raises stopState; it never goes down.
inline void raiseStopState(StopState value) {
  if (sfx.stopState < value) sfx.stopState = value;
}

}  // namespace vuk
