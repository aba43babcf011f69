// The header writer: the one place that lays out the blocks of an archive with the format
// definitions the reader uses (archive/format.h): the archive header (with an old-style
// comment inside it), file and service entries (sizes, high sizes, Unicode names in the
// compact encoding, service data, salt, time extension), unknown blocks and end blocks,
// each sealed with its length and check; and their encryption (data areas, and whole
// headers when the headers are encrypted). Both writers build on it: ArchiveWriter
// (archive_writer.h) lays the blocks out in memory, ArchiveOutput (archive_output.h)
// writes them to disk as one file or a set of volumes. Only sound blocks come from here:
// tests that need damaged ones patch these bytes themselves.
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
  // The packed size is stated instead of measured on the data area: a writer that sends
  // the data area apart (ArchiveOutput) says how large it is (with its high half when
  // highSizes).
  bool overridePackedSize = false;
  u64 statedPackedSize = 0;

  bool hasSalt = false;
  u8 salt[SaltSize] = {};
  // Not empty: the data area is encrypted with this password and the entry's salt
  // (hasSalt is implied; a zero salt is used when none was given) and padded to 16.
  std::string password;

  // Time extension: written when any stamp is set (year != 0). modified: its odd second
  // and sub-second part go into the extension (the whole seconds into dosTime); the
  // others are written in full.
  FileStamp modified, created, accessed, archived;

  std::vector<u8> serviceData;  // service entries: bytes between the name and the salt
  std::vector<u8> trailing;     // bytes after the last field, inside the header
};

// The header of an entry (kind: KindFileEntry or KindServiceEntry), sealed, without its
// data area.
std::vector<u8> entryHeaderBytes(const WriterEntry& entry, u8 kind);
// The data area of an entry as written: the data, the packed data, or either encrypted.
std::vector<u8> entryDataArea(const WriterEntry& entry);

// The archive header with these flags (its check covers the fixed fields); with an
// old-style comment, ArcOldStyleComment is set and the comment block placed inside the
// header's length.
std::vector<u8> archiveHeaderBytes(u16 archiveFlags, const std::string* oldComment = nullptr);
// An end block.
std::vector<u8> endBlockBytes(u16 flags, u32 archiveCrc = 0, u16 volumeNumber = 0);
// A block of any kind: prefix, the u32 size of its data area when flags has HasDataSize,
// then `body`.
std::vector<u8> rawBlockBytes(u8 kind, u16 flags, const std::vector<u8>& body, u32 dataSize);
// Writes the header's length (its size) and its check over the bytes from CheckedFrom to
// checkedEnd: every block is finished so.
void sealHeader(std::vector<u8>& header, size_t checkedEnd);

// Service entries, stored, for callers that pack, encrypt or add them: "CMT" with narrow
// text, or with UTF-16LE text (attributes bit 0); "ACL" with the descriptor as its data;
// "STM" with the stream's name (UTF-16, beginning with StreamNameStart) as service data
// and its contents as data.
WriterEntry commentEntry(const std::string& text);
WriterEntry wideCommentEntry(const std::u16string& text);
// The comment of an archive from the system's (ANSI) text, up to its first zero byte:
// narrow when it is ASCII, else UTF-16. False when the text cannot be converted.
bool textCommentEntry(const std::string& text, WriterEntry& entry);
WriterEntry securityEntry(const std::vector<u8>& descriptor);
WriterEntry streamEntry(const std::u16string& name, const std::vector<u8>& contents);

// AES-128 CBC encryption of `bytes` (padded with zeros to a multiple of 16) under the key
// and initial vector derived from password and salt, as the reader derives them.
std::vector<u8> encryptForArchive(const std::vector<u8>& bytes, const std::string& password,
                                  const u8* salt);

// The header blocks of an archive with encrypted headers: each is the archive's salt
// followed by the header, padded to 16 bytes and encrypted. The key is derived once.
class HeaderCipher {
 public:
  HeaderCipher() = default;
  HeaderCipher(const HeaderCipher&) = default;
  HeaderCipher& operator=(const HeaderCipher&) = default;
  ~HeaderCipher();  // wipes the key

  void setPassword(const std::string& password, const u8 salt[SaltSize]);
  bool active() const { return active_; }
  // The block as stored: the header itself, or salt and encrypted header.
  std::vector<u8> block(const std::vector<u8>& header) const;

 private:
  bool active_ = false;
  u8 salt_[SaltSize] = {};
  u8 key_[16] = {};
  u8 iv_[16] = {};
};

}  // namespace vuk
