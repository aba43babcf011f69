// Damaged blocks for the reader's and the extraction's tests. The header writer
// (pack/block_headers.h) writes only sound blocks; these helpers take an entry header as
// it lays it out and patch it: a field stated wrong (with the check made right again, so
// that only the field is wrong), or the check itself wrong.
#pragma once
#include <vector>

#include "archive/format.h"
#include "crypto/crc32.h"
#include "pack/archive_writer.h"

namespace vuk::testing {

struct HeaderDamage {
  bool wrongCheck = false;     // the header check does not fit the header
  bool wrongDataCrc = false;   // the data CRC does not fit the data
  bool unknownSize = false;    // unpackedLow says "size unknown" (without high sizes)
  int nameLength = -1;         // this nameLength stated instead of the real one
  int headerLength = -1;       // this headerLength stated; the check covers that much
  size_t uncheckedTail = 0;    // EntryPartialCheck: the check leaves out this many last bytes
};

inline std::vector<u8> damagedHeader(const WriterEntry& e, u8 kind, const HeaderDamage& d) {
  std::vector<u8> h = entryHeaderBytes(e, kind);
  size_t checkedEnd = h.size() - d.uncheckedTail;
  if (d.uncheckedTail != 0)
    putU16(h.data() + OffFlags, static_cast<u16>(getU16(h.data() + OffFlags) | EntryPartialCheck));
  if (d.wrongDataCrc) putU32(h.data() + OffDataCrc, getU32(h.data() + OffDataCrc) ^ 0xFFFF0000);
  if (d.unknownSize) putU32(h.data() + OffUnpackedLow, UnknownSizeLow);
  if (d.nameLength >= 0) putU16(h.data() + OffNameLength, static_cast<u16>(d.nameLength));
  if (d.headerLength >= 0) {
    putU16(h.data() + OffHeaderLength, static_cast<u16>(d.headerLength));
    // The reader takes only the bytes the length states.
    if (d.headerLength >= CheckedFrom && static_cast<size_t>(d.headerLength) < checkedEnd)
      checkedEnd = static_cast<size_t>(d.headerLength);
  }
  u16 check = headerCheckOf(crc32Update(CrcStart, h.data() + CheckedFrom, checkedEnd - CheckedFrom));
  if (d.wrongCheck) check ^= 0x5A5A;
  putU16(h.data() + OffHeaderCheck, check);
  return h;
}

inline HeaderDamage wrongDataCrc() {
  HeaderDamage d;
  d.wrongDataCrc = true;
  return d;
}

// The entry with its header damaged, and its data area as written, added to w.
inline size_t addDamaged(ArchiveWriter& w, const WriterEntry& e, const HeaderDamage& d,
                         u8 kind = KindFileEntry) {
  return w.addBlock(damagedHeader(e, kind, d), entryDataArea(e));
}

// An archive whose own header check does not fit.
inline std::vector<u8> withDamagedArchiveHeader(std::vector<u8> archive) {
  archive[MarkerSize + OffHeaderCheck] ^= 0x5A;
  archive[MarkerSize + OffHeaderCheck + 1] ^= 0x5A;
  return archive;
}

}  // namespace vuk::testing
