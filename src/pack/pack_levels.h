// The packing levels, -m0 to -m5: the one table that gives a level its meaning. A row says
// which method byte the level's entries carry, which LZ parser codes them and how hard it
// looks, and which kind of block codes each segment of an entry (at the best level LZ and
// the PPM model compete, below it LZ alone). The LZ encoder takes its parser from here,
// the archive builder the block choice and the method byte; level 0 stores.
#pragma once
#include "support/types.h"

namespace vuk {

constexpr int LzMinLevel = 1;
constexpr int LzMaxLevel = 5;
constexpr int LzDefaultLevel = 3;

// Which kind of block codes each segment of an entry (pack/block_mixer.h).
enum class BlockChoice {
  Smaller,  // per segment, whichever kind codes it smaller
  LzOnly,
  PpmOnly,
};

// Each level range has the LZ parser that is fastest for the size it reaches there.
enum class ParserKind { Fast, Lazy, Optimal };

// How hard a level's LZ parser looks.
struct ParserSettings {
  int depth;       // candidates visited per position
  u32 niceLength;  // a copy this long is taken without looking further
  int lazySteps;   // lazy parser: positions looked ahead before taking a copy
};

struct PackLevel {
  u8 method;               // the entries' method byte (MethodStored .. MethodBest)
  ParserKind parser;
  ParserSettings settings;
  BlockChoice choice;      // without -mc, which puts every segment through the PPM model
};

// The row of a level; levels outside 0..LzMaxLevel take the nearest row.
const PackLevel& packLevel(int level);

}  // namespace vuk
