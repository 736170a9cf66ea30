#pragma once
// Recordings with exactly known levels for the level-guard tests: stretches
// of a square wave of ±amplitude (RMS exactly amplitude / 32768), silence
// being amplitude 0.
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "testkit.hpp"

namespace quillomark::combined_analyzer::test {

struct Stretch {
  double seconds;
  int amplitude;
};

inline std::vector<short> square_samples(int rate, const std::vector<Stretch>& stretches) {
  std::vector<short> out;
  for (const Stretch& s : stretches) {
    const auto n = static_cast<std::size_t>(std::llround(s.seconds * rate));
    for (std::size_t i = 0; i < n; ++i)
      out.push_back(static_cast<short>((out.size() % 2 == 0) ? s.amplitude : -s.amplitude));
  }
  return out;
}

// 16 kHz mono 16-bit, like the files silence_detect converts to.
inline void write_square_wav(const std::filesystem::path& p, const std::vector<Stretch>& stretches,
                             int rate = 16000) {
  testkit::write_wav16(p, rate, 1, square_samples(rate, stretches));
}

// The level the analyzer gives a stretch of ±amplitude.
inline double square_level_db(int amplitude) {
  return 20.0 * std::log10(std::sqrt(double(amplitude) / 32768.0 * (double(amplitude) / 32768.0)) + 1e-9);
}

}  // namespace quillomark::combined_analyzer::test
