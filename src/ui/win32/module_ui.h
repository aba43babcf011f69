// What the module's dialogs share: the dialog procedures and their common set-up, the
// host that the engine reports and asks through, the prompts, the folder and file
// pickers, path completion, the comment viewer and the libraries the controls need.
#pragma once
#include <windows.h>
#include "support/host.h"
#include "support/types.h"
#include "ui/html_document.h"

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

// The comment viewer: the text goes at once as plain text into a dialog's text control;
// a child window laid over the control hosts the system's browser control and, shown when
// the browser has taken the text as an HTML document, takes the control's place.
struct BrowserSite;
struct CommentViewer {
  HWND window;              // the viewer's child window, or none
  HWND textControl;         // the dialog's text control the window lies over
  BrowserSite* site;        // the browser's container while the browser exists
  IWebBrowser2* browser;
  HtmlDocument document;    // built for the browser, until its document takes it
  u8 documentPolls;         // times the browser was asked for its document in vain
  bool oleStarted;          // OleInitialize succeeded here (undone by releaseViewer)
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
