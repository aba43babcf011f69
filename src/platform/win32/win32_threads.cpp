// Threads, mutexes and conditions on Win32 (platform/threads.h): threads through the C
// runtime's _beginthreadex (so the runtime's per-thread state is set up), critical
// sections, and condition variables (Windows Vista and later).
#include <process.h>

#include <new>

#include "platform/threads.h"
#include "platform/win32/win32_internal.h"

namespace vuk {
namespace os {

namespace {
// Gives _beginthreadex the __stdcall entry it needs and hands the ThreadStart block to
// ThreadStart::run. start frees that block only when no thread was created.
unsigned __stdcall run(void* p) {
  ThreadStart::run(p);
  return 0;
}
CRITICAL_SECTION* sectionOf(unsigned char* storage) { return reinterpret_cast<CRITICAL_SECTION*>(storage); }
CONDITION_VARIABLE* conditionOf(unsigned char* storage) { return reinterpret_cast<CONDITION_VARIABLE*>(storage); }
}  // namespace

// Refuses while a handle is held, that is, until join; the nothrow allocation turns an
// out-of-memory condition into false instead of an exception.
bool Thread::start(ThreadEntry entry, void* arg) {
  if (handle_ != 0) return false;
  ThreadStart* s = new (std::nothrow) ThreadStart{entry, arg};
  if (s == nullptr) return false;
  uintptr_t h = _beginthreadex(nullptr, 0, run, s, 0, nullptr);
  // _beginthreadex returns 0 on failure; then run never receives s, so it is freed here.
  if (h == 0) {
    delete s;
    return false;
  }
  handle_ = h;
  return true;
}

// After waiting, closes the handle and clears handle_, so that start may run again. Joining with
// no thread returns at once.
void Thread::join() {
  if (handle_ == 0) return;
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  WaitForSingleObject(h, INFINITE);
  CloseHandle(h);
  handle_ = 0;
}

static_assert(sizeof(CRITICAL_SECTION) <= 64, "mutex storage");
// The critical section lives in the raw storage_ bytes, reached through sectionOf; it is set up
// here before any lock and torn down only in the destructor.
Mutex::Mutex() { InitializeCriticalSection(sectionOf(storage_)); }
Mutex::~Mutex() { DeleteCriticalSection(sectionOf(storage_)); }
void Mutex::lock() { EnterCriticalSection(sectionOf(storage_)); }
void Mutex::unlock() { LeaveCriticalSection(sectionOf(storage_)); }

static_assert(sizeof(CONDITION_VARIABLE) <= 64, "condition storage");
Condition::Condition() { InitializeConditionVariable(conditionOf(storage_)); }
// Condition variables need no teardown.
Condition::~Condition() {}
// The caller must hold m; it is released while sleeping and held again on return. Wakeups can be
// spurious, so waiters recheck their condition.
void Condition::wait(Mutex& m) { SleepConditionVariableCS(conditionOf(storage_), sectionOf(m.storage_), INFINITE); }
void Condition::signal() { WakeConditionVariable(conditionOf(storage_)); }
void Condition::broadcast() { WakeAllConditionVariable(conditionOf(storage_)); }

// Counts the bits in the process affinity mask; process &= process - 1 clears the lowest set bit,
// so 0b1011 takes three passes and gives 3. If the mask is unavailable or zero, the system's
// processor count is used, and at least 1.
int processorCount() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    int n = 0;
    for (; process != 0; process &= process - 1) n++;
    return n;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? int(info.dwNumberOfProcessors) : 1;
}

}  // namespace os
}  // namespace vuk
