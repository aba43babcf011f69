// hostile_archives FOLDER: writes small archives (at most 64 KiB each) that ask the reader for
// as much time or memory as their format fields allow, one per case, named <case>.vuk:
//   huge-sizes     stored entries stating 2^62 bytes, and an LZ entry stating 2^40 whose
//                  stream is nothing but the longest repeats
//   ppm-max-model  hundreds of entries, each starting a PPM model of the largest size and order
//   filter-budget  entries whose every filter record is a new program looping until its
//                  instruction budget is spent
//   filter-bomb    one LZ entry of one-bit repeats of the longest copy (about 130 MB out
//                  of 64 KiB), with a new looping program every few thousand repeats, so
//                  the programs spend the allowance the growing output buys them
//   filter-globals thousands of filter records, each stating 64 KiB of global data that
//                  it does not hold, all waiting to run at the end of the entry
//   filter-code    thousands of filter records, each dropping the stored filters and
//                  stating a new program of 64 KiB that it does not hold
//   header-salts   thousands of encrypted headers whose salts are never in the key cache
//   solid-chain    thousands of one-byte entries in one solid stream
//   comment-4gib   a comment stating 4 GiB of text
// scripts/resource-bounds.sh runs the tool over each and measures time and peak memory.
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "../unit/lz_stream_builder.h"
#include "crypto/crc32.h"
#include "decode/filter_schedule.h"
#include "pack/archive_output.h"
#include "pack/archive_writer.h"
#include "pack/block_mixer.h"
#include "pack/filter_programs.h"
#include "pack/vm_code_writer.h"

