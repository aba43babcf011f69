// LZ benchmarks: decoding speed (MB/s of output) against zlib's inflate on the same data in
// the same run, encoding speed per level against zlib's deflate, the packed size as a
// counter, and the table build alone. Data: the file named by VUK_BENCH_FILE (a slice of
// VUK_BENCH_LIMIT bytes, default 16 MiB), or generated text and records.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <random>
#include <vector>

#include "decode/huff_table.h"
#include "decode/lz_decoder.h"
#include "harness/memory_io.h"
#include "pack/lz_encoder.h"
#ifdef VUK_HAVE_ZLIB
#include <zlib.h>
#endif

namespace vuk {
namespace {

// Builds the benchmark input once, on first call: up to VUK_BENCH_LIMIT bytes of VUK_BENCH_FILE,
// or generated data when no file is given or nothing could be read.
const std::vector<u8>& benchData() {
  static std::vector<u8> data = [] {
    std::vector<u8> d;
    size_t limit = 16 << 20;
    // A limit of 0, or text strtoull cannot parse, reads nothing from the file, so the generated
    // data is used.
    if (const char* l = getenv("VUK_BENCH_LIMIT")) limit = size_t(strtoull(l, nullptr, 10));
    if (const char* path = getenv("VUK_BENCH_FILE")) {
      if (FILE* f = fopen(path, "rb")) {
        d.resize(limit);
        // Shrinks the buffer to the bytes actually read, so a file shorter than the limit gives a
        // shorter input.
        d.resize(fread(d.data(), 1, limit, f));
        fclose(f);
      }
    }
    if (d.empty()) {
      std::mt19937 rng(1);
      static const char* words[] = {"decoder ", "window ", "the ", "archive ", "\n", "of "};
      // Stops at the first append that reaches 8 MiB, so the result can run a few bytes past it.
      while (d.size() < (8u << 20)) {
        // About two draws in three append a word; the rest append a 4-byte little-endian number
        // below 100000.
        if (rng() % 3) {
          const char* w = words[rng() % 6];
          while (*w) d.push_back(u8(*w++));
        } else {
          u32 v = rng() % 100000;
          for (int i = 0; i < 4; i++) d.push_back(u8(v >> (8 * i)));
        }
      }
    }
    return d;
  }();
  return data;
}

const std::vector<u8>& packedAt(int level) {
  static std::map<int, std::vector<u8>> cache;
  // Each level's stream is encoded only on its first request, so the decode timings never include
  // encoding.
  std::vector<u8>& p = cache[level];
  if (p.empty()) {
    LzEncoder enc(level);
    enc.encodeEntry(benchData().data(), benchData().size(), false, p);
  }
  return p;
}

void BM_LzDecode(benchmark::State& state) {
  int level = int(state.range(0));
  const std::vector<u8>& packed = packedAt(level);
  const std::vector<u8>& data = benchData();
  MemoryIo io;  // output only counted, so the figures are the decoder's own
  io.discard = true;
  io.setInput(packed);
  LzDecoder dec(io.hooks());
  dec.allocateWindow();
  for (auto _ : state) {
    // Rewinds the input and zeroes the output count, so every iteration decodes the whole stream
    // from its start.
    io.inputPos = 0;
    io.outputCount = 0;
    dec.destSize = data.size();
    // Decoded as a non-solid entry; the size check below fails the run if the output length
    // differs from the input.
    dec.decodeEntry(29, false);
    if (io.outputCount != data.size()) state.SkipWithError("decoded size differs");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
  // Packed size as a percentage of the input: 4 MiB packed from 16 MiB gives 25.
  state.counters["ratio%"] = 100.0 * double(packed.size()) / double(data.size());
}
BENCHMARK(BM_LzDecode)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond);

void BM_LzEncode(benchmark::State& state) {
  int level = int(state.range(0));
  const std::vector<u8>& data = benchData();
  size_t packedSize = 0;
  for (auto _ : state) {
    LzEncoder enc(level);
    std::vector<u8> out;
    enc.encodeEntry(data.data(), data.size(), false, out);
    packedSize = out.size();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
  state.counters["ratio%"] = 100.0 * double(packedSize) / double(data.size());
}
// Levels 1 to 5, each encoded exactly once, so each figure comes from a single timed run that
// includes constructing the encoder.
BENCHMARK(BM_LzEncode)->DenseRange(1, 5)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_HuffBuild(benchmark::State& state) {
  std::mt19937 rng(2);
  u8 lengths[299];
  // Lengths 0 to 15 from a fixed seed, so every run builds the same table.
  for (u8& l : lengths) l = u8(rng() % 16);
  HuffTable t;
  for (auto _ : state) {
    buildTable(lengths, 299, t);
    benchmark::DoNotOptimize(t.quick[5]);
  }
}
BENCHMARK(BM_HuffBuild);

#ifdef VUK_HAVE_ZLIB
std::vector<u8> deflated(int level) {
  const std::vector<u8>& data = benchData();
  // compressBound gives the worst-case output size; the buffer is then trimmed to the size
  // compress2 reports.
  uLongf size = compressBound(uLong(data.size()));
  std::vector<u8> out(size);
  compress2(out.data(), &size, data.data(), uLong(data.size()), level);
  out.resize(size);
  return out;
}

void BM_ZlibInflate(benchmark::State& state) {
  // Static, so the stream is compressed only on the first call, at the level of that first run.
  static std::vector<u8> packed = deflated(int(state.range(0)));
  const std::vector<u8>& data = benchData();
  std::vector<u8> out(data.size());
  for (auto _ : state) {
    uLongf size = uLongf(out.size());
    uncompress(out.data(), &size, packed.data(), uLong(packed.size()));
    if (size != data.size()) state.SkipWithError("inflate size differs");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
  state.counters["ratio%"] = 100.0 * double(packed.size()) / double(data.size());
}
BENCHMARK(BM_ZlibInflate)->Arg(6)->Unit(benchmark::kMillisecond);

void BM_ZlibDeflate(benchmark::State& state) {
  // Each iteration compresses the whole input and allocates its output buffer, so allocation is
  // part of the time.
  for (auto _ : state) benchmark::DoNotOptimize(deflated(int(state.range(0))).size());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(benchData().size()));
}
BENCHMARK(BM_ZlibDeflate)->Arg(6)->Unit(benchmark::kMillisecond)->Iterations(1);
#endif

}  // namespace
}  // namespace vuk
