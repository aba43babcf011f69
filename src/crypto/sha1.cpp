// SHA-1 with the in-place compression of whole caller blocks. The compression keeps the
// 16-word message schedule ring in registers and stores its final contents (W64..W79)
// back into the block, which is exactly what working on the block itself would leave.
// memcpy/memset: the compiler inlines them on these small fixed sizes.
#include "crypto/sha1.h"

#include <string.h>

#include "crypto/byte_order.h"

namespace vuk {
namespace {

// Schedule word t (t >= 16) computed into the ring.
inline u32 nextWord(u32* w, int t) {
  u32 v = rotateLeft(w[(t - 3) & 15] ^ w[(t - 8) & 15] ^ w[(t - 14) & 15] ^ w[t & 15], 1);
  w[t & 15] = v;
  return v;
}

// The four round shapes; e and b are rewritten, the caller rotates the roles.
inline void roundChoose(u32 a, u32& b, u32 c, u32 d, u32& e, u32 w) {
  e += rotateLeft(a, 5) + (d ^ (b & (c ^ d))) + 0x5A827999u + w;
  b = rotateLeft(b, 30);
}
inline void roundParity(u32 a, u32& b, u32 c, u32 d, u32& e, u32 w, u32 k) {
  e += rotateLeft(a, 5) + (b ^ c ^ d) + k + w;
  b = rotateLeft(b, 30);
}
inline void roundMajority(u32 a, u32& b, u32 c, u32 d, u32& e, u32 w) {
  e += rotateLeft(a, 5) + ((b & c) | (d & (b | c))) + 0x8F1BBCDCu + w;
  b = rotateLeft(b, 30);
}

// Compression of one block; writeBack stores W64..W79 into it (the state's own buffer
// does not need them).
inline void compress(u32 h[5], u8* block, bool writeBack) {
  u32 w[16];
  for (int i = 0; i < 16; i++) w[i] = loadBe32(block + 4 * i);
  u32 a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
  int t = 0;
  for (; t < 15; t += 5) {
    roundChoose(a, b, c, d, e, w[t]);
    roundChoose(e, a, b, c, d, w[t + 1]);
    roundChoose(d, e, a, b, c, w[t + 2]);
    roundChoose(c, d, e, a, b, w[t + 3]);
    roundChoose(b, c, d, e, a, w[t + 4]);
  }
  // t == 15: the last word of the block, then the schedule starts.
  roundChoose(a, b, c, d, e, w[15]);
  roundChoose(e, a, b, c, d, nextWord(w, 16));
  roundChoose(d, e, a, b, c, nextWord(w, 17));
  roundChoose(c, d, e, a, b, nextWord(w, 18));
  roundChoose(b, c, d, e, a, nextWord(w, 19));
  for (t = 20; t < 40; t += 5) {
    roundParity(a, b, c, d, e, nextWord(w, t), 0x6ED9EBA1u);
    roundParity(e, a, b, c, d, nextWord(w, t + 1), 0x6ED9EBA1u);
    roundParity(d, e, a, b, c, nextWord(w, t + 2), 0x6ED9EBA1u);
    roundParity(c, d, e, a, b, nextWord(w, t + 3), 0x6ED9EBA1u);
    roundParity(b, c, d, e, a, nextWord(w, t + 4), 0x6ED9EBA1u);
  }
  for (; t < 60; t += 5) {
    roundMajority(a, b, c, d, e, nextWord(w, t));
    roundMajority(e, a, b, c, d, nextWord(w, t + 1));
    roundMajority(d, e, a, b, c, nextWord(w, t + 2));
    roundMajority(c, d, e, a, b, nextWord(w, t + 3));
    roundMajority(b, c, d, e, a, nextWord(w, t + 4));
  }
  for (; t < 80; t += 5) {
    roundParity(a, b, c, d, e, nextWord(w, t), 0xCA62C1D6u);
    roundParity(e, a, b, c, d, nextWord(w, t + 1), 0xCA62C1D6u);
    roundParity(d, e, a, b, c, nextWord(w, t + 2), 0xCA62C1D6u);
    roundParity(c, d, e, a, b, nextWord(w, t + 3), 0xCA62C1D6u);
    roundParity(b, c, d, e, a, nextWord(w, t + 4), 0xCA62C1D6u);
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
  if (writeBack) {
    for (int i = 0; i < 16; i++) storeLe32(block + 4 * i, w[i]);
  }
}

}  // namespace

void sha1Compress(u32 h[5], u8 block[64]) { compress(h, block, true); }

void sha1Init(Sha1State& state) {
  state.h[0] = 0x67452301u;
  state.h[1] = 0xEFCDAB89u;
  state.h[2] = 0x98BADCFEu;
  state.h[3] = 0x10325476u;
  state.h[4] = 0xC3D2E1F0u;
  state.countLow = 0;
  state.countHigh = 0;
}

void sha1Update(Sha1State& state, u8* data, size_t length) {
  size_t used = (state.countLow >> 3) & 63;
  u64 bits = (u64(state.countHigh) << 32 | state.countLow) + (u64(length) << 3);
  state.countLow = u32(bits);
  state.countHigh = u32(bits >> 32);
  size_t i = 0;
  if (used + length >= 64) {
    i = 64 - used;
    memcpy(state.buffer + used, data, i);
    compress(state.h, state.buffer, false);
    // Later whole blocks are compressed where they lie, and keep the schedule.
    for (; i + 64 <= length; i += 64) compress(state.h, data + i, true);
    used = 0;
  }
  if (length > i) memcpy(state.buffer + used, data + i, length - i);
}

void sha1Final(Sha1State& state, u32 digest[5]) {
  size_t used = (state.countLow >> 3) & 63;
  u8 count[8];
  for (int i = 0; i < 4; i++) {
    count[i] = u8(state.countHigh >> (24 - 8 * i));
    count[4 + i] = u8(state.countLow >> (24 - 8 * i));
  }
  state.buffer[used++] = 0x80;
  if (used > 56) {
    memset(state.buffer + used, 0, 64 - used);
    compress(state.h, state.buffer, false);
    used = 0;
  }
  memset(state.buffer + used, 0, 56 - used);
  memcpy(state.buffer + 56, count, 8);
  compress(state.h, state.buffer, false);
  for (int i = 0; i < 5; i++) digest[i] = state.h[i];
  memset(&state, 0, sizeof state);
}

}  // namespace vuk
