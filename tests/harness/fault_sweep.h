// Shared by the fault sweeps (extraction, the tool's create command): one armed fault with
// the exit codes it may end the run with, and running engine code in a forked child
// process, since a fatal stop ends the process. The child runs are POSIX only.
#pragma once
#include <set>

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

#endif

}  // namespace vuk
