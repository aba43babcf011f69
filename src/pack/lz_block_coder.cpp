// LZ blocks (lz_block_coder.h). Sections: prices; table headers (run-length code lengths,
// absolute or delta); low-distance repeat runs; symbol statistics; writing a block.
#include "pack/lz_block_coder.h"

#include <string.h>

#include <algorithm>

#include "pack/bit_writer.h"
#include "pack/huffman_lengths.h"

namespace vuk {
namespace lzenc {

namespace {

// Longest code any table may use. In the written header a 15 also works as an escape, with a 4-bit
// field after it.
constexpr int MaxCodeLength = 15;
// Start of each of the four tables in the flat length array, plus the end, so table t spans
// TableOffsets[t] up to TableOffsets[t + 1].
constexpr int TableOffsets[5] = {0, MainCount, MainCount + DistCount,
                                 MainCount + DistCount + LowDistCount, TableLengthsCount};
constexpr int DistBase = MainCount, LowBase = MainCount + DistCount,
              RepBase = MainCount + DistCount + LowDistCount;

// ---- Table headers ----

struct RunCode {
  // Symbol of the code-length alphabet; extra holds the extraBits raw bits written after its code.
  u8 code;
  u8 extraBits;
  u8 extra;
};

// The code-length stream for lengths against base (all zero for absolute lengths).
std::vector<RunCode> runCodes(const u8* lengths, const u8* base) {
  std::vector<RunCode> out;
  int i = 0;
  while (i < TableLengthsCount) {
    // A run of zeros (codes 18 and 19) or of the length before (16 and 17).
    int run = 1;
    // Zero lengths form runs from any position, while other lengths only run when they repeat the
    // length before. So the first of a run of equal nonzero lengths is always coded on its own.
    const bool zeros = lengths[i] == 0;
    if (zeros || (i > 0 && lengths[i] == lengths[i - 1])) {
      while (i + run < TableLengthsCount && lengths[i + run] == lengths[i] && run < 138) run++;
      // Runs of 11 to 138 take 7 extra bits (run - 11, at most 127). For example, 40 zeros become
      // code 19 with extra 29.
      if (run >= 11) {
        out.push_back({u8(zeros ? 19 : 17), 7, u8(run - 11)});
        i += run;
        continue;
      }
      // Runs of 3 to 10 take 3 extra bits (run - 3). Shorter runs fall through and go out one
      // length at a time.
      if (run >= 3) {
        out.push_back({u8(zeros ? 18 : 16), 3, u8(run - 3)});
        i += run;
        continue;
      }
    }
    // A single length is coded modulo 16 against the base. With a zero base it is the length
    // itself; as a delta, old 9 and new 7 give (7 - 9) & 15 = 14.
    out.push_back({u8((lengths[i] - base[i]) & 15), 0, 0});
    i++;
  }
  return out;
}

// Writes a table header (the writer must be at the block's start); lengths become the
// decoder's old lengths. Returns whether the lengths were written as deltas.
bool writeTableHeader(BitWriter& w, const u8* lengths, u8* oldLengths) {
  // The all-zero base yields the absolute stream. Both streams are fully planned, and only the
  // cheaper one is written.
  static const u8 zeros[TableLengthsCount] = {};
  std::vector<RunCode> absolute = runCodes(lengths, zeros);
  std::vector<RunCode> delta = runCodes(lengths, oldLengths);
  auto plan = [](const std::vector<RunCode>& codes, std::vector<u8>* codeLengths) {
    std::vector<u32> freq(LengthsCodeCount, 0);
    for (const RunCode& c : codes) freq[c.code]++;
    *codeLengths = huffmanLengths(freq, MaxCodeLength);
    size_t bits = 0;
    for (const RunCode& c : codes) bits += (*codeLengths)[c.code] + c.extraBits;
    // Each code length of the header is priced at 4 bits, or 8 for a 15 with its field. The
    // zero-run shortening used when writing is not counted.
    for (u8 l : *codeLengths) bits += l == 15 ? 8 : 4;
    return bits;
  };
  std::vector<u8> absLengths, deltaLengths;
  size_t absBits = plan(absolute, &absLengths);
  size_t deltaBits = plan(delta, &deltaLengths);
  // On a tie the absolute form is written.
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
      // Three to 17 zero lengths go out as 15 followed by run - 2. For example, 5 zeros write 15
      // and then 3. A real 15 is followed by 0, which keeps the two cases apart.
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
  // From here the decoder's old lengths are these tables, so the next delta header and the
  // canonical codes derive from them.
  memcpy(oldLengths, lengths, TableLengthsCount);
  return useDelta;
}

// Counts only the bits of the symbol codes; the caller adds extra bits and headers.
u64 dataBits(const u32* freq, const u8* lengths, bool* complete) {
  u64 bits = 0;
  *complete = true;
  for (int s = 0; s < TableLengthsCount; s++) {
    if (freq[s] == 0) continue;
    // A symbol that occurs but has no code here means these lengths cannot code the block.
    if (lengths[s] == 0) *complete = false;
    bits += u64(freq[s]) * lengths[s];
  }
  return bits;
}

}  // namespace

// ---- Prices ----

void LzPrices::setFromLengths(const u8* lengths, const u32* counts) {
  // A symbol without a code would need new tables: priced a little above the longest code
  // of its table, which is what it would get if it began to occur.
  u32 price[TableLengthsCount];
  for (int t = 0; t < 4; t++) {
    int longest = 0;
    for (int s = TableOffsets[t]; s < TableOffsets[t + 1]; s++) longest = std::max<int>(longest, lengths[s]);
    // For example, a table whose longest code is 12 prices its missing symbols at 14 bits, which
    // is 224 in 1/16 bit. Prices never go above 15 bits.
    const u32 missing = u32(std::min(longest + 2, MaxCodeLength)) << PriceShift;
    for (int s = TableOffsets[t]; s < TableOffsets[t + 1]; s++)
      price[s] = lengths[s] != 0 ? u32(lengths[s]) << PriceShift : missing;
  }
  u64 literalSum = 0, literalCount = 0;
  for (int b = 0; b < 256; b++) {
    literal[b] = price[b];
    // Without counts every literal weighs 1, which gives the plain mean of the 256 literal prices.
    const u32 weight = counts != nullptr ? counts[b] : 1;
    literalSum += u64(weight) * price[b];
    literalCount += weight;
  }
  // If all counts are zero, the average falls back to 8 bits.
  averageLiteral = literalCount != 0 ? u32(literalSum / literalCount) : 8 * PriceOne;
  repeatLast = price[SymRepeatLast];
  for (int i = 0; i < 4; i++) oldDistance[i] = price[SymOldDistance + u32(i)];
  for (u32 l = 0; l <= MaxMatch; l++) {
    // Lengths 0 and 1 cannot follow a remembered distance. They take slot 0 only so the array has
    // no gaps.
    u32 slot = l >= 2 ? lengthSlot(l - 2) : 0;
    repLength[l] = price[RepBase + int(slot)] + (u32(LengthBits[slot]) << PriceShift);
  }
  for (u32 d = 1; d <= MaxShortDistance; d++) {
    u32 slot = shortSlot(d - 1);
    shortDistance[d] = price[SymShortDistance + slot] + (u32(ShortBits[slot]) << PriceShift);
  }
  // Distance 0 is not a coded distance; it simply copies the price of distance 1.
  shortDistance[0] = shortDistance[1];
  for (u32 v = 0; v < 256; v++) {
    u32 slot = lengthSlot(v);
    newLength[v] = price[SymNewDistance + slot] + (u32(LengthBits[slot]) << PriceShift);
  }
  for (int s = 0; s < DistCount; s++) {
    u32 bits = DistSlots.bits[s];
    // For slots from 10 on, the low 4 bits go through the low-distance table. They are left out
    // here, and newDistance adds their price.
    if (s >= 10) bits -= 4;
    distanceCode[s] = price[DistBase + s] + (bits << PriceShift);
  }
  for (int l = 0; l < 16; l++) lowDistance[l] = price[LowBase + l];
}

void LzPrices::setDefaults() {
  u8 lengths[TableLengthsCount];
  // Literals keep this guess of 8 bits; the lines below set the other symbols.
  for (int s = 0; s < TableLengthsCount; s++) lengths[s] = 8;
  for (int s = 256; s < MainCount; s++) lengths[s] = 9;
  lengths[SymRepeatLast] = 6;
  for (int i = 0; i < 4; i++) lengths[SymOldDistance + u32(i)] = u8(7 + i);
  for (int s = 0; s < DistCount; s++) lengths[DistBase + s] = 6;
  for (int s = 0; s < LowDistCount; s++) lengths[LowBase + s] = 4;
  for (int s = 0; s < RepLenCount; s++) lengths[RepBase + s] = 4;
  setFromLengths(lengths);
}

// ---- The coder ----

void LzBlockCoder::beginEntry(bool solid) {
  if (!solid) {
    // The decoder's full reset: no tables, old lengths zero. The prices start over too, so
    // that an entry codes the same whichever entries the encoder coded before it.
    memset(oldLengths_, 0, sizeof oldLengths_);
    tablesValid = false;
    prevLowDist_ = 0;
    prices.setDefaults();
  }
  // A solid entry keeps the tables only if the previous entry ended with them valid. In that case
  // prices and prevLowDist_ carry over unchanged.
  haveTables_ = solid && tablesValid;
  if (haveTables_) setCodes();
  tokens_.clear();
  records_.clear();
}

u32 LzBlockCoder::addRecord(std::vector<u8>&& record) {
  records_.push_back(std::move(record));
  stats.filters++;
  // A Filter token stores this index in its distance field. records_ is cleared together with the
  // tokens at each flush.
  return u32(records_.size() - 1);
}

void LzBlockCoder::save(Saved& s) const {
  memcpy(s.oldLengths, oldLengths_, sizeof oldLengths_);
  s.tablesValid = tablesValid;
  s.haveTables = haveTables_;
  s.prevLowDist = prevLowDist_;
  s.stats = stats;
}

void LzBlockCoder::restore(const Saved& s) {
  memcpy(oldLengths_, s.oldLengths, sizeof oldLengths_);
  tablesValid = s.tablesValid;
  haveTables_ = s.haveTables;
  prevLowDist_ = s.prevLowDist;
  stats = s.stats;
  // codes_ is not saved, so it is rebuilt from the restored lengths. Pending tokens are dropped,
  // not restored.
  if (haveTables_) setCodes();
  tokens_.clear();
  records_.clear();
}

// Decides low-distance repeat runs: a run of 16 long distances with the low bits of the
// previous explicit one becomes one code 16 (the decoder then adds them silently).
std::vector<u8> LzBlockCoder::lowModes(u32 prevLow, bool allowRepeat) const {
  // Mode 0 means the low bits are coded explicitly. Mode 1 means the repeat code, carried by the
  // first distance of a run. Mode 2 means no low symbol at all.
  std::vector<u8> mode(tokens_.size(), 0);
  std::vector<size_t> readers;
  std::vector<u8> lows;
  for (size_t i = 0; i < tokens_.size(); i++) {
    const Token& t = tokens_[i];
    // Only new distances of slot 10 or above read low bits, so only they take part in runs.
    if (t.kind != NewDistance) continue;
    u32 d = distanceSlot(t.distance - 1);
    if (d < 10) continue;
    readers.push_back(i);
    lows.push_back(u8((t.distance - 1 - DistSlots.base[d]) & 15));
  }
  size_t k = 0;
  while (k < readers.size()) {
    // A run needs this reader and the LowDistRepeatRun readers after it all to equal prevLow. The
    // size check guarantees those readers exist.
    bool run = allowRepeat && lows[k] == prevLow && k + LowDistRepeatRun < readers.size();
    for (size_t j = 1; run && j <= size_t(LowDistRepeatRun); j++) run = lows[k + j] == prevLow;
    if (run) {
      mode[readers[k]] = 1;
      for (size_t j = 1; j <= size_t(LowDistRepeatRun); j++) mode[readers[k + j]] = 2;
      k += LowDistRepeatRun + 1;
    } else {
      // Only an explicitly coded value becomes the previous one, matching writeTokens, which
      // updates prevLowDist_ only for mode 0.
      prevLow = lows[k];
      k++;
    }
  }
  return mode;
}

// Symbol frequencies of the pending tokens (plus the block's end symbol).
void LzBlockCoder::countSymbols(const std::vector<u8>& lowMode, u32* freq, u64& extraBits) const {
  memset(freq, 0, TableLengthsCount * sizeof *freq);
  u32* mainF = freq;
  u32* distF = freq + DistBase;
  u32* lowF = freq + LowBase;
  u32* repF = freq + RepBase;
  extraBits = 0;
  // Every block ends with exactly one end-of-block symbol.
  mainF[SymEndOfBlock]++;
  for (size_t i = 0; i < tokens_.size(); i++) {
    const Token& t = tokens_[i];
    switch (t.kind) {
      case Literal:
        mainF[t.index]++;
        break;
      case RepeatLast:
        mainF[SymRepeatLast]++;
        break;
      case Filter:
        mainF[SymFilter]++;
        // A record's bytes go out raw, 8 bits each, after the filter symbol.
        extraBits += 8 * records_[t.distance].size();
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
          // Mode 2 distances add nothing to the low table, because their low bits are implied.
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

void LzBlockCoder::flush(BitWriter& w) {
  const bool tablesInForce = haveTables_;
  u32 freq[TableLengthsCount];
  u64 extra;

  // New tables.
  std::vector<u8> freshLowMode = lowModes(0, true);
  // Fresh tables assume the low-distance value restarts at 0, as it does when they are written.
  countSymbols(freshLowMode, freq, extra);
  u8 fresh[TableLengthsCount];
  for (int t = 0; t < 4; t++) {
    std::vector<u32> f(freq + TableOffsets[t], freq + TableOffsets[t + 1]);
    std::vector<u8> l = huffmanLengths(f, MaxCodeLength);
    std::copy(l.begin(), l.end(), fresh + TableOffsets[t]);
  }
  bool complete;
  BitWriter header;
  u8 scratchOld[TableLengthsCount];
  // The header is written to a scratch writer against a copy, only to measure its size.
  // oldLengths_ must stay intact for the kept-tables test.
  memcpy(scratchOld, oldLengths_, sizeof scratchOld);
  writeTableHeader(header, fresh, scratchOld);
  u64 freshBits = header.bitCount() + dataBits(freq, fresh, &complete) + extra;
  // Replacing tables in force also costs their end-of-block code, the 1-bit flag and up to 7
  // alignment bits before the header.
  if (tablesInForce) freshBits += oldLengths_[SymEndOfBlock] + 1 + 7;
  // What comes next is priced by what this block's data looked like.
  prices.setFromLengths(fresh, freq);

  // The tables in force, when every symbol has a code there.
  bool useOld = false;
  std::vector<u8> keptLowMode;
  if (tablesInForce) {
    // The repeat run is usable with the old tables only if their low table has a code for it.
    bool repeatCoded = oldLengths_[LowBase + LowDistRepeatCode] != 0;
    keptLowMode = lowModes(prevLowDist_, repeatCoded);
    // This call overwrites freq, which is why the prices were set from the fresh counts first.
    countSymbols(keptLowMode, freq, extra);
    u64 keptBits = dataBits(freq, oldLengths_, &complete) + extra;
    // The kept tables win ties, and they are never used when some symbol lacks a code in them.
    useOld = complete && keptBits <= freshBits;
  }

  if (useOld) {
    stats.keptTableBlocks++;
  } else {
    if (tablesInForce) endBlock(w, 1, 1);  // new tables follow
    stats.tableHeaders++;
    // writeTableHeader replaces oldLengths_, so setCodes must follow before any token is written.
    if (writeTableHeader(w, fresh, oldLengths_)) stats.deltaHeaders++;
    setCodes();
    // This matches the low modes counted for the fresh tables.
    prevLowDist_ = 0;
    haveTables_ = true;
  }
  writeTokens(w, useOld ? keptLowMode : freshLowMode);
  tokens_.clear();
  records_.clear();
}

void LzBlockCoder::endBlock(BitWriter& w, u32 bits, int count) {
  putCode(w, int(SymEndOfBlock));
  // The bits after the symbol are a single 1 when new tables follow (flush), or the two-bit
  // end-of-entry value passed by endEntry.
  w.putBits(bits, count);
}

void LzBlockCoder::setCodes() {
  for (int t = 0; t < 4; t++) {
    std::vector<u8> l(oldLengths_ + TableOffsets[t], oldLengths_ + TableOffsets[t + 1]);
    // Each table gets its own canonical codes, stored at the same offsets as its lengths.
    std::vector<u16> c = canonicalCodes(l);
    std::copy(c.begin(), c.end(), codes_ + TableOffsets[t]);
  }
}

void LzBlockCoder::putCode(BitWriter& w, int index) const { w.putBits(codes_[index], oldLengths_[index]); }

void LzBlockCoder::writeTokens(BitWriter& w, const std::vector<u8>& lowMode) {
  for (size_t i = 0; i < tokens_.size(); i++) {
    const Token& t = tokens_[i];
    switch (t.kind) {
      case Literal:
        stats.literals++;
        putCode(w, t.index);
        break;
      case RepeatLast:
        stats.repeatLast++;
        putCode(w, int(SymRepeatLast));
        break;
      case Filter:
        putCode(w, int(SymFilter));
        // Filter tokens are already counted in addRecord, not here.
        for (u8 b : records_[t.distance]) w.putBits(b, 8);
        break;
      case OldDistance: {
        stats.oldDistances++;
        putCode(w, int(SymOldDistance) + t.index);
        u32 slot = lengthSlot(t.length - 2u);
        putCode(w, RepBase + int(slot));
        // Lengths after a remembered distance are coded from 2 up, through the repeat-length
        // table.
        w.putBits(t.length - 2u - LengthBase[slot], LengthBits[slot]);
        break;
      }
      case ShortDistance: {
        stats.shortDistances++;
        u32 slot = shortSlot(t.distance - 1);
        putCode(w, int(SymShortDistance + slot));
        w.putBits(t.distance - 1 - ShortBase[slot], ShortBits[slot]);
        break;
      }
      case NewDistance: {
        stats.newDistances++;
        // The same adjusted length as in countSymbols and LzPrices::newCopy. The decoder adds
        // lengthAdjust and 3 back.
        u32 coded = t.length - lengthAdjust(t.distance) - 3;
        u32 slot = lengthSlot(coded);
        putCode(w, int(SymNewDistance + slot));
        w.putBits(coded - LengthBase[slot], LengthBits[slot]);
        u32 d = distanceSlot(t.distance - 1);
        putCode(w, DistBase + int(d));
        u32 extra = t.distance - 1 - DistSlots.base[d];
        int bits = DistSlots.bits[d];
        if (d < 10) {
          w.putBits(extra, bits);
        } else {
          // Slots from 10 on write the bits above the low 4 raw. The low 4 then go out as a
          // symbol, as the repeat code, or not at all.
          if (bits > 4) w.putBits(extra >> 4, bits - 4);
          if (lowMode[i] == 0) {
            putCode(w, LowBase + int(extra & 15));
            // This stays in step with lowModes, which counts only explicit values as the previous
            // one.
            prevLowDist_ = extra & 15;
          } else if (lowMode[i] == 1) {
            stats.lowRepeatCodes++;
            putCode(w, LowBase + LowDistRepeatCode);
          }
        }
        break;
      }
    }
  }
}

}  // namespace lzenc
}  // namespace vuk
