#include "audio_synth/synthesis.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "audio_synth/mix_windows.hpp"
#include "audio_synth/wav_append.hpp"
#include "core/atomic_output.hpp"
#include "core/child_inputs.hpp"
#include "core/fd.hpp"
#include "core/file_checks.hpp"
#include "core/open_folder.hpp"
#include "core/paths.hpp"

namespace quillomark::audio_synth {

namespace fs = std::filesystem;

std::size_t parallel_windows() {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, MAX_PARALLEL_WINDOWS);
}

void render_mix(const TimelineAudioPlan& plan, const SourceChannels& channels, const SourceFormats& formats,
                const std::shared_ptr<const core::OpenFolder>& folder, const std::string& name,
                const MixSettings& settings, int made, const fs::path& shown) {
  const std::vector<MixWindow> windows =
      plan_windows(plan, settings.clips_per_window, settings.runs_at_once, settings.seekable);
  // Every name handed on reaches the folder through its descriptor, /proc
  // or not: the mix lands in the folder held whatever its name leads to.
  core::ChildOutput wav =
      core::ChildOutput::in_folder(*folder, name, made, shown.empty() ? folder->shown() / name : shown);
  if (windows.size() > 1) {
    // The parts where only the user may write, where /proc lets ffmpeg
    // reach a file there by the run's descriptor.
    std::shared_ptr<const core::OpenFolder> parts;
    if (folder->reached_through_proc())
      parts = settings.parts_folder ? settings.parts_folder() : core::work_folder_for_copies();
    return render_windows({.plan = plan,
                           .channels = channels,
                           .formats = formats,
                           .sources = settings.sources,
                           .graph_option = settings.graph_option,
                           .runs_at_once = settings.runs_at_once,
                           .folder = folder,
                           .parts = parts},
                          wav, windows);
  }
  const core::ChildText graph(build_filter_graph(plan, channels), "cannot write the filter graph");
  allow_open_files(plan.clips.size(), settings.sources);
  std::atomic<GraphFileOption> option{settings.graph_option};
  run_mix({.command =
               [&](GraphFileOption spelling) {
                 return build_ffmpeg_command(plan, wav.child_name(), graph.child_name(), formats, spelling,
                                             settings.sources);
               },
           .folder = *folder,
           .output = wav,
           .graph = graph,
           .plan = plan,
           .clips = windows.front().clips,
           .sources = settings.sources},
          option);
  check_samples({wav.held(), wav.shown()}, Written::wav, detail::total_samples(plan), "드라이브");
}

void render_mix(const TimelineAudioPlan& plan, const SourceChannels& channels, const SourceFormats& formats,
                const fs::path& out_wav, const MixSettings& settings) {
  const fs::path dir = out_wav.parent_path();
  render_mix(plan, channels, formats, core::OpenFolder::open(dir.empty() ? fs::path(".") : dir),
             out_wav.filename().string(), settings, -1, out_wav);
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

  // The work folder, opened once when something must lie there: a copy of
  // a medium on a drive that keeps no owners, the parts of a long mix.
  std::shared_ptr<const core::OpenFolder> work;
  const core::FolderOnDemand work_folder = [&work] {
    if (!work) work = core::work_folder_for_copies();
    return work;
  };

  // Each medium opened once and checked: ffprobe, the run's own reading of
  // its header and every ffmpeg run read that file (or the copy made of it
  // through its descriptor), whatever its name leads to meanwhile.
  std::set<std::string_view> media;
  for (const TimelineClip& clip : plan.clips) media.insert(clip.src_path);
  allow_open_files(media.size(), SourceHandles{});
  std::map<std::string, core::ChildInput, std::less<>> held;
  SourceChannels channels;
  SourceFormats formats;
  MixSettings settings;
  for (const TimelineClip& clip : plan.clips) {
    if (channels.contains(clip.src_path)) continue;
    core::require_regular_input(clip.src_path);
    const core::ChildInput& input = held.try_emplace(clip.src_path, clip.src_path, work_folder).first->second;
    const MediaProbe probe = probe_media(input);
    channels.emplace(clip.src_path, probe.channels);
    formats.emplace(clip.src_path, probe.format_name);
    if (const auto frames = seekable_frames(input.file(), probe)) settings.seekable.emplace(clip.src_path, *frames);
    settings.sources.emplace(clip.src_path, &input);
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
    settings.parts_folder = work_folder;
    render_mix(plan, channels, formats, output.temporary().folder(), output.temporary().name(), settings, made.get(),
               out_wav);
  }
  for (const auto& [path, input] : held) input.read_by_child();
  output.commit(inputs);
  return SynthesisResult{plan.clips.size(), plan.total_duration.to_double(), out_wav};
}

}  // namespace quillomark::audio_synth
