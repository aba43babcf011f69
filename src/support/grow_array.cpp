// growStorage (see grow_array.h): the one growth step behind every GrowArray.
#include "support/grow_array.h"

namespace vuk {

void* growStorage(void* data, size_t& capacity, size_t count, size_t elementSize) {
  size_t wanted = capacity + capacity / 4 + 32;
  if (wanted < count) wanted = count;
  void* p = reallocate(data, wanted * elementSize);
  if (p == nullptr) reportOutOfMemory();  // does not return
  capacity = wanted;
  return p;
}

}  // namespace vuk
