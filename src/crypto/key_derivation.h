// Key and initial vector for AES-128 from a password and an optional 8-byte salt:
// 262,144 rounds of SHA-1 over the password's UTF-16 form and the salt, with a
// process-wide rotating cache of the last four derivations. The rounds depend on the
// in-place compression of sha1Update (long passwords change their own hash input).
#pragma once
#include "support/types.h"

namespace vuk {

class AesDecryptor;

constexpr int SaltBytes = 8;
constexpr int KeyCacheSlots = 4;
constexpr u32 KeyDerivationRounds = 0x40000;

// Computes key and initial vector without the cache. password: narrow (system ANSI code
// page), NUL-terminated within PasswordCapacity bytes, not empty; salt: 8 bytes or null.
// The writer uses this too, so reader and writer agree by construction.
void computeKeys(const char* password, const u8* salt, u8 key[16], u8 iv[16]);

// Keys the decryptor for the password and salt (null: none). Does nothing when the
// password is empty or skip is set (the decryptor keeps what it had). A password and salt
// seen in one of the last four derivations are taken from the cache.
void deriveKeys(AesDecryptor& decryptor, const char* password, const u8* salt, bool skip);

// The cache slot holding this password and salt, or -1.
int findCachedKeys(const char* password, const u8* salt);

// Overwrites every cache entry (passwords, keys) with zeros; for the end of the process.
void wipeKeyCache();

}  // namespace vuk
