// CRC-32 throughput on a 64 MiB buffer: ours against zlib's crc32 in the same run.
// Read the ratio of the two MB/s figures; absolute values move with the machine's load.
#include <benchmark/benchmark.h>

#include <vector>

#include "crypto/crc32.h"
#ifdef VUK_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

const std::vector<unsigned char>& sampleBuffer() {
  static std::vector<unsigned char> data = [] {
    std::vector<unsigned char> v(64u << 20);
    unsigned seed = 1;
    for (auto& b : v) {
      seed = seed * 1103515245u + 12345u;
      b = (unsigned char)(seed >> 23);
    }
    return v;
  }();
  return data;
}

void BM_Crc32_Ours(benchmark::State& state) {
  const auto& data = sampleBuffer();
  state.SetLabel(vuk::setCrcAcceleration(true) ? "folding" : "tables");
  for (auto _ : state) {
    vuk::u32 crc = vuk::crc32Update(vuk::CrcStart, data.data(), data.size());
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_Crc32_Ours)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The portable path alone (what a processor without carry-less multiply runs).
void BM_Crc32_OursTables(benchmark::State& state) {
  const auto& data = sampleBuffer();
  vuk::setCrcAcceleration(false);
  for (auto _ : state) {
    vuk::u32 crc = vuk::crc32Update(vuk::CrcStart, data.data(), data.size());
    benchmark::DoNotOptimize(crc);
  }
  vuk::setCrcAcceleration(true);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_Crc32_OursTables)->Unit(benchmark::kMillisecond)->MinTime(1.0);

#ifdef VUK_HAVE_ZLIB
void BM_Crc32_Zlib(benchmark::State& state) {
  const auto& data = sampleBuffer();
  for (auto _ : state) {
    uLong crc = crc32(0L, data.data(), uInt(data.size()));
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_Crc32_Zlib)->Unit(benchmark::kMillisecond)->MinTime(1.0);
#endif

}  // namespace
