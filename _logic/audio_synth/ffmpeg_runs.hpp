#pragma once
// ffmpeg and ffprobe as the mix runs them: what each run is handed (the
// output, the graph, the media, all through what the run holds), and what
// its failure says.
#include <atomic>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "audio_synth/mix_command.hpp"

namespace quillomark::core {
class ChildOutput;
class ChildText;
class OpenFolder;
}  // namespace quillomark::core

namespace quillomark::audio_synth {

// ffmpeg or ffprobe ended with a non-zero status, or could not read a
// medium to its end. what(): "ffmpeg 실패(<status>): <the last 400
// characters of its error output>", or "ffmpeg 입력 읽기 실패: <medium>:
// <the system's reason>".
struct ChildProgramFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr std::size_t ERROR_TAIL_CHARS = 400;

// "<program> 실패(<status>): " and the last ERROR_TAIL_CHARS characters of
// the program's error output.
std::string child_failure_message(std::string_view program, int status, std::string_view err);

// The spelling of the graph option for the ffmpeg on the search path, from
// its "ffmpeg -version" (graph_file_option): one short run. A report it
// cannot get counts as an unknown version.
GraphFileOption ffmpeg_graph_file_option();

// ffmpeg holds every input open at once, and the run each medium: a long
// plan needs more files than the usual soft limit. Raised as far as the
// hard limit allows, to what `inputs` inputs over `sources` need and some
// to spare; the child inherits it.
void allow_open_files(std::size_t inputs, const SourceHandles& sources);

// One ffmpeg run of the mix: the command for each spelling of the graph
// option, and what it is handed.
struct MixRun {
  std::function<std::vector<std::string>(GraphFileOption)> command;
  const core::OpenFolder& folder;  // the output's folder, as its names reach it
  core::ChildOutput& output;
  const core::ChildText& graph;
  const TimelineAudioPlan& plan;
  const std::vector<std::size_t>& clips;  // the media of these clips
  const SourceHandles& sources;
};

// Runs it. When ffmpeg refuses the old spelling of the graph option, the
// run is repeated with the new one, which every later run then takes
// (`option`): nothing was written yet, as the option is refused before any
// file is opened. Throws ChildProgramFailed for a non-zero status, naming
// the output and the media as the user knows them, never by a descriptor
// or a hidden name, and for a medium ffmpeg says it could not read (it then
// ends that input as if at its end, and exits with 0).
void run_mix(const MixRun& run, std::atomic<GraphFileOption>& option);

}  // namespace quillomark::audio_synth
