// The LZ encoder (lz_encoder.h). Sections: level settings; match finder (hash chains over
// a linear buffer holding the window and the current chunk); parser (greedy or lazy, with
// the decoder's distance state mirrored so each match takes its cheapest symbol kind);
// blocks (symbol statistics, old or new tables, low-distance repeat runs); table headers
// (run-length code lengths, absolute or delta); entry framing.
#include "pack/lz_encoder.h"

#include <string.h>

#include <algorithm>

#include "decode/lz_format.h"
#include "pack/bit_writer.h"
#include "pack/filter_emitter.h"
#include "pack/huffman_lengths.h"

namespace vuk {

using namespace lz;

namespace {

// ---- Level settings ----

struct LevelSettings {
  int chainDepth;   // candidates visited per position
  int niceLength;   // stop searching at a match this long
  bool lazy;        // try the next position before taking a match
  bool insertAll;   // index every position inside matches
};
constexpr LevelSettings Levels[6] = {
    {0, 0, false, false},      // unused
    {4, 24, false, false},     // 1: fastest
    {12, 64, false, true},     // 2
    {32, 128, true, true},     // 3: default
    {128, 200, true, true},    // 4
    {768, 257, true, true},    // 5: best
};

constexpr u32 MaxMatch = 257;      // fits every copy kind (repeat lengths end at 257)
constexpr u32 MaxDistance = WindowSize - 1;
constexpr int HashBits = 17;
constexpr size_t ChunkSize = 1 << 20;
constexpr size_t Lookahead = MaxMatch + 8;
constexpr size_t BufferCapacity = WindowSize + ChunkSize + 2 * Lookahead;
constexpr size_t BufferPad = 16;   // readable bytes past the data for 8-byte compares
constexpr u32 FirstPosition = 1;   // 0 marks an empty hash slot
constexpr u32 PositionCeiling = 0xF0000000u;
constexpr size_t BlockTokens = 1 << 15;

u32 lengthSlot(u32 lengthMinusBase) {  // largest slot whose base <= the value (value <= 255)
  int s = 27;
  while (LengthBase[s] > lengthMinusBase) s--;
  return u32(s);
}
u32 distanceSlot(u32 distanceMinus1) {
  int lo = 0, hi = DistCount - 1;
  while (lo < hi) {
    int mid = (lo + hi + 1) / 2;
    if (DistSlots.base[mid] <= distanceMinus1)
      lo = mid;
    else
      hi = mid - 1;
  }
  return u32(lo);
}
u32 shortSlot(u32 distanceMinus1) {
  int s = 7;
  while (ShortBase[s] > distanceMinus1) s--;
  return u32(s);
}
u32 lengthAdjust(u32 distance) {
  return (distance >= LongDistance1 ? 1u : 0u) + (distance >= LongDistance2 ? 1u : 0u);
}

// ---- Match finder ----

struct MatchFinder {
  std::vector<u8> buf;
  u32 bufBase = FirstPosition;  // absolute position of buf[0]
  size_t bufLen = 0;
  u32 origin = FirstPosition;   // first position of the current stream (older data is gone)
  std::vector<u32> head, prev;
  std::vector<u32> head2;       // last position of each 2-byte value

  MatchFinder()
      : buf(BufferCapacity + BufferPad, 0), head(size_t(1) << HashBits, 0), prev(WindowSize, 0),
        head2(65536, 0) {}

  u32 end() const { return bufBase + u32(bufLen); }
  const u8* at(u32 pos) const { return buf.data() + (pos - bufBase); }

