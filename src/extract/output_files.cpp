// Output files and folders over the platform layer: createOutput with its replace loop,
// the short-name repair, folder creation along a path, folder times and the thin by-name
// wrappers. Names arrive from archives (already made safe by the caller) or from the user.
#include "extract/output_files.h"

#include "archive/disk_file.h"
#include "extract/paths.h"
#include "platform/platform.h"
#include "support/errors.h"
#include "support/host.h"
#include "support/memory.h"
#include "support/text.h"
#include "support/text_list.h"

namespace vuk {

namespace {

// path with its name part replaced by newName, cut to fit PathCapacity.
void withNamePart(char* out, const char* path, const char* newName) {
  size_t folder = static_cast<size_t>(namePart(path) - path);
  if (folder > PathCapacity - 1) folder = PathCapacity - 1;
  moveBytes(out, path, folder);
  size_t room = PathCapacity - 1 - folder;
  size_t n = length(newName);
  if (n > room) n = room;
  moveBytes(out + folder, newName, n);
  out[folder + n] = 0;
}

}  // namespace

bool fileExists(const char* name, const wchar* wideName) {
  return os::getAttributes(name, wideName) != os::InvalidAttributes;
}

u32 getAttributes(const char* name, const wchar* wideName) {
  return os::getAttributes(name, wideName);
}

bool setAttributes(const char* name, const wchar* wideName, u32 attributes) {
  return os::setAttributes(name, wideName, attributes);
}

bool deleteByName(const char* name, const wchar* wideName) {
  return os::deleteFile(name, wideName);
}

char* fullPathName(const char* name, char* out) {
  if (os::fullPath(name, out, PathCapacity) == 0 && out != name) copyLimited(out, name, PathCapacity);
  out[PathCapacity - 1] = 0;
  return out;
}

int createFolder(const char* name, const wchar* wideName, u32 attributes) {
  switch (os::createFolder(name, wideName)) {
    case os::FolderCreated:
      setAttributes(name, wideName, attributes);
      return FolderCreated;
    case os::FolderPathMissing:
      return FolderParentMissing;
    default:
      return FolderFailed;
  }
}

void makePath(const char* name, const wchar* wideName, bool leaveLast, TextList* created) {
  char narrow[PathCapacity];
  if (wideName != nullptr && wideName[0] != 0) {
    // The UTF-16 name is the one the folders get; the narrow companions are converted
    // from its prefixes, so they match even where narrow characters take several bytes.
    wchar prefix[PathCapacity];
    for (size_t i = 0; i < PathCapacity - 1 && wideName[i] != 0; ++i) {
      if (wideName[i] == '\\') {
        copyBytes(prefix, wideName, i * sizeof(wchar));
        prefix[i] = 0;
        if (!toNarrow(prefix, narrow, sizeof narrow)) narrow[0] = 0;
        if (createFolder(narrow, prefix, 0) == FolderCreated && created != nullptr)
          created->addText(narrow, prefix);
      }
    }
  } else {
    for (const char* p = name; *p != 0 && p - name < PathCapacity - 1; p = nextChar(p)) {
      if (*p == '\\') {
        size_t n = static_cast<size_t>(p - name);
        copyBytes(narrow, name, n);
        narrow[n] = 0;
        if (createFolder(narrow, nullptr, 0) == FolderCreated && created != nullptr)
          created->addText(narrow);
      }
    }
  }
  if (!leaveLast && createFolder(name, wideName, 0) == FolderCreated && created != nullptr)
    created->addText(name, wideName);
}

void setTimesByName(const char* name, const FileStamp* modified, const FileStamp* created,
                    const FileStamp* accessed) {
  if (os::windowsVersion() == 0) return;
  u64 times[3];
  const u64* use[3] = {nullptr, nullptr, nullptr};
  const FileStamp* stamps[3] = {created, accessed, modified};
  for (int i = 0; i < 3; ++i)
    if (stamps[i] != nullptr && stamps[i]->year != 0 && stampToFileTime(*stamps[i], times[i]))
      use[i] = &times[i];
  u32 attributes = getAttributes(name, nullptr);
  bool cleared = attributes != os::InvalidAttributes && (attributes & os::AttrReadOnly) != 0;
  if (cleared) setAttributes(name, nullptr, 0);
  os::FileHandle handle = os::openFile(name, nullptr, os::OpenForTimes);
  if (handle != os::InvalidFile) {
    os::setFileTimes(handle, use[0], use[1], use[2]);
    os::closeFile(handle);
  }
  if (cleared) setAttributes(name, nullptr, attributes);
}

bool freeShortName(const char* name, const wchar* wideName) {
  FindRecord found;
  if (!findFile(name, wideName, found)) return false;
  const char* foundName = namePart(found.name);
  if (foundName[0] == 0 || found.shortName[0] == 0) return false;
  if (compareNoCase(foundName, found.shortName) == 0) return false;  // its own long name
  if (compareNoCase(namePart(name), found.shortName) != 0) return false;

  char parking[PathCapacity];
  bool free = false;
  for (int n = 0; n < 10000 && !free; n += 123) {
    char temporary[32];
    formatText(temporary, "rtmp%d", n);
    withNamePart(parking, name, temporary);
    free = !fileExists(parking, nullptr);
  }
  if (!free) return false;
  char oldPath[PathCapacity];
  withNamePart(oldPath, name, foundName);
  if (!os::moveFile(oldPath, parking)) return false;
  // While the other file is parked, a placeholder takes the alias it had.
  DiskFile placeholder;
  bool placed = !fileExists(name, nullptr) && placeholder.create(name, nullptr);
  os::moveFile(parking, oldPath);
  if (placed) placeholder.deleteIfUnfinished();
  return true;
}

bool createOutput(DiskFile* file, char* name, u32 dosTime, u64 size, bool* skipped,
                  wchar* wideName, TextList* createdFolders) {
  if (skipped != nullptr) *skipped = false;
  if (file != nullptr) file->asOutput = true;
  bool shortNameTried = false;
  for (;;) {
    // A link in the way is never written through, also under a name the user typed.
    if (os::linkInPath(name, wideName)) return false;
    if (!fileExists(name, wideName)) break;
    if (!shortNameTried) {
      shortNameTried = true;
      if (freeShortName(name, wideName)) continue;
    }
    char answerName[PathCapacity];
    copyLimited(answerName, name, PathCapacity);
    answerName[PathCapacity - 1] = 0;
    const ReplaceAnswer answer = host().askReplace(answerName, dosTime, size);
    if (answer == ReplaceYes) {
      // A read-only file in the way is replaced all the same.
      setAttributes(name, wideName, 0);
      break;
    }
    if (answer == ReplaceRename) {
      answerName[PathCapacity - 1] = 0;
      if (namePart(answerName) == answerName) {
        char renamed[PathCapacity];
        withNamePart(renamed, name, answerName);
        copyText(name, renamed);
      } else {
        copyText(name, answerName);
      }
      if (wideName != nullptr) wideName[0] = 0;  // the new name exists in narrow form only
      continue;
    }
    if (answer == ReplaceCancel) fatalExit(ExitUserBreak);
    // ReplaceNo, or no answer at all: the file stays and the entry is skipped (asking
    // again after no answer could go on for ever).
    if (skipped != nullptr) *skipped = true;
    return false;
  }
  if (file != nullptr && file->create(name, wideName)) return true;
  setAttributes(name, wideName, 0);
  makePath(name, wideName, true, createdFolders);
  if (file != nullptr) return file->create(name, wideName);
  return deleteByName(name, wideName);
}

}  // namespace vuk
