// SfxState: the self-extractor's one record of process-wide state (module path, command
// tail, silent and temporary modes, script results, dialog windows, stop state, answers
// for existing files, the logged-error count and the password). Plain global storage,
// zero at start; window handles are opaque here so the portable driver can use it.
#pragma once
#include "support/host.h"  // StopState
#include "support/types.h"

namespace vuk {

struct CommentViewer;

// Who the installation is for (/currentuser, /allusers; none: decided by the destination).
enum InstallScope : int { ScopeDefault = 0, ScopeCurrentUser = 1, ScopeAllUsers = 2 };

// silentMode: whether the user presses Install. A Silent=digit line may set any value 0 to
// 9; every value but SilentAsk and SilentFull shows the dialog and presses Install by
// itself, and SilentAutomatic exactly also locks the destination.
enum SilentMode : int { SilentAsk = 0, SilentFull = 1, SilentAutomatic = 2 };

struct SfxState {
  void* instance;                    // the program's module handle
  char modulePath[PathCapacity];     // our own file: also the archive to extract
  char commandTail[PathCapacity];    // arguments after the program name
  int silentMode;                    // a SilentMode value, or 3..9 from Silent=digit
  bool silentFromCommandLine;        // -s given: Silent cannot change the mode
  bool waitForSetup;                 // /wait or Wait=1: Setup's exit code is the run's
  bool helpWanted;                   // /?: the switches are shown, nothing else is done
  InstallScope scope;                // /currentuser, /allusers
  char logPath[PathCapacity];        // /log=PATH, or empty
  char destination[PathCapacity];    // /D=PATH or -d PATH, or empty
  void* logFile;                     // the open log file (a handle), or null
  bool setupWaited;                  // a Setup program was waited for: setupExit is set
  u32 setupExit;                     // its exit code (the first that is not 0)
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

// Silent switch and log file: no dialog may wait for a person; every question takes the
// script's or the documented default answer, which is logged.
inline bool unattended() { return sfx.silentFromCommandLine && sfx.logFile != nullptr; }

// Raises stopState; it never goes down.
inline void raiseStopState(StopState value) {
  if (sfx.stopState < value) sfx.stopState = value;
}

}  // namespace vuk
