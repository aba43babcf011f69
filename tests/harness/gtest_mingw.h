// Included before GoogleTest in the Windows test builds. The unit tests run on one thread,
// so GoogleTest is built without its thread support: no mutex (the win32 thread model of
// mingw has no std::mutex) and no per-thread result reporters. The latter matters under
// Wine on hosts that run 32-bit code through user-mode emulation: GoogleTest's Windows
// reporters start a watcher thread at the first skipped or failed assertion, and the
// emulator keeps one descriptor table for all threads, so the new thread's TEB selector
// replaced the main thread's and the run crashed at the next exception it raised
// (tests/e2e/fixtures/second_thread.c shows it without any test code).
#pragma once
#define GTEST_IS_THREADSAFE 0

// GoogleTest defines its Windows handle owner only with the thread support, yet its death
// tests (compiled, never used here) need it: the same small class, for them alone.
extern "C" __declspec(dllimport) int __stdcall CloseHandle(void* handle);
namespace testing {
namespace internal {
class AutoHandle {
 public:
  typedef void* Handle;
  AutoHandle() : handle_(invalid()) {}
  explicit AutoHandle(Handle handle) : handle_(handle) {}
  ~AutoHandle() { Reset(); }
  AutoHandle(const AutoHandle&) = delete;
  AutoHandle& operator=(const AutoHandle&) = delete;
  Handle Get() const { return handle_; }
  void Reset() { Reset(invalid()); }
  void Reset(Handle handle) {
    if (handle_ != handle && handle_ != nullptr && handle_ != invalid()) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  static Handle invalid() { return reinterpret_cast<Handle>(-1); }
  Handle handle_;
};
}  // namespace internal
}  // namespace testing
