// PpmModel: the context model of PPM blocks (variant H with secondary escape estimation):
// the context tree in the UnitAllocator memory, the adaptive statistics, the exclusion
// stamps, and the block header. Coding one byte is written once per direction as a
// template over a coder: decodeChar asks a decoder for counts and consumes ranges,
// encodeChar gives an encoder the ranges of a known byte. Everything that changes the
// model after a decision is shared by both, so an encoder mirrors the decoder exactly.
#pragma once
#include "decode/range_decoder.h"
#include "decode/unit_allocator.h"

namespace vuk {

// Records inside the model memory. They are read through casts of the raw memory, which
// also holds other records at other times, hence may_alias.
struct __attribute__((may_alias)) PpmState {
  u8 symbol;
  u8 freq;
  u16 linkLow;  // the link is split so a state needs only 2-byte alignment
  u16 linkHigh;
};
struct __attribute__((may_alias)) PpmContext {
  u16 stateCount;
  u16 freqSum;     // with one symbol: the first half of the sole state
  PpmRef states;   // with one symbol: the second half of the sole state
  PpmRef parent;
};
static_assert(sizeof(PpmState) == 6, "two states per unit");
static_assert(sizeof(PpmContext) == UnitAllocator::UnitSize, "a context is one unit");

struct SeeCell {
  u16 sum;
  u8 shift;
  u8 countdown;
};

class PpmModel {
 public:
  static constexpr int MaxOrder = 64;
  static constexpr u32 MaxFreq = 124;
  static constexpr u32 BinScale = 1u << 14;

  PpmModel();

  // Reads a block header from the coder's input and restarts the coder. With the
  // new-model flag it (re)creates the model; escapeChar is changed when the header
  // carries one. False for a header asking for order 1 (the memory is then released) or
  // continuing a model that does not exist.
  bool startBlock(RangeDecoder& coder, int& escapeChar);

  void reserveMemory(u32 megabytes) { memory.reserveMemory(megabytes); }
  void releaseMemory();
  bool hasMemory() const { return memory.heapSize != 0; }
  // Starts a fresh model of the order (2..64) in the reserved memory.
  void initModel(int order);
  bool ready() const { return current != 0; }
  // Becomes an exact copy of other (statistics, context tree and memory layout).
  void copyFrom(const PpmModel& other);

  // The next byte (0..255), or -1 when the model or the data is broken. Coder offers
  // threshold(total), consume(start, size) and decodeBit(p).
  template <class Coder>
  int decodeChar(Coder& coder);
  // Codes byte c (0..255). Coder offers encode(start, size, total) and encodeBit(p, first).
  template <class Coder>
  void encodeChar(Coder& coder, int c);

  UnitAllocator memory;

  // Model state (see the class comment); references are offsets into memory.
  PpmRef current = 0;
  PpmRef longest = 0;
  PpmState* found = nullptr;
  int orderDrop = 0;
  int maxOrder = 0;
  int maskedCount = 0;
  int escapeGuess = 0;
  int runCount = 0;
  int runStart = 0;
  u32 restarts = 0;  // times the memory ran out since the model was created
  u8 escapeStamp = 0;
  u8 lastHit = 0;
  u8 highFlag = 0;
  u8 excluded[256];
  u16 binaryProb[128][64];
  SeeCell seeTable[25][16];
  SeeCell fixedSee;
  u8 countToSeeRow[256];
  u8 countToBinColumn[256];
  u8 symbolHighFlag[256];

 private:
  PpmContext* ctx(PpmRef r) { return reinterpret_cast<PpmContext*>(memory.at(r)); }
  PpmState* stateAt(PpmRef r) { return reinterpret_cast<PpmState*>(memory.at(r)); }
  PpmRef refOf(const void* p) { return PpmRef(static_cast<const u8*>(p) - memory.memoryBase()); }
  static PpmRef linkOf(const PpmState* s) { return s->linkLow | PpmRef(s->linkHigh) << 16; }
  static void setLink(PpmState* s, PpmRef r) {
    s->linkLow = u16(r);
    s->linkHigh = u16(r >> 16);
  }
  static PpmState* soleState(PpmContext* c) {
    return reinterpret_cast<PpmState*>(reinterpret_cast<u8*>(c) + 2);
  }
  // A context reference that may be used: inside the units area, not the text.
  bool isContext(PpmRef r) const { return r > memory.textTop && r <= memory.heapLimit; }

  void clearModel();
  void restart() {
    restarts++;
    clearModel();
    escapeStamp = 0;
  }
  void halveFrequencies(PpmContext* c);
  void learnSymbol();
  PpmRef buildChildren(bool skip, PpmState* p1);
  // Step 6 of coding a byte: follow the known longer context or learn the byte.
  void afterSymbol() {
    if (orderDrop == 0 && linkOf(found) > memory.textTop) {
      current = longest = linkOf(found);
      __builtin_prefetch(memory.at(current));
    } else {
      learnSymbol();
      if (escapeStamp == 0) {
        escapeStamp = 1;
        for (u8& e : excluded) e = 0;
      }
    }
  }

