// A tiny writer of exact LZ streams for decoder tests, independent of the encoder: every
// table uses equal code lengths (main 9 bits, distance slots 6, low distances 5, repeat
// lengths 5, code lengths 5), so a symbol's code is its value. It keeps the expected
// output and the distance state beside the stream, the plain way.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "decode/lz_format.h"
#include "pack/bit_writer.h"

namespace vuk {

struct LzStreamBuilder {
  BitWriter w;
  std::vector<u8> expect;  // everything decoded so far, over all entries
  u32 dist[4] = {};
  u32 lastDist = 0, lastLen = 0;
  u32 prevLow = 0;
  int lowRepeat = 0;

  void tables(bool delta = false) {
    w.alignToByte();
    w.putBits(0, 1);
    w.putBits(delta ? 1 : 0, 1);
    for (int i = 0; i < 20; i++) w.putBits(5, 4);
    for (int i = 0; i < lz::TableLengthsCount; i++) {
      u32 length = i < 299 ? 9 : i < 359 ? 6 : 5;
      w.putBits(delta ? 0 : length, 5);
    }
    prevLow = 0;
    lowRepeat = 0;
  }
  void expectCopy(u32 length, u32 distance) {
    ASSERT_TRUE(distance >= 1 && distance <= expect.size()) << "distance " << distance;
    for (u32 i = 0; i < length; i++) expect.push_back(expect[expect.size() - distance]);
  }
  void pushDistance(u32 d) {
    dist[3] = dist[2];
    dist[2] = dist[1];
    dist[1] = dist[0];
    dist[0] = d;
  }
  void literal(u8 b) {
    w.putBits(b, 9);
    expect.push_back(b);
  }
  // A copy with a new distance; useRepeatCode writes low-distance code 16.
  void newDistance(u32 length, u32 distance, bool useRepeatCode = false) {
    u32 coded = length - (distance >= lz::LongDistance1) - (distance >= lz::LongDistance2);
    int slot = 27;
    while (lz::LengthBase[slot] > coded - 3) slot--;
    u32 lengthExtra = coded - 3 - lz::LengthBase[slot];
    ASSERT_LT(lengthExtra, 1u << lz::LengthBits[slot]);
    int d = 59;
    while (lz::DistSlots.base[d] > distance - 1) d--;
    u32 extra = distance - 1 - lz::DistSlots.base[d];
    int bits = lz::DistSlots.bits[d];
    w.putBits(271 + slot, 9);
    w.putBits(lengthExtra, lz::LengthBits[slot]);
    w.putBits(d, 6);
    if (d <= 9) {
      w.putBits(extra, bits);
    } else {
      if (bits > 4) w.putBits(extra >> 4, bits - 4);
      u32 low = extra & 15;
      if (lowRepeat > 0) {
        ASSERT_EQ(low, prevLow);
        lowRepeat--;
      } else if (useRepeatCode) {
        ASSERT_EQ(low, prevLow);
        w.putBits(16, 5);
        lowRepeat = 15;
      } else {
        w.putBits(low, 5);
        prevLow = low;
      }
    }
    pushDistance(distance);
    lastDist = distance;
    lastLen = length;
    expectCopy(length, distance);
  }
  void oldDistance(int i, u32 length) {
    u32 d = dist[i];
    for (int k = i; k > 0; k--) dist[k] = dist[k - 1];
    dist[0] = d;
    int slot = 27;
    while (lz::LengthBase[slot] > length - 2) slot--;
    w.putBits(259 + i, 9);
    w.putBits(slot, 5);
    w.putBits(length - 2 - lz::LengthBase[slot], lz::LengthBits[slot]);
    lastDist = d;
    lastLen = length;
    expectCopy(length, d);
  }
  void shortDistance(u32 distance) {
    int i = 7;
    while (lz::ShortBase[i] > distance - 1) i--;
    w.putBits(263 + i, 9);
    w.putBits(distance - 1 - lz::ShortBase[i], lz::ShortBits[i]);
    pushDistance(distance);
    lastDist = distance;
    lastLen = 2;
    expectCopy(2, distance);
  }
  void repeatLast() {
    w.putBits(258, 9);
    if (lastLen) expectCopy(lastLen, lastDist);
  }
  void endEntry(bool newTablesNext) {
    w.putBits(256, 9);
    w.putBits(0, 1);
    w.putBits(newTablesNext ? 1 : 0, 1);
  }
  void endBlockWithNewTables(bool delta) {
    w.putBits(256, 9);
    w.putBits(1, 1);
    tables(delta);
  }
  // The packed bytes of the entry written so far; the next entry starts a new stream.
  std::vector<u8> takeEntry() {
    std::vector<u8> bytes = w.finish();
    w = BitWriter();
    return bytes;
  }
};

}  // namespace vuk
