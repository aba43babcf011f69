// Who an installation is for, and whether the run must restart itself with the
// administrators' rights: decided from what the process can do where it is to write, the
// /currentuser and /allusers switches and the destination the script chose. The module
// runs as the user who started it (its manifest asks for nothing more), so a destination
// in the machine's program folder is not writable for a standard user: the run then asks
// the system to start it once more, elevated, and passes that run's exit code on.
#pragma once
#include "driver/sfx_state.h"

namespace vuk {

struct ScopePlan {
  bool perUser;  // install into the user's own program folder instead (perUserDestination)
  bool restart;  // restart elevated with the same command line and the destination
};

// writable: this process can write in the destination; elevated: it already has the
// administrators' rights (or the system has no elevation to ask for); scope: the switch;
// bothScopes: the script's destination is in the machine's program folder, which has a
// per-user counterpart, so the script allows both. /currentuser takes the per-user folder
// where the script allows it, and never elevates; otherwise the run restarts elevated
// only when it cannot write and is not elevated already.
ScopePlan planScope(bool writable, bool elevated, InstallScope scope, bool bothScopes);

// The per-user form of destination: when it lies in programFiles (the folder itself or
// below it, in any case), the same place under userPrograms, into out (PathCapacity
// bytes); false otherwise (or when it would not fit).
bool perUserDestination(const char* destination, const char* programFiles,
                        const char* userPrograms, char* out);

}  // namespace vuk
