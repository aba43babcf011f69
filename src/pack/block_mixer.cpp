// BlockMixer: segment choice by trial (both kinds code the segment from the same state; the
// loser is undone), the switches between LZ and PPM blocks, filter announcements inside
// PPM blocks, and the end of an entry.
#include "pack/block_mixer.h"

#include <algorithm>

#include "decode/ppm_format.h"
#include "pack/bit_writer.h"

namespace vuk {

namespace {
// What a switch of block kind costs on top of the measured segment, in bits: leaving PPM
// is the escape sequence and the coder's four flush bytes; leaving LZ the end-of-block
// code, the padding to a byte and the PPM block header.
constexpr size_t LeavePpmBits = 6 * 8;
constexpr size_t LeaveLzBits = 6 * 8;
constexpr size_t MaxSegment = size_t(1) << 20;
}  // namespace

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
  if (open_ == Open::Ppm) closePpm(ppm::CodeNewTables, w);
  open_ = Open::Lz;
  return lz_.codeSegment(from, to, w);
}

void BlockMixer::ppmRange(size_t from, size_t to) {
  const u8* d = plan_.data.data();
  size_t& next = lz_.filtersAnnounced();
  while (from < to) {
    size_t stop = to;
    if (next < plan_.filters.size() && plan_.filters[next].position < to)
      stop = std::max(from, plan_.filters[next].position);
    ppm_.encodeBytes(d, from, stop);
    from = stop;
    if (from < to) {
      // The filter's block starts here: its record follows the escape code for filters.
      std::vector<u8> record = filterRecordAt(lz_.filterWriter(), plan_.filters[next++], from);
      ppm_.putSymbol(ppm_.escapeChar());
      ppm_.putSymbol(ppm::CodeFilter);
      for (u8 b : record) ppm_.putSymbol(b);
    }
  }
}

void BlockMixer::codePpm(size_t from, size_t to, BitWriter& w) {
  if (open_ != Open::Ppm) {
    // The decoder reads a block header next: after an end of block when LZ tables are in
    // force, at a byte boundary.
    lz_.leaveForOtherBlock(w);
    w.alignToByte();
    block_.clear();
    const u8* d = plan_.data.data();
    ppm_.startBlock(block_, !ppmInChain_, ppm_.chooseEscape(d + from, to - from));
    ppmInChain_ = true;
    open_ = Open::Ppm;
  }
  ppmRange(from, to);
  lz_.passOver(to);
}

// Codes [from, to) both ways from the same state and keeps the smaller; returns the end
// reached (an LZ copy may run past `to`; the PPM trial then codes the same bytes).
size_t BlockMixer::trySegment(size_t from, size_t to, BitWriter& w) {
  const Open open = open_;
  const bool chainBefore = ppmInChain_;
  const size_t pending = w.bitCount() % 8;
  if (!ppmBefore_) ppmBefore_.reset(new PpmEncoder::Checkpoint);
  lz_.save(lzBefore_);
  ppm_.save(*ppmBefore_);
  const size_t blockBefore = block_.size();

  // LZ. An open PPM block is closed first (into a separate writer: the PPM bytes are not
  // in w yet, and w stands at a byte boundary while a PPM block is open).
  BitWriter lzw = w.continuation();
  size_t end = lz_.codeSegment(from, to, lzw);
  size_t lzBits = lzw.bitCount() - pending + (open == Open::Ppm ? LeavePpmBits : 0);
  lz_.save(lzAfter_);
  lz_.restore(lzBefore_);

  // PPM, over the same bytes.
  BitWriter ppmw = w.continuation();
  codePpm(from, end, ppmw);
  size_t ppmBits = ppmw.bitCount() - pending + 8 * (block_.size() - (open == Open::Ppm ? blockBefore : 0)) +
                   (open == Open::Lz ? LeaveLzBits : 0);

  if (ppmBits < lzBits) {
    w.splice(ppmw);
    stats_.ppmSegments++;
    if (open == Open::Lz) stats_.switches++;
    return end;
  }
  // LZ wins: undo the PPM trial, close a PPM block that was open before, keep LZ's work.
  ppm_.restore(*ppmBefore_);
  ppmInChain_ = chainBefore;
  open_ = open;
  if (open == Open::Ppm) {
    closePpm(ppm::CodeNewTables, w);
    stats_.switches++;
  } else {
    block_.clear();
  }
  lz_.restore(lzAfter_);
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
  for (size_t pos = 0; pos < n;) {
    const size_t to = std::min(n, pos + options_.segmentSize);
    // Without a choice to make, the whole entry is one segment.
    switch (options_.choice) {
      case BlockChoice::LzOnly:
        pos = codeLz(pos, n, w);
        stats_.lzSegments++;
        break;
      case BlockChoice::PpmOnly:
        codePpm(pos, n, w);
        pos = n;
        stats_.ppmSegments++;
        break;
      case BlockChoice::Smaller:
        pos = trySegment(pos, to, w);
        break;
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

}  // namespace vuk
