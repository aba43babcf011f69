// SHA-1: the FIPS 180 vectors, and the in-place compression of whole caller blocks that
// the key derivation relies on (the caller's block is left holding W64..W79).
#include <gtest/gtest.h>

#include <string.h>
#include <string>
#include <vector>

#include "crypto/sha1.h"

namespace vuk {
namespace {

struct Digest {
  u32 w[5];
  bool operator==(const Digest& o) const { return memcmp(w, o.w, sizeof w) == 0; }
};

std::ostream& operator<<(std::ostream& os, const Digest& d) {
  char text[48];
  snprintf(text, sizeof text, "%08x %08x %08x %08x %08x", d.w[0], d.w[1], d.w[2], d.w[3], d.w[4]);
  return os << text;
}

// Hashes text in pieces of `piece` bytes, each piece from a fresh copy (the update may
// change whole blocks of what it is given).
Digest hashInPieces(const std::string& text, size_t piece) {
  Sha1State state;
  sha1Init(state);
  for (size_t at = 0; at < text.size(); at += piece) {
    std::vector<u8> copy(text.begin() + at, text.begin() + std::min(text.size(), at + piece));
    sha1Update(state, copy.data(), copy.size());
  }
  Digest d;
  sha1Final(state, d.w);
  return d;
}

TEST(Sha1, StandardVectors) {
  struct Case { std::string text; Digest digest; };
  const Case cases[] = {
      {"", {{0xda39a3ee, 0x5e6b4b0d, 0x3255bfef, 0x95601890, 0xafd80709}}},
      {"abc", {{0xa9993e36, 0x4706816a, 0xba3e2571, 0x7850c26c, 0x9cd0d89d}}},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       {{0x84983e44, 0x1c3bd26e, 0xbaae4aa1, 0xf95129e5, 0xe54670f1}}},
      {std::string(1000000, 'a'), {{0x34aa973c, 0xd4c4daa4, 0xf61eeb2b, 0xdbad2731, 0x6534016f}}},
  };
  for (const Case& c : cases) {
    // Whole, and in pieces that straddle block boundaries in different ways.
    for (size_t piece : {size_t(1000000), size_t(1), size_t(63), size_t(64), size_t(65), size_t(1000)}) {
      if (c.text.size() > 1000 && piece < 63) continue;  // keep the million-byte case quick
      EXPECT_EQ(hashInPieces(c.text, piece), c.digest) << c.text.substr(0, 20) << " piece " << piece;
    }
  }
}

TEST(Sha1, FinalClearsState) {
  Sha1State state;
  sha1Init(state);
  u8 data[3] = {'a', 'b', 'c'};
  sha1Update(state, data, 3);
  u32 digest[5];
  sha1Final(state, digest);
  const u8* raw = reinterpret_cast<const u8*>(&state);
  for (size_t i = 0; i < sizeof state; i++) ASSERT_EQ(raw[i], 0) << i;
}

// Schedule words of one block, computed plainly as an 80-word array.
std::vector<u32> schedule(const u8* block) {
  std::vector<u32> w(80);
  for (int t = 0; t < 16; t++)
    w[t] = u32(block[4 * t]) << 24 | u32(block[4 * t + 1]) << 16 | u32(block[4 * t + 2]) << 8 | block[4 * t + 3];
  for (int t = 16; t < 80; t++) {
    u32 x = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];
    w[t] = (x << 1) | (x >> 31);
  }
  return w;
}

TEST(Sha1, WholeCallerBlocksAreCompressedInPlace) {
  // With `buffered` bytes already in the state, the first 64 - buffered bytes of the call
  // go to the state's buffer; the following whole blocks are changed where they lie;
  // the rest is copied and stays as it was.
  for (size_t buffered : {size_t(0), size_t(10), size_t(63)}) {
    std::vector<u8> original(200);
    for (size_t i = 0; i < original.size(); i++) original[i] = u8(i * 7 + 3);
    std::vector<u8> data = original;
    Sha1State state;
    sha1Init(state);
    std::vector<u8> head(buffered, 0x55);
    sha1Update(state, head.data(), head.size());
    sha1Update(state, data.data(), data.size());

    size_t first = 64 - buffered;
    size_t blocks = (data.size() - first) / 64;
    for (size_t i = 0; i < first; i++) ASSERT_EQ(data[i], original[i]) << buffered;
    for (size_t b = 0; b < blocks; b++) {
      std::vector<u32> w = schedule(original.data() + first + 64 * b);
      for (int k = 0; k < 16; k++) {
        const u8* p = data.data() + first + 64 * b + 4 * k;
        u32 stored = u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
        ASSERT_EQ(stored, w[64 + k]) << "buffered " << buffered << " block " << b << " word " << k;
      }
    }
    for (size_t i = first + 64 * blocks; i < data.size(); i++) ASSERT_EQ(data[i], original[i]);

    // The digest is still that of the original bytes.
    std::string text(head.begin(), head.end());
    text.append(original.begin(), original.end());
    u32 digest[5];
    sha1Final(state, digest);
    Digest d;
    memcpy(d.w, digest, sizeof digest);
    EXPECT_EQ(d, hashInPieces(text, 1)) << buffered;
  }
}

}  // namespace
}  // namespace vuk
