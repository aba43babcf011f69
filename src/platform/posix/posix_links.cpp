// Links in the way of extraction (POSIX): the check of a relative path's components and
// the creation of an output file that never follows a symbolic link. The creation walks
// the path from the current folder with openat, one folder at a time, each opened with
// O_NOFOLLOW, so a link put in place between a check and the creation is refused as well.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include "platform/fault_check.h"
#include "platform/posix/posix_internal.h"

namespace vuk {
namespace os {

namespace {

bool isDotComponent(const char* c) { return c[0] == '.' && (c[1] == 0 || (c[1] == '.' && c[2] == 0)); }

// Opens the folder of the path's last component, refusing a link along the way. On
// success *last points at the last component (inside path, which is cut at separators)
// and the result is a folder descriptor (or AT_FDCWD); -1 with errno set otherwise.
int openParentNoFollow(char* path, char** last) {
  int dir = AT_FDCWD;
  char* p = path;
  if (*p == '/') {
    dir = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    while (*p == '/') ++p;
  }
  for (;;) {
    char* end = strchr(p, '/');
    if (end == nullptr) break;
    *end = 0;
    char* next = end + 1;
    while (*next == '/') ++next;
    if (*next == 0) break;  // a trailing separator: the component before it is the last
    if (p[0] != 0 && !(p[0] == '.' && p[1] == 0)) {
      int sub = ::openat(dir, p, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) {
        struct stat st;
        if (errno == ENOTDIR && ::fstatat(dir, p, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode))
          errno = ELOOP;
        const int e = errno;
        if (dir != AT_FDCWD) ::close(dir);
        errno = e;
        return -1;
      }
      if (dir != AT_FDCWD) ::close(dir);
      dir = sub;
    }
    p = next;
  }
  *last = p;
  return dir;
}

}  // namespace

bool isLinkRefusal(u32 errorCode) { return errorCode == ELOOP; }

bool linkInPath(const char* name, const wchar* wideName) {
  char path[NativePathCapacity];
  if (!nativePath(name, wideName, path)) return false;
  // Each prefix that ends at a separator, then the whole path.
  for (char* p = path;; ++p) {
    if (*p != '/' && *p != 0) continue;
    const char saved = *p;
    *p = 0;
    struct stat st;
    const bool present = path[0] != 0 && ::lstat(path, &st) == 0;
    *p = saved;
    if (present && S_ISLNK(st.st_mode)) {
      errno = ELOOP;
      return true;
    }
    if (path[0] != 0 && !present && p != path) return false;  // nothing beyond exists
    if (saved == 0) return false;
  }
}

FileHandle createOutputFile(const char* name, const wchar* wideName) {
  if (faultFires(FaultCreate)) return InvalidFile;
  char path[NativePathCapacity];
  if (!nativePath(name, wideName, path)) return InvalidFile;
  char* last = nullptr;
  const int dir = openParentNoFollow(path, &last);
  if (dir == -1) return InvalidFile;
  int f = -1;
  struct stat st;
  const bool existing = last[0] != 0 && ::fstatat(dir, last, &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (last[0] == 0 || isDotComponent(last) || (existing && S_ISDIR(st.st_mode))) {
    errno = EISDIR;  // a folder is not replaced by a file, as on Windows
  } else if (existing && S_ISLNK(st.st_mode)) {
    errno = ELOOP;
  } else if (existing && (st.st_mode & S_IWUSR) == 0) {
    // A read-only file in the way fails as CreateFile does (the caller clears the
    // attribute when the user agreed to replace it), although unlinking it would work.
    errno = EACCES;
  } else if (!existing || ::unlinkat(dir, last, 0) == 0 || errno == ENOENT) {
    f = ::openat(dir, last, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  }
  const int e = errno;
  if (dir != AT_FDCWD) ::close(dir);
  errno = e;
  if (f < 0) return InvalidFile;
  noteHandleOpened();
  return f;
}

}  // namespace os
}  // namespace vuk
