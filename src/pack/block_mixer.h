// BlockMixer: writes the packed data of entries whose blocks are LZ or PPM, chosen for each
// segment of an entry (about 1 MiB): a cheap look at the segment's bytes settles the clear
// cases (text goes to the PPM model, data with a narrow spread of byte values to LZ), and
// the others are coded both ways, side by side on two threads when allowed, keeping the
// smaller; and solid chains whose entries mix both kinds. One LZ encoder and one PPM model serve the
// whole stream, as one decoder does: every byte, whichever block codes it, enters the LZ
// window; the PPM model learns only the bytes of PPM blocks; stored filters are shared.
// Filters planned on the data are announced by whichever kind of block reaches them.
#pragma once
#include <memory>
#include <vector>

#include "pack/filter_emitter.h"
#include "pack/lz_encoder.h"
#include "pack/pack_levels.h"
#include "pack/ppm_encoder.h"
#include "support/types.h"

namespace vuk {

struct BlockMixerOptions {
  int lzLevel = LzDefaultLevel;
  PpmEncoderOptions ppm;
  FilterOptions filters;
  BlockChoice choice = BlockChoice::Smaller;
  size_t segmentSize = size_t(1) << 20;  // bytes per choice (at most 1 MiB)
  bool estimate = true;                   // settle clear segments without a trial
  int threads = 1;                        // 2: the two trials of a segment side by side
  // Called after each segment with the number of the entry's bytes it coded (on the
  // thread that codes the entry); null: not called.
  void (*progress)(void* context, u64 bytes) = nullptr;
  void* progressContext = nullptr;
};

struct BlockMixerStats {
  u64 lzSegments = 0, ppmSegments = 0;  // segments coded by each kind
  u64 trials = 0;                       // segments coded both ways to choose
  u64 switches = 0;                     // changes of block kind inside the stream
};

// What a look at a segment's bytes says about the kind that codes it smaller.
enum class SegmentGuess { Lz, Ppm, Unclear };
SegmentGuess guessSegment(const u8* data, size_t size);

class BlockMixer : NoCopy {
 public:
  explicit BlockMixer(const BlockMixerOptions& options = BlockMixerOptions());
  ~BlockMixer();

  // Appends the packed data of one entry. solid continues the stream of the previous
  // entry (the decoder is then called with its solid flag set); otherwise the entry
  // starts from the decoder's full reset and a new PPM model. The choice may be changed
  // between entries.
  void encodeEntry(const u8* data, size_t size, bool solid, std::vector<u8>& out);

  // An entry too large to hold in memory, coded as LZ blocks only (without filters) in
  // pieces: beginStream, encodeChunk with its data in order, endStream (the LZ encoder's
  // streaming forms). It takes its place in the solid stream like any other entry.
  void beginStream(bool solid, u64 sizeHint);
  void encodeChunk(const u8* data, size_t size, std::vector<u8>& out);
  void endStream(std::vector<u8>& out);

  BlockMixerOptions& options() { return options_; }
  const BlockMixerStats& stats() const { return stats_; }

 private:
  enum class Open { None, Lz, Ppm };  // the kind of block the stream is in
  size_t codeLz(size_t from, size_t to, BitWriter& w);
  // Codes [from, to) as PPM, opening a PPM block when none is open (leaving an LZ block
  // writes to w). index: LZ blocks may come later and copy from these bytes.
  void codePpm(size_t from, size_t to, BitWriter& w, bool index);
  void openPpm(size_t from, size_t to, BitWriter& w);
  void closePpm(int code, BitWriter& w);
  // Codes the entry's data [from, to) in the open PPM block, announcing the planned
  // filters that start there (records written by `filters`, next: the first planned one
  // not announced yet).
  void ppmRange(size_t from, size_t to, FilterRecordWriter& filters, size_t& next);
  size_t trySegment(size_t from, size_t to, BitWriter& w);

  BlockMixerOptions options_;
  BlockMixerStats stats_;
  LzEncoder lz_;
  PpmEncoder ppm_;
  std::vector<u8> block_;          // bytes of the open PPM block
  FilterPlan plan_;                // the entry being written
  Open open_ = Open::None;
  bool ppmInChain_ = false;        // a PPM block since the last non-solid entry
  LzEncoder::Checkpoint lzBefore_;
  std::unique_ptr<PpmEncoder::Checkpoint> ppmBefore_;
};

}  // namespace vuk
