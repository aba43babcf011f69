// Forward transforms of the standard filters. The x86 transform is the inverse of the
// reader's address mapping (see e8Encode); the predictors are shared with the reader.
#include "pack/filter_transforms.h"

#include <cstring>

#include "decode/standard_filters.h"

namespace vuk {

namespace {
// The reader's mapping of a stored call operand s at `offset` back to the original.
u32 e8Unmap(u32 s, u32 offset) {
  if (static_cast<i32>(s) < 0) return static_cast<i32>(s + offset) >= 0 ? s + E8AddressSpace : s;
  return s < E8AddressSpace ? s - offset : s;
}
}  // namespace

void e8Encode(u8* data, u32 size, u32 position, bool withE9) {
  if (size >= E8MaxBlock || size <= 4) return;
  const u8 second = withE9 ? 0xE9 : 0xE8;
  for (u32 i = 0; i < size - 4;) {
    u8 c = data[i++];
    if (c != 0xE8 && c != second) continue;
    u32 offset = i + position;
    u32 a;
    std::memcpy(&a, data + i, 4);
    // The reader's mapping is a bijection for offsets below 2^31 - 2^24: one of these three
    // stored forms maps back to a (relative target made absolute, or shifted out of the
    // way of absolute ones, or kept).
    const u32 candidates[3] = {a + offset, a - E8AddressSpace, a};
    for (u32 s : candidates)
      if (e8Unmap(s, offset) == a) {
        std::memcpy(data + i, &s, 4);
        break;
      }
    i += 4;
  }
}

void itaniumEncode(u8* data, u32 size, u32 position) {
  itaniumDecode(data, size, position, true);
}

std::vector<u8> deltaEncode(const u8* data, u32 size, u32 channels) {
  std::vector<u8> out;
  out.reserve(size);
  for (u32 c = 0; c < channels && c < size; c++) {
    u8 prev = 0;
    for (u64 i = c; i < size; i += channels) {
      out.push_back(static_cast<u8>(prev - data[i]));
      prev = data[i];
    }
  }
  return out;
}

std::vector<u8> rgbEncode(const u8* data, u32 size, u32 width, u32 redStart) {
  // Undo the colour step first: red and blue were stored as differences from green.
  std::vector<u8> t(data, data + size);
  for (i64 i = redStart; i < static_cast<i64>(size) - 2; i += 3) {
    t[i] = static_cast<u8>(t[i] - t[i + 1]);
    t[i + 2] = static_cast<u8>(t[i + 2] - t[i + 1]);
  }
  const i64 w = static_cast<i64>(width) - 3;
  std::vector<u8> out;
  out.reserve(size);
  for (u32 c = 0; c < 3; c++) {
    u32 prev = 0;
    for (i64 i = c; i < size; i += 3) {
      u32 predicted = i - w >= 3 && i - w < i ? rgbPredict(prev, t[i - w], t[i - w - 3]) : prev;
      out.push_back(static_cast<u8>(predicted - t[i]));
      prev = t[i];
    }
  }
  return out;
}

std::vector<u8> audioEncode(const u8* data, u32 size, u32 channels) {
  std::vector<u8> out;
  out.reserve(size);
  for (u32 c = 0; c < channels && c < size; c++) {
    AudioPredictor predictor;
    for (u64 i = c; i < size; i += channels) out.push_back(predictor.encode(data[i]));
  }
  return out;
}

std::vector<u8> textEncode(const u8* data, u32 size) {
  std::vector<u8> out;
  out.reserve(size + size / 8);
  for (u32 i = 0; i < size; i++) {
    u8 c = data[i];
    if (c == 2) {
      out.push_back(2);
      out.push_back(2);
    } else if (c >= 'A' && c <= 'Z') {
      out.push_back(2);
      out.push_back(static_cast<u8>(c + 32));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace vuk
