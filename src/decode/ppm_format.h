// Constants of PPM blocks shared by the decoder and the encoder: the flags of the block
// header and the codes that follow the escape character. They are the stream format:
// change them only together with every stream ever written.
#pragma once
#include "support/types.h"

namespace vuk {
namespace ppm {

// Block header: a flags byte, then the memory size in MB - 1 (with NewModel), then the
// escape character (with EscapeFollows); the range coder's four bytes follow.
constexpr u8 FlagPpm = 0x80;          // set in every PPM block header (tells it from LZ)
constexpr u8 FlagEscapeFollows = 0x40;
constexpr u8 FlagNewModel = 0x20;
constexpr u8 OrderMask = 0x1F;        // order - 1; above 15: 16 + 3 * (value - 15)
constexpr int DefaultEscape = 2;      // the escape character after a full reset

// The order named by the five order bits of a header.
constexpr int orderFromBits(u32 bits) {
  int order = int(bits & OrderMask) + 1;
  return order > 16 ? 16 + (order - 16) * 3 : order;
}

// Codes after the escape character.
constexpr int CodeNewTables = 0;   // a new block (LZ tables or a PPM header) follows
constexpr int CodeLiteral = 1;     // the escape character itself (so does any code >= 6)
constexpr int CodeEndOfEntry = 2;
constexpr int CodeFilter = 3;      // a filter program follows
constexpr int CodeMatch = 4;       // 3 bytes distance - 2 (high first), 1 byte length - 32
constexpr int CodeRun = 5;         // 1 byte length - 4, distance 1

constexpr u32 MatchMinLength = 32, MatchMaxLength = 255 + 32;
constexpr u32 MatchMinDistance = 2;
constexpr u32 RunMinLength = 4, RunMaxLength = 255 + 4;

}  // namespace ppm
}  // namespace vuk
