// The filter machine: a byte-code interpreter with eight 32-bit registers, 256 KiB of
// memory (plus 4 spare bytes), condition flags and a stack, limited to 25,000,000
// executed instructions per run. It parses filter programs once into prepared commands
// (operands already decoded), runs them on a block placed at address 0, and recognises
// the seven standard programs by length and CRC-32 so that their native forms run instead.
#pragma once
#include "support/grow_array.h"
#include "support/types.h"

namespace vuk {

// Layout of the machine. Change together with the writer's filter programs.
constexpr u32 VmMemSize = 0x40000;          // addressable bytes
constexpr u32 VmMemMask = VmMemSize - 1;    // every address is masked to 18 bits
constexpr u32 VmMemSpare = 4;               // a 32-bit access at 0x3FFFF stays inside
constexpr u32 VmGlobalAddr = 0x3C000;       // fixed part, then global data, then static data
constexpr u32 VmGlobalSize = 0x2000;
constexpr u32 VmFixedGlobalSize = 0x40;     // the fixed part of the global area
constexpr u32 VmBlockLengthOffset = 0x1C;   // in: block length / out: filtered size
constexpr u32 VmBlockAddrOffset = 0x20;     // out: address of the filtered block
constexpr u32 VmWrittenOffset = 0x24;       // bytes of the entry written so far (64 bits)
constexpr u32 VmRunCountOffset = 0x2C;      // how many times the filter ran before
constexpr u32 VmCodeBufferSize = 0x8000;    // at most this much code or header is parsed
constexpr i32 VmInstructionBudget = 25000000;

// Condition flags.
constexpr u32 VmFlagCarry = 1;
constexpr u32 VmFlagZero = 2;
constexpr u32 VmFlagSign = 0x80000000u;

// Opcodes of the byte code (0..39) and the internal one that runs a native filter.
enum VmOpcode : u8 {
  OpMov, OpCmp, OpAdd, OpSub, OpJz, OpJnz, OpInc, OpDec, OpJmp, OpXor, OpAnd, OpOr,
  OpTest, OpJs, OpJns, OpJb, OpJbe, OpJa, OpJae, OpPush, OpPop, OpCall, OpRet, OpNot,
  OpShl, OpShr, OpSar, OpNeg, OpPusha, OpPopa, OpPushf, OpPopf, OpMovzx, OpMovsx,
  OpXchg, OpMul, OpDiv, OpAdc, OpSbb, OpNop, OpStandard,
  VmOpcodeCount
};

// Native filter types named by OpStandard.
enum StandardFilterType : u32 {
  FilterNone = 0, FilterE8 = 1, FilterE8E9 = 2, FilterItanium = 3, FilterRgb = 4,
  FilterAudio = 5, FilterDelta = 6, FilterText = 7,
};

// How the byte code marks operands. `VmPlaceOwn` in `place` means the operand's own value.
enum VmOperandKind : u8 { VmRegister = 0, VmImmediate = 1, VmMemory = 2, VmNone = 3 };
constexpr u8 VmPlaceOwn = 8;

// A command and its operands start as a lone return without operands (setReturn). They
// have no default member values on purpose: the 32-bit module's compiler copies such a
// default from a constant that it keeps in writable data, a section of its own.
struct VmOperand {
  u8 kind;     // VmOperandKind
  u8 place;    // register 0..7, or VmPlaceOwn
  u32 value;   // register number, immediate value or jump target
  u32 base;    // displacement of a memory operand
};

struct VmCommand {
  u8 opcode;
  bool byteMode;
  VmOperand first;
  VmOperand second;
};
void setReturn(VmCommand& command);

// A bounded MSB-first bit reader over at most the first VmCodeBufferSize bytes of some
// data. Bits past those bytes read as zero, so hostile code or headers can never make it
// leave its input; callers compare `bytePos` with the length they were given to stop.
class VmBits {
 public:
  VmBits() = default;
  VmBits(const u8* data, u32 length) { load(data, length); }
  // data (untrusted) must stay valid while bits are read.
  void load(const u8* data, u32 length) {
    data_ = data;
    length_ = length < VmCodeBufferSize ? length : VmCodeBufferSize;
    bytePos_ = bitPos_ = 0;
  }
  u32 getBits(int n);  // 1 <= n <= 16
  u32 bytePos() const { return bytePos_; }
  // Bits of the data not yet read (past the data, getBits gives zeros).
  u64 bitsLeft() const {
    const u64 used = u64(bytePos_) * 8 + bitPos_;
    return used < u64(length_) * 8 ? u64(length_) * 8 - used : 0;
  }

 private:
  const u8* data_ = nullptr;
  u32 length_ = 0;
  u32 bytePos_ = 0;
  u32 bitPos_ = 0;
};

// The variable-length number of the byte code and of filter headers.
u32 readVmNumber(VmBits& bits);

struct FilterProgram {
  GrowArray<VmCommand> commands;             // the prepared program (owned)
  u32 commandCount = 0;
  VmCommand* sharedCommands = nullptr;       // not owned; run instead of `commands`
  GrowArray<u8> staticData;
  GrowArray<u8> globalData;
  u32 initRegs[7] = {};
  u8* output = nullptr;                      // into the machine memory, set by a run
  u32 outputSize = 0;
};

// The type of standard filter whose byte code has this length and CRC-32 (standard form,
// over all bytes), or FilterNone.
StandardFilterType standardFilterFor(u32 codeLength, u32 crc);
// The code length and CRC-32 by which a standard filter type is recognised (false for an
// unknown type). The writer builds programs to match them.
bool standardFilterShape(StandardFilterType type, u32& codeLength, u32& crc);

class FilterVm {
 public:
  FilterVm() = default;
  ~FilterVm();
  FilterVm(const FilterVm&) = delete;
  FilterVm& operator=(const FilterVm&) = delete;

  // Allocates the memory (cleared) if it does not exist yet. Out of memory is fatal.
  void init();
  bool ready() const { return mem_ != nullptr; }
  u8* memory() { return mem_; }

  // Parses code (untrusted, length bytes) into program.commands, commandCount and
  // staticData. A wrong check byte gives a program that returns at once.
  void prepareProgram(const u8* code, u32 length, FilterProgram& program);

  // Runs a scheduled program on the block already placed at address 0; sets
  // program.output and program.outputSize (always inside the memory). Requires init().
  void runFilterProgram(FilterProgram& program);

  // Copies min(count, VmMemSize - address) bytes to address (nothing when address is
  // outside the memory). Overlap allowed.
  void putIntoMemory(u32 address, const u8* data, u32 count);

  u32 regs[8] = {};
  u32 vmFlags = 0;
  // Executed instructions allowed per run: the format's value, lowered by the scheduler
  // when an entry's allowance runs short and by fuzz targets.
  i32 instructionBudget = VmInstructionBudget;
  // Instructions the last run executed (jumps and returns included).
  u32 lastInstructions = 0;

 private:
  bool executeCode(VmCommand* commands, u32 count);

  u8* mem_ = nullptr;
};

}  // namespace vuk
