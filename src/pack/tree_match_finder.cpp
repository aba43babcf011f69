// The binary-tree match finder (tree_match_finder.h). The tree of a hash keeps, for each
// node, the subtree of positions whose following bytes sort below it and the one of those
// that sort above; inserting the new position as the root splits the old tree along the
// walk. len0 and len1 are the prefix lengths the two open sides are known to share with
// the new position, so each comparison starts where they agree.
#include "pack/tree_match_finder.h"

#include <algorithm>

namespace vuk {
namespace lzenc {

namespace {
u32 read16(const u8* p) { return u32(p[0]) | u32(p[1]) << 8; }
u32 hash3(const u8* p) { return ((read32(p) << 8) * 2654435761u) >> (32 - 16); }
u32 hash4(const u8* p) { return (read32(p) * 2654435761u) >> (32 - 20); }
}  // namespace

TreeMatchFinder::TreeMatchFinder(int depth, u32 niceLength)
    : depth_(depth), nice_(niceLength), head2_(65536, 0), head3_(size_t(1) << Hash3Bits, 0),
      head4_(size_t(1) << Hash4Bits, 0), son_(2 * size_t(WindowSize), 0) {}

void TreeMatchFinder::clear() {
  std::fill(head2_.begin(), head2_.end(), 0);
  std::fill(head3_.begin(), head3_.end(), 0);
  std::fill(head4_.begin(), head4_.end(), 0);
  std::fill(son_.begin(), son_.end(), 0);
}

int TreeMatchFinder::walk(const LzWindow& win, u32 pos, u32 maxLen, Match* out) {
  if (maxLen < 4) return 0;  // too close to the end to hash: not indexed
  const u8* p = win.at(pos);
  const u32 limit = win.lowLimit(pos);
  const u32 lenLimit = std::min(nice_, maxLen);
  // The tree root of a position a little further on is fetched while this one is
  // searched, and the root's node and bytes for a nearer one (whose root came earlier).
  __builtin_prefetch(&head4_[hash4(p + 16)]);
  const u32 soon = head4_[hash4(p + 8)];
  __builtin_prefetch(&son_[2 * size_t(soon & WindowMask)]);
  __builtin_prefetch(win.at(soon >= win.base() ? soon : pos));
  const u32 h2 = read16(p), h3 = hash3(p), h4 = hash4(p);
  const u32 c2 = head2_[h2], c3 = head3_[h3];
  u32 cur = head4_[h4];
  head2_[h2] = head3_[h3] = head4_[h4] = pos;

  int n = 0;
  u32 best = 1;
  if (out != nullptr) {
    // The nearest two- and three-byte copies (two bytes pay only near: a short distance).
    if (c2 >= limit && c2 < pos) {
      const u32 len = LzWindow::commonLength(p, win.at(c2), lenLimit);
      if (len >= 3 || (len == 2 && pos - c2 <= MaxShortDistance)) {
        out[n++] = Match{len, pos - c2};
        best = len;
      }
    }
    if (c3 != c2 && c3 >= limit && c3 < pos) {
      const u32 len = LzWindow::commonLength(p, win.at(c3), lenLimit);
      if (len > best && len >= 3) {
        out[n++] = Match{len, pos - c3};
        best = len;
      }
    }
    if (best >= lenLimit) out = nullptr;  // found: the walk only inserts pos
  }

  u32* son = son_.data();
  u32* ptr0 = son + 2 * size_t(pos & WindowMask) + 1;  // the open side of larger suffixes
  u32* ptr1 = son + 2 * size_t(pos & WindowMask);      // the open side of smaller ones
  u32 len0 = 0, len1 = 0;
  for (int depth = depth_;; depth--) {
    if (cur < limit || cur >= pos || depth == 0) {
      *ptr0 = *ptr1 = 0;
      break;
    }
    u32* pair = son + 2 * size_t(cur & WindowMask);
    const u8* c = win.at(cur);
    u32 len = std::min(len0, len1);
    if (c[len] == p[len]) {
      len++;
      len += LzWindow::commonLength(p + len, c + len, lenLimit - len);
      if (out != nullptr && len > best) {
        best = len;
        out[n++] = Match{len, pos - cur};
      }
      if (len >= lenLimit) {
        // Equal as far as we compare: cur's subtrees become pos's.
        *ptr1 = pair[0];
        *ptr0 = pair[1];
        break;
      }
    }
    if (c[len] < p[len]) {
      *ptr1 = cur;
      ptr1 = pair + 1;
      cur = *ptr1;
      len1 = len;
    } else {
      *ptr0 = cur;
      ptr0 = pair;
      cur = *ptr0;
      len0 = len;
    }
  }
  return n;
}

}  // namespace lzenc
}  // namespace vuk
