#pragma once
// Audio levels in dB. Two formulas, side by side, because the two readers
// of a recording measure on two different scales and each scale is what its
// thresholds are stated in:
//
//  - raw_pcm16_level_db: the energy-threshold activity detection. 20·log10
//    of the RMS of the raw 16-bit sample values (full scale ≈ 90.3 dB), the
//    RMS floored at 1e-9 so digital silence reads -180 dB. Its threshold
//    (55 by default, 15..80 when calibrated) is on this scale.
//  - full_scale_level_db: the Smart Cut guards. dB relative to full scale,
//    20·log10(RMS + 1e-9) over samples scaled to 1.0, so digital silence
//    reads -180 dB too but a quiet floor sits near -60 dB. Its noise floor
//    and its +6 dB guard are on this scale, and the sum of squares comes in
//    numpy's summation order (the guard compares levels to the last bit).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/audio_reader.hpp"

namespace quillomark::core {

double raw_pcm16_level_db(double sum_of_squares, std::int64_t samples);
double full_scale_level_db(double sum_of_squares, std::size_t samples);

// Streams the file as 16-bit values and calls on_window(sum of the squared
// values) for each whole window of `window_samples` values (all channels,
// interleaved); values after the last whole window are not measured.
// Squares of 16-bit values summed in an integer stay exact whatever the
// order, so the sum equals one taken over the whole array at once.
template <class OnWindow>
void for_each_window_energy(AudioReader& reader, std::int64_t window_samples, OnWindow&& on_window) {
  const std::size_t channels = static_cast<std::size_t>(reader.format().channels);
  const std::size_t block_frames = std::max<std::size_t>(1, (std::size_t{1} << 16) / channels);
  std::vector<std::int16_t> block(block_frames * channels);
  std::int64_t sum = 0;
  std::int64_t filled = 0;
  for (;;) {
    const std::size_t got = reader.read(block.data(), block_frames) * channels;
    if (got == 0) break;
    for (std::size_t k = 0; k < got; ++k) {
      const std::int64_t v = block[k];
      sum += v * v;
      if (++filled == window_samples) {
        on_window(sum);
        sum = 0;
        filled = 0;
      }
    }
  }
}

}  // namespace quillomark::core
