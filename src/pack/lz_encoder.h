// LzEncoder: writes the packed data of entries as version-29 LZ streams: match finding
// over the 4 MiB window (hash chains, lazy matching at the higher levels), every symbol
// kind of the format, length-limited optimal code tables written as deltas when that is
// smaller, new tables mid-entry when they pay, and solid entries that continue window,
// distances and tables. One encoder per archive; solid entries must follow each other on
// the same encoder, exactly as the decoder will see them.
#pragma once
#include <memory>
#include <vector>

#include "support/types.h"

namespace vuk {

struct PlannedFilter;

constexpr int LzMinLevel = 1;
constexpr int LzMaxLevel = 5;
constexpr int LzDefaultLevel = 3;

// What the encoder wrote, summed over its entries (for tests and verbose output).
struct LzEncoderStats {
  u64 literals = 0, repeatLast = 0, oldDistances = 0, shortDistances = 0, newDistances = 0;
  u64 lowRepeatCodes = 0;  // low-distance code 16
  u64 tableHeaders = 0, deltaHeaders = 0;
  u64 keptTableBlocks = 0;  // blocks written with the tables already in force
  u64 filters = 0;          // filter records
};

class LzEncoder {
 public:
  explicit LzEncoder(int level = LzDefaultLevel);
  ~LzEncoder();
  LzEncoder(const LzEncoder&) = delete;
  LzEncoder& operator=(const LzEncoder&) = delete;

  // Appends the packed data of one entry to out. solid continues the previous entry's
  // window, distances and tables (the decoder is then called with its solid flag); a
  // non-solid entry starts from the decoder's full reset.
  // filters (optional): runs to announce before their blocks, planned on this data by
  // planFilters (pack/filter_emitter.h); data is then the plan's data.
  void encodeEntry(const u8* data, size_t size, bool solid, std::vector<u8>& out,
                   const std::vector<PlannedFilter>* filters = nullptr);

  // The same in pieces, for entries too large to hold in memory: beginEntry, encodeChunk
  // with the entry's data in order (pieces of any size), endEntry. Packed bytes are
  // appended to out as they are complete. sizeHint: the entry's size as far as known
  // (with filters it must be exact). Memory stays bounded whatever the entry's size.
  void beginEntry(bool solid, u64 sizeHint, const std::vector<PlannedFilter>* filters = nullptr);
  void encodeChunk(const u8* data, size_t size, std::vector<u8>& out);
  void endEntry(std::vector<u8>& out);

  // Makes the current entry end with "new tables next", for a following solid entry that
  // is written by another method and must begin with a block header.
  bool newTablesNext = false;

  const LzEncoderStats& stats() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace vuk
