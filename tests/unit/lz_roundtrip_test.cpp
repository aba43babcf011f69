// Encoder and decoder together: every level, solid and not, on text, binaries, code-like
// bytes, runs, incompressible data and sizes from 0 to past the window (so it wraps),
// byte-exact; an entry's bytes whatever the encoder coded before. Also the slot lookups
// and the code-length builder the encoder relies on.
#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "decode/lz_decoder.h"
#include "harness/memory_io.h"
#include "pack/huffman_lengths.h"
#include "pack/lz_encoder.h"
#include "pack/lz_symbols.h"

namespace vuk {
namespace {

std::vector<u8> makeText(size_t size, u32 seed) {
  static const char* words[] = {"the ", "window ", "archive ", "of ", "a ", "decoder ",
                                "entry\n", "and ", "solid ", "table ", "with ", "42, "};
  std::mt19937 rng(seed);
  std::vector<u8> out;
  while (out.size() < size) {
    const char* w = words[rng() % 12];
    out.insert(out.end(), w, w + strlen(w));
  }
  out.resize(size);
  return out;
}
std::vector<u8> makeBinary(size_t size, u32 seed) {
  // Records of little-endian counters and small fields, like tables in an executable.
  std::mt19937 rng(seed);
  std::vector<u8> out;
  u32 counter = 0x401000;
  while (out.size() < size) {
    counter += 4 + rng() % 64;
    u8 rec[12] = {0xE8, u8(counter), u8(counter >> 8), u8(counter >> 16), 0, 0x8B, 0x45,
                  u8(rng() % 16), 0x90, 0x90, u8(rng()), 0xC3};
    out.insert(out.end(), rec, rec + 12);
  }
  out.resize(size);
  return out;
}
std::vector<u8> makeRandom(size_t size, u32 seed) {
  std::mt19937 rng(seed);
  std::vector<u8> out(size);
  for (u8& b : out) b = u8(rng());
  return out;
}
// Machine-code-like bytes: random bytes, calls to a few targets, and snippets of 3 to 12
// bytes repeated at random distances (near and far), so that copies are short and their
// worth against literals is close: the decisions of every parser are exercised.
std::vector<u8> makeCode(size_t size, u32 seed) {
  std::mt19937 rng(seed);
  std::vector<u8> out;
  while (out.size() < size) {
    u32 k = rng() % 10;
    if (k < 4 && out.size() > 16) {
      size_t back = 1 + (k == 0 ? rng() % std::min<size_t>(out.size(), 1 << 22) : rng() % 300);
      if (back > out.size()) back = out.size();
      size_t n = 3 + rng() % 10, from = out.size() - back;
      for (size_t i = 0; i < n; i++) out.push_back(out[from + i]);
    } else if (k == 4) {
      u32 target = rng() % 64;
      u8 call[5] = {0xE8, u8(target), 0, 0, 0};
      out.insert(out.end(), call, call + 5);
    } else {
      out.push_back(u8(rng() % 5 == 0 ? 0 : rng()));
    }
  }
  out.resize(size);
  return out;
}
std::vector<u8> makeRuns(size_t size, u32 seed) {
  std::mt19937 rng(seed);
  std::vector<u8> out;
  while (out.size() < size) out.insert(out.end(), 1 + rng() % 3000, u8(rng() % 4));
  out.resize(size);
  return out;
}

struct Roundtrip : MemoryLzDecoding {
  LzEncoder encoder;
  size_t packedTotal = 0;
  explicit Roundtrip(int level) : encoder(level) {}

