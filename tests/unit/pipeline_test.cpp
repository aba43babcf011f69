// DataPipeline and service-data decoding: reading an entry's packed bytes, writing to
// memory, a file or nowhere, the CRC registers, progress, and the failures of
// unpackServiceData.
#include <cstring>

#include "archive/archive_reader.h"
#include "crypto/crc32.h"
#include "decode/data_pipeline.h"
#include "decode/service_data.h"
#include "decode/filter_schedule.h"
#include "harness/archive_fixture.h"
#include "harness/damaged_blocks.h"
#include "lz_stream_builder.h"
#include "pack/filter_programs.h"
#include "pack/vm_code_writer.h"

namespace vuk {
namespace {

using testing::addDamaged;
using testing::HeaderDamage;
using testing::wrongDataCrc;
using testing::ArchiveFixture;
using testing::bytesOf;
using testing::fileEntry;

class PipelineTest : public ArchiveFixture {
 protected:
  // Opens an archive holding one stored file entry with `data` and positions the reader
  // at its data area, the pipeline set up as extraction sets it up.
  void openEntry(const std::string& data, u16 flags = 0) {
    ArchiveWriter w;
    WriterEntry e = fileEntry("f", data);
    e.extraFlags = flags;
    w.addFile(e);
    w.addEnd();
    ASSERT_TRUE(reader.openArchive(save(w).c_str(), nullptr));
    ASSERT_GT(reader.readBlock(), 0);
    pipeline.beginArchive(static_cast<u64>(reader.length()));
    pipeline.beginEntry(reader, reader.fileEntry, reader.fileEntry.packedSize, "",
                        Unpacked::Write);
  }

