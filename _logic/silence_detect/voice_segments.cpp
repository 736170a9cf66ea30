/*
 * Runs the core activity detection on the converted WAV and collects each region it reports as a
 * start–end range, in the order reported. Threshold::text writes a fixed threshold as its integer
 * and a calibrated one through format_float.
 */
#include "voice_segments.hpp"

#include <utility>

#include "core/activity_detector.hpp"
#include "core/file_checks.hpp"
#include "core/numbers.hpp"
#include "lines.hpp"

namespace quillomark::silence_detect {

std::string Threshold::text() const {
  if (integral) return std::to_string(integer);
  return core::format_float(value);
}

std::vector<VoiceRange> detect_voice_segments(core::InputFile wav, const std::filesystem::path& shown,
                                              const Threshold& threshold, double min_dur, double max_dur,
                                              double max_silence) {
  core::ActivitySettings settings;
  settings.min_dur = min_dur;
  settings.max_dur = max_dur;
  settings.max_silence = max_silence;
  // Only the floating value reaches the detection; integral and integer only shape how the
  // threshold is written.
  settings.energy_threshold = threshold.value;

  debug("auditok 파라미터: threshold=" + threshold.text() + ", min_dur=" + core::format_float(min_dur) +
        ", max_silence=" + core::format_float(max_silence));
  debug("묵음 감지 시작");

  std::vector<VoiceRange> ranges;
  core::detect_activity(std::move(wav), shown, settings, [&](const core::ActivityRegion& region) {
    // A region comes as a start and a length, so its end is their sum: start 1.5, length 0.25
    // gives [1.5, 1.75].
    ranges.push_back(VoiceRange{region.start, region.start + region.duration});
  });
  log("음성 구간 " + std::to_string(ranges.size()) + "개 감지");
  return ranges;
}

}  // namespace quillomark::silence_detect
