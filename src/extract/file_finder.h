// FileFinder: walks the items that match a mask in a folder (the script's Delete command)
// and looks up single items by name (short-name repair, stream restore). Each step fills a
// FindRecord. Names come from the file system and masks from archive scripts: both are
// treated as untrusted text and never overrun the fixed buffers.
#pragma once
#include "platform/platform.h"
#include "support/types.h"

namespace vuk {

struct FindRecord {
  char name[PathCapacity];     // folder part of the search path + the found name
  wchar wideName[PathCapacity];  // the same in UTF-16 (empty when it cannot be made)
  // name converts back to wideName unit for unit. False when the ANSI code page could
  // not hold the found name and the conversion put a look-alike ("．．" became "..") or a
  // '?' in its place: name then names something else and only wideName may be used.
  bool exactName;
  u32 attributes;
  bool isFolder;
  char shortName[14];          // 8.3 alias, empty when none
  u64 creationTime;            // FILETIME, UTC, as the search returned them
  u64 accessTime;
  u64 writeTime;
};

class FileFinder {
 public:
  FileFinder();
  ~FileFinder();
  FileFinder(const FileFinder&) = delete;
  FileFinder& operator=(const FileFinder&) = delete;

  // Copies the mask. A UTF-16 mask the caller put into wideMask is kept; otherwise
  // wideMask is filled from the mask (ANSI), also when it still holds the conversion of
  // an earlier mask (a reused finder must not search for the old one).
  void setMask(const char* mask);
  // The next matching item; "." and ".." are never returned.
  bool nextFound(FindRecord& record);

  char mask[PathCapacity];
  wchar wideMask[PathCapacity];

 private:
  bool firstCall_ = true;
  bool wideFromMask_ = false;  // wideMask was converted from mask by setMask
  os::SearchHandle search_ = os::InvalidSearch;
};

// True when the named item exists (false for names with wildcards); fills record.
bool findFile(const char* name, const wchar* wideName, FindRecord& record);
// One search step: starts a search when handle is invalid, else continues it. Returns the
// handle, or invalid when nothing (more) was found (the old handle is then left for its
// owner to close).
os::SearchHandle searchStep(os::SearchHandle handle, const char* path, const wchar* widePath,
                            FindRecord& record);
// A value of getAttributes marks a folder.
inline bool isFolderAttributes(u32 a) { return a != os::InvalidAttributes && (a & 0x10) != 0; }

}  // namespace vuk
