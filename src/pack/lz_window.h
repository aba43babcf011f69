// LzWindow: the bytes the LZ encoder's match finders search, in one linear buffer that
// holds the 4 MiB window behind the position being coded and the chunk ahead of it.
// Positions are absolute 32-bit numbers (so match-finder tables need no rebasing when the
// buffer slides); a stream that may not refer to earlier bytes starts at a position more
// than a window beyond the last one, which makes every older table entry out of reach.
#pragma once
#include <string.h>

#include <vector>

#include "pack/lz_symbols.h"

namespace vuk {
namespace lzenc {

constexpr size_t ChunkSize = 1 << 20;           // bytes taken into the buffer at a time
constexpr size_t Lookahead = MaxMatch + 8;      // bytes a match at a chunk's end may read
constexpr u32 FirstPosition = 1;                // 0 marks an empty table slot
constexpr u32 PositionCeiling = 0xF0000000u;    // positions start over below this

class LzWindow {
 public:
  // Room for four chunks beyond the window: the buffer slides once per four chunks.
  static constexpr size_t Capacity = WindowSize + 4 * ChunkSize + 2 * Lookahead;
  // Readable bytes past the data: 8-byte compares, and the hashes of positions up to 16
  // ahead that the match finders fetch early (at the last position, 20 bytes on).
  static constexpr size_t Pad = 32;

  LzWindow() : buf_(Capacity + Pad, 0) {}

  u32 end() const { return base_ + u32(len_); }
  u32 origin() const { return origin_; }
  u32 base() const { return base_; }
  const u8* at(u32 pos) const { return buf_.data() + (pos - base_); }

  // Starts a stream that can refer to nothing before it. True when positions started
  // over from the beginning: every table of positions must then be cleared.
  bool newStream() {
    u32 next = end() + WindowSize + 1;
    bool restart = next >= PositionCeiling;
    if (restart) next = FirstPosition;
    base_ = origin_ = next;
    len_ = 0;
    return restart;
  }
  // Appends n bytes, keeping at least the window before keepFrom.
  void append(const u8* data, size_t n, u32 keepFrom) {
    if (len_ + n > Capacity) {
      u32 from = keepFrom > WindowSize + Lookahead ? keepFrom - WindowSize - u32(Lookahead) : 0;
      if (from < base_) from = base_;
      size_t drop = from - base_;
      memmove(buf_.data(), buf_.data() + drop, len_ - drop);
      base_ += u32(drop);
      len_ -= drop;
    }
    memcpy(buf_.data() + len_, data, n);
    len_ += n;
    memset(buf_.data() + len_, 0, Pad);
  }
  // The oldest position a copy at pos may reach.
  u32 lowLimit(u32 pos) const {
    u32 limit = pos > MaxDistance ? pos - MaxDistance : 0;
    return limit > origin_ ? limit : origin_;
  }
  // Length of the common prefix of pos and cand, at most maxLen.
  u32 matchLength(u32 pos, u32 cand, u32 maxLen) const { return commonLength(at(pos), at(cand), maxLen); }
  static u32 commonLength(const u8* a, const u8* b, u32 maxLen) {
    u32 n = 0;
    while (n + 8 <= maxLen) {
      u64 x, y;
      memcpy(&x, a + n, 8);
      memcpy(&y, b + n, 8);
      if (x != y) return n + u32(__builtin_ctzll(x ^ y) >> 3);
      n += 8;
    }
    while (n < maxLen && a[n] == b[n]) n++;
    return n;
  }

 private:
  std::vector<u8> buf_;
  u32 base_ = FirstPosition;    // absolute position of buf_[0]
  size_t len_ = 0;
  u32 origin_ = FirstPosition;  // first position of the current stream
};

inline u32 read32(const u8* p) {
  u32 v;
  memcpy(&v, p, 4);
  return v;
}
inline u64 read64(const u8* p) {
  u64 v;
  memcpy(&v, p, 8);
  return v;
}

}  // namespace lzenc
}  // namespace vuk
