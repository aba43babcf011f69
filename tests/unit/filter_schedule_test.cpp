// Filter scheduling: records and headers, blocks that wait for their bytes, chained runs,
// the bounds on output and on hostile record floods, and whole LZ streams that carry
// filters (window wrap, solid reuse by index, the full reset).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "decode/filter_schedule.h"
#include "decode/lz_decoder.h"
#include "decode/standard_filters.h"
#include "harness/memory_io.h"
#include "harness/random_bytes.h"
#include "lz_stream_builder.h"
#include "pack/filter_programs.h"
#include "pack/filter_transforms.h"
#include "pack/ppm_encoder.h"
#include "pack/vm_code_writer.h"

namespace vuk {
namespace {

using Bytes = std::vector<u8>;

Bytes randomBytes(size_t n, u32 seed) { return mtBytes(n, seed, 40); }

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// A window and the schedule, driven by hand.
struct Schedule {
  Bytes window = Bytes(lz::WindowSize);
  FilterSchedule fs;
  MemoryIo io;
  DecoderIo hooks = io.hooks();
  u32 windowPos = 0, writeBorder = 0;
  u64 written = 0, destSize = ~u64(0);

  void put(const Bytes& bytes) {
    for (u8 b : bytes) {
      window[windowPos] = b;
      windowPos = (windowPos + 1) & lz::WindowMask;
    }
  }
  bool add(const Bytes& record) {
    size_t at = 0;
    auto next = [&](bool, bool) -> int { return at < record.size() ? record[at++] : -1; };
    return fs.readFilterRecord(next, windowPos, writeBorder);
  }
  void writeOut() { fs.writeOut(window.data(), windowPos, writeBorder, written, destSize, hooks); }
};

FilterUse use(Bytes code, u32 start, u32 length, std::vector<std::pair<int, u32>> regs = {}) {
  FilterUse u;
  u.code = std::move(code);
  u.start = start;
  u.length = length;
  u.regs = std::move(regs);
  return u;
}

TEST(FilterSchedule, BlockNotYetDecodedWaitsAndEarlierBytesGoOut) {
  Bytes head = randomBytes(50, 1), data = randomBytes(100, 2), rest = randomBytes(10, 3);
  Bytes stored = deltaEncode(data.data(), 100, 2);
  FilterRecordWriter rw;
  Schedule s;
  ASSERT_TRUE(s.add(rw.record(use(standardFilterCode(FilterDelta), 50, 100, {{0, 2}}))));
  s.put(head);
  s.put(Bytes(stored.begin(), stored.begin() + 70));
  s.writeOut();
  EXPECT_EQ(s.io.output, head);
  EXPECT_EQ(s.writeBorder, 50u);
  s.put(Bytes(stored.begin() + 70, stored.end()));
  s.put(rest);
  s.writeOut();
  EXPECT_EQ(s.io.output, concat({head, data, rest}));
  EXPECT_EQ(s.written, 160u);
}

TEST(FilterSchedule, ChainedRunsFilterThePreviousOutputAndWriteOnlyTheResult) {
  Bytes data = randomBytes(3000, 4);
  for (size_t i = 0; i < data.size(); i += 37) data[i] = 0xE8;
  Bytes e8 = data;
  e8Encode(e8.data(), 3000, 0, false);
  Bytes stored = deltaEncode(e8.data(), 3000, 1);
  FilterRecordWriter rw;
  Schedule s;
  // The byte-code delta runs first, the native E8 on its output.
  ASSERT_TRUE(s.add(rw.record(use(deltaProgramCode(), 0, 3000, {{0, 1}}))));
  ASSERT_TRUE(s.add(rw.record(use(standardFilterCode(FilterE8), 0, 3000))));
  s.put(stored);
  s.writeOut();
  EXPECT_EQ(s.io.output, data);
  EXPECT_EQ(s.written, 3000u);
  // A second block reuses both stored filters by index, with no code in the records.
  EXPECT_EQ(rw.storedCount(), 2u);
  Bytes again = rw.record(use(deltaProgramCode(), 0, 3000, {{0, 1}}));
  EXPECT_LT(again.size(), 12u);
}

TEST(FilterSchedule, IndexZeroNumberZeroDropsEveryFilterFirst) {
  FilterRecordWriter rw;
  Schedule s;
  ASSERT_TRUE(s.add(rw.record(use(standardFilterCode(FilterDelta), 0, 10, {{0, 1}}))));
  ASSERT_TRUE(s.add(rw.record(use(standardFilterCode(FilterText), 20, 10))));
  ASSERT_EQ(s.fs.filters.count(), 2u);

  Bytes code = standardFilterCode(FilterE8);
  BitWriter w;
  putVmNumber(w, 0);  // index 0, number 0
  putVmNumber(w, 0);  // start
  putVmNumber(w, 8);  // length
  putVmNumber(w, static_cast<u32>(code.size()));
  for (u8 b : code) w.putByte(b);
  Bytes data = w.finish();
  Bytes record = {static_cast<u8>(FilterFlagIndex | FilterFlagLength | 7),
                  static_cast<u8>(data.size() >> 8), static_cast<u8>(data.size())};
  record.insert(record.end(), data.begin(), data.end());
  ASSERT_TRUE(s.add(record));
  ASSERT_EQ(s.fs.filters.count(), 1u);
  EXPECT_EQ(s.fs.filters[0]->program.commands[0].first.value, u32(FilterE8));
  size_t runs = 0;
  for (size_t i = 0; i < s.fs.pending.count(); i++) runs += s.fs.pending[i] != nullptr;
  EXPECT_EQ(runs, 1u);
}

TEST(FilterSchedule, BadRecordsFail) {
  // Numbers, except that a value above 0xFFFFFFF0 stands for the raw byte of its low bits.
  auto record = [](u8 first, std::initializer_list<u32> numbers) {
    BitWriter w;
    for (u32 n : numbers) {
      if (n > 0xFFFFFFF0u)
        w.putByte(static_cast<u8>(n & 0xF));
      else
        putVmNumber(w, n);
    }
    Bytes data = w.finish();
    Bytes r = {static_cast<u8>(first | 7), static_cast<u8>(data.size() >> 8),
               static_cast<u8>(data.size())};
    r.insert(r.end(), data.begin(), data.end());
    return r;
  };
  struct Case {
    const char* what;
    Bytes record;
  } cases[] = {
      {"index beyond the stored filters", record(FilterFlagIndex, {3, 0})},
      {"code size 0", record(0, {0, 0})},
      {"code size 64 KiB", record(0, {0, 0x10000})},
      {"global data 64 KiB", record(FilterFlagGlobal, {0, 1, 0xFFFFFFF5u, 0x10000})},
      // A program must lie inside its record.
      {"code stated longer than the record", record(0, {0, 0x8000})},
      {"code one byte longer than the record", record(0, {0, 3, 0xFFFFFFF1u, 0xFFFFFFF1u})},
  };
  for (const Case& c : cases) {
    Schedule s;
    EXPECT_FALSE(s.add(c.record)) << c.what;
  }
  Schedule s;
  EXPECT_FALSE(s.add(Bytes{0x05, 1, 2}));  // the record is cut short
}

TEST(FilterSchedule, GlobalDataIsKeptAsFarAsARunSeesIt) {
  // Records of the delta filter stating 0xFFFF bytes of global data and holding the first
  // few: a run copies 0x2000 bytes of global data into the machine, so no more is kept
  // (8,000 waiting runs once held 64 KiB each).
  FilterRecordWriter rw;
  Schedule s;
  ASSERT_TRUE(s.add(rw.record(use(standardFilterCode(FilterDelta), 0, 8))));
  BitWriter w;
  putVmNumber(w, 0);       // block start
  putVmNumber(w, 0xFFFF);  // global data size
  for (u8 b : {0x11, 0x22, 0x33}) w.putByte(b);
  Bytes data = w.finish();
  Bytes record = {static_cast<u8>(FilterFlagGlobal | 7), 0, static_cast<u8>(data.size())};
  record.insert(record.end(), data.begin(), data.end());
  for (int i = 0; i < 100; i++) ASSERT_TRUE(s.add(record));
  const GrowArray<u8>& global = s.fs.pending[100]->program.globalData;
  ASSERT_EQ(global.count(), size_t(VmGlobalSize));
  EXPECT_EQ(global[VmFixedGlobalSize], 0x11);
  EXPECT_EQ(global[VmFixedGlobalSize + 2], 0x33);
  EXPECT_EQ(global[VmGlobalSize - 1], 0);
  // The 101 runs still go through the window: the block comes out whole.
  s.put(Bytes(8, 1));
  s.writeOut();
  EXPECT_EQ(s.io.output.size(), 8u);
}

TEST(FilterSchedule, OutputNeverPassesTheEntrySize) {
  // A program that claims 4 KiB of output from a 16-byte block.
  VmAssembler as;
  as.emit(OpMov, VmArg::abs(VmGlobalAddr + VmBlockLengthOffset), VmArg::imm(0x1000));
  FilterRecordWriter rw;
  Schedule s;
  s.destSize = 20;
  ASSERT_TRUE(s.add(rw.record(use(as.finish(), 0, 16))));
  s.put(Bytes(16, 7));
  s.writeOut();
  EXPECT_EQ(s.io.output.size(), 20u);
  EXPECT_GT(s.written, s.destSize);  // so the decoder stops
}

TEST(FilterSchedule, RecordFloodsAreRefusedQuickly) {
  FilterRecordWriter rw;
  Schedule s;
  Bytes code = standardFilterCode(FilterE8);
  bool ok = true;
  int n = 0;
  for (; n < 20000 && ok; n++) ok = s.add(rw.record(use(code, 100, 16)));
  EXPECT_FALSE(ok);
  EXPECT_EQ(n, int(FilterMaxPending) + 1);

  FilterRecordWriter fresh;
  Schedule t;
  ok = true;
  for (n = 0; n < 2000 && ok; n++) {
    VmAssembler as;
    as.emit(OpMov, VmArg::r(0), VmArg::imm(u32(n)));
    ok = t.add(fresh.record(use(as.finish(), 0, 16)));
    t.writeOut();
  }
  EXPECT_FALSE(ok);
  EXPECT_EQ(t.fs.filters.count(), size_t(FilterMaxStored));
}

// A program that counts down 10 million times (20 million instructions); with `mark` it
// then marks its block's first byte, which shows whether the run got what it needed.
Bytes countdownCode(bool mark) {
  VmAssembler as;
  int loop = as.newLabel();
  as.emit(OpMov, VmArg::r(0), VmArg::imm(10000000));
  as.bind(loop);
  as.emit(OpDec, VmArg::r(0));
  as.emit(OpJnz, VmArg::to(loop));
  if (mark) as.emitByte(OpMov, VmArg::abs(0), VmArg::imm(0x55));
  return as.finish();
}

TEST(FilterSchedule, ProgramsOfAnEntryShareAnInstructionAllowance) {
  // 20 million instructions per run, on one-byte blocks.
  Bytes code = countdownCode(false);
  FilterRecordWriter rw;
  Schedule s;
  s.fs.setAllowance(30000000);
  for (int i = 0; i < 5; i++) {
    ASSERT_TRUE(s.add(rw.record(use(code, 0, 1))));
    s.put({u8(i)});
    s.writeOut();
  }
  // The first run fits; the second runs out of what is left and disables the filter.
  EXPECT_EQ(s.io.output, (Bytes{0, 1, 2, 3, 4}));
  EXPECT_EQ(s.fs.filters[0]->program.commands[0].opcode, OpRet);
}

// ---- Whole streams through the LZ decoder ----

using Decoding = MemoryLzDecoding;

void putRecord(LzStreamBuilder& b, const Bytes& record) {
  b.w.putBits(lz::SymFilter, 9);
  for (u8 c : record) b.w.putBits(c, 8);
}

// Literals that the decoder's window holds, while `expect` holds what the filter gives.
void putBlock(LzStreamBuilder& b, const Bytes& stored, const Bytes& original) {
  for (u8 c : stored) b.w.putBits(c, 9);
  b.expect.insert(b.expect.end(), original.begin(), original.end());
}

TEST(FilterSchedule, EntriesOfARunShareOneAllowance) {
  // Room for one 20-million-instruction run: the first entry's run marks its byte, the
  // second entry (not solid, so the decoder starts afresh) gets no new allowance.
  Decoding d;
  d.decoder.filters.setAllowance(30000000);
  for (int entry = 0; entry < 2; entry++) {
    LzStreamBuilder b;
    b.tables();
    FilterRecordWriter rw;
    putRecord(b, rw.record(use(countdownCode(true), 0, 1)));
    b.literal(1);
    b.endEntry(false);
    EXPECT_EQ(d.run(b.takeEntry(), 1), Bytes{u8(entry == 0 ? 0x55 : 1)}) << "entry " << entry;
  }
}

TEST(FilterSchedule, BlockAcrossTheWindowEndThroughTheDecoder) {
  LzStreamBuilder b;
  b.tables();
  Bytes lead = randomBytes(1000, 5);
  for (u8 c : lead) b.literal(c);
  while (b.expect.size() + 258 < lz::WindowSize - 60) b.newDistance(258, 1);
  while (b.expect.size() < lz::WindowSize - 60) b.literal(9);
  Bytes data = randomBytes(200, 6);
  FilterRecordWriter rw;
  putRecord(b, rw.record(use(standardFilterCode(FilterDelta), 0, 200, {{0, 3}})));
  putBlock(b, deltaEncode(data.data(), 200, 3), data);
  for (u8 c : lead) b.literal(c);
  b.endEntry(false);
  Decoding d;
  Bytes out = d.run(b.takeEntry(), b.expect.size());
  ASSERT_EQ(out.size(), b.expect.size());
  EXPECT_TRUE(out == b.expect);
}

TEST(FilterSchedule, SolidEntriesReuseFiltersAndTheFullResetDropsThem) {
  Bytes data = randomBytes(500, 7);
  Bytes stored = deltaEncode(data.data(), 500, 2);
  FilterRecordWriter rw;
  Decoding d;

  LzStreamBuilder b;
  b.tables();
  putRecord(b, rw.record(use(deltaProgramCode(), 0, 500, {{0, 2}})));
  putBlock(b, stored, data);
  b.endEntry(false);
  EXPECT_EQ(d.run(b.takeEntry(), 500), data);

  // Solid: the record names the stored filter (no code) and the old length.
  size_t before = b.expect.size();
  putRecord(b, rw.record(use(deltaProgramCode(), 0, 500, {{0, 2}})));
  putBlock(b, stored, data);
  b.endEntry(false);
  EXPECT_EQ(d.run(b.takeEntry(), 500, true), Bytes(b.expect.begin() + long(before), b.expect.end()));

  // Not solid: the filters are gone, so the same record no longer reads; the entry ends.
  LzStreamBuilder c;
  c.tables();
  c.literal(1);
  putRecord(c, rw.record(use(standardFilterCode(FilterE8), 0, 500)));
  putRecord(c, rw.record(use(deltaProgramCode(), 0, 500, {{0, 2}})));
  putBlock(c, stored, data);
  c.endEntry(false);
  EXPECT_EQ(d.run(c.takeEntry(), 501), Bytes{1});
}

TEST(FilterSchedule, PpmBlocksCarryFilterRecords) {
  // Text, then a delta block announced by the escape code for filters, then more text.
  Bytes head(2000, 'a'), data = randomBytes(600, 8), tail(300, 'b');
  for (size_t i = 0; i < head.size(); i++) head[i] = u8('a' + i % 7);
  Bytes stored = deltaEncode(data.data(), 600, 3);
  Bytes window = concat({head, stored, tail});
  FilterRecordWriter rw;
  Bytes record = rw.record(use(standardFilterCode(FilterDelta), 0, 600, {{0, 3}}));

  PpmEncoder enc({6, 1, true});
  Bytes packed;
  enc.beginEntry(false);
  enc.startBlock(packed, true, 2);
  enc.encodeBytes(window.data(), 0, head.size());
  enc.putSymbol(enc.escapeChar());
  enc.putSymbol(ppm::CodeFilter);
  for (u8 c : record) enc.putSymbol(c);
  enc.encodeBytes(window.data(), head.size(), window.size());
  enc.endBlock(ppm::CodeEndOfEntry);

  Decoding d;
  Bytes expect = concat({head, data, tail});
  EXPECT_EQ(d.run(packed, expect.size()), expect);
}

}  // namespace
}  // namespace vuk
