// The compact Unicode name encoding of entry headers: decoding. A stored name field holds
// the narrow (OEM) name, a zero byte, then the encoded UTF-16 name: a high byte H, then
// groups of one flag byte (four 2-bit operation codes, most significant first) and their
// operands. Codes: 0 one unit b; 1 one unit H*256+b; 2 one unit from two bytes lo, hi;
// 3 a run of units copied from the narrow bytes, as they are or shifted into block H.
// The encoder used by the writer lives in pack/wide_name_encoder.h.
#pragma once
#include "support/types.h"

namespace vuk {

// The decoder's state: the current flag byte and how many of its bits remain.
struct NameDecoder {
  u8 flagByte = 0;
  int bitsLeft = 0;
};

// Decodes the encoded bytes `encoded[0..count)` into `out` (capacity units, at least 1),
// always zero-terminated, at most capacity - 1 units. `field` and `fieldLength` are the
// whole stored name field (narrow bytes, the zero, the encoded bytes): runs of code 3
// read the narrow bytes by output position and may reach past the narrow name, but
// never past the field. All input is untrusted: an operand or a narrow byte that would
// lie outside its bytes ends the decode there. Returns the number of units produced.
size_t decodeWideName(NameDecoder& state, const u8* field, size_t fieldLength,
                      const u8* encoded, size_t count, wchar* out, size_t capacity);

}  // namespace vuk
