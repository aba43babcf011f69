// Output files and folders: creating the file an entry is written into (with the replace
// question when one exists), creating folders and every missing folder along a path, and
// the small by-name operations that extraction and the script share (existence,
// attributes, deletion, full path, folder times). By-name operations take a narrow (ANSI)
// name and an optional UTF-16 twin, used when it is given, not empty and the system has
// wide file calls. Names hold at most PathCapacity - 1 characters.
#pragma once
#include "extract/file_finder.h"
#include "support/file_stamp.h"
#include "support/types.h"

namespace vuk {

class DiskFile;
class TextList;

// Creates the output file `name` through `file`. When the name exists the host is asked
// (replace, skip, rename, cancel; cancel ends the run with 255). Missing folders are
// created. Without a file object an existing file is only deleted (after the same
// question), to clear the way for a folder. `name` (PathCapacity bytes) and `wideName`
// may be changed by a rename. `skipped` (optional) tells that the user chose not to
// replace. True when the file was created (or, without a file, deleted). A link in the
// way (os::linkInPath) makes it fail at once, with os::lastError() telling so; folders it
// makes are added to createdFolders when that is given.
bool createOutput(DiskFile* file, char* name, u32 dosTime, u64 size, bool* skipped,
                  wchar* wideName, TextList* createdFolders = nullptr);

// Where long names have 8.3 aliases, a new name may be taken by another file's alias:
// that file is renamed for a moment so that it takes another alias. False when there was
// nothing to resolve (always on systems without short names).
bool freeShortName(const char* name, const wchar* wideName);

enum CreateFolderResult { FolderCreated = 0, FolderFailed = 1, FolderParentMissing = 2 };
// Creates one folder and gives it the attributes.
int createFolder(const char* name, const wchar* wideName, u32 attributes);
// Creates every folder along the path (at each backslash), and the whole path unless
// leaveLast. Results are not checked: the caller's next step finds out. The folders it
// does create are added to `created` when that is given.
void makePath(const char* name, const wchar* wideName, bool leaveLast,
              TextList* created = nullptr);
// Sets the given times of a file or folder by name (stamps null or not set are left
// alone); a read-only item keeps its attribute. Fails silently.
void setTimesByName(const char* name, const FileStamp* modified, const FileStamp* created,
                    const FileStamp* accessed);

bool fileExists(const char* name, const wchar* wideName);
u32 getAttributes(const char* name, const wchar* wideName);  // os::InvalidAttributes on failure
bool setAttributes(const char* name, const wchar* wideName, u32 attributes);
bool deleteByName(const char* name, const wchar* wideName);
// isFolderAttributes lives with the directory search (extract/file_finder.h).
// The absolute form of name into out (PathCapacity bytes); when that fails and out is
// not name, name is copied unchanged. Returns out.
char* fullPathName(const char* name, char* out);

}  // namespace vuk
