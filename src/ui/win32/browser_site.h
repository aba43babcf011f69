// BrowserSite: the minimal OLE container that hosts the browser control in the comment
// viewer's window. One heap object, reference counted, answering as client site, in-place
// site, in-place frame and (empty) ambient-property dispatch; everything a container may
// decline is declined. The object holds the control while the control is embedded.
//
// The four interfaces are four faces of the object, each a method table and the way back
// to the site, laid out by hand (browser_site.cpp) rather than by deriving one C++ class
// from all four: the control then sees exactly the tables of the four interfaces, and the
// many methods that only decline or only agree share a few functions between them.
#pragma once
#include <windows.h>
#include <ole2.h>
#include <oleidl.h>
#include <ocidl.h>

namespace vuk {

struct BrowserSite {
  // A new site for the host window with a count of 1 (the caller's); null when memory is
  // short.
  static BrowserSite* create(HWND host);

  // Creates the control (in-process or local server), embeds it and activates it in
  // place over the host window. False when it cannot be created; the site then holds no
  // control.
  bool embed(const CLSID& controlClass);
  // Asks the control for an interface; false without a control.
  bool queryControl(REFIID iid, void** out);
  // The host window's new client size, passed on to the control.
  void resize(int width, int height);
  // Closes and releases the control (before the window goes).
  void closeControl();

  // The interfaces the control is given (no count added); the same object behind each.
  IOleClientSite* clientSite() { return reinterpret_cast<IOleClientSite*>(&faces[0]); }
  IOleInPlaceSite* inPlaceSite() { return reinterpret_cast<IOleInPlaceSite*>(&faces[1]); }
  IOleInPlaceFrame* frame() { return reinterpret_cast<IOleInPlaceFrame*>(&faces[2]); }
  IDispatch* dispatch() { return reinterpret_cast<IDispatch*>(&faces[3]); }
  // The one reference count of all four interfaces; Release to 0 releases the control and
  // frees the site.
  ULONG AddRef() { return clientSite()->AddRef(); }
  ULONG Release() { return clientSite()->Release(); }

  // What an interface pointer points at: the interface's method table, then the site.
  struct Face {
    const void* const* methods;
    BrowserSite* site;
  };
  Face faces[4];  // client site, in-place site, in-place frame, dispatch
  LONG references;
  HWND host;
  IUnknown* control;
  RECT position;  // the control's place in the host window's client area
};

}  // namespace vuk
