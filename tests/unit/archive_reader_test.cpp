// ArchiveReader: finding the archive, walking its blocks, parsing entries, the comment,
// and the reports and exit codes of damaged archives. Fixtures are written by the
// project's own ArchiveWriter at test time.
#include <cstring>

#include "archive/archive_reader.h"
#include "decode/service_data.h"
#include "harness/archive_fixture.h"
#include "harness/damaged_blocks.h"
#include "platform/platform.h"
#include "support/messages.h"
#include "support/text.h"

namespace vuk {
namespace {

using testing::addDamaged;
using testing::damagedHeader;
using testing::HeaderDamage;
using testing::withDamagedArchiveHeader;
using testing::ArchiveFixture;
using testing::bytesOf;
using testing::fileEntry;

class ReaderTest : public ArchiveFixture {
 protected:
  // Opens `path` as extraction does: open, then checkArchive(ignoreHeaderError).
  bool openForExtraction(ArchiveReader& r, const std::string& path, bool ignore = true) {
    if (!r.openOrReport(path.c_str(), nullptr)) return false;
    return r.checkArchive(ignore);
  }
  // The reader's walk: on past the block read last, then the next one; how readBlock
  // ended (0 at the end).
  static int nextBlock(ArchiveReader& r) {
    r.skipToNext();
    return r.readBlock();
  }
};

// ------------------------------------------------------------------ finding the archive

TEST_F(ReaderTest, PlainArchiveWalksEntriesToTheEnd) {
  ArchiveWriter w;
  WriterEntry e = fileEntry("dir/a.txt", "hello");
  e.attributes = 0x21;
  w.addFile(e);
  w.addFile(fileEntry("b.bin", std::string(3000, 'x')));
  const size_t endAt = w.addEnd();
  ArchiveReader r;
  ASSERT_TRUE(r.openArchive(save(w).c_str(), nullptr));
  EXPECT_EQ(r.archiveStart, 0u);
  EXPECT_EQ(r.tell(), FirstBlockOffset);

  ASSERT_GT(r.readBlock(), 0);
  EXPECT_EQ(r.blockStart, FirstBlockOffset);
  EXPECT_EQ(r.lastKind, KindFileEntry);
  EXPECT_STREQ(r.fileEntry.name, "dir\\a.txt");  // separators become backslashes
  EXPECT_EQ(r.fileEntry.packedSize, 5u);
  EXPECT_EQ(r.fileEntry.unpackedSize, 5u);
  EXPECT_EQ(r.fileEntry.attributes, 0x21u);
  EXPECT_EQ(r.fileEntry.packMethod, MethodStored);
  EXPECT_EQ(r.fileEntry.versionNeeded, FormatVersion);
  EXPECT_EQ(r.nextBlock, r.blockStart + r.fileEntry.headerLength + 5);
  ASSERT_GT(nextBlock(r), 0);
  EXPECT_STREQ(r.fileEntry.name, "b.bin");
  EXPECT_EQ(r.fileEntry.packedSize, 3000u);
  ASSERT_GT(nextBlock(r), 0);
  EXPECT_EQ(r.lastKind, KindEnd);
  EXPECT_EQ(r.blockStart, static_cast<i64>(endAt));
  EXPECT_EQ(nextBlock(r), 0);
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(exitCode(), 0);
  EXPECT_FALSE(r.headerDamaged);
}

// The marker is searched after the first 7 bytes, up to a start at offset 262134.
TEST_F(ReaderTest, MarkerSearchRange) {
  struct Case {
    size_t offset;
    bool found;
  } cases[] = {{0, true}, {98816, true}, {LastMarkerOffset, true}, {LastMarkerOffset + 1, false}};
  for (const Case& c : cases) {
    ArchiveWriter w;
    w.setLeadingBytes(std::vector<u8>(c.offset, 0x56));  // 'V', the marker's first byte
    w.addFile(fileEntry("x", "1"));
    w.addEnd();
    ArchiveReader r;
    const bool ok = openForExtraction(r, save(w), false);
    EXPECT_EQ(ok, c.found) << c.offset;
    if (ok) {
      EXPECT_EQ(r.archiveStart, c.offset);
      ASSERT_GT(r.readBlock(), 0);
      EXPECT_STREQ(r.fileEntry.name, "x");
    }
  }
}

TEST_F(ReaderTest, NotAnArchive) {
  // Each of the seven marker bytes altered in turn, and files too short to hold one.
  for (int i = 0; i < MarkerSize; i++) {
    ArchiveWriter w;
    w.addEnd();
    std::vector<u8> bytes = w.bytes();
    bytes[i] ^= 0x01;
    ArchiveReader r;
    EXPECT_FALSE(openForExtraction(r, save(bytes))) << i;
  }
  for (size_t n : {0, 6}) {
    ArchiveReader r;
    EXPECT_FALSE(openForExtraction(r, save(std::vector<u8>(MarkerBytes, MarkerBytes + n))));
  }
  // openArchive reports the unknown format.
  ArchiveReader r;
  EXPECT_FALSE(r.openArchive(save(bytesOf("just some text, no archive")).c_str(), nullptr));
  EXPECT_EQ(errors().back(), "The archive is either in unknown format or damaged");
  EXPECT_FALSE(r.isOpen());
}

TEST_F(ReaderTest, ArchiveHeaderCheck) {
  ArchiveWriter w;
  w.addFile(fileEntry("x", "1"));
  w.addEnd();
  const std::string path = save(withDamagedArchiveHeader(w.bytes()));
  {
    ArchiveReader r;
    EXPECT_FALSE(r.openArchive(path.c_str(), nullptr));
    EXPECT_EQ(errors(), (std::vector<std::string>{
                                 "The archive header is corrupt",
                                 "The archive is either in unknown format or damaged"}));
  }
  clearLog();
  ArchiveReader r;
  EXPECT_TRUE(openForExtraction(r, path, true));
  EXPECT_EQ(errors(), std::vector<std::string>{"The archive header is corrupt"});
  ASSERT_GT(r.readBlock(), 0);
  EXPECT_STREQ(r.fileEntry.name, "x");
}

// The volume switch's check ends the run when the next file is not an archive.
TEST_F(ReaderTest, CheckArchiveOrExitEndsTheRun) {
  const std::string path = save(bytesOf("not an archive at all"));
  EXPECT_EXIT(
      {
        TestHost::install();
        ArchiveReader r;
        r.openOrReport(path.c_str(), nullptr);
        r.checkArchiveOrExit(true);
      },
      ::testing::ExitedWithCode(ExitFatal), "The archive is either in unknown format or damaged");
}

TEST_F(ReaderTest, ArchiveFlagsBecomeState) {
  ArchiveWriter w(ArcSolid | 0x0004 | ArcIsVolume);  // 0x0004 is not interpreted
  w.addEnd();
  ArchiveReader r;
  ASSERT_TRUE(openForExtraction(r, save(w), false));
  EXPECT_TRUE(r.isSolid);
  EXPECT_TRUE(r.isVolume);
  EXPECT_FALSE(r.hasComment);
  EXPECT_FALSE(r.headersEncrypted);
  EXPECT_EQ(r.archiveHeader.prefix.headerLength, ArchiveHeaderSize);
}

// ------------------------------------------------------------------ entry parsing

TEST_F(ReaderTest, EntryWithoutOptionalFieldsHasItsNameAt32) {
  ArchiveWriter w;
  WriterEntry e = fileEntry("n.txt", "abc");
  e.extraFlags = EntrySolid | 0x00C0;  // with EntryDataFollows: flags 0x80D0
  w.addFile(e);
  const std::vector<u8>& header = w.lastHeader();
  ASSERT_EQ(getU16(&header[OffFlags]), 0x80D0);
  EXPECT_EQ(std::memcmp(&header[EntryFixedSize], "n.txt", 5), 0);
  EXPECT_EQ(header.size(), static_cast<size_t>(EntryFixedSize + 5));
  w.addEnd();
  ArchiveReader r;
  ASSERT_TRUE(openForExtraction(r, save(w)));
  ASSERT_GT(r.readBlock(), 0);
  EXPECT_EQ(r.fileEntry.packedHigh, 0u);
  EXPECT_FALSE(r.isDirectory());  // directory bits 0xC0 are not a directory
  EXPECT_FALSE(r.fileEntry.created.year || r.fileEntry.accessed.year || r.fileEntry.archived.year);
  // The data area follows the header at once.
  EXPECT_EQ(r.nextBlock - 3, r.blockStart + static_cast<i64>(header.size()));
  u8 data[3];
  EXPECT_EQ(r.read(data, 3), 3);
  EXPECT_EQ(std::memcmp(data, "abc", 3), 0);
}

TEST_F(ReaderTest, TimeExtensionGivesOddSecondAndSubSecond) {
  ArchiveWriter w;
  WriterEntry e = fileEntry("t", "");
  e.dosTime = (45u << 25) | (6u << 21) | (15u << 16) | (13u << 11) | (14u << 5) | 10u;
  // The extension as exact bytes: the last field, where the writer would put its own.
  e.extraFlags = EntryHasTimeExtension;
  e.trailing = {0x00, 0xF0, 0x70, 0xD4, 0x68};
  w.addFile(e);
  w.addEnd();
  ArchiveReader r;
  ASSERT_TRUE(openForExtraction(r, save(w)));
  ASSERT_GT(r.readBlock(), 0);
  const FileStamp& m = r.fileEntry.modified;
  EXPECT_EQ(m.year, 2025u);
  EXPECT_EQ(m.month, 6u);
  EXPECT_EQ(m.day, 15u);
  EXPECT_EQ(m.hour, 13u);
  EXPECT_EQ(m.minute, 14u);
  EXPECT_EQ(m.second, 21u);  // 20 from the MS-DOS time, one more from the extension
  EXPECT_EQ(m.subSecond, 0x68D470u);
  EXPECT_EQ(r.fileEntry.created.year, 0u);
  EXPECT_EQ(r.fileEntry.accessed.year, 0u);
  EXPECT_EQ(r.fileEntry.archived.year, 0u);
  EXPECT_TRUE(errors().empty());
}

TEST_F(ReaderTest, SizesKnownUnknownAndHigh) {
  ArchiveWriter w;
  HeaderDamage unknownSize;
  unknownSize.unknownSize = true;
  addDamaged(w, fileEntry("u", "zz"), unknownSize);
  WriterEntry high = fileEntry("h", "");
  high.prepacked = true;
  high.packed = bytesOf("pp");
  high.method = MethodNormal;
  high.unpackedSize = 0x100000005ull;
  high.highSizes = true;
  w.addFile(high);
  w.addEnd();
  ArchiveReader r;
  ASSERT_TRUE(openForExtraction(r, save(w)));
  ASSERT_GT(r.readBlock(), 0);
  EXPECT_EQ(r.fileEntry.unpackedSize, 0x7FFFFFFF00000000ull);
  EXPECT_EQ(r.fileEntry.unpackedLow, 0u);
  EXPECT_EQ(r.fileEntry.unpackedHigh, UnknownSizeHigh);
  ASSERT_GT(nextBlock(r), 0);
  EXPECT_STREQ(r.fileEntry.name, "h");
  EXPECT_EQ(r.fileEntry.unpackedSize, 0x100000005ull);
  EXPECT_EQ(r.fileEntry.packedSize, 2u);
  EXPECT_EQ(r.fileEntry.packMethod, MethodNormal);
  ASSERT_GT(nextBlock(r), 0);
  EXPECT_EQ(r.lastKind, KindEnd);
}

TEST_F(ReaderTest, DirectoriesAttributesAndVolumeLabels) {
  struct Case {
    u16 dirBits;
    u8 version, host;
    u32 attributes;
    bool directory;
    u32 attributesRead;      // after reading
    u32 attributesNormal;    // after normalizeAttributes
    bool label;
  } cases[] = {
      {0xE0, 29, 2, 0x10, true, 0x10, 0x10, false},
      {0xC0, 29, 2, 0x20, false, 0x20, 0x20, false},
      {0x00, 15, 0, 0x10, true, 0x10, 0x10, false},   // old versions: the attribute decides
      {0x00, 20, 0, 0x10, false, 0x10, 0x10, false},
      {0x00, 29, 3, 0x1FF, false, 0x1FF, 0x20, false},  // foreign systems are normalised
      {0xE0, 29, 3, 0x1FF, true, 0x1FF, 0x10, false},
      {0x00, 29, 6, 0x1FF, false, 0x20, 0x20, false},   // ... or replaced when read
      {0xE0, 29, 7, 0x1FF, true, 0x10, 0x10, false},
      {0x00, 29, 2, 0x08, false, 0x08, 0x08, true},
      {0x00, 29, 3, 0x08, false, 0x08, 0x20, false},
  };
  for (const Case& c : cases) {
    ArchiveWriter w;
    WriterEntry e = fileEntry("d", "");
    e.extraFlags = c.dirBits;
    e.version = c.version;
    e.hostSystem = c.host;
    e.attributes = c.attributes;
    w.addFile(e);
    ArchiveReader r;
    ASSERT_TRUE(openForExtraction(r, save(w)));
    ASSERT_GT(r.readBlock(), 0);
    SCOPED_TRACE(::testing::Message() << "host " << int(c.host) << " version " << int(c.version));
    EXPECT_EQ(r.isDirectory(), c.directory);
    EXPECT_EQ(r.fileEntry.attributes, c.attributesRead);
    EXPECT_EQ(r.isVolumeLabel(), c.label);
    r.normalizeAttributes();
    EXPECT_EQ(r.fileEntry.attributes, c.attributesNormal);
  }
}

TEST_F(ReaderTest, NamesNarrowWideAndLong) {
  ArchiveWriter w;
  WriterEntry wide = fileEntry("dir/x?.txt", "");
  wide.wideName = u"dir/x\u0434.txt";
  w.addFile(wide);
  WriterEntry noZero = fileEntry("plain", "");
  noZero.extraFlags = EntryHasWideName;  // flag without an encoded part
  w.addFile(noZero);
  w.addFile(fileEntry(std::string(1500, 'a'), ""));
  HeaderDamage cut;  // the name cut to 4095 bytes when read
  cut.headerLength = EntryFixedSize + 4095;
  addDamaged(w, fileEntry(std::string(5000, 'b'), ""), cut);
  w.addEnd();
  ArchiveReader r;
  ASSERT_TRUE(openForExtraction(r, save(w)));
  ASSERT_GT(r.readBlock(), 0);
  EXPECT_STREQ(r.fileEntry.name, "dir\\x?.txt");
  EXPECT_EQ(std::u16string(r.fileEntry.wideName), u"dir\\x\u0434.txt");
  EXPECT_TRUE(r.fileEntry.has(EntryHasWideName));
  ASSERT_GT(nextBlock(r), 0);
  EXPECT_STREQ(r.fileEntry.name, "plain");
  EXPECT_EQ(r.fileEntry.wideName[0], 0);
  EXPECT_FALSE(r.fileEntry.has(EntryHasWideName));
  ASSERT_GT(nextBlock(r), 0);
  EXPECT_EQ(std::strlen(r.fileEntry.name), 1023u);
  ASSERT_GT(nextBlock(r), 0);
  EXPECT_EQ(std::strlen(r.fileEntry.name), 1023u);
  EXPECT_EQ(r.fileEntry.name[0], 'b');
  EXPECT_TRUE(errors().empty()) << errors()[0];
}

TEST_F(ReaderTest, ServiceEntriesAndTheirData) {
  ArchiveWriter w;
  WriterEntry none;
  none.name = "RR";
  w.addService(none);
  WriterEntry withData;
  withData.name = "STM";
  withData.serviceData = {1, 2, 3, 4};
  withData.hasSalt = true;
  std::memcpy(withData.salt, "saltsalt", 8);
  withData.data = bytesOf("stream");
  w.addService(withData);
  w.addEnd();
  ArchiveReader r;
  ASSERT_TRUE(openForExtraction(r, save(w)));
  ASSERT_GT(r.findServiceEntry("RR"), 0);
  EXPECT_EQ(r.serviceData.count(), 0u);
  ASSERT_GT(r.findServiceEntry("STM"), 0);
  ASSERT_EQ(r.serviceData.count(), 4u);
  EXPECT_EQ(r.serviceData[3], 4);
  EXPECT_EQ(std::memcmp(r.serviceEntry.salt, "saltsalt", 8), 0);
  EXPECT_EQ(r.serviceEntry.packedSize, 6u);
  EXPECT_EQ(r.findServiceEntry("CMT"), 0);  // stops at the end block
}

TEST_F(ReaderTest, UnknownBlocksAreSkippedByTheirDataSize) {
  ArchiveWriter w;
  const size_t at = w.addRawBlock(KindLegacy77, HasDataSize, {}, std::vector<u8>(100, 0xEE));
  w.addRawBlock(0x60, 0, {9, 9, 9});
  w.addFile(fileEntry("after", "1"));
  w.addEnd();
  ArchiveReader r;
  ASSERT_TRUE(openForExtraction(r, save(w)));
  ASSERT_GT(r.readBlock(), 0);
  EXPECT_EQ(r.lastKind, KindLegacy77);
  EXPECT_EQ(r.nextBlock, static_cast<i64>(at) + 11 + 100);
  ASSERT_GT(nextBlock(r), 0);
  EXPECT_EQ(r.lastKind, 0x60u);
  ASSERT_GT(nextBlock(r), 0);
  EXPECT_STREQ(r.fileEntry.name, "after");
  EXPECT_TRUE(errors().empty());
}

TEST_F(ReaderTest, FindKind) {
  ArchiveWriter w;
  w.addRawBlock(KindLegacy79, 0, {});
  w.addFile(fileEntry("a", "1"));
  w.addEnd(EndMoreVolumes | EndHasArchiveCrc | EndHasVolumeNumber, 0xCAFEF00D, 7);
  const std::string path = save(w);
  {
    ArchiveReader r;
    ASSERT_TRUE(openForExtraction(r, path));
    EXPECT_GT(r.findKind(KindEnd), 0);
    EXPECT_EQ(r.endBlock.prefix.flags, EndMoreVolumes | EndHasArchiveCrc | EndHasVolumeNumber);
    EXPECT_EQ(r.endBlock.archiveCrc, 0xCAFEF00Du);
    EXPECT_EQ(r.endBlock.volumeNumber, 7);
  }
  ArchiveReader r;
  ASSERT_TRUE(openForExtraction(r, path));
  EXPECT_GT(r.findKind(KindFileEntry), 0);
  EXPECT_STREQ(r.fileEntry.name, "a");
  r.skipToNext();
  EXPECT_EQ(r.findKind(KindFileEntry), 0);  // the end block stops the search
}

// ------------------------------------------------------------------ comments

// The UTF-16 comment "Title=Да" as the reader hands it out: in the ANSI code page, which
// is UTF-8 on POSIX. Windows uses the code page in force, which may not hold Cyrillic
// letters ('?' then).
std::string wideCommentAsAnsi() {
#if defined(_WIN32)
  char ansi[32];
  const int n = os::wideToMultiByte(os::CodePageAnsi, u"Title=\u0414\u0430", -1, ansi, 32);
  return n > 0 ? std::string(ansi) : std::string("(conversion failed)");
#else
  return "Title=\xD0\x94\xD0\xB0";
#endif
}

TEST_F(ReaderTest, Comments) {
  struct Case {
    const char* what;
    int style;  // 0 narrow, 1 UTF-16, 2 old style, 3 none
    bool result;
    std::string text;
  } cases[] = {
      {"narrow", 0, true, "Path=Program Files\\x\nSilent=1"},
      {"wide", 1, true, wideCommentAsAnsi()},
      {"old style", 2, false, ""},
      {"none", 3, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArchiveWriter w;
    if (c.style == 2) w.setOldStyleComment("old comment");
    if (c.style == 0) w.addComment(c.text);
    if (c.style == 1) w.addWideComment(u"Title=\u0414\u0430");
    w.addFile(fileEntry("f", "data"));
    w.addEnd();
    ArchiveReader r;
    ASSERT_TRUE(r.openArchive(save(w).c_str(), nullptr));
    const i64 position = r.tell();
    GrowArray<u8> out;
    EXPECT_EQ(readComment(r, out), c.result);
    EXPECT_EQ(r.tell(), position);  // the walk goes on where it was
    if (c.result)
      EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), out.count()), c.text);
    EXPECT_TRUE(errors().empty());
  }
}

