// Cipher and hash figures: AES-128 CBC decryption (MB/s over 64 MiB), the SHA-1
// compression rate, and one key derivation (10-character password with salt) set beside
// 262,144 plain hash rounds of the same size. The peer (openssl speed, without AES-NI) is
// measured in the same run by scripts/bench-crypto.sh.
#include <benchmark/benchmark.h>

#include <string.h>
#include <vector>

#include "crypto/aes.h"
#include "crypto/key_derivation.h"
#include "crypto/sha1.h"

namespace {

void BM_AesCbcDecrypt(benchmark::State& state) {
  std::vector<vuk::u8> data(64u << 20);
  for (size_t i = 0; i < data.size(); i++) data[i] = vuk::u8(i * 131 + (i >> 9));
  vuk::u8 key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  vuk::u8 iv[16] = {0};
  vuk::AesDecryptor aes;
  aes.setKey(key, iv);
  for (auto _ : state) {
    // In 64 KiB pieces, as the pipeline hands them over.
    for (size_t at = 0; at < data.size(); at += 65536) aes.decryptBlocks(data.data() + at, 65536);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_AesCbcDecrypt)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_Sha1Compress(benchmark::State& state) {
  vuk::u32 h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  vuk::u8 block[64];
  for (int i = 0; i < 64; i++) block[i] = vuk::u8(i);
  for (auto _ : state) {
    vuk::sha1Compress(h, block);
    benchmark::DoNotOptimize(h);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 64);
}
BENCHMARK(BM_Sha1Compress);

// One derivation, without the cache (the cache would answer every call after the first).
void BM_KeyDerivation10WithSalt(benchmark::State& state) {
  const vuk::u8 salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  vuk::u8 key[16], iv[16];
  for (auto _ : state) {
    vuk::computeKeys("secret1234", salt, key, iv);
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_KeyDerivation10WithSalt)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The floor for the derivation: the same 262,144 updates of 28 + 3 bytes and one final,
// without the 16 intermediate finishes.
void BM_PlainHashRounds10WithSalt(benchmark::State& state) {
  vuk::u8 input[28];
  for (int i = 0; i < 28; i++) input[i] = vuk::u8(i);
  for (auto _ : state) {
    vuk::Sha1State sha;
    vuk::sha1Init(sha);
    for (vuk::u32 i = 0; i < 0x40000; i++) {
      vuk::sha1Update(sha, input, sizeof input);
      vuk::u8 counter[3] = {vuk::u8(i), vuk::u8(i >> 8), vuk::u8(i >> 16)};
      vuk::sha1Update(sha, counter, 3);
    }
    vuk::u32 digest[5];
    vuk::sha1Final(sha, digest);
    benchmark::DoNotOptimize(digest);
  }
}
BENCHMARK(BM_PlainHashRounds10WithSalt)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// 262,144 bare compressions: the figure the derivation is held against (its input is
// 31 bytes a round, so it needs about half as many compressions as rounds).
void BM_Compressions262144(benchmark::State& state) {
  vuk::u32 h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  vuk::u8 block[64] = {0};
  for (auto _ : state) {
    for (vuk::u32 i = 0; i < 0x40000; i++) vuk::sha1Compress(h, block);
    benchmark::DoNotOptimize(h);
  }
}
BENCHMARK(BM_Compressions262144)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
