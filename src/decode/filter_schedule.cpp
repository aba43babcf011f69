// Filter headers, the list of scheduled runs and the write-out of the window through them.
// Window positions are taken modulo WindowSize throughout; the machine memory bounds every
// copy of a block into it.
#include "decode/filter_schedule.h"

#include <new>

namespace vuk {

using lz::WindowMask;
using lz::WindowSize;

namespace {
template <typename T>
T* createObject() {
  return new (allocateOrDie(sizeof(T))) T();
}
template <typename T>
void destroyObject(T* object) {
  if (object == nullptr) return;
  object->~T();
  release(object);
}
inline void store32(u8* p, u32 v) { __builtin_memcpy(p, &v, 4); }
}  // namespace

void FilterSchedule::freeFilters() {
  for (size_t i = 0; i < filters.count(); i++) destroyObject(filters[i]);
  filters.clear();
  oldFilterLengths.clear();
  for (size_t i = 0; i < pending.count(); i++) destroyObject(pending[i]);
  pending.clear();
  lastFilter = 0;
}

bool FilterSchedule::addFilter(u8 first, const u8* data, u32 length, u32 windowPos,
                               u32 writeBorder) {
  vm.init();
  VmBits bits(data, length);

  u32 index = lastFilter;
  if (first & FilterFlagIndex) {
    index = readVmNumber(bits);
    if (index == 0)
      freeFilters();
    else
      index--;
  }
  if (index > filters.count() || index > oldFilterLengths.count()) return false;
  const bool isNew = index == filters.count();
  if (isNew && filters.count() >= FilterMaxStored) return false;

  // Place the run: existing runs move down over empty slots, the new one follows them.
  size_t used = 0;
  for (size_t i = 0; i < pending.count(); i++)
    if (pending[i] != nullptr) pending[used++] = pending[i];
  if (used >= FilterMaxPending) return false;
  for (size_t i = used; i < pending.count(); i++) pending[i] = nullptr;

  lastFilter = index;
  StoredFilter* stored;
  if (isNew) {
    stored = createObject<StoredFilter>();
    filters.push(stored);
    oldFilterLengths.push(0);
  } else {
    stored = filters[index];
    stored->runCount++;
  }

  PendingFilter* run = createObject<PendingFilter>();
  if (used < pending.count())
    pending[used] = run;
  else
    pending.push(run);
  run->runCount = stored->runCount;

  u32 start = readVmNumber(bits);
  if (first & FilterFlagStart258) start += 258;
  run->filterStart = (windowPos + start) & WindowMask;
  run->filterLength =
      (first & FilterFlagLength) ? readVmNumber(bits) : oldFilterLengths[index];
  run->nextPass =
      windowPos != writeBorder && start >= ((writeBorder - windowPos) & WindowMask);
  oldFilterLengths[index] = run->filterLength;

  u32* regs = run->program.initRegs;
  regs[3] = VmGlobalAddr;
  regs[4] = run->filterLength;
  regs[5] = run->runCount;
  if (first & FilterFlagRegisters) {
    u32 mask = bits.getBits(7);
    for (u32 i = 0; i < 7; i++)
      if (mask & (1u << i)) regs[i] = readVmNumber(bits);
  }

  if (isNew) {
    u32 size = readVmNumber(bits);
    if (size == 0 || size >= FilterMaxCode) return false;
    // The program must lie inside its record (of which at most VmCodeBufferSize bytes are
    // taken): a record of a few bytes stating 64 KiB of code is damaged, and parsing the
    // code it does not hold would cost 64 KiB of work per record.
    if (u64(size) * 8 > bits.bitsLeft()) return false;
    code_.setCount(size);
    for (u32 i = 0; i < size; i++) code_[i] = static_cast<u8>(bits.getBits(8));
    vm.prepareProgram(code_.data(), size, stored->program);
  }

  FilterProgram& program = run->program;
  program.sharedCommands = stored->program.commands.data();
  program.commandCount = stored->program.commandCount;
  size_t staticSize = stored->program.staticData.count();
  if (staticSize > 0 && staticSize < VmGlobalSize) {
    program.staticData.setCount(staticSize);
    copyBytes(program.staticData.data(), stored->program.staticData.data(), staticSize);
  }

  program.globalData.setCount(VmFixedGlobalSize);
  u8* global = program.globalData.data();
  fillBytes(global, 0, VmFixedGlobalSize);
  for (u32 i = 0; i < 7; i++) store32(global + 4 * i, regs[i]);
  store32(global + VmBlockLengthOffset, run->filterLength);
  store32(global + VmRunCountOffset, run->runCount);

  if (first & FilterFlagGlobal) {
    u32 n = readVmNumber(bits);
    if (n >= FilterMaxCode) return false;
    // A run copies only the first VmGlobalSize bytes of its global data into the machine
    // (and then has no room for static data): the rest is neither read nor kept, so that
    // thousands of waiting runs stating 64 KiB each hold 8 KiB each.
    if (n > VmGlobalSize - VmFixedGlobalSize) n = VmGlobalSize - VmFixedGlobalSize;
    program.globalData.setCount(n + VmFixedGlobalSize);
    u8* extra = program.globalData.data() + VmFixedGlobalSize;
    for (u32 i = 0; i < n; i++) extra[i] = static_cast<u8>(bits.getBits(8));
  }
  return true;
}

// Hands n bytes on, as far as destSize allows; written grows by the full count, so it
// passes destSize when the tail was cut.
void FilterSchedule::boundedWrite(const u8* data, u32 n, u64& written, u64 destSize,
                                  const DecoderIo& io) {
  if (written < destSize && n > 0 && io.writeUnpacked != nullptr) {
    u64 room = destSize - written;
    io.writeUnpacked(io.context, data, room < n ? static_cast<size_t>(room) : n);
  }
  written += n;
}

// Writes the window range [from, to) (wrapping at the window end), bounded.
void FilterSchedule::flush(const u8* window, u32 from, u32 to, u64& written, u64 destSize,
                           const DecoderIo& io) {
  if (to >= from) {
    boundedWrite(window + from, to - from, written, destSize, io);
  } else {
    boundedWrite(window + from, WindowSize - from, written, destSize, io);
    boundedWrite(window, to, written, destSize, io);
  }
}

// Runs a scheduled program on the block already in the machine memory.
void FilterSchedule::runPending(PendingFilter& run, u64 written) {
  FilterProgram& program = run.program;
  program.initRegs[6] = static_cast<u32>(written);
  if (program.globalData.count() >= VmFixedGlobalSize) {
    store32(program.globalData.data() + VmWrittenOffset, static_cast<u32>(written));
    store32(program.globalData.data() + VmWrittenOffset + 4, static_cast<u32>(written >> 32));
  }
  const i32 budget = vm.instructionBudget;
  if (allowance_ < static_cast<u64>(budget)) vm.instructionBudget = static_cast<i32>(allowance_);
  vm.runFilterProgram(program);
  vm.instructionBudget = budget;
  allowance_ -= allowance_ < vm.lastInstructions ? allowance_ : vm.lastInstructions;
}

void FilterSchedule::writeOut(const u8* window, u32 windowPos, u32& writeBorder,
                              u64& written, u64 destSize, const DecoderIo& io) {
  u32 border = writeBorder;
  u32 ready = (windowPos - border) & WindowMask;
  const size_t count = pending.count();
  for (size_t i = 0; i < count; i++) {
    PendingFilter* f = pending[i];
    if (f == nullptr) continue;
    if (f->nextPass) {
      f->nextPass = false;
      continue;
    }
    const u32 start = f->filterStart;
    if (((start - border) & WindowMask) >= ready) continue;  // not decoded yet
    if (border != start) {
      flush(window, border, start, written, destSize, io);
      border = start;
      ready = (windowPos - border) & WindowMask;
    }
    const u32 length = f->filterLength;
    if (ready < length) {
      // The block is not complete: it and every later run wait for the next write-out.
      for (size_t j = i; j < count; j++)
        if (pending[j] != nullptr) pending[j]->nextPass = false;
      allowance_ += FilterAllowancePerByte * ((border - writeBorder) & WindowMask);
      writeBorder = border;
      return;
    }

    if (start + length <= WindowSize) {
      vm.putIntoMemory(0, window + start, length);
    } else {
      u32 head = WindowSize - start;
      vm.putIntoMemory(0, window + start, head);
      vm.putIntoMemory(head, window, length - head);
    }
    runPending(*f, written);
    u8* output = f->program.output;
    u32 outputSize = f->program.outputSize;
    destroyObject(f);
    pending[i] = nullptr;

    // Further runs on the same block filter this output, without a trip through the window.
    while (i + 1 < count) {
      PendingFilter* g = pending[i + 1];
      if (g == nullptr || g->filterStart != start || g->filterLength != outputSize ||
          g->nextPass)
        break;
      vm.putIntoMemory(0, output, outputSize);
      runPending(*g, written);
      output = g->program.output;
      outputSize = g->program.outputSize;
      destroyObject(g);
      pending[++i] = nullptr;
    }

    // Bounded like any other output: a hostile program cannot make an entry longer.
    boundedWrite(output, outputSize, written, destSize, io);
    border = (start + length) & WindowMask;
    ready = (windowPos - border) & WindowMask;
  }
  flush(window, border, windowPos, written, destSize, io);
  allowance_ += FilterAllowancePerByte * ((windowPos - writeBorder) & WindowMask);
  writeBorder = windowPos;
}

}  // namespace vuk
