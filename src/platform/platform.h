// The operating-system layer: the only code that talks to the OS for files, folders,
// search, times, code pages, case, environment, the heap and the tick count. One header,
// two implementations (platform/win32 and platform/posix) that behave the same way; where
// they cannot, the difference is written down next to the function.
//
// Rules shared by every function here:
//   - Failures return false, 0, InvalidFile/InvalidSearch or InvalidAttributes, and always
//     leave the OS error code in lastError() (Win32 error codes on Windows, errno values on
//     POSIX). Successful calls leave lastError() alone unless stated.
//   - A failed open/create/findFirst leaves nothing to close.
//   - After closeFile/findClose the handle is released whatever the result; closing
//     InvalidFile or InvalidSearch is harmless (false). (DiskFile::close keeps its handle
//     invalid afterwards, so closing a DiskFile twice is harmless too.)
//   - By-name calls take a narrow (ANSI) name and an optional UTF-16 twin; the twin is used
//     when it is given, not empty and windowsVersion() is not 0, the narrow name otherwise.
//   - POSIX: the ANSI code page is UTF-8, UTF-16 names are converted to UTF-8 at this
//     boundary, and backslashes in incoming paths become '/'. Paths handed back (full
//     path, current folder, temp path, found names) use the native '/'.
//   - Every OS call of the file services below passes a fault check first (see the end of
//     this header): tests make the Nth read, write, seek, close, open or create fail.
#pragma once
#include <stdarg.h>
#include "support/types.h"

