// PpmModel: the block header, model start and restart, halving of frequencies, learning a
// byte into the context tree and building the missing longer contexts. These run after
// every coding decision, for the decoder and the encoder alike.
#include "decode/ppm_model.h"

#include "decode/ppm_format.h"
#include "support/memory.h"

namespace vuk {

// Indexed by a binary probability shifted right by 10, so any probability below BinScale (2^14)
// picks one of the 16 entries. The pick becomes escapeGuess, which learnSymbol adds to freqSum
// when a one-state context gains its second state.
const u8 PpmModel::kEscapeGuess[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

namespace {
// Column k of every binaryProb row, modulo 8, starts from seed k. clearModel divides the seed by
// the row number plus 2, so rows of higher frequency start closer to BinScale.
const u16 kBinarySeeds[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};

inline void swapStates(PpmState* a, PpmState* b) {
  PpmState t = *a;
  *a = *b;
  *b = t;
}
}  // namespace

PpmModel::PpmModel() {
  for (u8& e : excluded) e = 0;
}

void PpmModel::releaseMemory() {
  memory.releaseMemory();
  current = longest = 0;
  found = nullptr;
}

// found is a raw pointer into o's memory, so it is moved by its offset from o's base onto this
// memory. The other references are offsets and copy unchanged.
void PpmModel::copyFrom(const PpmModel& o) {
  memory.copyFrom(o.memory);
  current = o.current;
  longest = o.longest;
  found = o.found == nullptr
              ? nullptr
              : reinterpret_cast<PpmState*>(memory.memoryBase() +
                                            (reinterpret_cast<const u8*>(o.found) -
                                             o.memory.memoryBase()));
  orderDrop = o.orderDrop;
  maxOrder = o.maxOrder;
  maskedCount = o.maskedCount;
  escapeGuess = o.escapeGuess;
  runCount = o.runCount;
  runStart = o.runStart;
  restarts = o.restarts;
  escapeStamp = o.escapeStamp;
  lastHit = o.lastHit;
  highFlag = o.highFlag;
  copyBytes(excluded, o.excluded, sizeof excluded);
  copyBytes(binaryProb, o.binaryProb, sizeof binaryProb);
  copyBytes(seeTable, o.seeTable, sizeof seeTable);
  fixedSee = o.fixedSee;
  copyBytes(countToSeeRow, o.countToSeeRow, sizeof countToSeeRow);
  copyBytes(countToBinColumn, o.countToBinColumn, sizeof countToBinColumn);
  copyBytes(symbolHighFlag, o.symbolHighFlag, sizeof symbolHighFlag);
}

// The order of reads is the stream layout: flags, the size byte (new model only), the escape byte,
// then the range coder's start bytes. Continuing without a model fails before the escape byte is
// read.
bool PpmModel::startBlock(RangeDecoder& coder, int& escapeChar) {
  u32 flags = coder.input.nextByte();
  bool newModel = (flags & ppm::FlagNewModel) != 0;
  u32 size = 0;
  if (newModel)
    size = coder.input.nextByte();
  else if (!hasMemory())
    return false;
  if (flags & ppm::FlagEscapeFollows) escapeChar = coder.input.nextByte();
  coder.start();
  if (newModel) {
    // Example: order bits 5 give order 6; bits 20 give 21, which becomes 16 + 5 * 3 = 31.
    int order = ppm::orderFromBits(flags);
    if (order == 1) {
      releaseMemory();
      return false;
    }
    // The header holds megabytes - 1, so byte 0 reserves 1 MB and 255 reserves 256 MB.
    reserveMemory(size + 1);
    initModel(order);
  }
  return current != 0;
}

void PpmModel::initModel(int order) {
  escapeStamp = 1;
  maxOrder = order;
  restarts = 0;
  clearModel();
  // Column offsets 0, 2, 4 or 6, from the parent's state count. binaryCell adds lastHit (1),
  // highFlag (8), 2 * symbolHighFlag (16) and 0x20, so the largest column is 63, the last of 64.
  countToBinColumn[0] = 0;
  countToBinColumn[1] = 2;
  for (int i = 2; i < 11; i++) countToBinColumn[i] = 4;
  for (int i = 11; i < 256; i++) countToBinColumn[i] = 6;
  for (int i = 0; i < 3; i++) countToSeeRow[i] = u8(i);
  // Traced: indices 3..255 get 3 once, 4 twice, 5 three times, and so on. The 22 runs of lengths
  // 1..22 fill exactly 253 entries, so the largest row is 24, inside the 25 rows of seeTable.
  for (int i = 3, v = 3, left = 1; i < 256; i++) {
    countToSeeRow[i] = u8(v);
    if (--left == 0) {
      v++;
      left = v - 2;
    }
  }
  for (int i = 0; i < 256; i++) symbolHighFlag[i] = i < 64 ? 0 : 8;
  // escapeCell always gives the 256-state root an escape of 1 from this cell. Shift 7 also stops
  // escapeHit from adapting it.
  fixedSee.shift = 7;
}

void PpmModel::clearModel() {
  for (u8& e : excluded) e = 0;
  memory.resetMemory();
  // Example: order 6 gives runStart -7. While runCount is negative its sign bit adds 0x20 to the
  // binary column.
  runStart = -(maxOrder < 12 ? maxOrder : 12) - 1;
  // The root holds all 256 bytes at freq 1, two states per unit in 128 units. freqSum 257 leaves 1
  // for the escape, and link 0 means no longer context yet.
  current = longest = memory.allocContext();
  PpmContext* root = ctx(current);
  root->parent = 0;
  root->stateCount = 256;
  root->freqSum = 257;
  root->states = memory.allocUnits(128);
  PpmState* s = stateAt(root->states);
  for (int i = 0; i < 256; i++) {
    s[i].symbol = u8(i);
    s[i].freq = 1;
    setLink(&s[i], 0);
  }
  // A non-null found lets the first decodeChar pass its found check.
  found = s;
  orderDrop = maxOrder;
  runCount = runStart;
  lastHit = 0;
  for (int i = 0; i < 128; i++)
    for (int k = 0; k < 8; k++)
      for (int m = 0; m < 64; m += 8) binaryProb[i][k + m] = u16(BinScale - kBinarySeeds[k] / (i + 2));
  // Each cell starts with an estimate sum >> shift of 5i + 10. For example, row 0 gives 80 >> 3 =
  // 10.
  for (int i = 0; i < 25; i++)
    for (int k = 0; k < 16; k++) seeTable[i][k] = SeeCell{u16((5 * i + 10) * 8), 3, 4};
}

void PpmModel::halveFrequencies(PpmContext* c) {
  u32 n = c->stateCount;
  PpmState* s = stateAt(c->states);
  // found moves to the front and gains 4. Every freq is then halved, rounding up only while
  // orderDrop is non-zero, and the insertion step keeps the states sorted by falling freq. esc
  // tracks freqSum minus all freqs, that is, the escape's share.
  for (PpmState* p = found; p != s; p--) swapStates(p, p - 1);
  s[0].freq += 4;
  c->freqSum += 4;
  int esc = int(c->freqSum) - s[0].freq;
  int adder = orderDrop != 0 ? 1 : 0;
  s[0].freq = u8((s[0].freq + adder) >> 1);
  c->freqSum = s[0].freq;
  for (u32 i = 1; i < n; i++) {
    esc -= s[i].freq;
    s[i].freq = u8((s[i].freq + adder) >> 1);
    c->freqSum += s[i].freq;
    if (s[i].freq > s[i - 1].freq) {
      PpmState t = s[i];
      u32 j = i;
      do {
        s[j] = s[j - 1];
      } while (--j != 0 && t.freq > s[j - 1].freq);
      s[j] = t;
    }
  }
  // Trailing zero states are dropped; z stops before s[0], so one state stays. A lone survivor is
  // halved as often as esc is until esc is at most 1, then moved into the context body, and its (n
  // + 1) / 2 units are freed.
  if (s[n - 1].freq == 0) {
    u32 z = 0;
    while (z < n - 1 && s[n - 1 - z].freq == 0) z++;
    esc += int(z);
    c->stateCount = u16(n - z);
    if (c->stateCount == 1) {
      PpmState t = s[0];
      do {
        t.freq = u8(t.freq - (t.freq >> 1));
        esc >>= 1;
      } while (esc > 1);
      memory.releaseUnits(c->states, (n + 1) / 2);
      *soleState(c) = t;
      found = soleState(c);
      return;
    }
  }
  // The escape share is halved, rounding up: 5 becomes 3.
  esc -= esc >> 1;
  c->freqSum = u16(c->freqSum + esc);
  // Two states fit in a unit. For example, 5 states (3 units) cut to 4 (2 units) shrink the block.
  u32 n0 = (n + 1) / 2, n1 = (c->stateCount + 1u) / 2;
  if (n0 != n1) c->states = memory.reduceUnits(c->states, n0, n1);
  found = stateAt(c->states);
}

// Finds the state of symbol in a multi-symbol context; null when it is missing (only in a
// broken model).
static PpmState* findState(PpmState* s, u32 n, u8 symbol) {
  for (PpmState* end = s + n; s < end; s++)
    if (s->symbol == symbol) return s;
  return nullptr;
}

// The walk gathers, along the parents, the states whose link still points at upLink in the text:
// contexts that lack a child for this byte. It stops at the first state whose link is a real
// context, pc. It then creates one-state contexts, chaining each new context under the last. skip
// leaves out found's own context, and p1 is the parent state learnSymbol already located.
PpmRef PpmModel::buildChildren(bool skip, PpmState* p1) {
  PpmContext* pc = ctx(current);
  PpmRef upLink = linkOf(found);
  u8 symbol = found->symbol;
  // The byte at upLink (in the text, far from everything else) is needed after the walk
  // through the parents: start fetching it now.
  __builtin_prefetch(memory.at(upLink));
  PpmState* list[MaxOrder];
  int count = 0;
  PpmState* p = nullptr;
  bool walk = true;
  if (!skip) {
    list[count++] = found;
    if (pc->parent == 0) walk = false;
  }
  if (walk) {
    bool entered = false;
    if (p1 != nullptr) {
      p = p1;
      pc = ctx(pc->parent);
      entered = true;
    }
    for (;;) {
      if (!entered) {
        if (pc->parent == 0) return 0;  // only a broken model walks past the root
        pc = ctx(pc->parent);
        __builtin_prefetch(memory.at(pc->parent));
        p = pc->stateCount != 1 ? findState(stateAt(pc->states), pc->stateCount, symbol)
                                : soleState(pc);
        if (p == nullptr) return 0;
      }
      entered = false;
      if (linkOf(p) != upLink) {
        PpmRef next = linkOf(p);
        if (!isContext(next)) return 0;
        pc = ctx(next);
        break;
      }
      // The fixed list holds MaxOrder entries; a longer chain can only come from damage.
      if (count >= MaxOrder) return 0;
      list[count++] = p;
      if (pc->parent == 0) break;
    }
  }
  if (count == 0) return refOf(pc);

  PpmState up;
  // The new sole state predicts the byte that followed in the text, linking to the text just after
  // it.
  up.symbol = *memory.at(upLink);
  setLink(&up, upLink + 1);
  if (pc->stateCount != 1) {
    if (refOf(pc) <= memory.textTop) return 0;
    PpmState* s = findState(stateAt(pc->states), pc->stateCount, up.symbol);
    if (s == nullptr) return 0;
    // Its freq is estimated from the byte's share in pc. Example: freq 7 (cf 6) with s0 = 4 gives
    // f = 23 / 8 = 2, so freq 3. With cf 1 and s0 4, 5 > 4 gives f = 1, so freq 2.
    u32 cf = s->freq - 1u;
    u32 s0 = pc->freqSum - pc->stateCount - cf;
    u32 f;
    if (2 * cf <= s0)
      f = 5 * cf > s0 ? 1 : 0;
    else
      f = s0 != 0 ? (2 * cf + 3 * s0 - 1) / (2 * s0) : 0;
    up.freq = u8(1 + f);
  } else {
    up.freq = soleState(pc)->freq;
  }
  PpmRef parent = refOf(pc);
  while (count > 0) {
    PpmRef r = memory.allocContext();
    // A failed allocation returns 0; every caller then restarts the model.
    if (r == 0) return 0;
    PpmContext* child = ctx(r);
    child->stateCount = 1;
    *soleState(child) = up;
    child->parent = parent;
    setLink(list[--count], r);
    parent = r;
  }
  return parent;
}

void PpmModel::learnSymbol() {
  PpmState fs = *found;
  PpmState* p = nullptr;
  PpmContext* cur = ctx(current);
  // Below freq 31 the byte is also credited in the parent: +2 in a multi-symbol context (moving
  // one place forward when it catches up), +1 up to 32 in a sole state.
  if (fs.freq < MaxFreq / 4 && cur->parent != 0) {
    PpmContext* pc = ctx(cur->parent);
    if (pc->stateCount != 1) {
      PpmState* s = stateAt(pc->states);
      p = findState(s, pc->stateCount, fs.symbol);
      if (p != nullptr) {
        if (p != s && p[0].freq >= p[-1].freq) {
          swapStates(p, p - 1);
          p--;
        }
        if (p->freq < MaxFreq - 9) {
          p->freq += 2;
          pc->freqSum += 2;
        }
      }
    } else {
      p = soleState(pc);
      if (p->freq < 32) p->freq++;
    }
  }

  // The byte was coded in the longest context, so only its children are built.
  if (orderDrop == 0) {
    PpmRef r = buildChildren(true, p);
    setLink(found, r);
    current = longest = r;
    if (r == 0) restart();
    return;
  }

  *memory.at(memory.textTop) = fs.symbol;
  memory.textTop++;
  PpmRef newLink = memory.textTop;
  if (memory.textTop >= memory.unitsBase) {
    restart();
    return;
  }
  if (linkOf(&fs) != 0) {
    if (linkOf(&fs) <= memory.textTop) {
      PpmRef r = buildChildren(false, p);
      setLink(&fs, r);
      if (r == 0) {
        restart();
        return;
      }
    }
    if (--orderDrop == 0) {
      newLink = linkOf(&fs);
      if (longest != current) memory.textTop--;
    }
  } else {
    setLink(found, newLink);
    setLink(&fs, current);
  }

  // The next byte starts in fs.link: fetch it while the longer contexts are updated.
  __builtin_prefetch(memory.at(linkOf(&fs)));
  u32 ns = cur->stateCount;
  u32 f = ns != 1 ? cur->freqSum : soleState(cur)->symbol + 256u * soleState(cur)->freq;
  u32 s0 = f - ns - (fs.freq - 1u);
  // Each context from longest down to, but not including, current gets the byte as a new state. An
  // even k means the state block is full, so it grows.
  for (PpmRef r = longest; r != current; r = ctx(r)->parent) {
    if (!isContext(r)) {  // only a broken model leaves the chain
      restart();
      return;
    }
    PpmContext* pc = ctx(r);
    __builtin_prefetch(memory.at(pc->parent));
    u32 k = pc->stateCount;
    if (k != 1) {
      if ((k & 1) == 0) {
        PpmRef grown = memory.growUnits(pc->states, k / 2);
        if (grown == 0) {
          restart();
          return;
        }
        pc->states = grown;
      }
      // Example: k 2 and ns 10 add 1 (4 < 10), plus 2 when freqSum is at most 16 (8 <= 10).
      pc->freqSum = u16(pc->freqSum + (2 * k < ns ? 1 : 0) +
                        2 * ((4 * k <= ns ? 1 : 0) & (pc->freqSum <= 8 * k ? 1 : 0)));
    } else {
      PpmRef q = memory.allocUnits(1);
      if (q == 0) {
        restart();
        return;
      }
      PpmState* qs = stateAt(q);
      *qs = *soleState(pc);
      pc->states = q;
      // The sole state doubles below 30, else it becomes 120.
      if (qs->freq < MaxFreq / 4 - 1)
        qs->freq = u8(qs->freq * 2);
      else
        qs->freq = MaxFreq - 4;
      pc->freqSum = u16(qs->freq + escapeGuess + (ns > 3 ? 1 : 0));
    }
    // Example: fs.freq 1, freqSum 10 and s0 20 give cf 32 and sf 30. Since 32 < 180, the new freq
    // is 1 + 1 + 0 = 2 and freqSum becomes 13.
    u32 cf = 2 * fs.freq * (pc->freqSum + 6u);
    u32 sf = s0 + pc->freqSum;
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf ? 1 : 0) + (cf >= 4 * sf ? 1 : 0);
      pc->freqSum += 3;
    } else {
      cf = 4 + (cf >= 9 * sf ? 1 : 0) + (cf >= 12 * sf ? 1 : 0) + (cf >= 15 * sf ? 1 : 0);
      pc->freqSum = u16(pc->freqSum + cf);
    }
    PpmState* added = stateAt(pc->states) + k;
    added->symbol = fs.symbol;
    added->freq = u8(cf);
    setLink(added, newLink);
    pc->stateCount = u16(k + 1);
  }
  // The next byte is coded starting from the context reached through fs.
  longest = current = linkOf(&fs);
}

}  // namespace vuk
