// The best levels' parser: for a stretch of up to OptSize positions, the cheapest way to
// code every prefix of it is found by dynamic programming over the positions, with the
// block coder's prices (from the code lengths of the block before): a literal, the
// repeat of the last copy, a copy at any of the four remembered distances, a short copy,
// or a new copy at any length up to each found copy's. Each position carries the decoder's
// distance state of its cheapest path, so remembered distances are priced as the decoder
// will have them. A copy of the nice length or more ends the stretch and is taken as is.
#include <algorithm>

#include "pack/bit_writer.h"
#include "pack/lz_parser.h"
#include "pack/tree_match_finder.h"

namespace vuk {
namespace lzenc {

namespace {

constexpr u32 OptSize = 4096;
constexpr u32 Infinite = 0xFFFFFFFFu;

class OptimalParser : public LzParser {
 public:
  explicit OptimalParser(const ParserSettings& s)
      : s_(s), finder_(s.depth, s.niceLength), nodes_(OptSize + MaxMatch + 2), states_(OptSize + 1) {}

  u32 parse(LzCore& core, u32 pos, u32 stop, u32 entryEnd, BitWriter& w) override {
    skip(core, pos, entryEnd);
    while (pos < stop) pos = stretch(core, pos, stop, entryEnd, w);
    return pos;
  }

  void skip(LzCore& core, u32 to, u32 entryEnd) override {
    indexFrom(core.window.origin());
    for (; indexed_ < to; indexed_++) finder_.skip(core.window, indexed_, maxLength(indexed_, entryEnd));
  }

  void clear() override { finder_.clear(); }

 private:
  struct Node {
    u32 price;
    u32 from;  // the node the token starts at
    u32 length;
    u32 distance;
    TokenKind kind;
    u8 index;
  };

  static u32 maxLength(u32 pos, u32 entryEnd) { return std::min(MaxMatch, entryEnd - pos); }

  // Finds the copies at pos (indexing it) and the lengths at the remembered distances.
  int findAt(const LzCore& core, u32 pos, u32 entryEnd) {
    const u32 maxLen = maxLength(pos, entryEnd);
    int n = finder_.find(core.window, pos, maxLen, matches_);
    indexed_ = pos + 1;
    // A copy that reached the nice length may go on.
    if (n > 0 && matches_[n - 1].length >= s_.niceLength && matches_[n - 1].length < maxLen) {
      const u8* p = core.window.at(pos);
      Match& m = matches_[n - 1];
      m.length += LzWindow::commonLength(p + m.length, p + m.length - m.distance, maxLen - m.length);
    }
    return n;
  }

  void repLengths(const LzCore& core, const DistanceState& st, u32 pos, u32 maxLen, u32* lens) const {
    const u8* p = core.window.at(pos);
    const u32 reach = pos - core.window.lowLimit(pos);
    for (int i = 0; i < 4; i++) {
      const u32 d = st.reps[i];
      lens[i] = 0;
      if (d == 0 || d > reach || maxLen < 2 || p[0] != p[-i32(d)] || p[1] != p[1 - i32(d)]) continue;
      lens[i] = LzWindow::commonLength(p, p - d, maxLen);
    }
  }

  void relax(u32 j, u32 price, u32 from, TokenKind kind, u32 length, u32 distance, int index) {
    while (reach_ < j) nodes_[++reach_].price = Infinite;
    Node& n = nodes_[j];
    if (price < n.price) n = Node{price, from, length, distance, kind, u8(index)};
  }

