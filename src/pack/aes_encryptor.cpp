// AES-128 CBC encryption in table form. The forward round tables (MixColumns of an
// S-boxed byte in row r) are built here from the shared S-box and field arithmetic;
// only the writer needs them, so the module does not carry them.
#include "pack/aes_encryptor.h"

#include "crypto/aes_core.h"
#include "pack/secret.h"

namespace vuk {
namespace {

// encrypt[r][x] is the MixColumns column of S-box(x) entering at row r, packed little-endian;
// built makes the tables lazy.
struct ForwardTables {
  u32 encrypt[4][256];
  bool built = false;
};

// Built on the first call; the constructor calls this, so the tables exist before any block is
// encrypted.
const ForwardTables& forwardTables() {
  static ForwardTables f;
  if (!f.built) {
    const AesTables& t = aesTables();
    for (int x = 0; x < 256; x++) {
      u8 s = t.sbox[x];
      // Bytes from low to high are 2s, s, s, 3s for row 0; rotating left by 8r moves them, so row
      // 1 gets 3s, 2s, s, s.
      u32 column = u32(gfMultiply(t, s, 2)) | u32(s) << 8 | u32(s) << 16 |
                   u32(gfMultiply(t, s, 3)) << 24;
      for (int r = 0; r < 4; r++) f.encrypt[r][x] = rotateLeft(column, 8 * r);
    }
    f.built = true;
  }
  return f;
}

}  // namespace

AesEncryptor::AesEncryptor() : chainBlock_(), roundKeys_() { forwardTables(); }

// The expanded key is wiped when the encryptor goes away.
AesEncryptor::~AesEncryptor() { wipeBytes(roundKeys_, sizeof roundKeys_); }

// Must come before encryptBlocks: it expands the key and starts the CBC chain at the IV.
void AesEncryptor::setKey(const u8 key[16], const u8 iv[16]) {
  aesExpandKey(key, roundKeys_);
  for (int i = 0; i < 16; i++) chainBlock_[i] = iv[i];
}

// Encrypts whole 16-byte blocks in place in CBC mode and returns the bytes done; a shorter tail is
// left as it is, so count 40 encrypts two blocks and returns 32. A null buffer or a count of zero
// or less does nothing and returns 0.
int AesEncryptor::encryptBlocks(u8* buffer, int count) {
  if (buffer == nullptr || count <= 0) return 0;
  const u32(&te)[4][256] = forwardTables().encrypt;
  const u8* sbox = aesTables().sbox;
  u8* chain = chainBlock_;
  for (int blocks = count / AesBlockBytes; blocks > 0; blocks--, buffer += AesBlockBytes) {
    const u32* rk = roundKeys_;
    // Plaintext XOR previous ciphertext (or the IV) XOR round key 0: the CBC step and the first
    // AddRoundKey.
    u32 s0 = loadLe32(buffer) ^ loadLe32(chain) ^ rk[0];
    u32 s1 = loadLe32(buffer + 4) ^ loadLe32(chain + 4) ^ rk[1];
    u32 s2 = loadLe32(buffer + 8) ^ loadLe32(chain + 8) ^ rk[2];
    u32 s3 = loadLe32(buffer + 12) ^ loadLe32(chain + 12) ^ rk[3];
    for (int r = 1; r < AesRounds; r++) {
      rk += 4;
      // ShiftRows: row r of column c comes from column c + r.
      u32 t0 = te[0][s0 & 0xFF] ^ te[1][(s1 >> 8) & 0xFF] ^ te[2][(s2 >> 16) & 0xFF] ^ te[3][s3 >> 24] ^ rk[0];
      u32 t1 = te[0][s1 & 0xFF] ^ te[1][(s2 >> 8) & 0xFF] ^ te[2][(s3 >> 16) & 0xFF] ^ te[3][s0 >> 24] ^ rk[1];
      u32 t2 = te[0][s2 & 0xFF] ^ te[1][(s3 >> 8) & 0xFF] ^ te[2][(s0 >> 16) & 0xFF] ^ te[3][s1 >> 24] ^ rk[2];
      u32 t3 = te[0][s3 & 0xFF] ^ te[1][(s0 >> 8) & 0xFF] ^ te[2][(s1 >> 16) & 0xFF] ^ te[3][s2 >> 24] ^ rk[3];
      s0 = t0;
      s1 = t1;
      s2 = t2;
      s3 = t3;
    }
    // The last round has no MixColumns, so it uses the plain S-box with the same ShiftRows
    // pattern.
    rk += 4;
    storeLe32(buffer, (u32(sbox[s0 & 0xFF]) | u32(sbox[(s1 >> 8) & 0xFF]) << 8 |
                       u32(sbox[(s2 >> 16) & 0xFF]) << 16 | u32(sbox[s3 >> 24]) << 24) ^ rk[0]);
    storeLe32(buffer + 4, (u32(sbox[s1 & 0xFF]) | u32(sbox[(s2 >> 8) & 0xFF]) << 8 |
                           u32(sbox[(s3 >> 16) & 0xFF]) << 16 | u32(sbox[s0 >> 24]) << 24) ^ rk[1]);
    storeLe32(buffer + 8, (u32(sbox[s2 & 0xFF]) | u32(sbox[(s3 >> 8) & 0xFF]) << 8 |
                           u32(sbox[(s0 >> 16) & 0xFF]) << 16 | u32(sbox[s1 >> 24]) << 24) ^ rk[2]);
    storeLe32(buffer + 12, (u32(sbox[s3 & 0xFF]) | u32(sbox[(s0 >> 8) & 0xFF]) << 8 |
                            u32(sbox[(s1 >> 16) & 0xFF]) << 16 | u32(sbox[s2 >> 24]) << 24) ^ rk[3]);
    // The next block chains on the ciphertext just written, read straight from the buffer.
    chain = buffer;
  }
  // Keeps the last ciphertext so that the next call continues the chain; with no whole block the
  // old value stays.
  if (chain != chainBlock_) {
    for (int i = 0; i < 16; i++) chainBlock_[i] = chain[i];
  }
  return count - count % AesBlockBytes;
}

}  // namespace vuk
