// LzBlockCoder: turns the parsers' tokens into LZ blocks: symbol statistics, the choice
// between the tables in force and new ones (written absolute or as deltas, whichever is
// smaller), low-distance repeat runs, and the symbols themselves. It mirrors the part of
// the decoder's state that the blocks change (old code lengths, whether tables are in
// force, the low-distance repeat) and keeps the prices the parsers weigh copies by,
// re-estimated from each block's code lengths.
#pragma once
#include <vector>

#include "pack/lz_encoder.h"
#include "pack/lz_symbols.h"

namespace vuk {

class BitWriter;

namespace lzenc {

// Prices in 1/16 bit, from code lengths (a symbol without a code is priced as a rare one).
constexpr int PriceShift = 4;
constexpr u32 PriceOne = 1u << PriceShift;

struct LzPrices {
  u32 literal[256];
  u32 repeatLast;
  u32 oldDistance[4];          // the main symbol of each remembered distance
  u32 repLength[MaxMatch + 1];  // 2..257 after a remembered distance: code and extra bits
  u32 shortDistance[MaxShortDistance + 1];  // 1..256, length 2: symbol and extra bits
  u32 newLength[256];          // coded length - 3: main symbol and extra bits
  u32 distanceCode[DistCount];  // code and extra bits, the low 4 bits of slots >= 10 apart
  u32 lowDistance[16];
  u32 averageLiteral;

  // A copy with a new distance of length (>= minNewLength(distance)).
  u32 newCopy(u32 length, u32 distance) const {
    return newLength[length - lengthAdjust(distance) - 3] + newDistance(distance);
  }
  u32 newDistance(u32 distance) const {
    u32 d = distance - 1, slot = distanceSlot(d);
    u32 p = distanceCode[slot];
    if (slot >= 10) p += lowDistance[(d - DistSlots.base[slot]) & 15];
    return p;
  }
  u32 oldCopy(int index, u32 length) const { return oldDistance[index] + repLength[length]; }

  // Prices from the 404 code lengths of a block (0: no code); the average literal is
  // weighted by the literals' counts when they are given.
  void setFromLengths(const u8* lengths, const u32* counts = nullptr);
  // Prices before any block: a plain guess of typical code lengths.
  void setDefaults();
};

class LzBlockCoder {
 public:
  LzBlockCoder() { prices.setDefaults(); }

  // The decoder's state for the next entry: a full reset, or a solid continuation.
  void beginEntry(bool solid);
  // Adds a token; a full block is written to w.
  void push(const Token& t, BitWriter& w) {
    tokens_.push_back(t);
    if (tokens_.size() >= BlockTokens) flush(w);
  }
  // Adds the bytes of a filter record (a Filter token refers to them).
  u32 addRecord(std::vector<u8>&& record);
  // Writes the pending tokens as one block (behind new tables when the ones in force do
  // not pay or cannot code them).
  void flush(BitWriter& w);
  // The end-of-block symbol, then the given bits. Tables must be in force.
  void endBlock(BitWriter& w, u32 bits, int count);
  bool haveTables() const { return haveTables_; }
  void dropTables() { haveTables_ = false; }
  // Whether the decoder starts the next solid entry with the tables in force.
  bool tablesValid = false;

  LzPrices prices;
  LzEncoderStats stats;

  // The decoder state a trial may need to undo (pending tokens are not part of it).
  struct Saved {
    u8 oldLengths[TableLengthsCount];
    bool tablesValid, haveTables;
    u32 prevLowDist;
    LzEncoderStats stats;
  };
  void save(Saved& s) const;
  void restore(const Saved& s);

 private:
  // Blocks of 8192 tokens: code and data alternate within executables, and tables that
  // follow them pay for their headers (a delta header costs little when they change little).
  static constexpr size_t BlockTokens = 1 << 13;
  struct Plan;
  std::vector<u8> lowModes(u32 prevLow, bool allowRepeat) const;
  void countSymbols(const std::vector<u8>& lowMode, u32* freq, u64& extraBits) const;
  void setCodes();
  void putCode(BitWriter& w, int index) const;
  void writeTokens(BitWriter& w, const std::vector<u8>& lowMode);

  std::vector<Token> tokens_;
  std::vector<std::vector<u8>> records_;     // bytes of the pending Filter tokens
  u8 oldLengths_[TableLengthsCount] = {};    // the tables in force (the decoder's old lengths)
  bool haveTables_ = false;                  // tables are in force at this point
  u32 prevLowDist_ = 0;                      // the decoder's low-distance value
  u16 codes_[TableLengthsCount] = {};        // canonical codes of oldLengths_
};

}  // namespace lzenc
}  // namespace vuk
