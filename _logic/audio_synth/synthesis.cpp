#include "audio_synth/synthesis.hpp"

#include <fcntl.h>
#include <sys/mman.h>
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
#include "core/child_inputs.hpp"
#include "core/escape_controls.hpp"
#include "core/fd.hpp"
#include "core/file_checks.hpp"
#include "core/numbers.hpp"
#include "core/paths.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "core/work_folder.hpp"
#include "core/work_folder_location.hpp"

namespace quillomark::audio_synth {

namespace fs = std::filesystem;

namespace {

// A mix's temporaries are named after the tool, not after the output: a
// name built from an output name near the file system's 255-byte limit
// would pass it.
constexpr std::string_view TEMPORARY_PREFIX = ".audio_synth.";

// A filter graph as ffmpeg is handed it. A graph is a program (amovie=
// reads any file the user may read, ametadata= writes one), so no other
// account may change it between its write and ffmpeg's read: it is a file
// of no name (memfd), which only this process and the children it is
// passed to hold, written once and sealed against any further write.
// ffmpeg opens its descriptor, "/proc/self/fd/<n>"; where /proc is not
// mounted it reads the descriptor itself ("pipe:<n>", from where the
// descriptor stands: rewound before each run).
class GraphForChild {
 public:
  explicit GraphForChild(std::string_view graph) {
    core::Fd made(::memfd_create("audio_synth.graph", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (made.get() >= 0 && made.get() <= STDERR_FILENO) made = core::Fd(::fcntl(made.get(), F_DUPFD_CLOEXEC, 3));
    if (made.get() < 0) _fail(errno);
    for (std::string_view left = graph; !left.empty();) {
      const ssize_t n = ::write(made.get(), left.data(), left.size());
      if (n >= 0) left.remove_prefix(static_cast<std::size_t>(n));
      else if (errno != EINTR) _fail(errno);
    }
    if (::fcntl(made.get(), F_ADD_SEALS, F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE) != 0) _fail(errno);
    fd_ = std::move(made);
    const std::optional<std::string> proc = core::proc_path_of(fd_.get());
    child_name_ = proc ? *proc : "pipe:" + std::to_string(fd_.get());
  }
  const std::string& child_name() const { return child_name_; }
  // Lets a child started with `opts` read it from its start.
  void reach(core::ProcessOptions& opts) const {
    ::lseek(fd_.get(), 0, SEEK_SET);
    if (std::find(opts.pass_fds.begin(), opts.pass_fds.end(), fd_.get()) == opts.pass_fds.end())
      opts.pass_fds.push_back(fd_.get());
  }

 private:
  [[noreturn]] static void _fail(int error) {
    throw std::runtime_error(std::string("cannot write the filter graph: ") + std::strerror(error));
  }
  core::Fd fd_;
  std::string child_name_;
};

// A descriptor of the run's at a number a child may hold it at: never one
// of the standard streams'. Throws with `what` and the system's reason.
core::Fd _above_streams(core::Fd fd, const std::string& what) {
  if (fd.get() >= 0 && fd.get() <= STDERR_FILENO) fd = core::Fd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3));
  if (fd.get() < 0) throw std::runtime_error(what + ": " + std::strerror(errno));
  return fd;
}

// The WAV ffmpeg writes, `name` in the run's folder: on a drive that keeps
// no owners, every account may change the names in that folder, and a
// link put at the name before ffmpeg opens it for writing would have it
// empty the link's target. So where /proc is mounted and the run holds the
// file it made there (`made`), ffmpeg opens that very file through the
// descriptor ("/proc/self/fd/<n>", which follows no name), and the parts
// are appended through it too. Otherwise (no /proc, or no file made yet)
// ffmpeg is handed the name in the folder (OpenFolder::child_entry) and
// the run opens it there, not following a link, as it always did.
class WavForChild {
 public:
  WavForChild(const core::OpenFolder& folder, const std::string& name, int made)
      : folder_(folder), name_(name), shown_(folder.shown() / name) {
    if (made >= 0 && core::proc_path_of(made)) {
      child_fd_ = _above_streams(core::Fd(::fcntl(made, F_DUPFD_CLOEXEC, 3)),
                                 "cannot open " + core::escape_controls(shown_.string()));
      if (const auto held = core::proc_path_of(child_fd_.get())) child_name_ = *held;
    }
    if (child_name_.empty()) {
      child_fd_ = core::Fd();
      child_name_ = folder.child_entry(name);
    }
  }
  const std::string& child_name() const { return child_name_; }
  int child_fd() const { return child_fd_.get(); }
  // The WAV, open for reading and writing, to append to (one at a time):
  // the file ffmpeg was handed, opened again through its descriptor, or by
  // its name in the folder, not following a link.
  HeldFile held() {
    if (fd_.get() < 0) {
      fd_ = core::Fd(child_fd_.get() >= 0 ? ::open(child_name_.c_str(), O_RDWR | O_CLOEXEC)
                                          : ::openat(folder_.fd(), name_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
      if (fd_.get() < 0)
        throw std::runtime_error("cannot open " + core::escape_controls(shown_.string()) + ": " + std::strerror(errno));
    }
    return HeldFile{fd_.get(), shown_};
  }

 private:
  const core::OpenFolder& folder_;
  std::string name_;
  fs::path shown_;
  core::Fd child_fd_;  // the file made, as ffmpeg is handed it; none: by name
  core::Fd fd_;
  std::string child_name_;
};

// A window's part, raw samples ffmpeg writes and the run appends to the
// WAV. It never lies where another account may write (the run's folder
// beside the output is every account's on a drive that keeps no owners):
// where /proc is mounted it is a file of no name in the work folder, which
// is the user's alone (a named temporary there where the file system makes
// none without a name), and ffmpeg writes it, and the run reads it back,
// through the one descriptor the run holds ("/proc/self/fd/<n>"). Where
// /proc is not mounted, ffmpeg starts in the run's folder and finds the
// part there by its name ("./<name>"), as it always did, and the run reads
// back only the file it made there.
class PartForChild {
 public:
  PartForChild(const std::shared_ptr<const core::OpenFolder>& work,
               const std::shared_ptr<const core::OpenFolder>& folder, std::size_t window) {
    if (work) {
      const std::string what = "cannot create a part in " + core::escape_controls(work->shown().string());
      core::Fd made(::openat(work->fd(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
      if (made.get() < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        throw std::runtime_error(what + ": " + std::strerror(errno));
      shown_ = work->shown() / ("(part " + std::to_string(window) + ")");
      if (made.get() < 0) {
        named_ = std::make_unique<core::TemporaryFile>(work, TEMPORARY_PREFIX, ".raw");
        made = core::Fd(named_->open_for_reading().release());
        shown_ = named_->path();
      }
      fd_ = _above_streams(std::move(made), what);
      if (const auto proc = core::proc_path_of(fd_.get())) {
        child_name_ = *proc;
        return;
      }
      fd_ = core::Fd();
    }
    named_ = std::make_unique<core::TemporaryFile>(folder, TEMPORARY_PREFIX, ".raw");
    shown_ = named_->path();
    child_name_ = folder->child_entry(named_->name());
  }
  const std::string& child_name() const { return child_name_; }
  int child_fd() const { return child_name_.starts_with("/proc/self/fd/") ? fd_.get() : -1; }
  // The part as ffmpeg wrote it, to read from its start.
  HeldFile held() {
    if (fd_.get() < 0) fd_ = core::Fd(named_->open_for_reading().release());
    return HeldFile{fd_.get(), shown_};
  }

 private:
  std::unique_ptr<core::TemporaryFile> named_;
  core::Fd fd_;
  fs::path shown_;
  std::string child_name_;
};

// ffmpeg holds every input open at once, and the run each medium: a long
// plan needs more files than the usual soft limit. Raised as far as the
// hard limit allows, to `files` and some to spare; the child inherits it.
void _allow_open_files(std::size_t files) {
  constexpr rlim_t SPARE = 64;  // the output, the graph, libraries, threads
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const rlim_t wanted = static_cast<rlim_t>(files) + SPARE;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted) return;
  limit.rlim_cur = (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > wanted) ? wanted : limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

// The files open at once in ffmpeg with `inputs` inputs: each medium read
// through a descriptor of the run's is open twice in it.
std::size_t _open_files_needed(std::size_t inputs, const SourceHandles& sources) { return sources.size() + 2 * inputs; }

// The media of `clips` as the child is to reach them.
void _reach_sources(core::ProcessOptions& options, const TimelineAudioPlan& plan, const std::vector<std::size_t>& clips,
                    const SourceHandles& sources) {
  for (const std::size_t i : clips) {
    const auto handle = sources.find(plan.clips.at(i).src_path);
    if (handle == sources.end() || handle->second.fd < 0) continue;
    if (std::find(options.pass_fds.begin(), options.pass_fds.end(), handle->second.fd) == options.pass_fds.end())
      options.pass_fds.push_back(handle->second.fd);
  }
}

// Runs the mix command `command` builds for the graph option's spelling,
// handing ffmpeg the output's folder as its names reach it
// (core::OpenFolder::child_entry), the output's descriptor (`output`; -1:
// it is named in the folder), the graph and the media of `clips`.
// When ffmpeg refuses the old spelling, the run is repeated with the new
// one, which every later run then takes: nothing was written yet, as the
// option is refused before any file is opened.
template <class Command>
void _run_ffmpeg(const Command& command, const core::OpenFolder& folder, int output, const GraphForChild& graph,
                 const TimelineAudioPlan& plan, const std::vector<std::size_t>& clips, const SourceHandles& sources,
                 std::atomic<GraphFileOption>& option) {
  core::ProcessOptions options;
  core::reach_folder(options, folder);
  if (output >= 0) options.pass_fds.push_back(output);
  _reach_sources(options, plan, clips, sources);
  graph.reach(options);
  const GraphFileOption used = option.load();
  core::ProcessResult r = core::run_process(command(used), options);
  if (r.exit_code != 0 && used == GraphFileOption::filter_complex_script && refuses_graph_script_option(r.err)) {
    option.store(GraphFileOption::slash_filter_complex);
    graph.reach(options);
    r = core::run_process(command(GraphFileOption::slash_filter_complex), options);
  }
  if (r.exit_code != 0) {
    // The media it names by their descriptors, named as the timeline names
    // them once the report is cut.
    std::string message = child_failure_message("ffmpeg", r.exit_code, r.err);
    for (const auto& [path, handle] : sources)
      if (handle.fd >= 0) message = core::with_descriptor_named(message, handle.name, path);
    throw ChildProgramFailed(message);
  }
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
                     const std::shared_ptr<const core::OpenFolder>& folder, WavForChild& wav,
                     const std::vector<MixWindow>& windows, const MixSettings& settings) {
  const std::size_t count = windows.size();
  const std::size_t runs = std::max<std::size_t>(settings.runs_at_once, 1);
  const std::size_t ahead = 2 * runs;
  std::atomic<GraphFileOption> option{settings.graph_option};
  std::size_t most_inputs = 0;
  for (const MixWindow& window : windows) most_inputs = std::max(most_inputs, window.clips.size());
  _allow_open_files(_open_files_needed(most_inputs, settings.sources));

  // The parts where only the user may write, where /proc lets ffmpeg
  // reach a file there by the run's descriptor.
  std::shared_ptr<const core::OpenFolder> private_folder;
  if (folder->reached_through_proc()) private_folder = core::open_work_folder(core::work_folder(), true);
  std::vector<std::unique_ptr<PartForChild>> parts(count);
  // The first window writes the WAV, the others raw parts.
  auto render = [&](std::size_t w) {
    const GraphForChild graph(build_window_graph(plan, channels, windows[w]));
    if (w > 0) parts[w] = std::make_unique<PartForChild>(private_folder, folder, w);
    const std::string& out = w > 0 ? parts[w]->child_name() : wav.child_name();
    _run_ffmpeg(
        [&](GraphFileOption spelling) {
          return build_window_command(plan, windows[w], out, graph.child_name(), formats, w > 0, spelling,
                                      settings.sources);
        },
        *folder, w > 0 ? parts[w]->child_fd() : wav.child_fd(), graph, plan, windows[w].clips, settings.sources,
        option);
  };
  // Each part removed once appended: samples that were never written out
  // to the disk are then never written.
  auto append = [&](std::size_t w) {
    if (w == 0) return;
    append_samples(wav.held(), {parts[w]->held()});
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

}  // namespace

std::string child_failure_message(std::string_view program, int status, std::string_view err) {
  const std::size_t length = core::cp_len(err);
  const std::string tail =
      length > ERROR_TAIL_CHARS ? core::cp_substr(err, length - ERROR_TAIL_CHARS) : std::string(err);
  return std::string(program) + " 실패(" + std::to_string(status) + "): " + tail;
}

MediaProbe probe_media(const std::string& media_path) {
  core::require_regular_input(media_path);
  return probe_media(core::ChildInput(media_path));
}

MediaProbe probe_media(const core::ChildInput& media) {
  core::ProcessOptions options;
  media.reach(options);
  const core::ProcessResult r =
      core::run_process({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                         "stream=channels,codec_name,sample_rate:format=format_name,nb_streams", "-of",
                         "default=noprint_wrappers=1", media.child_name()},
                        options);
  media.read_by_child();
  // The descriptor named as the path given once the report is cut, so no
  // character of a name is taken apart.
  if (r.exit_code != 0) throw ChildProgramFailed(media.named_in(child_failure_message("ffprobe", r.exit_code, r.err)));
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
    throw std::runtime_error("오디오 스트림 없음: " + core::escape_controls(media.path().string()));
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
                const MixSettings& settings, int made) {
  const std::vector<MixWindow> windows =
      plan_windows(plan, settings.clips_per_window, settings.runs_at_once, settings.seekable);
  // Every name handed on reaches the folder through its descriptor, /proc
  // or not: the mix lands in the folder held whatever its name leads to.
  WavForChild wav(*folder, name, made);
  if (windows.size() > 1) return _render_windows(plan, channels, formats, folder, wav, windows, settings);
  const GraphForChild graph(build_filter_graph(plan, channels));
  _allow_open_files(_open_files_needed(plan.clips.size(), settings.sources));
  std::atomic<GraphFileOption> option{settings.graph_option};
  _run_ffmpeg(
      [&](GraphFileOption spelling) {
        return build_ffmpeg_command(plan, wav.child_name(), graph.child_name(), formats, spelling, settings.sources);
      },
      *folder, wav.child_fd(), graph, plan, windows.front().clips, settings.sources, option);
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

  // Each medium opened once and checked: ffprobe, the run's own reading of
  // its header and every ffmpeg run read that file, whatever its name leads
  // to meanwhile.
  std::set<std::string_view> media;
  for (const TimelineClip& clip : plan.clips) media.insert(clip.src_path);
  _allow_open_files(media.size());
  std::map<std::string, core::ChildInput, std::less<>> held;
  SourceChannels channels;
  SourceFormats formats;
  MixSettings settings;
  for (const TimelineClip& clip : plan.clips) {
    if (channels.contains(clip.src_path)) continue;
    core::require_regular_input(clip.src_path);
    const core::ChildInput& input = held.try_emplace(clip.src_path, clip.src_path).first->second;
    const MediaProbe probe = probe_media(input);
    channels.emplace(clip.src_path, probe.channels);
    formats.emplace(clip.src_path, probe.format_name);
    if (const auto frames = seekable_frames(input.file(), probe)) settings.seekable.emplace(clip.src_path, *frames);
    settings.sources.emplace(clip.src_path,
                             SourceHandle{input.child_name(), input.by_descriptor() ? input.file().fd() : -1});
  }
  settings.graph_option = ffmpeg_graph_file_option();

  // ffmpeg writes in a folder of the run's own beside the output (the .wav
  // suffix picks its muxer), held open with the parts, and the result is
  // renamed over the output. Nobody else may change a name in that folder,
  // so every name ffmpeg is handed there leads to the file the run made,
  // whoever may write the output's folder (a team's); on a drive that keeps
  // no owners, where that folder is every account's, ffmpeg reads nothing
  // there. A stopped run removes it all. A missing output folder is made,
  // as every tool makes one.
  if (const fs::path out(out_wav); out.has_parent_path()) core::make_folders(out.parent_path());
  core::AtomicOutput output(out_wav, ".wav", core::AtomicOutput::TemporaryPlace::own_folder);
  {
    const core::Fd made(output.temporary().open_for_writing());
    render_mix(plan, channels, formats, output.temporary().folder(), output.temporary().name(), settings, made.get());
  }
  for (const auto& [path, input] : held) input.read_by_child();
  output.commit(inputs);
  return SynthesisResult{plan.clips.size(), plan.total_duration.to_double(), out_wav};
}

}  // namespace quillomark::audio_synth
