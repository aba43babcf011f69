// Delete command (see file_deletion.h): matching through the directory search, the
// drive-root guard, and the stand-by names of files in use.
#include "driver/file_deletion.h"
#include "driver/relative_path.h"
#include "extract/file_finder.h"
#include "extract/output_files.h"
#include "extract/paths.h"
#include "platform/platform.h"
#include "support/text.h"
#include "support/text_list.h"

namespace vuk {

bool isRootFolder(const char* folder) {
  size_t n = length(folder);
  if (n < 4) return true;
  char root[PathCapacity];
  rootOf(folder, root);
  return n <= length(root);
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

void deleteMatching(const char* value, TreeDeleter deleteTree) {
  if (!staysInside(value)) return;
  char folder[PathCapacity];
  if (os::currentFolder(folder, PathCapacity) == 0) return;
  size_t n = length(folder);
  bool separator = n > 0 && isSeparator(folder[n - 1]);
  if (n + 1 + length(value) >= PathCapacity) return;
  char mask[PathCapacity];
  copyText(mask, folder);
  if (!separator) appendText(mask, "\\");
  appendText(mask, value);

  const bool wildcards = findAnyOf(value, "*?") != nullptr;
  const bool atRoot = isRootFolder(folder);
  TextList made;
  FileFinder finder;
  finder.setMask(mask);
  FindRecord found;
  while (finder.nextFound(found)) {
    if (madeHere(made, found.name)) continue;
    setAttributes(found.name, nullptr, 0);
    if (found.isFolder && os::windowsVersion() != 4) {
      // A wildcard must never empty a whole drive: at a root it stops at the first folder.
      if (atRoot && wildcards) break;
      deleteTree(found.name);
    }
    if (!fileExists(found.name, nullptr)) continue;
    if (deleteByName(found.name, nullptr)) continue;
    char standby[PathCapacity];
    if (!standbyName(found.name, standby) || !os::moveFile(found.name, standby)) continue;
    made.addText(standby);
    if (os::windowsVersion() != 0) os::moveFileAtReboot(standby);
  }
}

}  // namespace vuk
