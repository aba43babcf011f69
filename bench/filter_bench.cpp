// Filter benchmarks: the native E8/E9 and delta filters in MB/s against memcpy of the same
// blocks in the same run (the floor any filter pass pays), the delta filter as interpreted
// byte code against its native form, and the interpreter's speed in millions of executed
// instructions per second on a loop-heavy program. Data: VUK_BENCH_FILE (first 16 MiB) or
// generated code-like bytes.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <vector>

#include "decode/filter_vm.h"
#include "decode/standard_filters.h"
#include "pack/filter_programs.h"
#include "pack/vm_code_writer.h"

namespace vuk {
namespace {

const std::vector<u8>& benchData() {
  static std::vector<u8> data = [] {
    std::vector<u8> d;
    if (const char* path = getenv("VUK_BENCH_FILE")) {
      if (FILE* f = fopen(path, "rb")) {
        d.resize(16 << 20);
        d.resize(fread(d.data(), 1, d.size(), f));
        fclose(f);
      }
    }
    if (d.empty()) {
      std::mt19937 rng(1);
      d.resize(16 << 20);
      for (size_t i = 0; i < d.size(); i++) {
        d[i] = u8(rng());
        if (rng() % 24 == 0) d[i] = 0xE8;
      }
    }
    return d;
  }();
  return data;
}

constexpr u32 E8Block = E8MaxBlock - 0x1000;
constexpr u32 DeltaBlock = DeltaMaxBlock - 0x20;

void BM_MemcpyPeer(benchmark::State& state) {
  std::vector<u8> data = benchData();
  std::vector<u8> out(DeltaBlock);
  for (auto _ : state) {
    for (size_t at = 0; at + DeltaBlock <= data.size(); at += DeltaBlock) {
      memcpy(out.data(), data.data() + at, DeltaBlock);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size() / DeltaBlock * DeltaBlock));
}
BENCHMARK(BM_MemcpyPeer)->Unit(benchmark::kMillisecond);

void BM_E8E9Native(benchmark::State& state) {
  std::vector<u8> data = benchData();  // filtered in place, again and again
  size_t blocks = data.size() / E8Block;
  for (auto _ : state) {
    for (size_t b = 0; b < blocks; b++) e8Decode(data.data() + b * E8Block, E8Block, u32(b * E8Block), true);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(blocks * E8Block));
}
BENCHMARK(BM_E8E9Native)->Unit(benchmark::kMillisecond);

void BM_DeltaNative(benchmark::State& state) {
  const std::vector<u8>& data = benchData();
  std::vector<u8> out(DeltaBlock);
  size_t blocks = data.size() / DeltaBlock;
  for (auto _ : state) {
    for (size_t b = 0; b < blocks; b++) deltaDecode(data.data() + b * DeltaBlock, out.data(), DeltaBlock, 4);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(blocks * DeltaBlock));
}
BENCHMARK(BM_DeltaNative)->Unit(benchmark::kMillisecond);

// Runs one prepared program per block through the machine, as the write-out does.
void runBlocks(benchmark::State& state, const std::vector<u8>& code, u32 blocks) {
  const std::vector<u8>& data = benchData();
  FilterVm vm;
  vm.init();
  FilterProgram p;
  vm.prepareProgram(code.data(), u32(code.size()), p);
  for (auto _ : state) {
    for (u32 b = 0; b < blocks; b++) {
      vm.putIntoMemory(0, data.data() + size_t(b) * DeltaBlock, DeltaBlock);
      p.initRegs[0] = 4;
      p.initRegs[4] = DeltaBlock;
      p.globalData.setCount(VmFixedGlobalSize);
      memset(p.globalData.data(), 0, VmFixedGlobalSize);
      memcpy(p.globalData.data() + VmBlockLengthOffset, &DeltaBlock, 4);
      vm.runFilterProgram(p);
      benchmark::DoNotOptimize(p.output);
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(blocks) * DeltaBlock);
}

void BM_DeltaThroughMachineNative(benchmark::State& state) {
  runBlocks(state, standardFilterCode(FilterDelta), 16);
}
BENCHMARK(BM_DeltaThroughMachineNative)->Unit(benchmark::kMillisecond);

void BM_DeltaByteCode(benchmark::State& state) { runBlocks(state, deltaProgramCode(), 16); }
BENCHMARK(BM_DeltaByteCode)->Unit(benchmark::kMillisecond);

// add, xor to memory, dec, jnz: four instructions per turn, 20 million in all (inside the
// budget, which would otherwise disable the program after its first run).
void BM_InterpreterLoop(benchmark::State& state) {
  constexpr u32 Turns = 5000000;
  VmAssembler as;
  int loop = as.newLabel();
  as.emit(OpMov, VmArg::r(0), VmArg::imm(Turns));
  as.bind(loop);
  as.emit(OpAdd, VmArg::r(1), VmArg::r(0));
  as.emit(OpXor, VmArg::at(2, 16), VmArg::r(1));
  as.emit(OpDec, VmArg::r(0));
  as.emit(OpJnz, VmArg::to(loop));
  std::vector<u8> code = as.finish();
  FilterVm vm;
  vm.init();
  FilterProgram p;
  vm.prepareProgram(code.data(), u32(code.size()), p);
  for (auto _ : state) {
    p.globalData.setCount(VmFixedGlobalSize);
    memset(p.globalData.data(), 0, VmFixedGlobalSize);
    vm.runFilterProgram(p);
    benchmark::DoNotOptimize(vm.regs[1]);
  }
  if (p.commands[0].opcode == OpRet) state.SkipWithError("the program ran out of budget");
  state.counters["MIPS"] = benchmark::Counter(double(state.iterations()) * 4.0 * Turns / 1e6,
                                              benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InterpreterLoop)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vuk


