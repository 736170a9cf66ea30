#pragma once
// The tool's one failure type: its line (the refusals of the input on
// standard output, everything else on standard error) and exit code 1.
#include <exception>

#include "core/failure.hpp"

namespace quillomark::fcpauditok {

struct FcpauditokFailure : core::Failure {
  using core::Failure::Failure;
};

core::Failure to_failure(std::exception_ptr error);

}  // namespace quillomark::fcpauditok
