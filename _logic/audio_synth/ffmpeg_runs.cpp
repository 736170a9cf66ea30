#include "audio_synth/ffmpeg_runs.hpp"

#include <sys/resource.h>

#include <set>

#include "core/child_inputs.hpp"
#include "core/process.hpp"
#include "core/text.hpp"

namespace quillomark::audio_synth {

std::string child_failure_message(std::string_view program, int status, std::string_view err) {
  const std::size_t length = core::cp_len(err);
  const std::string tail =
      length > ERROR_TAIL_CHARS ? core::cp_substr(err, length - ERROR_TAIL_CHARS) : std::string(err);
  return std::string(program) + " 실패(" + std::to_string(status) + "): " + tail;
}

GraphFileOption ffmpeg_graph_file_option() {
  const core::ProcessResult r = core::run_process({"ffmpeg", "-version"});
  return graph_file_option(r.exit_code == 0 ? r.out : "");
}

void allow_open_files(std::size_t inputs, const SourceHandles& sources) {
  // Each medium read through a descriptor of the run's is open twice in
  // ffmpeg; the spare covers the output, the graph, libraries and threads.
  constexpr rlim_t SPARE = 64;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const rlim_t wanted = static_cast<rlim_t>(sources.size() + 2 * inputs) + SPARE;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted) return;
  limit.rlim_cur = (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > wanted) ? wanted : limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

namespace {

// The media of the run's clips, each once.
std::vector<const core::ChildInput*> _media_of(const MixRun& run) {
  std::set<const core::ChildInput*> seen;
  std::vector<const core::ChildInput*> media;
  for (const std::size_t i : run.clips) {
    const auto handle = run.sources.find(run.plan.clips.at(i).src_path);
    if (handle != run.sources.end() && seen.insert(handle->second).second) media.push_back(handle->second);
  }
  return media;
}

}  // namespace

void run_mix(const MixRun& run, std::atomic<GraphFileOption>& option) {
  const std::vector<const core::ChildInput*> media = _media_of(run);
  core::ProcessOptions options;
  core::reach_folder(options, run.folder);
  run.output.reach(options);
  for (const core::ChildInput* input : media) input->reach(options);
  run.graph.reach(options);
  const GraphFileOption used = option.load();
  core::ProcessResult r = core::run_process(run.command(used), options);
  if (r.exit_code != 0 && used == GraphFileOption::filter_complex_script && refuses_graph_script_option(r.err)) {
    option.store(GraphFileOption::slash_filter_complex);
    run.graph.reach(options);
    r = core::run_process(run.command(GraphFileOption::slash_filter_complex), options);
  }
  if (r.exit_code != 0) {
    // What it names by the descriptors or hidden names it was handed,
    // named as the user knows them once the report is cut.
    std::string message = run.output.named_in(child_failure_message("ffmpeg", r.exit_code, r.err));
    for (const core::ChildInput* input : media) message = input->named_in(message);
    throw ChildProgramFailed(message);
  }
  for (const core::ChildInput* input : media)
    if (const auto line = input->read_error_in(r.err)) throw ChildProgramFailed("ffmpeg 입력 읽기 실패: " + *line);
}

}  // namespace quillomark::audio_synth