  // Binary contexts: the probability cell of the sole state s.
  u16* binaryCell(PpmContext* c, PpmState* s) {
    highFlag = symbolHighFlag[found->symbol];
    u32 column = countToBinColumn[(ctx(c->parent)->stateCount - 1) & 255] + lastHit + highFlag +
                 2 * symbolHighFlag[s->symbol] + ((u32(runCount) >> 26) & 0x20);
    return &binaryProb[(s->freq - 1) & 127][column];
  }
  void binaryHit(u16* cell, PpmState* s) {
    u32 p = *cell;
    found = s;
    if (s->freq < 128) s->freq++;
    *cell = u16(p + 128 - ((p + 32) >> 7));
    lastHit = 1;
    runCount++;
  }
  void binaryMiss(u16* cell, PpmState* s) {
    u32 p = *cell;
    p = u16(p - ((p + 32) >> 7));
    *cell = u16(p);
    escapeGuess = kEscapeGuess[p >> 10];
    maskedCount = 1;
    excluded[s->symbol] = escapeStamp;
    lastHit = 0;
    found = nullptr;
  }
  // Multi-symbol contexts, first try: the first state (hi = its freq, scale = freqSum).
  void firstHitFront(PpmContext* c, PpmState* s, u32 hi, u32 scale) {
    lastHit = 2 * hi > scale;
    runCount += lastHit;
    s->freq = u8(hi + 4);
    c->freqSum += 4;
    found = s;
    if (hi + 4 > MaxFreq) halveFrequencies(c);
  }
  // A later state s (not the first) of the first try.
  void firstHitLater(PpmContext* c, PpmState* s) {
    found = s;
    s->freq += 4;
    c->freqSum += 4;
    if (s[0].freq > s[-1].freq) {
      PpmState t = s[0];
      s[0] = s[-1];
      s[-1] = t;
      found = s - 1;
      if (found->freq > MaxFreq) halveFrequencies(c);
    }
  }
  void firstMiss(PpmContext* c) {
    highFlag = symbolHighFlag[found->symbol];
    PpmState* s = stateAt(c->states);
    for (u32 i = 0, n = c->stateCount; i < n; i++) excluded[s[i].symbol] = escapeStamp;
    maskedCount = c->stateCount;
    found = nullptr;
  }
  // Escapes: the estimator of the context and the escape share.
  SeeCell* escapeCell(PpmContext* c, u32 d, u32* esc) {
    u32 n = c->stateCount;
    if (n == 256) {
      *esc = 1;
      return &fixedSee;
    }
    u32 parentCount = c->parent != 0 ? ctx(c->parent)->stateCount : 0;
    SeeCell* cell = &seeTable[countToSeeRow[d - 1]][(d < parentCount - n ? 1 : 0) +
                                                    (c->freqSum < 11 * n ? 2 : 0) +
                                                    (u32(maskedCount) > d ? 4 : 0) + highFlag];
    u32 r = u32(cell->sum >> cell->shift);
    cell->sum = u16(cell->sum - r);
    *esc = r != 0 ? r : 1;
    return cell;
  }
  // Collects the d states of c that are not excluded (d becomes the number found, which
  // differs only in a broken model); returns the sum of their freq.
  u32 collect(PpmContext* c, u32* d, PpmState** list) {
    PpmState* s = stateAt(c->states);
    PpmState* end = s + c->stateCount;
    u32 hi = 0, k = 0;
    for (; k < *d && s < end; s++) {
      if (excluded[s->symbol] != escapeStamp) {
        hi += s->freq;
        list[k++] = s;
      }
    }
    *d = k;
    return hi;
  }
  // One escape into a context with symbols not yet excluded: its estimator cell, the
  // states it may still code and the coder's scale (the escape's share above their sum).
  struct EscapeStep {
    PpmContext* c;
    SeeCell* cell;
    u32 d, hi, scale;
    PpmState* list[256];
  };
  void openEscape(PpmContext* c, EscapeStep& e) {
    e.c = c;
    e.d = c->stateCount - maskedCount;
    u32 esc;
    e.cell = escapeCell(c, e.d, &esc);
    e.hi = collect(c, &e.d, e.list);
    e.scale = esc + e.hi;
  }
  void escapeHit(EscapeStep& e, PpmState* s) {
    PpmContext* c = e.c;
    SeeCell* cell = e.cell;
    if (cell->shift < 7 && --cell->countdown == 0) {
      cell->sum = u16(cell->sum << 1);
      cell->countdown = u8(3 << cell->shift);
      cell->shift++;
    }
    found = s;
    s->freq += 4;
    c->freqSum += 4;
    if (s->freq > MaxFreq) halveFrequencies(c);
    escapeStamp++;
    runCount = runStart;
  }
  void escapeMiss(EscapeStep& e) {
    for (u32 k = 0; k < e.d; k++) excluded[e.list[k]->symbol] = escapeStamp;
    e.cell->sum = u16(e.cell->sum + e.scale);
    maskedCount = e.c->stateCount;
  }
  // Walks to the parent that has symbols not yet excluded; false when the walk leaves
  // the model (damaged data, or a byte the model cannot code).
  bool escapeToParent() {
    do {
      orderDrop++;
      current = ctx(current)->parent;
      if (!isContext(current)) return false;
    } while (ctx(current)->stateCount == u32(maskedCount));
    return ctx(current)->stateCount > u32(maskedCount);
  }
  bool hasStates(PpmContext* c) {
    return c->states > memory.textTop && c->states <= memory.heapLimit;
  }

