// The browser control's container (Windows only; the test build runs it under Wine): the
// interfaces it answers through each of its entry points, the window context it gives,
// and that the system's real browser control, embedded and closed again, gives back every
// reference it took on the container.
#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>
#include <exdisp.h>

#include "ui/win32/browser_site.h"

namespace vuk {
namespace {

class BrowserSiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oleStarted = SUCCEEDED(OleInitialize(nullptr));
    host = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(host, nullptr);
    site = BrowserSite::create(host);
    ASSERT_NE(site, nullptr);
  }
  void TearDown() override {
    if (host != nullptr) DestroyWindow(host);
    if (oleStarted) OleUninitialize();
  }

  bool oleStarted = false;
  HWND host = nullptr;
  BrowserSite* site = nullptr;
};

TEST_F(BrowserSiteTest, AnswersItsInterfacesFromEveryEntryPoint) {
  IUnknown* clientSite = static_cast<IOleClientSite*>(site);
  struct Case {
    const IID* iid;
    void* expected;  // null: not answered
  } cases[] = {
      {&IID_IUnknown, clientSite},
      {&IID_IOleClientSite, clientSite},
      {&IID_IOleInPlaceSite, static_cast<IOleInPlaceSite*>(site)},
      {&IID_IOleInPlaceFrame, static_cast<IOleInPlaceFrame*>(site)},
      {&IID_IDispatch, static_cast<IDispatch*>(site)},
      {&IID_IOleWindow, nullptr},
      {&IID_IOleContainer, nullptr},
      {&IID_IStream, nullptr},
  };
  // Asked through each of the four entry points, the answers must be the same object.
  IUnknown* entries[] = {clientSite, static_cast<IOleInPlaceSite*>(site),
                         static_cast<IOleInPlaceFrame*>(site), static_cast<IDispatch*>(site)};
  for (IUnknown* entry : entries) {
    for (const Case& c : cases) {
      void* out = reinterpret_cast<void*>(1);
      HRESULT hr = entry->QueryInterface(*c.iid, &out);
      EXPECT_EQ(hr, c.expected != nullptr ? S_OK : E_NOINTERFACE);
      EXPECT_EQ(out, c.expected);
      if (out != nullptr) static_cast<IUnknown*>(out)->Release();
    }
    EXPECT_EQ(entry->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  }
  EXPECT_EQ(site->AddRef(), 2u);
  EXPECT_EQ(static_cast<IDispatch*>(site)->Release(), 1u);  // one count for all entries
  EXPECT_EQ(site->Release(), 0u);
}

TEST_F(BrowserSiteTest, WindowContextAndNoAmbientProperties) {
  IOleInPlaceFrame* frame = nullptr;
  IOleInPlaceUIWindow* document = reinterpret_cast<IOleInPlaceUIWindow*>(1);
  RECT position, clip;
  OLEINPLACEFRAMEINFO info;
  info.cb = sizeof(info);
  ASSERT_EQ(site->GetWindowContext(&frame, &document, &position, &clip, &info), S_OK);
  EXPECT_EQ(frame, static_cast<IOleInPlaceFrame*>(site));
  EXPECT_EQ(document, nullptr);
  RECT client;
  GetClientRect(host, &client);
  EXPECT_TRUE(EqualRect(&position, &client) && EqualRect(&clip, &client));
  EXPECT_EQ(info.hwndFrame, host);
  EXPECT_EQ(info.haccel, nullptr);
  EXPECT_EQ(site->GetWindowContext(nullptr, &document, &position, &clip, &info), E_POINTER);

  HWND window = nullptr;
  EXPECT_EQ(frame->GetWindow(&window), S_OK);
  EXPECT_EQ(window, host);

  IDispatch* dispatch = static_cast<IDispatch*>(site);
  OLECHAR name[] = L"DocHostFlags";
  LPOLESTR names[] = {name};
  DISPID id = 7;
  EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(id, DISPID_UNKNOWN);
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  const DISPID downloadControl = -5512;  // the ambient property a browser asks first
  EXPECT_EQ(dispatch->Invoke(downloadControl, IID_NULL, 0, DISPATCH_PROPERTYGET, &none,
                             &result, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);

  // Once the host window is gone the site has no window to give.
  DestroyWindow(host);
  host = nullptr;
  EXPECT_EQ(frame->GetWindow(&window), S_FALSE);
  EXPECT_EQ(window, nullptr);
  frame->Release();
  EXPECT_EQ(site->Release(), 0u);
}

TEST_F(BrowserSiteTest, RealBrowserControlGivesBackItsReferences) {
  if (!site->embed(CLSID_WebBrowser)) {
    EXPECT_EQ(site->Release(), 0u);
    GTEST_SKIP() << "this system has no browser control";
  }
  IWebBrowser2* browser = nullptr;
  ASSERT_TRUE(site->queryControl(IID_IWebBrowser2, reinterpret_cast<void**>(&browser)));
  site->resize(200, 100);
  browser->Release();
  site->closeControl();
  site->closeControl();  // a second close finds nothing to do
  void* none = reinterpret_cast<void*>(1);
  EXPECT_FALSE(site->queryControl(IID_IWebBrowser2, &none));
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(site->Release(), 0u);  // no reference of the control's is left on the site
}

}  // namespace
}  // namespace vuk
#endif  // _WIN32