  // Codes one stretch from pos; returns the position reached.
  u32 stretch(LzCore& core, u32 pos, u32 stop, u32 entryEnd, BitWriter& w) {
    const LzPrices& prices = core.blocks.prices;
    u32 maxLen = maxLength(pos, entryEnd);
    int n = findAt(core, pos, entryEnd);
    u32 reps[4];
    repLengths(core, core.dist, pos, maxLen, reps);

    // A long copy right away: taken without weighing.
    int bestRep = 0;
    for (int i = 1; i < 4; i++)
      if (reps[i] > reps[bestRep]) bestRep = i;
    if (reps[bestRep] >= s_.niceLength) return take(core, pos, reps[bestRep], core.dist.reps[bestRep], entryEnd, w);
    if (n > 0 && matches_[n - 1].length >= s_.niceLength)
      return take(core, pos, matches_[n - 1].length, matches_[n - 1].distance, entryEnd, w);

    nodes_[0] = Node{0, 0, 0, 0, Literal, 0};
    states_[0] = core.dist;
    reach_ = 0;
    u32 cur = 0, last = 0;
    for (;;) {
      const u32 at = pos + cur;
      const DistanceState& st = states_[cur];
      const u32 base = nodes_[cur].price;
      const u8* p = core.window.at(at);
      relax(cur + 1, base + prices.literal[p[0]], cur, Literal, 1, 0, 0);
      if (maxLen >= 2) {
        // The last copy again.
        const u32 lastLen = st.lastLength;
        if (lastLen != 0 && lastLen <= maxLen && st.lastDistance <= at - core.window.lowLimit(at) &&
            LzWindow::commonLength(p, p - st.lastDistance, lastLen) == lastLen)
          relax(cur + lastLen, base + prices.repeatLast, cur, RepeatLast, lastLen, st.lastDistance, 0);
        // The remembered distances, at every length.
        for (int i = 0; i < 4; i++) {
          if (reps[i] < 2) continue;
          bool seen = false;
          for (int k = 0; k < i; k++) seen |= st.reps[k] == st.reps[i];
          if (seen) continue;
          const u32 repBase = base + prices.oldDistance[i];
          for (u32 l = 2; l <= reps[i]; l++)
            relax(cur + l, repBase + prices.repLength[l], cur, OldDistance, l, st.reps[i], i);
        }
        // New copies: each length at the nearest distance that reaches it. Lengths up to
        // the first remembered distance's are left to it.
        u32 covered = std::max<u32>(reps[0], 1);
        bool shortDone = false;
        for (int k = 0; k < n; k++) {
          const Match& m = matches_[k];
          if (!shortDone && m.length >= 2 && m.distance <= MaxShortDistance) {
            relax(cur + 2, base + prices.shortDistance[m.distance], cur, ShortDistance, 2, m.distance, 0);
            shortDone = true;
          }
          const u32 first = std::max(covered + 1, minNewLength(m.distance));
          if (first <= m.length) {
            const u32 distPrice = base + prices.newDistance(m.distance);
            const u32 uncoded = lengthAdjust(m.distance) + 3;  // what the length code leaves out
            for (u32 l = first; l <= m.length; l++)
              relax(cur + l, distPrice + prices.newLength[l - uncoded], cur, NewDistance, l, m.distance, 0);
          }
          covered = std::max(covered, m.length);
        }
      }

      // The next position.
      cur++;
      if (cur >= reach_ || pos + cur >= stop || cur >= OptSize) {
        last = cur;
        break;
      }
      const Node& node = nodes_[cur];
      states_[cur] = states_[node.from];
      if (node.kind != Literal) states_[cur].apply(Token{node.kind, node.index, u16(node.length), node.distance});
      maxLen = maxLength(pos + cur, entryEnd);
      n = findAt(core, pos + cur, entryEnd);
      repLengths(core, states_[cur], pos + cur, maxLen, reps);
      if (n > 0 && matches_[n - 1].length >= s_.niceLength) {
        // A long copy here: the stretch ends with it.
        const Match& m = matches_[n - 1];
        relax(cur + m.length, nodes_[cur].price + prices.newCopy(m.length, m.distance), cur, NewDistance,
              m.length, m.distance, 0);
        last = cur + m.length;
        for (u32 at = pos + cur + 1; at < pos + last; at++) {
          finder_.skip(core.window, at, maxLength(at, entryEnd));
          indexed_ = at + 1;
        }
        break;
      }
    }
    return emitPath(core, pos, last, w);
  }

  // A copy taken at once: emitted, and the positions it covers indexed.
  u32 take(LzCore& core, u32 pos, u32 length, u32 distance, u32 entryEnd, BitWriter& w) {
    Token t;
    if (!core.dist.classify(length, distance, &t)) {
      core.emitLiteral(pos, w);
      return pos + 1;
    }
    core.emit(t, pos, w);
    for (u32 at = pos + 1; at < pos + length; at++) {
      finder_.skip(core.window, at, maxLength(at, entryEnd));
      indexed_ = at + 1;
    }
    return pos + length;
  }

  // Emits the cheapest path to node `last` (the tokens are checked against the decoder's
  // state as they go; one the state does not allow is coded the plain way).
  u32 emitPath(LzCore& core, u32 pos, u32 last, BitWriter& w) {
    path_.clear();
    for (u32 j = last; j > 0; j = nodes_[j].from) path_.push_back(j);
    for (size_t k = path_.size(); k-- > 0;) {
      const Node& node = nodes_[path_[k]];
      const u32 at = pos + node.from;
      if (node.kind == Literal) {
        core.emitLiteral(at, w);
        continue;
      }
      Token t{node.kind, node.index, u16(node.length), node.distance};
      if (!core.dist.codes(t) && !core.dist.classify(node.length, node.distance, &t)) {
        for (u32 i = 0; i < node.length; i++) core.emitLiteral(at + i, w);
        continue;
      }
      core.emit(t, at, w);
    }
    return pos + last;
  }

  ParserSettings s_;
  TreeMatchFinder finder_;
  std::vector<Node> nodes_;
  std::vector<DistanceState> states_;
  std::vector<u32> path_;
  Match matches_[TreeMatchFinder::MaxMatches];
  u32 reach_ = 0;  // nodes up to this one have a price
};

}  // namespace

std::unique_ptr<LzParser> makeOptimalParser(const ParserSettings& s) {
  return std::unique_ptr<LzParser>(new OptimalParser(s));
}

}  // namespace lzenc
}  // namespace vuk