  // Starts a stream that can refer to nothing before it.
  void newStream() {
    u32 next = end() + WindowSize + 1;
    if (next >= PositionCeiling) {
      std::fill(head.begin(), head.end(), 0);
      std::fill(head2.begin(), head2.end(), 0);
      next = FirstPosition;
    }
    bufBase = origin = next;
    bufLen = 0;
  }
  // Makes room for n more bytes, keeping the window before keepFrom.
  void append(const u8* data, size_t n, u32 keepFrom) {
    if (bufLen + n > BufferCapacity) {
      u32 from = keepFrom > WindowSize + Lookahead ? keepFrom - WindowSize - u32(Lookahead) : 0;
      if (from < bufBase) from = bufBase;
      size_t drop = from - bufBase;
      memmove(buf.data(), buf.data() + drop, bufLen - drop);
      bufBase += u32(drop);
      bufLen -= drop;
    }
    memcpy(buf.data() + bufLen, data, n);
    bufLen += n;
    memset(buf.data() + bufLen, 0, BufferPad);
  }
  // Chains are keyed on 4 bytes: 3-byte keys make chains in binary data long and
  // cache-missing, for matches that rarely pay at a distance.
  static u32 hash4(const u8* p) {
    u32 v = u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3];
    return (v * 2654435761u) >> (32 - HashBits);
  }
  // Indexes pos (4 bytes must be in the buffer).
  void insert(u32 pos) {
    const u8* p = at(pos);
    u32 h = hash4(p);
    prev[pos & (WindowSize - 1)] = head[h];
    head[h] = pos;
    head2[u32(p[0]) << 8 | p[1]] = pos;
  }
  u32 lowLimit(u32 pos) const {
    u32 limit = pos > MaxDistance ? pos - MaxDistance : 0;
    return limit > origin ? limit : origin;
  }
  // Length of the common prefix of pos and cand, at most maxLen.
  u32 matchLength(u32 pos, u32 cand, u32 maxLen) const {
    const u8* a = at(pos);
    const u8* b = at(cand);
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
};

// ---- Tokens and the mirrored decoder state ----

// Filter: a filter record (its bytes in State::records[distance]) before a filtered block.
enum TokenKind : u8 { Literal, RepeatLast, OldDistance, ShortDistance, NewDistance, Filter };

struct Token {
  TokenKind kind;
  u8 index;       // literal byte, or old-distance index
  u16 length;
  u32 distance;
};

struct DistanceState {
  u32 reps[4] = {};
  u32 lastDistance = 0, lastLength = 0;

