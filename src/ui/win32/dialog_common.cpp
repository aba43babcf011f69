// The set-up every dialog procedure runs first (the right-to-left layout when the
// translation table asks for it, and the dialog's texts and size from the table), and the
// message pump that keeps the dialogs alive while extraction runs inside Install.
#include "driver/message_table.h"
#include "driver/sfx_state.h"
#include "support/text.h"
#include "ui/win32/module_ui.h"

namespace vuk {

namespace {
constexpr int MaxLocalizedChildren = 512;
constexpr LONG RightToLeftLayout = 0x400000;  // WS_EX_LAYOUTRTL
constexpr DWORD PumpIntervalMs = 30;
}  // namespace

void dialogCommonSetup(HWND dialog, UINT message, const char* templateName) {
  if (message == WM_SETFONT && messageTable.rightToLeft) {
    LONG style = GetWindowLongA(dialog, GWL_EXSTYLE);
    SetWindowLongA(dialog, GWL_EXSTYLE, style | RightToLeftLayout);
  } else if (message == WM_INITDIALOG) {
    localizeDialog(dialog, templateName);
  }
}

void localizeDialog(HWND dialog, const char* templateName) {
  if (messageTable.data == nullptr) return;
  int horizontal, vertical;
  bool scaled = dialogScale(messageTable, templateName, horizontal, vertical);
  RECT bounds, client;
  GetWindowRect(dialog, &bounds);
  GetClientRect(dialog, &client);
  int frameWidth = (bounds.right - bounds.left) + 1 - client.right;
  int frameHeight = (bounds.bottom - bounds.top) + 1 - client.bottom;
  if (scaled)
    SetWindowPos(dialog, nullptr, 0, 0, client.right * horizontal / 100 + frameWidth,
                 client.bottom * vertical / 100 + frameHeight, SWP_NOMOVE | SWP_NOZORDER);

  // The dialog's title, then each child's text and place.
  char text[PathCapacity];
  char translated[PathCapacity];
  int caption = GetSystemMetrics(SM_CYCAPTION);
  HWND first = nullptr;
  HWND window = dialog;
  for (int i = 0; window != nullptr && i <= MaxLocalizedChildren; ++i) {
    if (GetWindowTextA(window, text, sizeof(text)) > 0) {
      translate(messageTable, text, translated, sizeof(translated), templateName, '$');
      SetWindowTextA(window, translated);
    }
    if (scaled && i > 0) {
      RECT r;
      GetWindowRect(window, &r);
      int x = (r.left - bounds.left - frameWidth / 2) * horizontal / 100;
      int y = (r.top - bounds.top - (frameHeight - caption)) * vertical / 100;
      int w = (r.right - r.left + 1) * horizontal / 100;
      int h = (r.bottom - r.top + 1) * vertical / 100;
      SetWindowPos(window, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    window = GetWindow(window, i == 0 ? GW_CHILD : GW_HWNDNEXT);
    if (i == 0) first = window;
    else if (window == first) break;
  }
}

// The start dialog's keys (Enter, Escape, Tab) go through the dialog manager here too: the
// dialog runs on this pump while it extracts and while it shows a fatal stop, and without
// it Close and Cancel could be reached with the mouse only. Each look at the queue is a
// round trip to the window system, so it is looked at a few dozen times a second, not on
// every call of the extraction; what has come in since is then dispatched at once.
void pumpOneMessage() {
  static DWORD lastPump;
  const DWORD now = GetTickCount();
  if (now - lastPump < PumpIntervalMs) return;
  lastPump = now;
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    HWND dialog = static_cast<HWND>(sfx.startDialog);
    if (dialog != nullptr && IsDialogMessageA(dialog, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

}  // namespace vuk