  ::testing::AssertionResult entry(const std::vector<u8>& data, bool solid) {
    std::vector<u8> packed;
    encoder.encodeEntry(data.data(), data.size(), solid, packed);
    packedTotal += packed.size();
    run(packed, data.size(), solid);
    if (io.output.size() != data.size())
      return ::testing::AssertionFailure()
             << "size " << io.output.size() << " instead of " << data.size();
    for (size_t i = 0; i < data.size(); i++)
      if (io.output[i] != data[i]) return ::testing::AssertionFailure() << "differs at " << i;
    return ::testing::AssertionSuccess();
  }
};

TEST(LzRoundtrip, EveryLevelOnEveryKindOfData) {
  struct Data {
    const char* name;
    std::vector<u8> bytes;
  };
  std::vector<Data> data = {
      {"empty", {}},
      {"one byte", {7}},
      {"three bytes", {1, 2, 3}},
      {"text", makeText(300000, 1)},
      {"binary", makeBinary(200000, 2)},
      {"random", makeRandom(70000, 3)},
      {"runs", makeRuns(250000, 4)},
      {"code", makeCode(400000, 5)},
  };
  for (int level = 1; level <= 5; level++) {
    for (const Data& d : data) {
      Roundtrip r(level);
      EXPECT_TRUE(r.entry(d.bytes, false)) << d.name << " level " << level;
      if (d.bytes.size() > 1000 && d.name != std::string("random") && d.name != std::string("code"))
        EXPECT_LT(r.packedTotal, d.bytes.size() / 2) << d.name << " level " << level;
    }
  }
}

TEST(LzRoundtrip, SolidEntriesShareWindowAndTables) {
  for (int level : {1, 3, 5}) {
    Roundtrip solid(level), separate(level);
    std::vector<std::vector<u8>> entries;
    for (int i = 0; i < 12; i++) {
      std::vector<u8> e = i % 3 == 2 ? makeBinary(3000 + 997 * size_t(i), u32(i))
                                     : makeText(2000 + 1500 * size_t(i), 99);  // repeats
      if (i == 5) e.clear();  // an empty entry in the middle
      entries.push_back(e);
    }
    for (size_t i = 0; i < entries.size(); i++) {
      EXPECT_TRUE(solid.entry(entries[i], i > 0)) << "solid entry " << i << " level " << level;
      EXPECT_TRUE(separate.entry(entries[i], false)) << "entry " << i << " level " << level;
    }
    // The fast level finds few of the long matches into earlier entries; the others must.
    size_t bound = level == 1 ? separate.packedTotal : separate.packedTotal * 3 / 4;
    EXPECT_LT(solid.packedTotal, bound) << "level " << level;
  }
}

TEST(LzRoundtrip, LargeEntriesWrapTheWindow) {
  // More than 4 MiB: the window wraps and the encoder's buffer slides; in the solid case the
  // second entry reaches back into the first across the wrap.
  std::vector<u8> big = makeText(5 << 20, 11);
  std::vector<u8> mix = makeBinary(1 << 20, 12);
  std::vector<u8> tail = makeRandom(300000, 13);
  mix.insert(mix.end(), tail.begin(), tail.end());
  mix.insert(mix.end(), big.begin() + 4000000, big.begin() + 4600000);
  for (int level : {1, 3, 4}) {
    Roundtrip r(level);
    EXPECT_TRUE(r.entry(big, false)) << "level " << level;
    EXPECT_TRUE(r.entry(mix, true)) << "level " << level;
  }
}

TEST(LzRoundtrip, NewTablesNextForcesATableHeader) {
  Roundtrip r(3);
  r.encoder.newTablesNext = true;
  EXPECT_TRUE(r.entry(makeText(5000, 5), false));
  EXPECT_FALSE(r.decoder.tablesValid);
  EXPECT_TRUE(r.entry(makeText(5000, 6), true));
  EXPECT_TRUE(r.decoder.tablesValid);
}

TEST(LzRoundtrip, EncoderUsesEverySymbolKind) {
  // Binary records, text and runs in one solid run of several entries, large enough for
  // several blocks: every kind of copy, low-distance repeats, delta headers and blocks
  // that keep the tables in force must all occur (and decode).
  Roundtrip r(5);
  std::vector<u8> a = makeBinary(200000, 21), b = makeText(150000, 22), c = makeRuns(100000, 23);
  std::vector<u8> strided;  // long distances sharing their low 4 bits
  std::vector<u8> block = makeRandom(20, 24);
  for (int i = 0; i < 200; i++) {  // distinct distances 0x1000 + 16 i: low bits all 15
    strided.insert(strided.end(), block.begin(), block.end());
    strided.insert(strided.end(), 0x1000 - 20 + 16 * size_t(i), 0);
  }
  EXPECT_TRUE(r.entry(a, false));
  EXPECT_TRUE(r.entry(b, true));
  for (u32 i = 0; i < 4; i++) EXPECT_TRUE(r.entry(makeText(3000, 30 + i), true));  // alike
  EXPECT_TRUE(r.entry(a, true));
  EXPECT_TRUE(r.entry(c, true));
  EXPECT_TRUE(r.entry(strided, true));
  const LzEncoderStats& s = r.encoder.stats();
  EXPECT_GT(s.literals, 0u);
  EXPECT_GT(s.repeatLast, 0u);
  EXPECT_GT(s.oldDistances, 0u);
  EXPECT_GT(s.shortDistances, 0u);
  EXPECT_GT(s.newDistances, 0u);
  EXPECT_GT(s.lowRepeatCodes, 0u);
  EXPECT_GT(s.tableHeaders, 1u);
  EXPECT_GT(s.deltaHeaders, 0u);
  EXPECT_GT(s.keptTableBlocks, 0u);
}

TEST(LzRoundtrip, AnEntryCodesTheSameAfterOtherEntries) {
  // Packing threads give each entry of a non-solid archive to whichever encoder is free:
  // the bytes must not depend on what an encoder coded before (prices, match tables).
  std::vector<u8> before = makeText(200000, 41), entry = makeCode(150000, 42);
  std::vector<u8> tail = makeBinary(60000, 43);
  entry.insert(entry.end(), tail.begin(), tail.end());
  for (int level = 1; level <= 5; level++) {
    LzEncoder fresh(level), used(level);
    std::vector<u8> a, b, scratch;
    used.encodeEntry(before.data(), before.size(), false, scratch);
    used.encodeEntry(entry.data(), entry.size(), false, scratch);
    fresh.encodeEntry(entry.data(), entry.size(), false, a);
    used.encodeEntry(entry.data(), entry.size(), false, b);
    EXPECT_TRUE(a == b) << "level " << level;
  }
}

TEST(LzSymbols, SlotLookupsMatchTheSlotTables) {
  // The encoder finds slots by arithmetic and small tables; the decoder's tables are the
  // format. Every value of each kind must land in the slot that covers it.
  using namespace lz;
  int slot = 0;
  for (u32 d = 0; d < WindowSize; d++) {
    while (slot + 1 < DistCount && DistSlots.base[slot + 1] <= d) slot++;
    ASSERT_EQ(lzenc::distanceSlot(d), u32(slot)) << d;
  }
  for (u32 v = 0; v < 256; v++) {
    const u32 s = lzenc::lengthSlot(v);
    ASSERT_TRUE(LengthBase[s] <= v && v < LengthBase[s] + (1u << LengthBits[s])) << v;
  }
  for (u32 v = 0; v < 256; v++) {
    const u32 s = lzenc::shortSlot(v);
    ASSERT_TRUE(ShortBase[s] <= v && v < ShortBase[s] + (1u << ShortBits[s])) << v;
  }
}

TEST(HuffmanLengths, LimitedLengthsAreOptimalAndComplete) {
  // Fibonacci weights force a deep tree: the limit must hold with Kraft sum exactly 1.
  std::vector<u32> fib = {1, 1};
  while (fib.size() < 40) fib.push_back(fib[fib.size() - 1] + fib[fib.size() - 2]);
  for (int limit : {15, 7}) {
    std::vector<u8> l = huffmanLengths(fib, limit);
    double kraft = 0;
    for (u8 x : l) {
      ASSERT_GE(x, 1);
      ASSERT_LE(x, limit);
      kraft += 1.0 / double(1u << x);
    }
    EXPECT_DOUBLE_EQ(kraft, 1.0);
  }
  // A single used symbol gets length 1, unused ones 0; codes follow the decoder's order.
  std::vector<u8> one = huffmanLengths({0, 0, 5, 0}, 15);
  EXPECT_EQ(one, (std::vector<u8>{0, 0, 1, 0}));
  std::vector<u16> codes = canonicalCodes({2, 1, 3, 3});
  EXPECT_EQ(codes, (std::vector<u16>{2, 0, 6, 7}));
}

}  // namespace
}  // namespace vuk
