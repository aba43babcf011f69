// Key derivation: results against an independent model of the construction (a plain
// SHA-1 written here, with the caller-block mutation applied as a separate step), the
// in-place behaviour of long passwords, and the four-entry cache.
#include <gtest/gtest.h>

#include <string.h>
#include <string>
#include <vector>

#include "crypto/aes.h"
#include "crypto/key_derivation.h"

namespace vuk {
namespace {

// --- the model -----------------------------------------------------------------------
// A textbook SHA-1 over an explicit 80-word schedule. When `mutate` is set, a whole block
// taken from the caller's memory (not the first one of a call, which goes through the
// state's buffer) is overwritten with W64..W79 as little-endian words afterwards.
struct ModelSha1 {
  u32 h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  u64 bytes = 0;
  u8 buffer[64] = {};

  static u32 rol(u32 x, int n) { return (x << n) | (x >> (32 - n)); }

  void block(u8* b, bool writeBack) {
    u32 w[80];
    for (int t = 0; t < 16; t++)
      w[t] = u32(b[4 * t]) << 24 | u32(b[4 * t + 1]) << 16 | u32(b[4 * t + 2]) << 8 | b[4 * t + 3];
    for (int t = 16; t < 80; t++) w[t] = rol(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    u32 a = h[0], bb = h[1], c = h[2], d = h[3], e = h[4];
    for (int t = 0; t < 80; t++) {
      u32 f, k;
      if (t < 20) { f = (bb & c) | (~bb & d); k = 0x5A827999u; }
      else if (t < 40) { f = bb ^ c ^ d; k = 0x6ED9EBA1u; }
      else if (t < 60) { f = (bb & c) | (bb & d) | (c & d); k = 0x8F1BBCDCu; }
      else { f = bb ^ c ^ d; k = 0xCA62C1D6u; }
      u32 temp = rol(a, 5) + f + e + k + w[t];
      e = d; d = c; c = rol(bb, 30); bb = a; a = temp;
    }
    h[0] += a; h[1] += bb; h[2] += c; h[3] += d; h[4] += e;
    if (writeBack) {
      for (int k = 0; k < 16; k++)
        for (int j = 0; j < 4; j++) b[4 * k + j] = u8(w[64 + k] >> (8 * j));
    }
  }

  void update(u8* data, size_t n, bool mutate) {
    size_t used = bytes % 64;
    bytes += n;
    size_t i = 0;
    if (used + n >= 64) {
      i = 64 - used;
      memcpy(buffer + used, data, i);
      block(buffer, false);
      for (; i + 64 <= n; i += 64) block(data + i, mutate);
      used = 0;
    }
    memcpy(buffer + used, data + i, n - i);
  }

  void final(u32 out[5]) {
    u64 bits = bytes * 8;
    u8 pad = 0x80;
    update(&pad, 1, false);
    u8 zero = 0;
    while (bytes % 64 != 56) update(&zero, 1, false);
    u8 len[8];
    for (int i = 0; i < 8; i++) len[i] = u8(bits >> (56 - 8 * i));
    update(len, 8, false);
    memcpy(out, h, sizeof h);
  }
};

struct Keys {
  u8 key[16];
  u8 iv[16];
  bool operator==(const Keys& o) const { return memcmp(this, &o, sizeof *this) == 0; }
};

// The derivation over UTF-16 units given directly. Reports whether the input changed.
Keys modelDerive(const std::vector<u16>& units, const u8* salt, bool mutate, bool* inputChanged) {
  std::vector<u8> input;
  for (u16 u : units) { input.push_back(u8(u)); input.push_back(u8(u >> 8)); }
  if (salt) input.insert(input.end(), salt, salt + 8);
  const std::vector<u8> original = input;
  ModelSha1 sha;
  Keys k;
  for (u32 i = 0; i < 0x40000; i++) {
    sha.update(input.data(), input.size(), mutate);
    u8 counter[3] = {u8(i), u8(i >> 8), u8(i >> 16)};
    sha.update(counter, 3, mutate);
    if (i % 0x4000 == 0) {
      ModelSha1 copy = sha;
      u32 d[5];
      copy.final(d);
      k.iv[i / 0x4000] = u8(d[4]);
    }
  }
  u32 d[5];
  sha.final(d);
  for (int w = 0; w < 4; w++)
    for (int j = 0; j < 4; j++) k.key[4 * w + j] = u8(d[w] >> (8 * j));
  if (inputChanged) *inputChanged = input != original;
  return k;
}

std::vector<u16> unitsOf(const std::string& ascii) { return std::vector<u16>(ascii.begin(), ascii.end()); }

Keys ours(const char* password, const u8* salt) {
  Keys k;
  computeKeys(password, salt, k.key, k.iv);
  return k;
}

const u8 Salt[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

TEST(KeyDerivation, ShortPasswordIsTheIteratedStandardHash) {
  // 10 units with salt: 28 bytes of input, never a whole caller block, so the model with
  // and without mutation agree and the input is left unchanged.
  const std::string pw = "secret1234";
  bool changed = true;
  Keys plain = modelDerive(unitsOf(pw), Salt, false, &changed);
  EXPECT_FALSE(changed);
  EXPECT_EQ(ours(pw.c_str(), Salt), plain);
  EXPECT_EQ(modelDerive(unitsOf(pw), Salt, true, &changed), plain);
  EXPECT_FALSE(changed);
  // Without a salt the input is 20 bytes, and the result differs from the salted one.
  Keys unsalted = modelDerive(unitsOf(pw), nullptr, false, nullptr);
  EXPECT_EQ(ours(pw.c_str(), nullptr), unsalted);
  EXPECT_FALSE(unsalted == plain);
}

TEST(KeyDerivation, LongPasswordHashesItsChangedInput) {
  // 40 units with salt: 88 bytes; rounds that start with few bytes buffered compress a
  // 64-byte stretch of the input in place, and later rounds hash the changed bytes.
  const std::string pw = "0123456789abcdefghijABCDEFGHIJ!#$%&()*+";
  ASSERT_EQ(pw.size(), 39u);
  const std::string pw40 = pw + "Z";
  bool changed = false;
  Keys inPlace = modelDerive(unitsOf(pw40), Salt, true, &changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(ours(pw40.c_str(), Salt), inPlace);
  EXPECT_FALSE(modelDerive(unitsOf(pw40), Salt, false, nullptr) == inPlace);
}

TEST(KeyDerivation, NonAsciiPasswordGoesThroughUtf16) {
  // The system code page of this build is UTF-8: "päss" is four UTF-16 units.
  const std::vector<u16> units = {u'p', 0x00E4, u's', u's'};
  EXPECT_EQ(ours("p\xC3\xA4ss", Salt), modelDerive(units, Salt, false, nullptr));
}

TEST(KeyDerivation, MaximalPasswordIsCutNotOverrun) {
  // 127 single-byte characters do not fit 127 units with the terminator: the password is
  // cut to 126 characters.
  const std::string pw(127, 'x');
  EXPECT_EQ(ours(pw.c_str(), nullptr), modelDerive(unitsOf(pw.substr(0, 126)), nullptr, true, nullptr));
}

class KeyCache : public ::testing::Test {
 protected:
  void SetUp() override { wipeKeyCache(); }
  void TearDown() override { wipeKeyCache(); }
};

TEST_F(KeyCache, EmptyPasswordOrSkipLeavesDecryptorAlone) {
  AesDecryptor aes;
  u8 key[16] = {1, 2, 3}, iv[16] = {4, 5, 6};
  aes.setKey(key, iv);
  u32 roundKeys[44];
  memcpy(roundKeys, aes.roundKeys, sizeof roundKeys);
  deriveKeys(aes, "", Salt, false);
  deriveKeys(aes, "pw", Salt, true);
  EXPECT_EQ(0, memcmp(roundKeys, aes.roundKeys, sizeof roundKeys));
  EXPECT_EQ(0, memcmp(iv, aes.chainBlock, 16));
  EXPECT_EQ(findCachedKeys("pw", Salt), -1);
}

TEST_F(KeyCache, EntriesRotateAndSaltPresenceCounts) {
  AesDecryptor aes;
  const u8 salt2[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  deriveKeys(aes, "alpha", Salt, false);
  Keys first;
  memcpy(first.key, aes.derivedKey, 16);
  memcpy(first.iv, aes.derivedIv, 16);
  EXPECT_EQ(first, ours("alpha", Salt));
  EXPECT_EQ(0, memcmp(aes.chainBlock, first.iv, 16));

  // The same password without a salt, and with another salt, are entries of their own.
  deriveKeys(aes, "alpha", nullptr, false);
  deriveKeys(aes, "alpha", salt2, false);
  EXPECT_EQ(findCachedKeys("alpha", Salt), 0);
  EXPECT_EQ(findCachedKeys("alpha", nullptr), 1);
  EXPECT_EQ(findCachedKeys("alpha", salt2), 2);
  EXPECT_EQ(findCachedKeys("alphA", Salt), -1);
  EXPECT_EQ(findCachedKeys("alph", Salt), -1);

  // A repeat is served from the cache and keys the decryptor the same way.
  AesDecryptor again;
  deriveKeys(again, "alpha", Salt, false);
  AesDecryptor direct;
  direct.setKey(first.key, first.iv);
  EXPECT_EQ(0, memcmp(again.roundKeys, direct.roundKeys, sizeof direct.roundKeys));
  EXPECT_EQ(0, memcmp(again.derivedKey, first.key, 16));
  EXPECT_EQ(findCachedKeys("beta", Salt), -1);

  // The fourth new entry fills slot 3, the fifth overwrites slot 0.
  deriveKeys(aes, "beta", Salt, false);
  EXPECT_EQ(findCachedKeys("beta", Salt), 3);
  deriveKeys(aes, "gamma", Salt, false);
  EXPECT_EQ(findCachedKeys("gamma", Salt), 0);
  EXPECT_EQ(findCachedKeys("alpha", Salt), -1);

  wipeKeyCache();
  EXPECT_EQ(findCachedKeys("gamma", Salt), -1);
}

}  // namespace
}  // namespace vuk
