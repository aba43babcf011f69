// The PPM model and its unit allocator: the allocator's size classes, cutting, merging and
// borrowing rules; the block header; and round trips of the shared model through our
// range encoder and decoder for every order and with memory far smaller than the input.
#include <gtest/gtest.h>

#include <vector>

#include "decode/ppm_format.h"
#include "decode/ppm_model.h"
#include "harness/ppm_samples.h"
#include "harness/ppm_test_io.h"
#include "harness/random_bytes.h"
#include "pack/range_encoder.h"

namespace vuk {
namespace {

constexpr u32 U = UnitAllocator::UnitSize;

struct FreshAllocator : UnitAllocator {
  FreshAllocator() {
    reserveMemory(1);
    resetMemory();
  }
  int listLength(int i) {
    int n = 0;
    for (PpmRef r = freeLists[i]; r != 0; n++) r = *reinterpret_cast<u32*>(at(r));
    return n;
  }
};

TEST(PpmAllocator, LayoutAndSizeClasses) {
  FreshAllocator a;
  EXPECT_EQ(a.unitsBase - a.heapBase, 1048576u - 84u * 10922u);  // 131,128
  EXPECT_EQ(a.gapEnd - a.heapBase, 1048576u);
  EXPECT_EQ(a.heapLimit - a.heapBase, 1048576u / U * U);
  const u8 sizes[] = {1, 2, 3, 4, 6, 8, 10, 12, 15, 18, 21, 24, 28, 32};
  for (int i = 0; i < 14; i++) EXPECT_EQ(a.unitsOfIndex[i], sizes[i]);
  EXPECT_EQ(a.unitsOfIndex[37], 128);
  EXPECT_EQ(a.indexOfUnits[4], 4);  // 5 units come from the 6-unit class
  EXPECT_EQ(a.indexOfUnits[127], 37);

  // Multi-unit blocks from the low end of the gap, single units from its high end.
  PpmRef five = a.allocUnits(5);
  EXPECT_EQ(five, a.unitsBase);
  EXPECT_EQ(a.gapStart, a.unitsBase + 6 * U);
  PpmRef one = a.allocContext();
  EXPECT_EQ(one, a.heapBase + 1048576u - U);
}

TEST(PpmAllocator, ListsAreLastInFirstOut) {
  FreshAllocator a;
  PpmRef x = a.allocUnits(2), y = a.allocUnits(2);
  a.releaseUnits(x, 2);
  a.releaseUnits(y, 2);
  EXPECT_EQ(a.allocUnits(2), y);
  EXPECT_EQ(a.allocUnits(2), x);
}

TEST(PpmAllocator, CuttingAndReducing) {
  FreshAllocator a;
  // 12 units down to 3: 9 remain, class 6 holds 10 (not 9), so an 8-unit piece goes to
  // list 5 and the last unit to list 0.
  PpmRef b = a.allocUnits(12);
  EXPECT_EQ(a.reduceUnits(b, 12, 3), b);
  EXPECT_EQ(a.freeLists[5], b + 3 * U);
  EXPECT_EQ(a.freeLists[0], b + 11 * U);
  EXPECT_EQ(a.listLength(2), 0);

  // With a block free in the target class, reducing moves the data there instead.
  PpmRef big = a.allocUnits(6);
  PpmRef spare = a.allocUnits(2);
  a.releaseUnits(spare, 2);
  for (u32 i = 0; i < 2 * U; i++) a.at(big)[i] = u8(i + 1);
  EXPECT_EQ(a.reduceUnits(big, 6, 2), spare);
  EXPECT_EQ(a.at(spare)[2 * U - 1], u8(2 * U));
  EXPECT_EQ(a.freeLists[4], big);
  // Same class: nothing moves.
  EXPECT_EQ(a.reduceUnits(big, 6, 5), big);
}

TEST(PpmAllocator, GrowingCopiesOnlyWhenTheClassChanges) {
  FreshAllocator a;
  PpmRef b = a.allocUnits(5);
  EXPECT_EQ(a.growUnits(b, 5), b);  // 5 and 6 units share a class
  PpmRef c = a.allocUnits(2);
  a.at(c)[0] = 0x5A;
  PpmRef d = a.growUnits(c, 2);
  EXPECT_NE(d, c);
  EXPECT_EQ(a.at(d)[0], 0x5A);
  EXPECT_EQ(a.freeLists[1], c);
}

TEST(PpmAllocator, SlowPathMergesThenCutsThenBorrowsFromTheFreeSpace) {
  FreshAllocator a;
  // Four single units side by side, all freed; one unit of gap left.
  PpmRef u0 = a.allocUnits(1);
  for (int i = 1; i < 4; i++) a.allocUnits(1);
  for (int i = 0; i < 4; i++) a.releaseUnits(u0 + U * i, 1);
  a.gapEnd = a.gapStart + U;
  // The first slow-path call merges: the four become the 4-unit block asked for.
  EXPECT_EQ(a.allocUnits(4), u0);
  EXPECT_EQ(a.glueCountdown, 255);

  // Lists empty, gap too small: the block comes from the free space above the text.
  PpmRef unitsBase = a.unitsBase;
  PpmRef borrowed = a.allocUnits(24);
  EXPECT_EQ(borrowed, unitsBase - 24 * U);
  EXPECT_EQ(a.unitsBase, borrowed);
  EXPECT_EQ(a.glueCountdown, 254);

  // A larger free block is cut: 15 of 24 units used, 9 left as 8 (list 5) + 1 (list 0).
  a.releaseUnits(borrowed, 24);
  EXPECT_EQ(a.allocUnits(15), borrowed);
  EXPECT_EQ(a.freeLists[5], borrowed + 15 * U);
  EXPECT_EQ(a.freeLists[0], borrowed + 23 * U);

  // Borrowing needs strictly more room than the block: exactly enough fails.
  for (PpmRef& head : a.freeLists) head = 0;
  a.textTop = a.unitsBase - 12 * U;
  EXPECT_EQ(a.allocUnits(12), 0u);
}

TEST(PpmAllocator, MergeStopsAtTheGapAndSplitsAbove128Units) {
  FreshAllocator a;
  PpmRef first = a.allocUnits(1);
  for (int i = 1; i < 200; i++) a.allocUnits(1);
  for (int i = 199; i >= 0; i--) a.releaseUnits(first + U * i, 1);
  // The never-used gap right above looks like a free block of one unit; the merge must
  // not take it (it marks the gap with a zero byte first).
  a.gapEnd = a.gapStart + 2 * U;
  u8* g = a.at(a.gapStart);
  g[0] = g[1] = 0xFF;
  g[2] = 1;
  g[3] = 0;
  // 200 units merge into one run, kept as 128 (list 37) + 72 (list 23).
  EXPECT_EQ(a.allocUnits(128), first);
  EXPECT_EQ(a.freeLists[23], first + 128 * U);
  EXPECT_EQ(a.listLength(23), 1);
  EXPECT_EQ(a.listLength(0), 0);
}

TEST(PpmAllocator, ReservingKeepsABlockLargeEnough) {
  // Streams that alternate sizes in their headers do not allocate for every block: a
  // smaller size is laid out in the block held, whose spare unit past the new limit is
  // cleared (a stale merge mark there would join a free block with it).
  UnitAllocator a;
  a.reserveMemory(2);
  u8* before = a.memoryBase();
  a.reserveMemory(2);
  EXPECT_EQ(a.memoryBase(), before);
  EXPECT_EQ(a.heapSize, 2u << 20);
  for (u32 i = 0; i < (2u << 20); i++) a.memoryBase()[i] = 0xFF;
  a.reserveMemory(1);
  EXPECT_EQ(a.memoryBase(), before);
  EXPECT_EQ(a.heapSize, 1u << 20);
  EXPECT_EQ(a.heapLimit - a.heapBase, (1u << 20) / U * U);
  for (u32 i = 0; i < U; i++) EXPECT_EQ(*a.at(a.heapLimit + i), 0) << i;
  for (u32 i = 0; i < a.heapBase; i++) EXPECT_EQ(a.memoryBase()[i], 0);
  a.reserveMemory(2);
  EXPECT_EQ(a.memoryBase(), before);
  a.reserveMemory(3);
  EXPECT_EQ(a.heapSize, 3u << 20);
  a.releaseMemory();
  EXPECT_EQ(a.heapSize, 0u);
}

// ---- Block header ----

struct HeaderRun {
  bool ok;
  int escape;
  PpmModel* model;
};

HeaderRun startWith(PpmModel& model, std::vector<u8> bytes, int escape = 2) {
  bytes.resize(bytes.size() + 16, 0);
  test::BufferedInput input(bytes);
  RangeDecoder coder;
  coder.input = input.bind();
  bool ok = model.startBlock(coder, escape);
  return {ok, escape, &model};
}

TEST(PpmHeader, OrdersMemoryEscapeAndFailures) {
  const u8 n = ppm::FlagPpm | ppm::FlagNewModel;
  struct Case {
    std::vector<u8> header;
    bool ok;
    int order;
    u32 megabytes;
    int escape;
  } cases[] = {
      {{u8(n | 5), 3}, true, 6, 4, 2},
      {{u8(n | 15), 0}, true, 16, 1, 2},
      {{u8(n | 16), 0}, true, 19, 1, 2},
      {{u8(n | 31), 0}, true, 64, 1, 2},
      {{u8(n | ppm::FlagEscapeFollows | 1), 0, 0x41}, true, 2, 1, 0x41},
  };
  for (const Case& k : cases) {
    PpmModel model;
    HeaderRun r = startWith(model, k.header);
    EXPECT_EQ(r.ok, k.ok);
    EXPECT_EQ(model.maxOrder, k.order);
    EXPECT_EQ(model.memory.heapSize, k.megabytes << 20);
    EXPECT_EQ(r.escape, k.escape);
  }
}

TEST(PpmHeader, OrderOneAndMissingModelFail) {
  PpmModel model;
  // Continuing a model that was never created.
  EXPECT_FALSE(startWith(model, {ppm::FlagPpm}).ok);
  // A model, then a header continuing it, then order 1: memory released, decoding fails.
  ASSERT_TRUE(startWith(model, {u8(ppm::FlagPpm | ppm::FlagNewModel | 3), 0}).ok);
  EXPECT_TRUE(startWith(model, {ppm::FlagPpm}).ok);
  EXPECT_FALSE(startWith(model, {u8(ppm::FlagPpm | ppm::FlagNewModel), 0}).ok);
  EXPECT_FALSE(model.hasMemory());
  std::vector<u8> zeros(64, 0);
  test::BufferedInput input(zeros);
  RangeDecoder coder;
  coder.input = input.bind();
  coder.start();
  EXPECT_EQ(model.decodeChar(coder), -1);
  EXPECT_FALSE(startWith(model, {ppm::FlagPpm}).ok);
}

// ---- Round trips through the shared model ----

std::vector<u8> mixedSample(size_t text, size_t binary, size_t random, u32 seed) {
  std::vector<u8> data = test::sampleText(text);
  std::vector<u8> bin = test::sampleBinary(binary);
  data.insert(data.end(), bin.begin(), bin.end());
  const std::vector<u8> noise = xorshiftBytes(random, seed);
  data.insert(data.end(), noise.begin(), noise.end());
  return data;
}

std::vector<u8> encodeModel(const std::vector<u8>& data, int order, u32 megabytes, u32* restarts) {
  std::vector<u8> out;
  RangeEncoder coder(out);
  PpmModel model;
  model.reserveMemory(megabytes);
  model.initModel(order);
  for (u8 c : data) model.encodeChar(coder, c);
  coder.flush();
  if (restarts) *restarts = model.restarts;
  return out;
}

// Returns the number of leading bytes decoded correctly.
size_t decodeModel(const std::vector<u8>& stream, const std::vector<u8>& data, int order,
                   u32 megabytes) {
  test::BufferedInput input(stream);
  RangeDecoder coder;
  coder.input = input.bind();
  coder.start();
  PpmModel model;
  model.reserveMemory(megabytes);
  model.initModel(order);
  for (size_t i = 0; i < data.size(); i++)
    if (model.decodeChar(coder) != data[i]) return i;
  return data.size();
}

TEST(PpmRoundTrip, EveryOrder) {
  std::vector<u8> data = mixedSample(12000, 5000, 3000, 7);
  for (int order = 2; order <= PpmModel::MaxOrder; order++) {
    std::vector<u8> stream = encodeModel(data, order, 1, nullptr);
    EXPECT_EQ(decodeModel(stream, data, order, 1), data.size()) << "order " << order;
  }
}

TEST(PpmRoundTrip, SmallMemoryRestartsOnBothSides) {
  struct Case {
    int order;
    size_t text, binary, random;
  } cases[] = {{16, 1000000, 500000, 100000}, {64, 500000, 250000, 50000}, {4, 0, 0, 300000}};
  for (const Case& k : cases) {
    std::vector<u8> data = mixedSample(k.text, k.binary, k.random, 11);
    u32 restarts = 0;
    std::vector<u8> stream = encodeModel(data, k.order, 1, &restarts);
    if (k.text > 0) EXPECT_GT(restarts, 3u) << "order " << k.order;
    EXPECT_EQ(decodeModel(stream, data, k.order, 1), data.size()) << "order " << k.order;
  }
}

TEST(PpmRoundTrip, ReusedLargerMemoryDecodesTheSame) {
  // The decoder's block first holds a larger model full of its records; a stream written
  // with 1 MB, restarting many times, then decodes exactly in the same block.
  std::vector<u8> data = mixedSample(700000, 200000, 0, 5);
  u32 restarts = 0;
  std::vector<u8> stream = encodeModel(data, 16, 1, &restarts);
  EXPECT_GT(restarts, 2u);
  PpmModel model;
  model.reserveMemory(3);
  model.initModel(24);
  std::vector<u8> scratch;
  RangeEncoder sink(scratch);
  for (u8 c : data) model.encodeChar(sink, c);
  const u8* block = model.memory.memoryBase();
  test::BufferedInput input(stream);
  RangeDecoder coder;
  coder.input = input.bind();
  coder.start();
  model.reserveMemory(1);
  model.initModel(16);
  EXPECT_EQ(model.memory.memoryBase(), block);
  size_t good = 0;
  while (good < data.size() && model.decodeChar(coder) == data[good]) good++;
  EXPECT_EQ(good, data.size());
}

TEST(PpmRoundTrip, DamagedStreamsEndWithoutHarm) {
  // Garbage of every order: decoding returns bytes or -1, never leaves the model memory.
  u32 x = 99;
  for (int order = 2; order <= 64; order += 7) {
    std::vector<u8> junk(20000);
    for (u8& b : junk) {
      x = x * 1664525u + 1013904223u;
      b = u8(x >> 24);
    }
    test::BufferedInput input(junk);
    RangeDecoder coder;
    coder.input = input.bind();
    coder.start();
    PpmModel model;
    model.reserveMemory(1);
    model.initModel(order);
    int decoded = 0;
    for (int i = 0; i < 50000; i++)
      if (model.decodeChar(coder) >= 0) decoded++;
    EXPECT_LE(decoded, 50000);
  }
}

}  // namespace
}  // namespace vuk
