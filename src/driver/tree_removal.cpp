// removeItemTree (see tree_removal.h): a depth-first walk through the platform search, one
// heap frame per level (folders may nest as deep as a path allows, deeper than a thread's
// stack would like), links removed without being entered.
#include "driver/tree_removal.h"
#include "driver/path_join.h"
#include "platform/platform.h"
#include "support/memory.h"
#include "support/text.h"

namespace vuk {

namespace {

bool isDotName(const wchar* name) {
  return name[0] == u'.' && (name[1] == 0 || (name[1] == u'.' && name[2] == 0));
}

// A link goes as a folder (a junction or a link to a folder on Windows) or as a file (a
// file link; every link on POSIX, where rmdir refuses it).
bool removeLink(const char* name, const wchar* wide) {
  if (os::removeFolder(name, wide)) return true;
  return os::deleteFile(name, wide);
}

struct Level {
  char pattern[PathCapacity];
  wchar widePattern[PathCapacity];
  char child[PathCapacity];
  wchar wideChild[PathCapacity];
  os::FoundItem item;
};

bool removeTree(const char* name, const wchar* wide);

// Deletes everything inside the folder; false when something stayed.
bool emptyFolder(const char* name, const wchar* wide) {
  Level* level = static_cast<Level*>(allocateOrDie(sizeof(Level)));
  bool allGone = true;
  static const wchar wideAll[] = {u'*', 0};
  if (joinNarrowPath(name, "*", level->pattern) &&
      joinWidePath(wide, wideAll, level->widePattern)) {
    os::SearchHandle search = os::findFirst(level->pattern, level->widePattern, level->item);
    if (search != os::InvalidSearch) {
      do {
        os::FoundItem& item = level->item;
        // Judged by the UTF-16 name: an ANSI ".." may be the look-alike of another name.
        if (isDotName(item.wideName)) continue;
        if (item.wideName[0] == 0 ||  // no name to reach it by: it stays
            !joinNarrowPath(name, item.name, level->child) ||
            !joinWidePath(wide, item.wideName, level->wideChild) ||
            !removeTree(level->child, level->wideChild))
          allGone = false;
      } while (os::findNext(search, level->item));
      os::findClose(search);
    }
  } else {
    allGone = false;
  }
  release(level);
  return allGone;
}

bool removeTree(const char* name, const wchar* wide) {
  if (os::isReparsePointItem(name, wide)) return removeLink(name, wide);
  const u32 attributes = os::getAttributes(name, wide);
  if (attributes == os::InvalidAttributes) return !os::exists(name, wide);
  if (attributes & os::AttrReadOnly)
    os::setAttributes(name, wide, attributes & ~static_cast<u32>(os::AttrReadOnly));
  if ((attributes & os::AttrFolder) == 0) return os::deleteFile(name, wide);
  emptyFolder(name, wide);
  return os::removeFolder(name, wide);
}

}  // namespace

bool removeItemTree(const char* name, const wchar* wideName) {
  wchar wide[PathCapacity];
  if (wideName != nullptr && wideName[0] != 0) {
    copyWideLimited(wide, wideName, PathCapacity - 1);
    wide[PathCapacity - 1] = 0;
  } else if (!toWide(name, wide, PathCapacity)) {
    return false;
  }
  removeTree(name, wide);
  return !os::exists(name, wide) && !os::isReparsePointItem(name, wide);
}

}  // namespace vuk
