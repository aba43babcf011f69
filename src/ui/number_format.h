// Numbers the dialogs show: the progress percentage and file sizes with thousands groups.
#pragma once
#include "support/types.h"

namespace vuk {

// done as a percentage of total, 0..100. Large values are scaled down first so that
// done * 100 stays within 32 bits.
u32 percentOf(u32 done, u32 total);

// The progress bar's percentage of 64-bit sizes: done and total are scaled down together
// until total fits in 32 bits (the same shift for both keeps their ratio), then
// percentOf. Their low 32 bits alone wrap at every 4 GiB: with a 5 GiB total the bar would
// be full after 1 GiB and then start again.
u32 progressPercent(u64 done, u64 total);

// value in decimal with groups of three digits joined by separator (no decimals, no
// leading zeros). out holds at least 32 bytes. Sizes of 2 GiB and more are shown in full.
void formatNumber(u64 value, char separator, char* out);

}  // namespace vuk
