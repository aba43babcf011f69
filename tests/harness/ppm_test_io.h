// Test helpers for the PPM model: a memory-backed input in the shape of the LZ decoder's
// 32 KiB buffer (so the range decoder's refill rule is exercised), and the range decoder
// of another archive format, which codes the same model with different arithmetic.
#pragma once
#include <string.h>

#include <vector>

#include "decode/range_decoder.h"

namespace vuk::test {

// Serves a byte string through a 32 KiB buffer with the LZ decoder's refill rule.
struct BufferedInput {
  explicit BufferedInput(const std::vector<u8>& data) : source(data) {}
  const std::vector<u8>& source;
  size_t sourcePos = 0;
  u8 buffer[32768] = {};
  int bytePos = 0;
  int fill = 0;

  static bool refill(void* self) {
    BufferedInput& in = *static_cast<BufferedInput*>(self);
    int remaining = in.fill - in.bytePos;
    if (remaining < 0) return false;
    if (in.bytePos > 16384) {
      memmove(in.buffer, in.buffer + in.bytePos, size_t(remaining));
      in.bytePos = 0;
      in.fill = remaining;
    }
    size_t want = size_t(32768 - in.fill) & ~size_t(15);
    size_t left = in.source.size() - in.sourcePos;
    if (want > left) want = left;
    memcpy(in.buffer + in.fill, in.source.data() + in.sourcePos, want);
    in.sourcePos += want;
    in.fill += int(want);
    return true;
  }
  PpmInput bind() {
    refill(this);
    PpmInput in;
    in.buffer = buffer;
    in.bytePos = &bytePos;
    in.owner = this;
    in.refill = &BufferedInput::refill;
    return in;
  }
};

// The range decoder of the 7z container's PPMd method: a leading zero byte, a 32-bit code,
// normalisation below 2^24, and its own binary decision.
struct ReferenceRangeDecoder {
  explicit ReferenceRangeDecoder(PpmInput in) : input(in) {
    input.nextByte();
    for (int i = 0; i < 4; i++) code = (code << 8) | input.nextByte();
  }
  u32 threshold(u32 total) { return code / (range /= total); }
  void consume(u32 start, u32 size) {
    code -= start * range;
    range *= size;
    normalize();
  }
  bool decodeBit(u32 p) {
    u32 bound = (range >> 14) * p;
    bool first = code < bound;
    if (first) {
      range = bound;
    } else {
      code -= bound;
      range -= bound;
    }
    normalize();
    return first;
  }
  void normalize() {
    while (range < (1u << 24)) {
      code = (code << 8) | input.nextByte();
      range <<= 8;
    }
  }
  PpmInput input;
  u32 code = 0;
  u32 range = 0xFFFFFFFFu;
};

}  // namespace vuk::test
