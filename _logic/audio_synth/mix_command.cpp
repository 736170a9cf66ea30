#include "audio_synth/mix_command.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "core/child_inputs.hpp"
#include "core/escape_controls.hpp"
#include "core/file_checks.hpp"
#include "core/numbers.hpp"

namespace quillomark::audio_synth {

namespace {

std::string _seconds_text(const core::Rational& t) { return core::format_fixed(t.to_double(), 6); }

// Seek positions beyond this (about 31 years) are never entered mid-way, so
// sample arithmetic on them cannot overflow.
constexpr std::int64_t MAX_ENTERED_MICROSECONDS = 1'000'000'000'000'000;

// The time ffmpeg reads from _seconds_text, in whole microseconds.
std::optional<std::int64_t> _microseconds(const core::Rational& t) {
  std::string text = _seconds_text(t);
  const std::size_t point = text.find('.');
  if (point == std::string::npos) return std::nullopt;
  text.erase(point, 1);
  std::int64_t us = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), us);
  if (error != std::errc() || end != text.data() + text.size() || us < 0 || us > MAX_ENTERED_MICROSECONDS)
    return std::nullopt;
  return us;
}

// Whole microseconds as the seconds text ffmpeg reads back exactly.
std::string _microseconds_text(std::int64_t us) {
  std::string fraction = std::to_string(us % 1'000'000);
  return std::to_string(us / 1'000'000) + "." + std::string(6 - fraction.size(), '0') + fraction;
}

// The time, in whole microseconds, that ffmpeg takes for `samples` at
// 48 kHz: the nearest, so that converting it back gives `samples` again.
std::int64_t _microseconds_of(std::int64_t samples) { return (samples * 250 + 6) / 12; }

// Whole milliseconds beyond this are no timeline position (about 30,000 years).
constexpr double MAX_DELAY_MS = 1e15;

// Samples a clip may run past duration × rate: input seeking cuts at the
// media's own rate, to a sample either way, and resampling to 48 kHz makes
// that up to 48000 / rate samples and adds one or two (a 44.1 kHz source
// one sample over, measured). A clip is taken to sound this much longer
// wherever that decides whether two clips can sound at once or share a
// track; it covers sources down to about 1 kHz. Kept small, so that clips of
// a few frames each still take turns on two tracks.
constexpr std::int64_t LENGTH_MARGIN = 64;

// ffmpeg would take a negative seek as 0 and play the wrong part of the
// media without a word; a clip before the timeline's start has no place.
void _check_not_negative(const TimelineClip& clip) {
  if (clip.tl_offset.sign() < 0 || clip.src_start.sign() < 0)
    throw std::invalid_argument("음수 시간의 클립: " + core::escape_controls(clip.name));
}

// The samples where a clip may sound, its end generous.
struct SampleSpan {
  std::int64_t start = 0;
  std::int64_t end = 0;
};

SampleSpan _span_of(const TimelineClip& clip) {
  const std::int64_t start = detail::delay_samples(detail::delay_ms(clip));
  const double length = std::ceil(clip.duration.to_double() * SAMPLE_RATE);
  return {start, start + static_cast<std::int64_t>(length) + LENGTH_MARGIN};
}

}  // namespace

std::string mono_fold(const SourceChannels& channels, const std::string& src_path) {
  const auto found = channels.find(src_path);
  if (found != channels.end() && found->second == 1) return "";
  return ",pan=mono|c0=0.5*c0+0.5*c1";
}

void check_wav_length(const TimelineAudioPlan& plan) {
  const double seconds = plan.total_duration.to_double();
  if (!(seconds * SAMPLE_RATE <= static_cast<double>(MAX_WAV_SAMPLES)))
    throw std::invalid_argument("WAV에 담을 수 없는 길이: " + core::format_float(seconds) + "초 (최대 " +
                                core::format_fixed(static_cast<double>(MAX_WAV_SAMPLES) / SAMPLE_RATE, 3) + "초)");
}