  // The cheapest kind for a copy, or false when the copy cannot be coded.
  bool classify(u32 length, u32 distance, Token* t) const {
    t->length = u16(length);
    t->distance = distance;
    if (length == lastLength && distance == lastDistance && lastLength != 0) {
      t->kind = RepeatLast;
      return true;
    }
    for (int i = 0; i < 4; i++)
      if (reps[i] == distance && distance != 0 && length >= 2) {
        t->kind = OldDistance;
        t->index = u8(i);
        return true;
      }
    if (length == 2) {
      if (distance > 256) return false;
      t->kind = ShortDistance;
      return true;
    }
    u32 coded = length - lengthAdjust(distance);
    if (coded < 3 || length < 3) return false;
    t->kind = NewDistance;
    return true;
  }
  void apply(const Token& t) {
    switch (t.kind) {
      case Literal:
      case RepeatLast:
      case Filter:
        return;
      case OldDistance:
        for (int i = t.index; i > 0; i--) reps[i] = reps[i - 1];
        reps[0] = t.distance;
        break;
      case ShortDistance:
      case NewDistance:
        reps[3] = reps[2];
        reps[2] = reps[1];
        reps[1] = reps[0];
        reps[0] = t.distance;
        break;
    }
    lastDistance = t.distance;
    lastLength = t.length;
  }
};

// Rough cost in bits, for choosing among copies while parsing.
int estimateBits(const Token& t) {
  switch (t.kind) {
    case Literal:
      return 8;
    case RepeatLast:
      return 6;
    case OldDistance:
      return 9 + t.index + LengthBits[lengthSlot(t.length - 2u)];
    case ShortDistance:
      return 10 + ShortBits[shortSlot(t.distance - 1)];
    case NewDistance: {
      u32 d = distanceSlot(t.distance - 1);
      u32 coded = t.length - lengthAdjust(t.distance);
      return 9 + LengthBits[lengthSlot(coded - 3)] + 6 + DistSlots.bits[d] - (d >= 10 ? 1 : 0);
    }
    case Filter:
      return 0;
  }
  return 0;
}
int savings(const Token& t) { return 8 * int(t.length) - estimateBits(t); }
// A copy must save at least this much over literals to be taken: the estimates are rough,
// and a barely-saving copy of rare symbols costs more than it saves.
constexpr int MinSavings = 3;

// ---- Table headers ----

struct RunCode {
  u8 code;
  u8 extraBits;
  u8 extra;
};

// The code-length stream for lengths against base (all zero for absolute lengths).
std::vector<RunCode> runCodes(const u8* lengths, const u8* base) {
  std::vector<RunCode> out;
  int i = 0;
  while (i < TableLengthsCount) {
    int run = 1;
    if (lengths[i] == 0) {
      while (i + run < TableLengthsCount && lengths[i + run] == 0 && run < 138) run++;
      if (run >= 11) {
        out.push_back({19, 7, u8(run - 11)});
        i += run;
        continue;
      }
      if (run >= 3) {
        out.push_back({18, 3, u8(run - 3)});
        i += run;
        continue;
      }
    } else if (i > 0 && lengths[i] == lengths[i - 1]) {
      while (i + run < TableLengthsCount && lengths[i + run] == lengths[i - 1] && run < 138) run++;
      if (run >= 11) {
        out.push_back({17, 7, u8(run - 11)});
        i += run;
        continue;
      }
      if (run >= 3) {
        out.push_back({16, 3, u8(run - 3)});
        i += run;
        continue;
      }
    }
    out.push_back({u8((lengths[i] - base[i]) & 15), 0, 0});
    i++;
  }
  return out;
}

// Writes a table header (the writer must be at the block's start); lengths become the
// decoder's old lengths. Returns whether the lengths were written as deltas.
bool writeTableHeader(BitWriter& w, const u8* lengths, u8* oldLengths) {
  static const u8 zeros[TableLengthsCount] = {};
  std::vector<RunCode> absolute = runCodes(lengths, zeros);
  std::vector<RunCode> delta = runCodes(lengths, oldLengths);
  auto plan = [](const std::vector<RunCode>& codes, std::vector<u8>* codeLengths) {
    std::vector<u32> freq(LengthsCodeCount, 0);
    for (const RunCode& c : codes) freq[c.code]++;
    *codeLengths = huffmanLengths(freq, 15);
    size_t bits = 0;
    for (const RunCode& c : codes) bits += (*codeLengths)[c.code] + c.extraBits;
    for (u8 l : *codeLengths) bits += l == 15 ? 8 : 4;
    return bits;
  };
  std::vector<u8> absLengths, deltaLengths;
  size_t absBits = plan(absolute, &absLengths);
  size_t deltaBits = plan(delta, &deltaLengths);
  bool useDelta = deltaBits < absBits;
  const std::vector<RunCode>& codes = useDelta ? delta : absolute;
  const std::vector<u8>& codeLengths = useDelta ? deltaLengths : absLengths;

  w.alignToByte();
  w.putBits(0, 1);  // an LZ block
  w.putBits(useDelta ? 1 : 0, 1);
  for (int i = 0; i < LengthsCodeCount;) {
    u8 l = codeLengths[size_t(i)];
    if (l == 0) {
      int run = 1;
      while (i + run < LengthsCodeCount && codeLengths[size_t(i + run)] == 0 && run < 17) run++;
      if (run >= 3) {
        w.putBits(15, 4);
        w.putBits(u32(run - 2), 4);
        i += run;
        continue;
      }
    }
    w.putBits(l, 4);
    if (l == 15) w.putBits(0, 4);
    i++;
  }
  std::vector<u16> codeCodes = canonicalCodes(codeLengths);
  for (const RunCode& c : codes) {
    w.putBits(codeCodes[c.code], codeLengths[c.code]);
    w.putBits(c.extra, c.extraBits);
  }
  memcpy(oldLengths, lengths, TableLengthsCount);
  return useDelta;
}

}  // namespace

// ---- Encoder state ----

struct LzEncoder::State {
  LevelSettings settings;
  LzEncoderStats stats;
  MatchFinder mf;
  DistanceState dist;          // as the decoder will have it after the tokens so far
  DistanceState blockStart;    // as it was at the start of the pending block
  u8 oldLengths[TableLengthsCount] = {};  // the tables in force (the decoder's old lengths)
  bool tablesValid = false;    // the decoder starts the next solid entry without tables
  u32 prevLowDist = 0;         // the decoder's low-distance state at the pending block
  std::vector<Token> tokens;

