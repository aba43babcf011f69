// RowMatchFinder: the match finder of the middle levels. A hash of the next bytes picks a
// row of 16 slots that keep the latest positions with that hash, each with an 8-bit tag
// (more bits of the hash) beside it; the row's tags are compared all at once, so only
// the slots whose tag agrees cost a look into the window. Rows of positions coming up are
// fetched into the cache while earlier ones are indexed, which hides most memory waits:
// far cheaper than walking a hash chain, whose every step waits on memory twice.
#pragma once
#include <vector>

#include "pack/lz_window.h"

namespace vuk {
namespace lzenc {

class RowMatchFinder {
 public:
  static constexpr int Slots = 16;

  RowMatchFinder()
      : tags_(size_t(Slots) << RowBits, 0), positions_(size_t(Slots) << RowBits, 0), heads_(size_t(1) << RowBits, 0) {}

  void clear() {
    std::fill(tags_.begin(), tags_.end(), 0);
    std::fill(positions_.begin(), positions_.end(), 0);
    std::fill(heads_.begin(), heads_.end(), 0);
  }

  // Indexes pos (the bytes of the hash must be in the window's buffer) and fetches the row
  // of a position further on.
  void insert(const LzWindow& win, u32 pos) {
    const u8* p = win.at(pos);
    prefetch(hash(p + Ahead));
    const u32 h = hash(p);
    const u32 row = h >> 8;
    const u32 slot = (heads_[row] - 1u) & (Slots - 1);
    heads_[row] = u8(slot);
    tags_[size_t(row) * Slots + slot] = u8(h);
    positions_[size_t(row) * Slots + slot] = pos;
  }

  // Calls visit(candidate) for the positions of pos's row whose tag agrees, latest first,
  // at most `limit` of them, until visit returns false. Candidates may be stale: the
  // caller checks their bytes and their distance.
  template <class Visit>
  void candidates(const LzWindow& win, u32 pos, int limit, Visit visit) const {
    const u32 h = hash(win.at(pos));
    const u32 row = h >> 8;
    const u8* tags = &tags_[size_t(row) * Slots];
    u32 mask = equalBytes(read64(tags), u8(h)) | equalBytes(read64(tags + 8), u8(h)) << 8;
    // Slot order is newest first from the head: rotate so that bit k is the k-th newest.
    const u32 head = heads_[row];
    mask = ((mask >> head) | (mask << (Slots - head))) & 0xFFFF;
    const u32* row_positions = &positions_[size_t(row) * Slots];
    for (; mask != 0 && limit > 0; mask &= mask - 1, limit--) {
      const u32 k = u32(__builtin_ctz(mask));
      if (!visit(row_positions[(head + k) & (Slots - 1)])) return;
    }
  }

 private:
  static constexpr int RowBits = 17;
  static constexpr u32 Ahead = 8;  // positions between fetching a row and using it

  // Five bytes: four-byte copies rarely pay at the distances a row reaches, and rows of
  // false friends would crowd out the true candidates.
  static u32 hash(const u8* p) { return u32(((read64(p) << 24) * 0xCF1BBCDCB7A56463ull) >> (64 - RowBits - 8)); }
  void prefetch(u32 h) const {
    __builtin_prefetch(&tags_[size_t(h >> 8) * Slots]);
    __builtin_prefetch(&positions_[size_t(h >> 8) * Slots]);
  }
  // Bit i set where byte i of v equals b.
  static u32 equalBytes(u64 v, u8 b) {
    const u64 x = v ^ (u64(b) * 0x0101010101010101ull);
    const u64 low7 = 0x7F7F7F7F7F7F7F7Full;
    const u64 zero = ~(((x & low7) + low7) | x | low7);  // high bit of each zero byte
    return u32(((zero >> 7) * 0x0102040810204080ull) >> 56);
  }

  std::vector<u8> tags_;
  std::vector<u32> positions_;
  std::vector<u8> heads_;
};

}  // namespace lzenc
}  // namespace vuk
