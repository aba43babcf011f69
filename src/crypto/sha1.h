// SHA-1 as the key derivation needs it. The digest is handed out as the five chaining
// words H0..H4, not as bytes. One property goes beyond the standard hash and stored
// archives depend on it: sha1Update compresses whole 64-byte blocks of the caller's data
// in place, leaving the message schedule words W64..W79 in them (see sha1Update).
#pragma once
#include "support/types.h"

namespace vuk {

struct Sha1State {
  u32 h[5];
  u32 countLow, countHigh;  // bits hashed so far
  u8 buffer[64];
};

void sha1Init(Sha1State& state);

// Adds `length` bytes to the hash. The bytes first fill the state's own buffer; once it
// is full it is compressed, and then every further complete 64-byte block of `data` is
// compressed directly in the caller's memory, which is left holding W64..W79 of that
// block as little-endian words. The rest (< 64 bytes) is copied into the buffer.
// data may be null only when length is 0.
void sha1Update(Sha1State& state, u8* data, size_t length);

// Finishes the hash (standard padding and bit count), writes H0..H4 to digest and clears
// the state.
void sha1Final(Sha1State& state, u32 digest[5]);

// The compression step on one block, exposed for benchmarks: works in place as above.
void sha1Compress(u32 h[5], u8 block[64]);

}  // namespace vuk
