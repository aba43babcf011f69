// Fuzz target for the filter machine: arbitrary programs on arbitrary blocks, and the
// native standard filters with arbitrary registers. Input: a parameter byte, a 16-bit code
// length, the code, then the block. Checks that the output stays inside the machine memory
// and that runs end (the instruction budget).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "decode/filter_vm.h"
#include "decode/standard_filters.h"

using namespace vuk;

static void check(bool ok) {
  if (!ok) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static FilterVm vm;
  vm.init();
  vm.instructionBudget = 200000;  // loops end sooner; the budget logic is the same
  u8 mode = data[0];
  u32 codeLength = u32(data[1]) | (u32(data[2]) << 8);
  data += 3;
  size -= 3;
  if (codeLength > size) codeLength = u32(size);
  const u8* code = data;
  const u8* block = data + codeLength;
  u32 blockLength = u32(size - codeLength);
  if (blockLength > VmMemSize) blockLength = VmMemSize;

  if (mode & 0x80) {
    // A native filter with registers taken from the code bytes (hostile sizes and counts).
    u32 regs[8] = {};
    for (u32 i = 0; i < 8 && 4 * i + 4 <= codeLength; i++) memcpy(&regs[i], code + 4 * i, 4);
    if (mode & 0x40) regs[4] = blockLength;
    vm.putIntoMemory(0, block, blockLength);
    runStandardFilter(mode & 7, vm.memory(), regs);
    return 0;
  }

  FilterProgram stored;
  vm.prepareProgram(code, codeLength, stored);
  check(stored.commandCount >= 1 && stored.commandCount == stored.commands.count());
  check(stored.commands[stored.commandCount - 1].opcode == OpRet);
  // Two runs sharing the stored commands, as two scheduled runs of one filter do.
  for (int run = 0; run < 2; run++) {
    FilterProgram p;
    p.sharedCommands = stored.commands.data();
    p.commandCount = stored.commandCount;
    if (stored.staticData.count() > 0 && stored.staticData.count() < VmGlobalSize) {
      p.staticData.setCount(stored.staticData.count());
      memcpy(p.staticData.data(), stored.staticData.data(), stored.staticData.count());
    }
    p.initRegs[3] = VmGlobalAddr;
    p.initRegs[4] = blockLength;
    p.initRegs[5] = u32(run);
    p.globalData.setCount(VmFixedGlobalSize + (mode & 0x3F));
    memset(p.globalData.data(), 0, p.globalData.count());
    memcpy(p.globalData.data() + VmBlockLengthOffset, &blockLength, 4);
    vm.putIntoMemory(0, block, blockLength);
    vm.runFilterProgram(p);
    check(p.output >= vm.memory() && p.outputSize < VmMemSize &&
          p.output + p.outputSize <= vm.memory() + VmMemSize);
  }
  return 0;
}
