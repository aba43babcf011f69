// Native standard filters and their dispatch from the machine. Loops are written so that
// hostile sizes, channel counts and widths cannot make them leave the block or its output
// area, and cannot make them run longer than the block.
#include "decode/standard_filters.h"

#include "decode/filter_vm.h"

#include "crypto/byte_order.h"

namespace vuk {

// Index of the first byte at or after i (below end) that opens an operand: 0xE8, or with
// withE9 also 0xE9. Returns end when there is none. A machine word of bytes is tested at a
// time (4 or 8: wider than the registers would only split every step in two).
static u32 nextCallByte(const u8* data, u32 i, u32 end, bool withE9) {
  using Word = size_t;
  const Word ones = ~Word(0) / 0xFF, highs = ones * 0x80;
  const Word mask = withE9 ? ones * 0xFE : ~Word(0);
  const Word want = ones * 0xE8;
  while (i + sizeof(Word) <= end) {
    Word x;
    __builtin_memcpy(&x, data + i, sizeof x);
    Word z = (x & mask) ^ want;  // a zero byte where the byte matches
    if ((z - ones) & ~z & highs) break;
    i += sizeof(Word);
  }
  for (; i < end; i++)
    if ((data[i] & static_cast<u8>(mask)) == 0xE8) return i;
  return end;
}

void e8Decode(u8* data, u32 size, u32 position, bool withE9) {
  if (size >= E8MaxBlock || size <= 4) return;
  const u32 end = size - 4;
  for (u32 i = 0; i < end;) {
    i = nextCallByte(data, i, end, withE9) + 1;
    if (i > end) break;
    u32 offset = i + position;
    i32 a = static_cast<i32>(loadLe32(data + i));
    if (a < 0) {
      if (static_cast<i32>(static_cast<u32>(a) + offset) >= 0)
        storeLe32(data + i, static_cast<u32>(a) + E8AddressSpace);
    } else if (static_cast<u32>(a) < E8AddressSpace) {
      storeLe32(data + i, static_cast<u32>(a) - offset);
    }
    i += 4;
  }
}

void itaniumDecode(u8* data, u32 size, u32 position, bool encode) {
  if (size >= E8MaxBlock || size <= 21) return;
  u32 bundle = position >> 4;
  for (u32 i = 0; i < size - 21; i += 16, bundle++) {
    i32 t = static_cast<i32>(data[i] & 0x1F) - 16;
    if (t < 0) continue;
    u8 mask = ItaniumBranchSlots[t];
    for (u32 slot = 0; slot < 3; slot++) {
      if (!(mask & (1u << slot))) continue;
      u32 p = 41 * slot + 5;
      u32 opBit = p + 37;
      if (((loadLe32(data + i + opBit / 8) >> (opBit % 8)) & 0xF) != 5) continue;
      u32 fieldBit = p + 13;
      u8* word = data + i + fieldBit / 8;
      u32 shift = fieldBit % 8;
      u32 w = loadLe32(word);
      u32 field = ((w >> shift) + (encode ? bundle : 0u - bundle)) & 0xFFFFF;
      w = (w & ~(0xFFFFFu << shift)) | (field << shift);
      storeLe32(word, w);
    }
  }
}

// A channel count above the size (hostile) gives every byte a channel of its own, as the
// size does; bounded so, no index steps past 2^32 (sizes stay far below 2^31).
void deltaDecode(const u8* src, u8* dst, u32 size, u32 channels) {
  if (channels > size) channels = size;
  for (u32 c = 0; c < channels; c++) {
    u8 prev = 0;
    for (u32 i = c; i < size; i += channels) {
      prev = static_cast<u8>(prev - *src++);
      dst[i] = prev;
    }
  }
}

void rgbDecode(const u8* src, u8* dst, u32 size, u32 width, u32 redStart) {
  // A line back is width - 3 bytes: the byte above is dst[i - width + 3], its left
  // neighbour dst[i - width]. Both exist from i = width on; indexing from dst + (i - width)
  // keeps the arithmetic in 32 bits without wrapping for any width (a hostile one below 3
  // reads ahead, into the slack).
  for (u32 c = 0; c < 3; c++) {
    u32 prev = 0;
    u32 i = c;
    for (; i < size && i < width; i += 3) {  // the first line: nothing above
      prev = (prev - *src++) & 0xFF;
      dst[i] = static_cast<u8>(prev);
    }
    for (; i < size; i += 3) {
      const u8* above = dst + (i - width);
      prev = (rgbPredict(prev, above[3], above[0]) - *src++) & 0xFF;
      dst[i] = static_cast<u8>(prev);
    }
  }
  for (u32 i = redStart; size >= 3 && i < size - 2; i += 3) {
    dst[i] = static_cast<u8>(dst[i] + dst[i + 1]);
    dst[i + 2] = static_cast<u8>(dst[i + 2] + dst[i + 1]);
  }
}

void audioDecode(const u8* src, u8* dst, u32 size, u32 channels) {
  if (channels > size) channels = size;  // as in deltaDecode
  for (u32 c = 0; c < channels; c++) {
    AudioPredictor predictor;
    for (u32 i = c; i < size; i += channels) dst[i] = predictor.decode(*src++);
  }
}

u32 textDecode(const u8* src, u32 size, u8* dst) {
  u32 j = 0;
  for (u32 i = 0; i < size;) {
    u8 c = src[i++];
    if (c == 2) {
      u8 partner = i < size ? src[i] : dst[0];
      i++;
      if (partner != 2) c = static_cast<u8>(partner - 32);
    }
    dst[j++] = c;
  }
  return j;
}

void runStandardFilter(u32 type, u8* mem, const u32* regs) {
  u8* global = mem + VmGlobalAddr;
  const u32 size = regs[4];
  switch (type) {
    case FilterE8:
    case FilterE8E9:
      e8Decode(mem, size, regs[6], type == FilterE8E9);
      break;
    case FilterItanium:
      itaniumDecode(mem, size, regs[6]);
      break;
    case FilterDelta:
    case FilterRgb:
    case FilterAudio:
      // The output follows the block; its address is reported even when the block is too
      // large to be filtered.
      storeLe32(global + VmBlockAddrOffset, size);
      if (size >= DeltaMaxBlock) break;
      if (type == FilterDelta)
        deltaDecode(mem, mem + size, size, regs[0]);
      else if (type == FilterRgb)
        rgbDecode(mem, mem + size, size, regs[0], regs[1]);
      else
        audioDecode(mem, mem + size, size, regs[0]);
      break;
    case FilterText:
      if (size >= DeltaMaxBlock) break;
      storeLe32(global + VmBlockLengthOffset, textDecode(mem, size, mem + size));
      storeLe32(global + VmBlockAddrOffset, size);
      break;
    default:
      break;
  }
}

}  // namespace vuk
