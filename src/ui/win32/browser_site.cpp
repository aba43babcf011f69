// BrowserSite (see browser_site.h): creating, embedding and closing the browser control,
// and the container interfaces it calls back. The control is outside code that may call
// any method at any time, so every method checks its output pointers and the host window.
#include "ui/win32/browser_site.h"

#include <new>

#include "support/memory.h"

namespace vuk {

namespace {
// Where the frame's window is still a window, it is given; otherwise S_FALSE says none.
HRESULT giveWindow(HWND host, HWND* out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!IsWindow(host)) return S_FALSE;
  *out = host;
  return S_OK;
}
}  // namespace

BrowserSite::BrowserSite(HWND hostWindow) : host(hostWindow) {
  // The host window's client area (known already while it is being created), so the first
  // activation places the control where the later size messages will keep it.
  position = RECT{0, 0, 0, 0};
  GetClientRect(host, &position);
}

BrowserSite* BrowserSite::create(HWND host) {
  void* memory = allocate(sizeof(BrowserSite));
  return memory != nullptr ? new (memory) BrowserSite(host) : nullptr;
}

void BrowserSite::activate(LONG verb, IOleObject* object) {
  RECT r = position;
  object->DoVerb(verb, nullptr, static_cast<IOleClientSite*>(this), 0, host, &r);
}

bool BrowserSite::embed(const CLSID& controlClass) {
  if (control != nullptr) return true;
  if (FAILED(CoCreateInstance(controlClass, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                              IID_IUnknown, reinterpret_cast<void**>(&control))) ||
      control == nullptr) {
    control = nullptr;
    return false;
  }
  IOleObject* object = nullptr;
  if (SUCCEEDED(control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object))) &&
      object != nullptr) {
    object->SetClientSite(static_cast<IOleClientSite*>(this));
    IPersistStreamInit* persist = nullptr;
    if (SUCCEEDED(control->QueryInterface(IID_IPersistStreamInit,
                                          reinterpret_cast<void**>(&persist))) &&
        persist != nullptr) {
      persist->InitNew();
      persist->Release();
    }
    activate(OLEIVERB_INPLACEACTIVATE, object);
    activate(OLEIVERB_SHOW, object);
    activate(OLEIVERB_UIACTIVATE, object);
    object->Release();
  }
  return true;
}

bool BrowserSite::queryControl(REFIID iid, void** out) {
  *out = nullptr;
  return control != nullptr && SUCCEEDED(control->QueryInterface(iid, out)) && *out != nullptr;
}

void BrowserSite::resize(int width, int height) {
  position = RECT{0, 0, width, height};
  IOleInPlaceObject* inPlace = nullptr;
  if (queryControl(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace))) {
    RECT r = position, clip = position;
    inPlace->SetObjectRects(&r, &clip);
    inPlace->Release();
  }
}

void BrowserSite::closeControl() {
  if (control == nullptr) return;
  IOleObject* object = nullptr;
  if (queryControl(IID_IOleObject, reinterpret_cast<void**>(&object))) {
    object->Close(OLECLOSE_NOSAVE);
    object->SetClientSite(nullptr);
    object->Release();
  }
  IOleInPlaceObject* inPlace = nullptr;
  if (queryControl(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace))) {
    inPlace->UIDeactivate();
    inPlace->InPlaceDeactivate();
    inPlace->Release();
  }
  IUnknown* closing = control;
  control = nullptr;  // before the release, which may call back into the site
  closing->Release();
}

// --- IUnknown

HRESULT BrowserSite::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite))
    *out = static_cast<IOleClientSite*>(this);
  else if (IsEqualIID(iid, IID_IOleInPlaceSite))
    *out = static_cast<IOleInPlaceSite*>(this);
  else if (IsEqualIID(iid, IID_IOleInPlaceFrame))
    *out = static_cast<IOleInPlaceFrame*>(this);
  else if (IsEqualIID(iid, IID_IDispatch))
    *out = static_cast<IDispatch*>(this);
  else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG BrowserSite::AddRef() { return static_cast<ULONG>(++references); }

ULONG BrowserSite::Release() {
  LONG left = --references;
  if (left == 0) {
    references = 1;  // a call back during the control's release must not free us twice
    if (control != nullptr) {
      IUnknown* closing = control;
      control = nullptr;
      closing->Release();
    }
    release(this);  // trivially destructible: nothing else to undo
    return 0;
  }
  return static_cast<ULONG>(left);
}