  // Filter runs of the entry being parsed, announced before their blocks.
  FilterRecordWriter filterWriter;             // mirrors the decoder's stored filters
  std::vector<std::vector<u8>> records;        // bytes of the pending Filter tokens
  const std::vector<PlannedFilter>* planned = nullptr;
  size_t nextPlanned = 0;
  u32 entryBase = 0;                           // buffer position of the entry's first byte
  const u8* data = nullptr;                    // the entry's data
  size_t size = 0;
  size_t appended = 0;                         // entry bytes in the match finder's buffer

  // Puts the entry's bytes up to `to` into the buffer, keeping the window before keepFrom.
  void appendUpTo(size_t to, size_t keepFrom);

  explicit State(int level) : settings(Levels[level]) {}

  // Writes the records of planned runs whose blocks start within the next token.
  void announce(u32 pos, u32 length, BitWriter& w) {
    while (planned != nullptr && nextPlanned < planned->size() &&
           entryBase + (*planned)[nextPlanned].position < pos + length) {
      records.push_back(filterRecordAt(filterWriter, (*planned)[nextPlanned++], pos - entryBase));
      stats.filters++;
      pushToken(Token{Filter, 0, 0, u32(records.size() - 1)}, w);
    }
  }

  // ---- Parser ----

  // The best copy at pos, or a literal token when none saves bits.
  Token bestAt(u32 pos, u32 entryEnd) {
    Token best{Literal, *mf.at(pos), 1, 0};
    int bestSavings = MinSavings;
    u32 maxLen = std::min<u32>(MaxMatch, entryEnd - pos);
    if (maxLen < 2) return best;
    u32 limit = mf.lowLimit(pos);
    auto consider = [&](u32 length, u32 distance) {
      Token t;
      if (!dist.classify(length, distance, &t)) return;
      int s = savings(t);
      if (s > bestSavings) {
        bestSavings = s;
        best = t;
      }
    };
    for (int i = 0; i < 4; i++) {
      u32 d = dist.reps[i];
      if (d == 0 || d > pos - limit) continue;
      u32 len = mf.matchLength(pos, pos - d, maxLen);
      if (len >= 2) consider(len, d);
    }
    u32 longest = best.kind == Literal ? 2 : best.length;
    if (maxLen >= 4 && longest < u32(settings.niceLength)) {
      u32 cand = mf.head[MatchFinder::hash4(mf.at(pos))];
      int depth = settings.chainDepth;
      const u8* p = mf.at(pos);
      while (depth-- > 0 && cand >= limit && cand < pos) {
        const u8* c = mf.at(cand);
        if (longest < maxLen && c[longest] == p[longest] && c[0] == p[0]) {
          u32 len = mf.matchLength(pos, cand, maxLen);
          if (len > longest) {
            consider(len, pos - cand);
            longest = len;
            if (len >= u32(settings.niceLength) || len == maxLen) break;
          }
        }
        u32 next = mf.prev[cand & (WindowSize - 1)];
        if (next >= cand) break;  // the ring slot was reused by a newer position
        cand = next;
      }
    }
    if (best.kind == Literal) {
      u32 cand = mf.head2[u32(p0(pos)) << 8 | p1(pos)];
      if (cand >= limit && cand < pos && pos - cand <= 256 && *mf.at(cand + 1) == p1(pos) &&
          *mf.at(cand) == p0(pos))
        consider(2, pos - cand);
    }
    return best;
  }
  u8 p0(u32 pos) const { return *mf.at(pos); }
  u8 p1(u32 pos) const { return *mf.at(pos + 1); }

  void pushToken(const Token& t, BitWriter& w) {
    dist.apply(t);
    tokens.push_back(t);
    if (tokens.size() >= BlockTokens) flushBlock(w, false);
  }

  u32 indexed = FirstPosition;  // every position below this one is in the hash chains

  // Indexes the positions up to and including p (4 bytes of each must be in the entry).
  void indexUpTo(u32 p, u32 entryEnd) {
    if (indexed < mf.origin || indexed > p + 1) indexed = p;  // a new stream began
    for (; indexed <= p; indexed++)
      if (indexed + 3 < entryEnd) mf.insert(indexed);
  }

