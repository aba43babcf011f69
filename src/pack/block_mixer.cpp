// BlockMixer: the guess per segment, the trial of unclear segments (both kinds code the
// segment from the same state, on two threads when allowed; the loser is undone), the
// switches between LZ and PPM blocks, filter announcements inside PPM blocks, and the end
// of an entry.
#include "pack/block_mixer.h"

#include <algorithm>
#include <cmath>

#include "decode/ppm_format.h"
#include "pack/bit_writer.h"
#include "platform/threads.h"

namespace vuk {

namespace {
// What a switch of block kind costs on top of the measured segment, in bits: leaving PPM
// is the escape sequence and the coder's four flush bytes; leaving LZ the end-of-block
// code, the padding to a byte and the PPM block header.
constexpr size_t LeavePpmBits = 6 * 8;
constexpr size_t LeaveLzBits = 6 * 8;
constexpr size_t MaxSegment = size_t(1) << 20;

// The guess's thresholds, set on man pages, shared libraries and small executables:
// text (almost no control bytes) packs 5 to 15% smaller with the PPM model, and data
// whose byte values spread over less than 6 bits (code, tables of small numbers) packs
// smaller as LZ; in between either may win by a few percent, so both are tried.
constexpr double TextControlShare = 0.02;
constexpr double SpreadForTrial = 6.0;  // order-0 entropy, bits per byte
}  // namespace

SegmentGuess guessSegment(const u8* data, size_t size) {
  if (size == 0) return SegmentGuess::Lz;
  u32 counts[256] = {};
  for (size_t i = 0; i < size; i++) counts[data[i]]++;
  size_t control = counts[0x7F];
  for (int c = 0; c < 0x20; c++)
    if (c != '\t' && c != '\n' && c != '\r') control += counts[c];
  if (double(control) <= TextControlShare * double(size)) return SegmentGuess::Ppm;
  double bits = 0;
  for (u32 c : counts)
    if (c != 0) bits -= double(c) * std::log2(double(c) / double(size));
  return bits / double(size) >= SpreadForTrial ? SegmentGuess::Unclear : SegmentGuess::Lz;
}

BlockMixer::BlockMixer(const BlockMixerOptions& options)
    : options_(options), lz_(options.lzLevel), ppm_(options.ppm) {
  options_.segmentSize = std::max<size_t>(4096, std::min(options_.segmentSize, MaxSegment));
}

BlockMixer::~BlockMixer() = default;

void BlockMixer::closePpm(int code, BitWriter& w) {
  ppm_.endBlock(code);
  w.putBytes(block_.data(), block_.size());
  block_.clear();
}

size_t BlockMixer::codeLz(size_t from, size_t to, BitWriter& w) {
  if (open_ == Open::Ppm) {
    closePpm(ppm::CodeNewTables, w);
    stats_.switches++;
  }
  open_ = Open::Lz;
  return lz_.codeSegment(from, to, w);
}

void BlockMixer::ppmRange(size_t from, size_t to, FilterRecordWriter& filters, size_t& next) {
  const u8* d = plan_.data.data();
  while (from < to) {
    size_t stop = to;
    if (next < plan_.filters.size() && plan_.filters[next].position < to)
      stop = std::max(from, plan_.filters[next].position);
    ppm_.encodeBytes(d, from, stop);
    from = stop;
    if (from < to) {
      // The filter's block starts here: its record follows the escape code for filters.
      std::vector<u8> record = filterRecordAt(filters, plan_.filters[next++], from);
      ppm_.putSymbol(ppm_.escapeChar());
      ppm_.putSymbol(ppm::CodeFilter);
      for (u8 b : record) ppm_.putSymbol(b);
    }
  }
}

void BlockMixer::openPpm(size_t from, size_t to, BitWriter& w) {
  if (open_ == Open::Ppm) return;
  if (open_ == Open::Lz) stats_.switches++;
  // The decoder reads a block header next: after an end of block when LZ tables are in
  // force, at a byte boundary.
  lz_.leaveForOtherBlock(w);
  w.alignToByte();
  block_.clear();
  ppm_.startBlock(block_, !ppmInChain_, ppm_.chooseEscape(plan_.data.data() + from, to - from));
  ppmInChain_ = true;
  open_ = Open::Ppm;
}

void BlockMixer::codePpm(size_t from, size_t to, BitWriter& w, bool index) {
  openPpm(from, to, w);
  ppmRange(from, to, lz_.filterWriter(), lz_.filtersAnnounced());
  lz_.passOver(to, index);
}

namespace {
// The LZ trial of a segment, run on a thread of its own beside the PPM trial.
struct LzTrial {
  LzEncoder* lz;
  size_t from, to, end;
  BitWriter* w;
  static void run(void* p) {
    LzTrial* t = static_cast<LzTrial*>(p);
    t->end = t->lz->codeSegment(t->from, t->to, *t->w);
  }
};
}  // namespace

// Codes [from, to) both ways from the same state and keeps the smaller; returns the end
// reached (an LZ copy may run past `to`; the PPM trial then codes the same bytes). The
// two trials share nothing: the PPM one announces filters with its own copy of the stored
// filters and leaves the LZ encoder alone, so they may run at the same time.
size_t BlockMixer::trySegment(size_t from, size_t to, BitWriter& w) {
  const Open open = open_;
  const bool chainBefore = ppmInChain_;
  const size_t pending = w.bitCount() % 8;
  if (!ppmBefore_) ppmBefore_.reset(new PpmEncoder::Checkpoint);
  lz_.save(lzBefore_);
  ppm_.save(*ppmBefore_);
  const size_t blockBefore = block_.size();
  stats_.trials++;

  // PPM's start: leaving the LZ block (its end-of-block bits, from the state before).
  BitWriter ppmw = w.continuation();
  FilterRecordWriter ppmFilters = lz_.filterWriter();
  size_t ppmNext = lz_.filtersAnnounced();
  if (open != Open::Ppm) {
    lz_.leaveForOtherBlock(ppmw);
    lz_.restore(lzBefore_);
    ppmw.alignToByte();
    block_.clear();
    ppm_.startBlock(block_, !ppmInChain_, ppm_.chooseEscape(plan_.data.data() + from, to - from));
  }

  // LZ. An open PPM block would be closed first (into a separate writer: the PPM bytes
  // are not in w yet, and w stands at a byte boundary while a PPM block is open).
  BitWriter lzw = w.continuation();
  LzTrial lzTrial{&lz_, from, to, 0, &lzw};
  os::Thread helper;
  if (options_.threads < 2 || !helper.start(&LzTrial::run, &lzTrial)) LzTrial::run(&lzTrial);
  ppmRange(from, to, ppmFilters, ppmNext);
  helper.join();
  const size_t end = lzTrial.end;
  if (end > to) ppmRange(to, end, ppmFilters, ppmNext);

  const size_t lzBits = lzw.bitCount() - pending + (open == Open::Ppm ? LeavePpmBits : 0);
  const size_t ppmBits = ppmw.bitCount() - pending +
                         8 * (block_.size() - (open == Open::Ppm ? blockBefore : 0)) +
                         (open == Open::Lz ? LeaveLzBits : 0);
  if (ppmBits < lzBits) {
    // PPM wins: the LZ encoder goes back to where it stood, less its block (left in
    // ppmw), with the filters the PPM block announced; its window keeps the bytes.
    lz_.restore(lzBefore_);
    BitWriter discard;
    lz_.leaveForOtherBlock(discard);
    lz_.filterWriter() = ppmFilters;
    lz_.filtersAnnounced() = ppmNext;
    w.splice(ppmw);
    ppmInChain_ = true;
    open_ = Open::Ppm;
    stats_.ppmSegments++;
    if (open == Open::Lz) stats_.switches++;
    return end;
  }
  // LZ wins: undo the PPM trial, close a PPM block that was open before, keep LZ's work.
  ppm_.restore(*ppmBefore_);
  ppmInChain_ = chainBefore;
  if (open == Open::Ppm) {
    closePpm(ppm::CodeNewTables, w);
    stats_.switches++;
  } else {
    block_.clear();
  }
  w.splice(lzw);
  open_ = Open::Lz;
  stats_.lzSegments++;
  return end;
}

void BlockMixer::encodeEntry(const u8* data, size_t size, bool solid, std::vector<u8>& out) {
  plan_ = planFilters(data, size, options_.filters);
  const size_t n = plan_.data.size();
  lz_.beginEntry(plan_.data.data(), n, solid, &plan_.filters);
  ppm_.beginEntry(solid);
  if (!solid) ppmInChain_ = false;
  // A PPM entry leaves the decoder reading a block header first; an LZ entry leaves its
  // tables in force, which a PPM block leaves through an end of block.
  open_ = Open::None;
  block_.clear();

  BitWriter w;
  u64 reported = 0;
  for (size_t pos = 0; pos < n;) {
    const size_t to = std::min(n, pos + options_.segmentSize);
    switch (options_.choice) {
      case BlockChoice::LzOnly:
        pos = codeLz(pos, to, w);
        stats_.lzSegments++;
        break;
      case BlockChoice::PpmOnly:
        // Indexed: a later LZ entry of a solid chain may copy from these bytes. The
        // escape character is chosen once, for the whole entry.
        openPpm(pos, n, w);
        codePpm(pos, to, w, true);
        pos = to;
        stats_.ppmSegments++;
        break;
      case BlockChoice::Smaller: {
        const SegmentGuess guess =
            options_.estimate ? guessSegment(plan_.data.data() + pos, to - pos) : SegmentGuess::Unclear;
        if (guess == SegmentGuess::Lz) {
          pos = codeLz(pos, to, w);
          stats_.lzSegments++;
        } else if (guess == SegmentGuess::Ppm) {
          // Not indexed for LZ: LZ is not expected near text, and the match finder of
          // the best levels costs as much as the model.
          codePpm(pos, to, w, false);
          pos = to;
          stats_.ppmSegments++;
        } else {
          pos = trySegment(pos, to, w);
        }
        break;
      }
    }
    if (options_.progress != nullptr) {
      // In the caller's bytes (filtered data may be a little longer).
      const u64 done = n == 0 ? size : u64(std::min(pos, n)) * size / n;
      options_.progress(options_.progressContext, done - reported);
      reported = done;
    }
  }
  if (open_ == Open::Ppm) {
    closePpm(ppm::CodeEndOfEntry, w);
    lz_.endEntry(w, false);
  } else {
    lz_.endEntry(w, true);
  }
  open_ = Open::None;
  w.finishInto(out);
}

void BlockMixer::beginStream(bool solid, u64 sizeHint) {
  lz_.beginStream(solid, sizeHint);
  ppm_.beginEntry(solid);
  if (!solid) ppmInChain_ = false;
  open_ = Open::None;
  block_.clear();
}

void BlockMixer::encodeChunk(const u8* data, size_t size, std::vector<u8>& out) {
  lz_.encodeChunk(data, size, out);
}

void BlockMixer::endStream(std::vector<u8>& out) {
  lz_.endStream(out);
  stats_.lzSegments++;
  open_ = Open::None;
}

}  // namespace vuk
