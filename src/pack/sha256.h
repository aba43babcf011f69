// SHA-256, for the installer hash of a written package (`vuk sfx --winget`): package
// managers compare a download against this digest. Not used for anything the archive
// format stores.
#pragma once
#include <cstddef>
#include <string>

#include "support/types.h"

namespace vuk {

class Sha256 {
 public:
  Sha256();
  void update(const void* data, size_t length);
  // Finishes the hash (standard padding and bit count); the object is then spent.
  void finish(u8 digest[32]);

 private:
  void compress(const u8 block[64]);
  u32 h_[8];
  u64 length_ = 0;  // bytes hashed so far
  u8 buffer_[64];
  size_t buffered_ = 0;
};

// The digest of a whole file as 64 uppercase hex digits; false when it cannot be read.
bool sha256OfFile(const std::string& path, std::string& hex);

}  // namespace vuk
