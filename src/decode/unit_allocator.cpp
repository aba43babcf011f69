// UnitAllocator: reserving the model memory, the slow path of allocation (merging free
// blocks, splitting larger ones, borrowing from the free space above the text), growing,
// reducing and cutting blocks.
#include "decode/unit_allocator.h"

#include "support/errors.h"
#include "support/memory.h"

namespace vuk {

namespace {
// Copies whole units (blocks are 4-byte aligned and a few units long: a plain word loop
// beats a library call here).
inline void copyUnits(u8* dst, const u8* src, u32 units) {
  u32* d = reinterpret_cast<u32*>(dst);
  const u32* s = reinterpret_cast<const u32*>(src);
  for (u32 i = 0, n = units * (UnitAllocator::UnitSize / 4); i < n; i++) d[i] = s[i];
}

// Marks a free block while the free lists are being merged: no live unit can start with
// it (a context starts with its symbol count, a state array with a symbol and a small
// frequency, the gap with a zero byte, the spare unit with zeros).
constexpr u16 MergeMark = 0xFFFF;
}  // namespace

UnitAllocator::UnitAllocator() {
  int i = 0;
  u32 n = 1;
  for (; i < 4; i++, n += 1) unitsOfIndex[i] = u8(n);
  for (n++; i < 8; i++, n += 2) unitsOfIndex[i] = u8(n);
  for (n++; i < 12; i++, n += 3) unitsOfIndex[i] = u8(n);
  for (n++; i < ClassCount; i++, n += 4) unitsOfIndex[i] = u8(n);
  for (u32 k = 0, c = 0; k < MaxUnits; k++) {
    if (unitsOfIndex[c] < k + 1) c++;
    indexOfUnits[k] = u8(c);
  }
  for (PpmRef& head : freeLists) head = 0;
}

void UnitAllocator::reserveMemory(u32 megabytes) {
  u32 wanted = megabytes << 20;
  if (wanted == heapSize && base_ != nullptr) return;
  u32 usable = wanted / UnitSize * UnitSize;
  size_t total = size_t(HeapOffset) + usable + UnitSize;
  if (base_ == nullptr || total > capacity_) {
    releaseMemory();
    base_ = static_cast<u8*>(allocate(total));
    if (base_ == nullptr) reportOutOfMemory();
    capacity_ = total;
  }
  // The padding before heapBase and the spare unit past heapLimit must never look like a
  // free block to the merge. Nothing else of an old layout is read before it is written:
  // every model restart lays the areas out afresh.
  fillBytes(base_, 0, HeapOffset);
  fillBytes(base_ + HeapOffset + usable, 0, UnitSize);
  heapBase = HeapOffset;
  heapLimit = heapBase + usable;
  heapSize = wanted;
}

void UnitAllocator::releaseMemory() {
  if (heapSize != 0 || base_ != nullptr) {
    heapSize = 0;
    release(base_);
    base_ = nullptr;
    capacity_ = 0;
  }
}

void UnitAllocator::copyFrom(const UnitAllocator& o) {
  if (o.base_ == nullptr) {
    releaseMemory();
    return;
  }
  reserveMemory(o.heapSize >> 20);
  // What the model can read: the padding and the text, the units handed out below and
  // above the never-used gap, and the spare unit.
  copyBytes(base_, o.base_, o.textTop);
  copyBytes(base_ + o.unitsBase, o.base_ + o.unitsBase, o.gapStart - o.unitsBase);
  copyBytes(base_ + o.gapEnd, o.base_ + o.gapEnd, o.heapLimit + UnitSize - o.gapEnd);
  textTop = o.textTop;
  unitsBase = o.unitsBase;
  gapStart = o.gapStart;
  gapEnd = o.gapEnd;
  for (int i = 0; i < ClassCount; i++) freeLists[i] = o.freeLists[i];
  glueCountdown = o.glueCountdown;
}

void UnitAllocator::resetMemory() {
  for (PpmRef& head : freeLists) head = 0;
  textTop = heapBase;
  u32 q = heapSize / 8 / UnitSize;
  unitsBase = gapStart = heapBase + heapSize - 84 * q;
  gapEnd = heapBase + heapSize;
  glueCountdown = 0;
}

void UnitAllocator::cutBlock(PpmRef block, int from, int to) {
  u32 d = unitsOfIndex[from] - unitsOfIndex[to];
  PpmRef p = block + UnitSize * unitsOfIndex[to];
  int k = indexOfUnits[d - 1];
  if (unitsOfIndex[k] != d) {
    k--;
    push(p, k);
    p += UnitSize * unitsOfIndex[k];
    d -= unitsOfIndex[k];
  }
  push(p, indexOfUnits[d - 1]);
}

PpmRef UnitAllocator::allocSlow(int i) {
  if (glueCountdown == 0) {
    glueCountdown = 255;
    mergeFreeBlocks();
    if (freeLists[i] != 0) return pop(i);
  }
  for (int j = i + 1; j < ClassCount; j++) {
    if (freeLists[j] != 0) {
      PpmRef r = pop(j);
      cutBlock(r, j, i);
      return r;
    }
  }
  glueCountdown--;
  u32 b = UnitSize * unitsOfIndex[i];
  if (b < unitsBase - textTop) {
    unitsBase -= b;
    return unitsBase;
  }
  return 0;
}

// Merge layout of a free block: mark (u16) at 0, unit count (u16) at 2, next at 4,
// previous at 8. The list is a ring through a sentinel, the spare unit past heapLimit: its
// first bytes stay zero (never a mark, so no merge runs into it) and its links are cleared
// again at the end.
void UnitAllocator::mergeFreeBlocks() {
  const PpmRef sentinel = heapLimit;
  auto next = [&](PpmRef r) { return readU32(r + 4); };
  auto prev = [&](PpmRef r) { return readU32(r + 8); };
  auto link = [&](PpmRef before, PpmRef after) {
    writeU32(before + 4, after);
    writeU32(after + 8, before);
  };
  link(sentinel, sentinel);

  if (gapStart != gapEnd) base_[gapStart] = 0;
  for (int i = 0; i < ClassCount; i++) {
    while (freeLists[i] != 0) {
      PpmRef p = pop(i);
      // Insert at the front.
      link(p, next(sentinel));
      link(sentinel, p);
      writeU16(p, MergeMark);
      writeU16(p + 2, unitsOfIndex[i]);
    }
  }
  for (PpmRef p = next(sentinel); p != sentinel; p = next(p)) {
    for (;;) {
      u32 count = readU16(p + 2);
      PpmRef after = p + UnitSize * count;
      if (readU16(after) != MergeMark) break;
      u32 sum = count + readU16(after + 2);
      if (sum >= 0x10000) break;
      link(prev(after), next(after));
      writeU16(p + 2, u16(sum));
    }
  }
  while (next(sentinel) != sentinel) {
    PpmRef p = next(sentinel);
    link(sentinel, next(p));
    u32 n = readU16(p + 2);
    for (; n > MaxUnits; n -= MaxUnits, p += MaxUnits * UnitSize) push(p, ClassCount - 1);
    int i = indexOfUnits[n - 1];
    if (unitsOfIndex[i] != n) {
      i--;
      u32 k = n - unitsOfIndex[i];
      push(p + UnitSize * (n - k), int(k - 1));
    }
    push(p, i);
  }
  writeU32(sentinel + 4, 0);
  writeU32(sentinel + 8, 0);
}

PpmRef UnitAllocator::growUnits(PpmRef block, u32 n) {
  int i0 = indexOfUnits[n - 1];
  int i1 = indexOfUnits[n];
  if (i0 == i1) return block;
  PpmRef r = allocUnits(n + 1);
  if (r == 0) return 0;
  copyUnits(base_ + r, base_ + block, n);
  push(block, i0);
  return r;
}

PpmRef UnitAllocator::reduceUnits(PpmRef block, u32 before, u32 after) {
  int i0 = indexOfUnits[before - 1];
  int i1 = indexOfUnits[after - 1];
  if (i0 == i1) return block;
  if (freeLists[i1] != 0) {
    PpmRef r = pop(i1);
    copyUnits(base_ + r, base_ + block, after);
    push(block, i0);
    return r;
  }
  cutBlock(block, i0, i1);
  return block;
}

}  // namespace vuk
