// LZ decoder on exact streams: every symbol kind, the window ring, solid continuation,
// table deltas, block ends, the destSize bound, refills in small pieces, and streams the
// decoder must stop on without harm.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <vector>

#include "decode/lz_decoder.h"
#include "harness/memory_io.h"
#include "lz_stream_builder.h"

namespace vuk {
namespace {

using Decoding = MemoryLzDecoding;

// Starts an entry with code tables and `count` random literals; returns the generator
// for more.
std::mt19937 startWithRandomLiterals(LzStreamBuilder& b, u32 seed, int count) {
  std::mt19937 rng(seed);
  b.tables();
  for (int i = 0; i < count; i++) b.literal(u8(rng()));
  return rng;
}

// Ends the builder's entry and decodes it: the decoder must give back what the builder
// meant (d: the caller's, for further checks).
void expectDecodes(LzStreamBuilder& b, Decoding& d) {
  b.endEntry(false);
  const std::vector<u8> out = d.run(b.takeEntry(), b.expect.size());
  ASSERT_EQ(out.size(), b.expect.size());
  EXPECT_TRUE(out == b.expect);
}
void expectDecodes(LzStreamBuilder& b) {
  Decoding d;
  expectDecodes(b, d);
}

std::vector<u8> tail(const std::vector<u8>& v, size_t from) {
  return std::vector<u8>(v.begin() + long(from), v.end());
}

TEST(LzDecoder, EverySymbolKindDecodesAsWritten) {
  LzStreamBuilder b;
  b.tables();
  b.repeatLast();  // before any copy: nothing
  for (u8 c : std::vector<u8>{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'}) b.literal(c);
  b.newDistance(100, 1);  // a run of one byte
  b.newDistance(5, 7);
  b.shortDistance(3);
  b.shortDistance(100);
  b.oldDistance(2, 6);  // distance 1 again, moved to the front
  b.oldDistance(3, 2);
  b.repeatLast();
  b.newDistance(30, 105);  // slot >= 10 with high and low bits
  b.oldDistance(1, 257);
  Decoding d;
  expectDecodes(b, d);
  EXPECT_EQ(d.decoder.tablesValid, true);
}

TEST(LzDecoder, CopiesOfEveryShortShapeRepeatLikeByteCopies) {
  // Word-sized and widened-period copies must give exactly the byte-by-byte result for
  // every distance around the word size and every length up to a few words.
  LzStreamBuilder b;
  std::mt19937 rng = startWithRandomLiterals(b, 17, 64);
  for (u32 distance = 1; distance <= 20; distance++)
    for (u32 length = 3; length <= 40; length++) {
      b.newDistance(length, distance);
      b.literal(u8(rng()));  // breaks the pattern between copies
    }
  expectDecodes(b);
}

TEST(LzDecoder, LongDistancesLengthenCopiesAndLowBitsRepeat) {
  LzStreamBuilder b;
  startWithRandomLiterals(b, 7, 0x50000);
  // 0x1FFF no change, 0x2000 one longer, 0x3FFFF one, 0x40000 two longer.
  b.newDistance(10, 0x1FFF);
  b.newDistance(10, 0x2000);
  b.newDistance(10, 0x3FFFF);
  b.newDistance(10, 0x40000);
  // Low-distance code 16: the next 15 long distances reuse the same low 4 bits silently.
  b.newDistance(7, 0x1235);
  b.newDistance(7, 0x4565, true);
  for (int i = 1; i <= 15; i++) b.newDistance(9, 0x1005 + 0x100 * u32(i));
  b.newDistance(8, 0x2222);  // afterwards low bits are read again
  expectDecodes(b);
}

TEST(LzDecoder, WindowRingWrapsForWritesAndCopies) {
  LzStreamBuilder b;
  std::mt19937 rng = startWithRandomLiterals(b, 3, 1000);
  b.newDistance(258, 1000);
  while (b.expect.size() + 258 < lz::WindowSize + 100) b.repeatLast();
  while (b.expect.size() < lz::WindowSize + 100) b.literal(u8(rng()));
  b.newDistance(250, 300);       // source wraps around the window end
  b.newDistance(40, lz::WindowSize);  // the largest distance: the byte about to be replaced
  for (int i = 0; i < 5000; i++) b.literal(u8(rng()));
  b.newDistance(258, 0x3FFFF0);
  expectDecodes(b);
}

TEST(LzDecoder, RandomStreamsInSmallReadPieces) {
  // Random symbol mixes over more than 32 KiB of packed data, fed 32 or 48 bytes per read,
  // so refills happen at every position, including the tail move. (A hook hands out all it
  // is asked for until its data ends; a refill must bring at least the 30-byte margin.)
  for (int maxRead : {32, 48, 1 << 20}) {
    LzStreamBuilder b;
    b.tables();
    std::mt19937 rng{u32(maxRead)};
    for (int i = 0; i < 64; i++) b.literal(u8(rng()));
    for (int i = 0; i < 60000; i++) {
      u32 kind = rng() % 10;
      u32 avail = u32(b.expect.size());
      if (kind < 4) {
        b.literal(u8(rng() % 7));
      } else if (kind < 6) {
        u32 dist = 1 + rng() % std::min<u32>(avail, 70000);
        b.newDistance(5 + rng() % 250, dist);
      } else if (kind < 8) {
        int i = int(rng() % 4);
        if (b.dist[i] != 0) b.oldDistance(i, 2 + rng() % 200);
      } else if (kind < 9) {
        b.shortDistance(1 + rng() % 60);
      } else {
        b.repeatLast();
      }
    }
    b.endEntry(false);
    Decoding d;
    d.io.maxRead = maxRead;
    std::vector<u8> packed = b.takeEntry();
    ASSERT_GT(packed.size(), 40000u);
    std::vector<u8> out = d.run(packed, b.expect.size());
    size_t same = 0;
    while (same < out.size() && same < b.expect.size() && out[same] == b.expect[same]) same++;
    EXPECT_EQ(same, b.expect.size()) << "maxRead " << maxRead << ", sizes " << out.size();
  }
}

TEST(LzDecoder, SolidEntriesContinueWindowTablesAndDistances) {
  LzStreamBuilder b;
  b.tables();
  for (u8 c : std::vector<u8>{'s', 'o', 'l', 'i', 'd', '!'}) b.literal(c);
  b.newDistance(12, 6);
  b.endEntry(false);  // tables stay in force
  std::vector<u8> first = b.takeEntry();
  size_t firstSize = b.expect.size();

  // The next entry starts at once with symbols: a repeat of the last copy, an old
  // distance, a copy reaching into the previous entry.
  b.repeatLast();
  b.oldDistance(0, 9);
  b.newDistance(15, 20);
  b.endEntry(true);  // the entry after this one reads tables first
  std::vector<u8> second = b.takeEntry();
  size_t secondSize = b.expect.size() - firstSize;

  b.tables(true);  // deltas against the previous lengths: all zero, same tables
  b.literal('x');
  b.newDistance(4, 30);
  b.endEntry(false);
  std::vector<u8> third = b.takeEntry();

  Decoding d;
  EXPECT_EQ(d.run(first, firstSize), std::vector<u8>(b.expect.begin(), b.expect.begin() + long(firstSize)));
  EXPECT_EQ(d.run(second, secondSize, true),
            std::vector<u8>(b.expect.begin() + long(firstSize),
                            b.expect.begin() + long(firstSize + secondSize)));
  EXPECT_FALSE(d.decoder.tablesValid);
  EXPECT_EQ(d.run(third, b.expect.size() - firstSize - secondSize, true),
            tail(b.expect, firstSize + secondSize));
}

TEST(LzDecoder, NonSolidEntryStartsFromAFullReset) {
  LzStreamBuilder a;
  a.tables();
  a.literal('q');
  a.newDistance(20, 1);
  a.endEntry(false);
  Decoding d;
  d.run(a.takeEntry(), 21);
  EXPECT_EQ(d.decoder.windowPos, 21u);
  // A fresh entry with the same stream decodes the same, from position 0, with distances 0.
  LzStreamBuilder b;
  b.tables();
  b.literal('z');
  b.repeatLast();  // nothing: the last length was reset
  b.endEntry(false);
  EXPECT_EQ(d.run(b.takeEntry(), 1), std::vector<u8>{'z'});
  EXPECT_EQ(d.decoder.oldDistances[0], 0u);
  EXPECT_EQ(d.decoder.windowPos, 1u);
}

TEST(LzDecoder, EndOfBlockWithNewTablesMidEntry) {
  LzStreamBuilder b;
  b.tables();
  b.literal('1');
  b.newDistance(10, 1);
  b.endBlockWithNewTables(false);
  b.literal('2');
  b.repeatLast();  // the distances survive a table change
  b.endBlockWithNewTables(true);
  b.oldDistance(0, 4);
  b.endEntry(false);
  Decoding d;
  EXPECT_EQ(d.run(b.takeEntry(), b.expect.size()), b.expect);
}

TEST(LzDecoder, ManyTinyBlocksDecodeQuickly) {
  // A table header after every byte: each rebuilds five tables. This must stay linear and
  // cheap (a few microseconds per header), not stall.
  LzStreamBuilder b;
  b.tables();
  for (int i = 0; i < 4000; i++) {
    b.literal(u8(i));
    b.endBlockWithNewTables(i % 2 == 1);
  }
  b.endEntry(false);
  std::vector<u8> packed = b.takeEntry();
  Decoding d;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(d.run(packed, b.expect.size()), b.expect);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 5.0);  // about 0.05 s here; the bound only catches a blow-up
}

TEST(LzDecoder, OutputIsBoundedByDestSize) {
  LzStreamBuilder b;
  b.tables();
  b.literal('a');
  for (int i = 0; i < 5000; i++) b.newDistance(200, 1);
  b.endEntry(false);
  std::vector<u8> packed = b.takeEntry();
  for (u64 dest : {u64(0), u64(1), u64(777), u64(400000)}) {
    Decoding d;
    std::vector<u8> out = d.run(packed, dest);
    ASSERT_EQ(out.size(), dest);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), b.expect.begin()));
  }
}