  // Parses [pos, stop) of the buffer; entryEnd bounds matches. Returns the new position.
  // Each position is searched before it is indexed, so it never finds itself.
  u32 parse(u32 pos, u32 stop, u32 entryEnd, BitWriter& w) {
    bool haveNext = false;
    Token next{};
    while (pos < stop) {
      Token t = haveNext ? next : bestAt(pos, entryEnd);
      haveNext = false;
      indexUpTo(pos, entryEnd);
      if (t.kind == Literal) {
        announce(pos, 1, w);
        pushToken(t, w);
        pos++;
        continue;
      }
      if (settings.lazy && t.length < u32(settings.niceLength) && pos + 1 < stop) {
        next = bestAt(pos + 1, entryEnd);
        if (next.kind != Literal && savings(next) > savings(t) + 8) {
          // A literal now and the longer copy from the next position (a literal leaves
          // the distance state alone, so next stays valid).
          announce(pos, 1, w);
          pushToken(Token{Literal, p0(pos), 1, 0}, w);
          pos++;
          haveNext = true;
          continue;
        }
      }
      announce(pos, t.length, w);
      pushToken(t, w);
      u32 end = pos + t.length;
      if (settings.insertAll || t.length < 16)
        indexUpTo(end - 1, entryEnd);
      else
        indexed = end;
      pos = end;
    }
    return pos;
  }

  // ---- Blocks ----

  struct Plan {
    std::vector<u8> lengths;         // 404
    std::vector<u8> lowMode;         // per token: 0 explicit low, 1 code 16, 2 implied
    u64 bits = 0;
    bool valid = true;
  };

  // Decides low-distance repeat runs: a run of 16 long distances with the low bits of the
  // previous explicit one becomes one code 16 (the decoder then adds them silently).
  std::vector<u8> lowModes(u32 prevLow, bool allowRepeat) const {
    std::vector<u8> mode(tokens.size(), 0);
    std::vector<size_t> readers;
    std::vector<u32> lows;
    for (size_t i = 0; i < tokens.size(); i++) {
      const Token& t = tokens[i];
      if (t.kind != NewDistance) continue;
      u32 d = distanceSlot(t.distance - 1);
      if (d < 10) continue;
      readers.push_back(i);
      lows.push_back((t.distance - 1 - DistSlots.base[d]) & 15);
    }
    size_t k = 0;
    while (k < readers.size()) {
      bool run = allowRepeat && lows[k] == prevLow && k + LowDistRepeatRun < readers.size();
      for (size_t j = 1; run && j <= size_t(LowDistRepeatRun); j++) run = lows[k + j] == prevLow;
      if (run) {
        mode[readers[k]] = 1;
        for (size_t j = 1; j <= size_t(LowDistRepeatRun); j++) mode[readers[k + j]] = 2;
        k += LowDistRepeatRun + 1;
      } else {
        prevLow = lows[k];
        k++;
      }
    }
    return mode;
  }

  // Symbol frequencies of the pending tokens (plus the block's end symbol).
  void countSymbols(const std::vector<u8>& lowMode, std::vector<u32>& freq, u64& extraBits) const {
    freq.assign(TableLengthsCount, 0);
    u32* mainF = freq.data();
    u32* distF = mainF + MainCount;
    u32* lowF = distF + DistCount;
    u32* repF = lowF + LowDistCount;
    extraBits = 0;
    mainF[SymEndOfBlock]++;
    for (size_t i = 0; i < tokens.size(); i++) {
      const Token& t = tokens[i];
      switch (t.kind) {
        case Literal:
          mainF[t.index]++;
          break;
        case RepeatLast:
          mainF[SymRepeatLast]++;
          break;
        case Filter:
          mainF[SymFilter]++;
          extraBits += 8 * records[t.distance].size();
          break;
        case OldDistance: {
          mainF[SymOldDistance + t.index]++;
          u32 slot = lengthSlot(t.length - 2u);
          repF[slot]++;
          extraBits += LengthBits[slot];
          break;
        }
        case ShortDistance: {
          u32 slot = shortSlot(t.distance - 1);
          mainF[SymShortDistance + slot]++;
          extraBits += ShortBits[slot];
          break;
        }
        case NewDistance: {
          u32 slot = lengthSlot(t.length - lengthAdjust(t.distance) - 3);
          mainF[SymNewDistance + slot]++;
          extraBits += LengthBits[slot];
          u32 d = distanceSlot(t.distance - 1);
          distF[d]++;
          if (d < 10) {
            extraBits += DistSlots.bits[d];
          } else {
            extraBits += DistSlots.bits[d] - 4u;
            if (lowMode[i] == 0)
              lowF[(t.distance - 1 - DistSlots.base[d]) & 15]++;
            else if (lowMode[i] == 1)
              lowF[LowDistRepeatCode]++;
          }
          break;
        }
      }
    }
  }

