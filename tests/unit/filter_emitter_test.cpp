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
#include "decode/standard_filters.h"
#include "harness/memory_io.h"
#include "pack/filter_emitter.h"
#include "pack/filter_transforms.h"
#include "pack/lz_encoder.h"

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

// Itanium code, assembled: bundles of the common templates (a 5-bit template, then three
// 41-bit slots). Most slots repeat instructions from a small pool, as compiled code does;
// a third of the branch slots are calls (opcode 5) to one of 40 functions, whose target
// the call holds as a distance in bundles: a 20-bit field at bit 13 of the slot and the
// sign at bit 36. `calls` receives (bundle, slot, target bundle) of every call.
struct ItaniumCall {
  u32 bundle, slot, target;
};
// Bundles are 128-bit little-endian values; bit by bit so that 32-bit builds need no
// 128-bit integer type.
u64 bundleBits(const u8* bundle, u32 pos, u32 width) {
  u64 r = 0;
  for (u32 k = 0; k < width; k++) r |= u64(bundle[(pos + k) >> 3] >> ((pos + k) & 7) & 1) << k;
  return r;
}
void orBundleBits(u8* bundle, u32 pos, u32 width, u64 value) {
  for (u32 k = 0; k < width; k++)
    if (value >> k & 1) bundle[(pos + k) >> 3] |= u8(1u << ((pos + k) & 7));
}
u32 slotBits(const u8* bundle, u32 slot, u32 bit, u32 width) {
  return u32(bundleBits(bundle, 5 + 41 * slot + bit, width));
}
Bytes itaniumCode(u32 bundles, std::vector<ItaniumCall>* calls = nullptr) {
  std::mt19937_64 rng(13);
  const u8 templates[] = {0x00, 0x01, 0x08, 0x09, 0x0C, 0x0D, 0x04, 0x10, 0x11,
                          0x12, 0x16, 0x18, 0x19, 0x1C, 0x1D, 0x0A};
  const u64 slotMask = (u64(1) << 41) - 1;
  u64 pool[48], branches[6];
  for (u64& w : pool) w = rng() & slotMask;
  for (u64& w : branches) w = (rng() & slotMask & ~(u64(0xF) << 37)) | (u64(4) << 37);
  u32 functions[40];
  for (u32& f : functions) f = u32(rng() % bundles);
  Bytes b(size_t(bundles) * 16);
  for (u32 i = 0; i < bundles; i++) {
    u8 t = templates[rng() % 16];
    u8* bundle = &b[size_t(i) * 16];
    bundle[0] = t;
    for (u32 slot = 0; slot < 3; slot++) {
      u64 w = pool[rng() % 48];
      if (t >= 0x10 && (ItaniumBranchSlots[t - 0x10] >> slot & 1)) {
        w = branches[rng() % 6];
        if (rng() % 3 == 0) {
          u32 target = functions[rng() % 40];
          i32 distance = i32(target) - i32(i);
          w = (w & ~(u64(0xF) << 37) & ~(u64(0xFFFFF) << 13) & ~(u64(1) << 36)) |
              (u64(5) << 37) | (u64(u32(distance) & 0xFFFFF) << 13) |
              (u64(distance < 0) << 36);
          if (calls) calls->push_back({i, slot, target});
        }
      }
      orBundleBits(bundle, 5 + 41 * slot, 41, w);
    }
  }
  return b;
}

// 16-bit stereo PCM. A periodic signal repeats its sample values, so its differences
// form long matches (delta packs it best); a smooth signal that never repeats (its slope
// drifts at random) leaves the smaller residues after the audio filter's prediction.
Bytes wave(u32 frames, bool periodic = true) {
  std::mt19937 rng(4);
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
  double level = 0, slope = 0;
  for (u32 i = 0; i < frames; i++) {
    if (periodic) {
      put16(b, u32(i32(8000 * std::sin(i * 0.01))));
      put16(b, u32(i32(6000 * std::sin(i * 0.013 + 1))));
    } else {
      slope += double(rng() % 9) - 4 - slope / 64;
      level += slope - level / 4096;
      put16(b, u32(i32(level)));
      put16(b, u32(i32(0.7 * level)));
    }
  }
  return b;
}

// 8-bit mono PCM (unsigned samples): a smooth signal that never repeats.
Bytes wave8(u32 frames) {
  std::mt19937 rng(4);
  Bytes b = {'R', 'I', 'F', 'F'};
  put32(b, 36 + frames);
  for (char c : std::string("WAVEfmt ")) b.push_back(u8(c));
  put32(b, 16);
  put16(b, 1);  // PCM
  put16(b, 1);  // mono
  put32(b, 22050);
  put32(b, 22050);
  put16(b, 1);
  put16(b, 8);
  for (char c : std::string("data")) b.push_back(u8(c));
  put32(b, frames);
  double level = 0, slope = 0;
  for (u32 i = 0; i < frames; i++) {
    slope += (double(rng() % 9) - 4) / 8 - slope / 256;
    level += slope - level / 4096;
    b.push_back(u8(128 + i32(level / 16)));
  }
  return b;
}

