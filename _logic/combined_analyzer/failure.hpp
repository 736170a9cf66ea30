#pragma once
// The analyzer's one failure: a line "에러: <message>" on standard error and
// exit status 1.
#include <exception>
#include <string>

#include "core/failure.hpp"

namespace quillomark::combined_analyzer {

struct AnalyzerFailure : core::Failure {
  explicit AnalyzerFailure(const std::string& message) : core::Failure("에러: ", message) {}
};

// Anything a run throws as the analyzer's line.
core::Failure to_failure(std::exception_ptr failure);

}  // namespace quillomark::combined_analyzer