  static u64 dataBits(const std::vector<u32>& freq, const u8* lengths, bool* complete) {
    u64 bits = 0;
    *complete = true;
    for (int s = 0; s < TableLengthsCount; s++) {
      if (freq[size_t(s)] == 0) continue;
      if (lengths[s] == 0) *complete = false;
      bits += u64(freq[size_t(s)]) * lengths[s];
    }
    return bits;
  }

  // Writes the pending tokens as one block: with the tables in force when that is cheaper,
  // otherwise behind new tables. last: the entry ends after it.
  void flushBlock(BitWriter& w, bool last) {
    (void)last;
    bool tablesInForce = haveTables;
    std::vector<u32> freq;
    u64 extra;

    // New tables.
    Plan fresh;
    fresh.lowMode = lowModes(0, true);
    countSymbols(fresh.lowMode, freq, extra);
    fresh.lengths.assign(TableLengthsCount, 0);
    const int offsets[5] = {0, MainCount, MainCount + DistCount,
                            MainCount + DistCount + LowDistCount, TableLengthsCount};
    for (int t = 0; t < 4; t++) {
      std::vector<u32> f(freq.begin() + offsets[t], freq.begin() + offsets[t + 1]);
      std::vector<u8> l = huffmanLengths(f, MaxCodeLengthBits);
      std::copy(l.begin(), l.end(), fresh.lengths.begin() + offsets[t]);
    }
    bool complete;
    BitWriter header;
    u8 scratchOld[TableLengthsCount];
    memcpy(scratchOld, oldLengths, sizeof scratchOld);
    writeTableHeader(header, fresh.lengths.data(), scratchOld);
    fresh.bits = header.bitCount() + dataBits(freq, fresh.lengths.data(), &complete) + extra;
    if (tablesInForce) fresh.bits += oldLengths[SymEndOfBlock] + 1 + 7;

    // The tables in force, when every symbol has a code there.
    bool useOld = false;
    Plan kept;
    if (tablesInForce) {
      bool repeatCoded = oldLengths[MainCount + DistCount + LowDistRepeatCode] != 0;
      kept.lowMode = lowModes(prevLowDist, repeatCoded);
      countSymbols(kept.lowMode, freq, extra);
      kept.bits = dataBits(freq, oldLengths, &complete) + extra;
      useOld = complete && kept.bits <= fresh.bits;
    }

    const std::vector<u8>& lowMode = useOld ? kept.lowMode : fresh.lowMode;
    if (useOld) stats.keptTableBlocks++;
    if (!useOld) {
      if (tablesInForce) {  // end of block, new tables follow
        putSymbol(w, SymEndOfBlock);
        w.putBits(1, 1);
      }
      stats.tableHeaders++;
      if (writeTableHeader(w, fresh.lengths.data(), oldLengths)) stats.deltaHeaders++;
      setCodes();
      prevLowDist = 0;
      haveTables = true;
    }
    writeTokens(w, lowMode);
    tokens.clear();
    records.clear();
  }

  bool haveTables = false;     // tables are in force in the decoder at this point
  std::vector<u16> codes;      // canonical codes of oldLengths, per table

  void setCodes() {
    codes.assign(TableLengthsCount, 0);
    const int offsets[5] = {0, MainCount, MainCount + DistCount,
                            MainCount + DistCount + LowDistCount, TableLengthsCount};
    for (int t = 0; t < 4; t++) {
      std::vector<u8> l(oldLengths + offsets[t], oldLengths + offsets[t + 1]);
      std::vector<u16> c = canonicalCodes(l);
      std::copy(c.begin(), c.end(), codes.begin() + offsets[t]);
    }
  }
  void putCode(BitWriter& w, int index) { w.putBits(codes[size_t(index)], oldLengths[index]); }
  void putSymbol(BitWriter& w, u32 s) { putCode(w, int(s)); }

