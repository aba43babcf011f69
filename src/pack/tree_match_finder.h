// TreeMatchFinder: the match finder of the best levels. Every position of the window is
// a node of a binary search tree per hash of four bytes, ordered by the bytes that follow;
// finding the copies at a position and inserting it are one walk down that tree, which
// meets the longer common prefixes first. Visiting a bounded number of nodes keeps the
// walk short on data with many repeats. One-slot tables for two and three bytes add the
// nearest short copies.
#pragma once
#include <vector>

#include "pack/lz_window.h"

namespace vuk {
namespace lzenc {

struct Match {
  u32 length;
  u32 distance;
};

class TreeMatchFinder {
 public:
  // At most 3 short ones and one per byte of length beyond them.
  static constexpr int MaxMatches = MaxMatch + 4;

  TreeMatchFinder(int depth, u32 niceLength);
  void clear();

  // Indexes pos and stores in out the copies at pos, each longer than the one before
  // (the nearest of each length); returns their number. maxLen: the bytes left in the
  // entry from pos (at most MaxMatch). A copy of niceLength or more ends the search (the
  // caller may extend it). Positions must be indexed once each, in order.
  int find(const LzWindow& win, u32 pos, u32 maxLen, Match* out) { return walk(win, pos, maxLen, out); }
  // Indexes pos without collecting copies.
  void skip(const LzWindow& win, u32 pos, u32 maxLen) { walk(win, pos, maxLen, nullptr); }

 private:
  static constexpr int Hash3Bits = 16;
  static constexpr int Hash4Bits = 20;
  int walk(const LzWindow& win, u32 pos, u32 maxLen, Match* out);

  int depth_;
  u32 nice_;
  std::vector<u32> head2_, head3_, head4_;
  std::vector<u32> son_;  // two children per window position
};

}  // namespace lzenc
}  // namespace vuk
