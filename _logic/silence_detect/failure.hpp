#pragma once
// The tool's one failure: an "[ERROR] " line on standard error, exit
// status 1. Every failure says so with its tag, those of the file system
// and the damaged installation included, so a reader of the stream tells a
// failure from the diagnostics around it.
#include <exception>
#include <string>

#include "core/failure.hpp"

namespace quillomark::silence_detect {

struct SilenceDetectFailure : core::Failure {
  using core::Failure::Failure;
  static SilenceDetectFailure error(const std::string& message);  // "[ERROR] " + message
};

// What main reports for anything a run throws: the tool's own failures as
// they are, everything else as an "[ERROR] " line of its own.
core::Failure to_failure(std::exception_ptr failure);

}  // namespace quillomark::silence_detect
