// PackQueue: the jobs of a packing run (entries to pack, or entries ready to write) in the
// order they must be written, with worker threads that pack the entries of a non-solid
// archive at the same time. The jobs leave the queue in the order they came, whichever
// finished first, so the archive is the same byte for byte with any number of workers.
// Memory stays bounded: the caller waits for the oldest job while the unfinished ones
// weigh more than the limit.
#pragma once
#include <deque>
#include <memory>
#include <vector>

#include "platform/threads.h"
#include "support/types.h"

namespace vuk {

class PackQueue : NoCopy {
 public:
  struct Job {
    virtual ~Job() {}
    // Does the job's work on the worker numbered `worker` (0 .. workers - 1), or on the
    // calling thread (worker == workers) when there are no workers.
    virtual void work(int worker) = 0;
    u64 weight = 0;      // bytes the job holds until it is written
    bool ready = false;  // nothing to work on: written as it is
    bool done = false;   // (queue) the work is finished
  };

  // workers: threads to start (0: every job is worked on by the caller, in add).
  PackQueue(int workers, u64 weightLimit);
  ~PackQueue();

  int workers() const { return int(threads_.size()); }
  // Queues a job after the caller has written the jobs that must make room for it (see
  // needsRoom).
  void add(std::unique_ptr<Job> job);
  // Whether a job of this weight must wait for the oldest one to be written first.
  bool needsRoom(u64 weight);
  // The oldest job when it is finished (or, with wait, once it is); null when the queue
  // is empty or (without wait) the oldest job is still being worked on.
  std::unique_ptr<Job> next(bool wait);

 private:
  static void runWorker(void* self);
  void workerLoop(int index);

  struct Worker {
    PackQueue* queue;
    int index;
    os::Thread thread;
  };
  os::Mutex mutex_;
  os::Condition workAdded_, workDone_;
  std::deque<std::unique_ptr<Job>> order_;  // every job not handed back, oldest first
  std::deque<Job*> todo_;                   // jobs no worker has taken yet
  u64 weight_ = 0;                          // of the jobs in order_
  const u64 limit_;
  bool stopping_ = false;
  std::vector<std::unique_ptr<Worker>> threads_;
};

}  // namespace vuk
