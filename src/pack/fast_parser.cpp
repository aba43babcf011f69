// The fastest level's parser: one candidate per position from a hash of six bytes (the
// table keeps the last position of each hash), the last distance tried first, and the
// first copy found taken at once. Runs of positions without a copy are stepped over
// faster and faster, which keeps packed or random stretches cheap.
#include "pack/bit_writer.h"
#include "pack/lz_parser.h"

namespace vuk {
namespace lzenc {

namespace {

class FastParser : public LzParser {
 public:
  explicit FastParser(const ParserSettings&) : table_(size_t(1) << HashBits, 0) {}

  u32 parse(LzCore& core, u32 pos, u32 stop, u32 entryEnd, BitWriter& w) override {
    const LzWindow& win = core.window;
    u32 misses = 0;
    while (pos < stop) {
      const u32 avail = entryEnd - pos;
      if (avail < 4) {
        core.emitLiteral(pos++, w);
        continue;
      }
      const u32 maxLen = avail < MaxMatch ? avail : MaxMatch;
      const u8* p = win.at(pos);
      const u32 limit = win.lowLimit(pos);
      const u32 h = hash(p);
      const u32 cand = table_[h];
      table_[h] = pos;

      u32 len = 0, distance = 0;
      const u32 rep = core.dist.reps[0];
      if (rep != 0 && rep <= pos - limit && read32(p - rep) == read32(p)) {
        len = 4 + LzWindow::commonLength(p + 4, p - rep + 4, maxLen - 4);
        distance = rep;
      }
      if (cand >= limit && cand < pos && pos - cand != rep) {
        const u8* c = win.at(cand);
        if (read32(c) == read32(p)) {
          const u32 l = 4 + LzWindow::commonLength(p + 4, c + 4, maxLen - 4);
          // The last distance is much cheaper than a new one: a new copy must be longer.
          if (l > len + 1 && l >= minNewLength(pos - cand)) {
            len = l;
            distance = pos - cand;
          }
        }
      }
      Token t;
      if (len == 0 || !core.dist.classify(len, distance, &t)) {
        // Without copies for a while, look at fewer positions.
        const u32 step = 1 + (misses++ >> 5);
        for (u32 i = 0; i < step && pos < stop; i++) core.emitLiteral(pos++, w);
        continue;
      }
      misses = 0;
      core.emit(t, pos, w);
      // Every position inside the copy too: the one slot then holds the latest
      // occurrence, the likeliest to continue as far.
      for (u32 i = 1; i < len; i++) table_[hash(p + i)] = pos + i;
      pos += len;
    }
    return pos;
  }

  void skip(LzCore& core, u32 to, u32 entryEnd) override {
    indexFrom(core.window.origin());
    for (; indexed_ < to; indexed_++) table_[hash(core.window.at(indexed_))] = indexed_;
  }

  void clear() override { std::fill(table_.begin(), table_.end(), 0); }

 private:
  // 512 KiB: the table stays in the second-level cache.
  static constexpr int HashBits = 17;
  // Six bytes: with one slot per hash, shorter keys let frequent short strings push out
  // the positions of the longer copies (and a short copy at a distance barely pays).
  static u32 hash(const u8* p) { return u32(((read64(p) << 16) * 0xCF1BBCDCB7A56463ull) >> (64 - HashBits)); }

  std::vector<u32> table_;
};

}  // namespace

std::unique_ptr<LzParser> makeFastParser(const ParserSettings& s) {
  return std::unique_ptr<LzParser>(new FastParser(s));
}

}  // namespace lzenc
}  // namespace vuk
