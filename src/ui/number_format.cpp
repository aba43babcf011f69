// percentOf and formatNumber (see number_format.h).
#include "ui/number_format.h"

namespace vuk {

u32 percentOf(u32 done, u32 total) {
  if (done > 1000000) {
    done >>= 8;
    total >>= 8;
  }
  if (total == 0) return 0;
  if (done > total) return 100;
  return done * 100 / total;
}

u32 progressPercent(u64 done, u64 total) {
  while (total > 0xFFFFFFFFu) {
    done >>= 1;
    total >>= 1;
  }
  if (done > total) done = total;  // past the total (a stale total): full, and no wrap
  return percentOf(static_cast<u32>(done), static_cast<u32>(total));
}

void formatNumber(u64 value, char separator, char* out) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + divideSmall(value, 10));
  } while (value != 0);
  int o = 0;
  for (int i = n - 1; i >= 0; --i) {
    out[o++] = digits[i];
    if (i > 0 && i % 3 == 0 && separator != 0) out[o++] = separator;
  }
  out[o] = 0;
}

}  // namespace vuk
