// The comment viewer: a child window over a dialog's text control in which the system's
// browser control shows the text as an HTML document; when the browser is not allowed,
// cannot be created or does not take the document, the text goes as plain text into the
// control itself. Also the libraries the dialogs' controls need, loaded at start-up.
#include <windows.h>
#include <commctrl.h>
#include <exdisp.h>
#include <ole2.h>

#include "driver/win32/win32_driver.h"
#include "platform/platform.h"
#include "support/memory.h"
#include "ui/html_document.h"
#include "ui/html_text.h"
#include "ui/win32/browser_site.h"
#include "ui/win32/module_ui.h"

namespace vuk {

namespace {

constexpr char ViewerClassName[] = "VukHtmlClassName";
constexpr UINT ViewerClassStyle = CS_SAVEBITS | CS_OWNDC | CS_DBLCLKS;
// How often the viewer asks the browser for its document (it loads "about:blank" first),
// and how many times before it gives up (10 s: a system without a working browser engine).
constexpr UINT DocumentPollMs = 50;
constexpr u8 DocumentPolls = 200;
constexpr UINT_PTR DocumentTimer = 1;

// "about:blank" as a string of the system's own kind (BSTR): its length in bytes, then the
// text. The browser only reads it, so a constant laid out that way serves instead of one
// allocated and freed around the call.
const struct {
  UINT bytes;
  wchar_t text[12];
} AboutBlank = {22, L"about:blank"};

HMODULE richEdit1 = nullptr;
HMODULE richEdit2 = nullptr;

// Early systems of the 95 family (build below 1998) have a browser that does not read
// UTF-8: the document then stays in the active code page.
bool browserReadsUtf8() {
  if (os::windowsVersion() != 0) return true;  // the NT family
  OSVERSIONINFOA info;
  info.dwOSVersionInfoSize = sizeof(info);
  return !GetVersionExA(&info) || (info.dwBuildNumber & 0xFFFF) >= 1998;
}

// Loads the document waiting in the viewer into the browser's, once the browser offers
// one (it loads "about:blank" first; the viewer's timer asks again until it does). The
// plain text stays on screen until then; when no document comes in time, or the document
// refuses the stream, it stays for good.
void deliverDocument(CommentViewer* viewer) {
  HWND window = viewer->window;
  IDispatch* document = nullptr;
  if (FAILED(viewer->browser->get_Document(&document)) || document == nullptr) {
    if (++viewer->documentPolls > DocumentPolls) closeViewerWindow(viewer);
    return;
  }
  KillTimer(window, DocumentTimer);
  bool loaded = false;
  IStream* stream = nullptr;
  IPersistStreamInit* persist = nullptr;
  if (SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) && stream != nullptr) {
    LARGE_INTEGER start;
    start.QuadPart = 0;
    const HtmlDocument& html = viewer->document;
    // (a stream in memory takes all the bytes or fails)
    if (SUCCEEDED(stream->Write(html.bytes, static_cast<ULONG>(html.size), nullptr)) &&
        SUCCEEDED(stream->Seek(start, STREAM_SEEK_SET, nullptr)) &&
        SUCCEEDED(document->QueryInterface(IID_IPersistStreamInit,
                                           reinterpret_cast<void**>(&persist))) &&
        persist != nullptr) {
      persist->InitNew();
      loaded = SUCCEEDED(persist->Load(stream));
      persist->Release();
    }
    stream->Release();
  }
  document->Release();
  if (!loaded) {
    closeViewerWindow(viewer);
    return;
  }
  ShowWindow(window, SW_SHOW);
  ShowWindow(viewer->textControl, SW_HIDE);
}

// The viewer's timer, alive from the browser's creation until the document is delivered or
// the window goes.
void CALLBACK documentTimer(HWND window, UINT, UINT_PTR, DWORD) {
  deliverDocument(reinterpret_cast<CommentViewer*>(GetWindowLongPtrA(window, GWLP_USERDATA)));
}

// WM_CREATE of the viewer's window: the browser control, embedded and sent to a blank page,
// whose document is then awaited by the timer rather than here: the dialog is on screen,
// with the plain text, in the meantime.
void createBrowser(CommentViewer* viewer, HWND window) {
  viewer->window = window;
  viewer->site = BrowserSite::create(window);
  if (viewer->site == nullptr) return;
  CLSID browserClass;
  if (FAILED(CLSIDFromString(const_cast<LPOLESTR>(L"Shell.Explorer"), &browserClass)))
    browserClass = CLSID_WebBrowser;
  if (!viewer->site->embed(browserClass)) return;
  if (!viewer->site->queryControl(IID_IWebBrowser2, reinterpret_cast<void**>(&viewer->browser)))
    return;
  viewer->browser->put_Offline(VARIANT_TRUE);
  VARIANT none;
  fillBytes(&none, 0, sizeof(none));  // VT_EMPTY: no flags, frame, post data or headers
  viewer->browser->Navigate(const_cast<BSTR>(AboutBlank.text), &none, &none, &none, &none);
  viewer->documentPolls = 0;
  SetTimer(window, DocumentTimer, DocumentPollMs, documentTimer);
}

// WM_DESTROY of the viewer's window: the browser and its container go with it.
void releaseBrowser(CommentViewer* viewer, HWND window) {
  if (viewer->browser != nullptr) {
    viewer->browser->Release();
    viewer->browser = nullptr;
  }
  if (viewer->site != nullptr) {
    viewer->site->closeControl();
    viewer->site->Release();
    viewer->site = nullptr;
  }
  // The window also goes when its dialog ends: forget it, so no later call uses the handle.
  if (viewer->window == window) viewer->window = nullptr;
}

LRESULT CALLBACK viewerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* viewer = reinterpret_cast<CommentViewer*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE:
      viewer = static_cast<CommentViewer*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
      SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(viewer));
      break;
    case WM_CREATE:
      if (viewer != nullptr) createBrowser(viewer, window);
      break;
    case WM_SIZE:
      if (viewer != nullptr && viewer->site != nullptr)
        viewer->site->resize(LOWORD(lParam), HIWORD(lParam));
      break;
    case WM_DESTROY:
      if (viewer != nullptr) releaseBrowser(viewer, window);
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void registerViewerClass(HINSTANCE module) {
  WNDCLASSA windowClass;
  fillBytes(&windowClass, 0, sizeof(windowClass));
  windowClass.style = ViewerClassStyle;
  windowClass.lpfnWndProc = viewerWindowProc;
  windowClass.hInstance = module;
  windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = ViewerClassName;
  RegisterClassA(&windowClass);  // fails harmlessly when already registered
}

