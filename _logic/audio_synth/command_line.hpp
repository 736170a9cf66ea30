#pragma once
// The audio_synth command: one JSON answer on standard output, either the
// written mix or the reason to fall back to the editor's own export.
#include <string>

#include "audio_synth/synthesis.hpp"
#include "core/cli.hpp"

namespace quillomark::audio_synth {

struct Options {
  std::string xml;
  std::string out_wav;
  bool dialogue_only = false;
};

core::CommandLine<Options> make_command_line();

// Parses argv for main (tool_main): on --help (exit 0) or a rejected command
// line (exit 2) it prints and exits, the one library function that may.
Options parse_args(int argc, char** argv);

// The two answers, one line each without the line feed:
// {"fallback": false, "clips": 2, "total_duration_sec": 7.0, "out": "..."}
// {"fallback": true, "reason": "..."}
std::string success_answer(const SynthesisResult& result);
std::string fallback_answer(const std::string& reason);

// Runs the synthesis and prints the success answer; gives 0.
int run(const Options& options);

}  // namespace quillomark::audio_synth
