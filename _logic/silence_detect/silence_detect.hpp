#pragma once
// The silence_detect command: converts the editor's exported audio, calibrates
// an energy threshold, finds the voice ranges and writes the silence analysis
// document.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/cli.hpp"
#include "core/json_fwd.hpp"
#include "voice_segments.hpp"

namespace quillomark::silence_detect {

inline constexpr std::string_view DEFAULT_OUTPUT = "/tmp/quillomark/quillomark_silence.json";
// The document's file name in the work folder: --output's default is this
// file in the run's work folder (DEFAULT_OUTPUT in the default one).
inline constexpr std::string_view OUTPUT_FILE = "quillomark_silence.json";
inline constexpr int DEFAULT_THRESHOLD = 55;
inline constexpr double DEFAULT_MIN_DUR = 0.3;
inline constexpr double DEFAULT_MAX_DUR = 30.0;
inline constexpr double DEFAULT_MAX_SILENCE = 0.3;
inline constexpr std::string_view TMP_PREFIX = "quillomark_auditok_";
inline constexpr std::string_view TMP_SUFFIX = ".wav";

// The command line, once parsed.
struct Options {
  std::string audio;
  std::string output{DEFAULT_OUTPUT};
  long long threshold = DEFAULT_THRESHOLD;
  double min_dur = DEFAULT_MIN_DUR;
  double max_dur = DEFAULT_MAX_DUR;
  double max_silence = DEFAULT_MAX_SILENCE;
  bool no_auto_threshold = false;
  bool keep_tmp = false;
  core::NamedInputs inputs;  // each --audio given, kept from the document's write
};

// Durations must be finite, and settings the detection cannot work with
// (a minimum of 0 or less, a minimum above the maximum, a tolerated silence
// not below the maximum) reject the command line (exit 2) before anything
// is converted.
core::CommandLine<Options> make_command_line();

// OUTPUT_FILE in `work_folder`.
std::string default_output(const std::filesystem::path& work_folder);

// Makes the work folder (core::work_folder()) when it is missing (a help
// request included), then parses; prints and exits on --help (0) or a rejected command line (2).
Options parse_args(int argc, char** argv);

// One run after parsing; 0 when the document is written. Throws
// SilenceDetectFailure (failure.hpp) and core failures that main maps.
int run(const Options& options);

struct DocumentInput {
  std::string audio_path;
  double duration = 0.0;
  double elapsed = 0.0;
  Threshold threshold;
  bool auto_mode = true;
  double min_dur = DEFAULT_MIN_DUR;
  double max_silence = DEFAULT_MAX_SILENCE;
  std::vector<VoiceRange> voice_ranges;
};

// The silence analysis document, keys in their fixed order.
core::Json build_document(const DocumentInput& input);

}  // namespace quillomark::silence_detect
