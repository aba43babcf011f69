// Decoder of the compact Unicode name encoding (see wide_name.h for the format).
#include "archive/wide_name.h"

namespace vuk {

size_t decodeWideName(NameDecoder& state, const u8* field, size_t fieldLength,
                      const u8* encoded, size_t count, wchar* out, size_t capacity) {
  if (capacity == 0) return 0;
  // encoded[0] is the high byte H, so operations start at index 1.
  size_t i = 1;
  size_t j = 0;
  const u32 high = count >= 1 ? static_cast<u32>(encoded[0]) << 8 : 0;
  bool stop = false;
  while (!stop && i < count && j < capacity) {
    // A flag byte carries four 2-bit codes. NameDecoder keeps the unused ones, so a decode can
    // resume where the previous call stopped.
    if (state.bitsLeft == 0) {
      state.flagByte = encoded[i++];
      state.bitsLeft = 8;
    }
    switch (state.flagByte >> 6) {
      case 0:
        if (i >= count) { stop = true; break; }
        out[j++] = encoded[i++];
        break;
      case 1:
        if (i >= count) { stop = true; break; }
        out[j++] = static_cast<wchar>(high | encoded[i++]);
        break;
      case 2:
        if (i + 1 >= count) { stop = true; break; }
        // Low byte first: operands 0x41, 0x04 give unit 0x0441.
        out[j++] = static_cast<wchar>(encoded[i] | (encoded[i + 1] << 8));
        i += 2;
        break;
      default: {
        if (i >= count) { stop = true; break; }
        const u8 length = encoded[i++];
        // With the top bit set, a shift byte follows, and each narrow byte plus the shift, wrapped
        // to 8 bits, goes into block H. Example: length 0x81 copies 3 units.
        if (length & 0x80) {
          if (i >= count) { stop = true; break; }
          const u8 shift = encoded[i++];
          for (u32 n = (length & 0x7F) + 2; n > 0 && j < capacity; n--, j++) {
            // Narrow bytes are read at the output index j, so the field must reach that far.
            if (j >= fieldLength) { stop = true; break; }
            out[j] = static_cast<wchar>(high | static_cast<u8>(field[j] + shift));
          }
        } else {
          for (u32 n = length + 2u; n > 0 && j < capacity; n--, j++) {
            if (j >= fieldLength) { stop = true; break; }
            out[j] = field[j];
          }
        }
        break;
      }
    }
    state.flagByte = static_cast<u8>(state.flagByte << 2);
    state.bitsLeft -= 2;
  }
  // Keeps room for the terminator, overwriting the last unit when out is full.
  if (j >= capacity) j = capacity - 1;
  out[j] = 0;
  return j;
}

}  // namespace vuk
