// What the AES-128 decryptor and the archive writer's encryptor share: the field
// GF(2^8) (polynomial 0x11B), the S-box and its inverse built from it at run time, the
// decryption round tables and the forward key schedule. Words hold a column of the state
// in little-endian byte order (row 0 in the low byte).
#pragma once
#include "crypto/byte_order.h"

namespace vuk {

constexpr int AesBlockBytes = 16;
constexpr int AesRounds = 10;             // AES-128
constexpr int AesKeyWords = 4 * (AesRounds + 1);

struct AesTables {
  u8 sbox[256];          // sbox[0] == 0x63 once built, 0 before
  u8 inverseSbox[256];
  u8 exp[256];           // powers of the generator 3; exp[255] == exp[0]
  u8 log[256];
  u32 decrypt[4][256];   // InvMixColumns of an inverse-S-boxed byte in row r
};

// The process-wide tables, built on first use.
const AesTables& aesTables();

// Product in GF(2^8) (through the exponent and logarithm tables).
u8 gfMultiply(const AesTables& t, u8 a, u8 b);

// The forward AES-128 key schedule: 44 words, round key r in words 4r..4r+3.
void aesExpandKey(const u8 key[16], u32 words[AesKeyWords]);

}  // namespace vuk
