// Little- and big-endian word access and rotation for the checksum, cipher and decoder
// code. Any alignment works. Every target of the engine is little-endian (x86), so a word
// is copied as it lies and only the big-endian load swaps it: written this way each access
// is one instruction that even the size-optimised module build inlines (byte-by-byte
// forms look large to its inliner until a later pass merges them, so they stayed calls).
#pragma once
#include "support/types.h"

namespace vuk {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "words are accessed in host order");

inline u32 loadLe32(const u8* p) {
  u32 v;
  __builtin_memcpy(&v, p, 4);
  return v;
}
inline u32 loadBe32(const u8* p) { return __builtin_bswap32(loadLe32(p)); }
inline void storeLe32(u8* p, u32 v) { __builtin_memcpy(p, &v, 4); }
inline u32 rotateLeft(u32 x, int n) { return (x << n) | (x >> ((32 - n) & 31)); }

}  // namespace vuk
