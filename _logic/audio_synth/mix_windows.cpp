#include "audio_synth/mix_windows.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "audio_synth/ffmpeg_runs.hpp"
#include "audio_synth/wav_append.hpp"
#include "core/child_inputs.hpp"
#include "core/open_folder.hpp"

namespace quillomark::audio_synth {

namespace {

// A part's name where it needs one: named after the tool, not after the
// output, whose name near the file system's 255-byte limit would pass it.
constexpr std::string_view PART_PREFIX = ".audio_synth.";

// The drive a part lies on, as a full one is named.
std::string _parts_drive(const WindowedMix& mix) { return mix.parts ? "작업 폴더의 드라이브" : "드라이브"; }

}  // namespace

void render_windows(const WindowedMix& mix, core::ChildOutput& wav, const std::vector<MixWindow>& windows) {
  const std::size_t count = windows.size();
  const std::size_t runs = std::max<std::size_t>(mix.runs_at_once, 1);
  const std::size_t ahead = 2 * runs;
  std::atomic<GraphFileOption> option{mix.graph_option};
  std::size_t most_inputs = 0;
  for (const MixWindow& window : windows) most_inputs = std::max(most_inputs, window.clips.size());
  allow_open_files(most_inputs, mix.sources);

  std::vector<std::unique_ptr<core::ChildOutput>> parts(count);
  // The first window writes the WAV, the others raw parts.
  auto render = [&](std::size_t w) {
    const core::ChildText graph(build_window_graph(mix.plan, mix.channels, windows[w]),
                                "cannot write the filter graph");
    if (w > 0)
      parts[w] = std::make_unique<core::ChildOutput>(
          core::ChildOutput::scratch(mix.parts, mix.folder, PART_PREFIX, ".raw", wav.shown()));
    core::ChildOutput& out = w > 0 ? *parts[w] : wav;
    run_mix({.command =
                 [&](GraphFileOption spelling) {
                   return build_window_command(mix.plan, windows[w], out.child_name(), graph.child_name(), mix.formats,
                                               w > 0, spelling, mix.sources);
                 },
             .folder = *mix.folder,
             .output = out,
             .graph = graph,
             .plan = mix.plan,
             .clips = windows[w].clips,
             .sources = mix.sources},
            option);
    const std::int64_t samples = windows[w].end_sample - windows[w].first_sample;
    if (w > 0) check_samples({parts[w]->held(), wav.shown()}, Written::raw, samples, _parts_drive(mix));
  };
  // Each part removed once appended: samples that were never written out
  // to the disk are then never written. The WAV is checked before the
  // first append, so a header a full drive left unfinished is said so.
  auto append = [&](std::size_t w) {
    const HeldFile held{wav.held(), wav.shown()};
    if (w == 0) return check_samples(held, Written::wav, windows[0].end_sample - windows[0].first_sample, "드라이브");
    append_samples(held, {{parts[w]->held(), wav.shown()}});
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
  // The whole, as the appends left it.
  check_samples({wav.held(), wav.shown()}, Written::wav, windows.back().end_sample - windows.front().first_sample,
                "드라이브");
}

}  // namespace quillomark::audio_synth