// The plain-text fallback: the text (made HTML first when it is plain, so line breaks
// and blank runs come out as the browser would show them) back as plain text.
void showPlainText(HWND textControl, const char* text) {
  char* html = nullptr;
  const char* source = text;
  if (!looksLikeHtml(text)) source = html = textToHtml(text);
  char* plain = htmlToText(source);
  SetWindowTextA(textControl, plain);
  release(plain);
  release(html);
}

}  // namespace

void showInViewer(CommentViewer* viewer, HINSTANCE module, HWND dialog, int textItem,
                  const char* text) {
  HWND textControl = GetDlgItem(dialog, textItem);
  if (viewer == nullptr || textControl == nullptr || text == nullptr) return;
  if (!viewer->oleStarted) {
    // Balanced by releaseViewer only when it succeeded; without OLE the browser cannot be
    // created and the next show tries again.
    viewer->oleStarted = SUCCEEDED(OleInitialize(nullptr));
  }
  closeViewerWindow(viewer);
  // The plain text at once; the browser's rendering takes its place when it comes.
  ShowWindow(textControl, SW_SHOW);
  showPlainText(textControl, text);
  int nt = os::windowsVersion();
  // NT before 5 has no usable browser.
  if (viewer->noBrowser || (nt >= 1 && nt <= 4) ||
      !buildHtmlDocument(text, browserReadsUtf8(), viewer->document))
    return;
  registerViewerClass(module);
  viewer->textControl = textControl;

  RECT r;
  GetWindowRect(textControl, &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  // The browser is created, hidden, while the window is being created.
  CreateWindowExA(0, ViewerClassName, nullptr, WS_CHILD, r.left + 1, r.top, r.right - r.left - 2,
                  r.bottom - r.top, dialog, nullptr, module, viewer);
  if (viewer->browser == nullptr)
    closeViewerWindow(viewer);
  else
    deliverDocument(viewer);  // a browser that has its document already shows it now
}

// Also frees the document built for the browser (kept until here, delivered or not).
void closeViewerWindow(CommentViewer* viewer) {
  if (viewer == nullptr) return;
  if (viewer->window != nullptr) {
    HWND window = viewer->window;
    viewer->window = nullptr;
    DestroyWindow(window);
  }
  release(viewer->document.bytes);
  viewer->document.bytes = nullptr;
}

void releaseViewer(CommentViewer* viewer) {
  if (viewer == nullptr) return;
  closeViewerWindow(viewer);  // the browser must go before OLE does
  if (viewer->oleStarted) {
    OleUninitialize();
    viewer->oleStarted = false;
  }
}

void loadUiLibraries() {
  // By full path in the system folder: never a planted copy from the start folder.
  richEdit1 = loadSystemLibrary("riched32.dll");
  richEdit2 = loadSystemLibrary("riched20.dll");
  InitCommonControls();
  // The extended initialisation exists only in newer control libraries: look it up in the
  // copy that is already linked (with the manifest, the newest one) rather than loading the
  // library again by a bare name.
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
  // (FreeLibrary of a library that was not loaded fails harmlessly.)
  FreeLibrary(richEdit1);
  FreeLibrary(richEdit2);
  richEdit1 = richEdit2 = nullptr;
}

}  // namespace vuk
