// HeaderBuffer: a short-lived reader of one block header. It takes header bytes from the
// file (decrypting them in 16-byte units when the archive's headers are encrypted) and
// hands out little-endian fields from the bytes taken. Field reads never go past the
// bytes taken: a read that would is answered with zeros and sets a sticky `overrun`
// flag, which the archive reader turns into "header corrupt" for entries.
#pragma once
#include "archive/disk_file.h"
#include "support/grow_array.h"
#include "support/types.h"

namespace vuk {

class HeaderBuffer {
 public:
  // Decrypts `count` bytes (a multiple of 16) in place; returns the bytes decrypted.
  using DecryptUnits = int (*)(void* context, u8* data, int count);

  explicit HeaderBuffer(DiskFile& file) : file_(file) {}
  void setDecryption(DecryptUnits decrypt, void* context) {
    decrypt_ = decrypt;
    decryptContext_ = context;
  }

  // Takes up to n more header bytes from the file; returns the number taken. Encrypted:
  // whole 16-byte units are read and decrypted, the bytes beyond the ones taken stay
  // buffered for the next take.
  u32 take(u32 n);

  u8 getU8();
  u16 getU16();
  u32 getU32();
  // Points at the next n taken bytes and moves past them; null (and overrun) when fewer
  // than n are left.
  const u8* getBytes(u32 n);

  const u8* data() const { return bytes_.data(); }
  u32 filled() const { return filled_; }           // header bytes taken
  u32 position() const { return position_; }       // read position among them
  u32 fromFile() const { return fromFile_; }       // bytes read from the file for them
  bool overrun() const { return overrun_; }
  bool encrypted() const { return decrypt_ != nullptr; }

 private:
  bool have(u32 n);

  DiskFile& file_;
  GrowArray<u8> bytes_;
  u32 filled_ = 0;
  u32 position_ = 0;
  u32 fromFile_ = 0;
  u32 decrypted_ = 0;   // encrypted: bytes decrypted so far (whole units)
  bool overrun_ = false;
  DecryptUnits decrypt_ = nullptr;
  void* decryptContext_ = nullptr;
};

}  // namespace vuk
