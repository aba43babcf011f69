// The LZ encoder's parsers and what they share. LzCore holds the window, the decoder's
// distance state as the tokens so far leave it, the block coder, and the filter runs to
// announce before the tokens that reach them. A parser owns a match finder and decides
// the tokens: one per level range, chosen for speed at its level (the level table,
// pack_levels.h):
//   fast     single-probe hash, greedy                  (-m1)
//   lazy     hash chains of bounded depth, lazy steps   (-m2, -m3)
//   optimal  binary-tree match finder, price-based optimal parse  (-m4, -m5)
#pragma once
#include <memory>
#include <vector>

#include "pack/filter_programs.h"
#include "pack/lz_block_coder.h"
#include "pack/lz_window.h"
#include "pack/pack_levels.h"

namespace vuk {

struct PlannedFilter;
class BitWriter;

namespace lzenc {

struct LzCore {
  LzWindow window;
  DistanceState dist;   // as the decoder will have it after the tokens so far
  LzBlockCoder blocks;

  // Filter runs of the entry being parsed, announced before their blocks.
  FilterRecordWriter filterWriter;  // mirrors the decoder's stored filters
  const std::vector<PlannedFilter>* planned = nullptr;
  size_t nextPlanned = 0;
  u32 entryBase = 0;  // window position of the entry's first byte

  // Writes the token covering [pos, pos + t.length), after the records of the planned
  // runs whose blocks start within it.
  void emit(const Token& t, u32 pos, BitWriter& w) {
    if (planned != nullptr) announce(pos, t.length, w);
    dist.apply(t);
    blocks.push(t, w);
  }
  void emitLiteral(u32 pos, BitWriter& w) { emit(Token{Literal, *window.at(pos), 1, 0}, pos, w); }
  void announce(u32 pos, u32 length, BitWriter& w);
};

class LzParser {
 public:
  virtual ~LzParser() {}
  // Codes the positions from pos up to stop (a last copy may run past stop, never past
  // entryEnd, the end of the known bytes) and returns the position reached. Every
  // position before pos has been coded or skipped.
  virtual u32 parse(LzCore& core, u32 pos, u32 stop, u32 entryEnd, BitWriter& w) = 0;
  // Indexes the positions up to `to` for later matches without coding them (bytes that
  // another kind of block codes, or that a copy already covers).
  virtual void skip(LzCore& core, u32 to, u32 entryEnd) = 0;
  // The window's positions started over: every remembered position is void.
  virtual void clear() = 0;
  // Makes the parser's index begin at pos (a new stream, or a position a copy reached).
  void indexFrom(u32 pos) {
    if (indexed_ < pos) indexed_ = pos;
  }
  void restartIndex(u32 pos) { indexed_ = pos; }
  u32 indexed() const { return indexed_; }

 protected:
  u32 indexed_ = FirstPosition;  // positions below this one are indexed
};

std::unique_ptr<LzParser> makeFastParser(const ParserSettings& s);
std::unique_ptr<LzParser> makeLazyParser(const ParserSettings& s);
std::unique_ptr<LzParser> makeOptimalParser(const ParserSettings& s);

}  // namespace lzenc
}  // namespace vuk
