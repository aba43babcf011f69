// POSIX file handles and by-name operations. Every OS call goes through the `sys` table
// below and every wrapper passes the shared fault check first. Windows behaviours that
// callers rely on are reproduced: a folder cannot be opened as a file, moveFile does not
// replace, createFolder tells a missing parent from other failures.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include "platform/fault_check.h"
#include "platform/posix/posix_internal.h"

// Offsets are 64-bit everywhere: a 32-bit off_t would cut a seek past 2 GiB (the build
// defines _FILE_OFFSET_BITS=64 for 32-bit systems).
static_assert(sizeof(off_t) == 8, "64-bit file offsets (_FILE_OFFSET_BITS=64) are needed");

namespace vuk {
namespace os {

namespace {
// The system-call table: one place through which the file services reach the OS.
struct SystemCalls {
  int (*open)(const char*, int, ...);
  ssize_t (*read)(int, void*, size_t);
  ssize_t (*write)(int, const void*, size_t);
  off_t (*lseek)(int, off_t, int);
  int (*close)(int);
  int (*ftruncate)(int, off_t);
  int (*futimens)(int, const struct timespec[2]);
  int (*fstat)(int, struct stat*);
  int (*stat)(const char*, struct stat*);
  int (*lstat)(const char*, struct stat*);
  int (*chmod)(const char*, mode_t);
  int (*unlink)(const char*);
  int (*mkdir)(const char*, mode_t);
  int (*rmdir)(const char*);
  int (*rename)(const char*, const char*);
};
// Filled by position, so the order must follow the fields of SystemCalls; swapping two calls of
// one signature, such as stat and lstat, would still compile and call the wrong one.
const SystemCalls sys = {::open,      ::read,  ::write, ::lseek, ::close,
                         ::ftruncate, ::futimens, ::fstat, ::stat, ::lstat,
                         ::chmod,     ::unlink, ::mkdir, ::rmdir, ::rename};

// A FileHandle holds the raw descriptor number, and openNative returns the descriptor itself as
// the handle.
int fd(FileHandle h) { return static_cast<int>(h); }

// Opens a path; unless anyItem, a folder is refused as it is by CreateFile.
FileHandle openNative(const char* path, int oflags, bool anyItem) {
  // O_CLOEXEC keeps the descriptor out of child processes. Mode 0666 only matters for O_CREAT and
  // is narrowed by the process umask.
  int f = sys.open(path, oflags | O_CLOEXEC, 0666);
  if (f < 0) return InvalidFile;
  struct stat st;
  // An O_RDONLY open of a folder succeeds on POSIX, so only this check makes it fail as CreateFile
  // does. If fstat fails, the descriptor is returned as opened.
  if (!anyItem && sys.fstat(f, &st) == 0 && S_ISDIR(st.st_mode)) {
    sys.close(f);
    // Set after close so that close cannot replace it with its own code.
    errno = EISDIR;
    return InvalidFile;
  }
  // Counted only when a handle is returned, pairing with noteHandleClosed in closeFile.
  noteHandleOpened();
  return f;
}
}  // namespace

FileHandle openFile(const char* name, const wchar* wideName, u32 flags) {
  if (faultFires(FaultOpen)) return InvalidFile;
  char path[NativePathCapacity];
  if (!nativePath(name, wideName, path)) return InvalidFile;
  const bool forTimes = (flags & OpenForTimes) != 0;
  // OpenForTimes wins over OpenWrite. OpenWrite|OpenForTimes gives O_RDONLY with anyItem true, so
  // a folder can be opened to have its times set.
  const int oflags = (flags & OpenWrite) && !forTimes ? O_RDWR : O_RDONLY;
  FileHandle h = openNative(path, oflags, forTimes);
  // The sequential-read hint is skipped for handles opened for times. Its result is ignored
  // because it is advice only.
  if (h != InvalidFile && !forTimes)
    posix_fadvise(fd(h), 0, 0, POSIX_FADV_SEQUENTIAL);
  return h;
}

FileHandle createFile(const char* name, const wchar* wideName) {
  if (faultFires(FaultCreate)) return InvalidFile;
  char path[NativePathCapacity];
  if (!nativePath(name, wideName, path)) return InvalidFile;
  // O_TRUNC empties an existing file. Asking for O_RDWR on a folder fails in open itself.
  return openNative(path, O_RDWR | O_CREAT | O_TRUNC, false);
}

bool readFile(FileHandle file, void* buffer, u32 count, u32* done) {
  *done = 0;
  if (faultFires(FaultRead)) return false;
  struct stat st;
  // Checked once. It decides whether a short read ends the loop (pipes and devices) or is retried
  // (disk files).
  const bool regular = sys.fstat(fd(file), &st) == 0 && S_ISREG(st.st_mode);
  u8* p = static_cast<u8*>(buffer);
  while (*done < count) {
    // Example: asking for 100 bytes from a 60-byte disk file reads 60, then 0, and returns true
    // with *done = 60.
    ssize_t n = sys.read(fd(file), p + *done, count - *done);
    if (n < 0) {
      // An interrupted call is retried; bytes already counted stay counted.
      if (errno == EINTR) continue;
      return false;
    }
    *done += static_cast<u32>(n);
    // A disk file returns less only at its end; a pipe or device hands out what it has.
    if (n == 0 || !regular) break;
  }
  // Reaching the end of the file is success with *done below count.
  return true;
}

bool writeFile(FileHandle file, const void* buffer, u32 count, u32* written) {
  *written = 0;
  u32 partial = 0;
  // faultFires can give a byte count in partial. The write then stops there to imitate a torn
  // write: with count 100 and partial 40, 40 bytes are written and false is returned.
  const bool fail = faultFires(FaultWrite, &partial);
  u32 limit = count;
  if (fail) {
    limit = partial < count ? partial : count;
  }
  const u8* p = static_cast<const u8*>(buffer);
  // Short writes are continued from where they stopped until limit is reached.
  while (*written < limit) {
    ssize_t n = sys.write(fd(file), p + *written, limit - *written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    *written += static_cast<u32>(n);
  }
  if (fail) {
    errno = static_cast<int>(lastError());  // the injected code, kept across the write
    return false;
  }
  return true;
}

bool seekFile(FileHandle file, i64 offset, SeekOrigin origin, i64* position) {
  if (faultFires(FaultSeek)) return false;
  // Indexed by origin, so origin must be 0, 1 or 2, in the order set, current, end.
  static const int whence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
  // off_t is 64-bit by the static_assert, so the cast keeps offsets past 2 GiB.
  off_t r = sys.lseek(fd(file), static_cast<off_t>(offset), whence[origin]);
  if (r < 0) return false;
  if (position != nullptr) *position = r;
  return true;
}

bool setEndOfFile(FileHandle file) {
  if (faultFires(FaultSetEnd)) return false;
  // The file is cut or extended to the current position; ftruncate past the end adds zero bytes.
  off_t here = sys.lseek(fd(file), 0, SEEK_CUR);
  return here >= 0 && sys.ftruncate(fd(file), here) == 0;
}

bool setFileTimes(FileHandle file, const u64* created, const u64* accessed,
                  const u64* modified) {
  if (faultFires(FaultSetTimes)) return false;
  struct timespec t[2];
  // futimens takes the access time first, then the modification time.
  const u64* given[2] = {accessed, modified};
  for (int i = 0; i < 2; i++) {
    if (given[i] == nullptr) {
      t[i].tv_sec = 0;
      // UTIME_OMIT leaves that time as it is; tv_sec is then ignored.
      t[i].tv_nsec = UTIME_OMIT;
    } else {
      i64 s;
      long ns;
      // Converts FILETIME units to seconds and nanoseconds since 1970.
      fileTimeToUnix(*given[i], s, ns);
      t[i].tv_sec = static_cast<time_t>(s);
      t[i].tv_nsec = ns;
    }
  }
  return sys.futimens(fd(file), t) == 0;
}

bool isDevice(FileHandle file) {
  struct stat st;
  if (sys.fstat(fd(file), &st) != 0) return false;
  // Character devices, pipes and sockets count as devices. Regular files, folders and block
  // devices do not, and a failed fstat reads as not a device.
  return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

bool closeFile(FileHandle file) {
  // Rejected without calling close or touching the handle count.
  if (file == InvalidFile) {
    errno = EBADF;
    return false;
  }
  const bool fail = faultFires(FaultClose);
  // errno as it was before close, restored on an injected failure so that close's own result
  // cannot replace it.
  const int saved = errno;
  // The descriptor is released even when close reports an error (POSIX semantics), and
  // an injected failure releases it too, so tests never leak handles.
  const bool closed = sys.close(fd(file)) == 0;
  // The count drops even when close fails, since the descriptor is released either way.
  noteHandleClosed();
  if (fail) {
    errno = saved;
    return false;
  }
  return closed;
}

// ---------------------------------------------------------------- by name

namespace {
u32 attributesOf(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return AttrFolder;
  // Only the owner's write bit decides read-only. A folder reports AttrFolder alone.
  return (st.st_mode & S_IWUSR) ? AttrNormal : AttrReadOnly;
}
}  // namespace

u32 getAttributes(const char* name, const wchar* wideName) {
  char path[NativePathCapacity];
  struct stat st;
  // stat follows links, so a link reports its target. A missing target or a path that is too long
  // gives InvalidAttributes.
  if (!nativePath(name, wideName, path) || sys.stat(path, &st) != 0) return InvalidAttributes;
  return attributesOf(st);
}

bool setAttributes(const char* name, const wchar* wideName, u32 attributes) {
  char path[NativePathCapacity];
  struct stat st;
  if (!nativePath(name, wideName, path) || sys.stat(path, &st) != 0) return false;
  // Folders are left unchanged and report success.
  if (S_ISDIR(st.st_mode)) return true;
  mode_t mode = st.st_mode & 07777;
  // Read-only clears every write bit, and clearing it restores only the owner's. Example: 0664
  // with AttrReadOnly gives 0444; 0444 without it gives 0644.
  mode = (attributes & AttrReadOnly) ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
  // chmod is called only when the mode actually changes.
  return mode == (st.st_mode & 07777) || sys.chmod(path, mode) == 0;
}

bool exists(const char* name, const wchar* wideName) {
  // stat follows links, so a link whose target is gone counts as missing.
  return getAttributes(name, wideName) != InvalidAttributes;
}

bool deleteFile(const char* name, const wchar* wideName) {
  if (faultFires(FaultDelete)) return false;
  char path[NativePathCapacity];
  // unlink removes names only; a folder fails here and needs removeFolder.
  return nativePath(name, wideName, path) && sys.unlink(path) == 0;
}

CreateFolderResult createFolder(const char* name, const wchar* wideName) {
  char path[NativePathCapacity];
  if (!nativePath(name, wideName, path)) return FolderFailed;
  // 0777 is narrowed by the process umask.
  if (sys.mkdir(path, 0777) == 0) return FolderCreated;
  // ENOENT (a parent is missing) and ENOTDIR (a component is a file) map to FolderPathMissing.
  // EEXIST and permission errors give FolderFailed.
  return (errno == ENOENT || errno == ENOTDIR) ? FolderPathMissing : FolderFailed;
}

bool removeFolder(const char* name, const wchar* wideName) {
  char path[NativePathCapacity];
  return nativePath(name, wideName, path) && sys.rmdir(path) == 0;
}

bool moveFile(const char* from, const char* to) {
  if (faultFires(FaultMove)) return false;
  char a[NativePathCapacity], b[NativePathCapacity];
  if (!nativePath(from, nullptr, a) || !nativePath(to, nullptr, b)) return false;
  struct stat st;
  // lstat counts even a link whose target is gone as an existing target. rename by itself would
  // replace the target.
  if (sys.lstat(b, &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return sys.rename(a, b) == 0;
}

bool moveFileAtReboot(const char*) {
  // There is no move-at-reboot on POSIX, so the call always fails with ENOSYS.
  errno = ENOSYS;
  return false;
}

u32 fullPath(const char* name, char* out, u32 outSize) {
  char path[NativePathCapacity];
  if (!nativePath(name, nullptr, path)) return 0;
  char joined[2 * NativePathCapacity];
  if (path[0] == '/') {
    strcpy(joined, path);
  } else {
    // getcwd gets only NativePathCapacity bytes, which leaves room in joined for '/' and the
    // relative path.
    if (getcwd(joined, NativePathCapacity) == nullptr) return 0;
    size_t n = strlen(joined);
    joined[n] = '/';
    strcpy(joined + n + 1, path);
  }
  // Resolve "." and ".." and repeated separators lexically, as GetFullPathName does.
  char result[2 * NativePathCapacity];
  size_t len = 0;
  const char* p = joined;
  // Remembered here because the loop below drops every separator.
  const bool trailing = joined[0] != 0 && joined[strlen(joined) - 1] == '/';
  while (*p != 0) {
    while (*p == '/') p++;
    const char* start = p;
    while (*p != 0 && *p != '/') p++;
    size_t n = static_cast<size_t>(p - start);
    // Empty components from repeated '/' and "." components are skipped.
    if (n == 0 || (n == 1 && start[0] == '.')) continue;
    if (n == 2 && start[0] == '.' && start[1] == '.') {
      while (len > 0 && result[len - 1] != '/') len--;
      if (len > 0) len--;
      continue;
    }
    result[len++] = '/';
    memcpy(result + len, start, n);
    len += n;
  }
  // When every component cancels out, as in "/..", the result is "/".
  if (len == 0 || trailing) result[len++] = '/';
  if (len == 2 && result[0] == '/' && result[1] == '/') len = 1;
  result[len] = 0;
  // A buffer too small for the path and its zero gives 0 with ERANGE. On success the length is
  // returned without the zero.
  if (len + 1 > outSize) {
    errno = ERANGE;
    return 0;
  }
  memcpy(out, result, len + 1);
  return static_cast<u32>(len);
}

u32 currentFolder(char* out, u32 outSize) {
  // getcwd fails when outSize is too small; 0 is returned then.
  if (getcwd(out, outSize) == nullptr) return 0;
  return static_cast<u32>(strlen(out));
}

bool setCurrentFolder(const char* name) {
  char path[NativePathCapacity];
  // chdir changes the current folder of the whole process.
  return nativePath(name, nullptr, path) && chdir(path) == 0;
}

u32 tempPath(char* out, u32 outSize) {
  const char* dir = getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to "/tmp", so n is at least 1 below.
  if (dir == nullptr || dir[0] == 0) dir = "/tmp";
  size_t n = strlen(dir);
  const bool slash = dir[n - 1] == '/';
  // Room is needed for the name, a '/' if missing, and the zero: "/tmp" needs outSize 6.
  if (n + (slash ? 1 : 2) > outSize) {
    errno = ERANGE;
    return 0;
  }
  memcpy(out, dir, n);
  if (!slash) out[n++] = '/';
  out[n] = 0;
  return static_cast<u32>(n);
}

}  // namespace os
}  // namespace vuk
