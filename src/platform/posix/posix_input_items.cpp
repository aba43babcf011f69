// POSIX input items (input_items.h): lstat, device and inode numbers, byte order of names.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include "platform/input_items.h"
#include "platform/posix/posix_internal.h"

namespace vuk {
namespace os {

namespace {

bool statItem(const char* name, const wchar* wideName, struct stat& st) {
  char path[NativePathCapacity];
  // lstat reports a link as itself, not as its target.
  return nativePath(name, wideName, path) && lstat(path, &st) == 0;
}

}  // namespace

bool itemInfo(const char* name, const wchar* wideName, ItemInfo& info) {
  info.kind = ItemKind::Missing;
  info.size = 0;
  struct stat st;
  // A missing item is success with kind Missing. Other failures, including a path that is too
  // long, return false.
  if (!statItem(name, wideName, st)) return errno == ENOENT || errno == ENOTDIR;
  if (S_ISLNK(st.st_mode)) {
    info.kind = ItemKind::Link;
  } else if (S_ISDIR(st.st_mode)) {
    info.kind = ItemKind::Folder;
  } else if (S_ISREG(st.st_mode)) {
    info.kind = ItemKind::File;
    // A size is reported only for regular files.
    info.size = static_cast<u64>(st.st_size);
  } else {
    info.kind = ItemKind::Other;
  }
  return true;
}

bool itemIdentity(const char* name, const wchar* wideName, ItemIdentity& identity) {
  struct stat st;
  if (!statItem(name, wideName, st)) return false;
  // The device and inode pair identifies the item, and hard links to one file share it.
  identity.volume = static_cast<u64>(st.st_dev);
  identity.index = static_cast<u64>(st.st_ino);
  return true;
}

char nativeSeparator() { return '/'; }

// Compares bytes, so names sort in UTF-8 byte order and case matters.
int compareFoundNames(const FoundItem& a, const FoundItem& b) { return strcmp(a.name, b.name); }

}  // namespace os
}  // namespace vuk
