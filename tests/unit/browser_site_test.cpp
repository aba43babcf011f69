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
  IUnknown* clientSite = site->clientSite();
  struct Case {
    const IID* iid;
    void* expected;  // null: not answered
  } cases[] = {
      {&IID_IUnknown, clientSite},
      {&IID_IOleClientSite, clientSite},
      {&IID_IOleInPlaceSite, site->inPlaceSite()},
      {&IID_IOleInPlaceFrame, site->frame()},
      {&IID_IDispatch, site->dispatch()},
      {&IID_IOleWindow, nullptr},
      {&IID_IOleContainer, nullptr},
      {&IID_IStream, nullptr},
  };
  // Asked through each of the four entry points, the answers must be the same object.
  IUnknown* entries[] = {clientSite, site->inPlaceSite(),
                         site->frame(), site->dispatch()};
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
  EXPECT_EQ(site->dispatch()->Release(), 1u);  // one count for all entries
  EXPECT_EQ(site->Release(), 0u);
}

TEST_F(BrowserSiteTest, WindowContextAndNoAmbientProperties) {
  IOleInPlaceFrame* frame = nullptr;
  IOleInPlaceUIWindow* document = reinterpret_cast<IOleInPlaceUIWindow*>(1);
  RECT position, clip;
  OLEINPLACEFRAMEINFO info;
  info.cb = sizeof(info);
  IOleInPlaceSite* inPlace = site->inPlaceSite();
  ASSERT_EQ(inPlace->GetWindowContext(&frame, &document, &position, &clip, &info), S_OK);
  EXPECT_EQ(frame, site->frame());
  EXPECT_EQ(document, nullptr);
  RECT client;
  GetClientRect(host, &client);
  EXPECT_TRUE(EqualRect(&position, &client) && EqualRect(&clip, &client));
  EXPECT_EQ(info.hwndFrame, host);
  EXPECT_EQ(info.haccel, nullptr);
  EXPECT_EQ(inPlace->GetWindowContext(nullptr, &document, &position, &clip, &info), E_POINTER);

  HWND window = nullptr;
  EXPECT_EQ(frame->GetWindow(&window), S_OK);
  EXPECT_EQ(window, host);

  IDispatch* dispatch = site->dispatch();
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

// Every slot of every table, called through the interfaces as the control calls them:
// a slot out of order, or one that takes more or less from the stack than its method
// gives, shows as a wrong answer or a broken caller.
TEST_F(BrowserSiteTest, EveryMethodAgreesOrDeclinesAsAContainerShould) {
  IOleClientSite* client = site->clientSite();
  IMoniker* moniker = reinterpret_cast<IMoniker*>(1);
  IOleContainer* container = reinterpret_cast<IOleContainer*>(1);
  IOleInPlaceSite* inPlace = site->inPlaceSite();
  IOleInPlaceFrame* frame = site->frame();
  IDispatch* dispatch = site->dispatch();
  UINT count = 7;
  ITypeInfo* typeInfo = reinterpret_cast<ITypeInfo*>(1);
  RECT rect = {0, 0, 1, 1};
  MSG message = {};
  OLEMENUGROUPWIDTHS widths = {};
  for (int round = 0; round < 3; ++round) {
    const struct {
      HRESULT got, expected;
    } answers[] = {
        {client->SaveObject(), E_NOTIMPL},
        {client->GetMoniker(OLEGETMONIKER_ONLYIFTHERE, OLEWHICHMK_CONTAINER, &moniker), E_NOTIMPL},
        {client->GetContainer(&container), E_NOINTERFACE},
        {client->ShowObject(), S_OK},
        {client->OnShowWindow(TRUE), S_OK},
        {client->RequestNewObjectLayout(), E_NOTIMPL},
        {inPlace->ContextSensitiveHelp(TRUE), E_NOTIMPL},
        {inPlace->CanInPlaceActivate(), S_OK},
        {inPlace->OnInPlaceActivate(), S_OK},
        {inPlace->OnUIActivate(), S_OK},
        {inPlace->Scroll(SIZE{3, 4}), E_NOTIMPL},
        {inPlace->OnUIDeactivate(FALSE), E_NOTIMPL},
        {inPlace->OnInPlaceDeactivate(), S_OK},
        {inPlace->DiscardUndoState(), E_NOTIMPL},
        {inPlace->DeactivateAndUndo(), E_NOTIMPL},
        {inPlace->OnPosRectChange(&rect), S_OK},
        {frame->ContextSensitiveHelp(FALSE), E_NOTIMPL},
        {frame->GetBorder(&rect), E_NOTIMPL},
        {frame->RequestBorderSpace(&rect), E_NOTIMPL},
        {frame->SetBorderSpace(&rect), E_NOTIMPL},
        {frame->SetActiveObject(nullptr, L"x"), E_NOTIMPL},
        {frame->InsertMenus(nullptr, &widths), E_NOTIMPL},
        {frame->SetMenu(nullptr, nullptr, host), E_NOTIMPL},
        {frame->RemoveMenus(nullptr), E_NOTIMPL},
        {frame->SetStatusText(L"x"), S_OK},
        {frame->EnableModeless(TRUE), E_NOTIMPL},
        {frame->TranslateAccelerator(&message, 9), S_OK},
        {dispatch->GetTypeInfoCount(&count), E_NOTIMPL},
        {dispatch->GetTypeInfo(0, 0, &typeInfo), E_NOTIMPL},
    };
    for (size_t i = 0; i < sizeof(answers) / sizeof(answers[0]); ++i)
      EXPECT_EQ(answers[i].got, answers[i].expected) << "method " << i;
  }
  // Declined objects come back as none.
  EXPECT_EQ(moniker, nullptr);
  EXPECT_EQ(container, nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(typeInfo, nullptr);
  EXPECT_EQ(site->Release(), 0u);
}

#if defined(__i386__)
// In the 32-bit build a method removes its own arguments from the stack, so the function
// in each slot must take exactly as many as the interface's method has. Calls slot `slot`
// of the object's table with `words` four-byte arguments (the object and zeros) and
// returns how far the stack pointer moved over the call: 0 when the function fits its slot.
int stackMovedByCall(void* object, int slot, int words) {
  void* function = (*static_cast<void***>(object))[slot];
  int moved;
  asm volatile(
      "movl %%esp, %%esi\n\t"
      "1: decl %%ecx\n\t"
      "jz 2f\n\t"
      "pushl $0\n\t"
      "jmp 1b\n"
      "2: pushl %%edx\n\t"
      "call *%%ebx\n\t"
      "movl %%esp, %%eax\n\t"
      "subl %%esi, %%eax\n\t"
      "movl %%esi, %%esp"
      : "=a"(moved), "+c"(words), "+d"(object)
      : "b"(function)
      : "esi", "edi", "memory", "cc");
  return moved;
}

TEST_F(BrowserSiteTest, EveryMethodTakesTheArgumentsOfItsSlot) {
  // Four-byte words of each method after IUnknown's three, the object included, in the
  // order of the interfaces' declarations (a SIZE takes two, a WORD one).
  const int clientSite[] = {1, 4, 2, 1, 2, 1};
  const int inPlaceSite[] = {2, 2, 1, 1, 1, 6, 3, 2, 1, 1, 1, 2};
  const int frame[] = {2, 2, 2, 2, 2, 3, 3, 4, 2, 2, 2, 3};
  const int dispatch[] = {2, 4, 6, 9};
  const struct {
    void* face;
    const int* words;
    int methods;
  } faces[] = {{site->clientSite(), clientSite, 6},
               {site->inPlaceSite(), inPlaceSite, 12},
               {site->frame(), frame, 12},
               {site->dispatch(), dispatch, 4}};
  for (const auto& f : faces)
    for (int i = 0; i < f.methods; ++i)
      EXPECT_EQ(stackMovedByCall(f.face, 3 + i, f.words[i]), 0) << "slot " << 3 + i;
  EXPECT_EQ(site->Release(), 0u);
}
#endif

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
