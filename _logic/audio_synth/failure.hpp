#pragma once
// The tool's one failure type: the line (the fallback answer on standard
// output, or a message on standard error) and the exit code.
#include <exception>

#include "core/failure.hpp"

namespace quillomark::audio_synth {

struct AudioSynthFailure : core::Failure {
  using core::Failure::Failure;
};

inline constexpr int EXIT_FALLBACK = 3;

// A refusal becomes the fallback answer with exit code 3, anything else a
// message on standard error with exit code 1.
core::Failure to_failure(std::exception_ptr error);

}  // namespace quillomark::audio_synth
