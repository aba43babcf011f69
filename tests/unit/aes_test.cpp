// AES-128: the FIPS-197 example, the CBC example vectors of NIST SP 800-38A (decryption
// and the writer's encryption), chaining across calls and the exact return rules.
#include <gtest/gtest.h>

#include <string.h>
#include <vector>

#include "crypto/aes.h"
#include "pack/aes_encryptor.h"

namespace vuk {
namespace {

std::vector<u8> hex(const char* text) {
  std::vector<u8> out;
  for (size_t i = 0; text[i] && text[i + 1]; i += 2) {
    unsigned v;
    sscanf(text + i, "%2x", &v);
    out.push_back(u8(v));
  }
  return out;
}

const char* const CbcKey = "2b7e151628aed2a6abf7158809cf4f3c";
const char* const CbcIv = "000102030405060708090a0b0c0d0e0f";
const char* const CbcPlain =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const char* const CbcCipher =
    "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
    "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7";

TEST(Aes, Fips197Example) {
  // One block under a zero vector: CBC is the plain inverse cipher.
  std::vector<u8> key = hex("000102030405060708090a0b0c0d0e0f");
  std::vector<u8> zero(16, 0);
  std::vector<u8> block = hex("69c4e0d86a7b0430d8cdb78070b4c55a");
  AesDecryptor aes;
  aes.setKey(key.data(), zero.data());
  EXPECT_EQ(aes.decryptBlocks(block.data(), 16), 16);
  EXPECT_EQ(block, hex("00112233445566778899aabbccddeeff"));

  AesEncryptor enc;
  enc.setKey(key.data(), zero.data());
  EXPECT_EQ(enc.encryptBlocks(block.data(), 16), 16);
  EXPECT_EQ(block, hex("69c4e0d86a7b0430d8cdb78070b4c55a"));
}

TEST(Aes, CbcInOneCallOrInPieces) {
  std::vector<u8> key = hex(CbcKey), iv = hex(CbcIv);
  for (int piece : {64, 32, 16, 48}) {
    std::vector<u8> data = hex(CbcCipher);
    AesDecryptor aes;
    aes.setKey(key.data(), iv.data());
    int done = 0;
    while (done < 64) {
      int n = std::min(piece, 64 - done);
      ASSERT_EQ(aes.decryptBlocks(data.data() + done, n), n);
      done += n;
    }
    EXPECT_EQ(data, hex(CbcPlain)) << "piece " << piece;
    EXPECT_EQ(0, memcmp(aes.chainBlock, hex(CbcCipher).data() + 48, 16));  // last ciphertext

    AesEncryptor enc;
    enc.setKey(key.data(), iv.data());
    for (int at = 0; at < 64; at += piece) enc.encryptBlocks(data.data() + at, std::min(piece, 64 - at));
    EXPECT_EQ(data, hex(CbcCipher)) << "piece " << piece;
  }
}

TEST(Aes, ReturnRulesAndUntouchedTail) {
  std::vector<u8> key = hex(CbcKey), iv = hex(CbcIv);
  AesDecryptor aes;
  aes.setKey(key.data(), iv.data());

  const std::vector<u8> plain = hex(CbcPlain), cipher = hex(CbcCipher);
  // 40 bytes: two blocks decrypted, the last 8 bytes left as they were.
  std::vector<u8> data = cipher;
  data.resize(40);
  EXPECT_EQ(aes.decryptBlocks(data.data(), 40), 32);
  EXPECT_EQ(0, memcmp(data.data(), plain.data(), 32));
  EXPECT_EQ(0, memcmp(data.data() + 32, cipher.data() + 32, 8));

  // Counts that decrypt nothing leave the chaining value alone; the stream goes on.
  u8 chain[16];
  memcpy(chain, aes.chainBlock, 16);
  u8 scratch[16] = {0};
  EXPECT_EQ(aes.decryptBlocks(scratch, 0), 0);
  EXPECT_EQ(aes.decryptBlocks(scratch, 15), 0);
  EXPECT_EQ(aes.decryptBlocks(scratch, -16), 0);
  EXPECT_EQ(aes.decryptBlocks(nullptr, 32), 0);
  EXPECT_EQ(0, memcmp(chain, aes.chainBlock, 16));
  std::vector<u8> rest(cipher.begin() + 32, cipher.end());
  EXPECT_EQ(aes.decryptBlocks(rest.data(), 32), 32);
  EXPECT_EQ(0, memcmp(rest.data(), plain.data() + 32, 32));
}

TEST(Aes, RoundTripManyKeys) {
  // Every key byte and every table entry gets exercised by a spread of keys.
  u32 seed = 99;
  auto next = [&seed] { seed = seed * 1664525u + 1013904223u; return u8(seed >> 24); };
  for (int round = 0; round < 50; round++) {
    u8 key[16], iv[16];
    for (auto& b : key) b = next();
    for (auto& b : iv) b = next();
    std::vector<u8> plain(16 * 7);
    for (auto& b : plain) b = next();
    std::vector<u8> data = plain;
    AesEncryptor enc;
    enc.setKey(key, iv);
    enc.encryptBlocks(data.data(), int(data.size()));
    ASSERT_NE(data, plain);
    AesDecryptor dec;
    dec.setKey(key, iv);
    dec.decryptBlocks(data.data(), int(data.size()));
    ASSERT_EQ(data, plain) << round;
  }
}

}  // namespace
}  // namespace vuk
