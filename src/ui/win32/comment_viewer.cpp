// The comment viewer and the libraries the dialogs' controls need. For now every text is
// shown through the plain-text fallback in the dialog's own text control: HTML is turned
// into readable plain text. Hosting the system's browser control is a later step.
#include <windows.h>
#include <commctrl.h>

#include "driver/win32/module.h"
#include "support/memory.h"
#include "ui/html_text.h"
#include "ui/win32/module_ui.h"

namespace vuk {

namespace {
HMODULE richEdit1 = nullptr;
HMODULE richEdit2 = nullptr;
}  // namespace

void showInViewer(CommentViewer* viewer, HWND textControl, const char* text) {
  if (viewer == nullptr || textControl == nullptr || text == nullptr) return;
  closeViewerWindow(viewer);
  ShowWindow(textControl, SW_SHOW);
  char* html = nullptr;
  const char* source = text;
  if (!looksLikeHtml(text)) source = html = textToHtml(text);
  char* plain = htmlToText(source);
  SetWindowTextA(textControl, plain);
  release(plain);
  release(html);
}

void closeViewerWindow(CommentViewer* viewer) {
  if (viewer != nullptr && viewer->window != nullptr) {
    DestroyWindow(viewer->window);
    viewer->window = nullptr;
  }
}

void releaseViewer(CommentViewer* viewer) { closeViewerWindow(viewer); }

void loadUiLibraries() {
  richEdit1 = loadSystemLibrary("riched32.dll");
  richEdit2 = loadSystemLibrary("riched20.dll");
  InitCommonControls();
  // The extended initialisation exists only in newer control libraries: look it up in the
  // copy that is already linked (and, with the manifest, the newest one).
  HMODULE controls = GetModuleHandleA("comctl32.dll");
  using InitEx = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  auto initEx = controls != nullptr
                    ? reinterpret_cast<InitEx>(reinterpret_cast<void*>(
                          GetProcAddress(controls, "InitCommonControlsEx")))
                    : nullptr;
  if (initEx != nullptr) {
    INITCOMMONCONTROLSEX classes = {sizeof(classes), 0x7FF};
    initEx(&classes);
  }
}

void releaseUiLibraries() {
  if (richEdit1 != nullptr) FreeLibrary(richEdit1);
  if (richEdit2 != nullptr) FreeLibrary(richEdit2);
  richEdit1 = richEdit2 = nullptr;
}

}  // namespace vuk
