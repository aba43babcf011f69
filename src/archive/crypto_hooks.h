// Where the archive and decode layers meet the checksum and cipher code. Until the
// crypto layer is present these are declarations only (the build compiles, linking
// needs the crypto layer); afterwards this header just includes it.
#pragma once
#include "support/types.h"

#if __has_include("crypto/crc32.h")
#include "crypto/crc32.h"
#else
namespace vuk {
// CRC-32 update without pre- or post-complement (start at 0xFFFFFFFF, complement at end).
u32 crc32Update(u32 state, const void* data, size_t length);
}  // namespace vuk
#endif

#if __has_include("crypto/aes.h") && __has_include("crypto/key_derivation.h")
#include "crypto/aes.h"
#include "crypto/key_derivation.h"
#define VUK_HAVE_AES 1
#else
// Without the cipher, encrypted headers fail their check (reported as a wrong password)
// and encrypted data is passed on undecrypted (its CRC check then fails).
#define VUK_HAVE_AES 0
#endif
