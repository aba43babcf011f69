// DiskFile: the one file object. Archives, the module's own file and every output file
// are read and written through it, with one error policy (when reportErrors is set):
//   - a failed read, seek, tell or close ends the run (exit code 2) with its message;
//   - a failed write asks the host Retry/Cancel; Cancel ends the run with exit code 5;
//   - an output file made by create and still open at destruction or at a fatal exit is
//     deleted (deleteUnfinished).
// Every open file is entered in a process-wide table of 256 slots so that closeAll (run
// by fatalExit) can close them all. Paths: narrow (ANSI) and an optional UTF-16 twin; the
// twin is used whenever it is given and not empty on a system with wide file calls.
#pragma once
#include "support/file_stamp.h"
#include "support/types.h"

namespace vuk {

enum class SeekFrom { Begin, Current, End };

class DiskFile {
 public:
  DiskFile();
  // Not virtual: nothing is destroyed through a DiskFile pointer (ArchiveReader is one and
  // is owned as itself), and without a table of virtual functions no deleting destructor
  // pulls the C++ runtime's operator delete into the module.
  ~DiskFile();
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;

  bool open(const char* name, const wchar* wideName, bool forWrite = false,
            bool shareWrite = false);
  bool openOrReport(const char* name, const wchar* wideName);   // MsgCannotOpen on failure
  bool create(const char* name, const wchar* wideName);
  bool createOrReport(const char* name, const wchar* wideName); // ExitCreate, MsgCannotCreate

  int read(void* buffer, u32 count);     // bytes read, 0 at end, -1 (only without reportErrors)
  u8 readByte();                         // 0 when nothing could be read
  void write(const void* buffer, u32 count);
  bool seek(i64 offset, SeekFrom origin = SeekFrom::Begin);
  i64 tell();
  i64 length();
  void preallocate(i64 size);
  // Sets the given stamps (null or not set: left alone), converted from local time.
  void setTimes(const FileStamp* modified, const FileStamp* created, const FileStamp* accessed);
  void applyAttributes(u32 attributes);
  bool isDevice();
  bool close();
  bool deleteIfUnfinished();
  static bool closeAll();

  // Told the names of every file that create() made and close() then kept (not one that
  // was deleted as unfinished): the outputs a run really wrote. The self-extractor uses it
  // to know which files it extracted (driver/extracted_files.h). One per process; null for
  // none.
  using KeptFileObserver = void (*)(const char* name, const wchar* wideName);
  static void setKeptFileObserver(KeptFileObserver observer);

  // Reads end at `end`, as if the file ended there (length and seeks from the end too):
  // the archive reader keeps to the bytes a signed program's signature covers. Open and
  // create clear it.
  void limitReadsTo(i64 end) { readableEnd_ = end; }

  bool isOpen() const { return handle_ != -1; }
  const char* name() const { return name_; }
  const wchar* wideName() const { return wideName_; }
  u32 closeCount() const { return closeCount_; }

  bool deleteUnfinished = true;
  bool reportErrors = true;
  // create makes an extraction output: no link in the way is followed, a hard-linked
  // file is replaced rather than cut in place (os::createOutputFile).
  bool asOutput = false;

 private:
  intptr_t handle_ = -1;
  i64 readableEnd_ = -1;  // none
  bool createdForWrite_ = false;
  char name_[PathCapacity + 1] = {};
  wchar wideName_[PathCapacity] = {};
  u32 closeCount_ = 0;

  // Takes an opened or created handle (false for an invalid one): names, table entry.
  bool adopt(intptr_t h, const char* name, const wchar* wideName, bool created);
  void rememberNames(const char* name, const wchar* wideName);
  bool closeHandle(bool keep);
  static void displayName(const char* name, const wchar* wideName, char* out);
};

// Restores a file's position when it goes out of scope, unless the file was closed (and
// perhaps reopened as another volume) meanwhile.
class PositionGuard {
 public:
  explicit PositionGuard(DiskFile& file);
  ~PositionGuard();
  PositionGuard(const PositionGuard&) = delete;
  PositionGuard& operator=(const PositionGuard&) = delete;

 private:
  DiskFile& file_;
  i64 position_;
  u32 closeCount_;
};

}  // namespace vuk
