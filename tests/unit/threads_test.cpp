// The platform's threads: work handed between threads through a mutex and a condition
// arrives whole and in order, and joining is harmless when nothing runs.
#include <gtest/gtest.h>

#include <vector>

#include "platform/threads.h"

namespace vuk {
namespace {

// A one-slot mailbox: the producer waits until the slot is empty, the consumer until
// it is full.
struct Mailbox {
  os::Mutex mutex;
  os::Condition changed;
  bool full = false;
  int value = 0;
  std::vector<int> received;

  static void consume(void* self) {
    Mailbox& m = *static_cast<Mailbox*>(self);
    os::Lock lock(m.mutex);
    for (;;) {
      while (!m.full) m.changed.wait(m.mutex);
      m.full = false;
      m.changed.broadcast();
      if (m.value < 0) return;
      m.received.push_back(m.value);
    }
  }
  void put(int v) {
    os::Lock lock(mutex);
    while (full) changed.wait(mutex);
    value = v;
    full = true;
    changed.broadcast();
  }
};

TEST(Threads, HandOffThroughAConditionKeepsEveryValueInOrder) {
  Mailbox box;
  os::Thread consumer;
  ASSERT_TRUE(consumer.start(&Mailbox::consume, &box));
  for (int i = 0; i < 2000; i++) box.put(i);
  box.put(-1);
  consumer.join();
  consumer.join();  // a second join does nothing
  ASSERT_EQ(box.received.size(), 2000u);
  for (int i = 0; i < 2000; i++) ASSERT_EQ(box.received[size_t(i)], i);
  EXPECT_FALSE(consumer.started());
  EXPECT_GE(os::processorCount(), 1);
}

}  // namespace
}  // namespace vuk