namespace vuk {
namespace {

constexpr size_t ArchiveLimit = 64 * 1024;
// Room left for the end block when an archive is filled up to the limit.
constexpr size_t EndRoom = 64;

WriterEntry prepacked(const std::string& name, const std::vector<u8>& packed, u8 method,
                      u64 unpackedSize, u32 crc) {
  WriterEntry e;
  e.name = name;
  e.prepacked = true;
  e.packed = packed;
  e.method = method;
  e.unpackedSize = unpackedSize;
  e.dataCrc = crc;
  e.highSizes = unpackedSize > 0xFFFFFFFFu;
  return e;
}

void hugeSizes(ArchiveWriter& w) {
  LzStreamBuilder b;
  b.tables();
  b.literal('x');
  b.newDistance(258, 1);
  // Nine bits a repeat: half the archive of them.
  for (size_t i = 0; i < ArchiveLimit / 2 * 8 / 9; i++) b.repeatLast();
  w.addFile(prepacked("bomb", b.w.finish(), MethodNormal, u64(1) << 40, 0));
  for (int i = 0; w.bytes().size() < ArchiveLimit - EndRoom - 64; i++)
    w.addFile(prepacked("huge" + std::to_string(i), {1, 2, 3, 4}, MethodStored, u64(1) << 62, 0));
}

void ppmMaxModel(ArchiveWriter& w) {
  BlockMixerOptions mix;
  mix.choice = BlockChoice::PpmOnly;
  mix.filters = FilterOptions::none();
  mix.ppm.order = 64;
  mix.ppm.memoryMb = 256;
  BlockMixer mixer(mix);
  const std::vector<u8> data = {'a', 'b', 'c'};
  for (int i = 0; w.bytes().size() < ArchiveLimit - EndRoom - 64; i++) {
    std::vector<u8> packed;
    mixer.encodeEntry(data.data(), data.size(), false, packed);
    w.addFile(prepacked("m" + std::to_string(i), packed, MethodBest, data.size(),
                        crc32Of(data.data(), data.size())));
  }
}

// The record of a new program that loops until its budget is spent, on a one-byte block
// at the window position. The tag (put in a register) makes each program differ, so none
// is disabled by an earlier run that ran out.
std::vector<u8> loopingRecord(FilterRecordWriter& records, u32 tag) {
  VmAssembler as;
  const int loop = as.newLabel();
  as.emit(OpMov, VmArg::r(1), VmArg::imm(tag));
  as.bind(loop);
  as.emit(OpJmp, VmArg::to(loop));
  FilterUse use;
  use.code = as.finish();
  use.start = 0;
  use.length = 1;
  return records.record(use);
}

void filterBudget(ArchiveWriter& w) {
  for (int i = 0; w.bytes().size() < ArchiveLimit - EndRoom - 2048; i++) {
    LzStreamBuilder b;
    b.tables();
    FilterRecordWriter records;
    for (int r = 0; r < 64; r++) {
      b.w.putBits(lz::SymFilter, 9);
      for (u8 c : loopingRecord(records, u32(i * 64 + r))) b.w.putBits(c, 8);
      b.literal(u8(r));
    }
    b.endEntry(false);
    w.addFile(prepacked("f" + std::to_string(i), b.takeEntry(), MethodNormal, 64, 0));
  }
}

// Tables in which the repeat of the last copy is a one-bit code and the end of block and the
// filter symbol two-bit ones ("10" and "11": shorter codes first, then by symbol); every
// other table is empty.
void oneBitRepeatTables(BitWriter& w) {
  w.alignToByte();
  w.putBits(0, 1);  // LZ
  w.putBits(0, 1);  // not relative to the previous tables
  for (int i = 0; i < 20; i++) w.putBits(5, 4);  // code-length codes: a value is its code
  for (int i = 0; i < lz::TableLengthsCount; i++) {
    const u32 length = i == int(lz::SymRepeatLast) ? 1
                       : i == int(lz::SymEndOfBlock) || i == int(lz::SymFilter) ? 2
                                                                                : 0;
    w.putBits(length, 5);
  }
}

void filterBomb(ArchiveWriter& w) {
  LzStreamBuilder b;
  b.tables();
  b.literal('x');
  b.newDistance(258, 1);
  b.w.putBits(lz::SymEndOfBlock, 9);
  b.w.putBits(1, 1);  // new tables follow
  oneBitRepeatTables(b.w);
  FilterRecordWriter records;
  // 4,096 repeats give about 1 MB of output, which buys the programs about 17 million
  // instructions: each new program gets them all, so the allowance never piles up unused.
  for (u32 r = 0; b.w.bitCount() / 8 < ArchiveLimit - EndRoom - 1024; r++) {
    b.w.putBits(0b11, 2);  // the filter symbol
    for (u8 c : loopingRecord(records, r)) b.w.putBits(c, 8);
    for (int i = 0; i < 4096; i++) b.w.putBits(0, 1);  // repeat the 258-byte copy
  }
  b.w.putBits(0b10, 2);  // end of block:
  b.w.putBits(0, 1);     // and of the entry
  b.w.putBits(0, 1);
  w.addFile(prepacked("bomb", b.w.finish(), MethodNormal, u64(1) << 40, 0));
}

// A filter record made of header numbers alone (the record's length is their length in
// bytes), so that it can state more than it holds.
void rawRecord(BitWriter& w, u8 flags, std::initializer_list<u32> numbers) {
  BitWriter data;
  for (u32 n : numbers) putVmNumber(data, n);
  const std::vector<u8> bytes = data.finish();
  w.putBits(lz::SymFilter, 9);
  w.putBits(flags | u8(bytes.size() - 1), 8);  // lengths 1..6 are stated in the first byte
  for (u8 b : bytes) w.putBits(b, 8);
}

void filterGlobals(ArchiveWriter& w) {
  LzStreamBuilder b;
  b.tables();
  FilterRecordWriter records;
  FilterUse use;
  use.code = standardFilterCode(FilterDelta);
  use.start = 0;
  use.length = 1;
  b.w.putBits(lz::SymFilter, 9);
  for (u8 c : records.record(use)) b.w.putBits(c, 8);
  // Runs of the same filter at the window position: block start 0, then 0xFFFF bytes of
  // global data. The runs wait for the entry's end, just under the pending limit.
  for (int r = 0; r < 8000; r++)
    rawRecord(b.w, FilterFlagGlobal, {0, 0xFFFF});
  b.literal(0);
  b.endEntry(false);
  w.addFile(prepacked("globals", b.takeEntry(), MethodNormal, 1, 0));
}

void filterCode(ArchiveWriter& w) {
  LzStreamBuilder b;
  b.tables();
  // Filter number 0 (drop every stored filter; this one is new), block start 0, then a code
  // size of 0xFFFF.
  while (b.w.bitCount() / 8 < ArchiveLimit - EndRoom - 1024)
    rawRecord(b.w, FilterFlagIndex, {0, 0, 0xFFFF});
  b.literal(0);
  b.endEntry(false);
  w.addFile(prepacked("code", b.takeEntry(), MethodNormal, 1, 0));
}

// Headers under five salts in turn: the reader's key cache holds the last four, so every
// header costs it a derivation (the writer derives each salt's key once).
void headerSalts(ArchiveWriter& w) {
  HeaderCipher ciphers[5];
  for (u8 i = 0; i < 5; i++) {
    const u8 salt[SaltSize] = {i, 7, 7, 7, 7, 7, 7, 7};
    ciphers[i].setPassword("hostile", salt);
  }
  WriterEntry e;
  e.name = "s";
  const std::vector<u8> header = entryHeaderBytes(e, KindFileEntry);
  for (size_t i = 0; w.bytes().size() < ArchiveLimit - EndRoom - 64; i++)
    w.appendRaw(ciphers[i % 5].block(header));
}

void solidChain(ArchiveWriter& w) {
  BlockMixerOptions mix;
  mix.choice = BlockChoice::LzOnly;
  BlockMixer mixer(mix);
  for (int i = 0; w.bytes().size() < ArchiveLimit - EndRoom - 64; i++) {
    const u8 byte = u8(i);
    std::vector<u8> packed;
    mixer.encodeEntry(&byte, 1, i > 0, packed);
    WriterEntry e = prepacked(std::to_string(i), packed, MethodNormal, 1, crc32Of(&byte, 1));
    if (i > 0) e.extraFlags |= EntrySolid;
    w.addFile(e);
  }
}

void comment4GiB(ArchiveWriter& w) {
  const std::string text = "Path=x\nSilent=1\n";
  WriterEntry e = prepacked(ServiceComment, std::vector<u8>(text.begin(), text.end()),
                            MethodStored, 0xFFFFFFFFu, crc32Of(text.data(), text.size()));
  e.attributes = 0;
  e.highSizes = true;  // without them this size means "unknown"
  w.addService(e);
  WriterEntry file;
  file.name = "after";
  file.data = {'o', 'k'};
  w.addFile(file);
}

struct Case {
  const char* name;
  u16 flags;
  void (*fill)(ArchiveWriter&);
};

const Case Cases[] = {
    {"huge-sizes", 0, hugeSizes},     {"ppm-max-model", 0, ppmMaxModel},
    {"filter-budget", 0, filterBudget}, {"filter-bomb", 0, filterBomb},
    {"filter-globals", 0, filterGlobals}, {"filter-code", 0, filterCode},
    {"header-salts", ArcEncryptedHeaders, headerSalts},
    {"solid-chain", ArcSolid, solidChain}, {"comment-4gib", 0, comment4GiB},
};

}  // namespace
}  // namespace vuk

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: hostile_archives FOLDER\n");
    return 2;
  }
  for (const vuk::Case& c : vuk::Cases) {
    vuk::ArchiveWriter w(c.flags);
    c.fill(w);
    w.addEnd();
    const std::string path = std::string(argv[1]) + "/" + c.name + ".vuk";
    if (w.bytes().size() > vuk::ArchiveLimit || !w.save(path)) {
      std::fprintf(stderr, "hostile_archives: %s: %zu bytes, not written\n", c.name,
                   w.bytes().size());
      return 1;
    }
    std::printf("%s\t%zu bytes\n", path.c_str(), w.bytes().size());
  }
  return 0;
}
