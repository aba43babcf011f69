// AES-128 CBC encryption for the archive writer: the inverse of AesDecryptor, on the same
// S-box, field arithmetic and key schedule (crypto/aes_core.h).
#pragma once
#include "support/types.h"

namespace vuk {

class AesEncryptor : NoCopy {
 public:
  AesEncryptor();
  ~AesEncryptor();

  void setKey(const u8 key[16], const u8 iv[16]);
  // Encrypts count / 16 whole blocks in place, chaining across calls; returns the bytes
  // encrypted (count rounded down to a multiple of 16; 0 for null or count <= 0).
  // Writers pad their data to a multiple of 16 themselves.
  int encryptBlocks(u8* buffer, int count);

 private:
  u8 chainBlock_[16];
  u32 roundKeys_[44];
};

}  // namespace vuk
