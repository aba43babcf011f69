// ArchiveReader: marker search, archive header check, the block walk and the entry
// parser. Sections: helpers; construction and opening; checkArchive; readBlock and the
// entry parser; walking (skipToNext, findKind, findServiceEntry); entry properties.
#include "archive/archive_reader.h"

#include "archive/header_buffer.h"
#include "archive/wide_name.h"
#include "crypto/crc32.h"
#include "crypto/key_derivation.h"
#include "support/errors.h"
#include "support/host.h"
#include "support/memory.h"
#include "support/messages.h"
#include "support/poll.h"
#include "support/text.h"


namespace vuk {

// ---------------------------------------------------------------- helpers

u16 headerCheckOver(const void* data, size_t length) {
  return headerCheckOf(crc32Update(CrcStart, data, length));
}

namespace {

// The check of a header: bytes from CheckedFrom up to `end` of the bytes taken.
u16 checkOfTaken(const HeaderBuffer& header, u32 end) {
  if (end <= CheckedFrom) return headerCheckOver(header.data(), 0);
  return headerCheckOver(header.data() + CheckedFrom, end - CheckedFrom);
}

int decryptHeaderUnits(void* context, u8* data, int count) {
  return static_cast<AesDecryptor*>(context)->decryptBlocks(data, count);
}

void appendLimited(char* text, const char* tail, size_t capacity) {
  size_t n = length(text);
  while (*tail != 0 && n + 1 < capacity) text[n++] = *tail++;
  text[n] = 0;
}

}  // namespace

// ---------------------------------------------------------------- construction, opening

ArchiveReader::ArchiveReader(char* passwordField)
    : password_(passwordField != nullptr ? passwordField : ownPassword_) {
  archiveHeader.prefix.kind = KindArchiveHeader;
  archiveHeader.prefix.headerLength = ArchiveHeaderSize;
}

ArchiveReader::~ArchiveReader() { fillBytes(ownPassword_, 0, sizeof(ownPassword_)); }

bool ArchiveReader::openArchive(const char* fileName, const wchar* wideFileName) {
  if (!openOrReport(fileName, wideFileName)) return false;
  if (!checkArchive(false)) {
    reportError(MsgUnknownFormat, fileName);
    close();
    return false;
  }
  return true;
}

void ArchiveReader::checkArchiveOrExit(bool ignoreHeaderError) {
  if (checkArchive(ignoreHeaderError)) return;
  reportError(MsgUnknownFormat, name());
  fatalExit(ExitFatal);
}

// ---------------------------------------------------------------- checkArchive

// Searches the marker after the first 7 bytes (already read and not a marker). The file
// stands at offset 7. A candidate must have all seven bytes in the data read: the read
// is 6 bytes longer than the search range so that a marker starting at the last
// position searched (file offset LastMarkerOffset) is still compared against real bytes.
bool ArchiveReader::findMarker() {
  u8* buffer = static_cast<u8*>(allocateOrDie(SearchBufferSize));
  const i64 start = tell();
  const int got = read(buffer, SearchReadSize + MarkerSize - 1);
  bool found = false;
  if (got >= MarkerSize) {
    const u32 last = static_cast<u32>(got) - MarkerSize;  // last index with 7 bytes read
    const u32 limit = last < SearchReadSize - 1 ? last : SearchReadSize - 1;
    for (u32 i = 0; i <= limit; i++) {
      if (buffer[i] != MarkerBytes[0] || !isMarker(buffer + i)) continue;
      archiveStart = static_cast<u32>(start + i);
      seek(archiveStart);
      found = read(markerBytes, MarkerSize) == MarkerSize;
      break;
    }
  }
  release(buffer);
  return found;
}

// A signed program's signature covers the file up to its certificate table: only those
// bytes are read, and the table must hold its signatures and nothing else. Bytes the
// signature leaves uncovered (after the table, hidden in it, a table outside the file)
// end the run: whoever changed a signed package must not have it extracted.
void ArchiveReader::keepToSignedBytes() {
  limitReadsTo(-1);  // a second check of the same file sees the whole file again
  const i64 start = tell();
  u8 head[SignatureHeadBytes];
  const int got = read(head, sizeof head);
  const SignedRegion region = findSignedRegion(head, got > 0 ? static_cast<u32>(got) : 0,
                                               static_cast<u64>(length()));
  signature = region.state;
  markerInSignature_ = false;
  if (region.state == SignedState::Signed) {
    bool exact = false;
    if (region.tableSize <= MostCertificateTableBytes) {
      u8* table = static_cast<u8*>(allocateOrDie(region.tableSize));
      seek(static_cast<i64>(region.tableStart));
      exact = read(table, region.tableSize) == static_cast<int>(region.tableSize) &&
              certificateTableIsExact(table, region.tableSize);
      for (u32 i = 0; i + MarkerSize <= region.tableSize; i++)
        if (isMarker(table + i)) markerInSignature_ = true;
      release(table);
    }
    if (!exact) refuseUnsignedData();
    limitReadsTo(static_cast<i64>(region.tableStart));
  } else if (region.state != SignedState::Unsigned) {
    refuseUnsignedData();
  }
  seek(start);
}

void ArchiveReader::refuseUnsignedData() {
  if (signature == SignedState::Signed) signature = SignedState::HiddenData;
  reportError(MsgUnsignedData, name());
  fatalExit(ExitUnsignedData);
}

bool ArchiveReader::checkArchive(bool ignoreHeaderError) {
  headersEncrypted = false;
  headerKeyDerivations_ = 0;  // counted per volume: a writer may salt each volume anew
  keepToSignedBytes();
  if (read(markerBytes, MarkerSize) != MarkerSize) return false;
  archiveStart = 0;
  if (!isMarker(markerBytes) && !findMarker()) {
    // An archive in the certificate table is one the signature does not cover.
    if (markerInSignature_) refuseUnsignedData();
    return false;
  }

  // Without a readable archive header there is no archive to walk.
  if (readBlock() == 0) return false;
  skipToNext();

  if (computedCheck != archiveHeader.prefix.headerCheck) {
    reportError(MsgArchiveHeaderCorrupt);
    if (!ignoreHeaderError) return false;
  }
  const u16 flags = archiveHeader.prefix.flags;
  isVolume = (flags & ArcIsVolume) != 0;
  isSolid = (flags & ArcSolid) != 0;
  hasComment = (flags & ArcOldStyleComment) != 0;
  headersEncrypted = (flags & ArcEncryptedHeaders) != 0;

  // Pre-scan the service entries right after the header for a comment.
  {
    PositionGuard guard(*this);
    const i64 savedStart = blockStart;
    const i64 savedNext = nextBlock;
    while (readBlock() != 0 && lastKind == KindServiceEntry) {
      if (sameText(serviceEntry.name, ServiceComment) == 0) hasComment = true;
      skipToNext();
    }
    blockStart = savedStart;
    nextBlock = savedNext;
  }
  return true;
}

// ---------------------------------------------------------------- readBlock

void ArchiveReader::reportCorrupt(const char* shownName, int code) {
  reportError(MsgFileHeaderCorrupt, shownName);
  headerDamaged = true;
  setExitCode(code);
}

// An end block whose check fails under encryption is accepted when the last 7 bytes of
// its chunk, as stored, are all zero.
bool ArchiveReader::acceptZeroTail() {
  PositionGuard guard(*this);
  seek(-EndZeroTailSize, SeekFrom::Current);
  bool allZero = true;
  for (int i = 0; i < EndZeroTailSize; i++)
    if (readByte() != 0) allZero = false;
  return allZero;
}

int ArchiveReader::readBlock() {
  // A wrong password for encrypted headers closes the file: the archive ends there
  // (already reported), rather than as a read error on the closed file.
  if (!isOpen()) return 0;
  blockStart = tell();
  const bool encrypted =
      headersEncrypted && blockStart >= static_cast<i64>(archiveStart) + FirstBlockOffset;
  HeaderBuffer header(*this);

  if (encrypted) {
    if (read(headerSalt, SaltSize) != SaltSize) return 0;
    if (password_[0] == 0 && !host().askPassword(PasswordForHeaders, name(), password_, PasswordCapacity)) {
      close();
      fatalExit(ExitUserBreak);
    }
    // Each header may carry a salt of its own, and each new salt costs a full key
    // derivation (slow on purpose): past MostHeaderKeyDerivations the archive is taken as
    // damaged, so that a small archive of fresh salts cannot hold the run for minutes.
    if (findCachedKeys(password_, headerSalt) < 0 &&
        ++headerKeyDerivations_ > MostHeaderKeyDerivations) {
      reportCorrupt(UnknownBlockName, ExitCorrupt);
      close();
      return 0;
    }
    deriveKeys(decryptor, password_, headerSalt, false);
    header.setDecryption(decryptHeaderUnits, &decryptor);
  }

  const u32 got = header.take(PrefixSize);
  if (got < PrefixSize) {
    // Nothing (or only a fragment of a prefix) is left. That is the normal end unless
    // the previous block claimed bytes beyond the end of the file.
    const i64 fileLength = length();
    if (got > 0 || blockStart > fileLength || nextBlock > fileLength) {
      reportError(MsgUnexpectedEnd);
      setExitCode(ExitWarning);
    }
    return 0;
  }

  prefix.headerCheck = header.getU16();
  prefix.kind = header.getU8();
  prefix.flags = header.getU16();
  prefix.headerLength = header.getU16();
  const u8 kind = prefix.kind;
  const u16 flags = prefix.flags;

  const bool shortHeader = kind == KindOldComment ||
                           (kind == KindArchiveHeader && (flags & ArcOldStyleComment) != 0);
  if (prefix.headerLength >= PrefixSize) {
    const u32 rest = shortHeader ? OldCommentTaken - PrefixSize
                                 : static_cast<u32>(prefix.headerLength) - PrefixSize;
    // A header cut short by the end of the file: plain headers end the archive here;
    // encrypted ones go on to the check, which then fails (a wrong password looks alike).
    if (header.take(rest) < rest && !encrypted) {
      reportError(MsgUnexpectedEnd);
      setExitCode(ExitWarning);
      return 0;
    }
  }
  computedCheck = checkOfTaken(header, header.filled());

  if (encrypted && computedCheck != prefix.headerCheck &&
      !(kind == KindEnd && (flags & EndZeroTailAllowed) != 0 && acceptZeroTail())) {
    reportError(MsgEncryptedCrcFailed, name());
    close();
    headerDamaged = true;
    setExitCode(ExitCorrupt);
    return 0;
  }
  if (prefix.headerLength < PrefixSize) {
    reportCorrupt(UnknownBlockName, ExitCorrupt);
    return 0;
  }

  u64 next = static_cast<u64>(blockStart) + prefix.headerLength;
  switch (kind) {
    case KindArchiveHeader:
      // Fields missing from a short header read as zero: they are not interpreted.
      archiveHeader.prefix = prefix;
      archiveHeader.spareWord = header.getU16();
      archiveHeader.spareLong = header.getU32();
      break;
    case KindFileEntry:
    case KindServiceEntry: {
      EntryRecord& entry = kind == KindFileEntry ? fileEntry : serviceEntry;
      if (!readEntry(header, entry, kind == KindFileEntry)) {
        reportCorrupt(UnknownBlockName, ExitCorrupt);
        return 0;
      }
      next += entry.packedSize;
      const u32 checkedEnd =
          entry.has(EntryPartialCheck) ? header.position() : header.filled();
      if (checkOfTaken(header, checkedEnd) != entry.headerCheck) {
        if (kind == KindServiceEntry)
          appendLimited(entry.name, DamagedServiceSuffix, sizeof(entry.name));
        headerDamaged = true;
        setExitCode(ExitWarning);
        char shown[PathCapacity];
        oemToAnsiText(entry.name, shown, sizeof(shown));
        reportError(MsgFileHeaderCorrupt, shown);
      }
      break;
    }
    case KindEnd:
      endBlock.prefix = prefix;
      endBlock.archiveCrc = 0;
      endBlock.volumeNumber = 0;
      if (flags & EndHasArchiveCrc) endBlock.archiveCrc = header.getU32();
      if (flags & EndHasVolumeNumber) endBlock.volumeNumber = header.getU16();
      break;
    default:
      // Unknown kinds and the old comment block: an optional data area.
      if (flags & HasDataSize) next += header.getU32();
      break;
  }
  lastKind = kind;
  if (encrypted) next += (header.fromFile() - header.filled()) + SaltSize;
  nextBlock = static_cast<i64>(next);
  if (nextBlock <= blockStart) {
    reportCorrupt(UnknownBlockName, ExitCorrupt);
    return 0;
  }
  return static_cast<int>(header.filled());
}

// Parses an entry header (kinds 0x74 and 0x7A) in its stored order. False when the
// fields do not fit inside the header bytes taken.
bool ArchiveReader::readEntry(HeaderBuffer& header, EntryRecord& entry, bool isFile) {
  entry.headerCheck = prefix.headerCheck;
  entry.kind = prefix.kind;
  entry.flags = prefix.flags;
  entry.headerLength = prefix.headerLength;
  entry.packedLow = header.getU32();
  entry.unpackedLow = header.getU32();
  entry.hostSystem = header.getU8();
  entry.dataCrc = header.getU32();
  entry.dosTime = header.getU32();
  entry.versionNeeded = header.getU8();
  entry.packMethod = header.getU8();
  entry.nameLength = header.getU16();
  entry.attributes = header.getU32();
  if (entry.has(EntryHasHighSizes)) {
    entry.packedHigh = header.getU32();
    entry.unpackedHigh = header.getU32();
  } else {
    entry.packedHigh = 0;
    entry.unpackedHigh = 0;
    if (entry.unpackedLow == UnknownSizeLow) {
      entry.unpackedLow = 0;
      entry.unpackedHigh = UnknownSizeHigh;
    }
  }
  entry.packedSize = (static_cast<u64>(entry.packedHigh) << 32) | entry.packedLow;
  entry.unpackedSize = (static_cast<u64>(entry.unpackedHigh) << 32) | entry.unpackedLow;

  // The stored name: narrow bytes up to the first zero; with a wide name, the encoded
  // form after that zero, up to the end of the field.
  const u32 nameTaken = entry.nameLength < NameFieldLimit ? entry.nameLength : NameFieldLimit;
  const u8* field = header.getBytes(nameTaken);
  entry.name[0] = 0;
  entry.wideName[0] = 0;
  if (field == nullptr) return false;
  u32 narrowLength = 0;
  while (narrowLength < nameTaken && field[narrowLength] != 0) narrowLength++;
  const u32 kept = narrowLength < PathCapacity - 1 ? narrowLength : PathCapacity - 1;
  copyBytes(entry.name, field, kept);
  entry.name[kept] = 0;
  entry.nameCut = kept < narrowLength;
  entry.storedNameCrc = crc32Of(field, narrowLength);

  if (isFile && entry.has(EntryHasWideName)) {
    NameDecoder state;
    const u32 encodedStart = narrowLength < nameTaken ? narrowLength + 1 : nameTaken;
    const size_t units = decodeWideName(state, field, nameTaken, field + encodedStart,
                                        nameTaken - encodedStart, entry.wideName, PathCapacity);
    if (units == 0) entry.flags &= static_cast<u16>(~EntryHasWideName);
    // A full buffer may hold a cut name (the decoder stops there).
    if (units >= static_cast<size_t>(PathCapacity - 1)) entry.nameCut = true;
  }

  if (!isFile) {
    // Service data fills the header up to the salt (the length rule counts a time
    // extension as service data, so service entries carry none that is read).
    i64 dataLength = static_cast<i64>(entry.headerLength) - EntryFixedSize - nameTaken;
    if (entry.has(EntryHasHighSizes)) dataLength -= HighSizesSize;
    if (entry.has(EntryHasSalt)) dataLength -= SaltSize;
    serviceData.setCount(0);
    if (dataLength > 0) {
      const u8* data = header.getBytes(static_cast<u32>(dataLength));
      if (data == nullptr) return false;
      serviceData.setCount(static_cast<size_t>(dataLength));
      copyBytes(serviceData.data(), data, static_cast<size_t>(dataLength));
    }
  } else {
    // Before version 2.0 a directory was marked only by its attribute.
    if (entry.versionNeeded < VersionDirectoryByFlags && (entry.attributes & AttrDirectory))
      entry.flags |= EntryDirectoryBits;
    if (entry.hostSystem >= HostReplaceAttributes)
      entry.attributes =
          (entry.flags & EntryDirectoryBits) == EntryDirectoryBits ? AttrDirectory : AttrArchive;
    // Separators become backslashes; trail bytes of double-byte characters stay.
    const bool dbcs = isDoubleByteCodePage();
    for (char* p = entry.name; *p != 0;) {
      if (isSeparator(*p)) *p = '\\';
      p = dbcs ? const_cast<char*>(nextChar(p)) : p + 1;
    }
    for (wchar* w = entry.wideName; *w != 0; w++)
      if (*w == u'/') *w = u'\\';
  }

  if (entry.has(EntryHasSalt)) {
    const u8* salt = header.getBytes(SaltSize);
    if (salt == nullptr) return false;
    copyBytes(entry.salt, salt, SaltSize);
  }

  stampFromDos(entry.modified, entry.dosTime);
  clearStamp(entry.created);
  clearStamp(entry.accessed);
  clearStamp(entry.archived);
  if (isFile && entry.has(EntryHasTimeExtension)) {
    const u32 timeFlags = header.getU16();
    FileStamp* stamps[TimeGroupCount] = {&entry.modified, &entry.created, &entry.accessed,
                                         &entry.archived};
    for (int g = 0; g < TimeGroupCount; g++) {
      const u32 bits = (timeFlags >> (4 * (TimeGroupCount - 1 - g))) & 0xF;
      if ((bits & TimePresent) == 0) continue;
      FileStamp& stamp = *stamps[g];
      if (g != 0) stampFromDos(stamp, header.getU32());
      if (bits & TimeOddSecond) stamp.second += 1;
      const u32 count = bits & TimeByteCountMask;
      u32 subSecond = 0;
      for (u32 j = 0; j < count; j++)
        subSecond |= static_cast<u32>(header.getU8()) << (8 * (j + 3 - count));
      stamp.subSecond = subSecond;
    }
  }
  return !header.overrun();
}

// ---------------------------------------------------------------- walking

void ArchiveReader::skipToNext() { seek(nextBlock); }

int ArchiveReader::findKind(u8 kind) {
  for (u32 count = 1;; count++) {
    const int r = readBlock();
    if (r == 0 || (lastKind == KindEnd && kind != KindEnd)) return 0;
    if (count % 128 == 0) poll();
    if (lastKind == kind) return r;
    skipToNext();
  }
}

int ArchiveReader::findServiceEntry(const char* serviceName) {
  for (;;) {
    const int r = readBlock();
    if (r == 0 || lastKind == KindEnd) return 0;
    if (lastKind == KindServiceEntry && sameText(serviceEntry.name, serviceName) == 0) return r;
    skipToNext();
  }
}

// ---------------------------------------------------------------- entry properties

bool ArchiveReader::isDirectory() const {
  return (fileEntry.flags & EntryDirectoryBits) == EntryDirectoryBits;
}

bool ArchiveReader::isVolumeLabel() const {
  return fileEntry.hostSystem <= HostLastDosLike && (fileEntry.attributes & AttrVolumeLabel);
}

void ArchiveReader::normalizeAttributes() {
  if (fileEntry.hostSystem >= HostNormalizeAttributes)
    fileEntry.attributes = isDirectory() ? AttrDirectory : AttrArchive;
}

}  // namespace vuk
