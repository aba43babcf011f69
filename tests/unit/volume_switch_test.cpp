// The volume switch: a stored entry split over three volumes read through the pipeline
// (packed CRC of each part, continuation found in the next file), the extraction path at
// an end block, the extension-number fallback, the next-volume prompt and its cancel, and
// a next file that is not an archive.
#include <cstring>

#include "archive/archive_reader.h"
#include "decode/data_pipeline.h"
#include "decode/volume_switch.h"
#include "harness/archive_fixture.h"

namespace vuk {
namespace {

using testing::ArchiveFixture;
using testing::bytesOf;
using testing::splitPart;

std::vector<u8> sampleData(size_t n) {
  std::vector<u8> v(n);
  for (size_t i = 0; i < n; i++) v[i] = u8(i * 31 + (i >> 7));
  return v;
}

class VolumeSwitchTest : public ArchiveFixture {
 protected:
  // Writes `whole` split into `parts` volumes named names[i]; every part but the last
  // continues in the next volume and ends its volume with an end block "more volumes".
  // badPart: the part whose packed CRC is stored wrong (-1: none).
  void writeSet(const std::vector<u8>& whole, const std::vector<std::string>& names,
                u16 archiveFlags, int badPart = -1) {
    const size_t parts = names.size();
    for (size_t i = 0; i < parts; i++) {
      ArchiveWriter w(static_cast<u16>(ArcIsVolume | archiveFlags));
      WriterEntry e = splitPart("big.bin", std::string(whole.begin(), whole.end()), i, parts);
      if (int(i) == badPart) e.dataCrc ^= 1;
      w.addFile(e);
      w.addEnd(i + 1 == parts ? 0 : EndMoreVolumes);
      save(w, names[i]);
    }
  }

  // Opens the first volume and reads the whole entry through the pipeline; lastRead is
  // the result of the read that ended it (0: the end of the data).
  std::vector<u8> readEntry(const std::string& firstName) {
    EXPECT_TRUE(reader.openArchive(scratch.file(firstName).c_str(), nullptr));
    EXPECT_GT(reader.readBlock(), 0);
    pipeline.beginRun(RunKind::Extract, true);
    pipeline.beginArchive(static_cast<u64>(reader.length()));
    pipeline.beginEntry(reader, reader.fileEntry, reader.fileEntry.packedSize, "",
                        Unpacked::Write);
    std::vector<u8> out;
    std::vector<u8> buffer(4096);
    int n;
    while ((n = pipeline.readPacked(buffer.data(), int(buffer.size()))) > 0) {
      out.insert(out.end(), buffer.begin(), buffer.begin() + n);
      pipeline.writeUnpacked(buffer.data(), size_t(n));  // a stored entry: as read
    }
    lastRead = n;
    return out;
  }

