// Filter choice on typical data (x86 code, WAV, BMP, records, text) and the round trip of
// a plan through the reader's schedule: records announced where the encoder would write
// them, blocks filtered back to the original bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "decode/filter_schedule.h"
#include "decode/lz_decoder.h"
#include "pack/filter_emitter.h"
#include "pack/lz_encoder.h"
#include "support/memory_io.h"

namespace vuk {
namespace {

using Bytes = std::vector<u8>;

void put16(Bytes& b, u32 v) {
  b.push_back(u8(v));
  b.push_back(u8(v >> 8));
}
void put32(Bytes& b, u32 v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

Bytes x86Code(size_t n) {
  std::mt19937 rng(11);
  Bytes b;
  u32 functions[40];
  for (u32& f : functions) f = rng() % u32(n);
  while (b.size() < n) {
    u32 k = rng() % 10;
    if (k < 2) {
      u32 target = functions[rng() % 40];
      b.push_back(k == 0 ? 0xE8 : 0xE9);
      put32(b, target - u32(b.size() + 4));
    } else {
      b.push_back(u8(rng() % 7 == 0 ? 0x89 : rng()));
    }
  }
  b.resize(n);
  return b;
}

Bytes wave(u32 frames) {
  Bytes b = {'R', 'I', 'F', 'F'};
  put32(b, 36 + frames * 4);
  for (char c : std::string("WAVEfmt ")) b.push_back(u8(c));
  put32(b, 16);
  put16(b, 1);  // PCM
  put16(b, 2);  // stereo
  put32(b, 44100);
  put32(b, 44100 * 4);
  put16(b, 4);
  put16(b, 16);
  for (char c : std::string("data")) b.push_back(u8(c));
  put32(b, frames * 4);
  for (u32 i = 0; i < frames; i++) {
    put16(b, u32(i32(8000 * std::sin(i * 0.01))));
    put16(b, u32(i32(6000 * std::sin(i * 0.013 + 1))));
  }
  return b;
}

Bytes bitmap(u32 width, u32 height) {
  u32 line = (width * 3 + 3) & ~3u;
  Bytes b = {'B', 'M'};
  put32(b, 54 + line * height);
  put32(b, 0);
  put32(b, 54);
  put32(b, 40);
  put32(b, width);
  put32(b, height);
  put16(b, 1);
  put16(b, 24);
  put32(b, 0);
  for (int i = 0; i < 5; i++) put32(b, 0);
  for (u32 y = 0; y < height; y++)
    for (u32 x = 0; x < line; x++) b.push_back(u8(x < width * 3 ? (x * 7 + y * 3 + (x % 3) * 40) : 0));
  return b;
}

// Measurements: a time stamp, a slowly drifting level and a noisy reading per record.
Bytes records(u32 count) {
  std::mt19937 rng(8);
  Bytes b;
  u32 time = 100000, level = 3000;
  for (u32 i = 0; i < count; i++) {
    time += 50 + rng() % 20;
    level += rng() % 9 - 4;
    put32(b, time);
    put16(b, level);
    put16(b, level / 2 + rng() % 16);
  }
  return b;
}

Bytes text(size_t n) {
  const char* words[] = {"The ", "Quick ", "brown ", "Fox ", "jumps ", "over ", "the ",
                         "Lazy ", "dog. ", "And ", "then ", "Some\n"};
  std::mt19937 rng(5);
  Bytes b;
  while (b.size() < n) {
    const char* w = words[rng() % 12];
    b.insert(b.end(), w, w + std::strlen(w));
  }
  b.resize(n);
  return b;
}

// Feeds a plan through the reader's schedule as the decoder would see it, writing out in
// pieces on the way.
Bytes replay(const FilterPlan& plan) {
  Bytes window(lz::WindowSize);
  FilterSchedule fs;
  FilterRecordWriter writer;
  MemoryIo io;
  DecoderIo hooks = io.hooks();
  u32 windowPos = 0, writeBorder = 0;
  u64 written = 0;
  size_t next = 0;
  for (size_t p = 0; p < plan.data.size(); p++) {
    while (next < plan.filters.size() && plan.filters[next].position == p) {
      Bytes record = filterRecordAt(writer, plan.filters[next++], p);
      size_t at = 0;
      auto byte = [&](bool, bool) -> int { return at < record.size() ? record[at++] : -1; };
      EXPECT_TRUE(fs.readFilterRecord(byte, windowPos, writeBorder));
    }
    window[windowPos++] = plan.data[p];
    if (p % 50000 == 0) fs.writeOut(window.data(), windowPos, writeBorder, written, ~u64(0), hooks);
  }
  fs.writeOut(window.data(), windowPos, writeBorder, written, ~u64(0), hooks);
  return io.output;
}

TEST(FilterEmitter, ChoosesTheFilterForTheDataAndRoundTrips) {
  FilterOptions withText;
  withText.text = true;
  FilterOptions byteCode;
  byteCode.byteCodeDelta = true;
  struct Case {
    const char* what;
    Bytes data;
    FilterOptions options;
    Bytes code;  // the program every planned filter must use
  } cases[] = {
      {"x86", x86Code(600000), {}, standardFilterCode(FilterE8E9)},
      {"wave", wave(100000), {}, standardFilterCode(FilterAudio)},
      {"bitmap", bitmap(300, 700), {}, standardFilterCode(FilterRgb)},
      {"records", records(60000), {}, standardFilterCode(FilterDelta)},
      {"records, byte code", records(20000), byteCode, deltaProgramCode()},
      {"text", text(300000), withText, standardFilterCode(FilterText)},
  };
  for (const Case& c : cases) {
    FilterPlan plan = planFilters(c.data.data(), c.data.size(), c.options);
    ASSERT_FALSE(plan.filters.empty()) << c.what;
    for (const PlannedFilter& f : plan.filters) EXPECT_EQ(f.use.code, c.code) << c.what;
    EXPECT_EQ(replay(plan), c.data) << c.what;
  }
}

TEST(FilterEmitter, LeavesOtherDataAlone) {
  std::mt19937 rng(9);
  Bytes noise(200000);
  for (u8& b : noise) b = u8(rng());
  Bytes plain = text(200000);  // text filter off by default
  for (const Bytes* d : {&noise, &plain}) {
    FilterPlan plan = planFilters(d->data(), d->size());
    EXPECT_TRUE(plan.filters.empty());
    EXPECT_EQ(plan.data, *d);
  }
}

// Whole entries: the LZ encoder announces the planned filters, the LZ decoder applies them.
struct Codec {
  LzEncoder encoder;
  MemoryIo io;
  LzDecoder decoder{io.hooks()};
  Codec() { decoder.allocateWindow(); }

  Bytes pack(const Bytes& data, bool solid, const FilterOptions* options) {
    Bytes packed;
    if (options)
      encodeWithFilters(encoder, data.data(), data.size(), solid, packed, *options);
    else
      encoder.encodeEntry(data.data(), data.size(), solid, packed);
    return packed;
  }
  Bytes unpack(const Bytes& packed, size_t size, bool solid) {
    io.setInput(packed);
    io.output.clear();
    decoder.destSize = size;
    decoder.decodeEntry(29, solid);
    return io.output;
  }
};

TEST(FilterEmitter, FilteredEntriesRoundTripAndPay) {
  FilterOptions options;
  struct Case {
    const char* what;
    Bytes data;
  } cases[] = {
      {"x86", x86Code(300000)},
      {"wave", wave(60000)},
      {"bitmap", bitmap(300, 300)},
      {"records", records(30000)},
  };
  Codec filtered, plain;
  for (bool solid : {false, true}) {
    for (const Case& c : cases) {
      Bytes packed = filtered.pack(c.data, solid, &options);
      Bytes unfiltered = plain.pack(c.data, solid, nullptr);
      ASSERT_EQ(filtered.unpack(packed, c.data.size(), solid), c.data) << c.what << solid;
      ASSERT_EQ(plain.unpack(unfiltered, c.data.size(), solid), c.data) << c.what << solid;
      // (The solid pass repeats the data, which both then take as one long match.)
      if (!solid) EXPECT_LT(packed.size() * 10, unfiltered.size() * 9) << c.what;
    }
  }
  EXPECT_GT(filtered.encoder.stats().filters, 8u);
}

}  // namespace
}  // namespace vuk