// ------------------------------------------------------------------ damage

TEST_F(ReaderTest, DamagedEntryHeaderIsReportedAndStillReturned) {
  ArchiveWriter w;
  w.addFile(fileEntry("first.txt", "1"));
  HeaderDamage wrongCheck;
  wrongCheck.wrongCheck = true;
  addDamaged(w, fileEntry("bad.txt", "x"), wrongCheck);
  w.addFile(fileEntry("good.txt", "y"));
  w.addEnd();
  ArchiveReader r;
  ASSERT_TRUE(openForExtraction(r, save(w)));
  ASSERT_GT(r.readBlock(), 0);
  ASSERT_GT(nextBlock(r), 0);
  EXPECT_STREQ(r.fileEntry.name, "bad.txt");
  EXPECT_TRUE(r.headerDamaged);
  EXPECT_EQ(exitCode(), ExitWarning);
  EXPECT_EQ(errors(), std::vector<std::string>{"The file \"bad.txt\" header is corrupt"});
  ASSERT_GT(nextBlock(r), 0);
  EXPECT_STREQ(r.fileEntry.name, "good.txt");
  EXPECT_EQ(errors().size(), 1u);
}

TEST_F(ReaderTest, PartialCheckCoversOnlyTheParsedFields) {
  ArchiveWriter w;
  WriterEntry e = fileEntry("p", "x");
  e.trailing = {1, 2, 3};
  HeaderDamage partial;  // not damage: the flag says the check leaves the trailing bytes out
  partial.uncheckedTail = e.trailing.size();
  const std::vector<u8> header = damagedHeader(e, KindFileEntry, partial);
  w.addBlock(header, entryDataArea(e));
  w.addEnd();
  std::vector<u8> bytes = w.bytes();
  bytes[FirstBlockOffset + header.size() - 1] ^= 0xFF;  // a trailing byte changes
  ArchiveReader r;
  ASSERT_TRUE(openForExtraction(r, save(bytes)));
  ASSERT_GT(r.readBlock(), 0);
  EXPECT_TRUE(errors().empty());
  EXPECT_FALSE(r.headerDamaged);
  // computedCheck still covers every byte taken.
  EXPECT_NE(r.computedCheck, r.fileEntry.headerCheck);
}

