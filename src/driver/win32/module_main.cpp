// Process entry of the module. For now it shows the start dialog; the run sequence of
// the self-extractor grows around this entry.
#include <windows.h>
#include <commctrl.h>
#include "resource_ids.h"

namespace {

INT_PTR CALLBACK startDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, LOWORD(wParam) == IDOK ? 1 : 0);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  InitCommonControls();
  INT_PTR result = DialogBoxParamA(instance, "STARTDLG", nullptr, startDialogProc, 0);
  ExitProcess(result == 1 ? 0 : 255);
}
