// The level table (pack_levels.h). Changing a row changes the bytes every archive of that
// level gets: the reproducibility test and the benchmark sizes show it.
#include "pack/pack_levels.h"

#include "archive/format.h"

namespace vuk {

namespace {

constexpr PackLevel Levels[LzMaxLevel + 1] = {
    {MethodStored, ParserKind::Fast, {0, 0, 0}, BlockChoice::LzOnly},      // 0: stored
    {MethodFastest, ParserKind::Fast, {0, 0, 0}, BlockChoice::LzOnly},     // 1: fastest
    {MethodFast, ParserKind::Lazy, {6, 32, 1}, BlockChoice::LzOnly},       // 2
    {MethodNormal, ParserKind::Lazy, {16, 64, 2}, BlockChoice::LzOnly},    // 3: default
    {MethodGood, ParserKind::Optimal, {16, 48, 0}, BlockChoice::LzOnly},   // 4
    {MethodBest, ParserKind::Optimal, {32, 64, 0}, BlockChoice::Smaller},  // 5: best
};

}  // namespace

const PackLevel& packLevel(int level) {
  if (level < 0) level = 0;
  if (level > LzMaxLevel) level = LzMaxLevel;
  return Levels[level];
}

}  // namespace vuk
