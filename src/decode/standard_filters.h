// Native forms of the seven standard filter programs: x86 call addresses (E8), x86 calls
// and jumps (E8/E9), Itanium branches, delta, RGB image, audio and text. The machine runs
// them for programs it recognised; each one is also callable on its own buffers (tests,
// benchmarks, and the writer checking its forward transforms).
#pragma once
#include "support/types.h"

namespace vuk {

// Size limits above which a filter leaves its block alone. Change together with the
// writer's block choice.
constexpr u32 E8MaxBlock = 0x3C000;       // x86 and Itanium: exclusive
constexpr u32 DeltaMaxBlock = 0x1E000;    // delta, RGB, audio, text: exclusive
constexpr u32 E8AddressSpace = 0x1000000; // absolute call targets live below this

// Itanium bundle templates 0x10..0x1F (index: template - 0x10): bit s set when slot s is a
// branch slot whose call target the filter converts. Templates below 0x10 have none.
constexpr u8 ItaniumBranchSlots[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};

// Runs native filter `type` with the machine's registers on the block at address 0 of mem
// (VmMemSize + VmMemSpare bytes). Registers and block contents are untrusted: every access
// stays inside the memory. Writes the output address and size into the global area where
// the filter moves its output. Unknown types do nothing.
void runStandardFilter(u32 type, u8* mem, const u32* regs);

// In place over size bytes (the 4 bytes after a trailing E8 need not exist: the scan stops
// 4 bytes before the end). position: where the block starts in the entry's output.
void e8Decode(u8* data, u32 size, u32 position, bool withE9);
// In place. position: as for e8Decode (bundles are counted from position / 16). encode
// adds the bundle number instead of subtracting it: the writer's forward transform.
void itaniumDecode(u8* data, u32 size, u32 position, bool encode = false);
// src has size bytes, dst receives size bytes; they must not overlap.
void deltaDecode(const u8* src, u8* dst, u32 size, u32 channels);
// width: R0 of the filter (bytes per image line + 3); redStart: R1 (0..2). With a width
// below 3 (hostile) dst must have 3 bytes of slack past size, as in the machine memory.
void rgbDecode(const u8* src, u8* dst, u32 size, u32 width, u32 redStart);
void audioDecode(const u8* src, u8* dst, u32 size, u32 channels);
// dst has room for size bytes; returns the number written. A lone 2 at the very end
// takes dst[0] as its partner (in the machine, the byte after the block).
u32 textDecode(const u8* src, u32 size, u8* dst);

// The RGB filter's prediction from the byte before (same channel), the byte above and the
// one above that byte's left neighbour (all 0..255).
inline u32 rgbPredict(u32 prev, u32 above, u32 upperLeft) {
  i32 pred = static_cast<i32>(prev + above - upperLeft);
  i32 pa = pred - static_cast<i32>(prev), pb = pred - static_cast<i32>(above),
      pc = pred - static_cast<i32>(upperLeft);
  pa = pa < 0 ? -pa : pa;
  pb = pb < 0 ? -pb : pb;
  pc = pc < 0 ? -pc : pc;
  if (pa <= pb && pa <= pc) return prev;
  return pb <= pc ? above : upperLeft;
}

// The audio filter's adaptive predictor for one channel. decode turns a stored byte into
// the output byte; encode (the writer) does the reverse; both advance the same state.
class AudioPredictor {
 public:
  u8 decode(u8 stored) {
    u32 predicted = predict();
    u32 v = predicted - stored;
    adapt(stored, v);
    return static_cast<u8>(v);
  }
  u8 encode(u8 value) {
    u32 predicted = predict();
    u8 stored = static_cast<u8>(predicted - value);
    adapt(stored, predicted - stored);
    return stored;
  }

 private:
  static i32 magnitude(i32 v) { return v < 0 ? -v : v; }
  u32 predict() {
    d3_ = d2_;
    d2_ = prevDelta_ - d1_;
    d1_ = prevDelta_;
    u32 sum = 8 * prevByte_ + static_cast<u32>(k_[0] * d1_) + static_cast<u32>(k_[1] * d2_) +
              static_cast<u32>(k_[2] * d3_);
    return (sum >> 3) & 0xFF;
  }
  void adapt(u32 cur, u32 v) {
    prevDelta_ = static_cast<signed char>(static_cast<u8>(v - prevByte_));
    prevByte_ = v;
    i32 d = static_cast<signed char>(static_cast<u8>(cur << 3));
    errors_[0] += magnitude(d);
    errors_[1] += magnitude(d - d1_);
    errors_[2] += magnitude(d + d1_);
    errors_[3] += magnitude(d - d2_);
    errors_[4] += magnitude(d + d2_);
    errors_[5] += magnitude(d - d3_);
    errors_[6] += magnitude(d + d3_);
    if ((count_++ & 31) != 0) return;
    // Every 32 bytes from the first: step towards the coefficient that erred least
    // (errors 1 and 2 are coefficient 1 lowered and raised, 3 and 4 coefficient 2, ...).
    u32 best = 0, least = errors_[0];
    for (u32 e = 1; e < 7; e++)
      if (errors_[e] < least) least = errors_[e], best = e;
    for (u32& e : errors_) e = 0;
    if (best == 0) return;
    i32& k = k_[(best - 1) / 2];
    if (best & 1) {
      if (k >= -16) k--;
    } else if (k < 16) {
      k++;
    }
  }

  u32 prevByte_ = 0;
  i32 prevDelta_ = 0, d1_ = 0, d2_ = 0, d3_ = 0;
  i32 k_[3] = {};  // the coefficients of d1_, d2_, d3_
  u32 errors_[7] = {};
  u32 count_ = 0;
};

}  // namespace vuk
