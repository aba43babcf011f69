// Heap memory and the byte loops. Memory comes from the platform heap; allocateOrDie turns
// a failure into the out-of-memory stop (MsgNoMemory, ExitMemory).
#include "support/memory.h"
#include "platform/platform.h"
#include "support/errors.h"

namespace vuk {

void* allocate(size_t bytes) { return os::heapAllocate(bytes); }

void release(void* block) {
  if (block != nullptr) os::heapRelease(block);
}

void* reallocate(void* block, size_t bytes) {
  // A null block takes the allocate path, so growStorage can grow an empty GrowArray (data null)
  // with the same call it uses for a full one.
  return block == nullptr ? os::heapAllocate(bytes) : os::heapReallocate(block, bytes);
}

void* allocateOrDie(size_t bytes) {
  void* p = allocate(bytes);
  // reportOutOfMemory does not return, so callers never see null from here.
  if (p == nullptr) reportOutOfMemory();
  return p;
}

void fillBytes(void* dst, int value, size_t n) {
  u8* d = static_cast<u8*>(dst);
  while (n-- > 0) *d++ = static_cast<u8>(value);
}

void copyBytes(void* dst, const void* src, size_t n) {
  u8* d = static_cast<u8*>(dst);
  const u8* s = static_cast<const u8*>(src);
  while (n-- > 0) *d++ = *s++;
}

void moveBytes(void* dst, const void* src, size_t n) {
  u8* d = static_cast<u8*>(dst);
  const u8* s = static_cast<const u8*>(src);
  // With the destination below the source, a forward copy reads each overlapping byte before
  // overwriting it; otherwise the copy runs from the end, e.g. moving 4 bytes from offset 0 to
  // offset 2 writes offset 5 first.
  if (d < s) {
    while (n-- > 0) *d++ = *s++;
  } else {
    // Both pointers start one past their last byte; the loop steps back before each copy.
    d += n;
    s += n;
    while (n-- > 0) *--d = *--s;
  }
}

void wipeBytes(void* p, size_t n) {
  volatile u8* v = static_cast<volatile u8*>(p);
  while (n-- > 0) *v++ = 0;
}

int sameBytes(const void* a, const void* b, size_t n) {
  const u8* x = static_cast<const u8*>(a);
  const u8* y = static_cast<const u8*>(b);
  // Stops at the first difference; n of zero reports equal.
  for (size_t i = 0; i < n; i++)
    if (x[i] != y[i]) return -1;
  return 0;
}

}  // namespace vuk
