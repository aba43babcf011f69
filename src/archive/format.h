// The Vuk block format: the one definition of every marker byte, block kind, flag, field
// offset and size limit. The reader (archive/), the data pipeline (decode/) and the
// writer (pack/) all take their numbers from here; change a value here and nowhere else.
// All integers in archive files are little-endian. An archive is the 7-byte marker, the
// archive header, then a chain of blocks; each block is a header (prefix + fields) that
// may be followed by a data area.
#pragma once
#include "support/types.h"

namespace vuk {

// --- the marker
constexpr int MarkerSize = 7;
constexpr u8 MarkerBytes[MarkerSize] = {'V', 'u', 'k', '!', 0x1A, 0x07, 0x00};

// Whether the 7 bytes at p are the marker. Readers compare through this widened copy (one
// 16-bit unit per byte) and never through MarkerBytes, so a program holding the reader
// never holds the seven marker bytes in sequence: the self-extractor searches its own
// file, and would otherwise find its own constant before the appended archive.
inline bool isMarker(const u8* p) {
  static const u16 marker[MarkerSize] = {MarkerBytes[0], MarkerBytes[1], MarkerBytes[2],
                                         MarkerBytes[3], MarkerBytes[4], MarkerBytes[5],
                                         MarkerBytes[6]};
  for (int i = 0; i < MarkerSize; i++)
    if (p[i] != marker[i]) return false;
  return true;
}

// The marker search of a self-extracting file: one read of SearchReadSize bytes into a
// SearchBufferSize buffer; the 16 spare bytes let a 7-byte comparison near the end of the
// data stay inside the buffer. The marker is therefore found only when it begins at a
// file offset of at most MarkerSize + SearchReadSize - 1 (262134).
constexpr u32 SearchBufferSize = 0x40000;                  // 262,144
constexpr u32 SearchReadSize = SearchBufferSize - 16;      // 262,128
constexpr u32 LastMarkerOffset = MarkerSize + SearchReadSize - 1;

// --- the 7-byte prefix of every block
constexpr int PrefixSize = 7;
constexpr int OffHeaderCheck = 0;   // u16: low 16 bits of the CRC-32 from offset 2 on
constexpr int OffKind = 2;          // u8
constexpr int OffFlags = 3;         // u16
constexpr int OffHeaderLength = 5;  // u16: the whole header, prefix included
constexpr int CheckedFrom = 2;      // the header check covers bytes from here on

// --- block kinds
enum BlockKind : u8 {
  KindArchiveHeader = 0x73,
  KindFileEntry = 0x74,
  KindOldComment = 0x75,
  // 0x76 to 0x79 are read as unknown blocks. Extraction takes note of 0x76 and 0x79:
  // file entries after one of them are not extracted.
  KindLegacy76 = 0x76,
  KindLegacy77 = 0x77,
  KindLegacy78 = 0x78,
  KindLegacy79 = 0x79,
  KindServiceEntry = 0x7A,
  KindEnd = 0x7B,
};

// Any block except entries, the old comment and the end block: with this flag a u32
// data size follows the prefix and a data area of that size follows the header.
// The old comment block honours it too.
constexpr u16 HasDataSize = 0x8000;
constexpr int OffDataSize = 7;
// Entries normally carry HasDataSize as well; the reader does not test it on them.

// --- archive header (kind 0x73): prefix, u16 spareWord, u32 spareLong
constexpr int ArchiveHeaderSize = 13;
constexpr int OffSpareWord = 7;
constexpr int OffSpareLong = 9;
enum ArchiveFlags : u16 {
  ArcIsVolume = 0x0001,
  ArcOldStyleComment = 0x0002,   // an old comment block sits inside this header's length
  ArcSolid = 0x0008,
  ArcNewNumbering = 0x0010,
  ArcEncryptedHeaders = 0x0080,
};
// A plain archive header: the first block after it begins at marker + 20.
constexpr int FirstBlockOffset = MarkerSize + ArchiveHeaderSize;

// --- old comment block (kind 0x75): the reader takes the prefix and 6 more bytes
constexpr int OldCommentTaken = 13;

// --- entries (kinds 0x74 file, 0x7A service): one layout
constexpr int OffPackedLow = 7;
constexpr int OffUnpackedLow = 11;
constexpr int OffHostSystem = 15;
constexpr int OffDataCrc = 16;
constexpr int OffDosTime = 20;
constexpr int OffVersionNeeded = 24;
constexpr int OffPackMethod = 25;
constexpr int OffNameLength = 26;
constexpr int OffAttributes = 28;
constexpr int EntryFixedSize = 32;     // fixed fields end here
constexpr int OffPackedHigh = 32;      // with EntryHasHighSizes
constexpr int OffUnpackedHigh = 36;
constexpr int HighSizesSize = 8;
constexpr int SaltSize = 8;

enum EntryFlags : u16 {
  EntryContinuedFromPrevious = 0x0001,
  EntryContinuesInNext = 0x0002,
  EntryEncrypted = 0x0004,
  EntryPartialCheck = 0x0008,    // the header check covers only the parsed fields
  EntrySolid = 0x0010,
  EntryDirectoryBits = 0x00E0,   // all three set: a directory; other values mean nothing
  EntryHasHighSizes = 0x0100,
  EntryHasWideName = 0x0200,
  EntryHasSalt = 0x0400,
  EntryHasVersionSuffix = 0x0800,
  EntryHasTimeExtension = 0x1000,
  EntryDataFollows = 0x8000,     // same bit as HasDataSize; written, never tested
};

// Without EntryHasHighSizes, an unpackedLow of UnknownSizeLow means "size unknown";
// the reader turns it into unpackedLow 0, unpackedHigh UnknownSizeHigh.
constexpr u32 UnknownSizeLow = 0xFFFFFFFF;
constexpr u32 UnknownSizeHigh = 0x7FFFFFFF;

// hostSystem values up to this one keep attributes in Windows/DOS bits.
constexpr u8 HostLastDosLike = 2;
// From this value on a file entry's attributes are replaced when read (0x10 or 0x20).
constexpr u8 HostReplaceAttributes = 6;
// ... and normalizeAttributes replaces them from this value on.
constexpr u8 HostNormalizeAttributes = 3;

constexpr u32 AttrVolumeLabel = 0x08;
constexpr u32 AttrDirectory = 0x10;
constexpr u32 AttrArchive = 0x20;
// Before version 2.0 a directory was marked only by its attribute.
constexpr u8 VersionDirectoryByFlags = 20;

// Format version of this decoder family: major * 10 + minor.
constexpr u8 FormatVersion = 29;

enum PackMethod : u8 {
  MethodStored = 0x30,
  MethodFastest = 0x31,
  MethodFast = 0x32,
  MethodNormal = 0x33,
  MethodGood = 0x34,
  MethodBest = 0x35,
};

// Stored names: at most this many bytes are taken; later fields are read as if the
// name had this length.
constexpr u32 NameFieldLimit = 4095;

// --- time extension (with EntryHasTimeExtension), after the salt
// A u16 of four 4-bit groups, modified (bits 12-15) first, then created, accessed,
// archived. In a group: bit 3 present, bit 2 add one second, bits 0-1 count of
// sub-second bytes (upper bytes of a 24-bit count of 100-ns units).
constexpr int TimeGroupCount = 4;
constexpr u32 TimePresent = 8;
constexpr u32 TimeOddSecond = 4;
constexpr u32 TimeByteCountMask = 3;

// --- end block (kind 0x7B)
enum EndFlags : u16 {
  EndMoreVolumes = 0x0001,
  EndHasArchiveCrc = 0x0002,
  EndZeroTailAllowed = 0x0004,   // encrypted headers: an all-zero tail is accepted
  EndHasVolumeNumber = 0x0008,
};
constexpr int EndZeroTailSize = 7;

// --- encrypted headers: an 8-byte salt, then the header in 16-byte AES units
constexpr int CipherUnit = 16;

// --- service entry names
constexpr char ServiceComment[] = "CMT";
constexpr char ServiceSecurity[] = "ACL";
constexpr char ServiceStream[] = "STM";
constexpr char ServiceAuthenticity[] = "AV";
constexpr char ServiceRecovery[] = "RR";
// In "STM": the service data is the stream's name in UTF-16LE units, beginning with this
// colon (":name" or ":name:$DATA"); the data area is the stream's contents. In "ACL": the
// data area is a self-relative security descriptor.
constexpr wchar StreamNameStart = u':';
// In "CMT": attributes bit 0 set means the unpacked comment is UTF-16LE.
constexpr u32 CommentIsWide = 0x01;

// The name a header-corrupt report gives a block whose header is too damaged to name
// anything, and what it appends to a damaged service entry's name.
constexpr char UnknownBlockName[] = "???";
constexpr char DamagedServiceSuffix[] = "- ???";

// --- header check of a block: the low 16 bits of the complemented CRC-32.
inline u16 headerCheckOf(u32 crcState) { return static_cast<u16>(~crcState & 0xFFFF); }

// --- little-endian field access (callers check bounds)
inline u16 getU16(const u8* p) { return static_cast<u16>(p[0] | (p[1] << 8)); }
inline u32 getU32(const u8* p) {
  return static_cast<u32>(p[0]) | (static_cast<u32>(p[1]) << 8) |
         (static_cast<u32>(p[2]) << 16) | (static_cast<u32>(p[3]) << 24);
}
inline void putU16(u8* p, u16 v) {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
}
inline void putU32(u8* p, u32 v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<u8>(v >> (8 * i));
}

}  // namespace vuk
