// Numbers and the assembler for the filter machine's byte code. The encodings here are the
// inverses of the parser in decode/filter_vm.cpp.
#include "pack/vm_code_writer.h"

namespace vuk {

// The 2-bit tag picks the form: 0 for a 4-bit value, 1 for 8 bits, 2 for 16 bits, 3 for two 16-bit
// halves. The checks go in order, so 200 takes 10 bits (01 then 11001000) and 300 takes 18 bits
// (10 then 300).
void putVmNumber(BitWriter& w, u32 value) {
  if (value < 16) {
    w.putBits(0, 2);
    w.putBits(value, 4);
  } else if (value < 256) {
    w.putBits(1, 2);
    w.putBits(value, 8);
  } else if (value >= 0xFFFFFF00u) {
    w.putBits(1, 2);
    w.putBits(0, 4);
    w.putBits(value & 0xFF, 8);
  } else if (value < 0x10000) {
    w.putBits(2, 2);
    w.putBits(value, 16);
  } else {
    w.putBits(3, 2);
    w.putBits(value >> 16, 16);
    w.putBits(value & 0xFFFF, 16);
  }
}

namespace {
// Operand count and byte-mode permission, as the parser reads them.
int operandCount(VmOpcode op) {
  switch (op) {
    case OpJz: case OpJnz: case OpInc: case OpDec: case OpJmp: case OpJs: case OpJns:
    case OpJb: case OpJbe: case OpJa: case OpJae: case OpPush: case OpPop: case OpCall:
    case OpNot: case OpNeg:
      return 1;
    case OpRet: case OpPusha: case OpPopa: case OpPushf: case OpPopf: case OpNop:
    case OpStandard:
      return 0;
    default:
      return 2;
  }
}
bool allowsByteMode(VmOpcode op) {
  switch (op) {
    case OpJz: case OpJnz: case OpJmp: case OpJs: case OpJns: case OpJb: case OpJbe:
    case OpJa: case OpJae: case OpPush: case OpPop: case OpCall: case OpRet: case OpPusha:
    case OpPopa: case OpPushf: case OpPopf: case OpMovzx: case OpMovsx: case OpNop:
    case OpStandard:
      return false;
    default:
      return true;
  }
}

void putOperand(BitWriter& w, const VmArg& a, bool byteMode) {
  switch (a.kind) {
    case VmRegister:
      // A register is marked by one 1 bit; the immediate and memory forms all begin with a 0 bit.
      w.putBits(1, 1);
      w.putBits(static_cast<u32>(a.reg), 3);
      break;
    case VmImmediate:
      w.putBits(0, 2);
      if (byteMode)
        w.putBits(a.value & 0xFF, 8);
      else
        putVmNumber(w, a.value);
      break;
    case VmMemory:
      if (a.reg < 0) {
        w.putBits(0x7, 4);  // 0111: absolute address
        putVmNumber(w, a.value);
      } else if (a.value == 0) {
        w.putBits(0x2, 3);  // 010: address in a register
        w.putBits(static_cast<u32>(a.reg), 3);
      } else {
        w.putBits(0x6, 4);  // 0110: register + displacement
        w.putBits(static_cast<u32>(a.reg), 3);
        putVmNumber(w, a.value);
      }
      break;
    default:
      break;
  }
}
}  // namespace

void VmAssembler::emit(VmOpcode op, VmArg a, VmArg b, bool byteMode) {
  // The byte-mode flag is cleared here for opcodes that forbid it, so finish never writes
  // byte-sized immediates for them.
  entries_.push_back(Entry{op, byteMode && allowsByteMode(op), a, b, false});
}

void VmAssembler::emitRawJump(VmOpcode op, u32 rawImmediate) {
  entries_.push_back(Entry{op, false, VmArg::imm(rawImmediate), VmArg{}, true});
}

int VmAssembler::newLabel() {
  labels_.push_back(-1);
  return static_cast<int>(labels_.size()) - 1;
}

// A label holds the index of the next command, and finish turns that index into a jump target.
// Bind only labels returned by newLabel.
void VmAssembler::bind(int label) { labels_[label] = static_cast<int>(entries_.size()); }

std::vector<u8> VmAssembler::finish(const std::vector<u8>& staticData) const {
  BitWriter w;
  if (staticData.empty()) {
    w.putBits(0, 1);
  } else {
    w.putBits(1, 1);
    // The size is stored minus one, because an empty block is signalled by the single 0 bit
    // instead.
    putVmNumber(w, static_cast<u32>(staticData.size() - 1));
    for (u8 b : staticData) w.putByte(b);
  }
  for (const Entry& e : entries_) {
    // Opcodes below 8 take 4 bits. Others take 6 bits as op + 24, so opcode 8 is written as
    // 100000.
    if (e.op < 8) {
      w.putBits(e.op, 4);
    } else {
      w.putBits(e.op + 24, 6);
    }
    if (allowsByteMode(e.op)) w.putBits(e.byteMode ? 1 : 0, 1);
    int n = operandCount(e.op);
    VmArg a = e.a;
    // Labels are resolved only here, so forward jumps work. For example, a label bound at command
    // 5 becomes the immediate 261.
    if (a.label >= 0) a.value = static_cast<u32>(labels_[a.label]) + 256;  // absolute form
    if (n >= 1) putOperand(w, a, e.byteMode);
    if (n == 2) putOperand(w, e.b, e.byteMode);
  }
  return withCheckByte(w.finish());
}

std::vector<u8> withCheckByte(const std::vector<u8>& body) {
  // Byte 0 starts at zero and collects the XOR of every body byte copied after it.
  std::vector<u8> code(1, 0);
  for (u8 b : body) {
    code[0] ^= b;
    code.push_back(b);
  }
  return code;
}

}  // namespace vuk
