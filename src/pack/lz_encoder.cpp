// The LZ encoder (lz_encoder.h): the parser of each level (pack_levels.h),
// filter announcements, and entry framing (the decoder's reset rules, the window filled a
// chunk at a time, segments for the block mixer, streamed entries, checkpoints). The
// parsers live in fast_parser.cpp, lazy_parser.cpp and optimal_parser.cpp; blocks and
// tables in lz_block_coder.cpp.
#include "pack/lz_encoder.h"

#include <string.h>

#include <algorithm>

#include "pack/bit_writer.h"
#include "pack/filter_emitter.h"
#include "pack/lz_parser.h"
#include "pack/pack_levels.h"

namespace vuk {

using namespace lzenc;

namespace {

// The level's parser, as the level table (pack_levels.h) names it.
std::unique_ptr<LzParser> makeParser(int level) {
  const PackLevel& l = packLevel(level);
  switch (l.parser) {
    case ParserKind::Fast:
      return makeFastParser(l.settings);
    case ParserKind::Lazy:
      return makeLazyParser(l.settings);
    case ParserKind::Optimal:
      break;
  }
  return makeOptimalParser(l.settings);
}

}  // namespace

namespace lzenc {

void LzCore::announce(u32 pos, u32 length, BitWriter& w) {
  while (nextPlanned < planned->size() && entryBase + (*planned)[nextPlanned].position < pos + length) {
    u32 record = blocks.addRecord(filterRecordAt(filterWriter, (*planned)[nextPlanned++], pos - entryBase));
    blocks.push(Token{Filter, 0, 0, record}, w);
  }
}

}  // namespace lzenc

// ---- Entry framing ----

struct LzEncoder::State {
  LzCore core;
  std::unique_ptr<LzParser> parser;
  const u8* data = nullptr;  // the entry's data
  size_t size = 0;
  size_t appended = 0;       // entry bytes in the window's buffer

  // A streamed entry (beginStream): its bytes arrive in pieces and go into the buffer as
  // they come; positions are absolute, so the entry may pass 4 GiB.
  u32 pos = FirstPosition;   // next position to parse
  BitWriter writer;          // the entry's bits not handed out yet

  explicit State(int level) : parser(makeParser(level)) {}