namespace vuk {
namespace os {

// ---------------------------------------------------------------- errors
u32 lastError();
void setLastError(u32 code);

// ---------------------------------------------------------------- file handles
using FileHandle = intptr_t;
constexpr FileHandle InvalidFile = -1;

enum OpenFlags : u32 {
  OpenRead = 0,
  OpenWrite = 1,        // read and write access
  OpenShareWrite = 2,   // others may keep the file open for writing (Windows only)
  OpenForTimes = 4,     // a file or a folder, only to set its times (backup semantics;
                        // Windows opens it with write access alone, sharing read+write)
};
enum SeekOrigin { SeekBegin = 0, SeekCurrent = 1, SeekEnd = 2 };

// An existing file, sequential-scan hint. Sharing: others may read (and write with
// OpenShareWrite). POSIX has no mandatory sharing; the flag is accepted and ignored.
FileHandle openFile(const char* name, const wchar* wideName, u32 flags);
// Creates or truncates a file for reading and writing (others may read). A read-only
// file in the way makes it fail, as on Windows (POSIX: unless the process may override).
FileHandle createFile(const char* name, const wchar* wideName);
// Reads up to count bytes. True with *done < count means end of file for a disk file;
// devices and pipes may return less at any time. *done is 0 after a failure.
bool readFile(FileHandle file, void* buffer, u32 count, u32* done);
// Writes count bytes. On failure *written holds what did reach the file (may be > 0).
bool writeFile(FileHandle file, const void* buffer, u32 count, u32* written);
// Moves the position; *position (may be null) receives the new absolute position.
// A position before the start of the file fails.
bool seekFile(FileHandle file, i64 offset, SeekOrigin origin, i64* position);
// Cuts or extends the file at the current position.
bool setEndOfFile(FileHandle file);
// FILETIME values (100-ns units since 1601-01-01 UTC); a null pointer leaves that time
// alone. POSIX cannot set a creation time: it is ignored there.
bool setFileTimes(FileHandle file, const u64* created, const u64* accessed,
                  const u64* modified);
// A character device, pipe (or, on POSIX, socket).
bool isDevice(FileHandle file);
bool closeFile(FileHandle file);

// ---------------------------------------------------------------- by-name operations
constexpr u32 InvalidAttributes = 0xFFFFFFFF;
enum Attributes : u32 {
  AttrReadOnly = 0x01,
  AttrHidden = 0x02,
  AttrSystem = 0x04,
  AttrFolder = 0x10,
  AttrArchive = 0x20,
  AttrNormal = 0x80,
  AttrReparsePoint = 0x400,  // Windows only; POSIX never reports it (isReparsePointItem)
};
// POSIX: AttrFolder for folders, AttrReadOnly for files without owner write permission,
// AttrNormal when neither; setAttributes honours only AttrReadOnly, and only on files
// (a read-only folder on Windows still takes new files, a POSIX one would not).
u32 getAttributes(const char* name, const wchar* wideName);
bool setAttributes(const char* name, const wchar* wideName, u32 attributes);
bool exists(const char* name, const wchar* wideName);
bool deleteFile(const char* name, const wchar* wideName);
enum CreateFolderResult { FolderCreated = 0, FolderFailed = 1, FolderPathMissing = 2 };
// FolderPathMissing when a parent folder does not exist (ERROR_FILE_NOT_FOUND or
// ERROR_PATH_NOT_FOUND; ENOENT or ENOTDIR), FolderFailed for any other failure (for
// example, the name exists).
CreateFolderResult createFolder(const char* name, const wchar* wideName);
bool removeFolder(const char* name, const wchar* wideName);  // an empty folder
bool moveFile(const char* from, const char* to);             // fails if `to` exists
// Deletes the file at the next restart. POSIX has no such thing: false.
bool moveFileAtReboot(const char* name);
// The absolute form of name, with "." and ".." resolved without looking at the disk.
// Returns the length, or 0 on failure or when out (outSize bytes) is too small.
u32 fullPath(const char* name, char* out, u32 outSize);
u32 currentFolder(char* out, u32 outSize);  // length, 0 on failure; no trailing separator
bool setCurrentFolder(const char* name);
// The folder for temporary files, ending with a separator. Length, 0 on failure.
u32 tempPath(char* out, u32 outSize);

// ---------------------------------------------------------------- links in the way
// Extraction writes only below its destination and never through a link it finds there:
// a symbolic link, a junction or another reparse point may lead anywhere (a system
// folder, another user's files). Both calls take a path relative to the current folder
// (the destination); the current folder itself is the user's choice and is not checked.
//
// True when an existing component of the path (a folder along it, or the item itself) is
// a link; lastError() then holds the code isLinkRefusal() recognises (ELOOP;
// ERROR_REPARSE_POINT_ENCOUNTERED). False when none is, also when the path or a part of
// it does not exist yet.
bool linkInPath(const char* name, const wchar* wideName);
bool isLinkRefusal(u32 errorCode);
// createFile for an extraction output: a link along the path or at its end is refused
// (never followed), and an existing file is replaced by a new one instead of being cut
// in place when other names share its data (hard links), so those names keep it. POSIX
// walks the path with openat and O_NOFOLLOW, creates new files exclusively and always
// unlinks an existing file first.
FileHandle createOutputFile(const char* name, const wchar* wideName);

// ---------------------------------------------------------------- directory search
using SearchHandle = intptr_t;
constexpr SearchHandle InvalidSearch = -1;

struct FoundItem {
  char name[PathCapacity];        // the found name (no folder), ANSI
  wchar wideName[PathCapacity];   // the same in UTF-16
  char shortName[14];             // the 8.3 alias, empty when none (always empty on POSIX)
  u32 attributes;
  u64 creationTime;  // FILETIME, UTC. POSIX: the inode change time
  u64 accessTime;
  u64 writeTime;
};
// pattern: a folder path followed by a name that may hold * and ?, matched without regard
// to case ("*.*" matches every name). "." and ".." are returned where the OS returns them.
// POSIX: a name without wildcards that does not exist exactly is also looked for without
// regard to case.
SearchHandle findFirst(const char* pattern, const wchar* widePattern, FoundItem& item);
bool findNext(SearchHandle search, FoundItem& item);
void findClose(SearchHandle search);

// ---------------------------------------------------------------- times
struct CalendarTime {  // the fields of a SYSTEMTIME (without the weekday)
  u32 year, month, day, hour, minute, second, milliseconds;
};
// False for a time that is not a valid calendar time from 1601 to 30827.
bool calendarToFileTime(const CalendarTime& calendar, u64& fileTime);
bool fileTimeToCalendar(u64 fileTime, CalendarTime& calendar);
// Local time <-> UTC. Windows applies the current offset of the time zone (including the
// current daylight-saving state) whatever the date; POSIX applies the offset in force at
// the given date. Both are exact for times outside a daylight-saving change.
bool localToUtc(u64 localTime, u64& utcTime);
bool utcToLocal(u64 utcTime, u64& localTime);
// MS-DOS date and time (date in the high word) <-> FILETIME, with no zone conversion.
bool dosTimeToFileTime(u32 dosTime, u64& fileTime);
bool fileTimeToDosTime(u64 fileTime, u32& dosTime);
u64 currentFileTime();   // now, UTC
u32 tickCount();         // milliseconds, wrapping
void sleepMs(u32 milliseconds);

// ---------------------------------------------------------------- code pages and case
enum CodePage : u32 { CodePageAnsi = 0, CodePageOem = 1, CodePageUtf8 = 65001 };
// Converts srcBytes bytes (-1: up to and including the zero) to UTF-16. Returns the units
// written (with the zero when it was part of the input), 0 on failure (out too small or
// an unknown code page). Unmappable input becomes U+FFFD (UTF-8) or follows the table.
int multiByteToWide(u32 codePage, const char* src, int srcBytes, wchar* out, int outUnits);
// The reverse; a character the code page cannot hold becomes '?'.
int wideToMultiByte(u32 codePage, const wchar* src, int srcUnits, char* out, int outBytes);
// POSIX: the OEM code page (437 by default; 437, 850 and 866 are known). False for one
// that is not known. Windows uses the system's OEM code page and ignores this (false).
bool setOemCodePage(u32 codePage);
// Case-insensitive comparison of two ANSI texts of the given lengths (-1: zero-ended):
// 0 equal, negative less, positive greater. Windows: CompareStringA in the user default
// locale with NORM_IGNORECASE | SORT_STRINGSORT. POSIX: UTF-8 decoded and compared by a
// fixed, locale-free upper-case fold of Latin, Greek and Cyrillic letters.
int compareNoCase(const char* a, int aBytes, const char* b, int bBytes);
char upperAnsiChar(char c);   // CharUpperA of one character (POSIX: ASCII only)
wchar upperWide(wchar c);     // the same fold for one UTF-16 unit
// An OEM character made upper case: OEM -> ANSI, CharUpperA, back to OEM (POSIX: through
// UTF-16 and the fold above, so that OEM letters beyond ASCII are folded too).
char upperOemChar(char c);
// The ANSI code page's lead bytes. POSIX (UTF-8): none, and maxCharSize() is 1, because a
// UTF-8 continuation byte never equals an ASCII byte such as '\' or '.'.
bool isLeadByte(u8 c);
int maxCharSize();

// wvsprintfA: %[-][0][width][.precision][l|h]type with types s c d i u x X and %%; an
// unknown type is written as it is. At most 1023 characters are written, then a zero
// (1024 bytes in all, the limit of wvsprintfA). Returns the length. POSIX has its own formatter with the same
// conventions (%s of a null pointer writes "(null)").
int formatTextV(char* buffer, const char* format, va_list args);

// ---------------------------------------------------------------- environment, system
// Replaces every %NAME% of a defined variable by its value (others stay as they are).
// Returns the size needed including the zero (like ExpandEnvironmentStringsA); when that
// exceeds outSize the output is not usable. 0 on failure.
u32 expandEnvironment(const char* src, char* out, u32 outSize);
bool setEnvironment(const char* name, const char* value);   // value null: remove
// The NT major version, 0 on the Windows 95 family. POSIX answers 10, so the engine takes
// its NT paths and uses UTF-16 names.
int windowsVersion();
// Tests only: pretend another version (-1 restores the real one).
void overrideWindowsVersion(int version);
// True when a UTF-16 twin is to be used: given, not empty, and an NT-family system.
bool useWide(const wchar* wideName);

void* heapAllocate(size_t bytes);
void* heapReallocate(void* block, size_t bytes);   // block not null
void heapRelease(void* block);                     // block not null

// ---------------------------------------------------------------- NTFS data
// Whether security descriptors and alternate data streams can be restored at all: on the
// NT family of Windows (windowsVersion() not 0). POSIX: never (its files have neither,
// and a name with a colon would make a separate file there); callers skip the work.
bool ntfsDataSupported();
// Whether the volume that holds the named item keeps alternate data streams. False only
// when the volume says it has none (FAT; Wine on a Unix file system, which would
// otherwise make a separate file named "item:stream"); true when it has them or cannot
// tell. POSIX: false.
bool namedStreamsSupported(const char* name, const wchar* wideName);
// Enables each named privilege (such as "SeSecurityPrivilege") in the process token, one
// token opening for all. granted[i] tells whether privilege i was really assigned (the
// adjustment succeeded and left no error). False when the token cannot be opened.
// POSIX: false (not supported), nothing granted.
bool enablePrivileges(const char* const* names, int count, bool* granted);
// Sets the parts of an item's security that `information` selects (owner 1, group 2,
// discretionary list 4, audit list 8) from a self-relative security descriptor. The OS
// reads the descriptor without a length: the caller must have checked that every part it
// points to lies inside it. POSIX: false (not supported).
bool setFileSecurity(const char* name, const wchar* wideName, u32 information,
                     const void* descriptor);
// The reverse, for archiving: the item's self-relative security descriptor for the parts
// `information` selects, into out. Returns its size (when larger than outSize, out holds
// nothing usable: call again with that much room), 0 on failure. POSIX: 0.
u32 getFileSecurity(const char* name, const wchar* wideName, u32 information, void* out,
                    u32 outSize);
// Calls visit(context, name) for each named data stream of a file (name as the system
// gives it, ":name:$DATA"; the unnamed stream is left out). False when the system cannot
// list streams (before Windows Vista; POSIX).
bool listStreams(const char* name, const wchar* wideName,
                 void (*visit)(void* context, const wchar* streamName), void* context);

// ---------------------------------------------------------------- privileges for one call
// Privileges enabled for the span of one call and then put back as they were, so that
// nothing started later (Setup) inherits them. Windows keeps the previous state that
// AdjustTokenPrivileges reports; POSIX has no privileges (nothing granted, nothing kept).
struct SavedPrivileges {
  bool pending;           // restorePrivileges has something to put back
  u32 size;               // bytes of previous used
  alignas(8) u8 previous[160];  // the token's previous state (TOKEN_PRIVILEGES)
};
// Enables each named privilege ("SeSecurityPrivilege", ...); granted[i] tells whether
// privilege i was really assigned. saved receives what restorePrivileges needs. False
// when the token cannot be opened (nothing changed, nothing to restore).
bool enablePrivilegesForCall(const char* const* names, int count, bool* granted,
                             SavedPrivileges& saved);
// Puts back the state saved by enablePrivilegesForCall (once; harmless when nothing is
// pending).
void restorePrivileges(SavedPrivileges& saved);

// ---------------------------------------------------------------- links and volume roots
// The checks the driver makes before it deletes, enters or trusts a folder it did not
// create in that very step (platform/win32/win32_guards.cpp, platform/posix/posix_guards.cpp).
//
// True when the item itself (not what it points to) is a reparse point (a junction, a
// symbolic link, a mount point): Windows FILE_ATTRIBUTE_REPARSE_POINT; POSIX a symbolic
// link (lstat). False when it does not exist.
bool isReparsePointItem(const char* name, const wchar* wideName);
// True when the folder is the root of a volume: a drive or share root, or a volume
// mounted on a folder (Windows: GetVolumePathNameW gives the folder itself; POSIX: "/" or
// a mount point, whose device differs from its parent's). False when it cannot be told.
bool isVolumeRootFolder(const char* name, const wchar* wideName);

// ---------------------------------------------------------------- fault injection
// The file services count their calls per operation. A test arms a fault: the nth call
// from now (1 = the next) fails with errorCode; with `persist` every later call fails
// too. A failing write first writes partialBytes for real (a short write).
enum FaultOp {
  FaultOpen, FaultCreate, FaultRead, FaultWrite, FaultSeek, FaultClose, FaultSetEnd,
  FaultSetTimes, FaultDelete, FaultMove, FaultSetSecurity, FaultOpCount
};
void injectFault(FaultOp op, u32 nth, u32 errorCode, u32 partialBytes = 0,
                 bool persist = false);
void clearFaults();           // disarms all faults and zeroes the call counters
u32 callCount(FaultOp op);    // calls since the last clearFaults
int openHandleCount();        // file and search handles currently open

}  // namespace os
}  // namespace vuk
