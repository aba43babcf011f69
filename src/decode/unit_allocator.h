// UnitAllocator: the memory of the PPM model. One block, sized by the archive, carved into
// 12-byte units handed out in 38 size classes (1..128 units) from LIFO free lists. The
// layout, the classes, the order of reuse and the merge rules decide the moment the model
// runs out of memory and restarts, which is part of the decoded result: an encoder and a
// decoder only agree when both follow these rules exactly.
#pragma once
#include "support/types.h"

namespace vuk {

// A reference is a 32-bit offset into the memory; 0 means none. The memory begins with a
// few bytes of padding so that no real byte of the model ever has offset 0.
using PpmRef = u32;

class UnitAllocator {
 public:
  static constexpr u32 UnitSize = 12;
  static constexpr int ClassCount = 38;
  static constexpr u32 MaxUnits = 128;
  // Offset of heapBase inside the allocation (keeps units 4-byte aligned, and 0 free).
  static constexpr u32 HeapOffset = 4;

  UnitAllocator();
  ~UnitAllocator() { releaseMemory(); }
  UnitAllocator(const UnitAllocator&) = delete;
  UnitAllocator& operator=(const UnitAllocator&) = delete;

  // Keeps the present memory when its size is already megabytes MB; otherwise lays out
  // that size, in the block already held when it is large enough (the layout follows the
  // size alone, so a stream that alternates sizes does not allocate for every block).
  // The system refusing the memory ends the run (out of memory, exit code 8).
  void reserveMemory(u32 megabytes);
  // Makes this memory an exact copy of other's model memory (same size, every byte the
  // model can read, same lists and areas), for an encoder that tries and undoes.
  void copyFrom(const UnitAllocator& other);
  void releaseMemory();
  // Forgets every block and lays the areas out afresh (text below, units above).
  void resetMemory();

  PpmRef allocContext() {
    if (gapEnd != gapStart) return gapEnd -= UnitSize;
    if (freeLists[0] != 0) return pop(0);
    return allocSlow(0);
  }
  // A block for n units (1..128), of the class indexOfUnits[n-1].
  PpmRef allocUnits(u32 n) {
    int i = indexOfUnits[n - 1];
    if (freeLists[i] != 0) return pop(i);
    u32 bytes = unitsOfIndex[i] * UnitSize;
    if (bytes <= gapEnd - gapStart) {
      PpmRef r = gapStart;
      gapStart += bytes;
      return r;
    }
    return allocSlow(i);
  }
  // Room for n + 1 units where the block held n; none when the memory is exhausted.
  PpmRef growUnits(PpmRef block, u32 n);
  // The block held `before` units and now needs only `after` (both 1..128).
  PpmRef reduceUnits(PpmRef block, u32 before, u32 after);
  void releaseUnits(PpmRef block, u32 n) { push(block, indexOfUnits[n - 1]); }

  u8* at(PpmRef r) { return base_ + r; }
  const u8* at(PpmRef r) const { return base_ + r; }
  u8* memoryBase() { return base_; }
  const u8* memoryBase() const { return base_; }

  // Areas, as references (see the class comment for their order).
  u32 heapSize = 0;
  PpmRef heapBase = 0;
  PpmRef heapLimit = 0;
  PpmRef textTop = 0;
  PpmRef unitsBase = 0;
  PpmRef gapStart = 0;
  PpmRef gapEnd = 0;
  PpmRef freeLists[ClassCount];
  u8 glueCountdown = 0;
  u8 unitsOfIndex[ClassCount];
  u8 indexOfUnits[MaxUnits];

 private:
  u32 readU32(PpmRef r) const {
    const u8* p = base_ + r;
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
  }
  void writeU32(PpmRef r, u32 v) {
    u8* p = base_ + r;
    p[0] = u8(v);
    p[1] = u8(v >> 8);
    p[2] = u8(v >> 16);
    p[3] = u8(v >> 24);
  }
  u16 readU16(PpmRef r) const { return u16(base_[r] | base_[r + 1] << 8); }
  void writeU16(PpmRef r, u16 v) {
    base_[r] = u8(v);
    base_[r + 1] = u8(v >> 8);
  }
  PpmRef pop(int i) {
    PpmRef r = freeLists[i];
    freeLists[i] = readU32(r);
    return r;
  }
  void push(PpmRef r, int i) {
    writeU32(r, freeLists[i]);
    freeLists[i] = r;
  }
  PpmRef allocSlow(int i);
  void cutBlock(PpmRef block, int from, int to);
  void mergeFreeBlocks();

  u8* base_ = nullptr;
  size_t capacity_ = 0;  // bytes of the block at base_
};

}  // namespace vuk
