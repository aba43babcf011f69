// Shell links for the Shortcut command: the special folders, the link object of the shell
// (IShellLinkA saved through IPersistFile), and the notice to the shell that a folder
// changed. The fields themselves are handled portably (driver/shortcut_fields.h).
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include "driver/shortcut_fields.h"
#include "driver/win32/win32_driver.h"
#include "extract/output_files.h"
#include "support/text.h"

namespace vuk {

void specialFolderPath(char* out, int folderId) {
  out[0] = 0;
  IMalloc* allocator = nullptr;
  if (FAILED(SHGetMalloc(&allocator)) || allocator == nullptr) return;
  LPITEMIDLIST items = nullptr;
  if (SUCCEEDED(SHGetSpecialFolderLocation(nullptr, folderId, &items)) && items != nullptr) {
    // The buffer must hold MAX_PATH characters, which PathCapacity exceeds.
    if (!SHGetPathFromIDListA(items, out)) out[0] = 0;
    allocator->Free(items);
  }
  allocator->Release();
}

bool createShortcut(const char* target, const char* linkFile, const char* description,
                    const char* arguments, const char* iconFile) {
  OleInitialize(nullptr);
  bool saved = false;
  IShellLinkA* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_IShellLinkA, reinterpret_cast<void**>(&link)))) {
    link->SetPath(target);
    link->SetDescription(description);
    if (iconFile[0] != 0) link->SetIconLocation(iconFile, 0);
    if (arguments[0] != 0) link->SetArguments(arguments);
    char folder[PathCapacity];
    shortcutWorkingFolder(target, folder);
    if (folder[0] != 0) link->SetWorkingDirectory(folder);
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      WCHAR wide[MAX_PATH];
      if (toWide(linkFile, reinterpret_cast<wchar*>(wide), MAX_PATH))
        saved = SUCCEEDED(file->Save(wide, TRUE));
      file->Release();
    }
    link->Release();
  }
  OleUninitialize();
  return saved;
}

void makeShortcut(const char* const fields[6]) {
  char special[PathCapacity];
  specialFolderPath(special, shortcutFolderId(fields[LinkFolderKind]));
  ShortcutPlan plan;
  if (!planShortcut(fields, special, plan)) return;
  makePath(plan.linkFile, nullptr, true);
  const bool made = createShortcut(plan.target, plan.linkFile, fields[LinkDescription],
                                   plan.arguments, fields[LinkIcon]);
  logFileLine(made ? "Shortcut: %s" : "Shortcut not made: %s", plan.linkFile);
  SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATH, plan.linkFolder, nullptr);
}

}  // namespace vuk
