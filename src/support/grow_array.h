// GrowArray: a resizable array of plain elements (bytes, UTF-16 units, 32-bit values).
// Growth rule (the archive reader's header buffers depend on it): when count passes
// capacity, capacity becomes capacity + capacity/4 + 32, or count if that is larger.
// Elements are not initialised when the array grows. Out of memory is fatal (exit 8).
#pragma once
#include "support/errors.h"
#include "support/memory.h"

namespace vuk {

// The growth step of every GrowArray, whatever its element type, so that the program holds
// one body of it instead of one per type: capacity (in elements of elementSize bytes)
// becomes capacity + capacity/4 + 32, or count if that is larger, and the block moves
// there. Out of memory is fatal.
void* growStorage(void* data, size_t& capacity, size_t count, size_t elementSize);

template <typename T>
class GrowArray {
 public:
  GrowArray() = default;
  explicit GrowArray(size_t n) {
    if (n > 0) {
      data_ = static_cast<T*>(allocateOrDie(n * sizeof(T)));
      count_ = capacity_ = n;
    }
  }
  ~GrowArray() { release(data_); }
  GrowArray(const GrowArray&) = delete;
  GrowArray& operator=(const GrowArray&) = delete;

  void grow(size_t n) {
    count_ += n;
    if (capacity_ < count_)
      data_ = static_cast<T*>(growStorage(data_, capacity_, count_, sizeof(T)));
  }
  void setCount(size_t n) {
    if (n > capacity_)
      grow(n - count_);
    else
      count_ = n;
  }
  void clear() {
    release(data_);
    data_ = nullptr;
    count_ = capacity_ = 0;
  }
  void push(const T& v) {
    grow(1);
    data_[count_ - 1] = v;
  }

  T* data() { return data_; }
  const T* data() const { return data_; }
  size_t count() const { return count_; }
  size_t capacity() const { return capacity_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }

 private:
  T* data_ = nullptr;
  size_t count_ = 0;
  size_t capacity_ = 0;
};

}  // namespace vuk
