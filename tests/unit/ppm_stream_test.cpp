// PPM blocks inside version-29 streams, through the encoder and the LZ decoder: whole
// entries, solid runs, escape sequences (literal escape, runs, matches), switches between
// LZ and PPM blocks inside one entry, and copies near unwritten window bytes.
#include <gtest/gtest.h>

#include <vector>

#include "decode/lz_decoder.h"
#include "decode/ppm_format.h"
#include "harness/memory_io.h"
#include "harness/ppm_samples.h"
#include "harness/random_bytes.h"
#include "pack/lz_encoder.h"
#include "pack/ppm_encoder.h"
#include "unit/lz_stream_builder.h"

namespace vuk {
namespace {

using Decoder = MemoryLzDecoding;

std::vector<u8> randomBytes(size_t n, u32 seed) { return xorshiftBytes(n, seed); }

// Text, code, noise, long runs, long repeats and every byte value (so the escape character
// occurs as data too).
std::vector<u8> awkwardSample() {
  std::vector<u8> d = test::sampleText(60000);
  std::vector<u8> bin = test::sampleBinary(30000);
  d.insert(d.end(), bin.begin(), bin.end());
  std::vector<u8> noise = randomBytes(5000, 3);
  d.insert(d.end(), noise.begin(), noise.end());
  d.insert(d.end(), 1000, 'x');   // runs of 259 and a tail
  d.insert(d.end(), 40, 'y');
  d.insert(d.end(), d.begin() + 1000, d.begin() + 1900);  // a repeat of 900 bytes
  for (int round = 0; round < 3; round++)
    for (int c = 0; c < 256; c++) d.push_back(u8(c));
  return d;
}

TEST(PpmStream, EntriesRoundTripAcrossOrdersAndMemory) {
  std::vector<u8> data = awkwardSample();
  const PpmEncoderOptions options[] = {
      {2, 1, true}, {6, 16, true}, {6, 1, false}, {16, 4, true}, {19, 2, true}, {64, 8, true}};
  for (const PpmEncoderOptions& o : options) {
    PpmEncoder enc(o);
    std::vector<u8> packed;
    enc.encodeEntry(data.data(), data.size(), false, packed);
    Decoder dec;
    EXPECT_EQ(dec.run(packed, data.size(), false), data) << "order " << o.order;
  }
}

TEST(PpmStream, EscapeCharacterInTheData) {
  // Every byte occurs, the rarest is 2 (the default escape), so it must be coded as
  // escape + literal code; a non-default escape travels in the header.
  std::vector<u8> data;
  for (int i = 0; i < 3000; i++) data.push_back(u8(i * 7 % 251 + (i % 3 == 0 ? 3 : 0)));
  data.push_back(2);
  for (bool forceOther : {false, true}) {
    std::vector<u8> d = data;
    if (forceOther) d.insert(d.end(), 50, 2);
    PpmEncoder enc;
    std::vector<u8> packed;
    enc.encodeEntry(d.data(), d.size(), false, packed);
    Decoder dec;
    EXPECT_EQ(dec.run(packed, d.size(), false), d);
  }
}

TEST(PpmStream, SolidEntriesContinueModelAndEscape) {
  std::vector<u8> a = test::sampleText(40000);
  std::vector<u8> b(a.begin() + 5000, a.begin() + 25000);
  std::vector<u8> c = randomBytes(3000, 9);
  PpmEncoder enc({8, 2, true});
  Decoder dec;
  std::vector<u8> pa, pb, pc, pd;
  enc.encodeEntry(a.data(), a.size(), false, pa);
  enc.encodeEntry(b.data(), b.size(), true, pb);
  enc.encodeEntry(c.data(), c.size(), true, pc);
  enc.encodeEntry(a.data(), a.size(), false, pd);
  EXPECT_EQ(dec.run(pa, a.size(), false), a);
  EXPECT_EQ(dec.run(pb, b.size(), true), b);
  EXPECT_EQ(dec.run(pc, c.size(), true), c);
  EXPECT_EQ(dec.run(pd, a.size(), false), a);
  // The continued model pays: the second entry costs far less than alone.
  std::vector<u8> alone;
  PpmEncoder({8, 2, true}).encodeEntry(b.data(), b.size(), false, alone);
  EXPECT_LT(pb.size() * 3, alone.size());
}

TEST(PpmStream, SwitchesBetweenLzAndPpmInOneEntry) {
  std::vector<u8> text = test::sampleText(20000);
  LzStreamBuilder s;
  PpmEncoder enc({6, 1, true});
  enc.beginEntry(false);
  // LZ block: literals and a copy.
  s.tables();
  for (int i = 0; i < 300; i++) s.literal(text[size_t(i)]);
  s.newDistance(40, 120);
  // LZ to PPM: end of block with new tables, aligned PPM header.
  s.w.putBits(lz::SymEndOfBlock, 9);
  s.w.putBits(1, 1);
  s.w.alignToByte();
  auto ppmBlock = [&](size_t from, size_t to, bool newModel) {
    std::vector<u8> bytes;
    size_t begin = s.expect.size();
    s.expect.insert(s.expect.end(), text.begin() + long(from), text.begin() + long(to));
    enc.startBlock(bytes, newModel, enc.chooseEscape(text.data() + from, to - from));
    enc.encodeBytes(s.expect.data(), begin, s.expect.size());
    enc.endBlock(ppm::CodeNewTables);
    for (u8 b : bytes) s.w.putByte(b);
  };
  ppmBlock(1000, 9000, true);
  // PPM to LZ: escape code 0, then LZ tables; a copy reaching into the PPM bytes.
  s.tables();
  s.newDistance(100, 5000);
  s.literal('!');
  s.w.putBits(lz::SymEndOfBlock, 9);
  s.w.putBits(1, 1);
  s.w.alignToByte();
  ppmBlock(9000, 15000, false);  // the model continues
  s.tables(true);
  s.literal('.');
  s.endEntry(false);
  std::vector<u8> packed = s.takeEntry();
  Decoder dec;
  EXPECT_EQ(dec.run(packed, s.expect.size(), false), s.expect);
}

TEST(PpmStream, SolidPpmEntryAfterAnLzEntry) {
  // The LZ entry ends asking for new tables, so the solid PPM entry starts with its block
  // header; its model is new (the first PPM block), the escape character the reset one.
  std::vector<u8> a = test::sampleText(30000), b = test::sampleBinary(20000);
  LzEncoder lz;
  lz.newTablesNext = true;
  PpmEncoder ppmEnc;
  std::vector<u8> pa, pb;
  lz.encodeEntry(a.data(), a.size(), false, pa);
  ppmEnc.encodeEntry(b.data(), b.size(), true, pb);
  Decoder dec;
  EXPECT_EQ(dec.run(pa, a.size(), false), a);
  EXPECT_EQ(dec.run(pb, b.size(), true), b);
}

TEST(PpmStream, LongCopiesNeverOverrunUnwrittenBytes) {
  // 964 literals, then 287-byte matches: the match that starts when 4,194,304 - 964 -
  // 287 * 14610 = 270 bytes are left before the oldest unwritten window byte would, with
  // the LZ margin of 260, overwrite 17 of them before they are written out.
  std::vector<u8> expect = randomBytes(964, 5);
  for (u8& b : expect) b |= 1;  // keeps 0 free for the escape character
  PpmEncoder enc({4, 1, true});
  std::vector<u8> packed;
  enc.beginEntry(false);
  enc.startBlock(packed, true, 0);
  for (u8 b : expect) enc.putSymbol(b);
  const u32 distance = 700;
  for (int k = 0; k < 14620; k++) {
    enc.putSymbol(0);
    enc.putSymbol(ppm::CodeMatch);
    u32 d = distance - ppm::MatchMinDistance;
    enc.putSymbol(int(d >> 16));
    enc.putSymbol(int(d >> 8) & 0xFF);
    enc.putSymbol(int(d & 0xFF));
    enc.putSymbol(int(ppm::MatchMaxLength - ppm::MatchMinLength));
    for (u32 i = 0; i < ppm::MatchMaxLength; i++) expect.push_back(expect[expect.size() - distance]);
  }
  enc.endBlock(ppm::CodeEndOfEntry);
  Decoder dec;
  std::vector<u8> out = dec.run(packed, expect.size(), false);
  ASSERT_EQ(out.size(), expect.size());
  EXPECT_TRUE(out == expect);
}

TEST(PpmStream, BrokenBlocksEndTheEntry) {
  // Order 1 in the header, a header continuing no model, and a block cut short.
  struct Case {
    std::vector<u8> packed;
  } cases[] = {{{u8(ppm::FlagPpm | ppm::FlagNewModel), 0, 1, 2, 3, 4}}, {{ppm::FlagPpm, 1, 2, 3, 4}}};
  for (const Case& k : cases) {
    Decoder dec;
    EXPECT_TRUE(dec.run(k.packed, 100, false).empty());
  }
  std::vector<u8> text = test::sampleText(50000);
  std::vector<u8> packed;
  PpmEncoder().encodeEntry(text.data(), text.size(), false, packed);
  packed.resize(packed.size() / 2);
  Decoder dec;
  std::vector<u8> out = dec.run(packed, text.size(), false);
  EXPECT_LE(out.size(), text.size());
}

}  // namespace
}  // namespace vuk
