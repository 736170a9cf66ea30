#include "auto_threshold.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/audio_levels.hpp"
#include "core/numbers.hpp"

namespace quillomark::silence_detect {

double _percentile(const std::vector<double>& sorted, double q) {
  const double r = static_cast<double>(sorted.size() - 1) * q / 100;
  const double lower = std::floor(r);
  const std::size_t i = static_cast<std::size_t>(lower);
  if (r == lower) return sorted[i];
  return sorted[i] + (sorted[i + 1] - sorted[i]) * (r - lower);
}

Calibration auto_threshold_from_levels(std::vector<double> levels) {
  core::Json stats = core::Json::object();
  if (levels.empty()) {
    stats["reason"] = "too_short";
    return {std::nullopt, stats};
  }
  std::sort(levels.begin(), levels.end());
  const double p10 = _percentile(levels, CALIBRATION_LOW_PERCENTILE);
  const double p90 = _percentile(levels, CALIBRATION_HIGH_PERCENTILE);
  const double contrast = p90 - p10;
  stats["p10"] = core::round_to(p10, 1);
  stats["p90"] = core::round_to(p90, 1);
  stats["contrast"] = core::round_to(contrast, 1);
  if (contrast < MIN_CONTRAST_DB) {
    stats["reason"] = "low_contrast";
    return {std::nullopt, stats};
  }
  double threshold = p10 + contrast * THRESHOLD_COEFFICIENT;
  if (threshold < MIN_AUTO_THRESHOLD_DB) threshold = MIN_AUTO_THRESHOLD_DB;
  if (threshold > MAX_AUTO_THRESHOLD_DB) threshold = MAX_AUTO_THRESHOLD_DB;
  stats["auto_threshold"] = core::round_to(threshold, 1);
  return {threshold, stats};
}

Calibration compute_auto_threshold(const std::filesystem::path& pcm_path, double win_ms) {
  core::AudioReader reader(pcm_path);
  const double sr = reader.format().sample_rate;
  const std::int64_t n = std::max<std::int64_t>(1, static_cast<std::int64_t>(sr * win_ms / 1000));

  // Frame by frame while streaming: only one level per frame is kept.
  std::vector<double> levels;
  core::for_each_window_energy(reader, n, [&](std::int64_t sum) {
    levels.push_back(core::raw_pcm16_level_db(static_cast<double>(sum), n));
  });
  return auto_threshold_from_levels(std::move(levels));
}

}  // namespace quillomark::silence_detect
