// The middle levels' parser: candidates from the row match finder (a bounded number of the
// latest positions with the same hash), the four remembered distances tried first, and
// short copies (three bytes near, two bytes within 256) from one-slot tables; copies are
// weighed by the block coder's prices (the bits saved against literals), and a copy is
// put off for one or two positions when a better one starts there (lazy matching).
#include <algorithm>

#include "pack/bit_writer.h"
#include "pack/lz_parser.h"
#include "pack/row_match_finder.h"

namespace vuk {
namespace lzenc {

namespace {

class LazyParser : public LzParser {
 public:
  explicit LazyParser(const ParserSettings& s)
      : s_(s), head3_(size_t(1) << Hash3Bits, 0), head2_(65536, 0) {}

  u32 parse(LzCore& core, u32 pos, u32 stop, u32 entryEnd, BitWriter& w) override {
    const LzWindow& win = core.window;
    while (pos < stop) {
      index(win, pos);
      Found m = search(core, pos, entryEnd);
      insert(win, pos);
      indexed_ = pos + 1;
      if (m.value <= 0) {
        core.emitLiteral(pos++, w);
        continue;
      }
      // Lazy steps: a literal here pays when the copy at the next position saves more
      // (both are weighed against coding their bytes as literals).
      for (int step = 0; step < s_.lazySteps && m.token.length < s_.niceLength && pos + 1 < stop; step++) {
        Found next = search(core, pos + 1, entryEnd);
        insert(win, pos + 1);
        indexed_ = pos + 2;
        if (next.value <= 0 || next.value <= m.value + i32(PriceOne)) break;
        core.emitLiteral(pos++, w);
        m = next;
      }
      core.emit(m.token, pos, w);
      pos += m.token.length;
    }
    return pos;
  }

  void skip(LzCore& core, u32 to, u32 entryEnd) override { index(core.window, to); }

  void clear() override {
    rows_.clear();
    std::fill(head3_.begin(), head3_.end(), 0);
    std::fill(head2_.begin(), head2_.end(), 0);
  }

 private:
  static constexpr int Hash3Bits = 14;

  struct Found {
    Token token;
    i32 value;  // bits saved against literals (in price units); <= 0: none
  };

  static u32 hash3(const u8* p) { return ((read32(p) << 8) * 2654435761u) >> (32 - Hash3Bits); }
  static u32 read16(const u8* p) { return u32(p[0]) | u32(p[1]) << 8; }

  void insert(const LzWindow& win, u32 pos) {
    const u8* p = win.at(pos);
    rows_.insert(win, pos);
    head3_[hash3(p)] = pos;
    head2_[read16(p)] = pos;
  }
  // Indexes every position below `to`.
  void index(const LzWindow& win, u32 to) {
    indexFrom(win.origin());
    for (; indexed_ < to; indexed_++) insert(win, indexed_);
  }

  static i32 priceOf(const LzPrices& prices, const Token& t) {
    switch (t.kind) {
      case RepeatLast:
        return i32(prices.repeatLast);
      case OldDistance:
        return i32(prices.oldCopy(t.index, t.length));
      case ShortDistance:
        return i32(prices.shortDistance[t.distance]);
      default:
        return i32(prices.newCopy(t.length, t.distance));
    }
  }

  // The copy at pos that saves the most bits, by the current prices.
  Found search(const LzCore& core, u32 pos, u32 entryEnd) {
    Found best{{Literal, 0, 1, 0}, 0};
    const u32 avail = entryEnd - pos;
    if (avail < 2) return best;
    const u32 maxLen = avail < MaxMatch ? avail : MaxMatch;
    const LzWindow& win = core.window;
    const LzPrices& prices = core.blocks.prices;
    // What the bytes would cost as literals, summed as far as the longest copy so far.
    i32 literalSum[MaxMatch + 1];
    u32 summed = 0;
    literalSum[0] = 0;
    const u8* p = win.at(pos);
    const u32 limit = win.lowLimit(pos);
    auto consider = [&](u32 length, u32 distance) {
      Token t;
      if (!core.dist.classify(length, distance, &t)) return;
      for (; summed < length; summed++) literalSum[summed + 1] = literalSum[summed] + i32(prices.literal[p[summed]]);
      const i32 value = literalSum[length] - priceOf(prices, t);
      if (value > best.value) best = Found{t, value};
    };

    u32 longest = 1;
    for (int i = 0; i < 4; i++) {
      const u32 d = core.dist.reps[i];
      if (d == 0 || d > pos - limit || read16(p - d) != read16(p)) continue;
      const u32 len = LzWindow::commonLength(p, p - d, maxLen);
      consider(len, d);
      longest = std::max(longest, len);
    }
    if (maxLen >= 5 && longest < s_.niceLength) {
      u32 found = 4;  // a new copy must beat this length
      const u32 first = read32(p);
      rows_.candidates(win, pos, s_.depth, [&](u32 cand) {
        if (cand < limit || cand >= pos) return true;
        const u8* c = win.at(cand);
        if (c[found] != p[found] || read32(c) != first) return true;
        const u32 len = LzWindow::commonLength(p, c, maxLen);
        if (len > found) {
          found = len;
          consider(len, pos - cand);
          if (len >= s_.niceLength || len == maxLen) return false;
        }
        return true;
      });
      if (found > 4) longest = std::max(longest, found);
    }
    if (longest < 5 && maxLen >= 3) {
      const u32 cand = head3_[hash3(p)];
      if (cand >= limit && cand < pos && pos - cand < LongDistance1) {
        const u32 len = LzWindow::commonLength(p, win.at(cand), maxLen);
        if (len >= 3) consider(len, pos - cand);
        longest = std::max(longest, len);
      }
    }
    if (longest < 2) {
      const u32 cand = head2_[read16(p)];
      if (cand >= limit && cand < pos && pos - cand <= MaxShortDistance && read16(win.at(cand)) == read16(p))
        consider(2, pos - cand);
    }
    return best;
  }

  ParserSettings s_;
  RowMatchFinder rows_;
  std::vector<u32> head3_, head2_;
};

}  // namespace

std::unique_ptr<LzParser> makeLazyParser(const ParserSettings& s) {
  return std::unique_ptr<LzParser>(new LazyParser(s));
}

}  // namespace lzenc
}  // namespace vuk
