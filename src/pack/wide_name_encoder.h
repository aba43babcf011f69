// The compact Unicode name encoding of entry headers: encoding, for the writer. Chooses
// for every stretch of the name the cheapest of the four operations (see
// archive/wide_name.h): runs copied from the narrow name (plain or shifted into the high
// byte block), units in the high byte block, plain 8-bit units and full 16-bit units.
#pragma once
#include <string>
#include <vector>

#include "support/types.h"

namespace vuk {

// The encoded bytes that follow the narrow name's zero byte in the stored name field.
// `narrow` is the stored narrow name (its bytes are what runs copy from); `wide` the name
// to encode. An empty `wide` gives an empty result.
std::vector<u8> encodeWideName(const std::string& narrow, const std::u16string& wide);

}  // namespace vuk
