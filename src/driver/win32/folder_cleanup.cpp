// Removing whole folders through the shell: the folders the Delete command matches, and
// the temporary folder of a TempMode run at its end.
#include <windows.h>
#include <shellapi.h>

#include "driver/sfx_state.h"
#include "driver/win32/win32_driver.h"
#include "extract/output_files.h"
#include "extract/paths.h"
#include "support/memory.h"
#include "support/text.h"

namespace vuk {

namespace {

// One shell delete of the folder and everything in it, without questions or progress.
void shellDelete(const char* folder) {
  char list[PathCapacity + 1];
  copyLimited(list, folder, PathCapacity - 1);
  list[PathCapacity - 1] = 0;
  list[length(list) + 1] = 0;  // the operation takes a list ended by two zeros
  SHFILEOPSTRUCTA op;
  fillBytes(&op, 0, sizeof(op));
  op.wFunc = FO_DELETE;
  op.pFrom = list;
  op.fFlags = FOF_NOCONFIRMATION | FOF_SILENT;
  SHFileOperationA(&op);
}

}  // namespace

bool deleteFolderTree(const char* folder) {
  shellDelete(folder);
  return !fileExists(folder, nullptr);
}

void removeTempFolder() {
  if (sfx.tempDeclined) return;
  char folder[PathCapacity];
  DWORD n = GetCurrentDirectoryA(PathCapacity, folder);
  if (n == 0 || n >= static_cast<DWORD>(PathCapacity)) return;
  if (compareNoCaseLimited(namePart(folder), sfx.tempPrefix, 6) != 0) return;
  if (!SetCurrentDirectoryA("..")) return;
  // A program that just ended (Setup) or its console may still hold the folder for a
  // moment: a short, bounded retry.
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (deleteFolderTree(folder)) break;
    Sleep(300);
  }
}

}  // namespace vuk
