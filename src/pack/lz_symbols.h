// What the LZ encoder's parsers produce and the block coder writes: tokens (literal, the
// four kinds of copy, filter records), the decoder's distance state mirrored so that each
// copy can take the symbol kind the decoder will understand, and the slot lookups of the
// stream's length, distance and short-distance codes (decode/lz_format.h holds the slots).
#pragma once
#include "decode/lz_format.h"
#include "support/types.h"

namespace vuk {
namespace lzenc {

using namespace lz;

// Filter: a filter record (its bytes in the block coder's records[distance]) before a
// filtered block.
enum TokenKind : u8 { Literal, RepeatLast, OldDistance, ShortDistance, NewDistance, Filter };

struct Token {
  TokenKind kind;
  u8 index;  // literal byte, or old-distance index
  u16 length;
  u32 distance;
};

// Copies longer than this are never made: every kind of copy can code it (the lengths of
// the remembered-distance kinds end at 257).
constexpr u32 MaxMatch = 257;
constexpr u32 MaxDistance = WindowSize - 1;
constexpr u32 MaxShortDistance = 256;

// Slot lookups for values 0..255 (the length kinds, the short distances): the largest
// slot whose base is not above the value.
struct SlotTable {
  u8 slot[256];
};
template <int Slots>
constexpr SlotTable makeSlotTable(const u8 (&base)[Slots]) {
  SlotTable t{};
  int s = 0;
  for (int v = 0; v < 256; v++) {
    while (s + 1 < Slots && base[s + 1] <= v) s++;
    t.slot[v] = u8(s);
  }
  return t;
}
constexpr SlotTable LengthSlots = makeSlotTable(LengthBase);
constexpr SlotTable ShortSlots = makeSlotTable(ShortBase);
// The length slot of value = length minus the kind's base (0..255).
inline u32 lengthSlot(u32 value) { return LengthSlots.slot[value]; }
// The short-distance slot of distance - 1 (0..255).
inline u32 shortSlot(u32 distanceMinus1) { return ShortSlots.slot[distanceMinus1]; }

// The distance slot of distance - 1 (0 .. window - 1): the first 4 slots are the values
// 0..3; above, two slots per power of two up to 2^17, then the 16- and 18-bit slots.
inline u32 distanceSlot(u32 d) {
  if (d < 4) return d;
  if (d < (1u << 17)) {
    u32 top = 31 - u32(__builtin_clz(d));  // 2..16
    return 2 * top + ((d >> (top - 1)) & 1);
  }
  if (d < DistSlots.base[48]) return 34 + ((d - DistSlots.base[34]) >> 16);
  return 48 + ((d - DistSlots.base[48]) >> 18);
}

// A new distance makes the decoder add 1 or 2 to the coded length.
inline u32 lengthAdjust(u32 distance) {
  return (distance >= LongDistance1 ? 1u : 0u) + (distance >= LongDistance2 ? 1u : 0u);
}
// The shortest copy a new distance can code.
inline u32 minNewLength(u32 distance) { return 3 + lengthAdjust(distance); }

// The decoder's remembered distances and last copy, as they stand after the tokens so far.
struct DistanceState {
  u32 reps[4] = {};
  u32 lastDistance = 0, lastLength = 0;

  // Whether the decoder reads t (a copy of the given kind) as the copy it stands for.
  bool codes(const Token& t) const {
    switch (t.kind) {
      case RepeatLast:
        return lastLength != 0 && t.length == lastLength && t.distance == lastDistance;
      case OldDistance:
        return t.index < 4 && reps[t.index] == t.distance && t.distance != 0 && t.length >= 2 &&
               t.length <= MaxMatch;
      case ShortDistance:
        return t.length == 2 && t.distance >= 1 && t.distance <= MaxShortDistance;
      case NewDistance:
        return t.distance >= 1 && t.distance <= MaxDistance && t.length >= minNewLength(t.distance) &&
               t.length <= MaxMatch;
      default:
        return true;
    }
  }
  // The kind the decoder reads most cheaply for a copy (in the order of the symbols' usual
  // cost), or false when no kind can code it.
  bool classify(u32 length, u32 distance, Token* t) const {
    t->length = u16(length);
    t->distance = distance;
    t->index = 0;
    if (length == lastLength && distance == lastDistance && lastLength != 0) {
      t->kind = RepeatLast;
      return true;
    }
    for (int i = 0; i < 4; i++)
      if (reps[i] == distance && distance != 0 && length >= 2) {
        t->kind = OldDistance;
        t->index = u8(i);
        return true;
      }
    if (length == 2) {
      if (distance > MaxShortDistance) return false;
      t->kind = ShortDistance;
      return true;
    }
    if (length < minNewLength(distance)) return false;
    t->kind = NewDistance;
    return true;
  }
  void apply(const Token& t) {
    switch (t.kind) {
      case Literal:
      case RepeatLast:
      case Filter:
        return;
      case OldDistance:
        for (int i = t.index; i > 0; i--) reps[i] = reps[i - 1];
        reps[0] = t.distance;
        break;
      case ShortDistance:
      case NewDistance:
        reps[3] = reps[2];
        reps[2] = reps[1];
        reps[1] = reps[0];
        reps[0] = t.distance;
        break;
    }
    lastDistance = t.distance;
    lastLength = t.length;
  }
};

}  // namespace lzenc
}  // namespace vuk
