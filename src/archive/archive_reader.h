// ArchiveReader: an open archive on top of a DiskFile. It finds the marker (also behind a
// self-extracting module), checks the archive header and walks the chain of blocks one
// header at a time, handing entries to its callers as EntryRecords; it also produces the
// archive comment. All archive bytes are untrusted: headers whose fields do not fit are
// reported as corrupt, and no byte outside the header bytes taken is ever used.
//
// Use:
//   extraction: ArchiveReader r(password); r.openOrReport(...); r.checkArchive(true);
//               while ((n = r.readBlock()) > 0) { ...use r.lastKind / r.fileEntry...;
//                                                 r.skipToNext() or read the data }
// This layer reads headers only. The data areas are read by the decode layer above it:
// through a DataPipeline (decode/data_pipeline.h), which follows a split entry into the
// next volume (decode/volume_switch.h); the data of service entries, the comment among
// them, by decode/service_data.h.
#pragma once
#include "archive/disk_file.h"
#include "archive/format.h"
#include "support/file_stamp.h"
#include "support/grow_array.h"
#include "support/types.h"

#include "crypto/aes.h"

namespace vuk {

class HeaderBuffer;

struct BlockPrefix {
  u16 headerCheck = 0;
  u8 kind = 0;
  u16 flags = 0;
  u16 headerLength = 0;
};

struct ArchiveHeaderBlock {
  BlockPrefix prefix;
  u16 spareWord = 0;
  u32 spareLong = 0;
};

struct EndBlock {
  BlockPrefix prefix;
  u32 archiveCrc = 0;
  u16 volumeNumber = 0;
};

// A parsed file entry (kind 0x74) or service entry (kind 0x7A).
struct EntryRecord {
  u16 headerCheck = 0;
  u32 kind = 0;
  u16 flags = 0;          // as stored; the reader may set EntryDirectoryBits or clear
                          // EntryHasWideName (file entries)
  u16 headerLength = 0;
  u32 packedLow = 0;
  u32 unpackedLow = 0;    // 0 when the size is unknown
  u8 hostSystem = 0;
  u32 dataCrc = 0;
  u32 dosTime = 0;
  u8 versionNeeded = 0;
  u8 packMethod = 0;
  u16 nameLength = 0;
  u32 attributes = 0;     // file entries: replaced for hostSystem >= 6
  u32 packedHigh = 0;
  u32 unpackedHigh = 0;   // UnknownSizeHigh when the size is unknown
  char name[PathCapacity] = {};      // OEM code page; file entries use backslashes
  u32 storedNameCrc = 0;             // CRC-32 of the narrow stored name as read, before any
                                     // conversion: the parts of a split entry share it
  wchar wideName[PathCapacity] = {}; // empty when the entry has none
  GrowArray<u8> serviceData;         // service entries only
  u8 salt[SaltSize] = {};
  FileStamp modified, created, accessed, archived;
  u64 packedSize = 0;
  u64 unpackedSize = 0;

  bool has(u16 flag) const { return (flags & flag) != 0; }
  // Copies every field but serviceData (whose array is not copied).
  void assignFields(const EntryRecord& from);
};

class ArchiveReader : public DiskFile {
 public:
  // passwordField: the caller's 128-byte password field (extraction passes its options'
  // field; encrypted headers fill it through the password prompt). None: an own field.
  explicit ArchiveReader(char* passwordField = nullptr);
  ~ArchiveReader() override;

  // Opens the file for reading (message 109 on failure) and checks it (message 120 when
  // it is not an archive, the file is then closed).
  bool openArchive(const char* name, const wchar* wideName);
  // The file is open and positioned at its start. Finds the marker in the first
  // LastMarkerOffset + 1 bytes, reads the archive header and pre-scans the service
  // entries after it. A failed archive header check (message 124) fails only when
  // ignoreHeaderError is false. Leaves the file at the first block after the header.
  bool checkArchive(bool ignoreHeaderError);
  // checkArchive, or message 120 and the end of the run with exit code 2.
  void checkArchiveOrExit(bool ignoreHeaderError);

  // Reads the header of the block at the current position. Returns the number of header
  // bytes taken (> 0), or 0 at the end of the archive or when the header is unusable
  // (reported and recorded as described in the implementation).
  int readBlock();
  void skipToNext();
  // Reads and skips blocks until one of `kind`; 0 when none (an end block stops the
  // search for any other kind).
  int findKind(u8 kind);
  // Reads and skips blocks until a service entry whose name is exactly `name`.
  int findServiceEntry(const char* name);

  bool isDirectory() const;
  bool isVolumeLabel() const;
  void normalizeAttributes();

  const char* password() const { return password_; }
  char* passwordField() { return password_; }

  // State, read by extraction, the pipeline and the volume switch.
  u8 markerBytes[MarkerSize] = {};
  u32 lastKind = 0;
  BlockPrefix prefix;
  ArchiveHeaderBlock archiveHeader;
  EntryRecord fileEntry;
  EndBlock endBlock;
  EntryRecord serviceEntry;
  i64 blockStart = 0;
  i64 nextBlock = 0;
  bool isVolume = false;
  bool isSolid = false;
  bool hasComment = false;
  bool headersEncrypted = false;
  u32 archiveStart = 0;
  bool headerDamaged = false;
  u16 computedCheck = 0;
  u8 headerSalt[SaltSize] = {};
  AesDecryptor decryptor;

 private:
  bool findMarker();
  bool readEntry(HeaderBuffer& header, EntryRecord& entry, bool fileEntryKind);
  void reportCorrupt(const char* shownName, int code);
  bool acceptZeroTail();

  char* password_;
  char ownPassword_[PasswordCapacity] = {};
};

// The low 16 bits of the complemented CRC-32 of `data` (the check of a block header).
u16 headerCheckOver(const void* data, size_t length);

}  // namespace vuk
