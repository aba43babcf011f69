// SystemName: a path past the classic length limit goes to the wide calls in its long
// form, made from the current folder and the name (platform/long_path.h); shorter ones
// go as the caller gave them.
#include "platform/win32/win32_internal.h"

namespace vuk {
namespace os {

SystemName::SystemName(const char* name, const wchar* wideName)
    : wide_(useWide(wideName)), narrow_(name), wideText_(wideOf(wideName)) {
  const size_t length = wide_ ? static_cast<size_t>(lstrlenW(wideText_))
                              : name != nullptr ? static_cast<size_t>(lstrlenA(name)) : 0;
  // The Windows 95 family has no wide calls and no long form.
  if (length < LongFormFrom || windowsVersion() == 0) return;
  wchar converted[PathCapacity];
  const wchar* from = wideName;
  if (!wide_) {
    if (!MultiByteToWideChar(CP_ACP, 0, name, -1, wideOf(converted), PathCapacity)) return;
    from = converted;
  }
  wchar folder[LongFormCapacity];
  const DWORD n = GetCurrentDirectoryW(LongFormCapacity, wideOf(folder));
  if (!longPathForm(n > 0 && n < LongFormCapacity ? folder : nullptr, from, buffer_,
                    LongFormCapacity))
    return;  // left as given: the call fails as it would have
  wide_ = true;
  wideText_ = wideOf(buffer_);
}

}  // namespace os
}  // namespace vuk
