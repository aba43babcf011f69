// Encoder of the compact Unicode name encoding: greedy, one operation per step.
#include "pack/wide_name_encoder.h"

#include <map>

namespace vuk {

namespace {

constexpr size_t MaxRun = 129;  // 127 + 2 units per run operation

struct Op {
  int code;
  std::vector<u8> operands;
};

// The high byte most units outside block 0 share.
u8 chooseHighByte(const std::u16string& wide) {
  std::map<u8, int> counts;
  for (char16_t c : wide)
    if (c >> 8) counts[static_cast<u8>(c >> 8)]++;
  u8 best = 0;
  int bestCount = 0;
  for (const auto& [high, count] : counts)
    if (count > bestCount) best = high, bestCount = count;
  return best;
}

}  // namespace

std::vector<u8> encodeWideName(const std::string& narrow, const std::u16string& wide) {
  std::vector<u8> out;
  if (wide.empty()) return out;
  const u8 high = chooseHighByte(wide);
  std::vector<Op> ops;
  const size_t n = wide.size();
  size_t j = 0;
  while (j < n) {
    // A plain run: units equal to the narrow bytes at the same positions.
    size_t plain = 0;
    while (j + plain < n && j + plain < narrow.size() && plain < MaxRun &&
           wide[j + plain] == static_cast<u8>(narrow[j + plain]))
      plain++;
    // A shifted run: units in block `high` at a constant distance from the narrow bytes.
    size_t shifted = 0;
    u8 shift = 0;
    if (j < narrow.size() && (wide[j] >> 8) == high) {
      shift = static_cast<u8>((wide[j] & 0xFF) - static_cast<u8>(narrow[j]));
      while (j + shifted < n && j + shifted < narrow.size() && shifted < MaxRun &&
             (wide[j + shifted] >> 8) == high &&
             static_cast<u8>(wide[j + shifted] & 0xFF) ==
                 static_cast<u8>(static_cast<u8>(narrow[j + shifted]) + shift))
        shifted++;
    }
    if (plain >= 2 && plain >= shifted) {
      ops.push_back({3, {static_cast<u8>(plain - 2)}});
      j += plain;
    } else if (shifted >= 3) {
      ops.push_back({3, {static_cast<u8>(0x80 | (shifted - 2)), shift}});
      j += shifted;
    } else {
      const char16_t c = wide[j];
      if ((c >> 8) == 0)
        ops.push_back({0, {static_cast<u8>(c)}});
      else if ((c >> 8) == high)
        ops.push_back({1, {static_cast<u8>(c)}});
      else
        ops.push_back({2, {static_cast<u8>(c), static_cast<u8>(c >> 8)}});
      j++;
    }
  }
  out.push_back(high);
  for (size_t g = 0; g < ops.size(); g += 4) {
    u8 flags = 0;
    for (size_t k = 0; k < 4; k++)
      if (g + k < ops.size()) flags |= static_cast<u8>(ops[g + k].code << (6 - 2 * k));
    out.push_back(flags);
    for (size_t k = 0; k < 4 && g + k < ops.size(); k++)
      out.insert(out.end(), ops[g + k].operands.begin(), ops[g + k].operands.end());
  }
  return out;
}

}  // namespace vuk
