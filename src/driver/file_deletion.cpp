// Delete command (see file_deletion.h): matching through the directory search, the
// guards against leaving the destination, and the stand-by names of files in use.
#include "driver/file_deletion.h"
#include "driver/path_join.h"
#include "driver/relative_path.h"
#include "driver/tree_removal.h"
#include "extract/file_finder.h"
#include "extract/output_files.h"
#include "extract/paths.h"
#include "platform/platform.h"
#include "support/text.h"
#include "support/text_list.h"

namespace vuk {

bool isRootFolder(const char* folder) {
  if (length(folder) < 4) return true;
  // Longer than a drive's root ("C:\"): only a share's root can be one, "\\server\share"
  // with or without a final backslash.
  if (folder[0] != '\\' || folder[1] != '\\') return false;
  const char* server = findChar(folder + 2, '\\');
  if (server == nullptr) return false;
  const char* share = findChar(server + 1, '\\');
  return share == nullptr || share[1] == 0;
}

bool isDeletionRoot(const char* folder) {
  return isRootFolder(folder) || os::isVolumeRootFolder(folder, nullptr);
}

bool folderPartIsPlain(const char* folder, const char* value) {
  char path[PathCapacity];
  if (!joinNarrowPath(folder, "", path)) return false;
  const size_t base = length(path);
  for (const char* p = value; *p != 0; p = nextChar(p)) {
    if (!isSeparator(*p)) continue;
    const size_t n = static_cast<size_t>(p - value);
    if (base + n >= PathCapacity) return false;
    copyBytes(path + base, value, n);
    path[base + n] = 0;
    if (os::isReparsePointItem(path, nullptr)) return false;
  }
  return true;
}

bool standbyName(const char* name, char* out) {
  // "%s.%d.tmp" of the longest name and number must fit the 1024-byte format buffer.
  if (length(name) + 16 >= PathCapacity) return false;
  for (u32 n = 0; n < 0x7FFFFFFF; ++n) {
    formatText(out, "%s.%d.tmp", name, static_cast<int>(n));
    if (!fileExists(out, nullptr)) return true;
  }
  return false;
}

namespace {

// True when name is one of the stand-by names this command made (a search in progress
// may come across them again, and they must not be moved aside a second time).
bool madeHere(TextList& made, const char* name) {
  made.rewind();
  const char* text;
  while (made.nextText(&text))
    if (sameText(text, name) == 0) return true;
  return false;
}

}  // namespace

void deleteMatching(const char* value) {
  if (!staysInside(value)) return;
  char folder[PathCapacity];
  if (os::currentFolder(folder, PathCapacity) == 0) return;
  char mask[PathCapacity];
  if (!joinNarrowPath(folder, value, mask)) return;
  if (!folderPartIsPlain(folder, value)) return;

  // A wildcard must never empty a whole drive: at a root it stops at the first folder.
  const bool stopAtFolder = findAnyOf(value, "*?") != nullptr && isDeletionRoot(folder);
  // Folders go with their contents, except on NT 4, as they always have.
  const bool foldersToo = os::windowsVersion() != 4;
  TextList made;
  FileFinder finder;
  finder.setMask(mask);
  FindRecord found;
  while (finder.nextFound(found)) {
    // The ANSI form of a name the code page cannot hold names something else (a
    // look-alike, or a '?' wildcard): such an item is left alone.
    if (!found.exactName) continue;
    if (madeHere(made, found.name)) continue;
    const wchar* wide = found.wideName[0] != 0 ? found.wideName : nullptr;
    const bool wholeFolder = found.isFolder && foldersToo;
    if (wholeFolder && stopAtFolder) break;
    if (os::isReparsePointItem(found.name, wide)) {
      // The link goes, what it points to stays.
      removeItemTree(found.name, wide);
      continue;
    }
    setAttributes(found.name, wide, 0);
    if (wholeFolder) removeItemTree(found.name, wide);
    if (!fileExists(found.name, wide)) continue;
    if (deleteByName(found.name, wide)) continue;
    char standby[PathCapacity];
    if (!standbyName(found.name, standby) || !os::moveFile(found.name, standby)) continue;
    made.addText(standby);
    if (os::windowsVersion() != 0) os::moveFileAtReboot(standby);
  }
}

}  // namespace vuk
