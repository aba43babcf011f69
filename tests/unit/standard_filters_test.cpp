// Native standard filters: the documented examples, round trips with the writer's forward
// transforms, recognition of the standard programs, and hostile parameters.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "decode/filter_vm.h"
#include "decode/standard_filters.h"
#include "harness/random_bytes.h"
#include "pack/filter_programs.h"
#include "pack/filter_transforms.h"

namespace vuk {
namespace {

using Bytes = std::vector<u8>;

Bytes randomBytes(size_t n, u32 seed) { return mtBytes(n, seed); }

// Code-like bytes: many E8/E9 with small relative targets, some far ones.
Bytes x86Like(size_t n, u32 seed) {
  // A seeded generator makes each seed reproduce the same buffer; kinds 0 and 1 of 8 make about a
  // quarter of the items a call or jump with a four-byte operand.
  std::mt19937 rng(seed);
  Bytes b;
  while (b.size() < n) {
    u32 kind = rng() % 8;
    if (kind < 2) {
      b.push_back(kind == 0 ? 0xE8 : 0xE9);
      // rng() % 0x20000 spans 0..0x1FFFF, and subtracting 0x10000 centres it on zero, so most
      // operands lie in [-65536, 65535].
      i32 rel = static_cast<i32>(rng() % 0x20000) - 0x10000;
      if (rng() % 5 == 0) rel = static_cast<i32>(rng());  // anything at all
      // The operand is stored low byte first, as a little-endian rel32.
      for (int k = 0; k < 4; k++) b.push_back(static_cast<u8>(static_cast<u32>(rel) >> (8 * k)));
    } else {
      b.push_back(static_cast<u8>(rng()));
    }
  }
  // The last opcode may push up to four operand bytes past n, so truncation can leave an opcode
  // whose operand runs off the end of the block.
  b.resize(n);
  return b;
}

TEST(StandardFilters, E8DocumentedExample) {
  // A call at offset 0 whose stored operand is 0xFFFFFFFF decodes to 0x00FFFFFF: only the high
  // byte changes.
  Bytes b = {0xE8, 0xFF, 0xFF, 0xFF, 0xFF};
  e8Decode(b.data(), 5, 0, false);
  EXPECT_EQ(b, (Bytes{0xE8, 0xFF, 0xFF, 0xFF, 0x00}));
}

TEST(StandardFilters, E8AndE9RoundTrip) {
  // The positions lie on both sides of 0x1000000 and one far above it, so the offset handed to
  // encode and decode varies widely.
  const u32 positions[] = {0, 1000, 0xFFFFF0, 0x1000000, 0x40000000};
  for (bool e9 : {false, true}) {
    for (u32 position : positions) {
      // Adding the bool gives the E8 and E8E9 runs different data at the same position.
      Bytes original = x86Like(0x20000, position + e9);
      Bytes b = original;
      e8Encode(b.data(), static_cast<u32>(b.size()), position, e9);
      // This guards against an encoder that does nothing, which would let the round trip pass
      // trivially.
      EXPECT_NE(b, original);
      e8Decode(b.data(), static_cast<u32>(b.size()), position, e9);
      EXPECT_EQ(b, original) << "position " << position << " e9 " << e9;
    }
  }
  // The plain variant leaves E9 operands alone; oversized blocks are not touched.
  Bytes jump = {0xE9, 0x10, 0, 0, 0, 0x90};
  e8Decode(jump.data(), 6, 0, false);
  EXPECT_EQ(jump[1], 0x10);
  // A block of exactly E8MaxBlock bytes already counts as oversized: every byte is 0xE8, yet none
  // may change.
  Bytes big(E8MaxBlock, 0xE8);
  e8Decode(big.data(), E8MaxBlock, 0, true);
  EXPECT_EQ(big, Bytes(E8MaxBlock, 0xE8));
}

TEST(StandardFilters, ItaniumBranchFieldAndRoundTrip) {
  // Template 0x10 allows a branch in slot 2 only; its opcode field (bit 124) is 5.
  Bytes bundle(48, 0);
  u8* b = bundle.data() + 16;  // the second bundle: number 1 past the position's own
  b[0] = 0x10;
  // This writes `width` bits at `bit` through a four-byte window, so bit % 8 + width must not
  // exceed 32; for bit 100 and width 20 the window is bytes 12..15, still inside the 16-byte
  // bundle.
  auto putField = [&](u32 bit, u32 value, u32 width) {
    u32 w;
    std::memcpy(&w, b + bit / 8, 4);
    u32 mask = ((1u << width) - 1) << (bit % 8);
    w = (w & ~mask) | ((value << (bit % 8)) & mask);
    std::memcpy(b + bit / 8, &w, 4);
  };
  putField(124, 5, 4);
  putField(100, 0x12345, 20);
  itaniumDecode(bundle.data(), 48, 16 * 7);  // position / 16 = 7, so bundle 1 is 8
  u32 w;
  std::memcpy(&w, b + 100 / 8, 4);
  // The 20-bit field at bit 100 must read back 0x12345 - 8 = 0x1233D.
  EXPECT_EQ((w >> 4) & 0xFFFFF, 0x12345u - 8);

  Bytes original = randomBytes(4096, 3);
  // The first byte of every bundle cycles through 0x10..0x1F, so many templates are tried over
  // random slots.
  for (size_t i = 0; i < original.size(); i += 16) original[i] = 0x10 + (i / 16) % 16;
  Bytes x = original;
  itaniumEncode(x.data(), 4096, 4096);
  EXPECT_NE(x, original);
  itaniumDecode(x.data(), 4096, 4096);
  EXPECT_EQ(x, original);
}

TEST(StandardFilters, DeltaRgbAudioRoundTrip) {
  Bytes data = randomBytes(3000, 4);
  // Each byte is the previous one plus 0..6, wrapping at 256, so neighbours correlate the way
  // delta and audio data do.
  for (u32 i = 1; i < data.size(); i++) data[i] = static_cast<u8>(data[i - 1] + data[i] % 7);
  const u32 n = static_cast<u32>(data.size());
  // Seven channels do not divide 3000 (7 * 428 + 4), so the channels end at unequal lengths.
  for (u32 channels : {1u, 2u, 3u, 4u, 7u}) {
    Bytes stored = deltaEncode(data.data(), n, channels), out(n);
    deltaDecode(stored.data(), out.data(), n, channels);
    EXPECT_EQ(out, data) << "delta " << channels;
    stored = audioEncode(data.data(), n, channels);
    audioDecode(stored.data(), out.data(), n, channels);
    EXPECT_EQ(out, data) << "audio " << channels;
  }
  for (u32 stride : {30u, 300u, 999u}) {
    for (u32 red : {0u, 1u, 2u}) {
      // The width passed is stride + 3, giving 33, 303 and 1002 bytes per row, each tried with
      // every red position 0..2.
      Bytes stored = rgbEncode(data.data(), n, stride + 3, red), out(n);
      rgbDecode(stored.data(), out.data(), n, stride + 3, red);
      EXPECT_EQ(out, data) << "rgb " << stride << " " << red;
    }
  }
}

// The audio predictor written out plainly, adapting when (n - phase) is a multiple of 32.
Bytes audioReference(const Bytes& src, u32 phase) {
  Bytes dst(src.size());
  int prevByte = 0, prevDelta = 0, d1 = 0, d2 = 0, d3 = 0, k1 = 0, k2 = 0, k3 = 0;
  long err[7] = {};
  for (size_t n = 0; n < src.size(); n++) {
    d3 = d2;
    d2 = prevDelta - d1;
    d1 = prevDelta;
    // 8u makes the whole sum unsigned, so the shift is logical; with all k at zero the prediction
    // is just prevByte.
    int predicted = static_cast<int>(
        ((8u * prevByte + k1 * d1 + k2 * d2 + k3 * d3) >> 3) & 0xFF);
    int cur = src[n];
    int v = predicted - cur;
    dst[n] = static_cast<u8>(v);
    // prevDelta keeps the change between this output byte and the last as a signed 8-bit value.
    prevDelta = static_cast<signed char>(v - prevByte);
    prevByte = v;
    // The residual times 8 is cut to a signed byte before it is scored against the seven candidate
    // adjustments.
    int d = static_cast<signed char>(cur << 3);
    int cand[7] = {d, d - d1, d + d1, d - d2, d + d2, d - d3, d + d3};
    for (int e = 0; e < 7; e++) err[e] += cand[e] < 0 ? -cand[e] : cand[e];
    // Only at n % 32 == phase is the smallest error chosen and every sum reset; the strict < keeps
    // the lower index on ties, so candidate 0 (no change) wins them.
    if (n % 32 == phase) {
      int best = 0;
      for (int e = 1; e < 7; e++)
        if (err[e] < err[best]) best = e;
      for (long& e : err) e = 0;
      int* k[3] = {&k1, &k2, &k3};
      if (best > 0) {
        // Candidates 1-2 adjust k1, 3-4 k2 and 5-6 k3; odd ones decrement and even ones increment,
        // so each coefficient stays in [-17, 16].
        int& kk = *k[(best - 1) / 2];
        if (best % 2 == 1 && kk >= -16) kk--;
        if (best % 2 == 0 && kk < 16) kk++;
      }
    }
  }
  return dst;
}

TEST(StandardFilters, AudioAdaptsAfterTheFirstOfEveryThirtyTwoBytes) {
  Bytes src = randomBytes(400, 5);
  // Residuals of 0..8 keep the errors small, so coefficients actually move.
  for (u8& b : src) b = static_cast<u8>(b % 9);  // small residuals, so coefficients move
  Bytes out(src.size());
  audioDecode(src.data(), out.data(), static_cast<u32>(src.size()), 1);
  EXPECT_EQ(out, audioReference(src, 0));
  // Phases 31 and 1 must give other output, which shows the adaptation point matters.
  EXPECT_NE(out, audioReference(src, 31));
  EXPECT_NE(out, audioReference(src, 1));
}

TEST(StandardFilters, TextDocumentedExampleAndRoundTrip) {
  // 0x02 0x02 yields a literal 0x02 and 0x02 0x61 yields 0x41, so five input bytes become three.
  Bytes src = {0x41, 0x02, 0x02, 0x02, 0x61}, out(5);
  u32 n = textDecode(src.data(), 5, out.data());
  out.resize(n);
  EXPECT_EQ(out, (Bytes{0x41, 0x02, 0x41}));

  // Raw 0x02 bytes and mixed case in the sample make the encoder escape both.
  const char text[] = "The Quick\x02 Brown Fox. ABC xyz\x02";
  Bytes data(text, text + sizeof text - 1);
  Bytes stored = textEncode(data.data(), static_cast<u32>(data.size()));
  Bytes back(stored.size());
  back.resize(textDecode(stored.data(), static_cast<u32>(stored.size()), back.data()));
  EXPECT_EQ(back, data);
}

TEST(StandardFilters, StandardProgramsAreRecognisedAndRunNatively) {
  const StandardFilterType types[] = {FilterE8, FilterE8E9, FilterItanium, FilterDelta,
                                      FilterRgb, FilterAudio, FilterText};
  FilterVm vm;
  vm.init();
  for (StandardFilterType type : types) {
    Bytes code = standardFilterCode(type);
    ASSERT_FALSE(code.empty()) << type;
    FilterProgram p;
    vm.prepareProgram(code.data(), static_cast<u32>(code.size()), p);
    // A recognised program becomes two commands, the first an OpStandard that names its type.
    ASSERT_EQ(p.commandCount, 2u);
    EXPECT_EQ(p.commands[0].opcode, OpStandard);
    EXPECT_EQ(p.commands[0].first.value, static_cast<u32>(type));
    // Damaging any byte (and fixing the check byte) makes it ordinary byte code.
    code[code.size() / 2] ^= 0x40;
    code[0] ^= 0x40;
    vm.prepareProgram(code.data(), static_cast<u32>(code.size()), p);
    EXPECT_NE(p.commands[0].opcode, OpStandard);
  }

  // Through the machine: the text filter reports its shorter output after the block.
  Bytes code = standardFilterCode(FilterText);
  FilterProgram p;
  vm.prepareProgram(code.data(), static_cast<u32>(code.size()), p);
  Bytes block = {0x41, 0x02, 0x02, 0x02, 0x61};
  vm.putIntoMemory(0, block.data(), 5);
  // The block length goes into register 4 and into the global area; the memset zeroes the other
  // three bytes, so the 32-bit length reads 5.
  p.initRegs[4] = 5;
  p.globalData.setCount(VmFixedGlobalSize);
  std::memset(p.globalData.data(), 0, VmFixedGlobalSize);
  p.globalData[VmBlockLengthOffset] = 5;
  vm.runFilterProgram(p);
  EXPECT_EQ(Bytes(p.output, p.output + p.outputSize), (Bytes{0x41, 0x02, 0x41}));
  // The output is placed directly after the five input bytes in the machine's memory.
  EXPECT_EQ(p.output, vm.memory() + 5);
}

TEST(StandardFilters, ByteCodeDeltaMatchesTheNativeDelta) {
  Bytes data = randomBytes(5000, 6);
  Bytes code = deltaProgramCode();
  FilterVm vm;
  vm.init();
  FilterProgram p;
  vm.prepareProgram(code.data(), static_cast<u32>(code.size()), p);
  // This program must not be recognised, so the byte-code interpreter runs and is checked against
  // the native deltaEncode.
  ASSERT_NE(p.commands[0].opcode, OpStandard);
  for (u32 channels : {1u, 3u, 4u}) {
    Bytes stored = deltaEncode(data.data(), 5000, channels);
    vm.putIntoMemory(0, stored.data(), 5000);
    p.initRegs[0] = channels;
    p.initRegs[4] = 5000;
    p.globalData.setCount(VmFixedGlobalSize);
    std::memset(p.globalData.data(), 0, VmFixedGlobalSize);
    u32 len = 5000;
    // 5000 does not fit in one byte, so all four bytes of the length are copied.
    std::memcpy(p.globalData.data() + VmBlockLengthOffset, &len, 4);
    vm.runFilterProgram(p);
    EXPECT_EQ(Bytes(p.output, p.output + p.outputSize), data) << channels;
  }
}

TEST(StandardFilters, HostileParametersStayInsideAndEndQuickly) {
  FilterVm vm;
  vm.init();
  u8* mem = vm.memory();
  struct Case {
    u32 type, r0, r1, r4;
  } cases[] = {
      {FilterDelta, 0xFFFFFFFF, 0, 0x1DFFF},  {FilterDelta, 0, 0, 100},
      {FilterAudio, 0xFFFFFFFF, 0, 0x1DFFF},  {FilterRgb, 0, 0xFFFFFFFF, 0x1DFFF},
      {FilterRgb, 1, 2, 0x1DFFF},             {FilterRgb, 0xFFFFFFFF, 0, 2},
      {FilterText, 0, 0, 0x1DFFF},            {FilterE8E9, 0, 0, 0x3BFFF},
      {FilterItanium, 0, 0, 0x3BFFF},         {FilterDelta, 3, 0, 0xFFFFFFFF},
      {FilterText, 0, 0, 0xFFFFFFFF},         {FilterE8, 0, 0, 0xFFFFFFFF},
  };
  Bytes noise = randomBytes(VmMemSize, 7);
  for (u8& b : noise)
    if (b < 16) b = 2;  // plenty of text escapes
  for (const Case& c : cases) {
    // Each case starts from a fresh copy of the same noise, so damage from one run cannot mask
    // another.
    std::memcpy(mem, noise.data(), VmMemSize);
    // The case values fill registers 0, 1 and 4, the lengths and parameters the filters read,
    // including values far past the memory size.
    u32 regs[8] = {c.r0, c.r1, 0, 0, c.r4, 0, 0xFFFFFFF0u, VmMemSize};
    runStandardFilter(c.type, mem, regs);
  }
  SUCCEED();  // bounds are checked by the sanitizer build
}

}  // namespace
}  // namespace vuk
