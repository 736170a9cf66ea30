#include "audio_synth/synthesis.hpp"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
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

// A mix's temporaries are named after the tool, not after the output: a
// name built from an output name near the file system's 255-byte limit
// would pass it.
constexpr std::string_view TEMPORARY_PREFIX = ".audio_synth.";

// Written through the file made, relative to the folder held: no path,
// so it needs no /proc and cannot land anywhere else.
void _write_graph(const core::TemporaryFile& file, const std::string& graph) {
  const int fd = file.open_for_writing();
  std::string_view left = graph;
  int error = 0;
  while (!left.empty() && error == 0) {
    const ssize_t n = ::write(fd, left.data(), left.size());
    if (n >= 0) left.remove_prefix(static_cast<std::size_t>(n));
    else if (errno != EINTR) error = errno;
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0)
    throw std::runtime_error("cannot write " + core::escape_controls(file.path().string()) + ": " +
                             std::strerror(error));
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

// Runs the mix command `command` builds for the graph option's spelling,
// handing ffmpeg the output's folder as its names reach it
// (core::OpenFolder::child_entry).
// When ffmpeg refuses the old spelling, the run is repeated with the new
// one, which every later run then takes: nothing was written yet, as the
// option is refused before any file is opened.
template <class Command>
void _run_ffmpeg(const Command& command, const core::OpenFolder& folder, std::atomic<GraphFileOption>& option) {
  core::ProcessOptions options;
  core::reach_folder(options, folder);
  const GraphFileOption used = option.load();
  core::ProcessResult r = core::run_process(command(used), options);
  if (r.exit_code != 0 && used == GraphFileOption::filter_complex_script && refuses_graph_script_option(r.err)) {
    option.store(GraphFileOption::slash_filter_complex);
    r = core::run_process(command(GraphFileOption::slash_filter_complex), options);
  }
  if (r.exit_code != 0) throw ChildProgramFailed(child_failure_message("ffmpeg", r.exit_code, r.err));
}

// The windows rendered, at most `runs_at_once` at once, and each window's
// part appended to the WAV the first one writes, in window order, as soon
// as it and every window before it are done. A window's files are made
// when its run starts; a window starts only within 2 × `runs_at_once`
// windows of the first one not yet appended, so however many windows there
// are, only a few parts ever wait on the disk (and in the stop registry).
// After a failure nothing else starts; the first failure in window order
// is thrown once the runs under way have ended.
void _render_windows(const TimelineAudioPlan& plan, const SourceChannels& channels, const SourceFormats& formats,
                     const std::shared_ptr<const core::OpenFolder>& folder, const std::string& name,
                     const std::vector<MixWindow>& windows, const MixSettings& settings) {
  const std::size_t count = windows.size();
  const std::size_t runs = std::max<std::size_t>(settings.runs_at_once, 1);
  const std::size_t ahead = 2 * runs;
  std::atomic<GraphFileOption> option{settings.graph_option};
  std::size_t most_inputs = 0;
  for (const MixWindow& window : windows) most_inputs = std::max(most_inputs, window.clips.size());
  _allow_open_files(most_inputs);

  std::vector<std::unique_ptr<core::TemporaryFile>> parts(count);
  // The first window writes the WAV, the others raw parts.
  auto render = [&](std::size_t w) {
    const core::TemporaryFile graph(folder, TEMPORARY_PREFIX, ".graph");
    _write_graph(graph, build_window_graph(plan, channels, windows[w]));
    std::string out = name;
    if (w > 0) out = (parts[w] = std::make_unique<core::TemporaryFile>(folder, TEMPORARY_PREFIX, ".raw"))->name();
    _run_ffmpeg(
        [&](GraphFileOption spelling) {
          return build_window_command(plan, windows[w], folder->child_entry(out), folder->child_entry(graph.name()),
                                      formats, w > 0, spelling);
        },
        *folder, option);
  };
  // Each part removed once appended: samples that were never written out
  // to the disk are then never written.
  auto append = [&](std::size_t w) {
    if (w == 0) return;
    append_samples(*folder, name, {parts[w]->name()});
    parts[w].reset();
  };

  std::mutex mutex;
  std::condition_variable changed;
  std::size_t started = 0, running = 0, appended = 0;
  bool appending = false, failed = false;
  std::vector<char> rendered(count, 0);
  std::vector<std::exception_ptr> failures(count);
  // Every thread appends when the next part is ready and no one else is
  // appending, and otherwise starts the next window when it may.
  auto work = [&] {
    std::unique_lock lock(mutex);
    while (!failed && appended < count) {
      std::size_t w = 0;
      const bool appends = !appending && rendered[appended];
      if (appends) {
        appending = true;
        w = appended;
      } else if (started < count && started < appended + ahead && running < runs) {
        w = started++;
        ++running;
      } else {
        changed.wait(lock);
        continue;
      }
      lock.unlock();
      std::exception_ptr failure;
      try {
        appends ? append(w) : render(w);
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      if (appends) {
        appending = false;
        if (!failure) ++appended;
      } else {
        --running;
        if (!failure) rendered[w] = 1;
      }
      if (failure) {
        failures[w] = failure;
        failed = true;
      }
      changed.notify_all();
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t t = 1; t < std::min(runs, count); ++t) {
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

// ffmpeg reads the media by name: each judged before the mix and again
// once ffmpeg has read everything (core::note_child_read).
void _note_media_read_through_links(const TimelineAudioPlan& plan) {
  std::set<std::string> judged;
  for (const TimelineClip& clip : plan.clips)
    if (judged.insert(clip.src_path).second) core::note_child_read(clip.src_path);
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
  const core::ProcessResult r =
      core::run_process({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                         "stream=channels,codec_name,sample_rate:format=format_name,nb_streams", "-of",
                         "default=noprint_wrappers=1", core::child_path(media_path)});
  if (r.exit_code != 0) throw ChildProgramFailed(child_failure_message("ffprobe", r.exit_code, r.err));
  // "key=value" lines: the audio stream's (none without one), then the
  // format's.
  std::map<std::string, std::string, std::less<>> values;
  for (std::string_view rest = r.out; !rest.empty();) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    const std::size_t equals = line.find('=');
    if (equals != std::string_view::npos)
      values.emplace(core::strip(line.substr(0, equals)), core::strip(line.substr(equals + 1)));
  }
  auto number = [&](std::string_view key) -> std::optional<std::int64_t> {
    const auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    const auto parsed = core::parse_int_text(found->second);
    return parsed ? parsed->to_int64() : std::nullopt;
  };
  const auto count = number("channels");
  if (!count || *count < 1 || *count > INT32_MAX)
    throw std::runtime_error("오디오 스트림 없음: " + core::escape_controls(media_path));
  MediaProbe probe;
  probe.channels = static_cast<int>(*count);
  probe.format_name = values["format_name"];
  probe.codec_name = values["codec_name"];
  const auto rate = number("sample_rate");
  probe.sample_rate = rate && *rate > 0 && *rate <= INT32_MAX ? static_cast<int>(*rate) : 0;
  const auto streams = number("nb_streams");
  probe.streams = streams && *streams > 0 && *streams <= INT32_MAX ? static_cast<int>(*streams) : 0;
  return probe;
}

std::size_t parallel_windows() {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, MAX_PARALLEL_WINDOWS);
}

GraphFileOption ffmpeg_graph_file_option() {
  const core::ProcessResult r = core::run_process({"ffmpeg", "-version"});
  return graph_file_option(r.exit_code == 0 ? r.out : "");
}

void render_mix(const TimelineAudioPlan& plan, const SourceChannels& channels, const SourceFormats& formats,
                const std::shared_ptr<const core::OpenFolder>& folder, const std::string& name,
                const MixSettings& settings) {
  const std::vector<MixWindow> windows =
      plan_windows(plan, settings.clips_per_window, settings.runs_at_once, settings.seekable);
  // Every name handed on reaches the folder through its descriptor, /proc
  // or not: the mix lands in the folder held whatever its name leads to.
  if (windows.size() > 1) return _render_windows(plan, channels, formats, folder, name, windows, settings);
  const core::TemporaryFile graph(folder, TEMPORARY_PREFIX, ".graph");
  _write_graph(graph, build_filter_graph(plan, channels));
  _allow_open_files(plan.clips.size());
  std::atomic<GraphFileOption> option{settings.graph_option};
  _run_ffmpeg(
      [&](GraphFileOption spelling) {
        return build_ffmpeg_command(plan, folder->child_entry(name), folder->child_entry(graph.name()), formats,
                                    spelling);
      },
      *folder, option);
}

void render_mix(const TimelineAudioPlan& plan, const SourceChannels& channels, const SourceFormats& formats,
                const fs::path& out_wav, const MixSettings& settings) {
  const fs::path dir = out_wav.parent_path();
  render_mix(plan, channels, formats, core::OpenFolder::open(dir.empty() ? fs::path(".") : dir),
             out_wav.filename().string(), settings);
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
  MixSettings settings;
  for (const TimelineClip& clip : plan.clips) {
    if (channels.contains(clip.src_path)) continue;
    const MediaProbe probe = probe_media(clip.src_path);
    channels.emplace(clip.src_path, probe.channels);
    formats.emplace(clip.src_path, probe.format_name);
    if (const auto frames = seekable_frames(clip.src_path, probe)) settings.seekable.emplace(clip.src_path, *frames);
  }
  settings.graph_option = ffmpeg_graph_file_option();
  _note_media_read_through_links(plan);

  // ffmpeg writes in a folder of the run's own beside the output (the .wav
  // suffix picks its muxer), held open with the graphs and parts, and the
  // result is renamed over the output. Nobody else may change a name in
  // that folder, so every name ffmpeg is handed there leads to the file the
  // run made, whoever may write the output's folder (a team's). A stopped
  // run removes it all. A missing output folder is made, as every tool
  // makes one.
  if (const fs::path out(out_wav); out.has_parent_path()) core::make_folders(out.parent_path());
  core::AtomicOutput output(out_wav, ".wav", core::AtomicOutput::TemporaryPlace::own_folder);
  render_mix(plan, channels, formats, output.temporary().folder(), output.temporary().name(), settings);
  _note_media_read_through_links(plan);
  output.commit(inputs);
  return SynthesisResult{plan.clips.size(), plan.total_duration.to_double(), out_wav};
}

}  // namespace quillomark::audio_synth
