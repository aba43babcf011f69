// Filter programs and filter records as the writer emits them. Standard programs are
// recognised by the reader by code length and CRC-32 alone, so each one is built as a
// small well-formed program (it returns at once where it would be interpreted) whose four
// free bytes are solved for the required CRC. The delta filter also exists as genuine byte
// code that the machine interprets. FilterRecordWriter mirrors the reader's stored filters
// and remembered lengths, so its records name filters by index and omit what is known.
#pragma once
#include <utility>
#include <vector>

#include "decode/filter_vm.h"

namespace vuk {

// The code of a standard filter: the recognised length and CRC, a right check byte.
std::vector<u8> standardFilterCode(StandardFilterType type);

// Delta in the machine's own byte code: R0 channels, R4 block length; the decoded block
// follows the source, as the native delta filter leaves it.
std::vector<u8> deltaProgramCode();

// One scheduled filter run, as the writer asks for it.
struct FilterUse {
  std::vector<u8> code;                     // program; names the stored filter
  u32 start = 0;                            // block start - window position at the record
  u32 length = 0;                           // block length
  std::vector<std::pair<int, u32>> regs;    // initial registers R0..R6 to set
  std::vector<u8> globalData;               // extra global data
};

class FilterRecordWriter {
 public:
  // The reader dropped every stored filter (a non-solid entry begins).
  void reset();
  // The bytes that follow symbol 257 (or the PPM escape 3): first byte, record length,
  // header data.
  std::vector<u8> record(const FilterUse& use);
  size_t storedCount() const { return stored_.size(); }

 private:
  std::vector<std::vector<u8>> stored_;
  std::vector<u32> oldLengths_;
  u32 last_ = 0;
};

}  // namespace vuk
