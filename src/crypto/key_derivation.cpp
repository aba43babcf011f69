// deriveKeys and its cache. Cache entries hold a password, so an entry is wiped before it
// is reused and wipeKeyCache clears them all; local copies of the password and its hash
// input are wiped before returning.
#include "crypto/key_derivation.h"

#include "crypto/aes.h"
#include "crypto/byte_order.h"
#include "crypto/sha1.h"
#include "support/memory.h"
#include "support/text.h"

namespace vuk {
namespace {

// The UTF-16 form of the password holds at most this many units, the zero included.
constexpr int WideUnits = PasswordCapacity - 1;

struct CacheEntry {
  u8 key[16];
  u8 iv[16];
  char password[PasswordCapacity];  // empty: never written, never matches
  bool hasSalt;
  u8 salt[SaltBytes];
};

CacheEntry keyCache[KeyCacheSlots];
int nextCacheSlot = 0;

// Length of a password from a PasswordCapacity field (a missing terminator cuts it).
size_t passwordLength(const char* password) {
  size_t n = 0;
  while (n < PasswordCapacity - 1 && password[n] != 0) n++;
  return n;
}

bool entryMatches(const CacheEntry& e, const char* password, size_t length, const u8* salt) {
  if (e.password[0] == 0) return false;
  if (passwordLength(e.password) != length || sameBytes(e.password, password, length) != 0)
    return false;
  if (salt == nullptr) return !e.hasSalt;
  return e.hasSalt && sameBytes(e.salt, salt, SaltBytes) == 0;
}

// Converts the (already cut) password to UTF-16 in at most WideUnits units. A text whose
// conversion does not fit is cut to WideUnits - 1 bytes first (only a password of 127
// single-byte characters reaches that limit).
size_t passwordToWide(const char* password, size_t length, wchar* wide) {
  wipeBytes(wide, sizeof(wchar) * WideUnits);
  if (toWide(password, wide, WideUnits)) return wideLength(wide);
  char shorter[WideUnits];
  size_t cut = length < size_t(WideUnits - 1) ? length : size_t(WideUnits - 1);
  for (size_t i = 0; i < cut; i++) shorter[i] = password[i];
  shorter[cut] = 0;
  wipeBytes(wide, sizeof(wchar) * WideUnits);
  bool ok = toWide(shorter, wide, WideUnits);
  wipeBytes(shorter, sizeof shorter);
  if (!ok) wide[WideUnits - 1] = 0;  // keep what the conversion left, terminated
  return wideLength(wide);
}

}  // namespace

void computeKeys(const char* password, const u8* salt, u8 key[16], u8 iv[16]) {
  char narrow[PasswordCapacity];
  size_t length = passwordLength(password);
  copyBytes(narrow, password, length);
  narrow[length] = 0;
  wchar wide[WideUnits];
  size_t units = passwordToWide(narrow, length, wide);

  // Hash input: the units as little-endian pairs (no terminator), then the salt. It is
  // handed to sha1Update whole in every round, and with 65 bytes or more the update
  // compresses a 64-byte stretch of it in place: later rounds hash the changed bytes.
  u8 input[2 * WideUnits + SaltBytes];
  size_t n = 0;
  for (size_t i = 0; i < units; i++) {
    input[n++] = u8(wide[i]);
    input[n++] = u8(wide[i] >> 8);
  }
  if (salt != nullptr) {
    for (int i = 0; i < SaltBytes; i++) input[n++] = salt[i];
  }

  Sha1State state;
  sha1Init(state);
  constexpr u32 IvStep = KeyDerivationRounds / 16;
  for (u32 i = 0; i < KeyDerivationRounds; i++) {
    sha1Update(state, input, n);
    u8 counter[3] = {u8(i), u8(i >> 8), u8(i >> 16)};
    sha1Update(state, counter, 3);
    if (i % IvStep == 0) {
      Sha1State copy = state;
      u32 digest[5];
      sha1Final(copy, digest);
      iv[i / IvStep] = u8(digest[4]);
    }
  }
  u32 digest[5];
  sha1Final(state, digest);
  for (int k = 0; k < 4; k++) storeLe32(key + 4 * k, digest[k]);
  wipeBytes(digest, sizeof digest);
  wipeBytes(narrow, sizeof narrow);
  wipeBytes(wide, sizeof wide);
  wipeBytes(input, sizeof input);
}

int findCachedKeys(const char* password, const u8* salt) {
  size_t length = passwordLength(password);
  if (length == 0) return -1;
  for (int slot = 0; slot < KeyCacheSlots; slot++) {
    if (entryMatches(keyCache[slot], password, length, salt)) return slot;
  }
  return -1;
}

void deriveKeys(AesDecryptor& decryptor, const char* password, const u8* salt, bool skip) {
  if (skip || password == nullptr || password[0] == 0) return;
  int slot = findCachedKeys(password, salt);
  if (slot < 0) {
    computeKeys(password, salt, decryptor.derivedKey, decryptor.derivedIv);
    slot = nextCacheSlot;
    CacheEntry& e = keyCache[slot];
    wipeBytes(&e, sizeof e);
    copyBytes(e.password, password, passwordLength(password));
    e.hasSalt = salt != nullptr;
    if (salt != nullptr) copyBytes(e.salt, salt, SaltBytes);
    copyBytes(e.key, decryptor.derivedKey, 16);
    copyBytes(e.iv, decryptor.derivedIv, 16);
    nextCacheSlot = (nextCacheSlot + 1) & (KeyCacheSlots - 1);
  } else {
    copyBytes(decryptor.derivedKey, keyCache[slot].key, 16);
    copyBytes(decryptor.derivedIv, keyCache[slot].iv, 16);
  }
  decryptor.setKey(decryptor.derivedKey, decryptor.derivedIv);
}

void wipeKeyCache() {
  wipeBytes(keyCache, sizeof keyCache);
  nextCacheSlot = 0;
}

}  // namespace vuk
