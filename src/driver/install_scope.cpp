// The scope of an installation and the need to elevate (see install_scope.h).
#include "driver/install_scope.h"
#include "support/text.h"

namespace vuk {

ScopePlan planScope(bool writable, bool elevated, InstallScope scope, bool bothScopes) {
  const bool currentUser = scope == ScopeCurrentUser;
  return {currentUser && bothScopes, !currentUser && !writable && !elevated};
}

bool perUserDestination(const char* destination, const char* programFiles,
                        const char* userPrograms, char* out) {
  const size_t n = length(programFiles);
  if (n == 0 || compareNoCaseLimited(destination, programFiles, n) != 0) return false;
  const char* rest = destination + n;
  if (*rest != 0 && !isSeparator(*rest)) return false;  // "Program Files2" is another folder
  if (length(userPrograms) + length(rest) >= PathCapacity) return false;
  copyText(copyText(out, userPrograms), rest);
  return true;
}

}  // namespace vuk
