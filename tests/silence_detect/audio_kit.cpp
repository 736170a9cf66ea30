#include "audio_kit.hpp"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <sstream>
#include <stdexcept>

#include "core/paths.hpp"
#include "testkit.hpp"

namespace quillomark::silence_detect::test {

std::vector<short> designed_audio(int rate, int channels, double total_sec,
                                  const std::vector<Burst>& bursts, int tone_peak,
                                  int noise_peak) {
  const auto frames = static_cast<std::size_t>(std::llround(total_sec * rate));
  std::vector<short> out;
  out.reserve(frames * static_cast<std::size_t>(channels));
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    state = state * 1664525u + 1013904223u;
    double v = (static_cast<double>(state >> 8) / double(1 << 24) * 2.0 - 1.0) * noise_peak;
    for (const Burst& b : bursts) {
      if (t >= b.start && t < b.end) v += tone_peak * std::sin(2 * std::numbers::pi * 440.0 * t);
    }
    const short s = static_cast<short>(std::lround(v));
    for (int c = 0; c < channels; ++c) out.push_back(s);
  }
  return out;
}

void write_script(const fs::path& path, const std::string& body) {
  testkit::write_text(path, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

void write_logging_wrapper(const fs::path& dir, const std::string& name, const fs::path& log_dir) {
  const auto real = core::which(name, "/usr/local/bin:/usr/bin:/bin");
  if (!real) throw std::runtime_error(name + " is not installed");
  write_script(dir / name, "printf '%s\\n' \"$@\" > '" + (log_dir / (name + ".args")).string() +
                               "'\nexec '" + real->string() + "' \"$@\"\n");
}

std::vector<std::string> logged_args(const fs::path& log_dir, const std::string& name) {
  const fs::path log = log_dir / (name + ".args");
  if (!fs::exists(log)) return {};
  std::istringstream in(testkit::read_text(log));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string path_with(const fs::path& first) { return first.string() + ":/usr/bin:/bin"; }

}  // namespace quillomark::silence_detect::test
