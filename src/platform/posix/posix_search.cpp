// POSIX directory search with Windows matching rules: * and ? over whole characters,
// without regard to case, "*.*" matching every name. A name without wildcards is looked up
// exactly first and then without regard to case, as a Windows file system would find it.
#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include "platform/fault_check.h"
#include "platform/posix/posix_internal.h"

namespace vuk {
namespace os {

namespace {
// Names longer than this many code points are cut before they are matched.
constexpr int MaxNameChars = 1024;

struct Search {
  DIR* dir;                       // null once a single-name lookup has been answered
  char folder[NativePathCapacity];
  u32 pattern[MaxNameChars];      // folded code points
  int patternLength;
};

// Each decoded code point is case-folded. Decoding stops at capacity.
int foldedCodePoints(const char* s, u32* out, int capacity) {
  const u8* p = reinterpret_cast<const u8*>(s);
  const u8* end = p + strlen(s);
  int n = 0;
  while (p < end && n < capacity) out[n++] = foldCase(decodeUtf8(p, end));
  return n;
}

// '?' matches any one code point, '.' included. On a mismatch after a '*', the star takes one more
// name character and matching resumes. Example: "*.txt" against "a.b.txt" restarts twice, at
// ".b.txt" and then at ".txt".
bool wildcardMatch(const u32* pat, int pn, const u32* name, int nn) {
  int p = 0, n = 0, starP = -1, starN = 0;
  while (n < nn) {
    if (p < pn && (pat[p] == '?' || pat[p] == name[n])) {
      p++;
      n++;
    } else if (p < pn && pat[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP >= 0) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pn && pat[p] == '*') p++;
  return p == pn;
}

bool matches(const Search& s, const char* name) {
  u32 folded[MaxNameChars];
  int n = foldedCodePoints(name, folded, MaxNameChars);
  return wildcardMatch(s.pattern, s.patternLength, folded, n);
}

void fill(const char* folder, const char* name, FoundItem& item) {
  char path[NativePathCapacity * 2];
  snprintf(path, sizeof path, "%s/%s", folder, name);
  struct stat st;
  // stat follows links. A link whose target is gone falls back to lstat, and if both fail every
  // field is zero, which reads as a read-only item with times from 1970.
  if (stat(path, &st) != 0 && lstat(path, &st) != 0) memset(&st, 0, sizeof st);
  size_t n = strlen(name);
  // Cut to fit item.name.
  if (n >= sizeof item.name) n = sizeof item.name - 1;
  memcpy(item.name, name, n);
  item.name[n] = 0;
  // The wide name is left empty if conversion fails.
  if (multiByteToWide(CodePageUtf8, item.name, -1, item.wideName, PathCapacity) == 0)
    item.wideName[0] = 0;
  item.shortName[0] = 0;
  if (S_ISDIR(st.st_mode))
    item.attributes = AttrFolder;
  else
    item.attributes = (st.st_mode & S_IWUSR) ? AttrNormal : AttrReadOnly;
  // ctime is the time of the last status change; it fills creationTime.
  item.creationTime = unixToFileTime(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
  item.accessTime = unixToFileTime(st.st_atim.tv_sec, st.st_atim.tv_nsec);
  item.writeTime = unixToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

// The next directory entry that matches, or false at the end.
bool advance(Search& s, FoundItem& item) {
  if (s.dir == nullptr) return false;
  for (;;) {
    // Cleared so that the end of the folder (null with errno unchanged) can be told from a readdir
    // failure.
    errno = 0;
    struct dirent* e = readdir(s.dir);
    if (e == nullptr) {
      if (errno == 0) errno = ENOENT;
      return false;
    }
    if (matches(s, e->d_name)) {
      fill(s.folder, e->d_name, item);
      return true;
    }
  }
}
}  // namespace

SearchHandle findFirst(const char* pattern, const wchar* widePattern, FoundItem& item) {
  char path[NativePathCapacity];
  if (!nativePath(pattern, widePattern, path)) return InvalidSearch;
  // The memory comes raw; every field is set below before use.
  Search* s = static_cast<Search*>(heapAllocate(sizeof(Search)));
  if (s == nullptr) {
    errno = ENOMEM;
    return InvalidSearch;
  }
  char* slash = strrchr(path, '/');
  const char* name = path;
  if (slash == nullptr) {
    // A pattern without '/' searches the current folder.
    strcpy(s->folder, ".");
  } else {
    *slash = 0;
    // "/x" splits into folder "/" and name "x".
    strcpy(s->folder, slash == path ? "/" : path);
    name = slash + 1;
  }
  const bool wild = strpbrk(name, "*?") != nullptr;
  // "*.*" becomes "*", so names without a dot match as well.
  s->patternLength = foldedCodePoints(strcmp(name, "*.*") == 0 ? "*" : name, s->pattern,
                                      MaxNameChars);
  s->dir = nullptr;

  if (!wild) {
    char full[NativePathCapacity * 2];
    snprintf(full, sizeof full, "%s/%s", s->folder, name);
    struct stat st;
    // An exact, case-sensitive hit is answered with dir left null, so findNext reports the end at
    // once.
    if (name[0] != 0 && lstat(full, &st) == 0) {
      fill(s->folder, name, item);
      noteHandleOpened();
      return reinterpret_cast<SearchHandle>(s);
    }
  }
  // A wildcard pattern, or a name not found exactly, is served by scanning the folder with case
  // folded.
  s->dir = opendir(s->folder);
  if (s->dir != nullptr && advance(*s, item)) {
    if (!wild) {  // a single name: answered once
      closedir(s->dir);
      s->dir = nullptr;
    }
    noteHandleOpened();
    return reinterpret_cast<SearchHandle>(s);
  }
  // Saved before closedir and heapRelease can change errno. A failure that left errno at 0 reports
  // ENOENT.
  const int saved = errno;
  if (s->dir != nullptr) closedir(s->dir);
  heapRelease(s);
  errno = saved == 0 ? ENOENT : saved;
  return InvalidSearch;
}

bool findNext(SearchHandle search, FoundItem& item) {
  if (search == InvalidSearch) {
    errno = EBADF;
    return false;
  }
  // At the end of the folder, advance returns false with errno ENOENT.
  return advance(*reinterpret_cast<Search*>(search), item);
}

void findClose(SearchHandle search) {
  if (search == InvalidSearch) return;
  Search* s = reinterpret_cast<Search*>(search);
  if (s->dir != nullptr) closedir(s->dir);
  heapRelease(s);
  // Pairs with the noteHandleOpened in findFirst.
  noteHandleClosed();
}

}  // namespace os
}  // namespace vuk
