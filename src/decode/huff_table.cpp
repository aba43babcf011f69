// Table building and the long-code decoding rule of HuffTable (see huff_table.h).
#include "decode/huff_table.h"

namespace vuk {

// The rule itself: n = smallest of 1..14 with v < limits[n], else 15; index
// starts[n] + ((v - limits[n-1]) >> (16 - n)); an index past the alphabet gives entry 0.
static u32 decodeByRule(const HuffTable& t, u32 v, int first, int* length) {
  v &= 0xFFFE;
  int n = first;
  while (n < MaxCodeLength && v >= t.limits[n]) n++;
  *length = n;
  u32 i = t.starts[n] + ((v - t.limits[n - 1]) >> (16 - n));
  if (i >= t.symbolCount) i = 0;
  return t.symbols[i];
}

u32 decodeSlow(const HuffTable& t, u32 v, int* length) {
  // The quick entry was empty, so v >= limits[QuickBits] (see buildTable).
  return decodeByRule(t, v, QuickBits + 1, length);
}

void buildTable(const u8* lengths, int count, HuffTable& t) {
  if (count > MaxAlphabet) count = MaxAlphabet;  // cannot happen: callers pass fixed sizes
  u32 lengthCount[16] = {};
  for (int s = 0; s < count; s++) lengthCount[lengths[s] & 15]++;
  lengthCount[0] = 0;
  for (int s = 0; s < count; s++) t.symbols[s] = 0;

  u32 next[16];
  u32 code = 0;
  t.limits[0] = 0;
  t.starts[0] = 0;
  next[0] = 0;
  for (int n = 1; n <= MaxCodeLength; n++) {
    // code stays below 2^25 even for 299 codes of length 1, so nothing overflows.
    code = 2 * (code + lengthCount[n]);
    u32 limit = code << (MaxCodeLength - n);
    t.limits[n] = limit < 0xFFFF ? limit : 0xFFFF;
    t.starts[n] = t.starts[n - 1] + lengthCount[n - 1];
    next[n] = t.starts[n];
  }
  for (int s = 0; s < count; s++) {
    int l = lengths[s] & 15;
    if (l != 0) t.symbols[next[l]++] = u16(s);
  }
  t.symbolCount = u32(count);

  // Quick entries. For n <= QuickBits, limits[n] is a multiple of 2^(16-n) (or 0xFFFF,
  // which every v <= 0xFFFE is below), so both "v < limits[n]" and the index offset
  // depend only on the first QuickBits bits of v: one entry stands for all its v.
  constexpr int Shift = 16 - QuickBits;
  constexpr u32 QuickSize = 1u << QuickBits;
  auto quickIndex = [](u32 limit) { return limit >= 0xFFFF ? QuickSize : limit >> Shift; };
  u32 q = 0;
  for (int n = 1; n <= QuickBits; n++) {
    u32 end = quickIndex(t.limits[n]);
    for (; q < end; q++) {
      u32 i = t.starts[n] + (((q << Shift) - t.limits[n - 1]) >> (16 - n));
      u32 s = i < t.symbolCount ? t.symbols[i] : t.symbols[0];
      t.quick[q] = u16(s | (u32(n) << 12));
    }
  }
  for (; q < QuickSize; q++) t.quick[q] = 0;
}

}  // namespace vuk
