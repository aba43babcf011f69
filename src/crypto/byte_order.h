// Little- and big-endian word access and rotation for the checksum and cipher code.
// Byte by byte, so any alignment works; compilers turn these into single loads.
#pragma once
#include "support/types.h"

namespace vuk {

inline u32 loadLe32(const u8* p) {
  return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
}
inline u32 loadBe32(const u8* p) {
  return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | u32(p[3]);
}
inline void storeLe32(u8* p, u32 v) {
  p[0] = u8(v);
  p[1] = u8(v >> 8);
  p[2] = u8(v >> 16);
  p[3] = u8(v >> 24);
}
inline u32 rotateLeft(u32 x, int n) { return (x << n) | (x >> ((32 - n) & 31)); }

}  // namespace vuk
