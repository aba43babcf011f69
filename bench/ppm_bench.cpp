// PPM decoding speed and compressed size against 7zz's PPMd in the same run, on the same
// text: orders 6 and 16, model memory 16 and 64 MB. Ours is timed in-process (LZ decoder
// with a PPM entry, output discarded); the peer as `7zz e -so` into /dev/null, so its
// figure includes a process start (a few ms). Both rates count unpacked bytes.
//   VUK_PPM_BENCH_FILE  input file (default: the first VUK_PPM_BENCH_BYTES of the
//                       system headers)          VUK_PPM_BENCH_BYTES  default 8 MiB
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "decode/lz_decoder.h"
#include "pack/ppm_encoder.h"

namespace {

using vuk::u8;

std::vector<u8> readAll(const std::string& path, size_t limit) {
  std::vector<u8> data;
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return data;
  std::vector<u8> buf(1 << 16);
  size_t n;
  while (data.size() < limit && (n = fread(buf.data(), 1, buf.size(), f)) > 0)
    data.insert(data.end(), buf.begin(), buf.begin() + long(n));
  fclose(f);
  if (data.size() > limit) data.resize(limit);
  return data;
}

const std::vector<u8>& input() {
  static std::vector<u8> data;
  if (!data.empty()) return data;
  size_t limit = 8u << 20;
  if (const char* b = getenv("VUK_PPM_BENCH_BYTES")) limit = strtoul(b, nullptr, 10);
  if (const char* f = getenv("VUK_PPM_BENCH_FILE")) {
    data = readAll(f, limit);
  } else {
    FILE* p = popen("find /usr/include -name '*.h' | LC_ALL=C sort | head -4000", "r");
    char line[4096];
    while (p != nullptr && data.size() < limit && fgets(line, sizeof line, p)) {
      line[strcspn(line, "\n")] = 0;
      std::vector<u8> part = readAll(line, limit - data.size());
      data.insert(data.end(), part.begin(), part.end());
    }
    if (p != nullptr) pclose(p);
  }
  return data;
}

struct Config {
  int order;
  int memoryMb;
};

// Our stream for a config, made once.
const std::vector<u8>& ourStream(const Config& c) {
  static std::vector<u8> streams[4];
  int slot = (c.order == 6 ? 0 : 2) + (c.memoryMb == 16 ? 0 : 1);
  if (streams[slot].empty()) {
    vuk::PpmEncoder enc({c.order, c.memoryMb, true});
    enc.encodeEntry(input().data(), input().size(), false, streams[slot]);
  }
  return streams[slot];
}

struct PeerArchive {
  std::string path;
  size_t packedSize = 0;
};

// 7zz's archive for a config, made once; empty path when 7zz is missing.
const PeerArchive& peerArchive(const Config& c) {
  static PeerArchive archives[4];
  static std::string dir;
  int slot = (c.order == 6 ? 0 : 2) + (c.memoryMb == 16 ? 0 : 1);
  PeerArchive& a = archives[slot];
  if (!a.path.empty() || system("command -v 7zz >/dev/null 2>&1") != 0) return a;
  if (dir.empty()) {
    char tmpl[] = "/tmp/vukppmbenchXXXXXX";
    if (mkdtemp(tmpl) == nullptr) return a;
    dir = tmpl;
    FILE* f = fopen((dir + "/in.txt").c_str(), "wb");
    fwrite(input().data(), 1, input().size(), f);
    fclose(f);
  }
  std::string arc = dir + "/o" + std::to_string(c.order) + "m" + std::to_string(c.memoryMb) + ".7z";
  std::string cmd = "7zz a -bd -m0=PPMd:o=" + std::to_string(c.order) + ":mem=" +
                    std::to_string(c.memoryMb) + "m -mhc=off " + arc + " " + dir + "/in.txt >/dev/null";
  if (system(cmd.c_str()) != 0) return a;
  FILE* p = popen(("7zz l -slt " + arc).c_str(), "r");
  char line[512];
  while (p != nullptr && fgets(line, sizeof line, p))
    if (strncmp(line, "Packed Size = ", 14) == 0) a.packedSize = strtoul(line + 14, nullptr, 10);
  if (p != nullptr) pclose(p);
  a.path = arc;
  return a;
}

// CPU seconds used so far by this process (self) or by its finished children.
double cpuSeconds(int who) {
  rusage u;
  getrusage(who, &u);
  return double(u.ru_utime.tv_sec) + double(u.ru_utime.tv_usec) / 1e6 + double(u.ru_stime.tv_sec) +
         double(u.ru_stime.tv_usec) / 1e6;
}

// The machines are shared: besides wall-clock rates, report rates by CPU time, which
// the load of other processes disturbs less.
void cpuRate(benchmark::State& state, double seconds) {
  state.counters["cpu_MBps"] = double(state.iterations()) * double(input().size()) / seconds / 1e6;
}

struct Discard {
  const u8* in;
  size_t size, pos;
};

void oursDecode(benchmark::State& state) {
  Config c{int(state.range(0)), int(state.range(1))};
  const std::vector<u8>& stream = ourStream(c);
  Discard d{stream.data(), stream.size(), 0};
  vuk::DecoderIo io;
  io.context = &d;
  io.readPacked = [](void* ctx, u8* buffer, int count) -> int {
    Discard* x = static_cast<Discard*>(ctx);
    size_t n = size_t(count) < x->size - x->pos ? size_t(count) : x->size - x->pos;
    memcpy(buffer, x->in + x->pos, n);
    x->pos += n;
    return int(n);
  };
  io.writeUnpacked = [](void*, const u8*, size_t) {};
  vuk::LzDecoder dec(io);
  dec.allocateWindow();
  double cpu0 = cpuSeconds(RUSAGE_SELF);
  for (auto _ : state) {
    d.pos = 0;
    dec.destSize = input().size();
    dec.decodeEntry(29, false);
    if (dec.written != input().size()) state.SkipWithError("decoded size differs");
  }
  cpuRate(state, cpuSeconds(RUSAGE_SELF) - cpu0);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input().size()));
  state.counters["packed"] = double(stream.size());
  state.counters["ratio"] = double(input().size()) / double(stream.size());
}

void peerDecode(benchmark::State& state) {
  Config c{int(state.range(0)), int(state.range(1))};
  const PeerArchive& a = peerArchive(c);
  if (a.path.empty()) {
    state.SkipWithError("7zz not available");
    return;
  }
  std::string cmd = "7zz e -so " + a.path + " >/dev/null 2>&1";
  double cpu0 = cpuSeconds(RUSAGE_CHILDREN);
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (system(cmd.c_str()) != 0) state.SkipWithError("7zz failed");
    auto t1 = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  cpuRate(state, cpuSeconds(RUSAGE_CHILDREN) - cpu0);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input().size()));
  state.counters["packed"] = double(a.packedSize);
  state.counters["ratio"] = double(input().size()) / double(a.packedSize);
}

void configs(benchmark::internal::Benchmark* b) {
  for (int order : {6, 16})
    for (int mem : {16, 64}) b->Args({order, mem});
  b->Unit(benchmark::kMillisecond)->Iterations(3);
}

// Interleaved, so both engines see the same machine load.
BENCHMARK(oursDecode)->Apply(configs)->UseRealTime();
BENCHMARK(peerDecode)->Apply(configs)->UseManualTime();

}  // namespace
