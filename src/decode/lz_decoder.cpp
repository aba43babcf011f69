// The LZ decoder: resets, block and table headers, the symbol loop (it runs on while no
// step can reach a buffer, window or write-out limit, and takes one symbol at a time
// near those limits), copies inside the window ring, and the bounded write-out.
//
// Sections: resets and lifetime; table reading; copies; control symbols; symbol loop;
// main loop; write-out; PPM and filter hooks.
#include "decode/lz_decoder.h"

#include <string.h>

#include "decode/ppm_format.h"
#include "support/memory.h"

namespace vuk {

using namespace lz;

// ---- Resets and lifetime ----

// The distance slots as the decoder reads them: built when the first decoder is made, so
// the module stores the code that fills them rather than their 300 bytes.
static DistanceSlots distSlots;

static bool refillForPpm(void* input) { return static_cast<InputStream*>(input)->refillInput(); }

LzDecoder::LzDecoder(const DecoderIo& io) {
  if (distSlots.base[1] == 0) fillDistanceSlots(distSlots);
  in.io = io;
  ppmCoder.input.buffer = in.reader.buffer;
  ppmCoder.input.bytePos = &in.reader.bytePos;
  ppmCoder.input.owner = &in;
  ppmCoder.input.refill = &refillForPpm;
}

LzDecoder::~LzDecoder() { release(window); }

void LzDecoder::allocateWindow() {
  if (window == nullptr) {
    window = static_cast<u8*>(allocateOrDie(WindowSize));
    // Zeroed so a stream that reads before its first byte sees defined data.
    fillBytes(window, 0, WindowSize);
  }
  fullReset();
}

void LzDecoder::fullReset() {
  tablesValid = false;
  for (u32& d : oldDistances) d = 0;
  lastDistance = lastLength = 0;
  fillBytes(oldLengths, 0, sizeof oldLengths);
  windowPos = writeBorder = 0;
  ppmEscape = 2;
  filters.freeFilters();
  solidReset();
}

void LzDecoder::solidReset() {
  in.resetInput();
  written = 0;
}

// ---- Table reading ----

bool LzDecoder::readTables() {
  BitReader& r = in.reader;
  if (r.bytePos > in.inputFill - 25 && !in.refillInput()) return false;
  r.alignToByte();
  u32 head = r.peekBits16();
  if (head & 0x8000) {
    blockType = BlockPpm;
    return startPpmBlock();
  }
  blockType = BlockLz;
  prevLowDist = 0;
  lowDistRepeat = 0;
  if ((head & 0x4000) == 0) fillBytes(oldLengths, 0, sizeof oldLengths);
  r.skipBits(2);

  u8 codeLengths[LengthsCodeCount];
  for (int i = 0; i < LengthsCodeCount;) {
    u32 length = r.readBits(4);
    if (length == 15) {
      u32 zeros = r.readBits(4);
      if (zeros == 0) {
        codeLengths[i++] = 15;
      } else {
        for (zeros += 2; zeros > 0 && i < LengthsCodeCount; zeros--) codeLengths[i++] = 0;
      }
    } else {
      codeLengths[i++] = u8(length);
    }
  }
  buildTable(codeLengths, LengthsCodeCount, lengthsTable);

  u8 lengths[TableLengthsCount];
  for (int i = 0; i < TableLengthsCount;) {
    if (r.bytePos > in.inputFill - 5 && !in.refillInput()) return false;
    u32 c = decodeSymbol(r, lengthsTable);
    if (c < 16) {
      lengths[i] = u8((c + oldLengths[i]) & 15);
      i++;
    } else if (c < 18) {
      u32 n = c == 16 ? r.readBits(3) + 3 : r.readBits(7) + 11;
      // A repeat at the very first position has nothing before it: it repeats 0.
      u8 previous = i > 0 ? lengths[i - 1] : 0;
      for (; n > 0 && i < TableLengthsCount; n--) lengths[i++] = previous;
    } else {
      u32 n = c == 18 ? r.readBits(3) + 3 : r.readBits(7) + 11;
      for (; n > 0 && i < TableLengthsCount; n--) lengths[i++] = 0;
    }
  }
  tablesValid = true;
  if (r.bytePos > in.inputFill) return false;
  buildTable(lengths, MainCount, mainTable);
  buildTable(lengths + MainCount, DistCount, distTable);
  buildTable(lengths + MainCount + DistCount, LowDistCount, lowDistTable);
  buildTable(lengths + MainCount + DistCount + LowDistCount, RepLenCount, repLenTable);
  copyBytes(oldLengths, lengths, sizeof oldLengths);
  return true;
}

// ---- Copies ----

// Copies length bytes to dst from dst - distance, with the result of a byte-by-byte copy.
// Precondition: both ranges lie inside the window (no wrap). Writes nothing past
// dst + length: the bytes after it are still the window's oldest data and may be read.
static inline void copyInside(u8* dst, u32 distance, u32 length) {
  const u8* src = dst - distance;
  if (distance >= 8) {
    if (length >= 8) {
      u32 i = 0;
      for (; i + 8 <= length; i += 8) memcpy(dst + i, src + i, 8);
      // The last, overlapping chunk: its source bytes are all final by now.
      if (i < length) memcpy(dst + length - 8, src + length - 8, 8);
      return;
    }
    if (length >= 4) {  // the source lies wholly before dst: two overlapping words
      u32 head, tail;
      memcpy(&head, src, 4);
      memcpy(&tail, src + length - 4, 4);
      memcpy(dst, &head, 4);
      memcpy(dst + length - 4, &tail, 4);
      return;
    }
  } else if (distance == 1) {
    memset(dst, dst[-1], length);
    return;
  } else if (distance >= 2 && length >= 16) {
    // A short period: write one widened period (a multiple of the distance, 8..14 bytes)
    // byte by byte, then copy words from that far back, inside the new bytes only.
    u32 period = distance * ((8 + distance - 1) / distance);
    u32 i = 0;
    for (; i < period; i++) dst[i] = src[i];
    for (; i + 8 <= length; i += 8) memcpy(dst + i, dst + i - period, 8);
    for (; i < length; i++) dst[i] = dst[i - period];
    return;
  }
  for (u32 i = 0; i < length; i++) dst[i] = src[i];
}

void LzDecoder::copyString(u32 length, u32 distance) {
  u32 dst = windowPos;
  if (distance <= dst && dst + length <= WindowSize) {
    copyInside(window + dst, distance, length);
    windowPos = (dst + length) & WindowMask;
    return;
  }
  u32 src = (dst - distance) & WindowMask;
  for (u32 i = 0; i < length; i++) {
    window[dst] = window[src];
    dst = (dst + 1) & WindowMask;
    src = (src + 1) & WindowMask;
  }
  windowPos = dst;
}

// ---- Control symbols ----

// Handles a control symbol (end of block, filter record) that decodeSymbols returned.
// False ends the entry.
bool LzDecoder::handleControl(u32 s) {
  BitReader& r = in.reader;
  if (s == SymFilter) return readFilter();
  // SymEndOfBlock: new tables follow, or the entry ends (and says whether the next entry
  // of a solid stream keeps the tables).
  u32 v = r.peekBits16();
  if (v & 0x8000) {
    r.skipBits(1);
    tablesValid = false;
    return readTables();
  }
  r.skipBits(2);
  tablesValid = (v & 0x4000) == 0;
  return false;
}

// ---- Symbol loop ----

constexpr u32 SymbolsDone = 0x10000;  // the run of symbols ended: back to the main loop

// Decodes symbols while one whole step cannot reach a limit: the input position stays at
// or below inputLimit (a step reads at most 8 bytes, peeks 3 more: within the 30 bytes
// before inputFill), and the window position stays where a 260-byte copy neither crosses
// the window end nor comes within LzCopyMargin of unwritten bytes, so no write-out is due.
// When these do not hold at the start, it decodes one symbol: the main loop refills and
// writes out between symbols, and a copy across the window end goes byte by byte.
// Returns SymbolsDone, or a control symbol (256, 257) already consumed.
u32 LzDecoder::decodeSymbols() {
  const u8* const buf = in.reader.buffer;
  u8* const win = window;
  u32 wp = windowPos;
  u32 room = writeBorder == wp ? WindowSize : (writeBorder - wp) & WindowMask;
  u32 fastEnd = WindowSize - MaxLzCopy;
  if (wp + room - LzCopyMargin < fastEnd) fastEnd = wp + room - LzCopyMargin;
  u32 bp = u32(in.reader.bytePos) * 8 + u32(in.reader.bitPos);
  // A limit below every input position ends the loop after its first symbol. (Room below
  // the margin cannot happen after the main loop's write-out; it is checked all the same.)
  int limit = in.inputLimit;
  if (room < LzCopyMargin || int(bp >> 3) > limit || wp > fastEnd) limit = -1;

#define VUK_PEEK() ((loadBe32(buf + (bp >> 3)) << (bp & 7)) >> 16)
  u32 result = SymbolsDone;
  do {
    int n;
    u32 s = decodeFromBits(mainTable, VUK_PEEK(), &n);
    bp += n;
    if (s < 256) {
      win[wp++] = u8(s);
      continue;
    }
    u32 length, distance;
    if (s >= SymNewDistance) {
      u32 slot = s - SymNewDistance;
      length = LengthBase[slot] + 3u;
      if (int bits = LengthBits[slot]) {
        length += VUK_PEEK() >> (16 - bits);
        bp += bits;
      }
      u32 d = decodeFromBits(distTable, VUK_PEEK(), &n);
      bp += n;
      distance = distSlots.base[d] + 1;
      int bits = distSlots.bits[d];
      if (d <= 9) {
        if (bits) {
          distance += VUK_PEEK() >> (16 - bits);
          bp += bits;
        }
      } else {
        if (bits > 4) {
          distance += (VUK_PEEK() >> (20 - bits)) << 4;
          bp += bits - 4;
        }
        // The low 4 bits: repeated, or from lowDistTable.
        if (lowDistRepeat > 0) {
          lowDistRepeat--;
          distance += prevLowDist;
        } else {
          u32 low = decodeFromBits(lowDistTable, VUK_PEEK(), &n);
          bp += n;
          if (low == LowDistRepeatCode) {
            lowDistRepeat = LowDistRepeatRun;
            distance += prevLowDist;
          } else {
            distance += low;
            prevLowDist = low;
          }
        }
      }
      if (distance >= LongDistance1) length += 1 + (distance >= LongDistance2);
      pushDistance(distance);
    } else if (s >= SymShortDistance) {
      u32 i = s - SymShortDistance;
      distance = ShortBase[i] + 1u + (VUK_PEEK() >> (16 - ShortBits[i]));
      bp += ShortBits[i];
      length = 2;
      pushDistance(distance);
    } else if (s >= SymOldDistance) {
      distance = reuseDistance(s - SymOldDistance);
      u32 slot = decodeFromBits(repLenTable, VUK_PEEK(), &n);
      bp += n;
      length = LengthBase[slot] + 2u;
      if (int bits = LengthBits[slot]) {
        length += VUK_PEEK() >> (16 - bits);
        bp += bits;
      }
    } else if (s == SymRepeatLast) {
      length = lastLength;
      distance = lastDistance;
      if (length == 0) continue;
    } else {
      result = s;  // end of block or filter: handleControl takes it from here
      break;
    }
    lastDistance = distance;
    lastLength = length;
    if (distance <= wp && wp + length <= WindowSize) {
      copyInside(win + wp, distance, length);
      wp += length;
    } else {
      // The source or the destination wraps around the window end: byte by byte.
      windowPos = wp;
      copyString(length, distance);
      wp = windowPos;
    }
  } while (int(bp >> 3) <= limit && wp <= fastEnd);
#undef VUK_PEEK

  in.reader.bytePos = int(bp >> 3);
  in.reader.bitPos = int(bp & 7);
  windowPos = wp & WindowMask;
  return result;
}

// ---- Main loop ----

LzDecoder::LoopEnd LzDecoder::decodeLoop() {
  for (;;) {
    windowPos &= WindowMask;
    if (in.reader.bytePos > in.inputLimit && !in.refillInput()) return LoopEnd::Finish;
    if (writeBorder != windowPos && ((writeBorder - windowPos) & WindowMask) < copyMargin()) {
      writeOut();
      if (written > destSize) return LoopEnd::Stop;
    }
    if (blockType == BlockPpm) {
      if (!ppmStep()) return LoopEnd::Finish;
      continue;
    }
    u32 s = decodeSymbols();
    if (s != SymbolsDone && !handleControl(s)) return LoopEnd::Finish;
  }
}

void LzDecoder::decodeEntry(int version, bool solid) {
  if (version != 29 || window == nullptr) return;
  if (solid)
    solidReset();
  else
    fullReset();
  if (!in.refillInput()) return;
  if ((!solid || !tablesValid) && !readTables()) return;
  if (decodeLoop() == LoopEnd::Finish) writeOut();
}

// ---- Write-out ----

void LzDecoder::writeOut() {
  // Due filter runs are applied to their blocks on the way out.
  filters.writeOut(window, windowPos, writeBorder, written, destSize, in.io);
}

// ---- PPM and filter hooks ----

static_assert(PpmCopyMargin > ppm::MatchMaxLength, "a PPM copy must fit the margin");

bool LzDecoder::startPpmBlock() { return ppm.startBlock(ppmCoder, ppmEscape); }

// One PPM character into the window, or an escape sequence. False ends the entry. A
// copy is at most MatchMaxLength (287) bytes: the main loop keeps PpmCopyMargin of room.
bool LzDecoder::ppmStep() {
  int c = decodePpmChar();
  if (c < 0) return false;
  if (c != ppmEscape) {
    putByte(u8(c));
    return true;
  }
  int code = decodePpmChar();
  switch (code) {
    case ppm::CodeNewTables:
      return readTables();
    case ppm::CodeEndOfEntry:
    case -1:
      return false;
    case ppm::CodeFilter:
      return readFilter();
    case ppm::CodeMatch: {
      u32 distance = 0;
      for (int i = 0; i < 3; i++) {
        int b = decodePpmChar();
        if (b < 0) return false;
        distance = (distance << 8) | u32(b);
      }
      int n = decodePpmChar();
      if (n < 0) return false;
      copyString(u32(n) + ppm::MatchMinLength, distance + ppm::MatchMinDistance);
      return true;
    }
    case ppm::CodeRun: {
      int n = decodePpmChar();
      if (n < 0) return false;
      copyString(u32(n) + ppm::RunMinLength, 1);
      return true;
    }
    default:  // CodeLiteral and every unassigned code: the escape character itself
      putByte(u8(ppmEscape));
      return true;
  }
}

// One reader for both block kinds (one copy of the record parser). In an LZ block the
// record's header bytes are covered by the main loop's refill margin; before each data
// byte the input is refilled when it runs short, and a failed refill is tolerated only for
// the last byte. In a PPM block every byte is one decoded character.
bool LzDecoder::readFilter() {
  BitReader& r = in.reader;
  const bool ppmBlock = blockType == BlockPpm;
  auto next = [&](bool isData, bool isLast) -> int {
    if (ppmBlock) return decodePpmChar();
    if (isData && r.bytePos >= in.inputFill - 1 && !in.refillInput() && !isLast) return -1;
    return int(r.readBits(8));
  };
  return filters.readFilterRecord(next, windowPos, writeBorder);
}

}  // namespace vuk
