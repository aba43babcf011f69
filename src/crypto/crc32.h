// CRC-32 (IEEE 802.3, reflected, polynomial 0xEDB88320): the one checksum of the engine.
// It checks block headers, unpacked and packed entry data, names the standard filters by
// the checksum of their byte code and keys the translated message table.
// crc32Update neither complements its input nor its output: start a register with
// CrcStart and finish it with crcFinish to get the standard value.
#pragma once
#include "support/types.h"

namespace vuk {

constexpr u32 CrcPolynomial = 0xEDB88320u;
constexpr u32 CrcStart = 0xFFFFFFFFu;  // the register before the first byte

// The standard CRC-32 of the bytes a register has been updated with.
constexpr u32 crcFinish(u32 state) { return ~state; }

// Fills the process-wide tables. Safe to call more than once; crc32Update builds them
// itself on first use, so calling this is only a way to pay the cost up front.
void buildCrcTable();

// Chooses whether long inputs may use the processor's carry-less multiply (default on where
// present). Returns whether that path is now in use. For tests and benchmarks of the
// portable path; the result of crc32Update is the same either way.
bool setCrcAcceleration(bool enabled);

// The classic 256-entry table (entry i is i shifted through 8 rounds of the polynomial).
// Builds the tables when they are not built yet.
const u32* crcTable();

// Continues the checksum register `state` over `length` bytes at `data` (any alignment;
// data may be null only when length is 0). Returns the new register.
u32 crc32Update(u32 state, const void* data, size_t length);

// Convenience: the standard CRC-32 of one buffer (start, update, complement).
inline u32 crc32Of(const void* data, size_t length) {
  return crcFinish(crc32Update(CrcStart, data, length));
}

}  // namespace vuk
