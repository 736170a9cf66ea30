#pragma once
// The ffmpeg runs that render an audio plan: every clip cut from its media
// by input seeking, resampled, folded to mono, placed on the timeline, then
// all summed, padded and cut to the timeline's length.
//
// Clips that never sound at the same time share a track: the first clip of
// a track is delayed to its place, each clip is padded with silence up to
// the next clip's start, and the clips are joined end to end. The mixer then
// adds one input per track instead of one per clip, so the work grows with
// the clips plus the length and not with their product. The samples are
// those of mixing every clip, delayed on its own, as one input: see
// place_in_tracks for why they match exactly.
//
// One ffmpeg run spends time on every input for each block it moves, so a
// long plan is cut into windows of a few dozen clips, each rendered by a run
// of its own holding only the clips that may sound in it: its exact samples,
// on the same tracks in the same order, so each sample is the same sum. A
// clip that crosses a cut plays in both windows, the later one cutting its
// head by sample count. A plan of one window is rendered by one run over
// the whole timeline, as the mix was always made.
//
// A clip that crosses into a window from before it (a music bed under the
// whole timeline) is entered there by seeking, at the very sample the window
// needs, where its source gives the same samples however it is entered: a
// 48 kHz PCM WAV, which is neither decoded with a state nor resampled.
// Entered at its start instead, every window would decode it up to the
// window again, and the work would grow with the clips times the length.
// Other sources (compressed, or resampled to 48 kHz) keep being decoded from
// the clip's start, since entering them elsewhere changes their samples.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio_synth/audio_plan.hpp"

namespace quillomark::core {
class ChildInput;
}

