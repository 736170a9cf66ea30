#include "auto_threshold.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "core/audio_levels.hpp"
#include "core/audio_reader.hpp"
#include "core/file_checks.hpp"
#include "core/numbers.hpp"

namespace quillomark::silence_detect {

std::string CalibrationStats::text() const {
  std::string out = "{";
  auto entry = [&](const char* key, const std::string& value) {
    if (out.size() > 1) out += ", ";
    out += "'" + std::string(key) + "': " + value;
  };
  if (p10) entry("p10", core::format_float(*p10));
  if (p90) entry("p90", core::format_float(*p90));
  if (contrast) entry("contrast", core::format_float(*contrast));
  if (reason) entry("reason", "'" + *reason + "'");
  if (auto_threshold) entry("auto_threshold", core::format_float(*auto_threshold));
  return out + "}";
}

double detail::percentile(const std::vector<double>& sorted, double q) {
  const double r = static_cast<double>(sorted.size() - 1) * q / 100;
  const double lower = std::floor(r);
  const std::size_t i = static_cast<std::size_t>(lower);
  if (r == lower) return sorted[i];
  return sorted[i] + (sorted[i + 1] - sorted[i]) * (r - lower);
}

namespace {

// The rule over levels sorted ascending (at least one): a quarter of the
// way from the 10th to the 90th percentile, before the limits; none
// without the contrast.
struct Rule {
  double p10 = 0.0;
  double p90 = 0.0;
  double contrast = 0.0;
  std::optional<double> unlimited;
};

Rule _rule_of_sorted(const std::vector<double>& sorted) {
  Rule rule;
  rule.p10 = detail::percentile(sorted, CALIBRATION_LOW_PERCENTILE);
  rule.p90 = detail::percentile(sorted, CALIBRATION_HIGH_PERCENTILE);
  rule.contrast = rule.p90 - rule.p10;
  if (rule.contrast >= MIN_CONTRAST_DB) rule.unlimited = rule.p10 + rule.contrast * THRESHOLD_COEFFICIENT;
  return rule;
}

double _within_limits(double threshold) { return std::clamp(threshold, MIN_AUTO_THRESHOLD_DB, MAX_AUTO_THRESHOLD_DB); }

}  // namespace

Calibration auto_threshold_from_levels(std::vector<double> levels, double frame_sec) {
  Calibration c;
  if (levels.empty()) {
    c.stats.reason = "too_short";
    return c;
  }
  std::sort(levels.begin(), levels.end());
  const Rule rule = _rule_of_sorted(levels);
  c.stats.p10 = core::round_to(rule.p10, 1);
  c.stats.p90 = core::round_to(rule.p90, 1);
  c.stats.contrast = core::round_to(rule.contrast, 1);
  if (!rule.unlimited) {
    c.stats.reason = "low_contrast";
    return c;
  }
  if (*rule.unlimited < MIN_AUTO_THRESHOLD_DB) {
    // No level lies below that of a frame of zeros: a 10th percentile at
    // it means more than a tenth of the frames are digital silence.
    const double zeros = core::raw_pcm16_level_db(0.0, 1);
    if (rule.p10 <= zeros) {
      const auto silent = std::upper_bound(levels.begin(), levels.end(), zeros) - levels.begin();
      c.digital_silence_floor_sec = static_cast<double>(silent) * frame_sec;
      // The same rule over the frames that are sound.
      if (silent < static_cast<std::ptrdiff_t>(levels.size())) {
        const Rule sound = _rule_of_sorted(std::vector<double>(levels.begin() + silent, levels.end()));
        if (sound.unlimited) c.sound_threshold = _within_limits(*sound.unlimited);
      }
    }
  }
  const double threshold = _within_limits(*rule.unlimited);
  c.stats.auto_threshold = core::round_to(threshold, 1);
  c.threshold = threshold;
  return c;
}

Calibration compute_auto_threshold(core::InputFile pcm, const std::filesystem::path& shown, double win_ms) {
  core::AudioReader reader(std::move(pcm), shown);
  const double sr = reader.format().sample_rate;
  const std::int64_t n = std::max<std::int64_t>(1, static_cast<std::int64_t>(sr * win_ms / 1000));

  // Frame by frame while streaming: only one level per frame is kept.
  std::vector<double> levels;
  core::for_each_window_energy(reader, n, [&](std::int64_t sum) {
    levels.push_back(core::raw_pcm16_level_db(static_cast<double>(sum), n));
  });
  return auto_threshold_from_levels(std::move(levels), static_cast<double>(n) / sr);
}

}  // namespace quillomark::silence_detect
