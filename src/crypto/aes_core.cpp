// The AES tables, computed from the field at run time rather than stored in the program,
// and the AES-128 key schedule shared by decryption and the writer's encryption.
#include "crypto/aes_core.h"

namespace vuk {
namespace {

AesTables tables;  // process-wide; sbox[0] is 0 until built

u8 timesTwo(u8 a) { return u8((a << 1) ^ ((a & 0x80) ? 0x1B : 0)); }

void buildTables(AesTables& t) {
  // Exponents of the generator 3 (x + 1): multiply by 3 = multiply by 2, add the value.
  u8 value = 1;
  for (int i = 0; i < 255; i++) {
    t.exp[i] = value;
    t.log[value] = u8(i);
    value = u8(timesTwo(value) ^ value);
  }
  t.exp[255] = t.exp[0];
  t.log[0] = 0;  // never used: gfMultiply tests for zero first
  for (int x = 0; x < 256; x++) {
    u8 inverse = x == 0 ? 0 : t.exp[255 - t.log[x]];
    u8 s = inverse;
    u8 rotated = inverse;
    for (int k = 0; k < 4; k++) {
      rotated = u8((rotated << 1) | (rotated >> 7));
      s ^= rotated;
    }
    s ^= 0x63;
    t.inverseSbox[s] = u8(x);
    t.sbox[x] = s;  // written last per entry; sbox[0] marks the whole build
  }
  for (int x = 0; x < 256; x++) {
    u8 y = t.inverseSbox[x];
    u32 column = u32(gfMultiply(t, y, 0x0E)) | u32(gfMultiply(t, y, 0x09)) << 8 |
                 u32(gfMultiply(t, y, 0x0D)) << 16 | u32(gfMultiply(t, y, 0x0B)) << 24;
    for (int r = 0; r < 4; r++) t.decrypt[r][x] = rotateLeft(column, 8 * r);
  }
}

}  // namespace

u8 gfMultiply(const AesTables& t, u8 a, u8 b) {
  if (a == 0 || b == 0) return 0;
  return t.exp[(t.log[a] + t.log[b]) % 255];
}

const AesTables& aesTables() {
  if (tables.sbox[0] == 0) buildTables(tables);
  return tables;
}

void aesExpandKey(const u8 key[16], u32 words[AesKeyWords]) {
  const AesTables& t = aesTables();
  for (int i = 0; i < 4; i++) words[i] = loadLe32(key + 4 * i);
  u8 roundConstant = 1;
  for (int i = 4; i < AesKeyWords; i++) {
    u32 w = words[i - 1];
    if (i % 4 == 0) {
      // RotWord moves byte 1 to row 0; SubWord; the round constant enters row 0.
      w = (w >> 8) | (w << 24);
      w = u32(t.sbox[w & 0xFF]) | u32(t.sbox[(w >> 8) & 0xFF]) << 8 |
          u32(t.sbox[(w >> 16) & 0xFF]) << 16 | u32(t.sbox[w >> 24]) << 24;
      w ^= roundConstant;
      roundConstant = timesTwo(roundConstant);
    }
    words[i] = words[i - 4] ^ w;
  }
}

}  // namespace vuk
