// The long form of a path (see long_path.h).
#include "platform/long_path.h"

namespace vuk {
namespace os {

namespace {

bool isSeparator(wchar c) { return c == '\\' || c == '/'; }
bool isLetter(wchar c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
size_t lengthOf(const wchar* s) {
  size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

// Builds the form in place: a fixed head ("\\?\C:" or "\\?\UNC\server\share") that ".."
// never climbs above, then components, each after one backslash.
class Builder {
 public:
  Builder(wchar* out, size_t capacity) : out_(out), capacity_(capacity) {}
  bool put(wchar c) {
    if (used_ + 1 >= capacity_) return false;
    out_[used_++] = c;
    return true;
  }
  bool putText(const wchar* s, size_t n) {
    for (size_t i = 0; i < n; ++i)
      if (!put(s[i])) return false;
    return true;
  }
  void endHead() { head_ = used_; }
  // The components of a path from `p` on: "." dropped, ".." takes the last one back.
  bool components(const wchar* p) {
    while (*p != 0) {
      while (isSeparator(*p)) ++p;
      const wchar* start = p;
      while (*p != 0 && !isSeparator(*p)) ++p;
      const size_t n = static_cast<size_t>(p - start);
      if (n == 0 || (n == 1 && start[0] == '.')) continue;
      if (n == 2 && start[0] == '.' && start[1] == '.') {
        while (used_ > head_ && out_[used_ - 1] != '\\') --used_;
        if (used_ > head_) --used_;  // the backslash before it
        continue;
      }
      if (!put('\\') || !putText(start, n)) return false;
    }
    return true;
  }
  bool finish() {
    if (used_ == head_ && !put('\\')) return false;  // the root itself
    out_[used_] = 0;
    return true;
  }

 private:
  wchar* out_;
  size_t capacity_;
  size_t used_ = 0;
  size_t head_ = 0;
};

const wchar LongPrefix[] = {'\\', '\\', '?', '\\', 0};
const wchar UncPrefix[] = {'\\', '\\', '?', '\\', 'U', 'N', 'C', 0};

// Writes the head of an absolute path (drive or share) and returns where its components
// begin; null when `path` is not absolute.
const wchar* putHead(Builder& b, const wchar* path, bool& ok) {
  ok = true;
  if (isLetter(path[0]) && path[1] == ':' && isSeparator(path[2])) {
    ok = b.putText(LongPrefix, 4) && b.put(path[0]) && b.put(':');
    b.endHead();
    return path + 2;
  }
  if (isSeparator(path[0]) && isSeparator(path[1]) && path[2] != 0 && !isSeparator(path[2])) {
    // \\server\share: both names belong to the head.
    const wchar* p = path + 2;
    ok = b.putText(UncPrefix, 7);
    for (int part = 0; part < 2 && ok; ++part) {
      const wchar* start = p;
      while (*p != 0 && !isSeparator(*p)) ++p;
      if (p == start) {
        ok = false;  // "\\server" without a share
        return nullptr;
      }
      ok = b.put('\\') && b.putText(start, static_cast<size_t>(p - start));
      while (part == 0 && isSeparator(*p)) ++p;
    }
    b.endHead();
    return p;
  }
  return nullptr;
}

}  // namespace

bool longPathForm(const wchar* currentFolder, const wchar* name, wchar* out, size_t capacity) {
  if (name == nullptr || capacity == 0) return false;
  // Already a device or long form: as it is.
  if (isSeparator(name[0]) && isSeparator(name[1]) && (name[2] == '?' || name[2] == '.') &&
      isSeparator(name[3])) {
    const size_t n = lengthOf(name);
    if (n + 1 > capacity) return false;
    for (size_t i = 0; i <= n; ++i) out[i] = name[i];
    return true;
  }
  Builder b(out, capacity);
  bool ok = true;
  if (const wchar* rest = putHead(b, name, ok)) return ok && b.components(rest) && b.finish();
  if (!ok) return false;
  if (isLetter(name[0]) && name[1] == ':') return false;  // relative to a drive's own folder
  if (currentFolder == nullptr) return false;
  const wchar* folderRest = putHead(b, currentFolder, ok);
  if (folderRest == nullptr || !ok) return false;
  // "\dir": from the root of the current folder's drive or share.
  if (!isSeparator(name[0]) && !b.components(folderRest)) return false;
  return b.components(name) && b.finish();
}

}  // namespace os
}  // namespace vuk