  void writeTokens(BitWriter& w, const std::vector<u8>& lowMode) {
    const int distBase = MainCount, lowBase = MainCount + DistCount,
              repBase = MainCount + DistCount + LowDistCount;
    for (size_t i = 0; i < tokens.size(); i++) {
      const Token& t = tokens[i];
      switch (t.kind) {
        case Literal:
          stats.literals++;
          putSymbol(w, t.index);
          break;
        case RepeatLast:
          stats.repeatLast++;
          putSymbol(w, SymRepeatLast);
          break;
        case Filter:
          putSymbol(w, SymFilter);
          for (u8 b : records[t.distance]) w.putBits(b, 8);
          break;
        case OldDistance: {
          stats.oldDistances++;
          putSymbol(w, SymOldDistance + t.index);
          u32 slot = lengthSlot(t.length - 2u);
          putCode(w, repBase + int(slot));
          w.putBits(t.length - 2u - LengthBase[slot], LengthBits[slot]);
          break;
        }
        case ShortDistance: {
          stats.shortDistances++;
          u32 slot = shortSlot(t.distance - 1);
          putSymbol(w, SymShortDistance + slot);
          w.putBits(t.distance - 1 - ShortBase[slot], ShortBits[slot]);
          break;
        }
        case NewDistance: {
          stats.newDistances++;
          u32 coded = t.length - lengthAdjust(t.distance) - 3;
          u32 slot = lengthSlot(coded);
          putSymbol(w, SymNewDistance + slot);
          w.putBits(coded - LengthBase[slot], LengthBits[slot]);
          u32 d = distanceSlot(t.distance - 1);
          putCode(w, distBase + int(d));
          u32 extra = t.distance - 1 - DistSlots.base[d];
          int bits = DistSlots.bits[d];
          if (d < 10) {
            w.putBits(extra, bits);
          } else {
            if (bits > 4) w.putBits(extra >> 4, bits - 4);
            if (lowMode[i] == 0) {
              putCode(w, lowBase + int(extra & 15));
              prevLowDist = extra & 15;
            } else if (lowMode[i] == 1) {
              stats.lowRepeatCodes++;
              putCode(w, lowBase + LowDistRepeatCode);
            }
          }
          break;
        }
      }
    }
  }

