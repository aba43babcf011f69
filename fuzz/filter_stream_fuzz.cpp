// Fuzz target for filter records inside LZ streams: the input is a script of stream parts
// (literals, raw filter records, well-formed records of the standard and byte-code filters
// with arbitrary parameters, arbitrary symbols) written under fixed code tables, then
// decoded. Checks that no more than the entry's size comes out and that decoding ends.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "decode/lz_decoder.h"
#include "harness/memory_io.h"
#include "pack/bit_writer.h"
#include "pack/filter_programs.h"

using namespace vuk;

namespace {

struct Script {
  const uint8_t* p;
  size_t n;
  u32 byte() {
    if (n == 0) return 0;
    n--;
    return *p++;
  }
};

// Every table with equal code lengths, so a symbol's code is its value (main 9 bits,
// distance slots 6, low distances and repeat lengths 5, code lengths 5).
void putTables(BitWriter& w) {
  w.putBits(0, 2);
  for (int i = 0; i < 20; i++) w.putBits(5, 4);
  for (int i = 0; i < lz::TableLengthsCount; i++) w.putBits(i < 299 ? 9 : i < 359 ? 6 : 5, 5);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  Script s{data, size};
  u64 destSize = (s.byte() << 8 | s.byte()) * 16;
  static const std::vector<u8> codes[] = {
      standardFilterCode(FilterE8),    standardFilterCode(FilterE8E9),
      standardFilterCode(FilterItanium), standardFilterCode(FilterDelta),
      standardFilterCode(FilterRgb),   standardFilterCode(FilterAudio),
      standardFilterCode(FilterText),  deltaProgramCode()};

  BitWriter w;
  putTables(w);
  FilterRecordWriter records;
  while (s.n > 0) {
    u32 op = s.byte() % 5;
    if (op == 0) {  // literals
      for (u32 k = s.byte(); k > 0; k--) w.putBits(s.byte(), 9);
    } else if (op == 1) {  // a raw record
      w.putBits(lz::SymFilter, 9);
      for (u32 k = s.byte(); k > 0; k--) w.putBits(s.byte(), 8);
    } else if (op == 2) {  // a well-formed record with arbitrary parameters
      FilterUse use;
      use.code = codes[s.byte() % 8];
      use.start = s.byte();
      use.length = s.byte() << 8 | s.byte();
      if (s.byte() & 1) use.length = use.length << 8 | s.byte();
      for (int r = 0; r < 7; r++)
        if (s.byte() & 1) use.regs.push_back({r, u32(s.byte()) << (8 * (s.byte() % 4))});
      w.putBits(lz::SymFilter, 9);
      for (u8 b : records.record(use)) w.putBits(b, 8);
    } else if (op == 3) {  // any symbol with any extra bits
      w.putBits((s.byte() << 8 | s.byte()) % 299, 9);
      w.putBits(s.byte() << 8 | s.byte(), 16);
    } else {  // a run of one byte, long enough to move the window along
      for (u32 k = s.byte() + 1; k > 0; k--) {
        w.putBits(271 + 27, 9);  // length slot 27: 224 + 31 + 3 bytes
        w.putBits(31, 5);
        w.putBits(0, 6);          // distance slot 0: distance 1
      }
    }
  }
  w.putBits(lz::SymEndOfBlock, 9);
  w.putBits(0, 2);
  std::vector<u8> packed = w.finish();

  static MemoryIo io;
  static LzDecoder* decoder = [] {
    LzDecoder* d = new LzDecoder(io.hooks());
    d->allocateWindow();
    d->filters.vm.instructionBudget = 200000;  // loops end sooner; the same logic
    return d;
  }();
  io.setInput(packed);
  io.output.clear();
  decoder->destSize = destSize;
  decoder->decodeEntry(29, false);
  if (io.output.size() > destSize) abort();
  return 0;
}