std::int64_t detail::delay_ms(const TimelineClip& clip) {
  const double ms = core::round_half_even(clip.tl_offset.to_double() * 1000);
  if (!(ms <= MAX_DELAY_MS))
    throw std::invalid_argument("타임라인 위치가 너무 큼: " + core::escape_controls(clip.name));
  return static_cast<std::int64_t>(ms);
}

std::int64_t detail::delay_samples(std::int64_t ms) {
  const float delay = static_cast<float>(ms);
  const float samples = delay * static_cast<float>(SAMPLE_RATE) / 1000.0f;
  return static_cast<std::int64_t>(samples);
}

// The mixer adds its inputs one after another, in input order, in floating
// point. Silence adds exactly, so a sample of the mix is the sum of the
// clips sounding there; and the sum of two values does not depend on their
// order. Only where three or more clips may sound at once must the tracks
// add them in plan order, as mixing one input per clip did. A clip starts
// after every clip before it in the plan, so that holds when a clip that
// starts while two or more others may still sound goes to a track above all
// of theirs. Otherwise it takes the lowest track that is free: back-to-back
// clips take turns on two tracks.
std::vector<std::vector<std::size_t>> detail::place_in_tracks(const TimelineAudioPlan& plan) {
  std::vector<std::vector<std::size_t>> tracks;
  std::vector<SampleSpan> spans;
  spans.reserve(plan.clips.size());
  for (const TimelineClip& clip : plan.clips) spans.push_back(_span_of(clip));
  for (std::size_t i = 0; i < plan.clips.size(); ++i) {
    // In a track each clip ends before the next starts, so only a track's
    // last clip can still sound.
    std::size_t sounding = 0;
    std::size_t lowest = 0;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
      if (spans[tracks[t].back()].end > spans[i].start) {
        ++sounding;
        lowest = t + 1;
      }
    }
    if (sounding < 2) lowest = 0;
    std::size_t t = lowest;
    while (t < tracks.size() && spans[tracks[t].back()].end > spans[i].start) ++t;
    if (t == tracks.size()) tracks.emplace_back();
    tracks[t].push_back(i);
  }
  return tracks;
}

namespace {

// The graph of the samples [from, to) of the timeline over the clips of
// `window` (input k is its k-th clip), on the tracks of the whole plan in
// their order, so each sample adds the same values in the same order as a
// run over the whole timeline. A clip that started before `from` is padded
// first (so its trimmed part is never empty) and cut by sample count; the
// others are placed by sample count from `from`. For the whole timeline at
// once (`whole`), the clips are delayed in milliseconds and the end is cut
// at the total's time, as one run always did.
std::string _mix_graph(const TimelineAudioPlan& plan, const SourceChannels& channels,
                       const std::vector<std::vector<std::size_t>>& tracks, const MixWindow& window, bool whole) {
  std::vector<std::size_t> input_of(plan.clips.size(), SIZE_MAX);
  for (std::size_t k = 0; k < window.clips.size(); ++k) input_of[window.clips[k]] = k;
  const std::int64_t from = window.first_sample;
  std::string graph;
  std::string mix_inputs;
  std::size_t mixed = 0;
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    std::vector<std::size_t> track;
    for (const std::size_t i : tracks[t])
      if (input_of[i] != SIZE_MAX) track.push_back(i);
    if (track.empty()) continue;
    std::string joined;
    for (std::size_t k = 0; k < track.size(); ++k) {
      const std::size_t i = track[k];
      const TimelineClip& clip = plan.clips[i];
      const std::string n = std::to_string(input_of[i]);
      graph += "[" + n + ":a]aresample=" + std::to_string(SAMPLE_RATE) + mono_fold(channels, clip.src_path);
      const std::int64_t start = detail::delay_samples(detail::delay_ms(clip));
      const std::optional<std::int64_t> next =
          k + 1 < track.size() ? std::optional(detail::delay_samples(detail::delay_ms(plan.clips[track[k + 1]])))
                               : std::nullopt;
      if (k == 0 && start < from) {
        // Its input starts `entry` samples into the clip.
        const std::int64_t entry = window.entries.empty() ? 0 : window.entries[input_of[i]];
        graph += ",apad=whole_len=" + std::to_string(next.value_or(window.end_sample) - (start + entry));
        if (from - start > entry) graph += ",atrim=start_sample=" + std::to_string(from - start - entry);
      } else {
        if (k == 0 && whole) graph += ",adelay=" + std::to_string(detail::delay_ms(clip)) + ":all=1";
        if (k == 0 && !whole) graph += ",adelay=" + std::to_string(start - from) + "S:all=1";
        // Silence up to the next clip's first sample; the first clip's
        // stream already starts at the window's start.
        if (next) graph += ",apad=whole_len=" + std::to_string(*next - (k == 0 ? from : start));
      }
      graph += "[a" + n + "];";
      joined += "[a" + n + "]";
    }
    ++mixed;
    if (track.size() == 1) {
      mix_inputs += joined;
    } else {
      const std::string label = "[t" + std::to_string(t) + "]";
      graph += joined + "concat=n=" + std::to_string(track.size()) + ":v=0:a=1" + label + ";";
      mix_inputs += label;
    }
  }
  graph += mix_inputs + "amix=inputs=" + std::to_string(mixed) + ":normalize=0:dropout_transition=0,";
  if (whole) {
    const std::string total = _seconds_text(plan.total_duration);
    return graph + "apad=whole_dur=" + total + ",atrim=end=" + total + "[out]";
  }
  const std::string length = std::to_string(window.end_sample - from);
  return graph + "apad=whole_len=" + length + ",atrim=end_sample=" + length + "[out]";
}

