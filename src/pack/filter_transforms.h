// The writer's forward transforms: each one is undone exactly by the native standard
// filter of the same name (decode/standard_filters.h), with the same parameters.
#pragma once
#include <vector>

#include "support/types.h"

namespace vuk {

// In place; position: the block's offset in the entry's output (R6 when it is decoded).
void e8Encode(u8* data, u32 size, u32 position, bool withE9);
void itaniumEncode(u8* data, u32 size, u32 position);
// Returns the stored form (the filter's source bytes) of size bytes.
std::vector<u8> deltaEncode(const u8* data, u32 size, u32 channels);
// width: bytes per image line + 3 (R0); redStart: R1.
std::vector<u8> rgbEncode(const u8* data, u32 size, u32 width, u32 redStart);
std::vector<u8> audioEncode(const u8* data, u32 size, u32 channels);
// Capital ASCII letters become 2 and the small letter, a byte 2 becomes 2 2.
std::vector<u8> textEncode(const u8* data, u32 size);

}  // namespace vuk