TEST_F(ReaderTest, DamagedCommentHeaderIsNamedWithItsMark) {
  ArchiveWriter w;
  HeaderDamage wrongCheck;
  wrongCheck.wrongCheck = true;
  addDamaged(w, fileEntry("CMT", "comment"), wrongCheck, KindServiceEntry);
  w.addEnd();
  ArchiveReader r;
  ASSERT_TRUE(r.openArchive(save(w).c_str(), nullptr));
  EXPECT_EQ(errors(), std::vector<std::string>{"The file \"CMT- ???\" header is corrupt"});
  GrowArray<u8> out;
  EXPECT_FALSE(readComment(r, out));
}

TEST_F(ReaderTest, TruncatedLastEntryReportsUnexpectedEndOnce) {
  ArchiveWriter w;
  w.addFile(fileEntry("a", "1234"));
  w.addFile(fileEntry("cut", std::string(1000, 'c')));
  w.truncate(w.bytes().size() - 400);
  ArchiveReader r;
  ASSERT_TRUE(openForExtraction(r, save(w)));
  ASSERT_GT(r.readBlock(), 0);
  ASSERT_GT(nextBlock(r), 0);
  EXPECT_STREQ(r.fileEntry.name, "cut");
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(nextBlock(r), 0);
  EXPECT_EQ(errors(), std::vector<std::string>{"Unexpected end of archive"});
  EXPECT_EQ(exitCode(), ExitWarning);
}

