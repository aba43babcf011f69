// PackStatus: how a step of packing ended, as a value: the exit code it stands for
// (support/errors.h) and, unless it succeeded, the message that says why. The steps below
// the archive builder only return it; the builder reports each message once, through the
// host, and records its code with setExitCode (whose merge rule decides the run's code).
#pragma once
#include <string>

#include "support/errors.h"

namespace vuk {

struct PackStatus {
  ExitCode code = ExitSuccess;
  std::string message;  // empty on success

  static PackStatus ok() { return PackStatus(); }
  static PackStatus failure(ExitCode code, std::string message) {
    return PackStatus{code, std::move(message)};
  }
  // An input passed over: the run goes on, and ends with a warning.
  static PackStatus skipped(std::string message) {
    return PackStatus{ExitWarning, std::move(message)};
  }
  // Whether the run can go on (success, or an input passed over).
  bool goesOn() const { return code == ExitSuccess || code == ExitWarning; }
  explicit operator bool() const { return goesOn(); }
};

}  // namespace vuk
