// SHA-256: the standard's vectors (empty, one block, the two-block messages, a million
// 'a'), each fed in pieces that cross the block boundary differently, and the file digest
// in the uppercase hex that installer manifests carry.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "pack/sha256.h"

namespace vuk {
namespace {

std::string hexOf(const u8 digest[32]) {
  char text[65];
  for (int i = 0; i < 32; i++) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
  return text;
}

std::string hashInPieces(const std::string& text, size_t piece) {
  Sha256 hash;
  for (size_t at = 0; at < text.size(); at += piece)
    hash.update(text.data() + at, std::min(piece, text.size() - at));
  u8 digest[32];
  hash.finish(digest);
  return hexOf(digest);
}

struct Vector {
  std::string message;
  const char* digest;
};

TEST(Sha256, StandardVectorsInAnyPieces) {
  const Vector vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
       "lmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // 55 and 56 bytes: the last ones whose length still fits the first padded block,
      // and the first that needs a second.
      {std::string(55, 'x'), nullptr},
      {std::string(56, 'x'), nullptr},
  };
  for (const Vector& v : vectors) {
    const std::string whole = hashInPieces(v.message, v.message.size() + 1);
    if (v.digest != nullptr) EXPECT_EQ(whole, v.digest) << v.message.size() << " bytes";
    for (size_t piece : {1, 3, 63, 64, 65, 4096})
      EXPECT_EQ(hashInPieces(v.message, piece), whole) << v.message.size() << " in " << piece;
  }
  EXPECT_NE(hashInPieces(std::string(55, 'x'), 64), hashInPieces(std::string(56, 'x'), 64));
}

TEST(Sha256, FileDigestIsUppercaseHex) {
  const std::string path = testing::TempDir() + "sha256_abc.bin";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("abc", f);
  std::fclose(f);
  std::string hex;
  ASSERT_TRUE(sha256OfFile(path, hex));
  EXPECT_EQ(hex, "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
  std::remove(path.c_str());
  EXPECT_FALSE(sha256OfFile(path, hex));
}

}  // namespace
}  // namespace vuk