  ArchiveReader reader;
  DataPipeline pipeline;
};

// Records the `done` figure of every progress call.
std::vector<u64> progressDone;
void recordProgress(u64, u64 done, u64, u64) { progressDone.push_back(done); }

TEST_F(PipelineTest, ReadsExactlyTheEntrysPackedBytes) {
  const std::string data(100000, 'd');
  openEntry(data);
  Host recording = vuk::host();
  recording.showProgress = recordProgress;
  setHost(&recording);
  progressDone.clear();
  std::vector<u8> buffer(32768);
  size_t total = 0;
  int n;
  while ((n = pipeline.readPacked(buffer.data(), static_cast<int>(buffer.size()))) > 0) {
    EXPECT_EQ(std::memcmp(buffer.data(), data.data() + total, static_cast<size_t>(n)), 0);
    total += static_cast<size_t>(n);
  }
  EXPECT_EQ(n, 0);
  EXPECT_EQ(total, data.size());
  EXPECT_EQ(pipeline.packedRead(), data.size());
  EXPECT_EQ(pipeline.packedLeft(), 0u);
  // The packed CRC is only kept for entries that continue in the next volume.
  EXPECT_EQ(pipeline.packedCrc(), crc32Of(nullptr, 0));
  // Progress: the entry's header offset plus what was read, after every read.
  ASSERT_EQ(progressDone.size(), 5u);  // four full reads and the one that found the end
  EXPECT_EQ(progressDone[0], static_cast<u64>(reader.blockStart) + 32768);
  EXPECT_EQ(progressDone.back(), static_cast<u64>(reader.blockStart) + data.size());
  TestHost::install();
}

TEST_F(PipelineTest, WritesToMemoryFileOrNowhereAndKeepsTheCrc) {
  const std::string data = "The quick brown fox jumps over the lazy dog";
  for (int mode = 0; mode < 4; mode++) {
    SCOPED_TRACE(mode);  // 0 memory, 1 memory too small, 2 file, 3 test only
    pipeline.beginEntry(reader, reader.fileEntry, 0, "",
                        mode == 3 ? Unpacked::Check : Unpacked::Write);
    std::vector<u8> memory(mode == 1 ? 10 : 64, 0xAA);
    DiskFile out;
    const std::string outPath = scratch.file("out" + std::to_string(mode));
    ASSERT_TRUE(out.create(outPath.c_str(), nullptr));
    pipeline.setOutput(&out);  // a memory block, when also given, takes the bytes
    if (mode <= 1) pipeline.setOutput(memory.data(), static_cast<u32>(memory.size()));
    pipeline.writeUnpacked(reinterpret_cast<const u8*>(data.data()), 20);
    pipeline.writeUnpacked(reinterpret_cast<const u8*>(data.data()) + 20, data.size() - 20);
    EXPECT_EQ(pipeline.dataCrc(), crc32Of(data.data(), data.size()));
    EXPECT_EQ(pipeline.unpackedWritten(), data.size());
    const i64 fileLength = out.length();
    out.close();
    EXPECT_EQ(fileLength, mode == 2 ? static_cast<i64>(data.size()) : 0);
    if (mode == 0) EXPECT_EQ(std::memcmp(memory.data(), data.data(), data.size()), 0);
    if (mode == 1) EXPECT_EQ(memory, std::vector<u8>(10, 0xAA));  // nothing fitted whole
  }
  pipeline.beginEntry(reader, reader.fileEntry, 0, "", Unpacked::Discard);
  pipeline.writeUnpacked(reinterpret_cast<const u8*>(data.data()), data.size());
  EXPECT_EQ(pipeline.dataCrc(), crc32Of(nullptr, 0));  // no CRC kept
}

TEST_F(PipelineTest, CopyStoredWritesAtMostTheExpectedSize) {
  const std::string data(150000, 's');
  openEntry(data);
  std::vector<u8> memory(data.size());
  pipeline.setOutput(memory.data(), static_cast<u32>(memory.size()));
  pipeline.copyStored(data.size() - 1000);
  EXPECT_EQ(pipeline.packedLeft(), 0u);  // the packed data is read to its end
  EXPECT_EQ(pipeline.unpackedWritten(), data.size() - 1000);
}

// An encrypted stored entry whose size is not a multiple of 16: the last read decrypts
// a whole unit and only the entry's own bytes are written.
TEST_F(PipelineTest, EncryptedStoredEntry) {
  const std::string data(70000 + 5, 'e');
  ArchiveWriter w;
  WriterEntry e = fileEntry("secret", data);
  e.password = "geheim";
  std::memcpy(e.salt, "12345678", 8);
  w.addFile(e);
  w.addEnd();
  ASSERT_TRUE(reader.openArchive(save(w).c_str(), nullptr));
  ASSERT_GT(reader.readBlock(), 0);
  const EntryRecord& entry = reader.fileEntry;
  ASSERT_TRUE(entry.has(EntryEncrypted));
  EXPECT_EQ(entry.packedSize, (data.size() + 15) / 16 * 16);
  std::vector<u8> memory(data.size());
  for (const char* password : {"geheim", "wrong"}) {
    SCOPED_TRACE(password);
    reader.seek(reader.nextBlock - static_cast<i64>(entry.packedSize));
    pipeline.beginEntry(reader, entry, entry.packedSize, password, Unpacked::Write);
    pipeline.setOutput(memory.data(), static_cast<u32>(memory.size()));
    pipeline.copyStored(entry.unpackedSize);
    EXPECT_EQ(pipeline.unpackedWritten(), data.size());
    EXPECT_EQ(pipeline.dataCrc() == entry.dataCrc, password[0] == 'g');
  }
}

TEST_F(PipelineTest, ReadFailures) {
  // No archive attached, or its file closed.
  std::vector<u8> buffer(64);
  EXPECT_EQ(pipeline.readPacked(buffer.data(), 64), -1);
  // An entry that continues in a next volume that cannot be reached.
  openEntry("part one", EntryContinuesInNext);
  EXPECT_EQ(pipeline.readPacked(buffer.data(), 64), -1);
  EXPECT_TRUE(pipeline.volumeSwitchFailed());
  EXPECT_EQ(pipeline.packedCrc(), crc32Of("part one", 8));  // kept over the bytes as stored
}

// ------------------------------------------------------------------ service data

class ServiceDataTest : public ArchiveFixture {
 protected:
  // Writes one service entry and leaves the reader at its data area.
  void openService(const WriterEntry& e, const HeaderDamage& damage = {}) {
    ArchiveWriter w;
    addDamaged(w, e, damage, KindServiceEntry);
    w.addEnd();
    ASSERT_TRUE(reader.openOrReport(save(w).c_str(), nullptr));
    ASSERT_TRUE(reader.checkArchive(true));
    ASSERT_GT(reader.findKind(KindServiceEntry), 0);
  }
  ArchiveReader reader;
};

TEST_F(ServiceDataTest, StoredDataIntoMemoryAndFile) {
  openService(fileEntry("ACL", "security bytes"));
  GrowArray<u8> array;
  ASSERT_TRUE(unpackServiceData(reader, &array, nullptr));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(array.data()), array.count()), "security bytes");

  reader.seek(reader.nextBlock - static_cast<i64>(reader.serviceEntry.packedSize));
  DiskFile out;
  const std::string outPath = scratch.file("stream");
  ASSERT_TRUE(out.create(outPath.c_str(), nullptr));
  ASSERT_TRUE(unpackServiceData(reader, nullptr, &out));
  EXPECT_EQ(out.length(), 14);
  out.close();
  EXPECT_EQ(exitCode(), 0);
}

