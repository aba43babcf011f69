// Threads for the packing work of the vuk tool: a function started on a thread of its own
// and waited for, a mutex, a condition variable, and the number of processors. POSIX
// threads on Linux, Win32 threads on Windows (the mingw build uses the win32 thread model,
// which has no std::thread or std::mutex). The module never starts a thread.
//
// Rules: start() false leaves nothing to join (the caller then does the work itself);
// join() on a thread that was not started is harmless; a mutex and a condition are usable
// from their construction to their destruction, and must not be copied.
#pragma once
#include "support/types.h"

namespace vuk {
namespace os {

using ThreadEntry = void (*)(void* arg);

// What a new thread is given (both implementations): it runs entry(arg) after freeing it.
struct ThreadStart {
  ThreadEntry entry;
  void* arg;
  static void run(void* start) {
    ThreadStart s = *static_cast<ThreadStart*>(start);
    delete static_cast<ThreadStart*>(start);
    s.entry(s.arg);
  }
};

class Thread {
 public:
  Thread() = default;
  ~Thread() { join(); }
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Runs entry(arg) on a new thread.
  bool start(ThreadEntry entry, void* arg);
  // Waits until the thread has ended.
  void join();
  bool started() const { return handle_ != 0; }

 private:
  uintptr_t handle_ = 0;
};

class Mutex {
 public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  void lock();
  void unlock();

 private:
  friend class Condition;
  alignas(16) unsigned char storage_[64];
};

// Holds a mutex for the scope it is made in.
class Lock {
 public:
  explicit Lock(Mutex& m) : m_(m) { m_.lock(); }
  ~Lock() { m_.unlock(); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  Mutex& m_;
};

class Condition {
 public:
  Condition();
  ~Condition();
  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;
  // Releases m (held by the caller), waits for a signal and takes m again. May also
  // return without a signal: callers wait in a loop on their own condition.
  void wait(Mutex& m);
  void signal();
  void broadcast();

 private:
  alignas(16) unsigned char storage_[64];
};

// Processors this process may run on (at least 1).
int processorCount();

}  // namespace os
}  // namespace vuk
