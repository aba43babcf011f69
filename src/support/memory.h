// Heap memory and byte routines. All engine memory comes from here (the process heap
// on Windows, malloc on POSIX). allocate returns null on failure: callers decide whether
// that is fatal (most call reportOutOfMemory, see errors.h).
#pragma once
#include "support/types.h"

namespace vuk {
void* allocate(size_t bytes);
void release(void* block);                     // null is ignored
void* reallocate(void* block, size_t bytes);   // null block means allocate
// allocate, or end the run with "Not enough memory" (exit code 8).
void* allocateOrDie(size_t bytes);

void fillBytes(void* dst, int value, size_t n);
void copyBytes(void* dst, const void* src, size_t n);
void moveBytes(void* dst, const void* src, size_t n);  // overlap allowed
int sameBytes(const void* a, const void* b, size_t n); // 0 equal, -1 otherwise (no order)
// Zeroes a secret (keys, passwords) through volatile stores the compiler may not drop.
void wipeBytes(void* p, size_t n);
}  // namespace vuk