const std::vector<std::string> FFMPEG_QUIET = {"ffmpeg", "-nostdin", "-y", "-hide_banner", "-loglevel", "error"};

// The input options of a clip's media, entered `entry` samples into the
// clip (plan_windows gives an entry only where the source range is known).
void _add_input(std::vector<std::string>& cmd, const TimelineClip& clip, const SourceFormats& formats,
                const SourceHandles& sources, std::int64_t entry = 0) {
  const auto format = formats.find(clip.src_path);
  if (format != formats.end() && format->second == "wav")
    cmd.insert(cmd.end(), {"-probesize", "32", "-analyzeduration", "0"});
  const std::optional<detail::SourceRange> range = entry > 0 ? detail::source_range(clip) : std::nullopt;
  if (range) {
    cmd.insert(cmd.end(), {"-ss", _microseconds_text(_microseconds_of(range->first + entry)), "-t",
                           _microseconds_text(_microseconds_of(range->length - entry))});
  } else {
    cmd.insert(cmd.end(), {"-ss", _seconds_text(clip.src_start), "-t", _seconds_text(clip.duration)});
  }
  const auto handle = sources.find(clip.src_path);
  cmd.insert(cmd.end(),
             {"-i", handle != sources.end() ? handle->second->child_name() : core::child_path(clip.src_path)});
}

// The graph file or the output as ffmpeg is to be given it: absolute, so
// no name is read as an option or a protocol, unless it is already a name
// in the folder ffmpeg starts in ("./<name>", core::child_entry
// where /proc is not mounted), which only reaches that folder as it is, or
// a descriptor of the run's that ffmpeg reads ("pipe:<n>", where /proc is
// not mounted either).
std::string _child_file(const std::string& path) {
  return path.starts_with("./") || path.starts_with("pipe:") ? path : core::child_path(path);
}

// The WAV output, its muxer named where its name does not pick it (a
// descriptor's, "/proc/self/fd/<n>", carries no suffix).
void _add_wav_output(std::vector<std::string>& cmd, const std::string& out) {
  std::string suffix = out.size() >= 4 ? out.substr(out.size() - 4) : std::string();
  std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (suffix != ".wav") cmd.insert(cmd.end(), {"-f", "wav"});
  cmd.push_back(_child_file(out));
}

std::string_view _graph_option_text(GraphFileOption option) {
  return option == GraphFileOption::slash_filter_complex ? "-/filter_complex" : "-filter_complex_script";
}

