// HuffTable: the canonical prefix code of the compressed format, built from code lengths
// 0..15 read from the stream (untrusted: any set is accepted, complete, incomplete or
// oversubscribed), and decodeSymbol, which takes one symbol from a BitReader.
// Decoding follows one rule for every table: find the code length n from the left-aligned
// limits, index starts[n] + offset, and map any index at or past symbolCount to entry 0.
// A quick table over the first QuickBits bits gives the same answer as that rule for every
// code of at most QuickBits bits; longer codes fall back to the rule itself.
#pragma once
#include "decode/bit_reader.h"
#include "support/types.h"

namespace vuk {

constexpr int MaxCodeLength = 15;
constexpr int MaxAlphabet = 299;   // the main alphabet is the largest one
constexpr int QuickBits = 10;

struct HuffTable {
  u32 symbolCount = 0;
  u32 limits[16] = {};  // limits[n]: first left-aligned 16-bit code longer than n bits
  u32 starts[16] = {};  // starts[n]: index in symbols of the first n-bit code
  u16 symbols[MaxAlphabet] = {};  // by length, then by value; unused entries are 0
  // quick[v >> (16 - QuickBits)]: symbol | length << 12 for codes of <= QuickBits bits,
  // 0 when the code is longer (length field 0 marks the fallback).
  u16 quick[1 << QuickBits] = {};
};
static_assert(MaxAlphabet < (1 << 12), "a quick entry keeps the symbol in 12 bits");
static_assert((1u << (16 - QuickBits)) % 2 == 0 && QuickBits <= 14,
              "limits of lengths <= QuickBits are multiples of 2^(16-QuickBits)");

// Builds table from count lengths (count <= MaxAlphabet; each length is taken AND 15).
void buildTable(const u8* lengths, int count, HuffTable& table);

// The rule for codes longer than QuickBits; v is the 16-bit look-ahead. Sets *length.
u32 decodeSlow(const HuffTable& table, u32 v, int* length);

// Decodes one symbol from the 16-bit look-ahead v; *length receives the bits it uses.
inline u32 decodeFromBits(const HuffTable& table, u32 v, int* length) {
  u32 q = table.quick[v >> (16 - QuickBits)];
  if (q >> 12) {
    *length = int(q >> 12);
    return q & 0xFFF;
  }
  return decodeSlow(table, v, length);
}

// Takes one symbol from the reader (bytePos must leave 4 readable bytes).
inline u32 decodeSymbol(BitReader& in, const HuffTable& table) {
  int n;
  u32 s = decodeFromBits(table, in.peekBits16(), &n);
  in.skipBits(n);
  return s;
}

}  // namespace vuk
