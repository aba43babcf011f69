// BlockMixer: writes the packed data of entries whose blocks are LZ or PPM, chosen for each
// segment of an entry (about 1 MiB) by coding it both ways and keeping the smaller, and
// solid chains whose entries mix both kinds. One LZ encoder and one PPM model serve the
// whole stream, as one decoder does: every byte, whichever block codes it, enters the LZ
// window; the PPM model learns only the bytes of PPM blocks; stored filters are shared.
// Filters planned on the data are announced by whichever kind of block reaches them.
#pragma once
#include <memory>
#include <vector>

#include "pack/filter_emitter.h"
#include "pack/lz_encoder.h"
#include "pack/ppm_encoder.h"
#include "support/types.h"

namespace vuk {

enum class BlockChoice {
  Smaller,  // per segment, whichever kind codes it smaller
  LzOnly,
  PpmOnly,
};

struct BlockMixerOptions {
  int lzLevel = LzDefaultLevel;
  PpmEncoderOptions ppm;
  FilterOptions filters;
  BlockChoice choice = BlockChoice::Smaller;
  size_t segmentSize = size_t(1) << 20;  // bytes per choice (at most 1 MiB)
};

struct BlockMixerStats {
  u64 lzSegments = 0, ppmSegments = 0;  // segments coded by each kind
  u64 switches = 0;                     // changes of block kind inside the stream
};

class BlockMixer {
 public:
  explicit BlockMixer(const BlockMixerOptions& options = BlockMixerOptions());
  ~BlockMixer();
  BlockMixer(const BlockMixer&) = delete;
  BlockMixer& operator=(const BlockMixer&) = delete;

  // Appends the packed data of one entry. solid continues the stream of the previous
  // entry (the decoder is then called with its solid flag set); otherwise the entry
  // starts from the decoder's full reset and a new PPM model. The choice may be changed
  // between entries.
  void encodeEntry(const u8* data, size_t size, bool solid, std::vector<u8>& out);

  BlockMixerOptions& options() { return options_; }
  const BlockMixerStats& stats() const { return stats_; }

 private:
  enum class Open { None, Lz, Ppm };  // the kind of block the stream is in
  size_t codeLz(size_t from, size_t to, BitWriter& w);
  void codePpm(size_t from, size_t to, BitWriter& w);
  void closePpm(int code, BitWriter& w);
  // Codes the entry's data [from, to) in the open PPM block, announcing the planned
  // filters that start there.
  void ppmRange(size_t from, size_t to);
  size_t trySegment(size_t from, size_t to, BitWriter& w);

  BlockMixerOptions options_;
  BlockMixerStats stats_;
  LzEncoder lz_;
  PpmEncoder ppm_;
  std::vector<u8> block_;          // bytes of the open PPM block
  FilterPlan plan_;                // the entry being written
  Open open_ = Open::None;
  bool ppmInChain_ = false;        // a PPM block since the last non-solid entry
  LzEncoder::Checkpoint lzBefore_, lzAfter_;
  std::unique_ptr<PpmEncoder::Checkpoint> ppmBefore_;
};

}  // namespace vuk
