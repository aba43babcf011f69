// POSIX side of the checks the driver makes before it deletes, enters or trusts a folder
// (symbolic links and mount points), and of privileges for one call, which POSIX does not
// have. Kept apart from posix_files.cpp on purpose: a small file of its own.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include "platform/posix/posix_internal.h"

namespace vuk {
namespace os {

bool enablePrivilegesForCall(const char* const* names, int count, bool* granted,
                             SavedPrivileges& saved) {
  for (int i = 0; i < count; i++) granted[i] = false;
  saved.pending = false;
  saved.size = 0;
  errno = ENOTSUP;
  return false;
}

void restorePrivileges(SavedPrivileges& saved) { saved.pending = false; }

bool isReparsePointItem(const char* name, const wchar* wideName) {
  char path[NativePathCapacity];
  struct stat st;
  if (!nativePath(name, wideName, path)) return false;
  // "dir/" would make lstat look through a link named dir: judge the name itself.
  size_t n = strlen(path);
  while (n > 1 && path[n - 1] == '/') path[--n] = 0;
  return lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

bool isVolumeRootFolder(const char* name, const wchar* wideName) {
  char path[NativePathCapacity];
  if (!nativePath(name, wideName, path)) return false;
  size_t n = strlen(path);
  while (n > 1 && path[n - 1] == '/') path[--n] = 0;
  if (n + 4 >= sizeof path) return false;
  struct stat self, parent;
  if (stat(path, &self) != 0 || !S_ISDIR(self.st_mode)) return false;
  memcpy(path + n, "/..", 4);
  if (stat(path, &parent) != 0) return false;
  // The root is its own parent; a mount point sits on another device than its parent.
  return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

}  // namespace os
}  // namespace vuk
