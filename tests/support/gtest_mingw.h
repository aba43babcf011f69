// Included before GoogleTest in the win32 test build. The win32 thread model of mingw has
// no std::mutex, which GoogleTest uses only for a Notification class of its own tests;
// the unit tests are single-threaded, so a do-nothing Notification takes its place.
#pragma once
#define GTEST_HAS_NOTIFICATION_ 1
namespace testing {
namespace internal {
class Notification {
 public:
  void Notify() {}
  void WaitForNotification() {}
};
}  // namespace internal
}  // namespace testing
