#pragma once
// The whole synthesis: read the timeline, make the plan, render it with ffmpeg.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "audio_synth/ffmpeg_runs.hpp"
#include "audio_synth/media_source.hpp"
#include "audio_synth/mix_command.hpp"
#include "core/child_inputs.hpp"
#include "core/paths.hpp"

namespace quillomark::audio_synth {

// What synthesize() made.
struct SynthesisResult {
  std::size_t clips = 0;            // clips mixed (after the dialogue filter)
  double total_duration_sec = 0.0;  // the plan's total, not rounded
  std::string out;                  // the output path as given
};

// Windows of the mix rendered at once, at most.
inline constexpr std::size_t MAX_PARALLEL_WINDOWS = 4;

// The windows rendered at once here: MAX_PARALLEL_WINDOWS, or fewer on a
// machine with fewer hardware threads.
std::size_t parallel_windows();

// How render_mix cuts the timeline and runs ffmpeg.
struct MixSettings {
  std::size_t clips_per_window = CLIPS_PER_WINDOW;
  std::size_t runs_at_once = parallel_windows();
  SeekableSources seekable;  // sources a window enters at its first sample
  // The old spelling falls back to the new one once ffmpeg refuses it.
  GraphFileOption graph_option = GraphFileOption::filter_complex_script;
  // The media as the run holds them (the rest by their absolute paths).
  SourceHandles sources;
  // Where the parts of a mix of two or more windows lie, where /proc is
  // mounted: a folder only the user may change, opened when such a mix
  // needs it. None: the user's work folder (core/work_folder.hpp), made
  // when missing.
  core::FolderOnDemand parts_folder;
};

// Renders `plan` into the WAV `name` in the open `folder` with ffmpeg (from
// the search path): one run when the plan fits in one window of
// `clips_per_window` clips; otherwise one run per window (plan_windows,
// render_windows), the first writing the WAV and the others raw parts,
// appended to it in window order. The file is the one a single run over
// the whole timeline writes, to the byte, and holds the samples planned
// (check_samples: ffmpeg may end with 0 over a mix a full drive cut
// short). ffmpeg reaches what it writes through descriptors the run holds,
// so a folder renamed meanwhile changes nothing (synthesize gives a
// core::TemporaryFolder of its own), and neither what it reads nor what it
// writes can be changed through a name in that folder, which on a drive
// that keeps no owners is every account's: `made`, when given, is the file
// the run made at `name`, open for writing, which ffmpeg then writes
// through its descriptor and the parts are appended to; each part is a
// file of no name in `settings.parts_folder`; each graph is a file of no
// name that only the run and its ffmpeg hold (core::ChildText); and the
// media come as `settings.sources` hands them (core::ChildInput). Where
// /proc is not mounted, ffmpeg starts in `folder` and is handed the WAV
// and the parts by their names there, the parts made there as temporary
// files, as without `made`. Every failure names the WAV as `shown` (by
// default where it lies), never a descriptor or a hidden name. Throws
// ChildProgramFailed, std::invalid_argument as build_ffmpeg_command does,
// the work folder's refusal, and std::runtime_error for a file it cannot
// write or that does not hold the samples planned.
void render_mix(const TimelineAudioPlan& plan, const SourceChannels& channels, const SourceFormats& formats,
                const std::shared_ptr<const core::OpenFolder>& folder, const std::string& name,
                const MixSettings& settings = {}, int made = -1, const std::filesystem::path& shown = {});

// The same into the WAV at `out_wav`, its folder opened first
// (core::OpenFolder::open).
void render_mix(const TimelineAudioPlan& plan, const SourceChannels& channels, const SourceFormats& formats,
                const std::filesystem::path& out_wav, const MixSettings& settings = {});

// Reads the FCPXML at `xml_path`, makes the plan, and renders it with
// render_mix into a temporary file in a folder of the run's own beside
// `out_wav` (core::AtomicOutput, TemporaryPlace::own_folder), renamed over
// the output only when every ffmpeg run succeeded, so a failed run
// leaves an existing output as it was; nothing is left behind (on a drive
// that keeps no owners or modes of its own too, where the folder is taken
// as it shows). Each medium is opened once and checked, and ffprobe, the
// run and ffmpeg read that one file (core::ChildInput: on a file system
// that keeps no owners, ffprobe and ffmpeg read a copy the run made of it
// through its descriptor in the work folder); one named through
// another account's link makes the mix the user's alone
// (core/link_reads.hpp). A plan longer than a WAV can hold is refused
// before any program starts.
// Throws ComplexTimelineError unchanged from the plan; core::OutputRefused
// for an output that is a device, FIFO or folder, or that names the timeline
// or one of its media; core::FolderChanged when another account swapped
// what the rename put in place; ChildProgramFailed; and ordinary failures
// (an unreadable file, a malformed document or time, no ffmpeg, a mix that
// does not hold the samples planned).
SynthesisResult synthesize(const std::filesystem::path& xml_path, const std::string& out_wav,
                           bool dialogue_only = false);

}  // namespace quillomark::audio_synth
