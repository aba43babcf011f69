// Huffman tables: the quick-table decoder must give exactly the format's rule for every
// 16-bit look-ahead and every set of lengths (complete, incomplete, oversubscribed), and
// the bit reader's peeks and refills must follow their thresholds.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "decode/bit_reader.h"
#include "decode/huff_table.h"
#include "harness/memory_io.h"

namespace vuk {
namespace {

// The rule written out the slow way, independent of buildTable.
struct RuleTable {
  std::vector<u32> limits = std::vector<u32>(16), starts = std::vector<u32>(16);
  std::vector<u32> symbols;
  u32 count = 0;

  explicit RuleTable(const std::vector<u8>& lengths) {
    count = u32(lengths.size());
    std::vector<u32> n(16, 0);
    for (u8 l : lengths) n[l]++;
    n[0] = 0;
    symbols.assign(count, 0);
    u32 code = 0;
    for (int b = 1; b <= 15; b++) {
      code = 2 * (code + n[b]);
      limits[b] = std::min<u32>(code << (15 - b), 0xFFFF);
      starts[b] = starts[b - 1] + n[b - 1];
    }
    std::vector<u32> next(starts);
    for (u32 s = 0; s < count; s++)
      if (lengths[s]) symbols[next[lengths[s]]++] = s;
  }
  u32 decode(u32 v, int* length) const {
    v &= 0xFFFE;
    int b = 15;
    for (int i = 1; i <= 14; i++)
      if (v < limits[i]) {
        b = i;
        break;
      }
    *length = b;
    u32 i = starts[b] + ((v - limits[b - 1]) >> (16 - b));
    return symbols[i >= count ? 0 : i];
  }
};

void expectSameAsRule(const std::vector<u8>& lengths, const char* what) {
  HuffTable table;
  buildTable(lengths.data(), int(lengths.size()), table);
  RuleTable rule(lengths);
  for (u32 v = 0; v < 0x10000; v++) {
    int gotLength, wantLength;
    u32 got = decodeFromBits(table, v, &gotLength);
    u32 want = rule.decode(v, &wantLength);
    if (got != want || gotLength != wantLength) {
      ADD_FAILURE() << what << ": v=" << v << " got " << got << "/" << gotLength << " want "
                    << want << "/" << wantLength;
      return;
    }
  }
}

TEST(HuffTable, QuickLookupEqualsRuleOnDegenerateSets) {
  struct Case {
    const char* name;
    std::vector<u8> lengths;
  };
  std::vector<Case> cases;
  cases.push_back({"all zero", std::vector<u8>(299, 0)});
  std::vector<u8> one(299, 0);
  one[77] = 1;
  cases.push_back({"single length-1 code", one});
  std::vector<u8> deep(60, 0);
  deep[59] = 15;
  cases.push_back({"single length-15 code", deep});
  cases.push_back({"all length 1 (oversubscribed)", std::vector<u8>(299, 1)});
  cases.push_back({"all length 15", std::vector<u8>(299, 15)});
  cases.push_back({"all length 9 (incomplete)", std::vector<u8>(299, 9)});
  std::vector<u8> ladder(17);
  for (int i = 0; i < 17; i++) ladder[i] = u8(i < 15 ? i + 1 : 15);  // complete up to 15
  cases.push_back({"ladder 1..15", ladder});
  std::vector<u8> border(28, 0);
  for (int i = 0; i < 28; i++) border[i] = u8(i % 2 ? 10 : 11);  // around the quick width
  cases.push_back({"lengths 10 and 11", border});
  for (const Case& c : cases) expectSameAsRule(c.lengths, c.name);
}

TEST(HuffTable, QuickLookupEqualsRuleOnRandomSets) {
  std::mt19937 rng(12345);
  const int sizes[] = {20, 299, 60, 17, 28};
  for (int round = 0; round < 60; round++) {
    int size = sizes[round % 5];
    std::vector<u8> lengths(size);
    int maxLength = 1 + int(rng() % 15);
    int zeroShare = int(rng() % 4);  // 0: none .. 3: most lengths 0
    for (u8& l : lengths) l = (rng() % 4 < u32(zeroShare)) ? 0 : u8(1 + rng() % maxLength);
    expectSameAsRule(lengths, "random");
  }
}

TEST(HuffTable, SingleCodeTableMapsUncodedPositionsAsTheRuleSays) {
  // One symbol of length 1: v < 0x8000 gives it with 1 bit; the rest take 15 bits and read
  // position 1 + ((v - 0x8000) >> 1): cleared (symbol 0) below the alphabet size, the
  // coded symbol at or past it.
  std::vector<u8> lengths(20, 0);
  lengths[7] = 1;
  HuffTable t;
  buildTable(lengths.data(), 20, t);
  int n;
  EXPECT_EQ(decodeFromBits(t, 0x1234, &n), 7u);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(decodeFromBits(t, 0x8000, &n), 0u);  // position 1
  EXPECT_EQ(n, 15);
  EXPECT_EQ(decodeFromBits(t, 0x8000 + 2 * 19, &n), 7u);  // position 20: past the end
  EXPECT_EQ(decodeFromBits(t, 0x8000 + 2 * 18, &n), 0u);  // position 19
}

TEST(BitReader, PeekSkipAndAlignFollowTheBitOrder) {
  BitReader r;
  const u8 bytes[] = {0xA5, 0x3C, 0xF0, 0x0F};
  memcpy(r.buffer, bytes, sizeof bytes);
  EXPECT_EQ(r.peekBits16(), 0xA53Cu);
  EXPECT_EQ(r.readBits(3), 5u);
  EXPECT_EQ(r.peekBits16(), 0x29E7u);  // 0xA53CF0 >> 5, low 16 bits
  EXPECT_EQ(r.readBits(13), 0x053Cu);
  r.skipBits(1);
  r.alignToByte();
  EXPECT_EQ(r.bytePos, 3);
  EXPECT_EQ(r.bitPos, 0);
  r.alignToByte();  // already aligned: no move
  EXPECT_EQ(r.bytePos, 3);
}

TEST(BitReader, RefillMovesTailOnlyPastHalfAndEndsAfterTheData) {
  std::vector<u8> data(40000);
  for (size_t i = 0; i < data.size(); i++) data[i] = u8(i * 7);
  MemoryIo m;
  m.setInput(data);
  InputStream in;
  in.io = m.hooks();
  ASSERT_TRUE(in.refillInput());
  EXPECT_EQ(in.inputFill, 32768);
  EXPECT_EQ(in.inputLimit, 32768 - 30);

  in.reader.bytePos = 16384;  // not past half: the buffer stays, and it is full
  ASSERT_TRUE(in.refillInput());
  EXPECT_EQ(in.reader.bytePos, 16384);
  EXPECT_EQ(in.inputFill, 32768);

  in.reader.bytePos = 20000;  // past half: the tail moves down, new bytes follow it
  ASSERT_TRUE(in.refillInput());
  EXPECT_EQ(in.reader.bytePos, 0);
  EXPECT_EQ(in.inputFill, 12768 + (40000 - 32768));
  EXPECT_EQ(in.reader.buffer[0], u8(20000 * 7));
  EXPECT_EQ(in.reader.buffer[12768], u8(32768 * 7));

  // End of data: success while the reader is within the valid bytes, failure after.
  in.reader.bytePos = in.inputFill;
  EXPECT_TRUE(in.refillInput());
  in.reader.bytePos = in.inputFill + 1;
  EXPECT_FALSE(in.refillInput());
}

TEST(BitReader, RefillAsksForMultiplesOf16AndReportsHookFailure) {
  std::vector<u8> data(100, 1);
  MemoryIo m;
  m.setInput(data);
  m.failAtEnd = true;
  InputStream in;
  in.io = m.hooks();
  ASSERT_TRUE(in.refillInput());
  EXPECT_EQ(in.inputFill, 100);
  in.reader.bytePos = 90;
  EXPECT_FALSE(in.refillInput());  // the hook now returns -1
}

}  // namespace
}  // namespace vuk
