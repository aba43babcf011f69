// Shared by the fault sweeps (extraction and packing): one armed fault with the exit codes
// it may end the run with, and running engine code apart from the test, since a fatal stop
// ends the process: on POSIX in a forked child process (runInChild), on Windows in this
// process with the stop caught (runIsolated picks the one the system has).
#pragma once
#include <set>

#include "harness/test_host.h"
#include "platform/platform.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>

namespace vuk {

struct FaultCase {
  os::FaultOp op;
  const char* name;
  u32 errorCode;
  u32 partialBytes;     // a short write: this much is written before the failure
  std::set<int> codes;  // the exit codes the run may end with
};

#ifndef _WIN32

// body() returns the child's exit code; its output on stderr is dropped. Returns that code,
// or -1 when the child did not end normally (a crash, an abort).
template <typename Body>
int runInChild(Body body) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    FILE* quiet = std::freopen("/dev/null", "w", stderr);
    (void)quiet;
    _exit(body());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

template <typename Body>
int runIsolated(Body body) {
  return runInChild(body);
}

#else

// Windows has no fork: body() runs here and a fatal stop comes back as its code (a crash
// ends the test program). What the stopped run held in memory is left behind.
template <typename Body>
int runIsolated(Body body) {
  return runCatchingFatal([](void* b) { return (*static_cast<Body*>(b))(); }, &body);
}

#endif

}  // namespace vuk
