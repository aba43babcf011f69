// What the module's dialogs share: the dialog procedures and their common set-up, the
// host that the engine reports and asks through, the prompts, the folder and file
// pickers, path completion, the comment viewer and the libraries the controls need.
#pragma once
#include <windows.h>
#include "support/host.h"
#include "support/types.h"

struct IWebBrowser2;

namespace vuk {

INT_PTR CALLBACK startDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Run first by every dialog procedure: right-to-left layout and translated texts.
void dialogCommonSetup(HWND dialog, UINT message, const char* templateName);
void localizeDialog(HWND dialog, const char* templateName);
// Dispatches the waiting window messages, at most once in 30 ms (else returns at once).
void pumpOneMessage();

// The engine's host (support/host.h) backed by the start dialog.
void installModuleHost();

// Prompts (owned by the start dialog).
bool askPassword(PasswordKind kind, const char* name, char* password, int size);
bool askNextVolume(char* volumeName);
ReplaceAnswer askReplace(char* name, u32 dosTime, u64 size);
// The license dialog: 1 accepted, 0 declined.
INT_PTR runLicenseDialog(HWND owner);
// The file picker: fileName (PathCapacity bytes) in and out; at first it lists only files
// of the name's own name part (after its folder), then all files.
bool browseForFile(HWND owner, const char* title, char* fileName);
bool browseForFolder(HWND owner, const char* title, char* path);
void enablePathCompletion(HWND window);
// A size with the user's thousands separator.
void formatSize(u64 value, char* out);

// The comment viewer: a child window laid over a dialog's text control that hosts the
// system's browser control and shows the text as an HTML document; when the browser
// cannot be used the text is shown as plain text in the control itself.
struct BrowserSite;
struct CommentViewer {
  HINSTANCE classInstance;  // module the window class was registered under
  HWND window;              // the viewer's child window, or none
  BrowserSite* site;        // the browser's container while the browser exists
  IWebBrowser2* browser;
  const char* text;         // borrowed for the duration of one show
  bool oleStarted;          // OleInitialize succeeded here (undone by releaseViewer)
  bool documentShown;       // the browser took the document in the current show
  bool noBrowser;           // never try the browser
};
// Shows text (untrusted, from the archive comment) over the dialog's text control
// textItem; the caller keeps the text and may free it when this returns.
void showInViewer(CommentViewer* viewer, HINSTANCE module, HWND dialog, int textItem,
                  const char* text);
void closeViewerWindow(CommentViewer* viewer);
void releaseViewer(CommentViewer* viewer);
void loadUiLibraries();
void releaseUiLibraries();

}  // namespace vuk
