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
#include <type_traits>

#include "archive/disk_file.h"
#include "archive/format.h"
#include "archive/signed_region.h"
#include "crypto/aes.h"
#include "support/file_stamp.h"
#include "support/grow_array.h"
#include "support/types.h"

namespace vuk {

class HeaderBuffer;

// Key derivations for encrypted headers one volume may ask for (salts not in the key
// cache): a few seconds' worth. Writers give all headers of a volume one salt; a volume
// that needs more derivations than this is taken as damaged.
constexpr u32 MostHeaderKeyDerivations = 64;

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
  bool nameCut = false;              // the stored name (or its UTF-16 form) did not fit:
                                     // cut, it would name another item
  u32 storedNameCrc = 0;             // CRC-32 of the narrow stored name as read, before any
                                     // conversion: the parts of a split entry share it
  wchar wideName[PathCapacity] = {}; // empty when the entry has none
  u8 salt[SaltSize] = {};
  FileStamp modified, created, accessed, archived;
  u64 packedSize = 0;
  u64 unpackedSize = 0;

  bool has(u16 flag) const { return (flags & flag) != 0; }
};

// What the reader has parsed at its position: the block read last, the last file and
// service entries, the archive header and where the blocks lie. One plain record, copied
// whole: the volume switch saves it before it tries a next volume and puts it back when
// the user gives up, so that the previous volume reads on exactly as it was left. A field
// added here is saved and restored with the rest.
struct ReaderState {
  u32 lastKind = 0;                  // kind of the block read last
  BlockPrefix prefix;                // its prefix
  ArchiveHeaderBlock archiveHeader;
  EntryRecord fileEntry;             // the last file entry read
  EndBlock endBlock;                 // the last end block read
  EntryRecord serviceEntry;          // the last service entry read (its data: serviceData)
  i64 blockStart = 0;                // file offset of the block read last
  i64 nextBlock = 0;                 // file offset of the block after it
  bool isVolume = false;             // the archive header's flags
  bool isSolid = false;
  bool hasComment = false;
  bool headersEncrypted = false;
  u32 archiveStart = 0;              // file offset of the marker (after a module)
  u16 computedCheck = 0;             // header check over all bytes taken of the last block
};
static_assert(std::is_trivially_copyable<ReaderState>::value, "the state is copied whole");

// The reader is a file with its parsed state: reader.fileEntry, reader.lastKind and the
// rest are the fields of its ReaderState.
class ArchiveReader : public DiskFile, public ReaderState {
 public:
  // passwordField: the caller's 128-byte password field (extraction passes its options'
  // field; encrypted headers fill it through the password prompt). None: an own field.
  explicit ArchiveReader(char* passwordField = nullptr);
  ~ArchiveReader();

  // Opens the file for reading (MsgCannotOpen on failure) and checks it (MsgUnknownFormat
  // when it is not an archive; the file is then closed).
  bool openArchive(const char* name, const wchar* wideName);
  // The file is open and positioned at its start. Finds the marker in the first
  // LastMarkerOffset + 1 bytes, reads the archive header and pre-scans the service
  // entries after it. A failed archive header check (MsgArchiveHeaderCorrupt) fails only
  // when ignoreHeaderError is false. Leaves the file at the first block after the header.
  bool checkArchive(bool ignoreHeaderError);
  // checkArchive, or MsgUnknownFormat and the end of the run with ExitFatal.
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

  // The parsed state as one record, and putting a saved one back.
  const ReaderState& state() const { return *this; }
  void restoreState(const ReaderState& saved) { static_cast<ReaderState&>(*this) = saved; }

  // Outside the record, as they are not the state of a position: the service data of the
  // last service entry read, whether any header of the run was damaged (it stays set), the
  // marker as read, and the salt and decryptor of the last encrypted header.
  GrowArray<u8> serviceData;
  bool headerDamaged = false;
  // The service entries' decoders are made one per entry: what their filter programs have
  // left of one shared instruction allowance, as the difference to a fresh decoder's
  // (negative: spent beyond it), so that a thousand service entries cannot each start with
  // a full one.
  i64 serviceFilterCarry = 0;
  u8 markerBytes[MarkerSize] = {};
  // A signed program is read only as far as its signature covers (checkArchive): Signed
  // then; a file whose signature leaves bytes uncovered is refused (MsgUnsignedData, the
  // end of the run with ExitUnsignedData), so no other state stays after a check.
  SignedState signature = SignedState::Unsigned;
  u8 headerSalt[SaltSize] = {};
  AesDecryptor decryptor;

 private:
  bool findMarker();
  void keepToSignedBytes();
  [[noreturn]] void refuseUnsignedData();
  bool readEntry(HeaderBuffer& header, EntryRecord& entry, bool fileEntryKind);
  void reportCorrupt(const char* shownName, int code);
  bool acceptZeroTail();

  char* password_;
  char ownPassword_[PasswordCapacity] = {};
  u32 headerKeyDerivations_ = 0;
  bool markerInSignature_ = false;  // the certificate table holds an archive marker  // key derivations for this volume's encrypted headers
};

// The low 16 bits of the complemented CRC-32 of `data` (the check of a block header).
u16 headerCheckOver(const void* data, size_t length);

}  // namespace vuk
