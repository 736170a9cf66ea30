#include "audio_synth/synthesis.hpp"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "audio_synth/wav_append.hpp"
#include "core/escape_controls.hpp"
#include "core/file_checks.hpp"
#include "core/numbers.hpp"
#include "core/paths.hpp"
#include "core/process.hpp"
#include "core/text.hpp"

namespace quillomark::audio_synth {

namespace fs = std::filesystem;

namespace {

void _write_graph(const fs::path& path, const std::string& graph) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << graph;
  f.close();
  if (!f) throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(errno));
}

// ffmpeg holds every input open at once: a long plan needs more files than
// the usual soft limit. Raised as far as the hard limit allows; the child
// inherits it.
void _allow_open_files(std::size_t inputs) {
  constexpr rlim_t SPARE = 64;  // the output, the graph, libraries, threads
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const rlim_t wanted = static_cast<rlim_t>(inputs) + SPARE;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted) return;
  limit.rlim_cur = (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > wanted) ? wanted : limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

void _run_ffmpeg(const std::vector<std::string>& cmd) {
  const core::ProcessResult r = core::run_process(cmd);
  if (r.exit_code != 0) throw ChildProgramFailed(child_failure_message("ffmpeg", r.exit_code, r.err));
}

// Runs the commands, at most `parallel` at once; after a failure no other
// starts. Throws the first failure in command order.
void _run_all(const std::vector<std::vector<std::string>>& cmds, std::size_t parallel) {
  std::vector<std::exception_ptr> failures(cmds.size());
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    for (std::size_t k = next++; k < cmds.size() && !failed; k = next++) {
      try {
        _run_ffmpeg(cmds[k]);
      } catch (...) {
        failures[k] = std::current_exception();
        failed = true;
      }
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t t = 1; t < std::min(parallel, cmds.size()); ++t) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads: the ones there take the rest
    }
  }
  work();
  for (std::thread& thread : threads) thread.join();
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

std::string child_failure_message(std::string_view program, int status, std::string_view err) {
  const std::size_t length = core::cp_len(err);
  const std::string tail =
      length > ERROR_TAIL_CHARS ? core::cp_substr(err, length - ERROR_TAIL_CHARS) : std::string(err);
  return std::string(program) + " 실패(" + std::to_string(status) + "): " + tail;
}

MediaProbe probe_media(const std::string& media_path) {
  core::require_regular_input(media_path);
  const core::ProcessResult r = core::run_process({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                                   "stream=channels:format=format_name", "-of",
                                                   "default=noprint_wrappers=1:nokey=1", core::child_path(media_path)});
  if (r.exit_code != 0) throw ChildProgramFailed(child_failure_message("ffprobe", r.exit_code, r.err));
  // The stream's channel count, then the format's name; without an audio
  // stream only the name.
  const std::string out = core::strip(r.out);
  std::vector<std::string> lines;
  for (std::string_view rest = out; !rest.empty();) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    lines.emplace_back(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  const auto channels = lines.size() == 2 ? core::parse_int_text(core::strip(lines[0])) : std::nullopt;
  const auto count = channels ? channels->to_int64() : std::nullopt;
  if (!count || *count < 1) throw std::runtime_error("오디오 스트림 없음: " + core::escape_controls(media_path));
  return MediaProbe{static_cast<int>(*count), std::string(core::strip(lines[1]))};
}

std::size_t parallel_windows() {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, MAX_PARALLEL_WINDOWS);
}

void render_mix(const TimelineAudioPlan& plan, const SourceChannels& channels, const SourceFormats& formats,
                const fs::path& out_wav, std::size_t clips_per_window, std::size_t runs_at_once) {
  const std::vector<MixWindow> windows = plan_windows(plan, clips_per_window, runs_at_once);
  const fs::path dir = out_wav.parent_path();
  const std::string prefix = "." + out_wav.filename().string() + ".";
  if (windows.size() == 1) {
    core::TemporaryFile graph(dir, prefix, ".graph");
    _write_graph(graph.path(), build_filter_graph(plan, channels));
    _allow_open_files(plan.clips.size());
    _run_ffmpeg(build_ffmpeg_command(plan, out_wav.string(), graph.path().string(), formats));
    return;
  }
  // The first window writes the WAV, the others raw parts appended to it.
  std::vector<std::unique_ptr<core::TemporaryFile>> graphs;
  std::vector<std::unique_ptr<core::TemporaryFile>> parts;
  std::vector<std::vector<std::string>> cmds;
  std::size_t most_inputs = 0;
  for (const MixWindow& window : windows) {
    const core::TemporaryFile& graph =
        *graphs.emplace_back(std::make_unique<core::TemporaryFile>(dir, prefix, ".graph"));
    _write_graph(graph.path(), build_window_graph(plan, channels, window));
    fs::path out = out_wav;
    if (!cmds.empty()) out = parts.emplace_back(std::make_unique<core::TemporaryFile>(dir, prefix, ".raw"))->path();
    cmds.push_back(build_window_command(plan, window, out.string(), graph.path().string(), formats, !cmds.empty()));
    most_inputs = std::max(most_inputs, window.clips.size());
  }
  _allow_open_files(most_inputs);
  _run_all(cmds, runs_at_once);
  // Each part removed once appended: samples that were never written out
  // to the disk are then never written.
  for (std::unique_ptr<core::TemporaryFile>& part : parts) {
    append_samples(out_wav, {part->path()});
    part.reset();
  }
}

SynthesisResult synthesize(const fs::path& xml_path, const std::string& out_wav, bool dialogue_only) {
  const std::string xml = core::read_file(xml_path);
  const TimelineAudioPlan plan = parse_fcpxml(xml, dialogue_only);
  // Before anything else runs: ffmpeg would write silence until the disk
  // is full.
  check_wav_length(plan);

  // ffmpeg must never write over what it reads.
  std::vector<fs::path> inputs{xml_path};
  for (const TimelineClip& clip : plan.clips) inputs.emplace_back(clip.src_path);
  core::check_output_target(out_wav, inputs);

  SourceChannels channels;
  SourceFormats formats;
  for (const TimelineClip& clip : plan.clips) {
    if (channels.contains(clip.src_path)) continue;
    const MediaProbe probe = probe_media(clip.src_path);
    channels.emplace(clip.src_path, probe.channels);
    formats.emplace(clip.src_path, probe.format_name);
  }

  // ffmpeg writes beside the output (the .wav suffix picks its muxer) and
  // the result is renamed over it. A stopped run removes it.
  core::AtomicOutput temporary(out_wav, ".wav");
  render_mix(plan, channels, formats, temporary.path());
  temporary.commit(inputs);
  return SynthesisResult{plan.clips.size(), plan.total_duration.to_double(), out_wav};
}

}  // namespace quillomark::audio_synth
