// Threads, mutexes and conditions on POSIX threads (platform/threads.h).
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <new>

#include "platform/threads.h"

namespace vuk {
namespace os {

namespace {
// Adapts ThreadStart::run to the pthread signature; run frees the start record before it calls
// entry.
void* run(void* p) {
  ThreadStart::run(p);
  return nullptr;
}
pthread_mutex_t* mutexOf(unsigned char* storage) { return reinterpret_cast<pthread_mutex_t*>(storage); }
pthread_cond_t* conditionOf(unsigned char* storage) { return reinterpret_cast<pthread_cond_t*>(storage); }
}  // namespace

static_assert(sizeof(pthread_t) <= sizeof(uintptr_t), "a thread id fits the handle");

// Refuses while a thread is held. The new thread owns the start record; only when pthread_create
// fails is it deleted here, because no thread will free it.
bool Thread::start(ThreadEntry entry, void* arg) {
  if (handle_ != 0) return false;
  ThreadStart* s = new (std::nothrow) ThreadStart{entry, arg};
  if (s == nullptr) return false;
  pthread_t id;
  if (pthread_create(&id, nullptr, run, s) != 0) {
    delete s;
    return false;
  }
  handle_ = uintptr_t(id);
  return true;
}

void Thread::join() {
  if (handle_ == 0) return;
  pthread_join(pthread_t(handle_), nullptr);
  // Cleared so that the destructor and any repeated join do nothing.
  handle_ = 0;
}

// Guards the casts in mutexOf and conditionOf: the pthread objects must fit storage_ in both size
// and alignment.
static_assert(sizeof(pthread_mutex_t) <= 64 && alignof(pthread_mutex_t) <= 16, "mutex storage");
Mutex::Mutex() { pthread_mutex_init(mutexOf(storage_), nullptr); }
Mutex::~Mutex() { pthread_mutex_destroy(mutexOf(storage_)); }
void Mutex::lock() { pthread_mutex_lock(mutexOf(storage_)); }
void Mutex::unlock() { pthread_mutex_unlock(mutexOf(storage_)); }

static_assert(sizeof(pthread_cond_t) <= 64 && alignof(pthread_cond_t) <= 16, "condition storage");
Condition::Condition() { pthread_cond_init(conditionOf(storage_), nullptr); }
Condition::~Condition() { pthread_cond_destroy(conditionOf(storage_)); }
void Condition::wait(Mutex& m) { pthread_cond_wait(conditionOf(storage_), mutexOf(m.storage_)); }
void Condition::signal() { pthread_cond_signal(conditionOf(storage_)); }
void Condition::broadcast() { pthread_cond_broadcast(conditionOf(storage_)); }

// Counts the CPUs in this process's affinity mask, then falls back to the online processor count,
// and finally to 1.
int processorCount() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? int(n) : 1;
}

}  // namespace os
}  // namespace vuk