// 24-bit BMP. A smooth gradient differs by the same amount from pixel to pixel (delta
// packs it best); vertical stripes of random colours with a little noise are predicted
// from the line above (the RGB filter packs them best).
Bytes bitmap(u32 width, u32 height, bool stripes = false) {
  std::mt19937 rng(6);
  Bytes stripe(width * 3);
  for (u8& v : stripe) v = u8(rng() % 200);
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
    for (u32 x = 0; x < line; x++)
      b.push_back(u8(x >= width * 3 ? 0
                     : stripes   ? stripe[x] + rng() % 3
                                 : x * 7 + y * 3 + (x % 3) * 40));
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
  FilterOptions noDelta;  // nothing to compare the audio filter with
  noDelta.delta = false;
  FilterOptions byteCode;
  byteCode.byteCodeDelta = true;
  struct Case {
    const char* what;
    Bytes data;
    FilterOptions options;
    Bytes code;  // the program every planned filter must use
  } cases[] = {
      {"x86", x86Code(600000), {}, standardFilterCode(FilterE8E9)},
      {"itanium", itaniumCode(40000), {}, standardFilterCode(FilterItanium)},
      {"wave", wave(100000, false), {}, standardFilterCode(FilterAudio)},
      {"wave, periodic", wave(100000), {}, standardFilterCode(FilterDelta)},
      {"wave, 8 bits", wave8(200000), noDelta, standardFilterCode(FilterAudio)},
      {"bitmap", bitmap(300, 700, true), {}, standardFilterCode(FilterRgb)},
      {"bitmap, padded lines", bitmap(301, 500, true), {}, standardFilterCode(FilterRgb)},
      {"bitmap, gradient", bitmap(300, 700), {}, standardFilterCode(FilterDelta)},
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

// The stored form of Itanium code holds absolute bundle numbers in its calls, so calls to
// one function become the same bytes; the reader's native filter restores the distances.
TEST(FilterEmitter, ItaniumCallsBecomeAbsoluteAndComeBack) {
  std::vector<ItaniumCall> calls;
  const u32 bundles = 3000;
  Bytes code = itaniumCode(bundles, &calls);
  ASSERT_GT(calls.size(), 100u);
  for (u32 position : {0u, 0x12340u}) {
    Bytes stored = code;
    itaniumEncode(stored.data(), u32(stored.size()), position);
    for (const ItaniumCall& c : calls) {
      if (c.bundle * 16 + 21 >= stored.size()) continue;  // the filter leaves the tail alone
      EXPECT_EQ(slotBits(&stored[c.bundle * 16], c.slot, 13, 20),
                (c.target + position / 16) & 0xFFFFF) << c.bundle;
    }
    Bytes back = stored;
    itaniumDecode(back.data(), u32(back.size()), position);
    EXPECT_EQ(back, code);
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
struct Codec : MemoryLzDecoding {
  LzEncoder encoder;

  Bytes pack(const Bytes& data, bool solid, const FilterOptions* options) {
    Bytes packed;
    if (options)
      encodeWithFilters(encoder, data.data(), data.size(), solid, packed, *options);
    else
      encoder.encodeEntry(data.data(), data.size(), solid, packed);
    return packed;
  }
};

TEST(FilterEmitter, FilteredEntriesRoundTripAndPay) {
  FilterOptions options;
  struct Case {
    const char* what;
    Bytes data;
    size_t percent;  // the filtered entry's most packed size, in % of the unfiltered one
  } cases[] = {
      {"x86", x86Code(300000), 90},
      // (Only the calls' targets change: the other bits of the bundles are as they were.)
      {"itanium", itaniumCode(20000), 95},
      {"wave", wave(60000, false), 90},
      {"bitmap", bitmap(300, 300, true), 90},
      {"bitmap, padded lines", bitmap(302, 300, true), 90},
      {"records", records(30000), 90},
  };
  Codec filtered, plain;
  for (bool solid : {false, true}) {
    for (const Case& c : cases) {
      Bytes packed = filtered.pack(c.data, solid, &options);
      Bytes unfiltered = plain.pack(c.data, solid, nullptr);
      ASSERT_EQ(filtered.run(packed, c.data.size(), solid), c.data) << c.what << solid;
      ASSERT_EQ(plain.run(unfiltered, c.data.size(), solid), c.data) << c.what << solid;
      // (The solid pass repeats the data, which both then take as one long match.)
      if (!solid) EXPECT_LT(packed.size() * 100, unfiltered.size() * c.percent) << c.what;
    }
  }
  EXPECT_GT(filtered.encoder.stats().filters, 8u);
}

}  // namespace
}  // namespace vuk