namespace quillomark::audio_synth {

inline constexpr int SAMPLE_RATE = 48000;

// The most samples the output may hold: a 16-bit mono WAV counts its data
// and its whole file in 32-bit sizes; the rest is room for the headers.
inline constexpr std::int64_t MAX_WAV_SAMPLES = (std::int64_t{1} << 31) - 2048;

// Audio channel count of each media file, by the clip's src_path.
using SourceChannels = std::map<std::string, int, std::less<>>;

// Container format of each media file as ffprobe names it, by src_path.
using SourceFormats = std::map<std::string, std::string, std::less<>>;

// The sources an input can enter at any sample and read exactly the samples
// it reads when it enters earlier, by src_path: the sample frames ffmpeg
// reads from each (48 kHz PCM WAV only: see media_source.hpp).
using SeekableSources = std::map<std::string, std::int64_t, std::less<>>;

// Each media file as the run opened and checked it, by src_path: ffmpeg is
// handed what it holds (core::ChildInput::child_name). A media file missing
// here is given by its absolute path.
using SourceHandles = std::map<std::string, const core::ChildInput*, std::less<>>;

// How the ffmpeg found takes its filter graph from a file: ffmpeg 7.0 and
// later take "-/filter_complex FILE" (any option's value read from a file)
// and deprecate "-filter_complex_script FILE", which older ones need.
enum class GraphFileOption { filter_complex_script, slash_filter_complex };

// The spelling for the ffmpeg whose "ffmpeg -version" report is `version`:
// the new one from 7.0 on; the old one for older releases and for a version
// it cannot read (a build from the development tree), where a run that
// finds the old option refused then takes the new one.
GraphFileOption graph_file_option(std::string_view version);

// Whether ffmpeg's error output says it does not know the old spelling.
bool refuses_graph_script_option(std::string_view err);

// The mono fold of a source: a mono source is taken as it is (the editor
// plays it at its own level on a mono mix), two or more channels become the
// equal-weight average of the first two. A source missing from `channels`
// gets the two-channel fold.
std::string mono_fold(const SourceChannels& channels, const std::string& src_path);

// Throws std::invalid_argument, naming the length, for a plan whose total
// length a 16-bit mono 48 kHz WAV cannot hold.
void check_wav_length(const TimelineAudioPlan& plan);

// The filter graph (handed to ffmpeg through a file: its size grows with the
// clips and would outgrow what one argument may hold).
std::string build_filter_graph(const TimelineAudioPlan& plan, const SourceChannels& channels);

// The argument vector, "ffmpeg" first, reading the graph from `graph_file`.
// Media are handed over by their `sources` handle, else absolute, as are
// output paths, so no name is read as an option or a protocol; an output
// named "./<name>" stays so, a file of the folder ffmpeg starts in
// (core::child_entry), and so does a graph named so or handed
// over as a descriptor ("pipe:<n>"). A WAV output whose name does not end in
// ".wav" (a descriptor's, "/proc/self/fd/<n>") is given its muxer ("-f
// wav"). A WAV input (by `formats`) is opened without
// analysing its first seconds: its header says all, and analysing costs more
// than the mix once there are thousands of inputs. Pure: touches no file. Throws std::invalid_argument
// for a plan without clips, a clip placed before the timeline's start or its
// media's start, or a length no WAV can hold.
std::vector<std::string> build_ffmpeg_command(const TimelineAudioPlan& plan, const std::string& out_wav,
                                              const std::string& graph_file, const SourceFormats& formats = {},
                                              GraphFileOption graph_option = GraphFileOption::filter_complex_script,
                                              const SourceHandles& sources = {});

// The clips a window of the timeline mixes by default.
inline constexpr std::size_t CLIPS_PER_WINDOW = 64;

// The samples [first_sample, end_sample) of the timeline and the clips that
// may sound there (clip numbers in plan order). For each clip, `entries`
// holds how many of its samples its input skips by seeking (none when it
// is empty): 0 for a clip that starts in the window or whose source cannot
// be entered mid-way.
struct MixWindow {
  std::int64_t first_sample = 0;
  std::int64_t end_sample = 0;
  std::vector<std::size_t> clips;
  std::vector<std::int64_t> entries;
};

// The timeline cut into as few windows as hold about `clips_per_window`
// clips each (clips that start together are never cut apart), their count
// raised to a multiple of `runs_at_once` when there are two or more, about
// as many clips in each, at the first sample of a clip, end to end from 0
// to the total's last sample; a clip that may sound across a cut is in both
// windows. A clip of a `seekable` source that crosses into a window is
// entered at the window's first sample (or at its own last sample, when it
// ends before the window). Throws std::invalid_argument as
// build_filter_graph does, or for 0 clips per window or runs at once.
std::vector<MixWindow> plan_windows(const TimelineAudioPlan& plan, std::size_t clips_per_window,
                                    std::size_t runs_at_once = 1, const SeekableSources& seekable = {});

// The graph of one window: its samples exactly, input k being the window's
// k-th clip.
std::string build_window_graph(const TimelineAudioPlan& plan, const SourceChannels& channels, const MixWindow& window);

// The run that renders a window into `out`: raw 16-bit samples, or (not
// `raw`) a WAV, which for the first window holds all a single run over the
// whole timeline writes before its samples.
std::vector<std::string> build_window_command(const TimelineAudioPlan& plan, const MixWindow& window,
                                              const std::string& out, const std::string& graph_file,
                                              const SourceFormats& formats = {}, bool raw = true,
                                              GraphFileOption graph_option = GraphFileOption::filter_complex_script,
                                              const SourceHandles& sources = {});

namespace detail {
// The clip's place in whole milliseconds, halves to even, as the delay
// filter is given it.
std::int64_t delay_ms(const TimelineClip& clip);
// The sample at which the delay filter starts a clip delayed by `ms`: it
// reads the milliseconds as a single-precision number and converts them in
// single precision, truncating (53 987 ms is sample 2 591 375, not 2 591 376).
std::int64_t delay_samples(std::int64_t ms);
// The tracks, each a list of clip numbers in plan order; track order is the
// order in which the mixer adds them.
std::vector<std::vector<std::size_t>> place_in_tracks(const TimelineAudioPlan& plan);
// The samples the whole mix holds: the total as the end filters read it,
// whole microseconds to the nearest sample.
std::int64_t total_samples(const TimelineAudioPlan& plan);
// Where ffmpeg cuts a 48 kHz WAV clip's range: the first sample of its
// media it reads and how many, the seek and the length each read as whole
// microseconds and converted to the nearest sample (a seek lands on that
// sample and counts its time from there). None for a time too large.
struct SourceRange {
  std::int64_t first = 0;
  std::int64_t length = 0;
};
std::optional<SourceRange> source_range(const TimelineClip& clip);
// The major version in an "ffmpeg -version" report ("ffmpeg version 7.1.1
// ...", "ffmpeg version n6.0 ..."), none for a development build.
std::optional<int> ffmpeg_major_version(std::string_view version);
}  // namespace detail

}  // namespace quillomark::audio_synth
