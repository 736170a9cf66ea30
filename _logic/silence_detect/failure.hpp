#pragma once
// The tool's one failure: "[ERROR] " lines for the failures it reports, an
// untagged report ("silence_detect: ...") for the others; exit status 1.
#include <exception>
#include <string>

#include "core/failure.hpp"

namespace quillomark::silence_detect {

struct SilenceDetectFailure : core::Failure {
  using core::Failure::Failure;
  static SilenceDetectFailure error(const std::string& message);     // "[ERROR] " + message
  static SilenceDetectFailure untagged(const std::string& message);  // "silence_detect: " + message
};

// What main reports for anything a run throws: the tool's own failures as
// they are, refused files as "[ERROR] " lines, everything else untagged.
core::Failure to_failure(std::exception_ptr failure);

}  // namespace quillomark::silence_detect
