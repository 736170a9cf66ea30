#pragma once
// Energy-threshold voice activity detection over a 16-bit PCM WAV file.
//
// The file is cut into 50 ms analysis windows at its own sample rate; a window
// is voice when its level (raw_pcm16_level_db of core/audio_levels.hpp) is at
// least the energy threshold. Voice windows are joined
// into regions that tolerate short quiet stretches, are cut at a maximum
// length and dropped below a minimum length. The file is streamed in blocks:
// memory does not grow with the length of the recording.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace quillomark::core {

class InputFile;

inline constexpr double ANALYSIS_WINDOW_MS = 50.0;

// Settings that make no sense, or a file the detection cannot read as
// 16-bit PCM.
struct ActivityDetectionError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ActivitySettings {
  double min_dur = 0.0;           // shortest region kept, seconds
  double max_dur = 0.0;           // longest region; longer activity is cut, seconds
  double max_silence = 0.0;       // longest quiet stretch inside a region, seconds
  double energy_threshold = 0.0;  // dB on the window level scale; lower is more sensitive
};

// One voice region, in seconds from the start of the file.
struct ActivityRegion {
  double start = 0.0;
  double duration = 0.0;
};

// The settings in whole analysis windows: the minimum rounded up, the maximum
// and the tolerated silence rounded down (the maximum is at least one window).
struct WindowLimits {
  std::int64_t min_windows = 1;
  std::int64_t max_windows = 1;
  std::int64_t max_silence_windows = 0;
};

// Throws ActivityDetectionError when min_dur <= 0, max_dur <= 0,
// max_silence < 0, max_silence >= max_dur, min_dur > max_dur, or a duration is
// not finite (or the threshold is NaN).
void check_activity_settings(const ActivitySettings& settings);

// Checks the settings and converts them for windows of `window_sec` seconds.
WindowLimits window_limits(const ActivitySettings& settings, double window_sec);

// A run of analysis windows: index of the first one and how many.
struct WindowSpan {
  std::int64_t first = 0;
  std::int64_t count = 0;
  bool operator==(const WindowSpan&) const = default;
};

// The region logic, fed one window decision at a time. A region starts at a
// voice window and ends at its last voice window once more than
// `max_silence_windows` quiet windows follow, when it reaches `max_windows`
// (the next voice window then starts a new one) or at the end of the input.
// Regions shorter than `min_windows` are dropped.
class ActivityTokenizer {
 public:
  explicit ActivityTokenizer(const WindowLimits& limits);
  // The region that this window closes, if any.
  std::optional<WindowSpan> push(bool voice);
  // Closes an open region at the end of the input.
  std::optional<WindowSpan> finish();

 private:
  std::optional<WindowSpan> close();

  WindowLimits limits_;
  std::int64_t next_index_ = 0;
  bool open_ = false;
  std::int64_t start_ = 0;
  std::int64_t last_voice_ = 0;
};

// Runs the detection on a WAV file (integer PCM, 16 bits, any channel count:
// a window's level is taken over all its samples) and hands each region to
// `on_region` in time order. Samples after the last whole window are not
// analysed. Throws ActivityDetectionError, AudioReadError or InputRefused.
void detect_activity(const std::filesystem::path& wav_path, const ActivitySettings& settings,
                     const std::function<void(const ActivityRegion&)>& on_region);

std::vector<ActivityRegion> detect_activity(const std::filesystem::path& wav_path,
                                            const ActivitySettings& settings);

// The same on a file already open (read from its start), named `shown` in
// messages: a file of the run's read back from the folder that holds it
// (core::TemporaryFile::open_for_reading).
void detect_activity(InputFile wav, const std::filesystem::path& shown, const ActivitySettings& settings,
                     const std::function<void(const ActivityRegion&)>& on_region);
std::vector<ActivityRegion> detect_activity(InputFile wav, const std::filesystem::path& shown,
                                            const ActivitySettings& settings);

}  // namespace quillomark::core