void _check_window(const MixWindow& window) {
  if (window.clips.empty()) throw std::invalid_argument("a window without clips");
  if (!window.entries.empty() && window.entries.size() != window.clips.size())
    throw std::invalid_argument("a window whose entries are not its clips'");
}

void _check_clips(const TimelineAudioPlan& plan) {
  if (plan.clips.empty()) throw std::invalid_argument("audio plan without clips");
  check_wav_length(plan);
  for (const TimelineClip& clip : plan.clips) {
    _check_not_negative(clip);
    detail::delay_ms(clip);
  }
}

}  // namespace

std::int64_t detail::total_samples(const TimelineAudioPlan& plan) {
  // The end filters read the total as whole microseconds and convert them
  // to samples rounding to the nearest, halves away from zero.
  std::string text = _seconds_text(plan.total_duration);
  text.erase(text.find('.'), 1);
  const std::int64_t us = std::stoll(text);
  return (us * (SAMPLE_RATE / 1000) + 500) / 1000;
}

std::optional<detail::SourceRange> detail::source_range(const TimelineClip& clip) {
  // ffmpeg reads -ss and -t as whole microseconds; it seeks a WAV to the
  // nearest sample of the seek time and counts the length from there,
  // cutting it at the nearest sample too (no time is ever half a sample
  // from one: 125 µs hold 6 samples).
  const std::optional<std::int64_t> seek = _microseconds(clip.src_start);
  const std::optional<std::int64_t> length = _microseconds(clip.duration);
  if (!seek || !length) return std::nullopt;
  return SourceRange{(*seek * (SAMPLE_RATE / 1000) + 500) / 1000, (*length * (SAMPLE_RATE / 1000) + 500) / 1000};
}

namespace {

// How many of a clip's samples (placed at `start`) its input skips in a
// window from `from`: those before the window, or all but its last one
// when it ends earlier (an input that gives no sample at all is one ffmpeg
// cannot place), where its source can be entered exactly; otherwise none.
std::int64_t _entry(const TimelineClip& clip, std::int64_t start, std::int64_t from, const SeekableSources& seekable) {
  if (start >= from) return 0;
  const auto frames = seekable.find(clip.src_path);
  if (frames == seekable.end()) return 0;
  const std::optional<detail::SourceRange> range = detail::source_range(clip);
  if (!range) return 0;
  const std::int64_t available = std::min(range->length, frames->second - range->first);
  if (available < 1) return 0;
  return std::min(from - start, available - 1);
}

}  // namespace

std::vector<MixWindow> plan_windows(const TimelineAudioPlan& plan, std::size_t clips_per_window,
                                    std::size_t runs_at_once, const SeekableSources& seekable) {
  if (plan.clips.empty()) throw std::invalid_argument("audio plan without clips");
  if (clips_per_window == 0 || runs_at_once == 0) throw std::invalid_argument("a window without clips");
  check_wav_length(plan);
  const std::int64_t total = detail::total_samples(plan);
  std::vector<SampleSpan> spans;
  spans.reserve(plan.clips.size());
  for (const TimelineClip& clip : plan.clips) spans.push_back(_span_of(clip));
  // As few windows as hold clips_per_window clips each, as many more as
  // fill the last round of runs side by side, as even as the clips allow
  // (the largest window of a round decides its time), cut at the first
  // sample of a clip (the clips are in timeline order), each cut after the
  // last and before the end. The first window holds the first clip, which
  // gives the WAV its tags.
  std::size_t count = (spans.size() + clips_per_window - 1) / clips_per_window;
  if (count > 1) count = std::min(spans.size(), (count + runs_at_once - 1) / runs_at_once * runs_at_once);
  std::vector<std::int64_t> cuts{0};
  for (std::size_t w = 1; w < count; ++w) {
    const std::int64_t cut = spans[w * spans.size() / count].start;
    if (cut > std::max(cuts.back(), spans.front().start) && cut < total) cuts.push_back(cut);
  }
  cuts.push_back(std::max<std::int64_t>(total, cuts.back() + 1));
  std::vector<MixWindow> windows;
  for (std::size_t w = 0; w + 1 < cuts.size(); ++w) {
    MixWindow window{cuts[w], cuts[w + 1], {}, {}};
    for (std::size_t i = 0; i < spans.size(); ++i) {
      if (spans[i].start >= window.end_sample || spans[i].end <= window.first_sample) continue;
      window.clips.push_back(i);
      window.entries.push_back(_entry(plan.clips[i], spans[i].start, window.first_sample, seekable));
    }
    windows.push_back(std::move(window));
  }
  return windows;
}

