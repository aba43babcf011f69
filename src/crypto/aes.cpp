// AES-128 CBC decryption by the equivalent inverse cipher: the forward key schedule taken
// in reverse with InvMixColumns applied to the middle round keys, so every middle round
// is four table lookups per column.
#include "crypto/aes.h"

#include "crypto/aes_core.h"
#include "support/memory.h"

namespace vuk {
namespace {

// InvMixColumns of a round-key column. A decryption table entry is InvMixColumns of the
// inverse S-box of its index, so looking up the S-box of each byte first leaves the
// column's bytes themselves multiplied in.
u32 invMixColumn(const AesTables& t, u32 w) {
  const u32(&td)[4][256] = t.decrypt;
  return td[0][t.sbox[w & 0xFF]] ^ td[1][t.sbox[(w >> 8) & 0xFF]] ^
         td[2][t.sbox[(w >> 16) & 0xFF]] ^ td[3][t.sbox[w >> 24]];
}

// One middle round of the inverse cipher on the state s (four columns). InvShiftRows:
// row r of column c comes from column c - r.
inline void middleRound(const AesTables& t, u32 s[4], const u32* rk) {
  const u32(&td)[4][256] = t.decrypt;
  u32 t0 = td[0][s[0] & 0xFF] ^ td[1][(s[3] >> 8) & 0xFF] ^ td[2][(s[2] >> 16) & 0xFF] ^ td[3][s[1] >> 24];
  u32 t1 = td[0][s[1] & 0xFF] ^ td[1][(s[0] >> 8) & 0xFF] ^ td[2][(s[3] >> 16) & 0xFF] ^ td[3][s[2] >> 24];
  u32 t2 = td[0][s[2] & 0xFF] ^ td[1][(s[1] >> 8) & 0xFF] ^ td[2][(s[0] >> 16) & 0xFF] ^ td[3][s[3] >> 24];
  u32 t3 = td[0][s[3] & 0xFF] ^ td[1][(s[2] >> 8) & 0xFF] ^ td[2][(s[1] >> 16) & 0xFF] ^ td[3][s[0] >> 24];
  s[0] = t0 ^ rk[0];
  s[1] = t1 ^ rk[1];
  s[2] = t2 ^ rk[2];
  s[3] = t3 ^ rk[3];
}

// The last round: inverse S-box and InvShiftRows, no InvMixColumns.
inline void lastRound(const AesTables& t, u32 s[4], const u32* rk) {
  const u8* inv = t.inverseSbox;
  u32 out[4];
  for (int c = 0; c < 4; c++) {
    out[c] = (u32(inv[s[c] & 0xFF]) | u32(inv[(s[(c + 3) & 3] >> 8) & 0xFF]) << 8 |
              u32(inv[(s[(c + 2) & 3] >> 16) & 0xFF]) << 16 | u32(inv[s[(c + 1) & 3] >> 24]) << 24) ^
             rk[c];
  }
  for (int c = 0; c < 4; c++) s[c] = out[c];
}

}  // namespace

// The object holds nothing but the chaining block and key material: it is cleared and
// wiped whole.
AesDecryptor::AesDecryptor() {
  aesTables();
  wipeBytes(this, sizeof *this);
}

AesDecryptor::~AesDecryptor() { wipeBytes(this, sizeof *this); }

void AesDecryptor::setKey(const u8 key[16], const u8 iv[16]) {
  const AesTables& t = aesTables();
  u32 forward[AesKeyWords];
  aesExpandKey(key, forward);
  for (int r = 0; r <= AesRounds; r++) {
    const u32* from = forward + 4 * (AesRounds - r);
    bool middle = r > 0 && r < AesRounds;
    for (int c = 0; c < 4; c++) roundKeys[4 * r + c] = middle ? invMixColumn(t, from[c]) : from[c];
  }
  wipeBytes(forward, sizeof forward);
  for (int i = 0; i < 16; i++) chainBlock[i] = iv[i];
}

int AesDecryptor::decryptBlocks(u8* buffer, int count) {
  if (buffer == nullptr || count <= 0) return 0;
  const AesTables& t = aesTables();
  int blocks = count / AesBlockBytes;
  u32 chain[4];
  for (int c = 0; c < 4; c++) chain[c] = loadLe32(chainBlock + 4 * c);
  u8* p = buffer;
  // Two blocks at a time: their rounds are independent, which keeps more lookups in
  // flight; CBC decryption chains only through the ciphertext, which is all known.
  for (; blocks >= 2; blocks -= 2, p += 2 * AesBlockBytes) {
    u32 a[4], b[4], ca[4], cb[4];
    for (int c = 0; c < 4; c++) {
      ca[c] = loadLe32(p + 4 * c);
      cb[c] = loadLe32(p + 16 + 4 * c);
      a[c] = ca[c] ^ roundKeys[c];
      b[c] = cb[c] ^ roundKeys[c];
    }
    for (int r = 1; r < AesRounds; r++) {
      middleRound(t, a, roundKeys + 4 * r);
      middleRound(t, b, roundKeys + 4 * r);
    }
    lastRound(t, a, roundKeys + 4 * AesRounds);
    lastRound(t, b, roundKeys + 4 * AesRounds);
    for (int c = 0; c < 4; c++) {
      storeLe32(p + 4 * c, a[c] ^ chain[c]);
      storeLe32(p + 16 + 4 * c, b[c] ^ ca[c]);
      chain[c] = cb[c];
    }
  }
  if (blocks > 0) {
    u32 a[4], ca[4];
    for (int c = 0; c < 4; c++) {
      ca[c] = loadLe32(p + 4 * c);
      a[c] = ca[c] ^ roundKeys[c];
    }
    for (int r = 1; r < AesRounds; r++) middleRound(t, a, roundKeys + 4 * r);
    lastRound(t, a, roundKeys + 4 * AesRounds);
    for (int c = 0; c < 4; c++) {
      storeLe32(p + 4 * c, a[c] ^ chain[c]);
      chain[c] = ca[c];
    }
  }
  for (int c = 0; c < 4; c++) storeLe32(chainBlock + 4 * c, chain[c]);
  return count - count % AesBlockBytes;
}

}  // namespace vuk