  static const u8 kEscapeGuess[16];
};

template <class Coder>
int PpmModel::decodeChar(Coder& coder) {
  if (!isContext(current)) return -1;
  PpmContext* c = ctx(current);
  // The parent is read after most bytes (escapes, learning): start fetching it now.
  __builtin_prefetch(memory.at(c->parent));
  if (c->stateCount != 1) {
    if (!hasStates(c)) return -1;
    PpmState* s = stateAt(c->states);
    u32 scale = c->freqSum;
    u32 count = coder.threshold(scale);
    if (count >= scale) return -1;
    u32 hi = s->freq;
    if (count < hi) {
      coder.consume(0, hi);
      firstHitFront(c, s, hi, scale);
    } else {
      if (found == nullptr) return -1;
      lastHit = 0;
      u32 n = c->stateCount;
      u32 i = 1;
      for (; i < n; i++) {
        hi += s[i].freq;
        if (count < hi) break;
      }
      if (i < n) {
        coder.consume(hi - s[i].freq, s[i].freq);
        firstHitLater(c, s + i);
      } else {
        coder.consume(hi, scale - hi);
        firstMiss(c);
      }
    }
  } else {
    if (found == nullptr) return -1;
    PpmState* s = soleState(c);
    u16* cell = binaryCell(c, s);
    if (coder.decodeBit(*cell))
      binaryHit(cell, s);
    else
      binaryMiss(cell, s);
  }
  while (found == nullptr) {
    if (!escapeToParent()) return -1;
    c = ctx(current);
    if (!hasStates(c)) return -1;
    EscapeStep e;
    openEscape(c, e);
    u32 count = coder.threshold(e.scale);
    if (count >= e.scale) return -1;
    if (count < e.hi) {
      u32 sum = 0, k = 0;
      for (;; k++) {
        sum += e.list[k]->freq;
        if (sum > count) break;
      }
      coder.consume(sum - e.list[k]->freq, e.list[k]->freq);
      escapeHit(e, e.list[k]);
    } else {
      coder.consume(e.hi, e.scale - e.hi);
      escapeMiss(e);
    }
  }
  int symbol = found->symbol;
  afterSymbol();
  return symbol;
}

template <class Coder>
void PpmModel::encodeChar(Coder& coder, int symbol) {
  PpmContext* c = ctx(current);
  if (c->stateCount != 1) {
    PpmState* s = stateAt(c->states);
    u32 scale = c->freqSum;
    u32 hi = s->freq;
    if (s->symbol == symbol) {
      coder.encode(0, hi, scale);
      firstHitFront(c, s, hi, scale);
    } else {
      lastHit = 0;
      u32 n = c->stateCount;
      u32 i = 1;
      for (; i < n; i++) {
        hi += s[i].freq;
        if (s[i].symbol == symbol) break;
      }
      if (i < n) {
        coder.encode(hi - s[i].freq, s[i].freq, scale);
        firstHitLater(c, s + i);
      } else {
        coder.encode(hi, scale - hi, scale);
        firstMiss(c);
      }
    }
  } else {
    PpmState* s = soleState(c);
    u16* cell = binaryCell(c, s);
    bool hit = s->symbol == symbol;
    coder.encodeBit(*cell, hit);
    if (hit)
      binaryHit(cell, s);
    else
      binaryMiss(cell, s);
  }
  while (found == nullptr) {
    escapeToParent();  // the root holds every byte, so the walk ends there at the latest
    EscapeStep e;
    openEscape(ctx(current), e);
    u32 sum = 0, k = 0;
    for (; k < e.d; k++) {
      sum += e.list[k]->freq;
      if (e.list[k]->symbol == symbol) break;
    }
    if (k < e.d) {
      coder.encode(sum - e.list[k]->freq, e.list[k]->freq, e.scale);
      escapeHit(e, e.list[k]);
    } else {
      coder.encode(e.hi, e.scale - e.hi, e.scale);
      escapeMiss(e);
    }
  }
  afterSymbol();
}

}  // namespace vuk