// --- IOleClientSite

HRESULT BrowserSite::SaveObject() { return E_NOTIMPL; }
HRESULT BrowserSite::GetMoniker(DWORD, DWORD, IMoniker** out) {
  if (out != nullptr) *out = nullptr;
  return E_NOTIMPL;
}
HRESULT BrowserSite::GetContainer(IOleContainer** out) {
  if (out != nullptr) *out = nullptr;
  return E_NOINTERFACE;
}
HRESULT BrowserSite::ShowObject() { return S_OK; }
HRESULT BrowserSite::OnShowWindow(BOOL) { return S_OK; }
HRESULT BrowserSite::RequestNewObjectLayout() { return E_NOTIMPL; }

// --- IOleWindow

HRESULT BrowserSite::GetWindow(HWND* out) { return giveWindow(host, out); }
HRESULT BrowserSite::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

// --- IOleInPlaceSite

HRESULT BrowserSite::CanInPlaceActivate() { return S_OK; }
HRESULT BrowserSite::OnInPlaceActivate() { return S_OK; }
HRESULT BrowserSite::OnUIActivate() { return S_OK; }

HRESULT BrowserSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                      LPRECT position, LPRECT clip,
                                      LPOLEINPLACEFRAMEINFO info) {
  if (frame == nullptr || document == nullptr || position == nullptr || clip == nullptr ||
      info == nullptr)
    return E_POINTER;
  *frame = static_cast<IOleInPlaceFrame*>(this);
  AddRef();
  *document = nullptr;
  RECT client = {0, 0, 0, 0};
  GetClientRect(host, &client);
  *position = client;
  *clip = client;
  info->cb = sizeof(OLEINPLACEFRAMEINFO);
  info->fMDIApp = FALSE;
  info->hwndFrame = host;
  info->haccel = nullptr;
  info->cAccelEntries = 0;
  return S_OK;
}

HRESULT BrowserSite::Scroll(SIZE) { return E_NOTIMPL; }
HRESULT BrowserSite::OnUIDeactivate(BOOL) { return E_NOTIMPL; }
HRESULT BrowserSite::OnInPlaceDeactivate() { return S_OK; }
HRESULT BrowserSite::DiscardUndoState() { return E_NOTIMPL; }
HRESULT BrowserSite::DeactivateAndUndo() { return E_NOTIMPL; }
HRESULT BrowserSite::OnPosRectChange(LPCRECT) { return S_OK; }

// --- IOleInPlaceFrame: no menus, borders or tool space to share

HRESULT BrowserSite::GetBorder(LPRECT) { return E_NOTIMPL; }
HRESULT BrowserSite::RequestBorderSpace(LPCBORDERWIDTHS) { return E_NOTIMPL; }
HRESULT BrowserSite::SetBorderSpace(LPCBORDERWIDTHS) { return E_NOTIMPL; }
HRESULT BrowserSite::SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) { return E_NOTIMPL; }
HRESULT BrowserSite::InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) { return E_NOTIMPL; }
HRESULT BrowserSite::SetMenu(HMENU, HOLEMENU, HWND) { return E_NOTIMPL; }
HRESULT BrowserSite::RemoveMenus(HMENU) { return E_NOTIMPL; }
HRESULT BrowserSite::SetStatusText(LPCOLESTR) { return S_OK; }
HRESULT BrowserSite::EnableModeless(BOOL) { return E_NOTIMPL; }
HRESULT BrowserSite::TranslateAccelerator(LPMSG, WORD) { return S_OK; }

// --- IDispatch

HRESULT BrowserSite::GetTypeInfoCount(UINT* count) {
  if (count != nullptr) *count = 0;
  return E_NOTIMPL;
}
HRESULT BrowserSite::GetTypeInfo(UINT, LCID, ITypeInfo** out) {
  if (out != nullptr) *out = nullptr;
  return E_NOTIMPL;
}
HRESULT BrowserSite::GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) {
  if (ids != nullptr && count > 0) ids[0] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}
HRESULT BrowserSite::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                            UINT*) {
  return DISP_E_MEMBERNOTFOUND;
}

}  // namespace vuk
