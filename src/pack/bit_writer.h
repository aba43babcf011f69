// BitWriter: builds a byte string most-significant-bit first, the bit order of every
// compressed stream of the format (LZ tables and symbols, filter headers, PPM headers).
#pragma once
#include <stddef.h>

#include <vector>

#include "support/types.h"

namespace vuk {

class BitWriter {
 public:
  // Writes the low count bits of value (0 <= count <= 32), highest first.
  void putBits(u32 value, int count) {
    while (count > 24) {  // keeps the accumulator below 32 + 7 bits
      count -= 16;
      putBits(value >> count, 16);
      value &= (1u << count) - 1;
    }
    if (count == 0) return;
    acc_ = (acc_ << count) | (value & ((u64(1) << count) - 1));
    accBits_ += count;
    while (accBits_ >= 8) {
      accBits_ -= 8;
      bytes_.push_back(u8(acc_ >> accBits_));
    }
    acc_ &= (u64(1) << accBits_) - 1;
  }
  void putByte(u8 b) { putBits(b, 8); }
  // Appends whole bytes; faster than putByte at a byte boundary.
  void putBytes(const u8* p, size_t n) {
    if (accBits_ != 0) {
      for (size_t i = 0; i < n; i++) putByte(p[i]);
      return;
    }
    bytes_.insert(bytes_.end(), p, p + n);
  }
  // Pads with zero bits up to the next byte boundary.
  void alignToByte() {
    if (accBits_ > 0) putBits(0, 8 - accBits_);
  }
  size_t bitCount() const { return bytes_.size() * 8 + size_t(accBits_); }
  // A writer that continues this one in a separate buffer: it holds only this writer's
  // unfinished bits, so what it writes lands on the same bit positions. splice takes its
  // bytes back (this writer must not have been written in between).
  BitWriter continuation() const {
    BitWriter c;
    c.acc_ = acc_;
    c.accBits_ = accBits_;
    return c;
  }
  void splice(const BitWriter& c) {
    bytes_.insert(bytes_.end(), c.bytes_.begin(), c.bytes_.end());
    acc_ = c.acc_;
    accBits_ = c.accBits_;
  }
  // The bytes written so far, with a partial last byte padded by zero bits.
  std::vector<u8> finish() {
    alignToByte();
    return bytes_;
  }
  // Moves the finished bytes out and leaves the writer empty.
  void finishInto(std::vector<u8>& out) {
    alignToByte();
    out.insert(out.end(), bytes_.begin(), bytes_.end());
    bytes_.clear();
  }

 private:
  std::vector<u8> bytes_;
  u64 acc_ = 0;
  int accBits_ = 0;
};

}  // namespace vuk