// Headers that cannot be used: each case ends the walk with its report and code.
TEST_F(ReaderTest, UnusableHeaders) {
  struct Case {
    const char* what;
    std::vector<u8> block;   // raw bytes after the archive header
    const char* message;
    int code;
  };
  ArchiveWriter shortLength;
  shortLength.addRawBlock(KindFileEntry, 0, std::vector<u8>(40, 0));
  std::vector<u8> lengthBelow7(shortLength.bytes().begin() + FirstBlockOffset,
                               shortLength.bytes().end());
  lengthBelow7[OffHeaderLength] = 6;

  WriterEntry wraps = fileEntry("w", "");
  wraps.highSizes = true;
  wraps.overridePackedSize = true;
  wraps.statedPackedSize = ~0ull - 100;  // the next block would lie before this one

  HeaderDamage longName;
  longName.nameLength = 200;  // the name does not fit in the header

  HeaderDamage shortFixed;
  shortFixed.headerLength = 20;  // fixed fields past the header

  std::vector<u8> cutHeader = entryHeaderBytes(fileEntry("c", ""), KindFileEntry);
  cutHeader.resize(cutHeader.size() - 3);

  const Case cases[] = {
      {"length below 7", lengthBelow7, "The file \"???\" header is corrupt", ExitCorrupt},
      {"next block not after", entryHeaderBytes(wraps, KindFileEntry),
       "The file \"???\" header is corrupt", ExitCorrupt},
      {"name past the header", damagedHeader(fileEntry("n", ""), KindFileEntry, longName),
       "The file \"???\" header is corrupt", ExitCorrupt},
      {"fields past the header", damagedHeader(fileEntry("s", ""), KindFileEntry, shortFixed),
       "The file \"???\" header is corrupt", ExitCorrupt},
      {"header cut by the file end", cutHeader, "Unexpected end of archive", ExitWarning},
      {"prefix cut by the file end", {0x12, 0x34, 0x74}, "Unexpected end of archive", ExitWarning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clearLog();
    resetErrors();
    // A good entry first: the comment pre-scan of checkArchive stops there.
    ArchiveWriter w;
    w.addFile(fileEntry("ok", ""));
    w.appendRaw(c.block);
    ArchiveReader r;
    ASSERT_TRUE(openForExtraction(r, save(w)));
    ASSERT_GT(r.readBlock(), 0);
    EXPECT_EQ(nextBlock(r), 0);
    EXPECT_EQ(errors(), std::vector<std::string>{c.message});
    EXPECT_EQ(exitCode(), c.code);
    EXPECT_EQ(r.headerDamaged, c.code == ExitCorrupt);
  }
}

// ------------------------------------------------------------------ encrypted headers

TEST_F(ReaderTest, EncryptedHeadersAskForThePassword) {
  ArchiveWriter w(ArcEncryptedHeaders);
  std::vector<u8> junk(8 + 48);
  for (size_t i = 0; i < junk.size(); i++) junk[i] = static_cast<u8>(i * 37 + 11);
  w.appendRaw(junk);
  const std::string path = save(w);
  // A wrong password: message 112 at the first block after the archive header.
  host->password = "wrong";
  ArchiveReader r;
  EXPECT_TRUE(openForExtraction(r, path));
  EXPECT_EQ(host->passwordAsks, 1);  // asked while the archive is checked
  EXPECT_EQ(errors(), std::vector<std::string>{"CRC failed in the encrypted file " + path +
                                               " (wrong password ?)"});
  EXPECT_EQ(exitCode(), ExitCorrupt);
  EXPECT_TRUE(r.headerDamaged);
  EXPECT_FALSE(r.isOpen());
  EXPECT_EQ(r.readBlock(), 0);  // the closed file simply has no more blocks
  // A cancelled prompt ends the run with the user-break code.
  EXPECT_EXIT(
      {
        TestHost::install();
        ArchiveReader again;
        openForExtraction(again, path);
      },
      ::testing::ExitedWithCode(ExitUserBreak), "");
}

TEST_F(ReaderTest, EncryptedHeadersWithThePassword) {
  ArchiveWriter w;
  w.setHeaderPassword("pass word");
  w.addComment("Silent=1");
  w.addFile(fileEntry("one.txt", "first"));
  w.addRawBlock(KindLegacy77, HasDataSize, {}, std::vector<u8>(21, 7));
  w.addFile(fileEntry("two.txt", std::string(40, 't')));
  w.addEnd();
  host->password = "pass word";
  ArchiveReader r;
  ASSERT_TRUE(r.openArchive(save(w).c_str(), nullptr));
  EXPECT_TRUE(r.headersEncrypted);
  EXPECT_TRUE(r.hasComment);
  GrowArray<u8> comment;
  ASSERT_TRUE(readComment(r, comment));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(comment.data()), comment.count()), "Silent=1");
  const char* names[] = {"one.txt", "two.txt"};
  int files = 0;
  while (r.readBlock() > 0 && r.lastKind != KindEnd) {
    if (r.lastKind == KindFileEntry) {
      EXPECT_STREQ(r.fileEntry.name, names[files++]);
      // The data area follows the padded header chunk.
      r.seek(r.nextBlock - static_cast<i64>(r.fileEntry.packedSize));
      char first;
      ASSERT_EQ(r.read(&first, 1), 1);
      EXPECT_EQ(first, names[files - 1][0] == 'o' ? 'f' : 't');
    }
    r.skipToNext();
  }
  EXPECT_EQ(files, 2);
  EXPECT_EQ(r.lastKind, KindEnd);
  EXPECT_EQ(host->passwordAsks, 1);
  EXPECT_TRUE(errors().empty());
}

