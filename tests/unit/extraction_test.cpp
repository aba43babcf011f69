// The extraction driver and output files, through the scripted test host: the outcome of
// every kind of entry (selected file and folder, skipped names, existing files with each
// replace answer, creation failures, unknown methods, devices, CRC and header damage,
// truncation, volume labels) and hostile names, on archives made by the writer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "archive/disk_file.h"
#include "archive/format.h"
#include "crypto/crc32.h"
#include "extract/extraction.h"
#include "extract/output_files.h"
#include "harness/archive_fixture.h"
#include "harness/damaged_blocks.h"
#include "pack/archive_writer.h"
#include "platform/platform.h"
#include "support/errors.h"
#include "support/file_stamp.h"
#include "support/text.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vuk {
namespace {

using testing::addDamaged;
using testing::HeaderDamage;
using testing::wrongDataCrc;
using testing::bytesOf;
using testing::fileEntry;
using testing::folderEntry;
using testing::splitPart;

class Extraction : public testing::DestinationFixture {
 protected:
  std::string archivePath() const { return scratch.file("test.vuk"); }

  // Saves the archive and extracts it with the mask; returns the exit code.
  int extract(ArchiveWriter& writer, const char* mask = "*", const char* command = "X") {
    writer.save(archivePath());
    ExtractOptions options;
    copyText(options.command, command);
    return extractWith(options, archivePath(), mask);
  }
  bool started(const std::string& name) const {
    for (const std::string& s : host->fileStarts)
      if (s == name) return true;
    return false;
  }
};

u64 writeTimeOf(const std::string& name) {
  os::FoundItem item;
  os::SearchHandle s = os::findFirst(name.c_str(), nullptr, item);
  if (s == os::InvalidSearch) return 0;
  os::findClose(s);
  return item.writeTime;
}

u64 fileTimeOfDos(u32 dosTime) {
  FileStamp stamp;
  stampFromDos(stamp, dosTime);
  u64 t = 0;
  stampToFileTime(stamp, t);
  return t;
}

TEST_F(Extraction, FolderAndFileWithTimes) {
  ArchiveWriter w;
  WriterEntry folder = folderEntry("docs");
  folder.dosTime = 0x4A2B5C3D;
  w.addFile(folder);
  WriterEntry file = fileEntry("other\\deep\\readme.txt", "hello");  // parents made on demand
  file.dosTime = 0x5A6B3C21;
  w.addFile(file);
  w.addFile(fileEntry("empty.txt", ""));
  w.addEnd();
  EXPECT_EQ(0, extract(w));
  EXPECT_EQ("hello", contents("other/deep/readme.txt"));
  EXPECT_EQ("", contents("empty.txt"));
  EXPECT_TRUE(isFolderAttributes(getAttributes("docs", nullptr)));
  EXPECT_EQ(fileTimeOfDos(0x5A6B3C21), writeTimeOf("other/deep/readme.txt"));
  EXPECT_EQ(fileTimeOfDos(0x4A2B5C3D), writeTimeOf("docs"));
  EXPECT_TRUE(started("docs"));
  EXPECT_TRUE(started("other\\deep\\readme.txt"));
  EXPECT_TRUE(host->errorLines().empty());
}

TEST_F(Extraction, ReservedNamesVersionsAndLabelsArePassedOver) {
  ArchiveWriter w;
  w.addFile(fileEntry("dir\\__VuK_setup.tmp", "reserved"));
  WriterEntry versioned = fileEntry("old.txt;2", "versioned");
  versioned.extraFlags = EntryHasVersionSuffix;
  w.addFile(versioned);
  WriterEntry label = fileEntry("LABEL", "");
  label.attributes = AttrVolumeLabel;
  w.addFile(label);
  w.addFile(fileEntry("kept.txt", "kept"));
  w.addEnd();
  EXPECT_EQ(0, extract(w));
  EXPECT_EQ("kept", contents("kept.txt"));
  EXPECT_FALSE(fileExists("dir/__VuK_setup.tmp"));
  EXPECT_FALSE(fileExists("old.txt;2"));
  EXPECT_FALSE(fileExists("LABEL"));
  EXPECT_EQ(std::vector<std::string>{"kept.txt"}, host->fileStarts);
}

TEST_F(Extraction, SolidArchiveDecodesSkippedEntries) {
  ArchiveWriter w(ArcSolid);
  w.addFile(fileEntry("__vuk_x", "skipped but read"));
  w.addFile(fileEntry("after.txt", "after"));
  w.addEnd();
  EXPECT_EQ(0, extract(w));
  EXPECT_TRUE(started("__vuk_x"));  // logged as skipped
  EXPECT_FALSE(fileExists("__vuk_x"));
  EXPECT_EQ("after", contents("after.txt"));
}

TEST_F(Extraction, ExistingFileAnswers) {
  struct Case {
    ReplaceAnswer answer;
    const char* expectFile;     // file whose contents is checked
    const char* expectData;
    const char* untouchedOld;   // contents the old file must still have, or null
  } cases[] = {
      {ReplaceYes, "readme.txt", "new", nullptr},
      {ReplaceNo, "readme.txt", "old", "old"},
      {ReplaceRename, "other.txt", "new", "old"},
      {ReplaceNone, "readme.txt", "old", "old"},  // no answer could be obtained: skipped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("answer ") + (c.answer != ReplaceNone ? char(c.answer) : '0'));
    os::deleteFile("other.txt", nullptr);
    os::deleteFile("second.txt", nullptr);
    setAttributes("readme.txt", nullptr, 0);
    ASSERT_TRUE(writeWholeFile("readme.txt", "old"));
    setAttributes("readme.txt", nullptr, u32{os::AttrReadOnly});  // read-only is replaced too
    host->reset();
    host->replaceAnswers = {c.answer};
    host->renameTo = "other.txt";
    resetErrors();
    ArchiveWriter w;
    w.addFile(fileEntry("readme.txt", "new"));
    w.addFile(fileEntry("second.txt", "2"));
    w.addEnd();
    EXPECT_EQ(0, extract(w));
    EXPECT_EQ(1, host->replaceAsks);
    EXPECT_EQ(c.expectData, contents(c.expectFile));
    if (c.untouchedOld != nullptr) EXPECT_EQ(c.untouchedOld, contents("readme.txt"));
    EXPECT_TRUE(host->errorLines().empty());
  }
  setAttributes("readme.txt", nullptr, 0);
}

TEST_F(Extraction, CancelInReplacePromptEndsTheRun) {
  ASSERT_TRUE(writeWholeFile("readme.txt", "old"));
  ArchiveWriter w;
  w.addFile(fileEntry("readme.txt", "new"));
  w.addEnd();
  EXPECT_EXIT(
      {
        TestHost::install().replaceAnswers = {ReplaceCancel};
        extract(w);
      },
      ::testing::ExitedWithCode(255), "");
  EXPECT_EQ("old", contents("readme.txt"));
}

TEST_F(Extraction, FileInTheWayOfAFolder) {
  ASSERT_TRUE(writeWholeFile("a", "file"));
  host->replaceAnswers = {ReplaceYes};
  ArchiveWriter w;
  w.addFile(folderEntry("a"));
  w.addFile(fileEntry("a\\in.txt", "in"));
  w.addEnd();
  EXPECT_EQ(0, extract(w));
  EXPECT_TRUE(isFolderAttributes(getAttributes("a", nullptr)));
  EXPECT_EQ("in", contents("a/in.txt"));

  // Answer No: the file stays and the folder cannot be made.
  ASSERT_TRUE(writeWholeFile("b", "file"));
  host->reset();
  resetErrors();
  ArchiveWriter w2;
  w2.addFile(folderEntry("b"));
  w2.addFile(fileEntry("c.txt", "c"));
  w2.addEnd();
  EXPECT_EQ(ExitCreate, extract(w2));
  EXPECT_TRUE(host->hasLine("Cannot create folder b"));
  EXPECT_EQ("file", contents("b"));
}

TEST_F(Extraction, CannotCreateGoesOnWithTheNextEntry) {
  ASSERT_TRUE(writeWholeFile("blocker", "x"));
  ArchiveWriter w;
  w.addFile(fileEntry("blocker\\inside.txt", "cannot"));
  w.addFile(fileEntry("fine.txt", "fine"));
  w.addEnd();
  EXPECT_EQ(ExitCreate, extract(w));
  EXPECT_TRUE(host->hasLine("Cannot create blocker\\inside.txt"));
  EXPECT_EQ("fine", contents("fine.txt"));
}

TEST_F(Extraction, UnknownMethodIsAWarning) {
  ArchiveWriter w;
  WriterEntry odd = fileEntry("odd.bin", "");
  odd.prepacked = true;
  odd.packed = bytesOf("not a stream");
  odd.method = MethodNormal;
  odd.version = 20;
  odd.unpackedSize = 5;
  w.addFile(odd);
  WriterEntry stored = fileEntry("old-stored.txt", "stored");
  stored.version = 15;  // stored entries of any version are copied
  w.addFile(stored);
  w.addEnd();
  EXPECT_EQ(ExitWarning, extract(w));
  EXPECT_TRUE(host->hasLine("Unknown method in odd.bin"));
  EXPECT_FALSE(fileExists("odd.bin"));
  EXPECT_EQ("stored", contents("old-stored.txt"));
}

TEST_F(Extraction, DamageIsReported) {
  struct Case {
    const char* what;
    HeaderDamage damage;
    int code;
    const char* line;
    bool fileKept;
  } cases[] = {
      {"data CRC", {false, true}, ExitCorrupt, "CRC failed in victim.txt", false},
      {"header check", {true}, ExitWarning, "The file \"victim.txt\" header is corrupt", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host->reset();
    resetErrors();
    os::deleteFile("victim.txt", nullptr);
    ArchiveWriter w;
    addDamaged(w, fileEntry("victim.txt", "payload"), c.damage);
    w.addFile(fileEntry("next.txt", "next"));
    w.addEnd();
    EXPECT_EQ(c.code, extract(w));
    EXPECT_TRUE(host->hasLine(c.line));
    EXPECT_EQ(c.fileKept, fileExists("victim.txt"));
    EXPECT_EQ("next", contents("next.txt"));
  }
}

TEST_F(Extraction, TruncatedArchive) {
  ArchiveWriter w;
  w.addFile(fileEntry("whole.txt", "whole"));
  w.addFile(fileEntry("cut.txt", std::string(1000, 'c')));
  w.truncate(w.bytes().size() - 500);
  EXPECT_EQ(ExitCorrupt, extract(w));
  EXPECT_EQ("whole", contents("whole.txt"));
  EXPECT_FALSE(fileExists("cut.txt"));
  EXPECT_TRUE(host->hasLine("CRC failed in cut.txt"));
  EXPECT_TRUE(host->hasLine("Unexpected end of archive"));
}

TEST_F(Extraction, NothingExtractedIsAWarning) {
  ArchiveWriter w;
  w.addFile(fileEntry("__vuk_only", "x"));
  w.addEnd();
  EXPECT_EQ(ExitWarning, extract(w));
  // A missing archive cannot be opened: the open error outranks the warning.
  std::unique_ptr<ExtractionRun> run(new ExtractionRun);
  resetErrors();
  host->reset();
  ExtractOptions missing;
  missing.fileMasks.addText("*", nullptr);
  missing.archiveNames.addText(scratch.file("missing.vuk").c_str(), nullptr);
  runExtraction(*run, missing);
  EXPECT_EQ(ExitOpen, exitCode());
  EXPECT_TRUE(host->hasLine("Cannot open"));
}

TEST_F(Extraction, AuthenticityEntryEndsTheArchive) {
  ArchiveWriter w;
  w.addFile(fileEntry("before.txt", "b"));
  WriterEntry av;
  av.name = ServiceAuthenticity;
  w.addService(av);
  w.addFile(fileEntry("after.txt", "a"));
  w.addEnd();
  EXPECT_EQ(0, extract(w));
  EXPECT_TRUE(fileExists("before.txt"));
  EXPECT_FALSE(fileExists("after.txt"));
}

TEST_F(Extraction, EncryptedEntriesAskOnce) {
  struct Case {
    const char* typed;   // empty: the prompt is cancelled
    int code;
    bool extracted;
  } cases[] = {{"right", 0, true}, {"wrong", ExitCorrupt, false}, {"", ExitWarning, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    host->reset();
    host->password = c.typed;
    resetErrors();
    os::deleteFile("one.txt", nullptr);
    os::deleteFile("two.txt", nullptr);
    ArchiveWriter w;
    for (const char* name : {"one.txt", "two.txt"}) {
      WriterEntry e = fileEntry(name, std::string("secret ") + name);
      e.extraFlags = EntryEncrypted;
      e.password = "right";
      w.addFile(e);
    }
    w.addEnd();
    EXPECT_EQ(c.code, extract(w));
    EXPECT_EQ(1, host->passwordAsks);
    EXPECT_EQ(c.extracted, fileExists("one.txt"));
    EXPECT_EQ(c.extracted, fileExists("two.txt"));
    if (c.extracted) EXPECT_EQ("secret two.txt", contents("two.txt"));
    if (c.code == ExitCorrupt) {
      EXPECT_TRUE(host->hasLine("CRC failed in the encrypted file one.txt (wrong password ?)"));
      EXPECT_TRUE(host->hasLine("CRC failed in the encrypted file two.txt (wrong password ?)"));
    }
  }
}

// A stored file split over three volumes, then a small file in the last one.
void writeVolumes(const ScratchFolder& scratch, const std::string& whole) {
  const char* names[] = {"arc.part1.vuk", "arc.part2.vuk", "arc.part3.vuk"};
  for (size_t i = 0; i < 3; ++i) {
    const bool last = i == 2;
    ArchiveWriter w(static_cast<u16>(ArcIsVolume | ArcNewNumbering));
    w.addFile(splitPart("split.bin", whole, i, 3));
    if (last) w.addFile(fileEntry("tail.txt", "tail"));
    w.addEnd(last ? 0 : EndMoreVolumes);
    w.save(scratch.file(names[i]));
  }
}

TEST_F(Extraction, SplitEntryFollowsItsVolumes) {
  std::string whole;
  for (int i = 0; i < 30000; ++i) whole.push_back(static_cast<char>(i * 7 + (i >> 8)));
  writeVolumes(scratch, whole);
  struct Case {
    const char* first;     // the volume the run starts with
    const char* missing;   // a volume deleted before the run, or null
    int code;
    bool split;            // split.bin is extracted
  } cases[] = {
      {"arc.part1.vuk", nullptr, 0, true},
      {"arc.part2.vuk", nullptr, ExitCorrupt, false},  // its data began in part 1
      {"arc.part1.vuk", "arc.part3.vuk", ExitCorrupt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + (c.missing ? " without part 3" : ""));
    writeVolumes(scratch, whole);
    if (c.missing != nullptr) os::deleteFile(scratch.file(c.missing).c_str(), nullptr);
    os::deleteFile("split.bin", nullptr);
    os::deleteFile("tail.txt", nullptr);
    host->reset();
    resetErrors();
    ExtractOptions options;
    options.fileMasks.addText("*", nullptr);
    options.archiveNames.addText(scratch.file(c.first).c_str(), nullptr);
    std::unique_ptr<ExtractionRun> run(new ExtractionRun);
    runExtraction(*run, options);
    EXPECT_EQ(c.code, exitCode());
    EXPECT_EQ(c.split, fileExists("split.bin"));
    if (c.split) EXPECT_EQ(whole, contents("split.bin"));
    if (c.missing == nullptr) EXPECT_EQ("tail", contents("tail.txt"));
    if (c.code == ExitCorrupt) EXPECT_TRUE(host->hasLine("CRC failed in split.bin"));
  }
  // The next volume is missing at a block boundary: a warning, and the archive ends.
  ArchiveWriter w(static_cast<u16>(ArcIsVolume | ArcNewNumbering));
  w.addFile(fileEntry("solo.txt", "solo"));
  w.addEnd(EndMoreVolumes);
  w.save(scratch.file("solo.part1.vuk"));
  host->reset();
  resetErrors();
  ExtractOptions options;
  options.fileMasks.addText("*", nullptr);
  options.archiveNames.addText(scratch.file("solo.part1.vuk").c_str(), nullptr);
  std::unique_ptr<ExtractionRun> run(new ExtractionRun);
  runExtraction(*run, options);
  EXPECT_EQ(ExitWarning, exitCode());
  EXPECT_EQ("solo", contents("solo.txt"));
}

TEST_F(Extraction, MasksSelectEntries) {
  ArchiveWriter w;
  w.addFile(fileEntry("src\\a.c", "a"));
  w.addFile(fileEntry("src\\b.h", "b"));
  w.addFile(fileEntry("doc\\c.c", "c"));
  w.addEnd();
  EXPECT_EQ(0, extract(w, "src\\*.c"));
  EXPECT_TRUE(fileExists("src/a.c"));
  EXPECT_FALSE(fileExists("src/b.h"));
  EXPECT_FALSE(fileExists("doc/c.c"));
}

TEST_F(Extraction, TestModeWritesNothing) {
  ArchiveWriter w;
  w.addFile(folderEntry("f"));
  w.addFile(fileEntry("f\\good.txt", "good"));
  addDamaged(w, fileEntry("bad.txt", "bad"), wrongDataCrc());
  w.addEnd();
  EXPECT_EQ(ExitCorrupt, extract(w, "*", "T"));
  EXPECT_TRUE(host->hasLine("CRC failed in bad.txt"));
  EXPECT_FALSE(fileExists("f"));
  EXPECT_FALSE(fileExists("bad.txt"));
}

TEST_F(Extraction, HostileNamesStayInside) {
  // Everything must land inside dest, which sits alone in the scratch folder.
  ArchiveWriter w;
  const char* names[] = {"..\\..\\evil1",        "C:\\evil2",   "\\\\server\\share\\evil3",
                         "\\\\?\\C:\\evil4",     "/etc/evil5",  "a\\..\\..\\evil6",
                         "ctl\x01\x1b[2Jname",   "..\\evil7\\..\\..\\evil8"};
  for (const char* n : names) w.addFile(fileEntry(n, "x"));
  w.addFile(folderEntry("x\\..\\.."));  // would be the folder above the destination
  WriterEntry wide = fileEntry("u", "wide");
  wide.wideName = u"..\\..\\wide\x0434";
  w.addFile(wide);
  w.addEnd();
  u32 parentAttributes = getAttributes(scratch.path().c_str(), nullptr);
  extract(w);
  for (const char* n : {"evil1", "evil2", "evil3", "evil4", "etc/evil5", "evil6", "evil8"})
    EXPECT_TRUE(fileExists(n)) << n;
  // The UTF-16 name is created as it is. Its narrow form is the ANSI one: UTF-8 on POSIX,
  // while a Windows code page may not hold the letter, so there it is looked up by its
  // UTF-16 name.
#if defined(_WIN32)
  EXPECT_TRUE(os::exists("wide?", u"wide\u0434"));
#else
  EXPECT_TRUE(fileExists("wide\xd0\xb4"));
  EXPECT_TRUE(fileExists("ctl\x01\x1b[2Jname"));  // POSIX names may hold control bytes
#endif
  // The scratch folder holds only the destination and the archive.
  const std::vector<FolderItem> beside = folderItems(scratch.path());
  for (const FolderItem& item : beside) EXPECT_TRUE(item.name == "dest" || item.name == "test.vuk") << item.name;
  EXPECT_EQ(2u, beside.size());
  EXPECT_EQ(parentAttributes, getAttributes(scratch.path().c_str(), nullptr));
}

// Every single-byte change of a small archive: each run ends with a message and an exit
// code (never a crash, a hang or a fatal stop) and writes nothing outside its folder.
TEST_F(Extraction, DamagedArchivesEndCleanly) {
  ArchiveWriter w;
  w.addFile(folderEntry("dir"));
  WriterEntry wide = fileEntry("dir\\a.txt", "alpha");
  wide.wideName = u"dir\\\x0430.txt";
  w.addFile(wide);
  w.addFile(fileEntry("b.bin", std::string(40, 'b')));
  w.addEnd();
  const std::vector<u8> good = w.bytes();
  EXPECT_EXIT(
      {
        TestHost& h = TestHost::install();
        for (size_t i = 0; i < good.size(); ++i) {
          for (u8 flip : {u8(0x01), u8(0x80), u8(0xFF)}) {
            std::vector<u8> bad = good;
            bad[i] ^= flip;
            std::string name = scratch.file("bad.vuk");
            writeWholeFile(name, std::string(bad.begin(), bad.end()));
            std::string folder = dest + "/" + std::to_string(i) + "_" + std::to_string(flip);
            os::createFolder(folder.c_str(), nullptr);
            os::setCurrentFolder(folder.c_str());
            h.reset();
            h.password = "x";  // encrypted-looking headers get a (wrong) password
            resetErrors();
            ExtractOptions options;
            options.fileMasks.addText("*", nullptr);
            options.archiveNames.addText(name.c_str(), nullptr);
            std::unique_ptr<ExtractionRun> run(new ExtractionRun);
            runExtraction(*run, options);
          }
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  // Only the destination (with its per-run folders) and the archives are beside it.
  for (const FolderItem& item : folderItems(scratch.path()))
    EXPECT_TRUE(item.name == "dest" || item.name == "bad.vuk") << item.name;
}

#if !defined(_WIN32)
// A pipe in the way is replaced like any file (unlinked, then created): extraction never
// writes into it, and the run does not end.
TEST_F(Extraction, PipeInTheWayIsReplaced) {
  ASSERT_EQ(0, mkfifo("pipe", 0600));
  ArchiveWriter w;
  w.addFile(fileEntry("pipe", "data"));
  w.addEnd();
  host->replaceAnswers = {ReplaceYes};
  EXPECT_EQ(0, extract(w));
  struct stat st;
  ASSERT_EQ(0, lstat("pipe", &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ("data", contents("pipe"));
}

// Links left in the destination before the run are never followed: a dangling link to
// a new file, a link to a folder outside holding a read-only file (replace answered Yes
// for all), a folder entry on such a link. Each is refused with its own message and
// exit code 9; the other entries go on.
TEST_F(Extraction, LinksInTheDestinationAreNotFollowed) {
  const std::string victim = scratch.file("victim");
  ASSERT_TRUE(os::createFolder(victim.c_str(), nullptr) == os::FolderCreated);
  ASSERT_TRUE(writeWholeFile(victim + "/b.txt", "precious"));
  ASSERT_EQ(0, chmod((victim + "/b.txt").c_str(), 0444));
  ASSERT_EQ(0, symlink(victim.c_str(), "sub"));
  ASSERT_EQ(0, symlink(scratch.file("elsewhere").c_str(), "a.txt"));
  ASSERT_EQ(0, symlink(victim.c_str(), "linked"));
  ArchiveWriter w;
  w.addFile(fileEntry("a.txt", "dangling"));
  w.addFile(fileEntry("sub\\b.txt", "overwritten"));
  w.addFile(fileEntry("sub\\new\\c.txt", "planted"));
  WriterEntry folder = folderEntry("linked");
  folder.attributes = AttrDirectory | os::AttrReadOnly;
  w.addFile(folder);
  w.addFile(fileEntry("ok.txt", "fine"));
  w.addEnd();
  host->replaceAnswers = {ReplaceYes, ReplaceYes, ReplaceYes, ReplaceYes};
  EXPECT_EQ(ExitCreate, extract(w));
  EXPECT_FALSE(fileExists(scratch.file("elsewhere")));
  EXPECT_FALSE(fileExists(victim + "/new"));
  std::string kept;
  EXPECT_TRUE(readWholeFile(victim + "/b.txt", kept));
  EXPECT_EQ("precious", kept);
  struct stat st;
  ASSERT_EQ(0, stat((victim + "/b.txt").c_str(), &st));
  EXPECT_EQ(0444u, st.st_mode & 07777u);
  ASSERT_EQ(0, lstat("sub", &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ("fine", contents("ok.txt"));
  int refused = 0;
  for (const std::string& line : errors())
    if (line.find("a link in the destination") != std::string::npos) ++refused;
  EXPECT_EQ(4, refused);
}
#endif

// A file that has another name (a hard link) is replaced by a new file, not cut in
// place: the other name keeps its data.
TEST_F(Extraction, HardLinkedFileKeepsItsOtherName) {
  const std::string other = scratch.file("other.txt");
  ASSERT_TRUE(writeWholeFile(other, "shared"));
#if defined(_WIN32)
  ASSERT_TRUE(CreateHardLinkA("h.txt", other.c_str(), nullptr));
#else
  ASSERT_EQ(0, link(other.c_str(), "h.txt"));
#endif
  ArchiveWriter w;
  w.addFile(fileEntry("h.txt", "new data"));
  w.addEnd();
  host->replaceAnswers = {ReplaceYes};
  EXPECT_EQ(0, extract(w));
  EXPECT_EQ("new data", contents("h.txt"));
  std::string kept;
  EXPECT_TRUE(readWholeFile(other, kept));
  EXPECT_EQ("shared", kept);
}

// A colon would add a stream to an existing file (without the replace question) or forge
// the download zone; a device name would open the device. Both are repaired before any
// file call, in the narrow and the UTF-16 name alike.
TEST_F(Extraction, ColonsAndDeviceNamesAreRepaired) {
  ASSERT_TRUE(writeWholeFile("report.docx", "mine"));
  ArchiveWriter w;
  w.addFile(fileEntry("report.docx:data", "stream"));
  w.addFile(fileEntry("setup.exe:Zone.Identifier", "[ZoneTransfer]"));
  w.addFile(fileEntry("CON", "1"));
  w.addFile(fileEntry("d\\nul.txt", "2"));
  w.addFile(fileEntry("Com1 .log", "3"));
  WriterEntry wide = fileEntry("w.txt", "4");
  wide.wideName = u"w\x0434.txt:hidden";
  w.addFile(wide);
  w.addEnd();
  EXPECT_EQ(0, extract(w));
  EXPECT_EQ("mine", contents("report.docx"));
  EXPECT_EQ("stream", contents("report.docx_data"));
  EXPECT_EQ("[ZoneTransfer]", contents("setup.exe_Zone.Identifier"));
  EXPECT_EQ("1", contents("_CON"));
  EXPECT_EQ("2", contents("d/_nul.txt"));
  EXPECT_EQ("3", contents("_Com1 .log"));
#if defined(_WIN32)
  EXPECT_TRUE(os::exists("w?.txt_hidden", u"w\u0434.txt_hidden"));
#else
  EXPECT_EQ("4", contents("w\xd0\xb4.txt_hidden"));
#endif
  EXPECT_TRUE(host->errorLines().empty());
}

// "." and "x\.." name the destination itself: such entries are passed over. A folder
// that was there before the run keeps its attributes and time; a folder the run made
// (also one made along the path of an earlier file) takes the entry's.
TEST_F(Extraction, FoldersBeforeTheRunKeepTheirAttributesAndTime) {
  ASSERT_TRUE(os::createFolder("old", nullptr) == os::FolderCreated);
  const u64 oldTime = writeTimeOf("old");
  const u32 destAttributes = getAttributes(dest.c_str(), nullptr);
  ArchiveWriter w;
  w.addFile(fileEntry("made\\f.txt", "f"));
  for (const char* name : {".", "x\\..", "old", "made"}) {
    WriterEntry folder = folderEntry(name);
    folder.dosTime = 0x4A2B5C3D;
    w.addFile(folder);
  }
  w.addEnd();
  EXPECT_EQ(0, extract(w));
  EXPECT_NE(fileTimeOfDos(0x4A2B5C3D), writeTimeOf(dest));  // it changes: "made" is new
  EXPECT_EQ(destAttributes, getAttributes(dest.c_str(), nullptr));
  EXPECT_EQ(oldTime, writeTimeOf("old"));
  EXPECT_EQ(fileTimeOfDos(0x4A2B5C3D), writeTimeOf("made"));
  EXPECT_FALSE(started("."));
  EXPECT_TRUE(host->errorLines().empty());
}

TEST(OutputFiles, MakePathAndCreateOutput) {
  ScratchFolder scratch;
  TestHost::install();
  std::string base = scratch.path() + "\\";
  std::string deep = base + "a\\b\\c.txt";
  makePath(deep.c_str(), nullptr, true);
  EXPECT_TRUE(isFolderAttributes(getAttributes((base + "a\\b").c_str(), nullptr)));
  EXPECT_FALSE(fileExists(deep.c_str(), nullptr));

  // createOutput makes missing folders itself, and a UTF-16 name is the one used.
  char name[PathCapacity];
  copyText(name, (base + "x\\y\\z.txt").c_str());
  DiskFile file;
  bool skipped = true;
  EXPECT_TRUE(createOutput(&file, name, 0, 0, &skipped, nullptr));
  EXPECT_FALSE(skipped);
  file.close();
  EXPECT_TRUE(fileExists(name, nullptr));

  // Rename to a name with a folder part: relative to the current folder, folder made.
  char saved[PathCapacity];
  os::currentFolder(saved, sizeof saved);
  ASSERT_TRUE(os::setCurrentFolder(scratch.path().c_str()));
  ASSERT_TRUE(writeWholeFile("docs_readme", "old"));
  TestHost& host = TestHost::install();
  host.replaceAnswers = {ReplaceRename};
  host.renameTo = "new\\other.txt";
  char renamed[PathCapacity] = "docs_readme";
  DiskFile second;
  EXPECT_TRUE(createOutput(&second, renamed, 0, 0, nullptr, nullptr));
  EXPECT_STREQ("new\\other.txt", renamed);
  second.close();
  EXPECT_TRUE(fileExists("new/other.txt"));
  os::setCurrentFolder(saved);
}

}  // namespace
}  // namespace vuk