  // Starts a stream that refers to nothing before it.
  void newStream() {
    if (core.window.newStream()) parser->clear();
    parser->restartIndex(core.window.origin());
  }
  // Puts the entry's bytes up to `to` into the buffer, keeping the window before keepFrom.
  void appendUpTo(size_t to, size_t keepFrom) {
    if (to > size) to = size;
    while (appended < to) {
      size_t n = std::min(ChunkSize, to - appended);
      core.window.append(data + appended, n, core.entryBase + u32(keepFrom));
      appended += n;
    }
  }
  // Starts the stream over in the middle of a streamed entry, keeping the bytes from pos
  // on (filters, whose positions count from entryBase, are not streamed).
  void restartStream() {
    const size_t keep = core.window.end() - pos;
    std::vector<u8> tail(core.window.at(pos), core.window.at(pos) + keep);
    newStream();
    core.window.append(tail.data(), keep, core.window.end());
    pos = core.window.base();
  }
};

LzEncoder::LzEncoder(int level) {
  if (level < LzMinLevel) level = LzMinLevel;
  if (level > LzMaxLevel) level = LzMaxLevel;
  s_.reset(new State(level));
}

LzEncoder::~LzEncoder() = default;

const LzEncoderStats& LzEncoder::stats() const { return s_->core.blocks.stats; }

// The coding state the decoder mirrors; the window and the match finder are not part of
// it (bytes stay in the window whatever codes them).
struct LzEncoder::Checkpoint::Data {
  DistanceState dist;
  LzBlockCoder::Saved blocks;
  FilterRecordWriter filterWriter;
  size_t nextPlanned;
};

LzEncoder::Checkpoint::Checkpoint() : d_(new Data) {}
LzEncoder::Checkpoint::~Checkpoint() = default;

void LzEncoder::save(Checkpoint& checkpoint) const {
  const LzCore& core = s_->core;
  Checkpoint::Data* c = checkpoint.d_.get();
  c->dist = core.dist;
  core.blocks.save(c->blocks);
  c->filterWriter = core.filterWriter;
  c->nextPlanned = core.nextPlanned;
}

void LzEncoder::restore(const Checkpoint& checkpoint) {
  LzCore& core = s_->core;
  const Checkpoint::Data& c = *checkpoint.d_;
  core.dist = c.dist;
  core.blocks.restore(c.blocks);
  core.filterWriter = c.filterWriter;
  core.nextPlanned = c.nextPlanned;
}

FilterRecordWriter& LzEncoder::filterWriter() { return s_->core.filterWriter; }
size_t& LzEncoder::filtersAnnounced() { return s_->core.nextPlanned; }

void LzEncoder::beginEntry(const u8* data, size_t size, bool solid,
                           const std::vector<PlannedFilter>* filters) {
  State& s = *s_;
  LzCore& core = s.core;
  if (!solid) {
    // The decoder's full reset: no distances, no tables, an empty window, no filters.
    core.dist = DistanceState();
    s.newStream();
    core.filterWriter.reset();
  }
  core.blocks.beginEntry(solid);
  if (u64(core.window.end()) + size + WindowSize >= PositionCeiling) {
    // Positions are 32-bit: past the ceiling the stream starts over (as for a new entry,
    // matches cannot reach back; the decoder's state is still continued exactly).
    s.newStream();
  }
  s.data = data;
  s.size = size;
  s.appended = 0;
  core.entryBase = core.window.end();
  core.planned = filters;
  core.nextPlanned = 0;
}

size_t LzEncoder::codeSegment(size_t from, size_t to, BitWriter& w) {
  State& s = *s_;
  LzCore& core = s.core;
  if (to > s.size) to = s.size;
  const u32 base = core.entryBase;
  const u32 entryEnd = base + u32(s.size);
  u32 pos = base + u32(from);
  while (pos < base + to) {
    // Bytes are taken a chunk at a time, with a look-ahead for the matches at its end.
    size_t chunkEnd = std::min(to, size_t(pos - base) + ChunkSize - Lookahead);
    s.appendUpTo(chunkEnd + Lookahead, pos - base);
    pos = s.parser->parse(core, pos, base + u32(chunkEnd), entryEnd, w);
  }
  core.blocks.flush(w);
  return pos - base;
}

void LzEncoder::passOver(size_t to, bool index) {
  State& s = *s_;
  LzCore& core = s.core;
  if (to > s.size) to = s.size;
  const u32 base = core.entryBase;
  s.parser->indexFrom(core.window.origin());
  for (size_t at = s.parser->indexed() > base ? s.parser->indexed() - base : 0; at < to;) {
    size_t end = std::min(to, at + ChunkSize - Lookahead);
    s.appendUpTo(end + Lookahead, at);
    if (index)
      s.parser->skip(core, base + u32(end), base + u32(s.size));
    else
      s.parser->indexFrom(base + u32(end));
    at = end;
  }
}

void LzEncoder::leaveForOtherBlock(BitWriter& w) {
  LzBlockCoder& blocks = s_->core.blocks;
  if (blocks.haveTables()) blocks.endBlock(w, 1, 1);
  blocks.dropTables();
}

void LzEncoder::endEntry(BitWriter& w, bool lastWasLz) {
  LzCore& core = s_->core;
  LzBlockCoder& blocks = core.blocks;
  core.planned = nullptr;
  if (lastWasLz) {
    if (!blocks.haveTables()) blocks.flush(w);  // an entry without bytes still has tables
    blocks.endBlock(w, newTablesNext ? 1 : 0, 2);
    blocks.tablesValid = !newTablesNext;
  } else {
    // A block of another kind ended the entry: the decoder's tables are not in force.
    blocks.tablesValid = false;
  }
  newTablesNext = false;
  blocks.dropTables();
}

void LzEncoder::beginStream(bool solid, u64 sizeHint) {
  beginEntry(nullptr, 0, solid);
  State& s = *s_;
  s.writer = BitWriter();
  if (u64(s.core.window.end()) + sizeHint + WindowSize >= PositionCeiling) s.newStream();
  s.pos = s.core.entryBase = s.core.window.end();
}

void LzEncoder::encodeChunk(const u8* data, size_t size, std::vector<u8>& out) {
  State& s = *s_;
  LzWindow& window = s.core.window;
  size_t done = 0;
  while (done < size) {
    const size_t n = std::min(ChunkSize, size - done);
    // An entry larger than its hint reaches the ceiling in its middle: the stream starts
    // over there, keeping the bytes not parsed yet.
    if (u64(window.end()) + n + Lookahead >= PositionCeiling) s.restartStream();
    window.append(data + done, n, s.pos);
    done += n;
    // Only positions with a full look-ahead are parsed now: the rest may still match into
    // bytes to come. endStream parses the tail.
    const u32 end = window.end();
    if (end - s.pos > Lookahead) s.pos = s.parser->parse(s.core, s.pos, end - u32(Lookahead), end, s.writer);
  }
  s.writer.takeBytes(out);
}

void LzEncoder::endStream(std::vector<u8>& out) {
  State& s = *s_;
  const u32 end = s.core.window.end();
  if (end > s.pos) s.pos = s.parser->parse(s.core, s.pos, end, end, s.writer);
  s.core.blocks.flush(s.writer);
  endEntry(s.writer, true);
  s.writer.finishInto(out);
}

void LzEncoder::encodeEntry(const u8* data, size_t size, bool solid, std::vector<u8>& out,
                            const std::vector<PlannedFilter>* filters) {
  BitWriter w;
  beginEntry(data, size, solid, filters);
  codeSegment(0, size, w);
  endEntry(w, true);
  w.finishInto(out);
}

}  // namespace vuk