TEST_F(ServiceDataTest, Failures) {
  struct Case {
    const char* what;
    WriterEntry entry;
    HeaderDamage damage;
    bool ok;
    int code;
    bool arrayKept;
  };
  WriterEntry empty = fileEntry("STM", "");
  WriterEntry badMethod = fileEntry("STM", "data");
  badMethod.prepacked = true;
  badMethod.packed = bytesOf("data");
  badMethod.method = 0x36;
  WriterEntry newer = fileEntry("STM", "data");
  newer.version = 36;
  WriterEntry encrypted = fileEntry("STM", "data");
  encrypted.extraFlags = EntryEncrypted;
  const WriterEntry data = fileEntry("STM", "data");
  const Case cases[] = {
      {"nothing packed", empty, {}, true, 0, true},
      {"data CRC", data, wrongDataCrc(), false, ExitCorrupt, false},
      {"unknown method", badMethod, {}, false, 0, true},
      {"newer version", newer, {}, false, 0, true},
      {"encrypted without a password", encrypted, {}, false, 0, true},
      {"damaged header", data, {true}, false, ExitCorrupt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetErrors();
    reader.close();
    openService(c.entry, c.damage);
    if (c.damage.wrongCheck) resetErrors();  // the reader's own warning is not ours
    GrowArray<u8> array;
    array.push(42);
    EXPECT_EQ(unpackServiceData(reader, &array, nullptr), c.ok);
    EXPECT_EQ(exitCode(), c.code);
    EXPECT_EQ(array.count() == 1 && array[0] == 42, c.arrayKept);
  }
}

// A stored comment that states 4 GiB: its 16 bytes come back, held in an array of about
// that size (a 32-bit process could not allocate what is stated).
TEST_F(ServiceDataTest, StoredDataStatingHugeSizeTakesOnlyItsBytes) {
  const std::string text = "Path=x\nSilent=1\n";
  WriterEntry e;
  e.name = "CMT";
  e.prepacked = true;
  e.packed = bytesOf(text);
  e.unpackedSize = 0xFFFFFFFFu;
  e.highSizes = true;  // without them this size means "unknown"
  e.dataCrc = crc32Of(text.data(), text.size());
  openService(e);
  GrowArray<u8> array;
  ASSERT_TRUE(unpackServiceData(reader, &array, nullptr));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(array.data()), array.count()), text);
  EXPECT_LE(array.capacity(), 1024u);
}

// A comment packed with the LZ method goes through a decoder of its own.
TEST_F(ServiceDataTest, CompressedComment) {
  LzStreamBuilder lz;
  lz.tables();
  for (char c : std::string("Text=ab")) lz.literal(static_cast<u8>(c));
  lz.newDistance(12, 2);  // "abababababab"
  lz.endEntry(false);
  const std::string text(lz.expect.begin(), lz.expect.end());
  WriterEntry e;
  e.name = "CMT";
  e.prepacked = true;
  e.packed = lz.takeEntry();
  e.method = MethodNormal;
  e.unpackedSize = text.size();
  e.dataCrc = crc32Of(text.data(), text.size());
  ArchiveWriter w;
  w.addService(e);
  w.addEnd();
  ArchiveReader r;
  ASSERT_TRUE(r.openArchive(save(w).c_str(), nullptr));
  GrowArray<u8> comment;
  ASSERT_TRUE(readComment(r, comment));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(comment.data()), comment.count()), text);
  EXPECT_EQ(text, "Text=ababababababab");
}

// Every compressed service entry gets a decoder of its own, but its filter programs draw on
// one allowance for the archive: otherwise each of a thousand entries with looping programs
// would start with a full one. The entry's program counts down for 20 million instructions,
// then marks its block: three runs fit into a fresh decoder's allowance, a fourth does not.
TEST_F(ServiceDataTest, FilterProgramsOfServiceEntriesShareOneAllowance) {
  VmAssembler as;
  const int loop = as.newLabel();
  as.emit(OpMov, VmArg::r(0), VmArg::imm(10000000));
  as.bind(loop);
  as.emit(OpDec, VmArg::r(0));
  as.emit(OpJnz, VmArg::to(loop));
  as.emitByte(OpMov, VmArg::abs(0), VmArg::imm(0x55));
  FilterUse use;
  use.code = as.finish();
  use.start = 0;
  use.length = 1;
  LzStreamBuilder lz;
  lz.tables();
  lz.w.putBits(lz::SymFilter, 9);
  for (u8 c : FilterRecordWriter().record(use)) lz.w.putBits(c, 8);
  lz.literal(1);
  lz.endEntry(false);
  const u8 marked = 0x55;
  WriterEntry e;
  e.name = "STM";
  e.prepacked = true;
  e.packed = lz.takeEntry();
  e.method = MethodNormal;
  e.unpackedSize = 1;
  e.dataCrc = crc32Of(&marked, 1);
  openService(e);
  for (int run = 0; run < 4; run++) {
    SCOPED_TRACE(run);
    reader.seek(reader.nextBlock - static_cast<i64>(reader.serviceEntry.packedSize));
    GrowArray<u8> array;
    EXPECT_EQ(unpackServiceData(reader, &array, nullptr), run < 3);
  }
  EXPECT_LT(reader.serviceFilterCarry, -static_cast<i64>(FilterBaseAllowance) + 100);
}

TEST_F(ServiceDataTest, EncryptedCommentNeedsThePassword) {
  WriterEntry e = fileEntry("CMT", "Title=Secret");
  e.password = "pw";
  openService(e);
  GrowArray<u8> array;
  EXPECT_FALSE(unpackServiceData(reader, &array, nullptr));  // no password given
  std::strcpy(reader.passwordField(), "pw");
  reader.seek(reader.nextBlock - static_cast<i64>(reader.serviceEntry.packedSize));
  ASSERT_TRUE(unpackServiceData(reader, &array, nullptr));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(array.data()), array.count()), "Title=Secret");
}

}  // namespace
}  // namespace vuk