std::string build_filter_graph(const TimelineAudioPlan& plan, const SourceChannels& channels) {
  if (plan.clips.empty()) throw std::invalid_argument("audio plan without clips");
  MixWindow whole{0, 0, {}};
  for (std::size_t i = 0; i < plan.clips.size(); ++i) whole.clips.push_back(i);
  return _mix_graph(plan, channels, detail::place_in_tracks(plan), whole, true);
}

std::string build_window_graph(const TimelineAudioPlan& plan, const SourceChannels& channels, const MixWindow& window) {
  _check_window(window);
  return _mix_graph(plan, channels, detail::place_in_tracks(plan), window, false);
}

std::vector<std::string> build_window_command(const TimelineAudioPlan& plan, const MixWindow& window,
                                              const std::string& out, const std::string& graph_file,
                                              const SourceFormats& formats, bool raw, GraphFileOption graph_option,
                                              const SourceHandles& sources) {
  _check_clips(plan);
  _check_window(window);
  std::vector<std::string> cmd = FFMPEG_QUIET;
  for (std::size_t k = 0; k < window.clips.size(); ++k)
    _add_input(cmd, plan.clips.at(window.clips[k]), formats, sources, window.entries.empty() ? 0 : window.entries[k]);
  cmd.insert(cmd.end(), {std::string(_graph_option_text(graph_option)), _child_file(graph_file), "-map", "[out]", "-ar",
                         std::to_string(SAMPLE_RATE), "-ac", "1", "-c:a", "pcm_s16le"});
  if (!raw) {
    _add_wav_output(cmd, out);
    return cmd;
  }
  cmd.insert(cmd.end(), {"-f", "s16le", _child_file(out)});
  return cmd;
}

std::vector<std::string> build_ffmpeg_command(const TimelineAudioPlan& plan, const std::string& out_wav,
                                              const std::string& graph_file, const SourceFormats& formats,
                                              GraphFileOption graph_option, const SourceHandles& sources) {
  _check_clips(plan);
  std::vector<std::string> cmd = FFMPEG_QUIET;
  for (const TimelineClip& clip : plan.clips) _add_input(cmd, clip, formats, sources);
  cmd.insert(cmd.end(), {std::string(_graph_option_text(graph_option)), _child_file(graph_file), "-map", "[out]", "-ar",
                         std::to_string(SAMPLE_RATE), "-ac", "1", "-c:a", "pcm_s16le"});
  _add_wav_output(cmd, out_wav);
  return cmd;
}

std::optional<int> detail::ffmpeg_major_version(std::string_view version) {
  // Releases print "ffmpeg version 7.1.1", builds of a release tag
  // "ffmpeg version n7.1"; development builds print "N-<count>-g<hash>" or a
  // date, which say nothing of the options they take.
  constexpr std::string_view LEAD = "ffmpeg version ";
  const std::size_t at = version.find(LEAD);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = version.substr(at + LEAD.size());
  if (rest.starts_with('n')) rest.remove_prefix(1);
  int major = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), major);
  if (error != std::errc() || end == rest.data() + rest.size() || *end != '.') return std::nullopt;
  return major;
}

GraphFileOption graph_file_option(std::string_view version) {
  const std::optional<int> major = detail::ffmpeg_major_version(version);
  return major && *major >= 7 ? GraphFileOption::slash_filter_complex : GraphFileOption::filter_complex_script;
}

bool refuses_graph_script_option(std::string_view err) {
  return err.find("Unrecognized option 'filter_complex_script'") != std::string_view::npos;
}

}  // namespace quillomark::audio_synth
