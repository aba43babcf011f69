// Constants of the LZ stream (version 29) shared by the decoder and the encoder: window,
// alphabet sizes, the length, distance and short-distance slots, and the copy margin.
// The slot tables are the format: change them only together with every stream ever written.
#pragma once
#include "support/types.h"

namespace vuk {
namespace lz {

constexpr u32 WindowSize = 0x400000;
constexpr u32 WindowMask = WindowSize - 1;

constexpr int LengthsCodeCount = 20;   // code-length alphabet
constexpr int MainCount = 299;         // literals, control symbols, length slots
constexpr int DistCount = 60;          // distance slots
constexpr int LowDistCount = 17;       // low 4 bits of long distances, 16 = repeat
constexpr int RepLenCount = 28;        // length slots after a remembered distance
constexpr int TableLengthsCount = MainCount + DistCount + LowDistCount + RepLenCount;  // 404

// Main alphabet symbols.
constexpr u32 SymEndOfBlock = 256;
constexpr u32 SymFilter = 257;
constexpr u32 SymRepeatLast = 258;
constexpr u32 SymOldDistance = 259;   // 259..262
constexpr u32 SymShortDistance = 263; // 263..270
constexpr u32 SymNewDistance = 271;   // 271..298

constexpr int LowDistRepeatCode = 16;
constexpr int LowDistRepeatRun = 15;  // distances that reuse the low bits after code 16
constexpr u32 LongDistance1 = 0x2000;   // from here a new-distance copy is 1 longer
constexpr u32 LongDistance2 = 0x40000;  // and from here 2 longer

// The longest LZ copy: length slot 27 (224 + 31) + 3 + 2 for a long distance.
constexpr u32 MaxLzCopy = 260;
// Write-out runs when less room than this is left before unwritten window bytes.
constexpr u32 LzCopyMargin = MaxLzCopy;
// A PPM copy can be 255 + 32 bytes long: the margin while a PPM block is decoded.
constexpr u32 PpmCopyMargin = 288;

constexpr u8 LengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                               24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr u8 LengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                               2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};

constexpr u8 ShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr u8 ShortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// Distance slots: 4 slots of 0 extra bits, 2 each of 1..15 (slot s has s / 2 - 1), 14 of
// 16, 12 of 18; each base is the previous base plus 2^(previous bits). The last slot ends
// at 4 MiB.
struct DistanceSlots {
  u32 base[DistCount];
  u8 bits[DistCount];
};
// Fills t (also at run time: the decoder builds its copy at start instead of storing it).
constexpr void fillDistanceSlots(DistanceSlots& t) {
  u32 base = 0;
  for (int s = 0; s < DistCount; s++) {
    int bits = s < 4 ? 0 : s < 34 ? s / 2 - 1 : s < 48 ? 16 : 18;
    t.bits[s] = u8(bits);
    t.base[s] = base;
    base += 1u << bits;
  }
}
constexpr DistanceSlots makeDistanceSlots() {
  DistanceSlots t{};
  fillDistanceSlots(t);
  return t;
}
constexpr DistanceSlots DistSlots = makeDistanceSlots();
static_assert(DistSlots.base[34] == 131072 && DistSlots.base[48] == 1048576 &&
                  DistSlots.base[59] == 3932160 && DistSlots.base[59] + (1u << 18) == WindowSize,
              "distance slots must end exactly at the window size");

}  // namespace lz
}  // namespace vuk
