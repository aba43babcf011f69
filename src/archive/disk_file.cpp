// DiskFile: the one file object with its error policy, the process-wide table of open
// files that closeAll empties on a fatal stop, and PositionGuard. File names are trusted
// here (they were made safe before); file contents and OS failures are not.
#include "archive/disk_file.h"
#include "platform/platform.h"
#include "support/errors.h"
#include "support/text.h"

namespace vuk {

namespace {
constexpr int OpenFileSlots = 256;
constexpr u32 DeviceReadLimit = 20000;  // devices and pipes may refuse larger reads
DiskFile* openFiles[OpenFileSlots];
int closingAll = 0;
DiskFile::KeptFileObserver keptFileObserver = nullptr;

void enterTable(DiskFile* f) {
  for (DiskFile*& slot : openFiles)
    if (slot == nullptr) {
      slot = f;
      return;
    }
  // All slots taken: the file is simply not entered (closeAll will not see it).
}

void leaveTable(DiskFile* f) {
  for (DiskFile*& slot : openFiles)
    if (slot == f) slot = nullptr;
}
}  // namespace

DiskFile::DiskFile() { addFatalCleanup(&DiskFile::closeAll); }

DiskFile::~DiskFile() {
  if (!isOpen()) return;
  if (createdForWrite_ && deleteUnfinished)
    deleteIfUnfinished();
  else
    close();
}

bool DiskFile::open(const char* name, const wchar* wideName, bool forWrite, bool shareWrite) {
  if (isOpen()) close();
  u32 flags = (forWrite ? u32(os::OpenWrite) : 0u) | (shareWrite ? u32(os::OpenShareWrite) : 0u);
  os::FileHandle h = os::openFile(name, wideName, flags);
  return adopt(h, name, wideName, false);
}

bool DiskFile::create(const char* name, const wchar* wideName) {
  if (isOpen()) close();
  os::FileHandle h =
      asOutput ? os::createOutputFile(name, wideName) : os::createFile(name, wideName);
  return adopt(h, name, wideName, true);
}

bool DiskFile::adopt(intptr_t h, const char* name, const wchar* wideName, bool created) {
  if (h == os::InvalidFile) return false;
  handle_ = h;
  readableEnd_ = -1;
  createdForWrite_ = created;
  rememberNames(name, wideName);
  enterTable(this);
  return true;
}

void DiskFile::rememberNames(const char* name, const wchar* wideName) {
  // Both copies stay within their fields whatever the callers pass.
  if (wideName != nullptr) {
    copyWideLimited(wideName_, wideName, PathCapacity - 1);
    wideName_[PathCapacity - 1] = 0;
  } else {
    wideName_[0] = 0;
  }
  if (name != nullptr) {
    copyLimited(name_, name, PathCapacity);
    name_[PathCapacity] = 0;
  } else if (wideName == nullptr || !toNarrow(wideName, name_, sizeof name_)) {
    name_[0] = 0;
  }
}

bool DiskFile::openOrReport(const char* name, const wchar* wideName) {
  if (open(name, wideName)) return true;
  char shown[PathCapacity + 1];
  displayName(name, wideName, shown);
  reportOpenError(shown);
  return false;
}

bool DiskFile::createOrReport(const char* name, const wchar* wideName) {
  if (create(name, wideName)) return true;
  char shown[PathCapacity + 1];
  displayName(name, wideName, shown);
  setExitCode(ExitCreate);
  reportCreateError(shown);
  return false;
}

void DiskFile::displayName(const char* name, const wchar* wideName, char* out) {
  out[0] = 0;
  if (name != nullptr && name[0] != 0) {
    copyLimited(out, name, PathCapacity);
    out[PathCapacity] = 0;
  } else if (wideName != nullptr && !toNarrow(wideName, out, PathCapacity + 1)) {
    out[0] = 0;
  }
}

int DiskFile::read(void* buffer, u32 count) {
  u32 done = 0;
  if (readableEnd_ >= 0) {
    const i64 at = tell();
    if (at < 0) return -1;  // tell failed without reportErrors
    const i64 left = at < readableEnd_ ? readableEnd_ - at : 0;
    if (left < count) count = static_cast<u32>(left);
  }
  if (os::readFile(handle_, buffer, count, &done)) return static_cast<int>(done);
  if (count > DeviceReadLimit && isDevice() &&
      os::readFile(handle_, buffer, DeviceReadLimit, &done))
    return static_cast<int>(done);
  if (reportErrors) reportReadError(name_);
  return -1;
}

u8 DiskFile::readByte() {
  u8 b = 0;
  return read(&b, 1) == 1 ? b : 0;
}

void DiskFile::write(const void* buffer, u32 count) {
  if (count == 0) return;
  for (;;) {
    u32 written = 0;
    if (os::writeFile(handle_, buffer, count, &written)) return;
    if (!reportErrors) return;
    if (!askRetryWrite(name_)) reportWriteError(name_);  // does not return
    // Retry writes the whole buffer again, so undo what the failed call did write.
    if (written > 0 && written < count) seek(-static_cast<i64>(written), SeekFrom::Current);
  }
}

bool DiskFile::seek(i64 offset, SeekFrom origin) {
  if (!isOpen()) return true;
  os::SeekOrigin how = os::SeekBegin;
  if (origin == SeekFrom::End && readableEnd_ >= 0) {
    offset += readableEnd_;
  } else if (origin != SeekFrom::Begin && offset < 0) {
    const i64 base = origin == SeekFrom::Current ? tell() : length();
    if (base < 0) return false;  // tell/length failed without reportErrors
    offset += base;
  } else if (origin == SeekFrom::Current) {
    how = os::SeekCurrent;
  } else if (origin == SeekFrom::End) {
    how = os::SeekEnd;
  }
  if (os::seekFile(handle_, offset, how, nullptr)) return true;
  if (reportErrors) reportSeekError(name_);
  return false;
}

i64 DiskFile::tell() {
  if (!isOpen()) return -1;
  i64 position = 0;
  if (os::seekFile(handle_, 0, os::SeekCurrent, &position)) return position;
  if (reportErrors) reportSeekError(name_);
  return -1;
}

i64 DiskFile::length() {
  if (readableEnd_ >= 0) return readableEnd_;
  PositionGuard guard(*this);
  if (!seek(0, SeekFrom::End)) return -1;
  return tell();
}

void DiskFile::preallocate(i64 size) {
  seek(size);
  os::setEndOfFile(handle_);
  seek(0);
}

void DiskFile::setTimes(const FileStamp* modified, const FileStamp* created,
                        const FileStamp* accessed) {
  u64 times[3];
  const FileStamp* stamps[3] = {modified, created, accessed};
  const u64* given[3] = {nullptr, nullptr, nullptr};
  for (int i = 0; i < 3; i++)
    if (stamps[i] != nullptr && stamps[i]->year != 0 && stampToFileTime(*stamps[i], times[i]))
      given[i] = &times[i];
  if (given[0] == nullptr && given[1] == nullptr && given[2] == nullptr) return;
  os::setFileTimes(handle_, given[1], given[2], given[0]);
}

void DiskFile::applyAttributes(u32 attributes) {
  os::setAttributes(name_, wideName_, attributes);
}

bool DiskFile::isDevice() { return isOpen() && os::isDevice(handle_); }

void DiskFile::setKeptFileObserver(KeptFileObserver observer) { keptFileObserver = observer; }

bool DiskFile::close() { return closeHandle(true); }

bool DiskFile::closeHandle(bool keep) {
  closeCount_++;
  if (!isOpen()) return true;
  const bool ok = os::closeFile(handle_);
  if (ok || closingAll == 0) leaveTable(this);
  handle_ = -1;
  if (!ok && reportErrors) reportCloseError(name_);
  if (ok && keep && createdForWrite_ && keptFileObserver != nullptr)
    keptFileObserver(name_, wideName_);
  return ok;
}

bool DiskFile::deleteIfUnfinished() {
  // Always closes, so that a file kept on purpose (flag clear) never stays open and in
  // the table after its object is gone.
  if (isOpen()) closeHandle(!deleteUnfinished);
  if (!deleteUnfinished) return false;
  return os::deleteFile(name_, wideName_);
}

bool DiskFile::closeAll() {
  closingAll++;
  bool allDone = true;
  for (DiskFile*& slot : openFiles) {
    DiskFile* f = slot;
    if (f == nullptr) continue;
    f->reportErrors = false;
    const bool ok = (f->createdForWrite_ && f->deleteUnfinished) ? f->deleteIfUnfinished()
                                                                 : f->close();
    // The handle is gone either way, so the slot is emptied even after a failure: a slot
    // must never outlive the object it points to.
    slot = nullptr;
    if (!ok) allDone = false;
  }
  closingAll--;
  return allDone;
}

PositionGuard::PositionGuard(DiskFile& file)
    : file_(file), position_(file.tell()), closeCount_(file.closeCount()) {}

PositionGuard::~PositionGuard() {
  if (position_ >= 0 && file_.closeCount() == closeCount_) file_.seek(position_);
}

}  // namespace vuk
