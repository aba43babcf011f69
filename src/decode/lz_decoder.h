// LzDecoder: turns the packed data of one version-29 entry into its unpacked bytes through
// a 4 MiB sliding window. Owns the window, the input reader and the code tables; in a
// solid run the same object continues window, tables and distances from entry to entry.
// The packed input is untrusted: a damaged stream only ever yields wrong bytes (caught by
// the caller's CRC check), never an access outside the window, the tables or the buffers.
#pragma once
#include "decode/bit_reader.h"
#include "decode/decoder_io.h"
#include "decode/filter_schedule.h"
#include "decode/huff_table.h"
#include "decode/lz_format.h"
#include "decode/ppm_model.h"
#include "decode/range_decoder.h"
#include "support/types.h"

namespace vuk {

enum BlockType : int { BlockLz = 0, BlockPpm = 1 };

class LzDecoder {
 public:
  // Binds the decoder to its hooks; allocates the input buffer, not the window yet.
  explicit LzDecoder(const DecoderIo& io);
  ~LzDecoder();
  LzDecoder(const LzDecoder&) = delete;
  LzDecoder& operator=(const LzDecoder&) = delete;

  // Allocates the 4 MiB window once (out of memory is fatal) and does the full reset.
  void allocateWindow();
  // Decodes one entry; any version but 29 produces nothing. Before calling, set destSize
  // to the entry's unpacked size. solid continues the previous entry's state.
  void decodeEntry(int version, bool solid);

  u64 destSize = 0;  // unpacked bytes the caller expects from this entry
  u64 written = 0;   // unpacked bytes handed on for this entry (may pass destSize)

  // ---- State shared with the PPM block and filter code ----
  InputStream in;          // packed input: reader, fill counters, read hook
  u8* window = nullptr;    // WindowSize bytes
  u32 windowPos = 0;       // where the next decoded byte goes
  u32 writeBorder = 0;     // first window byte not yet handed on
  BlockType blockType = BlockLz;
  bool tablesValid = false;
  int ppmEscape = 2;
  // PPM blocks: the model (with its memory) survives resets and LZ blocks; the range
  // decoder takes its bytes from `in`.
  PpmModel ppm;
  RangeDecoder ppmCoder;
  // The next character of the current PPM block, -1 when the block is broken (for the
  // filter reader after escape code 3 as well as for the main loop).
  int decodePpmChar() { return ppm.decodeChar(ppmCoder); }

  u32 oldDistances[4] = {};  // the distance history, newest first
  u32 lastDistance = 0;
  u32 lastLength = 0;
  u32 prevLowDist = 0;
  int lowDistRepeat = 0;
  u8 oldLengths[lz::TableLengthsCount] = {};
  HuffTable lengthsTable, mainTable, distTable, lowDistTable, repLenTable;

  // A new distance enters the history in front; the oldest falls out.
  void pushDistance(u32 distance) {
    oldDistances[3] = oldDistances[2];
    oldDistances[2] = oldDistances[1];
    oldDistances[1] = oldDistances[0];
    oldDistances[0] = distance;
  }
  // History entry i (0..3) is used again: it moves to the front. Returns it.
  u32 reuseDistance(u32 i) {
    const u32 distance = oldDistances[i];
    for (; i > 0; i--) oldDistances[i] = oldDistances[i - 1];
    oldDistances[0] = distance;
    return distance;
  }
  // Stores one byte at windowPos and advances.
  void putByte(u8 b) {
    window[windowPos] = b;
    windowPos = (windowPos + 1) & lz::WindowMask;
  }
  // Copies length bytes from distance back (modulo the window), byte by byte in effect,
  // so a distance below the length repeats. Any distance is safe (taken modulo the window).
  void copyString(u32 length, u32 distance);
  // Reads a new block header: a PPM block or LZ code tables. False on failure.
  bool readTables();
  // Hands window bytes from writeBorder up to windowPos on (applying due filters).
  void writeOut();
  // Stored filters, scheduled runs and the filter machine.
  FilterSchedule filters;
  void fullReset();
  void solidReset();

 private:
  enum class LoopEnd { Finish, Stop };
  LoopEnd decodeLoop();
  u32 decodeSymbols();
  bool handleControl(u32 s);
  u32 copyMargin() const { return blockType == BlockPpm ? lz::PpmCopyMargin : lz::LzCopyMargin; }

  // PPM blocks: the block header, and one character or escape sequence of the block.
  bool startPpmBlock();      // the PPM block header after a set top bit
  bool ppmStep();            // one PPM character (or escape) into the window
  // A filter record after symbol 257 (LZ) or escape code 3 (PPM); false (ending the
  // entry) when it cannot be read.
  bool readFilter();
};

}  // namespace vuk
