// BrowserSite (see browser_site.h): creating, embedding and closing the browser control,
// and the container interfaces it calls back. The control is outside code that may call
// any method at any time, so every method checks its output pointers and the host window.
#include "ui/win32/browser_site.h"

#include "support/memory.h"

namespace vuk {

namespace {

// Every method is called with the face it was reached through in place of a C++ this.
BrowserSite* siteOf(void* face) { return static_cast<BrowserSite::Face*>(face)->site; }

// --- methods of every face

HRESULT STDMETHODCALLTYPE siteQueryInterface(void* face, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  static const IID* const answered[4] = {&IID_IOleClientSite, &IID_IOleInPlaceSite,
                                         &IID_IOleInPlaceFrame, &IID_IDispatch};
  BrowserSite* site = siteOf(face);
  for (int i = 0; i < 4; ++i) {
    // The client site is also the object's identity (IUnknown).
    if (IsEqualIID(iid, *answered[i]) || (i == 0 && IsEqualIID(iid, IID_IUnknown))) {
      *out = &site->faces[i];
      ++site->references;
      return S_OK;
    }
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE siteAddRef(void* face) {
  return static_cast<ULONG>(++siteOf(face)->references);
}

ULONG STDMETHODCALLTYPE siteRelease(void* face) {
  BrowserSite* site = siteOf(face);
  LONG left = --site->references;
  if (left != 0) return static_cast<ULONG>(left);
  site->references = 1;  // a call back during the control's release must not free us twice
  if (site->control != nullptr) {
    IUnknown* closing = site->control;
    site->control = nullptr;
    closing->Release();
  }
  release(site);
  return 0;
}

// IOleWindow of the in-place site and of the frame: the host window while it is still a
// window; otherwise S_FALSE says there is none.
HRESULT STDMETHODCALLTYPE siteGetWindow(void* face, HWND* out) {
  if (out == nullptr) return E_POINTER;
  HWND host = siteOf(face)->host;
  *out = nullptr;
  if (!IsWindow(host)) return S_FALSE;
  *out = host;
  return S_OK;
}

// --- methods of one face

HRESULT STDMETHODCALLTYPE siteGetWindowContext(void* face, IOleInPlaceFrame** frame,
                                           IOleInPlaceUIWindow** document, LPRECT position,
                                           LPRECT clip, LPOLEINPLACEFRAMEINFO info) {
  if (frame == nullptr || document == nullptr || position == nullptr || clip == nullptr ||
      info == nullptr)
    return E_POINTER;
  BrowserSite* site = siteOf(face);
  *frame = site->frame();
  ++site->references;
  *document = nullptr;
  *position = RECT{0, 0, 0, 0};
  GetClientRect(site->host, position);
  *clip = *position;
  *info = OLEINPLACEFRAMEINFO{sizeof(OLEINPLACEFRAMEINFO), FALSE, site->host, nullptr, 0};
  return S_OK;
}

HRESULT STDMETHODCALLTYPE siteGetContainer(void*, IOleContainer** out) {
  if (out != nullptr) *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE siteGetTypeInfoCount(void*, UINT* count) {
  if (count != nullptr) *count = 0;
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE siteGetIDsOfNames(void*, REFIID, LPOLESTR*, UINT count, LCID,
                                        DISPID* ids) {
  if (ids != nullptr && count > 0) ids[0] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

// Invoke: the control gets no ambient properties.
HRESULT STDMETHODCALLTYPE siteInvoke(void*, DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*,
                                 EXCEPINFO*, UINT*) {
  return DISP_E_MEMBERNOTFOUND;
}

// --- methods that only agree or only decline, shared by the slots whose arguments take
// the same stack space (in the 32-bit build the called method removes its arguments, so
// that is all a slot asks of them; a WORD or a SIZE takes one or two slots of four bytes).

using Arg = void*;
HRESULT STDMETHODCALLTYPE siteAgree1(Arg) { return S_OK; }
HRESULT STDMETHODCALLTYPE siteAgree2(Arg, Arg) { return S_OK; }
HRESULT STDMETHODCALLTYPE siteAgree3(Arg, Arg, Arg) { return S_OK; }
HRESULT STDMETHODCALLTYPE siteDecline1(Arg) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE siteDecline2(Arg, Arg) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE siteDecline3(Arg, Arg, Arg) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE siteDecline4(Arg, Arg, Arg, Arg) { return E_NOTIMPL; }
// GetMoniker(assign, which, out) and GetTypeInfo(index, locale, out): declined, with no
// object given.
HRESULT STDMETHODCALLTYPE siteDeclineObject4(Arg, Arg, Arg, void** out) {
  if (out != nullptr) *out = nullptr;
  return E_NOTIMPL;
}

// The method tables, slot by slot in the order of the interfaces' declarations.
#define SLOT(function) reinterpret_cast<const void*>(function)

const void* const clientSiteMethods[] = {
    SLOT(siteQueryInterface), SLOT(siteAddRef), SLOT(siteRelease),
    SLOT(siteDecline1),        // SaveObject
    SLOT(siteDeclineObject4),  // GetMoniker
    SLOT(siteGetContainer),
    SLOT(siteAgree1),    // ShowObject
    SLOT(siteAgree2),    // OnShowWindow
    SLOT(siteDecline1),  // RequestNewObjectLayout
};

const void* const inPlaceSiteMethods[] = {
    SLOT(siteQueryInterface), SLOT(siteAddRef), SLOT(siteRelease),
    SLOT(siteGetWindow),
    SLOT(siteDecline2),  // ContextSensitiveHelp
    SLOT(siteAgree1),    // CanInPlaceActivate
    SLOT(siteAgree1),    // OnInPlaceActivate
    SLOT(siteAgree1),    // OnUIActivate
    SLOT(siteGetWindowContext),
    SLOT(siteDecline3),  // Scroll (a SIZE)
    SLOT(siteDecline2),  // OnUIDeactivate
    SLOT(siteAgree1),    // OnInPlaceDeactivate
    SLOT(siteDecline1),  // DiscardUndoState
    SLOT(siteDecline1),  // DeactivateAndUndo
    SLOT(siteAgree2),    // OnPosRectChange
};

// No menus, borders or tool space to share.
const void* const frameMethods[] = {
    SLOT(siteQueryInterface), SLOT(siteAddRef), SLOT(siteRelease),
    SLOT(siteGetWindow),
    SLOT(siteDecline2),  // ContextSensitiveHelp
    SLOT(siteDecline2),  // GetBorder
    SLOT(siteDecline2),  // RequestBorderSpace
    SLOT(siteDecline2),  // SetBorderSpace
    SLOT(siteDecline3),  // SetActiveObject
    SLOT(siteDecline3),  // InsertMenus
    SLOT(siteDecline4),  // SetMenu
    SLOT(siteDecline2),  // RemoveMenus
    SLOT(siteAgree2),    // SetStatusText
    SLOT(siteDecline2),  // EnableModeless
    SLOT(siteAgree3),    // TranslateAccelerator (a message and a WORD)
};

const void* const dispatchMethods[] = {
    SLOT(siteQueryInterface), SLOT(siteAddRef), SLOT(siteRelease),
    SLOT(siteGetTypeInfoCount),
    SLOT(siteDeclineObject4),  // GetTypeInfo
    SLOT(siteGetIDsOfNames),
    SLOT(siteInvoke),
};

#undef SLOT

}  // namespace

BrowserSite* BrowserSite::create(HWND host) {
  auto* site = static_cast<BrowserSite*>(allocate(sizeof(BrowserSite)));
  if (site == nullptr) return nullptr;
  static const void* const* const methods[4] = {clientSiteMethods, inPlaceSiteMethods,
                                                frameMethods, dispatchMethods};
  for (int i = 0; i < 4; ++i) site->faces[i] = Face{methods[i], site};
  site->references = 1;
  site->host = host;
  site->control = nullptr;
  // The host window's client area (known already while it is being created), so the first
  // activation places the control where the later size messages will keep it.
  site->position = RECT{0, 0, 0, 0};
  GetClientRect(host, &site->position);
  return site;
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
  if (queryControl(IID_IOleObject, reinterpret_cast<void**>(&object))) {
    object->SetClientSite(clientSite());
    IPersistStreamInit* persist = nullptr;
    if (queryControl(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist))) {
      persist->InitNew();
      persist->Release();
    }
    static const LONG verbs[] = {OLEIVERB_INPLACEACTIVATE, OLEIVERB_SHOW, OLEIVERB_UIACTIVATE};
    for (LONG verb : verbs) {
      RECT r = position;
      object->DoVerb(verb, nullptr, clientSite(), 0, host, &r);
    }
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

}  // namespace vuk
