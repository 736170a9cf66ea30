#pragma once
// Test audio with designed voice and pauses, and stand-in programs that log
// how they were started.
#include <filesystem>
#include <string>
#include <vector>

namespace quillomark::silence_detect::test {

namespace fs = std::filesystem;

// A stretch of "voice": a steady sine tone.
struct Burst {
  double start = 0.0;  // seconds
  double end = 0.0;
};

// Interleaved samples: a faint deterministic noise floor (peak `noise_peak`)
// with sine bursts of peak `tone_peak` at the designed times; every channel
// carries the same signal.
std::vector<short> designed_audio(int rate, int channels, double total_sec,
                                  const std::vector<Burst>& bursts, int tone_peak = 6000,
                                  int noise_peak = 20);

// A folder holding `ffmpeg` and `ffprobe` scripts that write their arguments,
// one per line, to <name>.args in `log_dir` and then run the real program.
void write_logging_wrapper(const fs::path& dir, const std::string& name, const fs::path& log_dir);

// An executable /bin/sh script with `body` after the #! line.
void write_script(const fs::path& path, const std::string& body);

// The lines a wrapper logged; empty when it never ran.
std::vector<std::string> logged_args(const fs::path& log_dir, const std::string& name);

// A PATH value with `first` before the system folders.
std::string path_with(const fs::path& first);

}  // namespace quillomark::silence_detect::test
