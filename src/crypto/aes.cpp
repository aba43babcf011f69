// AES-128 CBC decryption by the equivalent inverse cipher: the forward key schedule taken
// in reverse with InvMixColumns applied to the middle round keys, so every middle round
// is four table lookups per column.
#include "crypto/aes.h"

#include "crypto/aes_core.h"

namespace vuk {
namespace {

u32 invMixColumn(const AesTables& t, u32 w) {
  u8 b[4] = {u8(w), u8(w >> 8), u8(w >> 16), u8(w >> 24)};
  u32 out = 0;
  static const u8 row[4] = {0x0E, 0x0B, 0x0D, 0x09};
  for (int i = 0; i < 4; i++) {
    u8 v = 0;
    for (int j = 0; j < 4; j++) v ^= gfMultiply(t, b[j], row[(j - i + 4) & 3]);
    out |= u32(v) << (8 * i);
  }
  return out;
}

void wipe(void* p, size_t n) {
  volatile u8* v = static_cast<volatile u8*>(p);
  while (n--) *v++ = 0;
}

}  // namespace

AesDecryptor::AesDecryptor() {
  aesTables();
  wipe(chainBlock, sizeof chainBlock);
  wipe(roundKeys, sizeof roundKeys);
  wipe(derivedKey, sizeof derivedKey);
  wipe(derivedIv, sizeof derivedIv);
}

AesDecryptor::~AesDecryptor() {
  wipe(roundKeys, sizeof roundKeys);
  wipe(derivedKey, sizeof derivedKey);
  wipe(derivedIv, sizeof derivedIv);
}

void AesDecryptor::setKey(const u8 key[16], const u8 iv[16]) {
  const AesTables& t = aesTables();
  u32 forward[AesKeyWords];
  aesExpandKey(key, forward);
  for (int r = 0; r <= AesRounds; r++) {
    const u32* from = forward + 4 * (AesRounds - r);
    bool middle = r > 0 && r < AesRounds;
    for (int c = 0; c < 4; c++) roundKeys[4 * r + c] = middle ? invMixColumn(t, from[c]) : from[c];
  }
  wipe(forward, sizeof forward);
  for (int i = 0; i < 16; i++) chainBlock[i] = iv[i];
}

int AesDecryptor::decryptBlocks(u8* buffer, int count) {
  if (buffer == nullptr || count <= 0) return 0;
  const AesTables& t = aesTables();
  const u32(&td)[4][256] = t.decrypt;
  const u8* inv = t.inverseSbox;
  int blocks = count / AesBlockBytes;
  u32 chain0 = loadLe32(chainBlock), chain1 = loadLe32(chainBlock + 4);
  u32 chain2 = loadLe32(chainBlock + 8), chain3 = loadLe32(chainBlock + 12);
  for (u8* p = buffer; blocks > 0; blocks--, p += AesBlockBytes) {
    u32 c0 = loadLe32(p), c1 = loadLe32(p + 4), c2 = loadLe32(p + 8), c3 = loadLe32(p + 12);
    const u32* rk = roundKeys;
    u32 s0 = c0 ^ rk[0], s1 = c1 ^ rk[1], s2 = c2 ^ rk[2], s3 = c3 ^ rk[3];
    for (int r = 1; r < AesRounds; r++) {
      rk += 4;
      // InvShiftRows: row r of column c comes from column c - r.
      u32 t0 = td[0][s0 & 0xFF] ^ td[1][(s3 >> 8) & 0xFF] ^ td[2][(s2 >> 16) & 0xFF] ^ td[3][s1 >> 24] ^ rk[0];
      u32 t1 = td[0][s1 & 0xFF] ^ td[1][(s0 >> 8) & 0xFF] ^ td[2][(s3 >> 16) & 0xFF] ^ td[3][s2 >> 24] ^ rk[1];
      u32 t2 = td[0][s2 & 0xFF] ^ td[1][(s1 >> 8) & 0xFF] ^ td[2][(s0 >> 16) & 0xFF] ^ td[3][s3 >> 24] ^ rk[2];
      u32 t3 = td[0][s3 & 0xFF] ^ td[1][(s2 >> 8) & 0xFF] ^ td[2][(s1 >> 16) & 0xFF] ^ td[3][s0 >> 24] ^ rk[3];
      s0 = t0;
      s1 = t1;
      s2 = t2;
      s3 = t3;
    }
    rk += 4;
    u32 p0 = (u32(inv[s0 & 0xFF]) | u32(inv[(s3 >> 8) & 0xFF]) << 8 |
              u32(inv[(s2 >> 16) & 0xFF]) << 16 | u32(inv[s1 >> 24]) << 24) ^ rk[0];
    u32 p1 = (u32(inv[s1 & 0xFF]) | u32(inv[(s0 >> 8) & 0xFF]) << 8 |
              u32(inv[(s3 >> 16) & 0xFF]) << 16 | u32(inv[s2 >> 24]) << 24) ^ rk[1];
    u32 p2 = (u32(inv[s2 & 0xFF]) | u32(inv[(s1 >> 8) & 0xFF]) << 8 |
              u32(inv[(s0 >> 16) & 0xFF]) << 16 | u32(inv[s3 >> 24]) << 24) ^ rk[2];
    u32 p3 = (u32(inv[s3 & 0xFF]) | u32(inv[(s2 >> 8) & 0xFF]) << 8 |
              u32(inv[(s1 >> 16) & 0xFF]) << 16 | u32(inv[s0 >> 24]) << 24) ^ rk[3];
    storeLe32(p, p0 ^ chain0);
    storeLe32(p + 4, p1 ^ chain1);
    storeLe32(p + 8, p2 ^ chain2);
    storeLe32(p + 12, p3 ^ chain3);
    chain0 = c0;
    chain1 = c1;
    chain2 = c2;
    chain3 = c3;
  }
  storeLe32(chainBlock, chain0);
  storeLe32(chainBlock + 4, chain1);
  storeLe32(chainBlock + 8, chain2);
  storeLe32(chainBlock + 12, chain3);
  return count - count % AesBlockBytes;
}

}  // namespace vuk
