/*
 * Detects voice regions in a 16-bit PCM WAV file by streaming it in fixed analysis windows.
 * Settings are checked and converted to whole window counts by window_limits, using the window
 * length actually used at the file's sample rate. Each window's energy sum becomes a dB level, and
 * the level is compared with the threshold. The resulting yes/no decision is pushed into an
 * ActivityTokenizer, which returns a WindowSpan when a region closes. Spans are turned back into
 * seconds and handed to the callback, and finish() flushes a region still open at the end. The
 * vector overloads only collect what the callback receives.
 */
#include "core/activity_detector.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "core/audio_levels.hpp"
#include "core/escape_controls.hpp"
#include "core/file_checks.hpp"
#include "core/numbers.hpp"
#include "core/wav_header.hpp"

namespace quillomark::core {

namespace {

// Durations such as 0.3 s are 5.999999999999999 windows of 0.05 s in binary;
// a tiny tolerance keeps them at the whole count the user meant.
constexpr double WINDOW_COUNT_TOLERANCE = 1e-9;
// Far beyond any recording, and safe to convert to an integer.
constexpr double WINDOW_COUNT_CAP = 1e15;

// Negative counts clamp to 0, and the cap keeps the cast to int64 defined even when a huge
// duration is divided by a tiny window.
std::int64_t _to_windows(double windows) {
  return static_cast<std::int64_t>(std::min(std::max(windows, 0.0), WINDOW_COUNT_CAP));
}

[[noreturn]] void _bad_setting(const std::string& what) {
  throw ActivityDetectionError("잘못된 감지 설정: " + what);
}

}  // namespace

void check_activity_settings(const ActivitySettings& s) {
  // Finiteness is tested first, since NaN would slip past every comparison below; an infinite
  // threshold is allowed (-inf marks every window as voice).
  if (!std::isfinite(s.min_dur) || !std::isfinite(s.max_dur) || !std::isfinite(s.max_silence) ||
      std::isnan(s.energy_threshold)) {
    _bad_setting("유한한 수가 아닌 값");
  }
  if (s.min_dur <= 0) _bad_setting("min_dur " + format_float(s.min_dur) + " <= 0");
  if (s.max_dur <= 0) _bad_setting("max_dur " + format_float(s.max_dur) + " <= 0");
  if (s.max_silence < 0) _bad_setting("max_silence " + format_float(s.max_silence) + " < 0");
  if (s.max_silence >= s.max_dur) {
    _bad_setting("max_silence " + format_float(s.max_silence) + " >= max_dur " +
                 format_float(s.max_dur));
  }
  if (s.min_dur > s.max_dur) {
    _bad_setting("min_dur " + format_float(s.min_dur) + " > max_dur " + format_float(s.max_dur));
  }
}

WindowLimits window_limits(const ActivitySettings& s, double window_sec) {
  check_activity_settings(s);
  if (!(window_sec > 0) || !std::isfinite(window_sec)) _bad_setting("분석 창 길이");
  WindowLimits w;
  // Worked example: min_dur 0.3 over 0.05 s gives 5.999999999999999, minus the tolerance and
  // rounded up, which is 6. A max_silence of 0.12 gives floor(2.4), which is 2.
  w.min_windows =
      std::max<std::int64_t>(1, _to_windows(std::ceil(s.min_dur / window_sec - WINDOW_COUNT_TOLERANCE)));
  w.max_windows =
      std::max<std::int64_t>(1, _to_windows(std::floor(s.max_dur / window_sec + WINDOW_COUNT_TOLERANCE)));
  w.max_silence_windows =
      _to_windows(std::floor(s.max_silence / window_sec + WINDOW_COUNT_TOLERANCE));
  return w;
}

ActivityTokenizer::ActivityTokenizer(const WindowLimits& limits) : limits_(limits) {}

// Counts only up to the last voice window, so trailing quiet windows never lengthen a region;
// open_ is cleared even when the region is dropped.
std::optional<WindowSpan> ActivityTokenizer::close() {
  open_ = false;
  const std::int64_t count = last_voice_ - start_ + 1;
  if (count < limits_.min_windows) return std::nullopt;
  return WindowSpan{start_, count};
}

// With max_silence_windows 2, the sequence voice, quiet, quiet, quiet closes at the fourth window
// (gap 3 > 2) and returns span {0, 1}.
std::optional<WindowSpan> ActivityTokenizer::push(bool voice) {
  const std::int64_t i = next_index_++;
  if (!open_) {
    if (!voice) return std::nullopt;
    open_ = true;
    start_ = i;
    last_voice_ = i;
  } else if (voice) {
    last_voice_ = i;
  } else if (i - last_voice_ > limits_.max_silence_windows) {
    return close();
  }
  // The length is measured from start_ through this window, quiet ones included, so a region that
  // reaches max_windows is cut here and the next voice window opens a new one.
  if (i - start_ + 1 >= limits_.max_windows) return close();
  return std::nullopt;
}

std::optional<WindowSpan> ActivityTokenizer::finish() {
  if (!open_) return std::nullopt;
  return close();
}

void detect_activity(const std::filesystem::path& wav_path, const ActivitySettings& settings,
                     const std::function<void(const ActivityRegion&)>& on_region) {
  // Settings are judged before the file, so a bad setting is reported the
  // same way whatever the input.
  check_activity_settings(settings);
  detect_activity(open_audio_input(wav_path), wav_path, settings, on_region);
}

void detect_activity(InputFile wav, const std::filesystem::path& wav_path, const ActivitySettings& settings,
                     const std::function<void(const ActivityRegion&)>& on_region) {
  // Repeated here because this overload may be called directly with an open file.
  check_activity_settings(settings);
  const WavFormat fmt = read_wav_header(wav, wav_path);
  if (fmt.format_tag != 1 || fmt.bits_per_sample != 16 || fmt.channels == 0 ||
      fmt.sample_rate == 0) {
    throw ActivityDetectionError(escape_controls(wav_path.string()) + ": 16비트 PCM WAV가 아닙니다 (형식 " +
                                 std::to_string(fmt.format_tag) + ", " + std::to_string(fmt.bits_per_sample) +
                                 "비트, " + std::to_string(fmt.channels) + "채널, " + std::to_string(fmt.sample_rate) +
                                 " Hz)");
  }
  AudioReader reader(std::move(wav), wav_path);
  const double sr = fmt.sample_rate;
  // Truncated to whole frames, so 22050 Hz gives 1102 frames rather than 1102.5; the real window
  // length 1102/22050 s, not 50 ms, is what window_limits receives.
  const std::int64_t frames_per_window =
      std::max<std::int64_t>(1, static_cast<std::int64_t>(sr * ANALYSIS_WINDOW_MS / 1000.0));
  // Interleaved channels all count, so a stereo window holds twice the frames in samples.
  const std::int64_t samples_per_window = frames_per_window * fmt.channels;
  const WindowLimits limits =
      window_limits(settings, static_cast<double>(frames_per_window) / sr);

  ActivityTokenizer tokenizer(limits);
  auto emit = [&](const std::optional<WindowSpan>& span) {
    if (!span) return;
    // The start is computed from the window index times the frame count, divided once, so rounding
    // does not accumulate along the file.
    on_region(ActivityRegion{static_cast<double>(span->first * frames_per_window) / sr,
                             static_cast<double>(span->count * frames_per_window) / sr});
  };

  for_each_window_energy(reader, samples_per_window, [&](std::int64_t sum) {
    const double level = raw_pcm16_level_db(static_cast<double>(sum), samples_per_window);
    emit(tokenizer.push(level >= settings.energy_threshold));
  });
  // Without this, a region still open when the input ends would be lost.
  emit(tokenizer.finish());
}

std::vector<ActivityRegion> detect_activity(const std::filesystem::path& wav_path,
                                            const ActivitySettings& settings) {
  std::vector<ActivityRegion> regions;
  detect_activity(wav_path, settings,
                  [&](const ActivityRegion& r) { regions.push_back(r); });
  return regions;
}

std::vector<ActivityRegion> detect_activity(InputFile wav, const std::filesystem::path& shown,
                                            const ActivitySettings& settings) {
  std::vector<ActivityRegion> regions;
  detect_activity(std::move(wav), shown, settings, [&](const ActivityRegion& r) { regions.push_back(r); });
  return regions;
}

}  // namespace quillomark::core
