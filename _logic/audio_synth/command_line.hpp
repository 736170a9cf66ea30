#pragma once
// The audio_synth command: one JSON answer on standard output, either the
// written mix or the reason to fall back to the editor's own export.
#include <exception>
#include <string>

#include "audio_synth/synthesis.hpp"
#include "core/cli.hpp"
#include "core/failure.hpp"

namespace quillomark::audio_synth {

struct Options {
  std::string xml;
  std::string out_wav;
  bool dialogue_only = false;
};

core::CommandLine<Options> make_command_line();

// The tool's one failure type: the line (the fallback answer on standard
// output, or a message on standard error) and the exit code.
struct AudioSynthFailure : core::Failure {
  using core::Failure::Failure;
};

inline constexpr int EXIT_FALLBACK = 3;

// The two answers, one line each without the line feed:
// {"fallback": false, "clips": 2, "total_duration_sec": 7.0, "out": "..."}
// {"fallback": true, "reason": "..."}
std::string success_answer(const SynthesisResult& result);
std::string fallback_answer(const std::string& reason);

// Runs the synthesis and prints the success answer; gives 0.
int run(const Options& options);

// A refusal becomes the fallback answer with exit code 3, anything else a
// message on standard error with exit code 1.
core::Failure to_failure(std::exception_ptr error);

}  // namespace quillomark::audio_synth
