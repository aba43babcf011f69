// The filter machine: numbers, command decoding and jump targets, instruction semantics
// and flags, memory bounds, the instruction budget, and scheduled runs.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "decode/filter_vm.h"
#include "pack/vm_code_writer.h"

namespace vuk {
namespace {

using A = VmArg;

// Sets up a run the way a filter header does (R3, R4 and the fixed global area) and runs
// program p on block.
void runOn(FilterVm& vm, FilterProgram& p, const std::vector<u8>& block,
           std::initializer_list<u32> regs = {}) {
  vm.init();
  u32 length = static_cast<u32>(block.size());
  for (u32& r : p.initRegs) r = 0;
  u32 i = 0;
  for (u32 r : regs) p.initRegs[i++] = r;
  p.initRegs[3] = VmGlobalAddr;
  p.initRegs[4] = length;
  p.globalData.setCount(VmFixedGlobalSize);
  std::memset(p.globalData.data(), 0, VmFixedGlobalSize);
  for (int k = 0; k < 7; k++) std::memcpy(p.globalData.data() + 4 * k, &p.initRegs[k], 4);
  std::memcpy(p.globalData.data() + VmBlockLengthOffset, &length, 4);
  if (length) vm.putIntoMemory(0, block.data(), length);
  vm.runFilterProgram(p);
}

std::vector<u8> outputOf(const FilterProgram& p) {
  return std::vector<u8>(p.output, p.output + p.outputSize);
}

void prepare(FilterVm& vm, const std::vector<u8>& code, FilterProgram& p) {
  vm.prepareProgram(code.data(), static_cast<u32>(code.size()), p);
}

TEST(FilterVmNumbers, EveryFormRoundTripsWithItsBitCount) {
  struct Case {
    u32 value;
    size_t bits;
  } cases[] = {{0, 6},       {15, 6},          {16, 10},         {255, 10},
               {256, 18},    {0xFFFF, 18},     {0x10000, 34},    {0x12345678, 34},
               {0xFFFFFF00u, 14}, {0xFFFFFFFFu, 14}, {0xFFFFFEFFu, 34}};
  for (const Case& c : cases) {
    BitWriter w;
    putVmNumber(w, c.value);
    EXPECT_EQ(w.bitCount(), c.bits) << std::hex << c.value;
    w.putBits(0x5A, 8);  // a marker after the number
    std::vector<u8> bytes = w.finish();
    VmBits bits(bytes.data(), static_cast<u32>(bytes.size()));
    EXPECT_EQ(readVmNumber(bits), c.value);
    EXPECT_EQ(bits.getBits(8), 0x5Au);
  }
  // 01 0000 then the byte 0x80: 0xFFFFFF80.
  const u8 negative[] = {0x42, 0x00};  // 01 0000 1000 0000 00
  VmBits bits(negative, 2);
  EXPECT_EQ(readVmNumber(bits), 0xFFFFFF80u);
}

TEST(FilterVmNumbers, ReadingPastTheDataGivesZeros) {
  const u8 one[] = {0xFF};
  VmBits bits(one, 1);
  EXPECT_EQ(bits.getBits(4), 0xFu);
  EXPECT_EQ(bits.getBits(16), 0xF000u);
  EXPECT_EQ(bits.getBits(16), 0u);
}

TEST(FilterVmParse, OpcodeForms) {
  // 4-bit 0101 is jnz; 6-bit 100000 is jmp; 6-bit 111111 is nop.
  BitWriter w;
  w.putBits(0, 1);      // no static data
  w.putBits(0x5, 4);    // jnz
  w.putBits(0, 2);      // immediate
  putVmNumber(w, 300);     // absolute target 44
  w.putBits(32, 6);     // jmp
  w.putBits(1, 1);      // register
  w.putBits(3, 3);
  w.putBits(63, 6);     // nop
  std::vector<u8> code = withCheckByte(w.finish());
  FilterVm vm;
  FilterProgram p;
  prepare(vm, code, p);
  ASSERT_GE(p.commandCount, 4u);
  EXPECT_EQ(p.commands[0].opcode, OpJnz);
  EXPECT_EQ(p.commands[0].first.value, 44u);
  EXPECT_EQ(p.commands[1].opcode, OpJmp);
  EXPECT_EQ(p.commands[1].first.kind, VmRegister);  // not converted: a computed jump
  EXPECT_EQ(p.commands[1].first.value, 3u);
  EXPECT_EQ(p.commands[2].opcode, OpNop);
  EXPECT_EQ(p.commands[p.commandCount - 1].opcode, OpRet);
}

TEST(FilterVmParse, JumpDisplacements) {
  struct Case {
    u32 index, raw, target;
  } cases[] = {
      {5, 20, 17},                 // v >= 16: v - 8
      {5, 8, 0xFFFFFFFDu},         // 8 <= v < 16: v - 16
      {5, 3, 8},                   // v < 8: v
      {200, 140, 200 - 124},       // v >= 136: v - 264
      {5, 256, 0},                 // absolute
      {5, 1000, 744},
  };
  for (const Case& c : cases) {
    VmAssembler as;
    for (u32 i = 0; i < c.index; i++) as.emit(OpNop);
    as.emitRawJump(OpJz, c.raw);
    FilterVm vm;
    FilterProgram p;
    prepare(vm, as.finish(), p);
    EXPECT_EQ(p.commands[c.index].first.value, c.target) << c.raw;
  }
}

TEST(FilterVmParse, StaticDataAndWrongCheckByte) {
  VmAssembler as;
  as.emit(OpMov, A::r(0), A::imm(1));
  std::vector<u8> code = as.finish({1, 2, 3});
  FilterVm vm;
  FilterProgram p;
  prepare(vm, code, p);
  ASSERT_EQ(p.staticData.count(), 3u);
  EXPECT_EQ(p.staticData[2], 3);
  EXPECT_EQ(p.commands[0].opcode, OpMov);

  // A wrong check byte gives one return: the block passes through unchanged.
  code[0] ^= 1;
  prepare(vm, code, p);
  EXPECT_EQ(p.commandCount, 1u);
  EXPECT_EQ(p.commands[0].opcode, OpRet);
  std::vector<u8> block = {9, 8, 7, 6};
  runOn(vm, p, block);
  EXPECT_EQ(outputOf(p), block);
}

// Runs one operation on r0 (with r1 = b for a binary one; byteMode as given) after the
// flags are set to flagsBefore and r0 to a, and returns r0 and the flags after it.
struct Outcome {
  u32 result, flags;
};
Outcome execute(VmOpcode op, bool binaryOp, u32 a, u32 b, bool byteMode, u32 flagsBefore) {
  VmAssembler as;
  as.emit(OpPush, A::imm(flagsBefore));
  as.emit(OpPopf);
  as.emit(OpMov, A::r(0), A::imm(a));
  if (binaryOp) {
    as.emit(OpMov, A::r(1), A::imm(b));
    as.emit(op, A::r(0), A::r(1), byteMode);
  } else {
    as.emit(op, A::r(0));
  }
  as.emit(OpPushf);
  as.emit(OpPop, A::r(2));
  FilterVm vm;
  FilterProgram p;
  prepare(vm, as.finish(), p);
  runOn(vm, p, {});
  return {vm.regs[0], vm.regs[2]};
}
Outcome binary(VmOpcode op, u32 a, u32 b, bool byteMode = false, u32 flagsBefore = 0) {
  return execute(op, true, a, b, byteMode, flagsBefore);
}

TEST(FilterVmExecute, ArithmeticResultsAndFlags) {
  const u32 C = VmFlagCarry, Z = VmFlagZero, S = VmFlagSign;
  struct Case {
    VmOpcode op;
    u32 a, b;
    bool byteMode;
    u32 flagsBefore;
    u32 result, flags;
  } cases[] = {
      {OpAdd, 0xFFFFFFFF, 1, false, 0, 0, Z},  // zero alone, no carry
      {OpAdd, 0xFFFFFFFF, 2, false, 0, 1, C},
      {OpAdd, 0x7FFFFFFF, 1, false, 0, 0x80000000, S},
      {OpAdd, 0x12FF, 0x01, true, 0, 0x1200, 0},    // bytes: 0x100 on 32 bits, low byte 0
      {OpSub, 1, 2, false, 0, 0xFFFFFFFF, S | C},
      {OpSub, 5, 5, false, C, 0, Z},
      {OpCmp, 1, 2, false, 0, 1, S | C},            // not stored
      {OpShl, 0x80000001, 1, false, 0, 2, C},
      {OpShl, 0x40000000, 1, false, 0, 0x80000000, S},
      {OpShl, 1, 33, false, 0, 2, 0},               // count taken mod 32
      {OpShr, 3, 1, false, 0, 1, C},
      {OpShr, 2, 2, false, 0, 0, Z},
      {OpSar, 0x80000000, 4, false, 0, 0xF8000000, S},
      {OpSar, 0x80000008, 4, false, 0, 0xF8000000, S | C},
      {OpAdc, 0xFFFFFFFF, 0, false, C, 0, Z},
      {OpAdc, 5, 0xFFFFFFFF, false, C, 5, C},       // r == a with carry before
      {OpAdc, 1, 1, false, C, 3, 0},
      {OpSbb, 5, 0xFFFFFFFF, false, C, 5, C},
      {OpSbb, 0, 0, false, C, 0xFFFFFFFF, S | C},
      {OpSbb, 3, 1, false, C, 1, 0},
      {OpXor, 0xF0, 0xF0, false, C, 0, Z},
      {OpAnd, 0x80000000, 0xFFFFFFFF, false, C, 0x80000000, S},
      {OpTest, 1, 2, false, 0, 1, Z},
      {OpMul, 0x10000, 0x10001, false, C, 0x10000, C},  // flags unchanged
      {OpDiv, 7, 2, false, 0, 3, 0},
      {OpDiv, 7, 0, false, 0, 7, 0},                  // division by zero does nothing
      {OpMovzx, 0, 0x1FF, false, 0, 0xFF, 0},
      {OpMovsx, 0, 0x180, false, 0, 0xFFFFFF80, 0},
      {OpMov, 0x12345678, 0xAB, true, 0, 0x123456AB, 0},  // byte mode: low byte only
  };
  for (const Case& c : cases) {
    Outcome o = binary(c.op, c.a, c.b, c.byteMode, c.flagsBefore);
    EXPECT_EQ(o.result, c.result) << "op " << int(c.op) << " a " << c.a << " b " << c.b;
    EXPECT_EQ(o.flags, c.flags) << "op " << int(c.op) << " a " << c.a << " b " << c.b;
  }
}

TEST(FilterVmExecute, UnaryOperations) {
  struct Case {
    VmOpcode op;
    u32 a, result, flags;
  } cases[] = {
      {OpInc, 0xFFFFFFFF, 0, VmFlagZero},
      {OpDec, 0, 0xFFFFFFFF, VmFlagSign},  // never carry
      {OpNeg, 1, 0xFFFFFFFF, VmFlagSign | VmFlagCarry},
      {OpNeg, 0, 0, VmFlagZero},
      {OpNot, 0x0F0F0F0F, 0xF0F0F0F0, VmFlagCarry},  // flags unchanged
  };
  for (const Case& c : cases) {
    const Outcome o = execute(c.op, false, c.a, 0, false, VmFlagCarry);
    EXPECT_EQ(o.result, c.result) << int(c.op);
    EXPECT_EQ(o.flags, c.flags) << int(c.op);
  }
}

TEST(FilterVmExecute, MemoryIsMaskedAndSpareBytesTakeTheTail) {
  VmAssembler as;
  as.emit(OpMov, A::abs(VmMemSize - 2), A::imm(0x11223344));
  as.emit(OpMov, A::abs(VmMemSize + 5), A::imm(0xAABBCCDD));  // wraps to address 5
  as.emit(OpMov, A::r(1), A::imm(0xFFFFFFFF));
  as.emitByte(OpMov, A::at(1, 2), A::imm(0x77));              // 0xFFFFFFFF + 2 -> 1
  FilterVm vm;
  FilterProgram p;
  prepare(vm, as.finish(), p);
  runOn(vm, p, std::vector<u8>(16, 0));
  const u8* mem = vm.memory();
  EXPECT_EQ(mem[VmMemSize - 2], 0x44);
  EXPECT_EQ(mem[VmMemSize - 1], 0x33);
  EXPECT_EQ(mem[VmMemSize], 0x22);
  EXPECT_EQ(mem[VmMemSize + 1], 0x11);
  EXPECT_EQ(mem[5], 0xDD);
  EXPECT_EQ(mem[8], 0xAA);
  EXPECT_EQ(mem[1], 0x77);
  EXPECT_EQ(mem[2], 0x00);
}

TEST(FilterVmExecute, StackCallsAndReturns) {
  VmAssembler as;
  int sub = as.newLabel(), done = as.newLabel();
  as.emit(OpMov, A::r(0), A::imm(1));
  as.emit(OpMov, A::r(1), A::imm(2));
  as.emit(OpCall, A::to(sub));                 // returns to the next command
  as.emit(OpPusha);
  as.emit(OpMov, A::r(0), A::imm(0));
  as.emit(OpMov, A::abs(0x100), A::r(7));     // R7 after pusha
  as.emit(OpPopa);                             // restores R0, R1 ... and R7
  as.emit(OpJmp, A::to(done));
  as.bind(sub);
  as.emit(OpAdd, A::r(0), A::r(1));            // R0 = 3
  as.emit(OpPush, A::imm(7));
  as.emit(OpPop, A::r(6));
  as.emit(OpRet);
  as.bind(done);
  FilterVm vm;
  FilterProgram p;
  prepare(vm, as.finish(), p);
  runOn(vm, p, {});
  EXPECT_EQ(vm.regs[0], 3u);
  EXPECT_EQ(vm.regs[6], 7u);
  EXPECT_EQ(vm.regs[7], VmMemSize);
  u32 saved;
  std::memcpy(&saved, vm.memory() + 0x100, 4);
  EXPECT_EQ(saved, VmMemSize - 32);
  // pusha stores R0 at R7 - 4 down to R7 at R7 - 32.
  u32 r0, r7;
  std::memcpy(&r0, vm.memory() + VmMemSize - 4, 4);
  std::memcpy(&r7, vm.memory() + VmMemSize - 32, 4);
  EXPECT_EQ(r0, 3u);
  EXPECT_EQ(r7, VmMemSize);
}

// Commands whose own accesses overlap keep their order: push R7 stores the moved R7, pop
// into R7 ends with the popped value + 4, xchg writes its first operand first, and a call
// through the stack slot it fills jumps to its own return address.
TEST(FilterVmExecute, OverlappingAccessesKeepTheirOrder) {
  VmAssembler as;
  as.emit(OpPush, A::r(7));
  as.emit(OpPop, A::r(0));                       // R0 = VmMemSize - 4
  as.emit(OpPush, A::imm(0x100));
  as.emit(OpPop, A::r(7));
  as.emit(OpMov, A::r(1), A::r(7));              // R1 = 0x104
  as.emit(OpMov, A::r(7), A::imm(VmMemSize));
  as.emit(OpMov, A::abs(0x10), A::imm(0x44332211));
  as.emit(OpMov, A::abs(0x14), A::imm(0x88776655));
  as.emit(OpXchg, A::abs(0x10), A::abs(0x12));
  as.emit(OpMov, A::r(2), A::imm(0));
  as.emit(OpCall, A::at(7, 0xFFFFFFFC));         // the slot at R7 - 4 still holds 0x100
  as.emit(OpMov, A::r(2), A::imm(5));            // reached only through the call
  FilterVm vm;
  FilterProgram p;
  prepare(vm, as.finish(), p);
  runOn(vm, p, {});
  EXPECT_EQ(vm.regs[0], VmMemSize - 4);
  EXPECT_EQ(vm.regs[1], 0x104u);
  EXPECT_EQ(vm.regs[2], 5u);
  u8 expected[8] = {0x33, 0x44, 0x11, 0x22, 0x33, 0x44, 0x77, 0x88};
  EXPECT_EQ(std::memcmp(vm.memory() + 0x10, expected, 8), 0);
}

TEST(FilterVmExecute, JumpsPastTheEndFinishTheRun) {
  // jmp to exactly the command count, to a huge index, and a negative displacement target.
  for (u32 mode = 0; mode < 3; mode++) {
    VmAssembler as;
    as.emit(OpMov, A::abs(0x3C000 + VmBlockLengthOffset), A::imm(1));
    if (mode == 2)
      as.emitRawJump(OpJmp, 8);  // command 1 + (8 - 16) wraps to a huge index
    else
      as.emitRawJump(OpJmp, 256);
    as.emit(OpMov, A::abs(0x3C000 + VmBlockLengthOffset), A::imm(2));
    FilterVm vm;
    FilterProgram p;
    prepare(vm, as.finish(), p);
    if (mode == 0) p.commands[1].first.value = p.commandCount;
    if (mode == 1) p.commands[1].first.value = 0xFFFFFF;
    runOn(vm, p, {5, 6, 7});
    EXPECT_EQ(p.outputSize, 1u) << mode;
    EXPECT_EQ(p.commands[0].opcode, OpMov) << "not disabled";
  }
}

TEST(FilterVmExecute, EndlessLoopIsStoppedAndDisabled) {
  VmAssembler as;
  int loop = as.newLabel();
  as.emit(OpMov, A::abs(0x3C000 + VmBlockLengthOffset), A::imm(2));
  as.bind(loop);
  as.emit(OpInc, A::r(0));
  as.emit(OpJmp, A::to(loop));
  FilterVm vm;
  FilterProgram p;
  prepare(vm, as.finish(), p);
  runOn(vm, p, {1, 2, 3});
  // Half the budget goes to jumps, half to increments.
  EXPECT_EQ(vm.regs[0], static_cast<u32>(VmInstructionBudget / 2));
  EXPECT_EQ(p.outputSize, 2u);  // whatever the global area says is the output
  EXPECT_EQ(p.commands[0].opcode, OpRet);
  runOn(vm, p, {1, 2, 3});      // disabled: the block passes unchanged
  EXPECT_EQ(p.outputSize, 3u);
  EXPECT_EQ(vm.regs[0], 0u);
}

TEST(FilterVmExecute, WrittenImmediatesPersistAcrossRuns) {
  VmAssembler as;
  as.emit(OpXchg, A::r(0), A::imm(7));
  FilterVm vm;
  FilterProgram stored;
  prepare(vm, as.finish(), stored);
  FilterProgram run;
  run.sharedCommands = stored.commands.data();
  run.commandCount = stored.commandCount;
  runOn(vm, run, {}, {1});
  EXPECT_EQ(vm.regs[0], 7u);
  runOn(vm, run, {}, {1});
  EXPECT_EQ(vm.regs[0], 1u);
}

TEST(FilterVmRun, GlobalAndStaticDataAndOutputBounds) {
  // The program reports the output as [static byte, global byte] read back from the area.
  VmAssembler as;
  as.emitByte(OpMov, A::abs(0x10), A::abs(VmGlobalAddr + VmFixedGlobalSize));      // global
  as.emitByte(OpMov, A::abs(0x11), A::abs(VmGlobalAddr + VmFixedGlobalSize + 1));  // static
  as.emit(OpMov, A::abs(VmGlobalAddr + VmBlockAddrOffset), A::imm(0x10));
  as.emit(OpMov, A::abs(VmGlobalAddr + VmBlockLengthOffset), A::imm(2));
  FilterVm vm;
  FilterProgram p;
  prepare(vm, as.finish({0xCD}), p);
  p.globalData.setCount(VmFixedGlobalSize + 1);
  p.globalData[VmFixedGlobalSize] = 0xAB;
  vm.init();
  vm.runFilterProgram(p);
  EXPECT_EQ(outputOf(p), (std::vector<u8>{0xAB, 0xCD}));

  // An output that would reach the end of the memory is empty.
  VmAssembler bad;
  bad.emit(OpMov, A::abs(VmGlobalAddr + VmBlockAddrOffset), A::imm(VmMemSize - 4));
  bad.emit(OpMov, A::abs(VmGlobalAddr + VmBlockLengthOffset), A::imm(4));
  prepare(vm, bad.finish(), p);
  runOn(vm, p, {1});
  EXPECT_EQ(p.outputSize, 0u);
  EXPECT_EQ(p.output, vm.memory());
}

}  // namespace
}  // namespace vuk
