#pragma once
// Voice ranges of the converted file under a given energy threshold.
#include <filesystem>
#include <string>
#include <vector>

namespace quillomark::core {
class InputFile;
}

namespace quillomark::silence_detect {

// The energy threshold as the lines and the document write it: the integer
// of --threshold in fixed mode, the calibrated floating value in auto mode.
struct Threshold {
  double value = 0.0;      // what the detection compares with
  bool integral = false;   // given as an integer, written as one
  long long integer = 0;   // that integer

  static Threshold fixed(long long v) { return {static_cast<double>(v), true, v}; }
  static Threshold calibrated(double v) { return {v, false, 0}; }
  std::string text() const;  // "40", "38.125"
};

struct VoiceRange {
  double start = 0.0;  // seconds from the start of the file
  double end = 0.0;
};

// Runs the activity detection with `threshold` and the three durations on
// the converted WAV, already open (read from its start) and named `shown` in
// messages: the run reads it back from the folder that holds it, whatever
// the folder's name leads to by then. Gives the ranges in time order. A
// detection failure passes through unchanged.
std::vector<VoiceRange> detect_voice_segments(core::InputFile wav, const std::filesystem::path& shown,
                                              const Threshold& threshold, double min_dur, double max_dur,
                                              double max_silence);

}  // namespace quillomark::silence_detect
