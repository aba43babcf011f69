// Writing the filter machine's byte code: its variable-length numbers (also used in filter
// record headers) and a small assembler that turns commands with labels into a program
// with its check byte.
#pragma once
#include <vector>

#include "decode/filter_vm.h"
#include "pack/bit_writer.h"

namespace vuk {

// Writes value in the shortest form readVmNumber accepts.
void putVmNumber(BitWriter& w, u32 value);

// One operand as written: a register, an immediate, or memory at register + displacement
// (register -1: absolute address). Jump operands name a label.
struct VmArg {
  u8 kind = VmNone;
  int reg = -1;
  u32 value = 0;
  int label = -1;

  static VmArg r(int reg) { return VmArg{VmRegister, reg, 0, -1}; }
  static VmArg imm(u32 v) { return VmArg{VmImmediate, -1, v, -1}; }
  static VmArg at(int reg, u32 disp = 0) { return VmArg{VmMemory, reg, disp, -1}; }
  static VmArg abs(u32 address) { return VmArg{VmMemory, -1, address, -1}; }
  static VmArg to(int label) { return VmArg{VmImmediate, -1, 0, label}; }
};

class VmAssembler {
 public:
  // Appends a command; byte mode is used only where the opcode allows it.
  void emit(VmOpcode op, VmArg a = VmArg{}, VmArg b = VmArg{}, bool byteMode = false);
  void emitByte(VmOpcode op, VmArg a, VmArg b = VmArg{}) { emit(op, a, b, true); }
  int newLabel();
  void bind(int label);  // the label names the next command emitted
  // A jump operand given as a raw immediate (for tests of the displacement forms).
  void emitRawJump(VmOpcode op, u32 rawImmediate);
  // The complete code: check byte, optional static data, the commands.
  std::vector<u8> finish(const std::vector<u8>& staticData = {}) const;

 private:
  struct Entry {
    VmOpcode op;
    bool byteMode;
    VmArg a, b;
    bool raw;
  };
  std::vector<Entry> entries_;
  std::vector<int> labels_;
};

// Puts the check byte (XOR of all other bytes) in front of body.
std::vector<u8> withCheckByte(const std::vector<u8>& body);

}  // namespace vuk
