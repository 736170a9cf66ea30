/*
 * Turns a window's sum of squared samples into dB by mean, square root and 20·log10; the two
 * formulas differ only in how a silent window is kept finite.
 */
#include "core/audio_levels.hpp"

#include <algorithm>
#include <cmath>

namespace quillomark::core {

namespace {
// The floor caps the lowest level at -180 dB, while the offset shifts every level slightly, so an
// RMS of 1.0 reads just above 0 dB.
constexpr double RMS_FLOOR = 1e-9;
constexpr double RMS_OFFSET = 1e-9;
}  // namespace

double raw_pcm16_level_db(double sum_of_squares, std::int64_t samples) {
  const double rms = std::sqrt(sum_of_squares / static_cast<double>(samples));
  return 20.0 * std::log10(std::max(rms, RMS_FLOOR));
}

double full_scale_level_db(double sum_of_squares, std::size_t samples) {
  const double rms = std::sqrt(sum_of_squares / static_cast<double>(samples));
  return 20.0 * std::log10(rms + RMS_OFFSET);
}

}  // namespace quillomark::core
