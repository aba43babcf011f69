// AES-128 decryption in CBC mode, in place, 16-byte block by block: encrypted archive
// headers and encrypted entry data. The cipher runs in the table form of the equivalent
// inverse cipher; the tables are built at run time on the first construction.
#pragma once
#include "support/types.h"

namespace vuk {

class AesDecryptor {
 public:
  // Makes sure the process-wide tables exist; no key yet.
  AesDecryptor();
  // Wipes the key material.
  ~AesDecryptor();
  AesDecryptor(const AesDecryptor&) = delete;
  AesDecryptor& operator=(const AesDecryptor&) = delete;

  // Expands the key for decryption; the chaining block becomes the initial vector.
  void setKey(const u8 key[16], const u8 iv[16]);
  // Decrypts count / 16 whole blocks of buffer in place (the bytes after the last whole
  // block stay untouched) and returns the bytes decrypted: count rounded down to a
  // multiple of 16, or 0 for a null buffer or a count <= 0. The chaining value carries
  // over between calls, so a stream may be decrypted in pieces of any multiple of 16.
  // buffer: untrusted contents, count bytes writable.
  int decryptBlocks(u8* buffer, int count);

  u8 chainBlock[16];      // the initial vector after setKey, then the last ciphertext block
  u32 roundKeys[44];      // decryption order: round r in words 4r..4r+3, r = 0 first
  u8 derivedKey[16];      // staging area of the key derivation
  u8 derivedIv[16];
};

}  // namespace vuk
