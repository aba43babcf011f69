// Reading the PE security directory and checking the certificate table it names.
#include "archive/signed_region.h"

namespace vuk {

namespace {
// Offsets in the PE headers.
constexpr u32 OffNewHeader = 0x3C;         // DOS header: file offset of "PE\0\0"
constexpr u32 FileHeaderSize = 20;         // after the 4-byte signature
constexpr u32 OffOptionalSize = 16;        // in the file header: size of the optional header
constexpr u16 MagicPe32 = 0x10B, MagicPe32Plus = 0x20B;
constexpr u32 SecurityDirectory = 4;       // index in the data directories
// Certificate entries: length u32, revision u16, type u16, then the signature.
constexpr u32 EntryHeaderSize = 8;
constexpr u16 TypePkcsSignedData = 2;

u32 le16(const u8* p) { return p[0] | u32(p[1]) << 8; }
u32 le32(const u8* p) { return le16(p) | le16(p + 2) << 16; }

// Length of the DER encoding (tag, length, contents) of the SEQUENCE at p, or 0 when p
// does not start one whose header fits in `available` bytes.
u64 derSequenceLength(const u8* p, u32 available) {
  if (available < 2 || p[0] != 0x30) return 0;
  if (p[1] < 0x80) return 2 + u64(p[1]);
  const u32 lengthBytes = p[1] & 0x7F;
  if (lengthBytes == 0 || lengthBytes > 4 || available < 2 + lengthBytes) return 0;
  u64 length = 0;
  for (u32 i = 0; i < lengthBytes; i++) length = length << 8 | p[2 + i];
  return 2 + lengthBytes + length;
}

bool allZero(const u8* p, u64 n) {
  for (u64 i = 0; i < n; i++)
    if (p[i] != 0) return false;
  return true;
}
}  // namespace

SignedRegion findSignedRegion(const u8* head, u32 headLength, u64 fileLength) {
  SignedRegion region;
  if (headLength < OffNewHeader + 4 || head[0] != 'M' || head[1] != 'Z') return region;
  const u64 pe = le32(head + OffNewHeader);
  const u64 optional = pe + 4 + FileHeaderSize;
  if (optional + 2 > headLength || head[pe] != 'P' || head[pe + 1] != 'E' || head[pe + 2] != 0 ||
      head[pe + 3] != 0)
    return region;
  const u32 optionalSize = le16(head + pe + 4 + OffOptionalSize);
  const u32 magic = le16(head + optional);
  u32 countAt, directoriesAt;
  if (magic == MagicPe32) {
    countAt = 92;
    directoriesAt = 96;
  } else if (magic == MagicPe32Plus) {
    countAt = 108;
    directoriesAt = 112;
  } else {
    return region;
  }
  const u32 entryAt = directoriesAt + 8 * SecurityDirectory;
  if (optionalSize < entryAt + 8 || optional + entryAt + 8 > headLength ||
      le32(head + optional + countAt) <= SecurityDirectory)
    return region;
  const u64 start = le32(head + optional + entryAt);
  const u32 size = le32(head + optional + entryAt + 4);
  if (size == 0) return region;
  region.tableStart = start;
  region.tableSize = size;
  // Sums in 64 bits: a hostile start and size cannot wrap around into the file.
  if (start == 0 || start + size > fileLength)
    region.state = SignedState::OutsideFile;
  else if (start + size < fileLength)
    region.state = SignedState::NotAtEnd;
  else
    region.state = SignedState::Signed;
  return region;
}

bool certificateTableIsExact(const u8* table, u32 size) {
  u32 pos = 0;
  if (size == 0) return false;
  while (pos < size) {
    if (size - pos < EntryHeaderSize) return false;
    const u32 length = le32(table + pos);
    if (length < EntryHeaderSize || length > size - pos ||
        le16(table + pos + 6) != TypePkcsSignedData)
      return false;
    const u8* content = table + pos + EntryHeaderSize;
    const u32 contentSize = length - EntryHeaderSize;
    const u64 der = derSequenceLength(content, contentSize);
    // The signature fills its entry but for fewer than 8 zero bytes that align it.
    if (der == 0 || der > contentSize || contentSize - der >= 8 ||
        !allZero(content + der, contentSize - der))
      return false;
    // The next entry starts 8-aligned; the bytes up to it are zero.
    const u64 next = (u64(pos) + length + 7) & ~u64(7);
    const u64 end = next < size ? next : size;
    if (!allZero(table + pos + length, end - pos - length)) return false;
    pos = static_cast<u32>(end);
  }
  return true;
}

}  // namespace vuk