  ArchiveReader reader;
  DataPipeline pipeline;
  int lastRead = 0;
};

TEST_F(VolumeSwitchTest, SplitEntryIsReadAcrossThreeVolumes) {
  const std::vector<u8> whole = sampleData(30001);  // parts do not end on read sizes
  writeSet(whole, {"arc.part1.vuk", "arc.part2.vuk", "arc.part3.vuk"}, ArcNewNumbering);
  EXPECT_EQ(readEntry("arc.part1.vuk"), whole);
  EXPECT_EQ(lastRead, 0);
  EXPECT_EQ(pipeline.dataCrc(), reader.fileEntry.dataCrc);
  EXPECT_FALSE(pipeline.volumeSwitchFailed());
  EXPECT_TRUE(errors().empty()) << errors()[0];
  EXPECT_TRUE(host->hasLine("Extracting from arc.part2.vuk"));
  EXPECT_TRUE(host->hasLine("Extracting from arc.part3.vuk"));
  EXPECT_TRUE(host->nextVolumes.empty());
  EXPECT_STREQ(reader.fileEntry.name, "big.bin");
}

TEST_F(VolumeSwitchTest, PackedCrcMismatchIsReportedAndReadingGoesOn) {
  const std::vector<u8> whole = sampleData(9000);
  writeSet(whole, {"arc.vuk", "arc.v00", "arc.v01"}, 0, 1);  // extension numbers
  EXPECT_EQ(readEntry("arc.vuk"), whole);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_NE(errors()[0].find("Packed data CRC failed in big.bin"), std::string::npos);
  EXPECT_EQ(exitCode(), ExitSuccess);  // the final check of the entry decides
}

TEST_F(VolumeSwitchTest, ExtensionNumberNameIsTriedBeforeAsking) {
  // The header claims part numbers, but the second volume carries an extension number.
  const std::vector<u8> whole = sampleData(5000);
  writeSet(whole, {"arc.part1.vuk", "arc.part1.v00"}, ArcNewNumbering);
  EXPECT_EQ(readEntry("arc.part1.vuk"), whole);
  EXPECT_TRUE(errors().empty());
}

TEST_F(VolumeSwitchTest, MissingVolumeIsAskedFor) {
  const std::vector<u8> whole = sampleData(5000);
  writeSet(whole, {"arc.part1.vuk", "moved.vuk"}, ArcNewNumbering);
  host->nextVolumes = {scratch.file("wrong.vuk"), scratch.file("moved.vuk")};
  EXPECT_EQ(readEntry("arc.part1.vuk"), whole);
  EXPECT_TRUE(host->nextVolumes.empty());
  EXPECT_TRUE(host->hasLine("Extracting from moved.vuk"));
}

TEST_F(VolumeSwitchTest, CancelLeavesTheReaderOnThePreviousVolume) {
  const std::vector<u8> whole = sampleData(5000);
  writeSet(whole, {"arc.part1.vuk", "gone.vuk"}, ArcNewNumbering);
  const std::string first = scratch.file("arc.part1.vuk");
  ASSERT_TRUE(reader.openArchive(first.c_str(), nullptr));
  ASSERT_GT(reader.readBlock(), 0);
  reader.skipToNext();
  ASSERT_GT(reader.readBlock(), 0);
  ASSERT_EQ(reader.lastKind, KindEnd);
  const i64 position = reader.tell();
  EXPECT_FALSE(switchVolume(reader, nullptr, RunKind::Extract));
  EXPECT_TRUE(reader.isOpen());
  EXPECT_EQ(std::string(reader.name()), first);
  EXPECT_EQ(reader.tell(), position);

  // Through the pipeline the failure ends the read.
  reader.close();
  std::vector<u8> out = readEntry("arc.part1.vuk");
  EXPECT_EQ(lastRead, -1);
  EXPECT_TRUE(pipeline.volumeSwitchFailed());
  EXPECT_TRUE(out.empty());  // the read that met the failure returns -1 as a whole
}

TEST_F(VolumeSwitchTest, EndBlockSwitchReadsTheFirstBlockOfTheNextVolume) {
  // Two volumes with whole entries: extraction switches at the end block.
  for (int i = 0; i < 2; i++) {
    ArchiveWriter w(ArcIsVolume | ArcNewNumbering);
    WriterEntry e;
    e.name = i == 0 ? "one.txt" : "two.txt";
    e.data = bytesOf(i == 0 ? "first" : "second");
    e.hostSystem = 3;  // attributes are normalised after the switch
    e.attributes = 0x81A4;
    w.addFile(e);
    w.addEnd(i == 0 ? EndMoreVolumes : 0);
    save(w, i == 0 ? "set.part1.vuk" : "set.part2.vuk");
  }
  ASSERT_TRUE(reader.openArchive(scratch.file("set.part1.vuk").c_str(), nullptr));
  while (reader.readBlock() > 0 && reader.lastKind != KindEnd) reader.skipToNext();
  ASSERT_TRUE(reader.endBlock.prefix.flags & EndMoreVolumes);
  ASSERT_TRUE(switchVolume(reader, nullptr, RunKind::Extract));
  EXPECT_EQ(reader.lastKind, KindFileEntry);
  EXPECT_STREQ(reader.fileEntry.name, "two.txt");
  EXPECT_EQ(reader.fileEntry.attributes, AttrArchive);
  EXPECT_EQ(reader.tell(), reader.nextBlock - i64(reader.fileEntry.packedSize));
  char data[6];
  ASSERT_EQ(reader.read(data, 6), 6);
  EXPECT_EQ(std::memcmp(data, "second", 6), 0);
}

TEST_F(VolumeSwitchTest, NextFileThatIsNotAnArchiveEndsTheRun) {
  const std::vector<u8> whole = sampleData(5000);
  writeSet(whole, {"arc.part1.vuk", "arc.part2.vuk"}, ArcNewNumbering);
  save(bytesOf("this is not an archive"), "arc.part2.vuk");
  EXPECT_EXIT(
      {
        TestHost::install();
        readEntry("arc.part1.vuk");
      },
      ::testing::ExitedWithCode(2), "unknown format or damaged");
}

}  // namespace
}  // namespace vuk
