// BitReader: most-significant-bit-first reading over a 32 KiB byte buffer, and the refill
// rule that keeps that buffer fed from a decoder's read hook. The LZ decoder, the PPM
// range decoder and the filter-code parsers all read through this type.
// Invariant: peeks load 4 bytes at bytePos, so the buffer carries InputSlack zeroed bytes
// past its 32 KiB; callers keep bytePos within a few bytes of the valid data (see the
// refill thresholds in lz_decoder.cpp), never past InputBufferSize.
#pragma once
#include "crypto/byte_order.h"
#include "decode/decoder_io.h"
#include "support/types.h"

namespace vuk {

constexpr int InputBufferSize = 32768;
constexpr int InputSlack = 64;        // beyond the buffer: room for look-ahead past the end
constexpr int InputMoveThreshold = 16384;  // refill moves the unread tail when bytePos > this

class BitReader {
 public:
  BitReader();   // allocates and zeroes the buffer (out of memory is fatal)
  ~BitReader();
  BitReader(const BitReader&) = delete;
  BitReader& operator=(const BitReader&) = delete;

  // The 16 bits starting at the next unread bit, not consumed.
  u32 peekBits16() const { return (loadBe32(buffer + bytePos) << bitPos) >> 16; }
  void skipBits(int n) {
    bitPos += n;
    bytePos += bitPos >> 3;
    bitPos &= 7;
  }
  // Reads a field of n bits, 1 <= n <= 16.
  u32 readBits(int n) {
    u32 v = peekBits16() >> (16 - n);
    skipBits(n);
    return v;
  }
  void alignToByte() { skipBits((8 - bitPos) & 7); }
  void resetBits() { bytePos = bitPos = 0; }

  int bytePos = 0;  // byte holding the next unread bit
  int bitPos = 0;   // bits of that byte already consumed, from its top bit
  u8* buffer = nullptr;  // InputBufferSize + InputSlack bytes
};

// The input side of a decoder: a reader, its valid-byte counters and the read hook.
struct InputStream {
  BitReader reader;
  int inputFill = 0;   // valid bytes in reader.buffer
  int inputLimit = 0;  // inputFill - 30: the LZ loop refills when bytePos passes it
  bool inputEnded = false;  // the read hook reported the end of the packed data
  DecoderIo io;

  // Moves the unread tail down when more than 16 KiB were consumed, then asks the read hook
  // for the free room (a multiple of 16). False when the reader already ran past the valid
  // bytes or the hook failed; a hook at the end of its data (0) is not a failure here, and
  // once it said so it is not asked again: the decoders refill before every symbol near
  // the end of the input, and each request would cost a full round of progress and pump.
  bool refillInput();
  void resetInput() {
    reader.resetBits();
    inputFill = inputLimit = 0;
    inputEnded = false;
  }
};

}  // namespace vuk
