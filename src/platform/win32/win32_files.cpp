// Win32 file handles and by-name operations. Every OS call goes through the `sys` table
// below and every file-service wrapper passes the shared fault check first. The wide
// functions are used when useWide() says so, the ANSI ones otherwise; a path past the
// classic length limit goes to the wide ones in its long form (SystemName).
#include "platform/fault_check.h"
#include "platform/win32/win32_internal.h"

namespace vuk {
namespace os {

namespace {
// The system-call table: one place through which the file services reach the OS.
struct SystemCalls {
  // Each field has the type of the Win32 function it is named for, so sys must list the functions
  // in field order.
  decltype(&CreateFileA) createFileA;
  decltype(&CreateFileW) createFileW;
  decltype(&ReadFile) readFile;
  decltype(&WriteFile) writeFile;
  decltype(&SetFilePointer) setFilePointer;
  decltype(&SetEndOfFile) setEndOfFile;
  decltype(&SetFileTime) setFileTime;
  decltype(&GetFileType) getFileType;
  decltype(&CloseHandle) closeHandle;
  decltype(&GetFileAttributesA) getFileAttributesA;
  decltype(&GetFileAttributesW) getFileAttributesW;
  decltype(&SetFileAttributesA) setFileAttributesA;
  decltype(&SetFileAttributesW) setFileAttributesW;
  decltype(&DeleteFileA) deleteFileA;
  decltype(&DeleteFileW) deleteFileW;
  decltype(&CreateDirectoryA) createDirectoryA;
  decltype(&CreateDirectoryW) createDirectoryW;
  decltype(&RemoveDirectoryA) removeDirectoryA;
  decltype(&RemoveDirectoryW) removeDirectoryW;
  decltype(&MoveFileA) moveFileA;
  decltype(&MoveFileExA) moveFileExA;
};
const SystemCalls sys = {
    CreateFileA,        CreateFileW,        ReadFile,           WriteFile,
    SetFilePointer,     SetEndOfFile,       SetFileTime,        GetFileType,
    CloseHandle,        GetFileAttributesA, GetFileAttributesW, SetFileAttributesA,
    SetFileAttributesW, DeleteFileA,        DeleteFileW,        CreateDirectoryA,
    CreateDirectoryW,   RemoveDirectoryA,   RemoveDirectoryW,   MoveFileA,
    MoveFileExA};

// SystemName picks the wide or narrow call; noteHandleOpened counts only handles actually opened,
// matching the noteHandleClosed in closeFile.
FileHandle openWith(const char* name, const wchar* wideName, DWORD access, DWORD share,
                    DWORD disposition, DWORD flags) {
  const SystemName n(name, wideName);
  HANDLE h = n.wide()
                 ? sys.createFileW(n.wideText(), access, share, nullptr, disposition, flags,
                                   nullptr)
                 : sys.createFileA(n.narrow(), access, share, nullptr, disposition, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return InvalidFile;
  noteHandleOpened();
  return fromHandle(h);
}
}  // namespace

FileHandle openFile(const char* name, const wchar* wideName, u32 flags) {
  if (faultFires(FaultOpen)) return InvalidFile;
  // Opening for times asks for write access with backup semantics, which also lets a folder be
  // opened, and shares read and write so that other holders do not block it.
  if (flags & OpenForTimes)
    return openWith(name, wideName, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  // Read access always and write on OpenWrite; others may read, and may write only with
  // OpenShareWrite. OPEN_EXISTING fails for a missing file.
  const DWORD access = GENERIC_READ | ((flags & OpenWrite) ? GENERIC_WRITE : 0);
  const DWORD share = FILE_SHARE_READ | ((flags & OpenShareWrite) ? FILE_SHARE_WRITE : 0);
  return openWith(name, wideName, access, share, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
}

FileHandle createFile(const char* name, const wchar* wideName) {
  if (faultFires(FaultCreate)) return InvalidFile;
  // CREATE_ALWAYS empties an existing file; while it is open, others may only read it.
  return openWith(name, wideName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                  CREATE_ALWAYS, 0);
}

// done is zeroed before any check, so every failed call reports 0 bytes read.
bool readFile(FileHandle file, void* buffer, u32 count, u32* done) {
  *done = 0;
  if (faultFires(FaultRead)) return false;
  DWORD n = 0;
  if (!sys.readFile(toHandle(file), buffer, count, &n, nullptr)) return false;
  *done = n;
  return true;
}

bool writeFile(FileHandle file, const void* buffer, u32 count, u32* written) {
  *written = 0;
  u32 partial = 0;
  // When the check fires, up to partial bytes, never more than count, are still written and
  // reported. The error code taken before that write is then restored and the call fails, so
  // callers see a write that stopped part-way.
  if (faultFires(FaultWrite, &partial)) {
    const DWORD code = GetLastError();
    DWORD n = 0;
    if (partial > 0)
      sys.writeFile(toHandle(file), buffer, partial < count ? partial : count, &n, nullptr);
    *written = n;
    SetLastError(code);
    return false;
  }
  DWORD n = 0;
  const BOOL ok = sys.writeFile(toHandle(file), buffer, count, &n, nullptr);
  *written = n;
  if (ok && n < count) {  // a short write without an error: treat as a full disk
    SetLastError(ERROR_DISK_FULL);
    return false;
  }
  return ok != 0;
}

// SetFilePointer takes the low 32 bits as a LONG and the high half through a pointer it also
// writes back. origin indexes method, so SeekOrigin must order begin, current, end as 0, 1, 2.
// Example: offset 0x100000005 gives high 1 and low 5.
bool seekFile(FileHandle file, i64 offset, SeekOrigin origin, i64* position) {
  if (faultFires(FaultSeek)) return false;
  static const DWORD method[3] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
  LONG high = static_cast<LONG>(offset >> 32);
  // INVALID_SET_FILE_POINTER is also a valid low half, so the error is cleared before the call and
  // only a new error code marks failure.
  SetLastError(NO_ERROR);
  DWORD low = sys.setFilePointer(toHandle(file), static_cast<LONG>(offset), &high,
                                 method[origin]);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
  // low is a DWORD, so it joins the high half without sign extension.
  if (position != nullptr) *position = (static_cast<i64>(high) << 32) | low;
  return true;
}

bool setEndOfFile(FileHandle file) {
  if (faultFires(FaultSetEnd)) return false;
  return sys.setEndOfFile(toHandle(file)) != 0;
}

bool setFileTimes(FileHandle file, const u64* created, const u64* accessed,
                  const u64* modified) {
  if (faultFires(FaultSetTimes)) return false;
  FILETIME c, a, m;
  // Only given times are converted; a null pointer reaches SetFileTime as null, which leaves that
  // time as it is.
  if (created != nullptr) c = toFileTime(*created);
  if (accessed != nullptr) a = toFileTime(*accessed);
  if (modified != nullptr) m = toFileTime(*modified);
  return sys.setFileTime(toHandle(file), created ? &c : nullptr, accessed ? &a : nullptr,
                         modified ? &m : nullptr) != 0;
}

bool isDevice(FileHandle file) {
  const DWORD type = sys.getFileType(toHandle(file));
  // Character devices and pipes count as devices; disk files and unknown types do not.
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

bool closeFile(FileHandle file) {
  // InvalidFile is refused before the handle count is touched.
  if (file == InvalidFile) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  const bool fail = faultFires(FaultClose);
  // Saved so that an injected failure reports this code rather than the result of the successful
  // close.
  const DWORD code = GetLastError();
  // An injected failure still releases the handle, so tests never leak handles.
  const bool closed = sys.closeHandle(toHandle(file)) != 0;
  noteHandleClosed();
  if (fail) {
    SetLastError(code);
    return false;
  }
  return closed;
}

// ---------------------------------------------------------------- by name

u32 getAttributes(const char* name, const wchar* wideName) {
  const SystemName n(name, wideName);
  return n.wide() ? sys.getFileAttributesW(n.wideText()) : sys.getFileAttributesA(n.narrow());
}

bool setAttributes(const char* name, const wchar* wideName, u32 attributes) {
  const SystemName n(name, wideName);
  return (n.wide() ? sys.setFileAttributesW(n.wideText(), attributes)
                   : sys.setFileAttributesA(n.narrow(), attributes)) != 0;
}

bool exists(const char* name, const wchar* wideName) {
  return getAttributes(name, wideName) != InvalidAttributes;
}

bool deleteFile(const char* name, const wchar* wideName) {
  if (faultFires(FaultDelete)) return false;
  const SystemName n(name, wideName);
  return (n.wide() ? sys.deleteFileW(n.wideText()) : sys.deleteFileA(n.narrow())) != 0;
}

CreateFolderResult createFolder(const char* name, const wchar* wideName) {
  const SystemName n(name, wideName);
  const BOOL ok = n.wide() ? sys.createDirectoryW(n.wideText(), nullptr)
                           : sys.createDirectoryA(n.narrow(), nullptr);
  if (ok) return FolderCreated;
  const DWORD e = GetLastError();
  // A missing parent folder is told apart from other failures; a folder that already exists counts
  // as FolderFailed.
  return (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) ? FolderPathMissing
                                                                  : FolderFailed;
}

bool removeFolder(const char* name, const wchar* wideName) {
  const SystemName n(name, wideName);
  return (n.wide() ? sys.removeDirectoryW(n.wideText()) : sys.removeDirectoryA(n.narrow())) != 0;
}

bool moveFile(const char* from, const char* to) {
  if (faultFires(FaultMove)) return false;
  // Narrow names only, passed to MoveFileA as given, without SystemName.
  return sys.moveFileA(from, to) != 0;
}

bool moveFileAtReboot(const char* name) {
  // With a null target, MOVEFILE_DELAY_UNTIL_REBOOT schedules the file for deletion at the next
  // restart.
  return sys.moveFileExA(name, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
}

// The length a system call that fills a buffer returned, or 0 when the text did not fit
// (the call then returns the size it needs, which the callers must not take for a length).
static u32 fittedLength(DWORD n, u32 outSize) {
  // On success these calls return the length without the zero, below outSize; when the buffer is
  // too small they return the size needed including the zero. Example: outSize 10 and a
  // 12-character path give 13, so 0 with ERROR_INSUFFICIENT_BUFFER.
  if (n < outSize) return n;
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return 0;
}

u32 fullPath(const char* name, char* out, u32 outSize) {
  // filePart is required by the call but not used.
  char* filePart = nullptr;
  return fittedLength(GetFullPathNameA(name, outSize, out, &filePart), outSize);
}

u32 currentFolder(char* out, u32 outSize) {
  return fittedLength(GetCurrentDirectoryA(outSize, out), outSize);
}

bool setCurrentFolder(const char* name) { return SetCurrentDirectoryA(name) != 0; }

u32 tempPath(char* out, u32 outSize) {
  return fittedLength(GetTempPathA(outSize, out), outSize);
}

}  // namespace os
}  // namespace vuk