TEST(LzDecoder, StopsWithoutHarmOnUnsupportedOrBrokenInput) {
  struct Case {
    const char* name;
    std::vector<u8> packed;
    int version;
    size_t minBytes, maxBytes;  // output still written before the stop
  };
  LzStreamBuilder ok;
  ok.tables();
  ok.literal('k');
  ok.endEntry(false);
  std::vector<u8> good = ok.takeEntry();

  LzStreamBuilder filter;
  filter.tables();
  filter.literal('f');
  filter.w.putBits(lz::SymFilter, 9);
  filter.literal('g');
  std::vector<u8> withFilter = filter.takeEntry();

  LzStreamBuilder cut;
  cut.tables();
  for (int i = 0; i < 50; i++) cut.literal('c');
  std::vector<u8> truncated = cut.takeEntry();  // no end of entry: the input just ends

  std::vector<Case> cases = {
      {"version 28 writes nothing", good, 28, 0, 0},
      {"empty input", {}, 29, 0, 0},
      {"PPM block header", {0x80, 0x00, 0x00, 0x00}, 29, 0, 0},
      {"filter symbol ends the entry", withFilter, 29, 1, 1},
      // The look-ahead past the data reads zero bits, decoded as a few zero literals.
      {"truncated stream", truncated, 29, 50, 60},
  };
  for (const Case& c : cases) {
    Decoding d;
    std::vector<u8> out = d.run(c.packed, 1000, false, c.version);
    EXPECT_GE(out.size(), c.minBytes) << c.name;
    EXPECT_LE(out.size(), c.maxBytes) << c.name;
  }
}

}  // namespace
}  // namespace vuk
