// ArchiveWriter: builds Vuk archives in memory with the same format definitions as the
// reader (archive/format.h): the marker, the archive header, file and service entries
// (stored data, or data an encoder has already packed), folders, high sizes, Unicode
// names in the compact encoding, time extensions, the "CMT" comment (narrow or UTF-16),
// unknown blocks, the old-style comment, end blocks, solid and volume flags. For tests it
// can also damage what it writes (wrong header check, bad data CRC, truncation).
//
// Use:
//   ArchiveWriter w(ArcSolid);             // archive flags
//   w.addComment("Path=x");                // comment entries come first
//   WriterEntry e; e.name = "dir\\a.txt"; e.data = bytes; w.addFile(e);
//   w.addEnd();
//   w.save("x.vuk") or w.bytes()
#pragma once
#include <string>
#include <vector>

#include "archive/format.h"
#include "support/file_stamp.h"
#include "support/types.h"

namespace vuk {

struct WriterEntry {
  std::string name;             // stored narrow name (OEM code page), backslashes
  std::u16string wideName;      // not empty: hasWideName with the compact encoding
  std::vector<u8> data;         // the unpacked data (stored unless `packed` is used)

  // Data an encoder has packed already: written as the data area with `method`;
  // `unpackedSize` and `dataCrc` then describe the unpacked data.
  bool prepacked = false;
  std::vector<u8> packed;
  u8 method = MethodStored;
  u64 unpackedSize = 0;
  u32 dataCrc = 0;

  bool directory = false;       // sets all three directory bits
  u16 extraFlags = 0;           // further entry flags (solid, split, encrypted, ...)
  u32 attributes = AttrArchive;
  u8 hostSystem = 2;
  u32 dosTime = 0x5A6B3C21;     // 2025-03-11 07:33:02
  u8 version = FormatVersion;
  bool highSizes = false;       // write packedHigh/unpackedHigh
  bool unknownSize = false;     // unpackedLow 0xFFFFFFFF without high sizes

  bool hasSalt = false;
  u8 salt[SaltSize] = {};
  // Not empty: the data area is encrypted with this password and the entry's salt
  // (hasSalt is implied; a zero salt is used when none was given) and padded to 16.
  std::string password;

  // Time extension: written when any stamp is set (year != 0) or raw bytes are given.
  // modified: its odd second and sub-second part go into the extension (the whole
  // seconds into dosTime); the others are written in full.
  FileStamp modified, created, accessed, archived;
  std::vector<u8> rawTimeExtension;   // written as is instead (for exact tests)

  std::vector<u8> serviceData;  // service entries: bytes between the name and the salt
  std::vector<u8> trailing;     // bytes after the last field, inside the header

  // Damage, for tests.
  bool wrongHeaderCheck = false;
  bool wrongDataCrc = false;
  bool partialCheck = false;    // flag set: the check covers the fields, not `trailing`
  int nameLengthOverride = -1;  // store this nameLength instead of the real one
  int headerLengthOverride = -1;
  bool overridePackedSize = false;  // state statedPackedSize (with its high half when
  u64 statedPackedSize = 0;         // highSizes) instead of the data area's size
};

class ArchiveWriter {
 public:
  explicit ArchiveWriter(u16 archiveFlags = 0);
  ArchiveWriter(const ArchiveWriter&) = default;
  ArchiveWriter& operator=(const ArchiveWriter&) = default;
  ~ArchiveWriter();  // wipes the header password

  // Bytes placed before the marker (the module of a self-extracting file).
  void setLeadingBytes(const std::vector<u8>& bytes);
  // Old-style comment: sets the flag and places an old comment block inside the
  // archive header's length. Call before adding blocks.
  void setOldStyleComment(const std::string& text);
  // The archive header's check is written wrong.
  void damageArchiveHeader() { damageArchiveHeader_ = true; }
  // Encrypted headers: sets the archive flag; every later block is written as a salt
  // and its header encrypted with the password, padded to 16 bytes. Call before adding
  // blocks.
  void setHeaderPassword(const std::string& password, const u8 salt[SaltSize] = nullptr);

  // Each add returns the offset of the block within bytes().
  size_t addFile(const WriterEntry& entry);
  size_t addService(const WriterEntry& entry);
  // A "CMT" service entry with stored narrow text, or UTF-16LE text (attributes bit 0).
  size_t addComment(const std::string& text);
  size_t addWideComment(const std::u16string& text);
  // NTFS data of the entry added just before: the item's security descriptor ("ACL"),
  // or one alternate data stream ("STM"; name such as u":name" or u":name:$DATA").
  size_t addSecurity(const std::vector<u8>& descriptor);
  size_t addStream(const std::u16string& name, const std::vector<u8>& contents);
  // A block of any kind: prefix, the u32 data size when flags has HasDataSize, `body`,
  // then `data` as its data area.
  size_t addRawBlock(u8 kind, u16 flags, const std::vector<u8>& body,
                     const std::vector<u8>& data = {});
  size_t addEnd(u16 flags = 0, u32 archiveCrc = 0, u16 volumeNumber = 0);
  // Appends bytes as they are (garbage, a second archive...).
  void appendRaw(const std::vector<u8>& bytes);

  // The archive so far (the archive header is written on first use).
  const std::vector<u8>& bytes();
  // Cuts the archive to n bytes.
  void truncate(size_t n);
  bool save(const std::string& path);

  // The header bytes of the last entry written (for tests that check exact layouts).
  const std::vector<u8>& lastHeader() const { return lastHeader_; }

 private:
  void begin();
  size_t addEntry(const WriterEntry& entry, u8 kind);
  // Appends a block: its header (encrypted when headers are) and its data area.
  size_t emitBlock(const std::vector<u8>& header, const std::vector<u8>& data);

  u16 archiveFlags_;
  std::vector<u8> leading_;
  std::string oldComment_;
  bool hasOldComment_ = false;
  bool damageArchiveHeader_ = false;
  bool begun_ = false;
  std::string headerPassword_;
  u8 headerSalt_[SaltSize] = {};
  std::vector<u8> out_;
  std::vector<u8> lastHeader_;
};

// Service entries for NTFS data, stored, for callers that pack, encrypt or damage them
// before addService: "ACL" with the descriptor as its data; "STM" with the stream's name
// (UTF-16, beginning with StreamNameStart) as service data and its contents as data.
WriterEntry securityEntry(const std::vector<u8>& descriptor);
WriterEntry streamEntry(const std::u16string& name, const std::vector<u8>& contents);

// Entry header fields, for tests that need exact bytes: the header of `entry` as the
// writer lays it out (with its check), without the data area.
std::vector<u8> entryHeaderBytes(const WriterEntry& entry, u8 kind);
// The data area of `entry` as written: the data, the packed data, or either encrypted.
std::vector<u8> entryDataArea(const WriterEntry& entry);
// AES-128 CBC encryption of `bytes` (padded with zeros to a multiple of 16) under the key
// and initial vector derived from password and salt, as the reader derives them.
std::vector<u8> encryptForArchive(const std::vector<u8>& bytes, const std::string& password,
                                  const u8* salt);

}  // namespace vuk
