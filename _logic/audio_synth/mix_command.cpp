#include "audio_synth/mix_command.hpp"

#include <stdexcept>

#include "core/escape_controls.hpp"
#include "core/file_checks.hpp"
#include "core/numbers.hpp"

namespace quillomark::audio_synth {

namespace {

std::string _seconds_text(const core::Rational& t) { return core::format_fixed(t.to_double(), 6); }

// Whole milliseconds beyond this are no timeline position (about 30,000 years).
constexpr double MAX_DELAY_MS = 1e15;

// The clip's place on the timeline in whole milliseconds, halves to even.
std::string _delay_ms(const TimelineClip& clip) {
  const double ms = core::round_half_even(clip.tl_offset.to_double() * 1000);
  if (!(ms <= MAX_DELAY_MS)) throw std::invalid_argument("타임라인 위치가 너무 큼: " + core::escape_controls(clip.name));
  return std::to_string(static_cast<long long>(ms));
}

// ffmpeg would take a negative seek as 0 and play the wrong part of the
// media without a word; a clip before the timeline's start has no place.
void _check_not_negative(const TimelineClip& clip) {
  if (clip.tl_offset.sign() < 0 || clip.src_start.sign() < 0)
    throw std::invalid_argument("음수 시간의 클립: " + core::escape_controls(clip.name));
}

}  // namespace

std::string mono_fold(const SourceChannels& channels, const std::string& src_path) {
  const auto found = channels.find(src_path);
  if (found != channels.end() && found->second == 1) return "";
  return ",pan=mono|c0=0.5*c0+0.5*c1";
}

std::vector<std::string> build_ffmpeg_command(const TimelineAudioPlan& plan, const std::string& out_wav,
                                              const SourceChannels& channels) {
  if (plan.clips.empty()) throw std::invalid_argument("audio plan without clips");
  std::vector<std::string> cmd = {"ffmpeg", "-nostdin", "-y", "-hide_banner", "-loglevel", "error"};
  std::string chains;
  std::string mix_inputs;
  for (std::size_t i = 0; i < plan.clips.size(); ++i) {
    const TimelineClip& clip = plan.clips[i];
    _check_not_negative(clip);
    const std::string n = std::to_string(i);
    cmd.insert(cmd.end(), {"-ss", _seconds_text(clip.src_start), "-t", _seconds_text(clip.duration), "-i",
                           core::child_path(clip.src_path)});
    chains += "[" + n + ":a]aresample=" + std::to_string(SAMPLE_RATE) + mono_fold(channels, clip.src_path) +
              ",adelay=" + _delay_ms(clip) + ":all=1[a" + n + "];";
    mix_inputs += "[a" + n + "]";
  }
  const std::string total = _seconds_text(plan.total_duration);
  const std::string graph = chains + mix_inputs + "amix=inputs=" + std::to_string(plan.clips.size()) +
                            ":normalize=0:dropout_transition=0,apad=whole_dur=" + total + ",atrim=end=" + total +
                            "[out]";
  cmd.insert(cmd.end(), {"-filter_complex", graph, "-map", "[out]", "-ar", std::to_string(SAMPLE_RATE), "-ac", "1",
                         "-c:a", "pcm_s16le", core::child_path(out_wav)});
  return cmd;
}

}  // namespace quillomark::audio_synth
