// The filter machine: parsing byte code into prepared commands, the interpreter loop, and
// running a scheduled program with its global area.
// Sections: the code bit reader and numbers; the standard program table; parsing;
// execution; scheduled runs.
#include "decode/filter_vm.h"

#include "crypto/byte_order.h"
#include "crypto/crc32.h"
#include "decode/standard_filters.h"

namespace vuk {

// ---- Code bits and numbers -------------------------------------------------------------

u32 VmBits::getBits(int n) {
  u32 window = 0;
  for (u32 k = 0; k < 3; k++) {
    u32 at = bytePos_ + k;
    window = (window << 8) | (at < length_ ? data_[at] : 0u);
  }
  u32 v = ((window >> (8 - bitPos_)) & 0xFFFF) >> (16 - n);
  bitPos_ += n;
  bytePos_ += bitPos_ >> 3;
  bitPos_ &= 7;
  return v;
}

u32 readVmNumber(VmBits& bits) {
  switch (bits.getBits(2)) {
    case 0:
      return bits.getBits(4);
    case 1: {
      u32 b = bits.getBits(8);
      if (b >= 16) return b;
      // 01 0000 then a full byte: a small negative number.
      return 0xFFFFFF00u | (b << 4) | bits.getBits(4);
    }
    case 2:
      return bits.getBits(16);
    default: {
      u32 high = bits.getBits(16);
      return (high << 16) | bits.getBits(16);
    }
  }
}

// ---- Standard programs -----------------------------------------------------------------

namespace {
struct StandardProgram {
  u32 length;
  u32 crc;
  StandardFilterType type;
};
// Tried in this order; the first match counts.
constexpr StandardProgram StandardPrograms[] = {
    {53, 0xAD576887, FilterE8},      {57, 0x3CD7E57E, FilterE8E9},
    {120, 0x3769893F, FilterItanium}, {29, 0x0E06077D, FilterDelta},
    {149, 0x1C2C5DC8, FilterRgb},     {216, 0xBC85E701, FilterAudio},
    {40, 0x46B9C560, FilterText},
};
}  // namespace

StandardFilterType standardFilterFor(u32 codeLength, u32 crc) {
  for (const StandardProgram& s : StandardPrograms)
    if (s.length == codeLength && s.crc == crc) return s.type;
  return FilterNone;
}

bool standardFilterShape(StandardFilterType type, u32& codeLength, u32& crc) {
  for (const StandardProgram& s : StandardPrograms)
    if (s.type == type) {
      codeLength = s.length;
      crc = s.crc;
      return true;
    }
  return false;
}

// ---- Parsing ---------------------------------------------------------------------------

void setReturn(VmCommand& c) {
  c.opcode = OpRet;
  c.byteMode = false;
  c.first.kind = c.second.kind = VmNone;
  c.first.place = c.second.place = VmPlaceOwn;
  c.first.value = c.first.base = c.second.value = c.second.base = 0;
}

namespace {
// Per opcode: number of operands (bits 0-1), byte mode allowed (bit 2), jump or call (bit 3).
constexpr u8 Two = 2, One = 1, Byte = 4, Jump = 8;
constexpr u8 OpTraits[VmOpcodeCount] = {
    Two | Byte,  // mov
    Two | Byte,  // cmp
    Two | Byte,  // add
    Two | Byte,  // sub
    One | Jump,  // jz
    One | Jump,  // jnz
    One | Byte,  // inc
    One | Byte,  // dec
    One | Jump,  // jmp
    Two | Byte,  // xor
    Two | Byte,  // and
    Two | Byte,  // or
    Two | Byte,  // test
    One | Jump,  // js
    One | Jump,  // jns
    One | Jump,  // jb
    One | Jump,  // jbe
    One | Jump,  // ja
    One | Jump,  // jae
    One,         // push
    One,         // pop
    One | Jump,  // call
    0,           // ret
    One | Byte,  // not
    Two | Byte,  // shl
    Two | Byte,  // shr
    Two | Byte,  // sar
    One | Byte,  // neg
    0, 0, 0, 0,  // pusha, popa, pushf, popf
    Two,         // movzx
    Two,         // movsx
    Two | Byte,  // xchg
    Two | Byte,  // mul
    Two | Byte,  // div
    Two | Byte,  // adc
    Two | Byte,  // sbb
    0,           // nop
    0,           // standard filter (never parsed)
};

void readOperand(VmBits& bits, bool byteMode, VmOperand& op) {
  if (bits.getBits(1)) {
    op.kind = VmRegister;
    op.value = op.place = static_cast<u8>(bits.getBits(3));
  } else if (bits.getBits(1) == 0) {
    op.kind = VmImmediate;
    op.value = byteMode ? bits.getBits(8) : readVmNumber(bits);
  } else {
    op.kind = VmMemory;
    if (bits.getBits(1) == 0) {
      op.value = op.place = static_cast<u8>(bits.getBits(3));
    } else if (bits.getBits(1) == 0) {
      op.value = op.place = static_cast<u8>(bits.getBits(3));
      op.base = readVmNumber(bits);
    } else {
      op.base = readVmNumber(bits);  // absolute address; `place` stays the own value 0
    }
  }
}

void appendReturn(FilterProgram& program) {
  VmCommand ret;
  setReturn(ret);
  program.commands.push(ret);
  program.commandCount = static_cast<u32>(program.commands.count());
}
}  // namespace

void FilterVm::prepareProgram(const u8* code, u32 length, FilterProgram& program) {
  program.commands.clear();
  program.staticData.clear();
  program.commandCount = 0;

  u8 check = 0;
  for (u32 i = 1; i < length; i++) check ^= code[i];
  if (length == 0 || check != code[0]) {
    appendReturn(program);  // damaged code passes its block through unchanged
    return;
  }

  u32 crc = crc32Of(code, length);
  if (StandardFilterType type = standardFilterFor(length, crc)) {
    VmCommand run;
    setReturn(run);
    run.opcode = OpStandard;
    run.first.kind = VmImmediate;
    run.first.value = type;
    program.commands.push(run);
    appendReturn(program);
    return;
  }

  VmBits bits(code, length);
  bits.getBits(8);  // the check byte
  if (bits.getBits(1)) {
    u32 n = readVmNumber(bits) + 1;
    for (u32 i = 0; i < n && bits.bytePos() < length; i++)
      program.staticData.push(static_cast<u8>(bits.getBits(8)));
  }

  while (bits.bytePos() < length) {
    VmCommand cmd;
    setReturn(cmd);
    u32 op = bits.getBits(4);
    if (op & 8) op = ((op << 2) | bits.getBits(2)) - 24;
    cmd.opcode = static_cast<u8>(op);
    u8 traits = OpTraits[op];
    if (traits & Byte) cmd.byteMode = bits.getBits(1) != 0;
    u32 operands = traits & 3;
    if (operands >= 1) readOperand(bits, cmd.byteMode, cmd.first);
    if (operands == 2) readOperand(bits, cmd.byteMode, cmd.second);
    if ((traits & Jump) && cmd.first.kind == VmImmediate) {
      u32 v = cmd.first.value;
      if (v >= 256) {
        v -= 256;
      } else {
        // A short displacement relative to this command.
        if (v >= 136)
          v -= 264;
        else if (v >= 16)
          v -= 8;
        else if (v >= 8)
          v -= 16;
        v += static_cast<u32>(program.commands.count());
      }
      cmd.first.value = v;
    }
    program.commands.push(cmd);
  }
  appendReturn(program);
}

// ---- Execution -------------------------------------------------------------------------

FilterVm::~FilterVm() { release(mem_); }

void FilterVm::init() {
  if (mem_ != nullptr) return;
  mem_ = static_cast<u8*>(allocateOrDie(VmMemSize + VmMemSpare));
  fillBytes(mem_, 0, VmMemSize + VmMemSpare);
}

void FilterVm::putIntoMemory(u32 address, const u8* data, u32 count) {
  if (address >= VmMemSize) return;
  u32 n = count < VmMemSize - address ? count : VmMemSize - address;
  if (mem_ + address != data) moveBytes(mem_ + address, data, n);
}

namespace {
inline u32 resultFlags(u32 r, u32 carry) {
  return r == 0 ? VmFlagZero : (r & VmFlagSign) | carry;
}
}  // namespace

// Runs count prepared commands (count >= 1, the last one a return, as prepareProgram makes
// them). Returns false when the instruction budget ran out. Every memory address is masked
// to 18 bits; 32-bit accesses may touch the 4 spare bytes and nothing beyond.
bool FilterVm::executeCode(VmCommand* commands, u32 count) {
  u8* const mem = mem_;
  // regs 0..7 are the machine's; slot 8 is the zero base of absolute memory operands.
  u32 r[9];
  for (int i = 0; i < 8; i++) r[i] = regs[i];
  r[8] = 0;
  u32 flags = vmFlags;
  i32 budget = instructionBudget;
  u32 ip = 0;
  u32 target;
  bool ok = true;

  auto address = [&](VmOperand& op) -> u8* {
    switch (op.kind) {
      case VmRegister:
        return reinterpret_cast<u8*>(&r[op.place]);
      case VmMemory:
        return mem + ((r[op.place] + op.base) & VmMemMask);
      default:
        return reinterpret_cast<u8*>(&op.value);
    }
  };

  for (;;) {
    VmCommand& cmd = commands[ip];
    u8* a = address(cmd.first);
    u8* b = address(cmd.second);
    const bool bm = cmd.byteMode;
    // Both operands are read up front (every operand pointer is readable, also of a
    // command without operands), and most commands end in the one shared store of the
    // result to the first operand. The commands that read or write in another order
    // (push, pop, call, xchg) do their own accesses.
    const u32 va = bm ? *a : loadLe32(a);
    const u32 vb = bm ? *b : loadLe32(b);
    u32 v;          // the result for the first operand
    u32 carry = 0;  // the carry flag of a result that sets the flags

    switch (cmd.opcode) {
      case OpMov:
        v = vb;
        goto store;
      case OpCmp:
        v = va - vb;
        flags = resultFlags(v, v > va ? VmFlagCarry : 0);
        break;
      case OpAdd:
        v = va + vb;
        if (v < va) carry = VmFlagCarry;
        goto setFlags;
      case OpSub:
        v = va - vb;
        if (v > va) carry = VmFlagCarry;
        goto setFlags;
      case OpJz:
        if (flags & VmFlagZero) goto jump;
        break;
      case OpJnz:
        if (!(flags & VmFlagZero)) goto jump;
        break;
      case OpInc:
        v = va + 1;
        goto setFlags;
      case OpDec:
        v = va - 1;
        goto setFlags;
      case OpJmp:
        goto jump;
      case OpXor:
        v = va ^ vb;
        goto setFlags;
      case OpAnd:
        v = va & vb;
        goto setFlags;
      case OpOr:
        v = va | vb;
        goto setFlags;
      case OpTest:
        flags = resultFlags(va & vb, 0);
        break;
      case OpJs:
        if (flags & VmFlagSign) goto jump;
        break;
      case OpJns:
        if (!(flags & VmFlagSign)) goto jump;
        break;
      case OpJb:
        if (flags & VmFlagCarry) goto jump;
        break;
      case OpJbe:
        if (flags & (VmFlagCarry | VmFlagZero)) goto jump;
        break;
      case OpJa:
        if (!(flags & (VmFlagCarry | VmFlagZero))) goto jump;
        break;
      case OpJae:
        if (!(flags & VmFlagCarry)) goto jump;
        break;
      case OpPush:
        r[7] -= 4;
        storeLe32(mem + (r[7] & VmMemMask), loadLe32(a));  // after the stack moved
        break;
      case OpPop:
        storeLe32(a, loadLe32(mem + (r[7] & VmMemMask)));
        r[7] += 4;
        break;
      case OpCall:
        r[7] -= 4;
        storeLe32(mem + (r[7] & VmMemMask), ip + 1);
        goto jump;
      case OpRet:
        if (r[7] >= VmMemSize) goto done;
        target = loadLe32(mem + (r[7] & VmMemMask));
        if (target >= count) goto done;
        if (--budget <= 0) goto fail;
        r[7] += 4;
        ip = target;
        continue;
      case OpNot:
        v = ~va;
        goto store;
      case OpShl:
        v = va << (vb & 31);
        if ((va << ((vb - 1) & 31)) & 0x80000000u) carry = VmFlagCarry;
        goto setFlags;
      case OpShr:
        v = va >> (vb & 31);
        carry = (va >> ((vb - 1) & 31)) & 1;
        goto setFlags;
      case OpSar:
        v = static_cast<u32>(static_cast<i32>(va) >> (vb & 31));
        carry = (va >> ((vb - 1) & 31)) & 1;
        goto setFlags;
      case OpNeg:
        v = 0u - va;
        carry = VmFlagCarry;
        goto setFlags;
      case OpPusha:
        for (u32 i = 0; i < 8; i++) storeLe32(mem + ((r[7] - 4 * (i + 1)) & VmMemMask), r[i]);
        r[7] -= 32;
        break;
      case OpPopa: {
        u32 sp = r[7];
        for (u32 i = 0; i < 8; i++, sp += 4) r[7 - i] = loadLe32(mem + (sp & VmMemMask));
        break;
      }
      case OpPushf:
        r[7] -= 4;
        storeLe32(mem + (r[7] & VmMemMask), flags);
        break;
      case OpPopf:
        flags = loadLe32(mem + (r[7] & VmMemMask));
        r[7] += 4;
        break;
      case OpMovzx:  // no byte mode: a 32-bit store
        v = *b;
        goto store;
      case OpMovsx:
        v = static_cast<u32>(static_cast<i32>(static_cast<signed char>(*b)));
        goto store;
      case OpXchg:  // the first operand is written first (they may overlap)
        if (bm)
          *a = static_cast<u8>(vb);
        else
          storeLe32(a, vb);
        v = va;
        a = b;
        goto store;
      case OpMul:
        v = va * vb;
        goto store;
      case OpDiv:
        if (vb == 0) break;
        v = va / vb;
        goto store;
      case OpAdc:
        v = va + vb + (flags & VmFlagCarry);
        if (v < va || (v == va && (flags & VmFlagCarry))) carry = VmFlagCarry;
        goto setFlags;
      case OpSbb:
        v = va - vb - (flags & VmFlagCarry);
        if (v > va || (v == va && (flags & VmFlagCarry))) carry = VmFlagCarry;
        goto setFlags;
      case OpStandard:
        for (int i = 0; i < 8; i++) regs[i] = r[i];
        runStandardFilter(cmd.first.value, mem, regs);
        break;
      default:  // OpNop
        break;
    }
    ip++;
    budget--;
    continue;

  setFlags:
    flags = resultFlags(v, carry);
  store:
    if (bm)
      *a = static_cast<u8>(v);
    else
      storeLe32(a, v);
    ip++;
    budget--;
    continue;

  jump:
    target = loadLe32(a);
    if (target >= count) goto done;
    if (--budget <= 0) goto fail;
    ip = target;
  }

fail:
  ok = false;
done:
  lastInstructions = static_cast<u32>(instructionBudget - (budget < 0 ? 0 : budget));
  for (int i = 0; i < 8; i++) regs[i] = r[i];
  vmFlags = flags;
  return ok;
}

// ---- Scheduled runs --------------------------------------------------------------------

void FilterVm::runFilterProgram(FilterProgram& program) {
  lastInstructions = 0;
  for (int i = 0; i < 7; i++) regs[i] = program.initRegs[i];

  u32 global = static_cast<u32>(program.globalData.count());
  if (global > VmGlobalSize) global = VmGlobalSize;
  if (global > 0) copyBytes(mem_ + VmGlobalAddr, program.globalData.data(), global);
  u32 room = VmGlobalSize - global;
  u32 stat = static_cast<u32>(program.staticData.count());
  if (stat > room) stat = room;
  if (stat > 0) copyBytes(mem_ + VmGlobalAddr + global, program.staticData.data(), stat);

  regs[7] = VmMemSize;
  vmFlags = 0;

  VmCommand* commands =
      program.sharedCommands != nullptr ? program.sharedCommands : program.commands.data();
  // A stored filter whose code could not be read has no commands: it does nothing.
  if (program.commandCount > 0 && !executeCode(commands, program.commandCount))
    setReturn(commands[0]);  // disabled: every later run of this filter returns at once

  u32 start = loadLe32(mem_ + VmGlobalAddr + VmBlockAddrOffset) & VmMemMask;
  u32 size = loadLe32(mem_ + VmGlobalAddr + VmBlockLengthOffset) & VmMemMask;
  if (start + size >= VmMemSize) start = size = 0;
  program.output = mem_ + start;
  program.outputSize = size;
}

}  // namespace vuk
