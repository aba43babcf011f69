// What the module's dialogs share: the dialog procedures and their common set-up, the
// host that the engine reports and asks through, the prompts, the folder and file
// pickers, path completion, the comment viewer and the libraries the controls need.
#pragma once
#include <windows.h>
#include "support/types.h"

namespace vuk {

INT_PTR CALLBACK startDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Run first by every dialog procedure: right-to-left layout and translated texts.
void dialogCommonSetup(HWND dialog, UINT message, const char* templateName);
void localizeDialog(HWND dialog, const char* templateName);

// The engine's host (support/host.h) backed by the start dialog.
void installModuleHost();

// Prompts (owned by the start dialog).
bool askPassword(int kind, const char* name, char* password, int size);
bool askNextVolume(char* volumeName);
char askReplace(char* name, u32 dosTime, u64 size);
// The license dialog: 1 accepted, 0 declined.
INT_PTR runLicenseDialog(HWND owner);
bool browseForFile(HWND owner, const char* title, char* fileName, const char* filterName);
bool browseForFolder(HWND owner, const char* title, char* path);
void enablePathCompletion(HWND window);
// A size with the user's thousands separator.
void formatSize(u64 value, char* out);

// The comment viewer: the text over a dialog's text control. Until the browser control
// is hosted, every text is shown through the plain-text fallback.
struct CommentViewer {
  HWND window;
  bool noBrowser;
};
void showInViewer(CommentViewer* viewer, HWND textControl, const char* text);
void closeViewerWindow(CommentViewer* viewer);
void releaseViewer(CommentViewer* viewer);
void loadUiLibraries();
void releaseUiLibraries();

}  // namespace vuk
