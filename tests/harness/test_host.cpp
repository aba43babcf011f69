// The scripted test host (see test_host.h) and the scratch-folder helpers.
#include "harness/test_host.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "platform/platform.h"
#include "support/errors.h"
#include "support/text.h"

namespace vuk {

namespace {
// The one host that every hook reads and writes; install() resets it so tests do not see each
// other's answers or lines.
TestHost theHost;

void hostLog(const char* text, bool isError) { theHost.log.push_back({text, isError}); }
bool hostFileStart(const char* name, bool) {
  theHost.fileStarts.push_back(name);
  // The result is true only while stop is StopRunning.
  return theHost.stop == StopRunning;
}
void hostProgress(u64, u64, u64, u64) { theHost.progressCalls++; }
// Copies at most size - 1 bytes and always terminates, so a longer canned password is cut. An
// empty password answers false and, if nothing else has stopped the run, sets StopCancel.
bool hostPassword(PasswordKind, const char*, char* password, int size) {
  theHost.passwordAsks++;
  if (size <= 0) return false;
  copyLimited(password, theHost.password.c_str(), static_cast<size_t>(size - 1));
  password[size - 1] = 0;
  if (theHost.password.empty() && theHost.stop == StopRunning) theHost.stop = StopCancel;
  return password[0] != 0;
}
// Hands out the queued names in order, cut to PathCapacity - 1 characters; an empty queue answers
// false.
bool hostNextVolume(char* volumeName) {
  if (theHost.nextVolumes.empty()) return false;
  std::string next = theHost.nextVolumes.front();
  theHost.nextVolumes.pop_front();
  copyLimited(volumeName, next.c_str(), PathCapacity - 1);
  volumeName[PathCapacity - 1] = 0;
  return true;
}
// Every call is counted, even once the queue is empty. ReplaceRename overwrites the name with
// renameTo, and ReplaceCancel also sets the stop state.
ReplaceAnswer hostReplace(char* name, u32, u64) {
  theHost.replaceAsks++;
  if (theHost.replaceAnswers.empty()) return ReplaceNo;
  const ReplaceAnswer answer = theHost.replaceAnswers.front();
  theHost.replaceAnswers.pop_front();
  if (answer == ReplaceRename) {
    copyLimited(name, theHost.renameTo.c_str(), PathCapacity - 1);
    name[PathCapacity - 1] = 0;
  }
  if (answer == ReplaceCancel) theHost.stop = StopCancel;
  return answer;
}
// The prompt text is recorded before the queue is checked, so tests see prompts that got the
// default false.
bool hostRetry(const char*, const char* text) {
  theHost.retryTexts.push_back(text);
  if (theHost.retryAnswers.empty()) return false;
  bool retry = theHost.retryAnswers.front();
  theHost.retryAnswers.pop_front();
  return retry;
}
void hostPump() { theHost.pumps++; }
StopState hostStop() { return theHost.stop; }
void hostFinish() { theHost.finishCalls++; }
void hostWithdraw(int count) { theHost.withdrawnErrors += count; }
// The landing of runCatchingFatal while a body runs (the compiler's own jump buffer: it
// restores registers only, without unwinding through frames that have no unwind tables).
void* fatalLanding[5];
// True only while runCatchingFatal's body runs. hostExit clears it before jumping, so a later
// fatal stop ends the process.
bool catchingFatal = false;
int caughtCode = 0;

// Inside runCatchingFatal, jumps back to its landing with the code. Otherwise writes the captured
// lines in the form the death tests match, then ends with _Exit, which skips atexit handlers.
[[noreturn]] void hostExit(int code) {
  if (catchingFatal) {
    catchingFatal = false;
    caughtCode = code;
    __builtin_longjmp(fatalLanding, 1);
  }
  for (const TestHost::Line& line : theHost.log)
    fprintf(stderr, "%s%s\n", line.isError ? "error: " : "", line.text.c_str());
  fprintf(stderr, "exit code %d\n", code);
  fflush(stderr);
  _Exit(code);
}

// The functions are matched to Host's fields by position, so their order has to follow that
// struct's declaration order.
const Host table = {hostLog,  hostFileStart, hostProgress, hostPassword, hostNextVolume,
                    hostReplace, hostRetry,   hostPump,     hostStop,     hostFinish,
                    hostExit};
}  // namespace

TestHost& testHost() { return theHost; }

// __builtin_setjmp returns 0 on the first pass. It returns nonzero when hostExit jumps back, and
// then the caught code is returned. There is one landing buffer, so these calls do not nest.
int runCatchingFatal(int (*body)(void*), void* context) {
  if (__builtin_setjmp(fatalLanding) != 0) return caughtCode;
  catchingFatal = true;
  const int result = body(context);
  catchingFatal = false;
  return result;
}

// Resets before installing, so canned answers from an earlier test never reach the engine.
TestHost& TestHost::install() {
  theHost.reset();
  setHost(&table);
  setErrorLineWithdrawal(hostWithdraw);
  return theHost;
}

void TestHost::reset() { *this = TestHost(); }

std::vector<std::string> TestHost::errorLines() const {
  std::vector<std::string> out;
  for (const Line& l : log)
    if (l.isError) out.push_back(l.text);
  return out;
}

std::vector<std::string> TestHost::plainLines() const {
  std::vector<std::string> out;
  for (const Line& l : log)
    if (!l.isError) out.push_back(l.text);
  return out;
}

// Matches a substring in plain and error lines alike.
bool TestHost::hasLine(const std::string& part) const {
  for (const Line& l : log)
    if (l.text.find(part) != std::string::npos) return true;
  return false;
}

// ---------------------------------------------------------------- scratch folders

std::vector<FolderItem> folderItems(const std::string& folder) {
  std::vector<FolderItem> items;
  os::FoundItem item;
  // The loop runs only for a valid handle, and the first item comes from findFirst itself.
  const std::string pattern = folder + "/*";
  os::SearchHandle h = os::findFirst(pattern.c_str(), nullptr, item);
  for (bool more = h != os::InvalidSearch; more; more = os::findNext(h, item)) {
    if (strcmp(item.name, ".") != 0 && strcmp(item.name, "..") != 0)
      items.push_back(FolderItem{item.name, (item.attributes & os::AttrFolder) != 0});
  }
  if (h != os::InvalidSearch) os::findClose(h);
  return items;
}

void removeTree(const std::string& folder) {
  for (const FolderItem& item : folderItems(folder)) {
    const std::string child = folder + "/" + item.name;
    if (os::isReparsePointItem(child.c_str(), nullptr)) {
      // A link is removed itself: what it points to may lie outside the folder.
      if (!os::removeFolder(child.c_str(), nullptr)) os::deleteFile(child.c_str(), nullptr);
    } else if (item.isFolder) {
      removeTree(child);
    } else {
      // Clears the attributes first, so read-only files can be deleted too.
      os::setAttributes(child.c_str(), nullptr, os::AttrNormal);
      os::deleteFile(child.c_str(), nullptr);
    }
  }
  // The folder itself goes last, once its contents are gone.
  os::removeFolder(folder.c_str(), nullptr);
}

ScratchFolder::ScratchFolder() {
  char temp[PathCapacity];
  os::tempPath(temp, sizeof temp);
  static int serial = 0;
  // Each attempt uses a new serial and the current tick count, so a name already taken is not
  // tried again. The process aborts after 1000 failures.
  for (int attempt = 0; attempt < 1000; attempt++) {
    char name[PathCapacity + 64];
    snprintf(name, sizeof name, "%svuk-test-%u-%d", temp, os::tickCount(), serial++);
    if (os::createFolder(name, nullptr) == os::FolderCreated) {
      path_ = name;
      return;
    }
  }
  abort();
}

ScratchFolder::~ScratchFolder() {
  // Faults armed by a test must not stop the clean-up.
  os::clearFaults();
  removeTree(path_);
}

std::string ScratchFolder::file(const std::string& name) const { return path_ + "/" + name; }

bool writeWholeFile(const std::string& name, const std::string& bytes) {
  os::FileHandle h = os::createFile(name.c_str(), nullptr);
  if (h == os::InvalidFile) return false;
  u32 written = 0;
  // The result is true only when both the write and the close succeed.
  bool ok = os::writeFile(h, bytes.data(), static_cast<u32>(bytes.size()), &written);
  return os::closeFile(h) && ok;
}

bool readWholeFile(const std::string& name, std::string& bytes) {
  os::FileHandle h = os::openFile(name.c_str(), nullptr, os::OpenRead);
  if (h == os::InvalidFile) return false;
  bytes.clear();
  char buf[4096];
  u32 done = 0;
  bool ok = true;
  while ((ok = os::readFile(h, buf, sizeof buf, &done)) && done > 0) bytes.append(buf, done);
  os::closeFile(h);
  return ok;
}

bool fileExists(const std::string& name) { return os::exists(name.c_str(), nullptr); }

}  // namespace vuk
