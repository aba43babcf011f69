// Choosing filters for an entry's data and preparing them for the LZ encoder: detection of
// x86 code (E8/E9), Itanium code, PCM WAV (audio or delta), 24-bit BMP (RGB or delta),
// fixed-width records (delta) and capitalised text, the forward transforms of the chosen
// blocks, and the filter runs that the encoder announces with symbol 257 before each block.
#pragma once
#include <vector>

#include "pack/filter_programs.h"

namespace vuk {

struct FilterOptions {
  bool x86 = true;
  bool itanium = true;
  bool audio = true;
  bool rgb = true;
  bool delta = true;
  bool text = false;           // pays on some texts only
  bool byteCodeDelta = false;  // delta as interpreted byte code instead of the native form

  // Every filter off: the entry's data goes to the encoder unchanged.
  static FilterOptions none() {
    FilterOptions o;
    o.x86 = o.itanium = o.audio = o.rgb = o.delta = o.text = false;
    return o;
  }
};

// A filter run to announce: the record goes into the stream before the symbol that covers
// `position` (an offset in FilterPlan::data); use.start is set then to position minus the
// encoder's position.
struct PlannedFilter {
  size_t position = 0;
  FilterUse use;
};

struct FilterPlan {
  std::vector<u8> data;                 // what the LZ encoder compresses
  std::vector<PlannedFilter> filters;   // ascending positions, blocks do not overlap
};

// Every block is checked by running the reader's native filter on it; a block that would
// not come back exactly is stored unfiltered.
FilterPlan planFilters(const u8* data, size_t size, const FilterOptions& options = {});

class LzEncoder;
// Plans filters for an entry's data and appends its packed form, filters included.
void encodeWithFilters(LzEncoder& encoder, const u8* data, size_t size, bool solid,
                       std::vector<u8>& out, const FilterOptions& options = {});

// Writes the record of `planned` for an encoder standing at encoderPosition (<= position).
std::vector<u8> filterRecordAt(FilterRecordWriter& writer, const PlannedFilter& planned,
                               size_t encoderPosition);

}  // namespace vuk
