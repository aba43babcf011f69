// Code lengths for the encoders: optimal prefix-code lengths limited to a maximum length
// (plain Huffman, and package-merge when Huffman goes deeper than the limit), and the
// canonical codes the decoder's tables assign to a set of lengths.
#pragma once
#include <vector>

#include "support/types.h"

namespace vuk {

// lengths[s] for each symbol: 0 when freq[s] is 0; one used symbol gets length 1.
std::vector<u8> huffmanLengths(const std::vector<u32>& freq, int maxLength);

// Canonical codes in the decoder's order: by length, then by symbol value.
std::vector<u16> canonicalCodes(const std::vector<u8>& lengths);

}  // namespace vuk
