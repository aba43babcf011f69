// The temporary folder of a TempMode run. The system's temporary folder may be shared
// with other users (SYSTEM's is the Windows temp folder, where every user may create
// folders), so the run's folder is one nobody can foresee or prepare: a name of the
// "VukSFX" prefix (kept so that users and clean-up tools recognise it) and 16 hexadecimal
// digits from the system's cryptographic generator, created in one exclusive step with
// an access list that admits only its owner, SYSTEM and the administrators, made again
// under a new name when the name is taken, refused when it turns out to be a reparse point.
// The run remembers exactly the folder it created (sfx.tempFolder): that one is entered
// at Install and removed at the end, and nothing else, whatever its name.
#pragma once
#include "support/types.h"

namespace vuk {

// What DriverActions::createPrivateFolder did.
enum FolderMade : int {
  FolderMadeNew = 0,     // created by this call, empty, with the owner-only access list
  FolderMadeTaken = 1,   // the name exists already (anything: folder, file, link)
  FolderMadeFailed = 2,  // any other failure
};

// How the name of the run's temporary folder begins.
constexpr char TempPrefix[] = "VukSFX";

// Names tried before the run gives up (a collision of 64 random bits is never expected:
// a second one means someone answers every name, and trying longer does not help).
constexpr int TempNameAttempts = 8;
constexpr int TempRandomBytes = 8;

// base (with or without its final separator) + prefix + the random bytes as lowercase
// hexadecimal digits. out holds PathCapacity bytes; false when the name would not fit.
bool tempFolderName(const char* base, const char* prefix, const u8 random[TempRandomBytes],
                    char* out);

// Creates the run's folder (see above) and records it in sfx.tempFolder. out
// (PathCapacity bytes) receives the folder, or, when none could be made, the name to show
// instead (the system temp folder and the prefix), which Install then reports as a folder
// that is not accessible. True when made.
bool createTempFolder(char* out);

// Install in TempMode: makes the folder this run created current, unless it has become a
// reparse point or is no folder any more. False when there is none or it is refused.
bool enterTempFolder();

// The end of a TempMode run: leaves the folder this run created (the current folder moves
// to its parent) and deletes it with its contents without passing through links; nothing
// when this run created none (declined before Install, cancelled, failed: the folder the
// module was started from is never touched, whatever its name). Retried briefly, as a
// program that just ended may still hold a file for a moment.
void removeTempFolder();

}  // namespace vuk
