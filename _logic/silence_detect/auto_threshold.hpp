#pragma once
// The energy threshold calibrated from a recording's own level distribution:
// a quarter of the way from its 10th to its 90th percentile of 50 ms frame
// levels, kept within 15..80 dB, and none when the two lie less than 8 dB
// apart (no usable contrast between voice and silence).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillomark::core {
class InputFile;
}

namespace quillomark::silence_detect {

inline constexpr double CALIBRATION_WINDOW_MS = 50.0;
inline constexpr double CALIBRATION_LOW_PERCENTILE = 10;
inline constexpr double CALIBRATION_HIGH_PERCENTILE = 90;
inline constexpr double MIN_CONTRAST_DB = 8.0;
inline constexpr double THRESHOLD_COEFFICIENT = 0.25;
inline constexpr double MIN_AUTO_THRESHOLD_DB = 15.0;
inline constexpr double MAX_AUTO_THRESHOLD_DB = 80.0;

// The calibration statistics, each rounded to one decimal, in the order the
// diagnostic line shows them: p10, p90, contrast, then either the reason
// ("too_short" alone, or "low_contrast") or the threshold.
struct CalibrationStats {
  std::optional<double> p10, p90, contrast;
  std::optional<std::string> reason;
  std::optional<double> auto_threshold;

  // "{'p10': -40.1, 'p90': 62.3, 'contrast': 102.4, 'auto_threshold': -14.5}"
  std::string text() const;
};

struct Calibration {
  std::optional<double> threshold;  // unrounded; none: no usable contrast
  CalibrationStats stats;
  // Set when the threshold is the floor because the quiet end of the
  // recording is digital silence (its 10th percentile is the level of a
  // frame whose samples are all zero): how long such frames last in all,
  // in seconds. A voice threshold of 15 dB then takes any faint noise
  // between phrases for voice.
  std::optional<double> digital_silence_floor_sec;
  // Set with digital_silence_floor_sec when the frames that are sound (every
  // frame but the digital silence) show the contrast the rule needs: the
  // threshold the rule gives over them, unrounded, which is what the
  // calibration gives the recording with its digital silence trimmed off.
  std::optional<double> sound_threshold;
};

namespace detail {
// The q-th percentile of ascending `sorted` values, linear between the two
// nearest ranks at position (m - 1) * q / 100.
double percentile(const std::vector<double>& sorted, double q);
}  // namespace detail

// The calibration over frame levels already measured, each frame
// `frame_sec` long; no levels means the file was too short for one frame.
Calibration auto_threshold_from_levels(std::vector<double> levels, double frame_sec = CALIBRATION_WINDOW_MS / 1000);

// Reads the converted WAV (its sample rate, and its data as signed 16-bit
// values), already open (read from its start) and named `shown` in
// messages: the run reads it back from the folder that holds it. Calibrates
// over frames of `win_ms`. Throws core::AudioReadError when it is no audio
// the reader can read.
Calibration compute_auto_threshold(core::InputFile pcm, const std::filesystem::path& shown,
                                   double win_ms = CALIBRATION_WINDOW_MS);

}  // namespace quillomark::silence_detect
