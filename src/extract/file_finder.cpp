// Directory search and single-item lookup on top of the platform search. The found item's
// name is joined to the folder part of the search text: built in UTF-16 on NT-family
// systems and then converted, in ANSI elsewhere.
#include "extract/file_finder.h"
#include "extract/paths.h"
#include "support/text.h"

namespace vuk {

namespace {

// True when narrow converts to exactly the units of wide.
bool sameAsWide(const char* narrow, const wchar* wide) {
  wchar back[PathCapacity];
  if (!toWide(narrow, back, PathCapacity)) return false;
  size_t i = 0;
  for (; back[i] != 0 && wide[i] != 0; ++i)
    if (back[i] != wide[i]) return false;
  return back[i] == wide[i];
}

}  // namespace

FileFinder::FileFinder() {
  mask[0] = 0;
  wideMask[0] = 0;
}

FileFinder::~FileFinder() {
  if (search_ != os::InvalidSearch) os::findClose(search_);
}

void FileFinder::setMask(const char* text) {
  copyLimited(mask, text, PathCapacity - 1);
  mask[PathCapacity - 1] = 0;
  if (wideMask[0] == 0 || wideFromMask_) {
    if (!toWide(mask, wideMask, PathCapacity)) wideMask[0] = 0;
    wideFromMask_ = true;
  }
  firstCall_ = true;
}

bool FileFinder::nextFound(FindRecord& record) {
  if (mask[0] == 0) return false;
  for (;;) {
    if (firstCall_) {
      if (search_ != os::InvalidSearch) {  // a new mask restarts the walk
        os::findClose(search_);
        search_ = os::InvalidSearch;
      }
      search_ = searchStep(os::InvalidSearch, mask, wideMask, record);
      if (search_ == os::InvalidSearch) return false;
    } else if (searchStep(search_, mask, wideMask, record) == os::InvalidSearch) {
      return false;
    }
    record.isFolder = isFolderAttributes(record.attributes);
    firstCall_ = false;
    const char* tail = namePart(record.name);
    if (sameText(tail, ".") != 0 && sameText(tail, "..") != 0) return true;
  }
}

os::SearchHandle searchStep(os::SearchHandle handle, const char* path, const wchar* widePath,
                            FindRecord& record) {
  os::FoundItem item;
  if (handle == os::InvalidSearch) {
    handle = os::findFirst(path, widePath, item);
    if (handle == os::InvalidSearch) return os::InvalidSearch;
  } else if (!os::findNext(handle, item)) {
    return os::InvalidSearch;
  }

  const bool nt = os::windowsVersion() != 0;
  const bool haveWide = widePath != nullptr && widePath[0] != 0;
  const bool haveNarrow = path != nullptr && path[0] != 0;
  if (nt) {
    // The folder part of the UTF-16 search text, then the found UTF-16 name.
    wchar joined[PathCapacity];
    joined[0] = 0;
    if (haveWide) {
      copyWideLimited(joined, widePath, PathCapacity - 1);
      joined[PathCapacity - 1] = 0;
    } else if (haveNarrow && !toWide(path, joined, PathCapacity)) {
      joined[0] = 0;
    }
    wchar* tail = const_cast<wchar*>(wideNamePart(joined));
    const size_t room = PathCapacity - 1 - static_cast<size_t>(tail - joined);
    copyWideLimited(tail, item.wideName, room);
    joined[PathCapacity - 1] = 0;
    if (!toNarrow(joined, record.name, PathCapacity)) record.name[0] = 0;
    copyWide(record.wideName, joined);
    record.exactName = record.name[0] != 0 && sameAsWide(record.name, joined);
  } else {
    char text[PathCapacity];
    text[0] = 0;
    if (haveNarrow) {
      copyLimited(text, path, PathCapacity - 1);
      text[PathCapacity - 1] = 0;
    } else if (haveWide && !toNarrow(widePath, text, PathCapacity)) {
      text[0] = 0;
    }
    char* tail = namePart(text);
    const size_t room = PathCapacity - 1 - static_cast<size_t>(tail - text);
    copyLimited(tail, item.name, room);
    text[PathCapacity - 1] = 0;
    copyText(record.name, text);
    // The ANSI search gives the names as they are: nothing was converted.
    if (!toWide(record.name, record.wideName, PathCapacity)) record.wideName[0] = 0;
    record.exactName = true;
  }
  record.attributes = item.attributes;
  copyText(record.shortName, item.shortName);
  record.creationTime = item.creationTime;
  record.accessTime = item.accessTime;
  record.writeTime = item.writeTime;
  return handle;
}

bool findFile(const char* name, const wchar* wideName, FindRecord& record) {
  if (hasWildcards(name, wideName)) return false;
  os::SearchHandle h = searchStep(os::InvalidSearch, name, wideName, record);
  if (h == os::InvalidSearch) return false;
  os::findClose(h);
  record.isFolder = isFolderAttributes(record.attributes);
  return true;
}

}  // namespace vuk
