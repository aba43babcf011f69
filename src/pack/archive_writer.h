// ArchiveWriter: builds Vuk archives in memory, block by block, with the header writer
// (block_headers.h): the marker, the archive header, file and service entries (stored
// data, or data an encoder has already packed), folders, the "CMT" comment (narrow or
// UTF-16), NTFS data, unknown blocks, the old-style comment, end blocks, solid and volume
// flags, encrypted headers. Tests make their archives with it; the archive builder makes
// the head of its first volume with it.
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

#include "pack/block_headers.h"

namespace vuk {

class ArchiveWriter {
 public:
  explicit ArchiveWriter(u16 archiveFlags = 0);

  // Bytes placed before the marker (the module of a self-extracting file).
  void setLeadingBytes(const std::vector<u8>& bytes);
  // Old-style comment: sets the flag and places an old comment block inside the
  // archive header's length. Call before adding blocks.
  void setOldStyleComment(const std::string& text);
  // Encrypted headers: sets the archive flag; every later block is written as a salt
  // and its header encrypted with the password, padded to 16 bytes. Without a salt a
  // fixed one is taken. Call before adding blocks.
  void setHeaderPassword(const std::string& password, const u8 salt[SaltSize] = nullptr);
  // The same with a cipher whose key is derived already.
  void setHeaderCipher(const HeaderCipher& cipher);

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
  // A block whose header is made already (sealed, not encrypted), then its data area.
  size_t addBlock(const std::vector<u8>& header, const std::vector<u8>& data);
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

  u16 archiveFlags_;
  std::vector<u8> leading_;
  std::string oldComment_;
  bool hasOldComment_ = false;
  bool begun_ = false;
  HeaderCipher headerCipher_;
  std::vector<u8> out_;
  std::vector<u8> lastHeader_;
};

}  // namespace vuk