// An encrypted end block that allows it is accepted when its stored chunk ends in seven
// zero bytes, although its check fails; without the flag that is a wrong password.
TEST_F(ReaderTest, EncryptedEndBlockWithZeroTail) {
  for (bool zeroTail : {true, false}) {
    SCOPED_TRACE(zeroTail);
    clearLog();
    resetErrors();
    ArchiveWriter w;
    w.setHeaderPassword("pw");
    w.addFile(fileEntry("f", "x"));
    // A header of 19 bytes takes two cipher units; zeroing the stored tail garbles only
    // the second one, so the kind and flags still decrypt.
    w.addRawBlock(KindEnd, zeroTail ? EndZeroTailAllowed : 0, std::vector<u8>(12, 0));
    std::vector<u8> bytes = w.bytes();
    std::fill(bytes.end() - EndZeroTailSize, bytes.end(), 0);
    host->password = "pw";
    ArchiveReader r;
    ASSERT_TRUE(openForExtraction(r, save(bytes)));
    ASSERT_GT(r.readBlock(), 0);
    r.skipToNext();
    if (zeroTail) {
      ASSERT_GT(r.readBlock(), 0);
      EXPECT_EQ(r.lastKind, KindEnd);
      EXPECT_TRUE(errors().empty());
    } else {
      EXPECT_EQ(r.readBlock(), 0);
      EXPECT_EQ(errors().size(), 1u);
      EXPECT_EQ(exitCode(), ExitCorrupt);
    }
  }
}

}  // namespace
}  // namespace vuk