  static constexpr int MaxCodeLengthBits = 15;
};

// ---- Entry framing ----

LzEncoder::LzEncoder(int level) {
  if (level < LzMinLevel) level = LzMinLevel;
  if (level > LzMaxLevel) level = LzMaxLevel;
  s_.reset(new State(level));
}

LzEncoder::~LzEncoder() = default;

const LzEncoderStats& LzEncoder::stats() const { return s_->stats; }

// The coding state the decoder mirrors; the window and the match finder are not part of
// it (bytes stay in the window whatever codes them).
struct LzEncoder::Checkpoint::Data {
  DistanceState dist;
  u8 oldLengths[TableLengthsCount];
  bool tablesValid, haveTables;
  u32 prevLowDist;
  std::vector<u16> codes;
  FilterRecordWriter filterWriter;
  size_t nextPlanned;
  LzEncoderStats stats;
};

LzEncoder::Checkpoint::Checkpoint() : d_(new Data) {}
LzEncoder::Checkpoint::~Checkpoint() = default;

void LzEncoder::save(Checkpoint& checkpoint) const {
  const State& s = *s_;
  Checkpoint::Data* c = checkpoint.d_.get();
  c->dist = s.dist;
  memcpy(c->oldLengths, s.oldLengths, sizeof s.oldLengths);
  c->tablesValid = s.tablesValid;
  c->haveTables = s.haveTables;
  c->prevLowDist = s.prevLowDist;
  c->codes = s.codes;
  c->filterWriter = s.filterWriter;
  c->nextPlanned = s.nextPlanned;
  c->stats = s.stats;
}

void LzEncoder::restore(const Checkpoint& checkpoint) {
  State& s = *s_;
  const Checkpoint::Data& c = *checkpoint.d_;
  s.dist = c.dist;
  memcpy(s.oldLengths, c.oldLengths, sizeof s.oldLengths);
  s.tablesValid = c.tablesValid;
  s.haveTables = c.haveTables;
  s.prevLowDist = c.prevLowDist;
  s.codes = c.codes;
  s.filterWriter = c.filterWriter;
  s.nextPlanned = c.nextPlanned;
  s.stats = c.stats;
  s.tokens.clear();
  s.records.clear();
}

FilterRecordWriter& LzEncoder::filterWriter() { return s_->filterWriter; }
size_t& LzEncoder::filtersAnnounced() { return s_->nextPlanned; }

void LzEncoder::beginEntry(const u8* data, size_t size, bool solid,
                           const std::vector<PlannedFilter>* filters) {
  State& s = *s_;
  if (!solid) {
    // The decoder's full reset: no distances, no tables, old lengths zero, empty window.
    s.dist = DistanceState();
    memset(s.oldLengths, 0, sizeof s.oldLengths);
    s.tablesValid = false;
    s.prevLowDist = 0;
    s.mf.newStream();
    s.filterWriter.reset();
  }
  s.haveTables = solid && s.tablesValid;
  if (s.haveTables) s.setCodes();
  s.tokens.clear();
  s.records.clear();
  if (u64(s.mf.end()) + size + WindowSize >= PositionCeiling) {
    // Positions are 32-bit: past the ceiling the stream starts over (as for a new entry,
    // matches cannot reach back; the decoder's state is still continued exactly).
    s.mf.newStream();
  }
  s.data = data;
  s.size = size;
  s.appended = 0;
  s.entryBase = s.mf.end();
  s.planned = filters;
  s.nextPlanned = 0;
}

void LzEncoder::State::appendUpTo(size_t to, size_t keepFrom) {
  if (to > size) to = size;
  while (appended < to) {
    size_t n = std::min(ChunkSize, to - appended);
    mf.append(data + appended, n, entryBase + u32(keepFrom));
    appended += n;
  }
}

size_t LzEncoder::codeSegment(size_t from, size_t to, BitWriter& w) {
  State& s = *s_;
  if (to > s.size) to = s.size;
  const u32 entryEnd = s.entryBase + u32(s.size);
  u32 pos = s.entryBase + u32(from);
  while (pos < s.entryBase + to) {
    // Bytes are taken a chunk at a time, with a look-ahead for the matches at its end.
    size_t chunkEnd = std::min(to, size_t(pos - s.entryBase) + ChunkSize - Lookahead);
    s.appendUpTo(chunkEnd + Lookahead, pos - s.entryBase);
    pos = s.parse(pos, s.entryBase + u32(chunkEnd), entryEnd, w);
  }
  s.flushBlock(w, true);
  return pos - s.entryBase;
}

void LzEncoder::passOver(size_t to) {
  State& s = *s_;
  if (to > s.size) to = s.size;
  if (s.indexed < s.mf.origin) s.indexed = s.mf.origin;  // a new stream began
  for (size_t at = s.indexed > s.entryBase ? s.indexed - s.entryBase : 0; at < to;) {
    size_t end = std::min(to, at + ChunkSize - Lookahead);
    s.appendUpTo(end + Lookahead, at);
    if (end > 0) s.indexUpTo(s.entryBase + u32(end) - 1, s.entryBase + u32(s.size));
    at = end;
  }
}

void LzEncoder::leaveForOtherBlock(BitWriter& w) {
  State& s = *s_;
  if (s.haveTables) {
    s.putSymbol(w, SymEndOfBlock);
    w.putBits(1, 1);
  }
  s.haveTables = false;
}

void LzEncoder::endEntry(BitWriter& w, bool lastWasLz) {
  State& s = *s_;
  s.planned = nullptr;
  if (lastWasLz) {
    if (!s.haveTables) s.flushBlock(w, true);  // an entry without bytes still has tables
    s.putSymbol(w, SymEndOfBlock);
    w.putBits(0, 1);
    w.putBits(newTablesNext ? 1 : 0, 1);
    s.tablesValid = !newTablesNext;
  } else {
    // A block of another kind ended the entry: the decoder's tables are not in force.
    s.tablesValid = false;
  }
  newTablesNext = false;
  s.haveTables = false;
}

void LzEncoder::encodeEntry(const u8* data, size_t size, bool solid, std::vector<u8>& out,
                            const std::vector<PlannedFilter>* filters) {
  BitWriter w;
  beginEntry(data, size, solid, filters);
  codeSegment(0, size, w);
  endEntry(w, true);
  w.finishInto(out);
}

}  // namespace vuk
