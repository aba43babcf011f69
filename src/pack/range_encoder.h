// RangeEncoder: the carry-less range encoder that mirrors the PPM blocks' RangeDecoder.
// The PPM model gives it ranges through encode(start, size, total) and binary decisions
// through encodeBit(p, first); flush ends a block with the four bytes of low.
#pragma once
#include <vector>

#include "support/types.h"

namespace vuk {

class RangeEncoder {
 public:
  static constexpr u32 Top = 1u << 24;
  static constexpr u32 Bottom = 1u << 15;

  explicit RangeEncoder(std::vector<u8>& out) : out_(&out) {}

  void encode(u32 start, u32 size, u32 total) {
    range_ /= total;
    low_ += start * range_;
    range_ *= size;
    normalize();
  }
  // A decision with probability p (of 16384) of the first outcome.
  void encodeBit(u32 p, bool first) {
    range_ >>= 14;
    if (first) {
      range_ *= p;
    } else {
      low_ += p * range_;
      range_ *= 16384 - p;
    }
    normalize();
  }
  void flush() {
    for (int i = 0; i < 4; i++) {
      out_->push_back(u8(low_ >> 24));
      low_ <<= 8;
    }
  }
  // The vector the bytes go to (a copy of the coder, kept to undo a trial, writes where
  // the original did).
  std::vector<u8>& output() const { return *out_; }

 private:
  void normalize() {
    for (;;) {
      if ((low_ ^ (low_ + range_)) >= Top) {
        if (range_ >= Bottom) break;
        range_ = (0u - low_) & (Bottom - 1);
      }
      out_->push_back(u8(low_ >> 24));
      range_ <<= 8;
      low_ <<= 8;
    }
  }

  std::vector<u8>* out_;
  u32 low_ = 0;
  u32 range_ = 0xFFFFFFFFu;
};

}  // namespace vuk
