// LzEncoder: writes the packed data of entries as version-29 LZ streams: match finding
// over the 4 MiB window and parsing by level (a single-probe hash taken greedily at the
// fastest level, bounded hash chains with lazy steps in the middle, a binary-tree match
// finder with a price-based optimal parse at the best), every symbol kind of the format,
// length-limited optimal code tables written as deltas when that is smaller, new tables
// mid-entry when they pay, and solid entries that continue window, distances and tables.
// One encoder per archive stream; solid entries must follow each other on the same
// encoder, exactly as the decoder will see them.
#pragma once
#include <memory>
#include <vector>

#include "pack/pack_levels.h"
#include "support/types.h"

namespace vuk {

struct PlannedFilter;
class BitWriter;
class FilterRecordWriter;

// What the encoder wrote, summed over its entries (for tests and verbose output).
struct LzEncoderStats {
  u64 literals = 0, repeatLast = 0, oldDistances = 0, shortDistances = 0, newDistances = 0;
  u64 lowRepeatCodes = 0;  // low-distance code 16
  u64 tableHeaders = 0, deltaHeaders = 0;
  u64 keptTableBlocks = 0;  // blocks written with the tables already in force
  u64 filters = 0;          // filter records
};

class LzEncoder : NoCopy {
 public:
  explicit LzEncoder(int level = LzDefaultLevel);
  ~LzEncoder();

  // Appends the packed data of one entry to out. solid continues the previous entry's
  // window, distances and tables (the decoder is then called with its solid flag); a
  // non-solid entry starts from the decoder's full reset.
  // filters (optional): runs to announce before their blocks, planned on this data by
  // planFilters (pack/filter_emitter.h); data is then the plan's data.
  void encodeEntry(const u8* data, size_t size, bool solid, std::vector<u8>& out,
                   const std::vector<PlannedFilter>* filters = nullptr);

  // The same for entries too large to hold in memory: beginStream, encodeChunk with the
  // entry's data in order (pieces of any size), endStream. Packed bytes are appended to
  // out as they are complete; memory stays bounded whatever the entry's size. sizeHint:
  // the entry's size as far as known. No filters.
  void beginStream(bool solid, u64 sizeHint);
  void encodeChunk(const u8* data, size_t size, std::vector<u8>& out);
  void endStream(std::vector<u8>& out);

  // Makes the current entry end with "new tables next", for a following solid entry that
  // is written by another method and must begin with a block header.
  bool newTablesNext = false;

  const LzEncoderStats& stats() const;

  // ---- Pieces for entries whose blocks mix LZ and PPM (pack/block_mixer.h) ----
  // Offsets are into the entry's data, which must stay valid and unchanged from
  // beginEntry to endEntry. Every byte of the entry passes through the window, whichever
  // kind of block codes it, as the decoder's window holds the output of both.

  // Applies the decoder's reset rules and binds the entry's data (and its planned filters).
  void beginEntry(const u8* data, size_t size, bool solid,
                  const std::vector<PlannedFilter>* filters = nullptr);
  // Codes the entry's bytes from `from` up to at least `to` (a last copy may run past it)
  // as LZ blocks into w and returns the offset reached; the last block ends there. The
  // bytes before `from` must have been coded or passed over.
  size_t codeSegment(size_t from, size_t to, BitWriter& w);
  // Takes the bytes up to `to` into the window (bytes another kind of block codes, which
  // the last codeSegment call may have taken already). With index, later copies may
  // start anywhere in them; without, only copies at remembered distances reach them,
  // which saves the match finder's work where LZ blocks are not expected.
  void passOver(size_t to, bool index = true);
  // Another kind of block follows: ends the LZ block with "new tables" when tables are in
  // force. The decoder then reads a block header; an LZ block after it writes its tables.
  void leaveForOtherBlock(BitWriter& w);
  // Ends the entry: after an LZ block, the end-of-entry code ("tables stay valid" unless
  // newTablesNext); after another kind of block (lastWasLz false), nothing is written and
  // the next solid entry begins with a block header.
  void endEntry(BitWriter& w, bool lastWasLz);

  // The stored filters as the decoder has them (shared with PPM blocks, which announce
  // filters with the same records), and how many of the entry's planned filters were
  // announced.
  FilterRecordWriter& filterWriter();
  size_t& filtersAnnounced();

  // Coding state as the decoder mirrors it (distances, tables, filters), without the
  // window: a trial of a segment can be undone while its bytes stay in the window.
  class Checkpoint {
   public:
    Checkpoint();
    ~Checkpoint();

   private:
    friend class LzEncoder;
    struct Data;
    std::unique_ptr<Data> d_;
  };
  void save(Checkpoint& c) const;
  void restore(const Checkpoint& c);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace vuk
