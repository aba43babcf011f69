// Filter scheduling between the decoded window and the write hook: reading filter records
// from the LZ or PPM stream, keeping parsed filters for reuse, scheduling runs on window
// ranges, and the write-out that applies due runs (chained on one block when asked) and
// hands the bytes on. The LZ decoder owns one FilterSchedule and its window.
#pragma once
#include "decode/decoder_io.h"
#include "decode/filter_vm.h"
#include "decode/lz_format.h"
#include "support/grow_array.h"

namespace vuk {

// Flags of the first byte of a filter record.
constexpr u8 FilterFlagIndex = 0x80;       // an explicit filter number follows
constexpr u8 FilterFlagStart258 = 0x40;    // add 258 to the block start
constexpr u8 FilterFlagLength = 0x20;      // an explicit block length follows
constexpr u8 FilterFlagRegisters = 0x10;   // a 7-bit register mask and values follow
constexpr u8 FilterFlagGlobal = 0x08;      // extra global data follows
constexpr u32 FilterMaxCode = 0x10000;     // code sizes and global data are below this
// Limits that only hostile streams reach: they keep memory and the per-record work bounded
// (a record that would pass them ends the entry).
constexpr u32 FilterMaxStored = 1024;
constexpr u32 FilterMaxPending = 8192;
// Each run may execute 25,000,000 instructions, and a stream can ask for runs on tiny
// blocks again and again, in entry after entry. So the programs of one decoder (one
// extraction run) share an allowance: this much to begin with, and this much more per byte
// that moves through the window. A run that finds the allowance spent fails like a run that
// exhausted its own budget. New entries add nothing: a thousand tiny entries would otherwise
// buy a thousand base allowances. The base is a little under three full runs (well under a
// second). The per-byte part is paid for every byte, filtered or not, so a byte-code filter
// over part of the data gets more than 8 instructions per byte of its block; and it bounds
// the worst a small stream can ask: one-bit repeats of the longest copy give about 2,000
// bytes per packed byte, so 64 KiB of them buy about a billion instructions (a few seconds).
constexpr u64 FilterBaseAllowance = u64(1) << 26;
constexpr u64 FilterAllowancePerByte = 8;

struct StoredFilter {
  u32 runCount = 0;  // how many times the filter was named after its creation
  FilterProgram program;
};

struct PendingFilter {
  u32 filterStart = 0;  // window position of the block's first byte
  u32 filterLength = 0;
  u32 runCount = 0;
  bool nextPass = false;  // skip at the next write-out, then clear
  FilterProgram program;  // shares the stored filter's commands
};

class FilterSchedule {
 public:
  FilterSchedule() = default;
  ~FilterSchedule() { freeFilters(); }
  FilterSchedule(const FilterSchedule&) = delete;
  FilterSchedule& operator=(const FilterSchedule&) = delete;

  // Reads one filter record: first byte, length (1..6; 7: one more byte + 7; 8: two more
  // bytes, big-endian), then the data bytes, and schedules it with addFilter.
  // next(isData, isLast) returns the next byte of the record, or -1 when input failed.
  template <typename NextByte>
  bool readFilterRecord(NextByte&& next, u32 windowPos, u32 writeBorder);

  // Parses a filter header and (for a new filter) its code from data (untrusted) and
  // schedules a run relative to windowPos. False: the record is bad; the entry ends.
  bool addFilter(u8 first, const u8* data, u32 length, u32 windowPos, u32 writeBorder);

  // Hands the window from writeBorder to windowPos to io, running every due filter on its
  // block. Blocks not yet completely decoded stay scheduled and hold back the bytes from
  // their start. At most destSize bytes in all reach io; written counts every byte.
  void writeOut(const u8* window, u32 windowPos, u32& writeBorder, u64& written,
                u64 destSize, const DecoderIo& io);

  // Drops every stored filter, remembered length and scheduled run.
  void freeFilters();
  // Sets the instructions left to the programs (a new decoder starts with the base).
  void setAllowance(u64 allowance) { allowance_ = allowance; }
  u64 allowance() const { return allowance_; }

  FilterVm vm;
  GrowArray<StoredFilter*> filters;
  GrowArray<u32> oldFilterLengths;
  u32 lastFilter = 0;
  GrowArray<PendingFilter*> pending;  // null slots are empty

 private:
  static void boundedWrite(const u8* data, u32 n, u64& written, u64 destSize,
                           const DecoderIo& io);
  static void flush(const u8* window, u32 from, u32 to, u64& written, u64 destSize,
                    const DecoderIo& io);
  void runPending(PendingFilter& run, u64 written);

  u64 allowance_ = FilterBaseAllowance;  // instructions left to the decoder's programs
  GrowArray<u8> record_;  // data bytes of the record being read
  GrowArray<u8> code_;    // code bytes of a new filter
};

template <typename NextByte>
bool FilterSchedule::readFilterRecord(NextByte&& next, u32 windowPos, u32 writeBorder) {
  int first = next(false, false);
  if (first < 0) return false;
  u32 length = (static_cast<u32>(first) & 7) + 1;
  if (length == 7) {
    int c = next(false, false);
    if (c < 0) return false;
    length = static_cast<u32>(c) + 7;
  } else if (length == 8) {
    int high = next(false, false);
    if (high < 0) return false;
    int low = next(false, false);
    if (low < 0) return false;
    length = static_cast<u32>(high) * 256 + static_cast<u32>(low);
  }
  record_.setCount(length);
  for (u32 i = 0; i < length; i++) {
    int c = next(true, i + 1 == length);
    if (c < 0) return false;
    record_[i] = static_cast<u8>(c);
  }
  return addFilter(static_cast<u8>(first), record_.data(), length, windowPos, writeBorder);
}

}  // namespace vuk
