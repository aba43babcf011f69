// The temporary folder of a TempMode run (see temp_folder.h).
#include "driver/temp_folder.h"
#include "driver/driver_actions.h"
#include "driver/path_join.h"
#include "driver/sfx_state.h"
#include "driver/tree_removal.h"
#include "extract/file_finder.h"
#include "extract/paths.h"
#include "platform/platform.h"
#include "support/memory.h"
#include "support/text.h"

namespace vuk {

bool tempFolderName(const char* base, const char* prefix, const u8 random[TempRandomBytes],
                    char* out) {
  char name[PathCapacity];
  if (length(prefix) + 2 * TempRandomBytes >= PathCapacity) return false;
  char* suffix = copyText(name, prefix);
  for (int i = 0; i < 2 * TempRandomBytes; ++i) {
    // Lowercase hexadecimal digits, the high half of each byte first.
    const int digit = (i & 1) != 0 ? random[i / 2] & 15 : random[i / 2] >> 4;
    *suffix++ = static_cast<char>(digit < 10 ? '0' + digit : 'a' - 10 + digit);
  }
  *suffix = 0;
  return joinNarrowPath(base, name, out);
}

bool createTempFolder(char* out) {
  const DriverActions& actions = driverActions();
  sfx.tempFolder[0] = 0;
  char base[PathCapacity];
  actions.tempFolder(base, PathCapacity);
  base[PathCapacity - 1] = 0;
  // What the destination shows when no folder can be made.
  if (!joinNarrowPath(base, TempPrefix, out)) out[0] = 0;
  if (base[0] == 0) return false;
  for (int attempt = 0; attempt < TempNameAttempts; ++attempt) {
    u8 random[TempRandomBytes];
    char name[PathCapacity];
    if (!actions.randomBytes(random, TempRandomBytes)) return false;
    if (!tempFolderName(base, TempPrefix, random, name)) return false;
    fillBytes(random, 0, sizeof random);
    const int made = actions.createPrivateFolder(name);
    if (made == FolderMadeTaken) continue;  // someone has it: another name
    if (made != FolderMadeNew) return false;
    // Made in one exclusive step, so it should be the plain folder just created; one that
    // is not (a reparse point in its place) is not ours to enter or to remove.
    const u32 attributes = actions.pathAttributes(name);
    if (attributes == os::InvalidAttributes || (attributes & os::AttrFolder) == 0 ||
        (attributes & os::AttrReparsePoint) != 0)
      return false;
    copyText(sfx.tempFolder, name);
    copyText(out, name);
    return true;
  }
  return false;
}

bool enterTempFolder() {
  const char* folder = sfx.tempFolder;
  if (folder[0] == 0) return false;
  if (os::isReparsePointItem(folder, nullptr)) return false;
  if (!isFolderAttributes(os::getAttributes(folder, nullptr))) return false;
  return os::setCurrentFolder(folder);
}

void removeTempFolder() {
  if (sfx.tempFolder[0] == 0) return;
  char folder[PathCapacity];
  copyText(folder, sfx.tempFolder);
  sfx.tempFolder[0] = 0;  // once: a fatal end after the normal one does nothing more
  char parent[PathCapacity];
  copyText(parent, folder);
  cutLastComponent(parent);
  // The current folder cannot be deleted: step out of it (it is the destination).
  if (parent[0] != 0) os::setCurrentFolder(parent);
  // A program that just ended (Setup) or its console may still hold the folder for a
  // moment: a short, bounded retry.
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (removeItemTree(folder, nullptr)) break;
    os::sleepMs(300);
  }
}

}  // namespace vuk
