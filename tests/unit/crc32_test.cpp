// CRC-32: known values, and agreement with a bit-at-a-time reference over every split
// point and every pointer alignment (the fast path must not change the result).
#include <gtest/gtest.h>

#include <string.h>
#include <vector>

#include "crypto/crc32.h"

namespace vuk {
namespace {

// Bit-at-a-time reference, independent of any table.
u32 referenceUpdate(u32 state, const u8* p, size_t n) {
  for (size_t i = 0; i < n; i++) {
    state ^= p[i];
    for (int b = 0; b < 8; b++) state = (state & 1) ? (state >> 1) ^ 0xEDB88320u : state >> 1;
  }
  return state;
}

std::vector<u8> pseudoRandomBytes(size_t n, u32 seed) {
  std::vector<u8> v(n);
  for (size_t i = 0; i < n; i++) {
    seed = seed * 1103515245u + 12345u;
    v[i] = u8(seed >> 24);
  }
  return v;
}

TEST(Crc32, KnownValues) {
  struct Case { const char* text; u32 crc; };
  const Case cases[] = {
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const Case& c : cases) EXPECT_EQ(crc32Of(c.text, strlen(c.text)), c.crc) << c.text;
  const u32* table = crcTable();
  EXPECT_EQ(table[0], 0u);
  EXPECT_EQ(table[1], 0x77073096u);
  EXPECT_EQ(table[255], 0x2D02EF8Du);
}

TEST(Crc32, ZeroLengthKeepsState) {
  EXPECT_EQ(crc32Update(0x12345678u, nullptr, 0), 0x12345678u);
  u8 byte = 0;
  EXPECT_EQ(crc32Update(CrcStart, &byte, 0), CrcStart);
}

TEST(Crc32, NoComplementInsideUpdate) {
  // Header checks take the low 16 bits of the complemented register: the update itself
  // must hand back the raw register.
  const char* text = "123456789";
  EXPECT_EQ(crc32Update(CrcStart, text, 9), ~0xCBF43926u);
  EXPECT_EQ(crc32Update(0, text, 9), referenceUpdate(0, reinterpret_cast<const u8*>(text), 9));
}

// Runs a check once with the processor's folding path (where present) and once with the
// portable table path, restoring the default afterwards.
class Crc32Paths : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { setCrcAcceleration(GetParam()); }
  void TearDown() override { setCrcAcceleration(true); }
};

TEST_P(Crc32Paths, AnySplitAndAlignmentMatchesReference) {
  // 16 bytes of slack in front let the same data start at every address modulo 16;
  // lengths cover the head loop, the word steps, the folding blocks and the tail.
  const std::vector<u8> data = pseudoRandomBytes(300, 7);
  std::vector<u8> shifted(data.size() + 16);
  for (size_t offset = 0; offset < 16; offset++) {
    memcpy(shifted.data() + offset, data.data(), data.size());
    const u8* p = shifted.data() + offset;
    for (size_t n : {size_t(1), size_t(7), size_t(8), size_t(15), size_t(16), size_t(17),
                     size_t(31), size_t(64), size_t(79), size_t(80), size_t(95), size_t(143),
                     size_t(300)}) {
      EXPECT_EQ(crc32Update(CrcStart, p, n), referenceUpdate(CrcStart, data.data(), n))
          << "offset " << offset << " length " << n;
    }
  }
  const u32 whole = referenceUpdate(CrcStart, data.data(), data.size());
  for (size_t split = 0; split <= data.size(); split++) {
    u32 state = crc32Update(CrcStart, data.data(), split);
    state = crc32Update(state, data.data() + split, data.size() - split);
    ASSERT_EQ(state, whole) << "split at " << split;
  }
}

TEST_P(Crc32Paths, LongInputsMatchReference) {
  // Long enough for several rounds of the three-lane loop (12 KiB a round) plus a rest,
  // from an odd start and from arbitrary initial registers.
  const std::vector<u8> data = pseudoRandomBytes(3 * 12288 + 1000, 11);
  for (size_t start : {size_t(0), size_t(3)}) {
    for (u32 initial : {CrcStart, 0u, 0x5A5A1234u}) {
      size_t n = data.size() - start;
      EXPECT_EQ(crc32Update(initial, data.data() + start, n),
                referenceUpdate(initial, data.data() + start, n))
          << "start " << start << " initial " << initial;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(FoldingAndTables, Crc32Paths, ::testing::Values(true, false));

}  // namespace
}  // namespace vuk
