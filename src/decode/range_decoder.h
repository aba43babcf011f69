// RangeDecoder: the carry-less range decoder of PPM blocks. It takes whole bytes from the
// LZ decoder's input buffer (refilled through the owner when the position passes 32,738)
// and offers the PPM model three operations: a count for a total, taking a subrange,
// and a binary decision on 14 bits. The model never sees the coder's arithmetic, so a
// different coder with the same three operations can drive the same model.
#pragma once
#include "support/types.h"

namespace vuk {

// Where the range decoder and the PPM block header take their bytes from: the input
// buffer of the LZ decoder, its read position and its refill.
struct PpmInput {
  static constexpr int RefillAbove = 32738;
  const u8* buffer = nullptr;  // at least RefillAbove + 1 bytes, stable while bound
  int* bytePos = nullptr;
  void* owner = nullptr;
  // Refills the buffer; false when the input cannot be refilled (damaged or exhausted).
  bool (*refill)(void* owner) = nullptr;

  // The next input byte; 0 when the input cannot be refilled (the caller's CRC check
  // then reports the damage). Never reads outside the buffer.
  u8 nextByte() {
    if (*bytePos > RefillAbove) {
      if (!refill(owner) || *bytePos > RefillAbove || *bytePos < 0) return 0;
    }
    return buffer[(*bytePos)++];
  }
};

class RangeDecoder {
 public:
  static constexpr u32 Top = 1u << 24;
  static constexpr u32 Bottom = 1u << 15;

  PpmInput input;

  // Starts decoding: low 0, range all ones, four code bytes.
  void start() {
    low = 0;
    code = 0;
    range = 0xFFFFFFFFu;
    for (int i = 0; i < 4; i++) code = (code << 8) | input.nextByte();
  }
  // The count of the next symbol for a total; a count at or beyond the total means
  // damaged data (also returned when the range has collapsed).
  u32 threshold(u32 total) {
    range /= total;
    if (range == 0) return 0xFFFFFFFFu;
    return (code - low) / range;
  }
  // Takes the subrange [start, start + size) of the total given to threshold.
  void consume(u32 start, u32 size) {
    low += start * range;
    range *= size;
    normalize();
  }
  // A binary decision with the probability p (of 16384) of the first outcome; true when
  // the first outcome was coded.
  bool decodeBit(u32 p) {
    range >>= 14;
    u32 count = (code - low) / range;
    bool first = count < p;
    if (first) {
      range *= p;
    } else {
      low += p * range;
      range *= 16384 - p;
    }
    normalize();
    return first;
  }

  u32 low = 0, code = 0, range = 0;

 private:
  void normalize() {
    for (;;) {
      if ((low ^ (low + range)) >= Top) {
        if (range >= Bottom) break;
        range = (0u - low) & (Bottom - 1);
      }
      code = (code << 8) | input.nextByte();
      range <<= 8;
      low <<= 8;
    }
  }
};

}  // namespace vuk
