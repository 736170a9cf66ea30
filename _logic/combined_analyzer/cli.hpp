#pragma once
// The command line of combined_analyzer and the Smart Cut analysis document.
#include <optional>
#include <string>
#include <vector>

#include "combined_analyzer/params.hpp"
#include "core/cli.hpp"
#include "core/json_fwd.hpp"

namespace quillomark::combined_analyzer {

struct RunOptions {
  std::string whisper;  // transcript document
  std::string auditok;  // silence analysis document
  std::string out;
  std::optional<std::string> preset;
  std::optional<double> min_silence;
  std::optional<double> padding;
  std::optional<double> min_clip;
  std::optional<double> pierce_threshold;
  bool no_subtitle_protection = false;
  core::NamedInputs inputs;  // each --whisper and --auditok given, kept from the write
};

// Each value from its own option when given (zero included), else from the
// named preset, else from "standard"; the label is the preset's name, or
// "custom" without --preset.
struct ResolvedParams {
  SmartCutParams params;
  std::string label;
};
ResolvedParams resolve_params(const RunOptions& opts);

// A negative length (--min-silence, --padding, --min-clip) rejects the
// command line (exit 2).
core::CommandLine<RunOptions> make_command_line();

// Parses argv for main (tool_main): on --help (exit 0) or a rejected command
// line (exit 2) it prints and exits, the one library function that may.
RunOptions parse_args(int argc, char** argv);

// One run after parsing: reads both documents, extracts, reports and writes
// the analysis document; 0 when it is written. Throws AnalyzerFailure (and
// core failures to_failure maps): an input that is missing or no regular
// file, the recording the guards would read being a special file, an output
// that is a special file or one of the inputs, a negative recording length,
// a segment or silence ending before it starts. Every line goes to
// standard error.
int run(const RunOptions& opts);

// The twelve-key analysis document. `audio_path` and `audio_duration_sec`
// are the transcript's values when it has the keys; `total_duration` is
// written as found.
core::Json build_analysis_document(const std::optional<core::Json>& audio_path,
                                   const std::optional<core::Json>& audio_duration_sec,
                                   const core::Json& total_duration,
                                   const std::vector<SpeechChunk>& chunks,
                                   const ResolvedParams& params);

}  // namespace quillomark::combined_analyzer
