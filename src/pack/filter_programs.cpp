// Standard filter codes solved for their CRC, the byte-code delta program, and filter
// records. CRC-32 is affine over GF(2) in its input bits, and so is the check byte, so the
// four free bytes that give a wanted CRC come from a 32 x 32 linear system.
#include "pack/filter_programs.h"

#include "crypto/crc32.h"
#include "decode/filter_schedule.h"
#include "pack/vm_code_writer.h"

namespace vuk {

namespace {

u32 codeCrc(const std::vector<u8>& body) {
  std::vector<u8> code = withCheckByte(body);
  return ~crc32Update(0xFFFFFFFFu, code.data(), static_cast<u32>(code.size()));
}

void putFree(std::vector<u8>& body, size_t at, u32 x) {
  for (int k = 0; k < 4; k++) body[at + k] = static_cast<u8>(x >> (8 * k));
}

// Solves for x with crc(body with x at `at`) == want. False when the system is singular.
bool solveFreeBytes(std::vector<u8>& body, size_t at, u32 want) {
  putFree(body, at, 0);
  const u32 base = codeCrc(body);
  // Column j: the change of the CRC when bit j of x is set.
  u32 column[32];
  for (int j = 0; j < 32; j++) {
    putFree(body, at, 1u << j);
    column[j] = codeCrc(body) ^ base;
  }
  // Gaussian elimination: rows are CRC bits, each row a 32-bit mask of x bits plus its
  // right-hand side.
  u32 rows[32], rhs[32];
  const u32 target = want ^ base;
  for (int i = 0; i < 32; i++) {
    rows[i] = 0;
    for (int j = 0; j < 32; j++)
      if ((column[j] >> i) & 1) rows[i] |= 1u << j;
    rhs[i] = (target >> i) & 1;
  }
  int pivotRow[32];
  int row = 0;
  for (int j = 0; j < 32; j++) {
    int p = -1;
    for (int i = row; i < 32; i++)
      if ((rows[i] >> j) & 1) {
        p = i;
        break;
      }
    if (p < 0) return false;
    std::swap(rows[p], rows[row]);
    std::swap(rhs[p], rhs[row]);
    for (int i = 0; i < 32; i++)
      if (i != row && ((rows[i] >> j) & 1)) {
        rows[i] ^= rows[row];
        rhs[i] ^= rhs[row];
      }
    pivotRow[j] = row++;
  }
  u32 x = 0;
  for (int j = 0; j < 32; j++)
    if (rhs[pivotRow[j]]) x |= 1u << j;
  putFree(body, at, x);
  return codeCrc(body) == want;
}

}  // namespace

std::vector<u8> standardFilterCode(StandardFilterType type) {
  u32 length = 0, crc = 0;
  if (!standardFilterShape(type, length, crc)) return {};
  // No static data, then a return: an interpreter leaves the block as it is. The bytes
  // after it are never executed.
  VmAssembler as;
  as.emit(OpRet);
  std::vector<u8> body = as.finish();
  body.erase(body.begin());  // the check byte is recomputed below
  body.resize(length - 1, 0);
  for (size_t at = body.size() - 4; at >= 1; at--)  // byte 0 holds the return
    if (solveFreeBytes(body, at, crc)) return withCheckByte(body);
  return {};
}

std::vector<u8> deltaProgramCode() {
  using A = VmArg;
  // R0 channels, R4 length; R1 source index, R2 channel, R3 destination, R5 the running
  // byte, R6 the end of the destination.
  VmAssembler as;
  int channelLoop = as.newLabel(), byteLoop = as.newLabel(), nextChannel = as.newLabel(),
      done = as.newLabel();
  as.emit(OpMov, A::abs(VmGlobalAddr + VmBlockAddrOffset), A::r(4));
  as.emit(OpMov, A::r(6), A::r(4));
  as.emit(OpAdd, A::r(6), A::r(4));
  as.emit(OpMov, A::r(1), A::imm(0));
  as.emit(OpMov, A::r(2), A::imm(0));
  as.bind(channelLoop);
  as.emit(OpCmp, A::r(2), A::r(0));
  as.emit(OpJae, A::to(done));
  as.emit(OpMov, A::r(3), A::r(4));
  as.emit(OpAdd, A::r(3), A::r(2));
  as.emit(OpMov, A::r(5), A::imm(0));
  as.bind(byteLoop);
  as.emit(OpCmp, A::r(3), A::r(6));
  as.emit(OpJae, A::to(nextChannel));
  as.emitByte(OpSub, A::r(5), A::at(1));
  as.emitByte(OpMov, A::at(3), A::r(5));
  as.emit(OpInc, A::r(1));
  as.emit(OpAdd, A::r(3), A::r(0));
  as.emit(OpJmp, A::to(byteLoop));
  as.bind(nextChannel);
  as.emit(OpInc, A::r(2));
  as.emit(OpJmp, A::to(channelLoop));
  as.bind(done);
  as.emit(OpRet);
  return as.finish();
}

void FilterRecordWriter::reset() {
  stored_.clear();
  oldLengths_.clear();
  last_ = 0;
}

std::vector<u8> FilterRecordWriter::record(const FilterUse& use) {
  u32 index = 0;
  while (index < stored_.size() && stored_[index] != use.code) index++;
  const bool isNew = index == stored_.size();

  u8 first = 0;
  BitWriter w;
  if (index != last_) {
    first |= FilterFlagIndex;
    putVmNumber(w, index + 1);  // 0 would drop every stored filter
  }
  putVmNumber(w, use.start);
  if (isNew || use.length != oldLengths_[index]) {
    first |= FilterFlagLength;
    putVmNumber(w, use.length);
  }
  if (!use.regs.empty()) {
    first |= FilterFlagRegisters;
    u32 mask = 0;
    u32 values[7] = {};
    for (const auto& r : use.regs) {
      mask |= 1u << r.first;
      values[r.first] = r.second;
    }
    // Bit 0 of the mask is the last of its 7 bits.
    w.putBits(mask, 7);
    for (int i = 0; i < 7; i++)
      if (mask & (1u << i)) putVmNumber(w, values[i]);
  }
  if (isNew) {
    putVmNumber(w, static_cast<u32>(use.code.size()));
    for (u8 b : use.code) w.putByte(b);
    stored_.push_back(use.code);
    oldLengths_.push_back(0);
  }
  if (!use.globalData.empty()) {
    first |= FilterFlagGlobal;
    putVmNumber(w, static_cast<u32>(use.globalData.size()));
    for (u8 b : use.globalData) w.putByte(b);
  }
  oldLengths_[index] = use.length;
  last_ = index;

  const std::vector<u8> data = w.finish();
  const u32 n = static_cast<u32>(data.size());
  std::vector<u8> out;
  if (n >= 1 && n <= 6) {
    out.push_back(static_cast<u8>(first | (n - 1)));
  } else if (n >= 7 && n <= 262) {
    out.push_back(static_cast<u8>(first | 6));
    out.push_back(static_cast<u8>(n - 7));
  } else {
    out.push_back(static_cast<u8>(first | 7));
    out.push_back(static_cast<u8>(n >> 8));
    out.push_back(static_cast<u8>(n));
  }
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace vuk
