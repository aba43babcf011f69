// Entries that mix LZ and PPM blocks, through BlockMixer and the LZ decoder: the choice per
// segment and the switches both ways, solid chains whose entries change kind (LZ copies
// that reach bytes a PPM block produced), and filters announced inside PPM blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "decode/lz_decoder.h"
#include "harness/memory_io.h"
#include "harness/ppm_samples.h"
#include "harness/random_bytes.h"
#include "pack/block_mixer.h"

namespace vuk {
namespace {

using Bytes = std::vector<u8>;

using Decoder = MemoryLzDecoding;

Bytes noise(size_t n, u32 seed) { return xorshiftBytes(n, seed); }

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A 16-bit stereo PCM WAV of two tones.
Bytes wave(u32 frames) {
  Bytes b;
  auto put = [&](u32 v, int bytes) {
    for (int i = 0; i < bytes; i++) b.push_back(u8(v >> (8 * i)));
  };
  for (char c : std::string("RIFF")) b.push_back(u8(c));
  put(36 + frames * 4, 4);
  for (char c : std::string("WAVEfmt ")) b.push_back(u8(c));
  put(16, 4), put(1, 2), put(2, 2), put(44100, 4), put(44100 * 4, 4), put(4, 2), put(16, 2);
  for (char c : std::string("data")) b.push_back(u8(c));
  put(frames * 4, 4);
  for (u32 i = 0; i < frames; i++) {
    put(u32(i32(8000 * std::sin(i / 9.0))), 2);
    put(u32(i32(5000 * std::sin(i / 23.0))), 2);
  }
  return b;
}

BlockMixerOptions mixOptions(BlockChoice choice, size_t segment = 1 << 20) {
  BlockMixerOptions o;
  o.lzLevel = 3;
  o.ppm = {6, 2, true};
  o.choice = choice;
  o.segmentSize = segment;
  return o;
}

size_t packedSize(const Bytes& data, BlockChoice choice, size_t segment) {
  BlockMixer m(mixOptions(choice, segment));
  Bytes out;
  m.encodeEntry(data.data(), data.size(), false, out);
  return out.size();
}

TEST(BlockMixer, EachSegmentTakesTheSmallerKind) {
  // Text (the model wins) and stretches of noise (the model expands them, LZ stores them
  // as literals), in 16 KiB segments, so the entry switches kinds several times.
  Bytes text = test::sampleText(120000);
  Bytes data = concat({Bytes(text.begin(), text.begin() + 60000), noise(40000, 3),
                       Bytes(text.begin() + 60000, text.end()), noise(40000, 8)});
  const size_t segment = 16 * 1024;

  BlockMixer m(mixOptions(BlockChoice::Smaller, segment));
  Bytes packed;
  m.encodeEntry(data.data(), data.size(), false, packed);
  EXPECT_GT(m.stats().lzSegments, 0u);
  EXPECT_GT(m.stats().ppmSegments, 0u);
  EXPECT_GE(m.stats().switches, 3u);
  Decoder dec;
  EXPECT_TRUE(dec.run(packed, data.size(), false) == data);

  // The mix beats both single kinds, each of which round-trips too.
  for (BlockChoice only : {BlockChoice::LzOnly, BlockChoice::PpmOnly}) {
    BlockMixer single(mixOptions(only, segment));
    Bytes p;
    single.encodeEntry(data.data(), data.size(), false, p);
    EXPECT_LT(packed.size(), p.size());
    Decoder d;
    EXPECT_TRUE(d.run(p, data.size(), false) == data);
  }
}

TEST(BlockMixer, SolidChainsChangeKindBetweenEntries) {
  // Each entry with the kind given; the decoder sees the chain with the solid flags the
  // writer used. A non-solid entry in the middle starts the window and the model afresh.
  Bytes text = test::sampleText(90000), bin = test::sampleBinary(60000), rnd = noise(20000, 5);
  struct Step {
    BlockChoice choice;
    bool solid;
    Bytes data;
  } steps[] = {
      {BlockChoice::PpmOnly, false, concat({text, rnd})},
      {BlockChoice::LzOnly, true, rnd},  // copies reach into the PPM entry's bytes
      {BlockChoice::PpmOnly, true, Bytes(text.begin() + 100, text.begin() + 30000)},
      {BlockChoice::Smaller, true, concat({bin, text})},
      {BlockChoice::LzOnly, false, bin},
      {BlockChoice::PpmOnly, true, text},  // a new model: the last one began before a reset
      {BlockChoice::LzOnly, true, Bytes(text.begin(), text.begin() + 5000)},
  };
  BlockMixer m(mixOptions(BlockChoice::Smaller, 16 * 1024));
  Decoder dec;
  size_t k = 0;
  for (const Step& s : steps) {
    m.options().choice = s.choice;
    Bytes packed;
    m.encodeEntry(s.data.data(), s.data.size(), s.solid, packed);
    EXPECT_TRUE(dec.run(packed, s.data.size(), s.solid) == s.data) << "entry " << k;
    if (k == 1) EXPECT_LT(packed.size(), 500u);  // noise it could copy, not code
    k++;
  }
}

TEST(BlockMixer, ClearSegmentsSkipTheTrialAndThreadsChangeNothing) {
  // Text goes to the model and noise is tried both ways; the trials run side by side
  // with two threads, and the bytes are the same as with one.
  Bytes text = test::sampleText(200000), bin = test::sampleBinary(150000);
  EXPECT_EQ(guessSegment(text.data(), text.size()), SegmentGuess::Ppm);
  EXPECT_EQ(guessSegment(bin.data(), bin.size()), SegmentGuess::Lz);
  Bytes rnd = noise(30000, 9);
  EXPECT_EQ(guessSegment(rnd.data(), rnd.size()), SegmentGuess::Unclear);

  Bytes data = concat({text, noise(40000, 4), bin, Bytes(text.begin(), text.begin() + 50000), noise(30000, 6)});
  Bytes packed[2];
  for (int threads : {1, 2}) {
    BlockMixerOptions o = mixOptions(BlockChoice::Smaller, 32 * 1024);
    o.threads = threads;
    BlockMixer m(o);
    m.encodeEntry(data.data(), data.size(), false, packed[threads - 1]);
    EXPECT_GT(m.stats().trials, 0u);
    EXPECT_LT(m.stats().trials, (data.size() + o.segmentSize - 1) / o.segmentSize / 2);
    Decoder dec;
    EXPECT_TRUE(dec.run(packed[threads - 1], data.size(), false) == data) << threads;
  }
  EXPECT_TRUE(packed[0] == packed[1]);
}

TEST(BlockMixer, PpmBlocksAnnounceFilters) {
  // Machine code (x86 calls) and a WAV coded by the model: with filters the entries shrink
  // and still come back exactly. The second entry's records name the filters the first
  // one stored, across the kinds of block that announced them.
  Bytes code = test::sampleBinary(300000), audio = wave(40000);
  for (const Bytes* data : {&code, &audio}) {
    BlockMixerOptions with = mixOptions(BlockChoice::PpmOnly), without = with;
    without.filters.x86 = without.filters.audio = without.filters.delta = without.filters.rgb = false;
    Bytes a, b;
    BlockMixer(with).encodeEntry(data->data(), data->size(), false, a);
    BlockMixer(without).encodeEntry(data->data(), data->size(), false, b);
    EXPECT_LT(a.size(), b.size());
    Decoder dec;
    EXPECT_TRUE(dec.run(a, data->size(), false) == *data);
  }

  BlockMixer m(mixOptions(BlockChoice::LzOnly));
  Decoder dec;
  const BlockChoice order[] = {BlockChoice::LzOnly, BlockChoice::PpmOnly, BlockChoice::Smaller,
                               BlockChoice::PpmOnly};
  bool solid = false;
  for (BlockChoice c : order) {
    m.options().choice = c;
    m.options().segmentSize = 64 * 1024;
    Bytes packed;
    m.encodeEntry(code.data(), code.size(), solid, packed);
    EXPECT_TRUE(dec.run(packed, code.size(), solid) == code);
    solid = true;
  }
}

}  // namespace
}  // namespace vuk
