// PackQueue (pack_queue.h): workers take the oldest job nobody has taken; the caller
// hands jobs back strictly from the front of the order.
#include "pack/pack_queue.h"

namespace vuk {

// Starts up to `workers` threads; if one fails to start, no more are tried, and with none running,
// add does each job's work itself.
PackQueue::PackQueue(int workers, u64 weightLimit) : limit_(weightLimit) {
  for (int i = 0; i < workers; i++) {
    std::unique_ptr<Worker> w(new Worker{this, i, {}});
    if (!w->thread.start(&PackQueue::runWorker, w.get())) break;  // fewer workers then
    threads_.push_back(std::move(w));
  }
}

PackQueue::~PackQueue() {
  {
    os::Lock lock(mutex_);
    stopping_ = true;
    workAdded_.broadcast();
  }
  for (std::unique_ptr<Worker>& w : threads_) w->thread.join();
}

void PackQueue::runWorker(void* self) {
  Worker* w = static_cast<Worker*>(self);
  w->queue->workerLoop(w->index);
}

void PackQueue::workerLoop(int index) {
  os::Lock lock(mutex_);
  for (;;) {
    while (todo_.empty() && !stopping_) workAdded_.wait(mutex_);
    if (stopping_) return;
    Job* job = todo_.front();
    todo_.pop_front();
    // The mutex is released during the work so that other workers and add can proceed; done is set
    // under it because next reads it there.
    mutex_.unlock();
    job->work(index);
    mutex_.lock();
    job->done = true;
    workDone_.broadcast();
  }
}

// An empty queue always has room, so a single job heavier than the limit is still accepted.
bool PackQueue::needsRoom(u64 weight) {
  os::Lock lock(mutex_);
  return !order_.empty() && weight_ + weight > limit_;
}

// Ready jobs skip the work; each job enters order_, so next returns them in add order.
void PackQueue::add(std::unique_ptr<Job> job) {
  if (job->ready) job->done = true;
  if (!job->done && threads_.empty()) {
    job->work(0);
    job->done = true;
  }
  os::Lock lock(mutex_);
  weight_ += job->weight;
  if (!job->done) {
    todo_.push_back(job.get());
    workAdded_.signal();
  }
  order_.push_back(std::move(job));
}

std::unique_ptr<PackQueue::Job> PackQueue::next(bool wait) {
  os::Lock lock(mutex_);
  if (order_.empty()) return nullptr;
  // Only the oldest job's completion matters; later finished jobs wait behind it.
  while (!order_.front()->done) {
    if (!wait) return nullptr;
    workDone_.wait(mutex_);
  }
  std::unique_ptr<Job> job = std::move(order_.front());
  order_.pop_front();
  weight_ -= job->weight;
  return job;
}

}  // namespace vuk
