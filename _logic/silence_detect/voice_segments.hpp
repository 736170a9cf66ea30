#pragma once
// Voice ranges of the converted file under a given energy threshold.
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

// Runs the activity detection with `threshold` and the three durations and
// gives the ranges in time order. A detection failure passes through
// unchanged.
std::vector<VoiceRange> detect_voice_segments(const std::string& audio_path, const Threshold& threshold,
                                              double min_dur, double max_dur, double max_silence);
// The same on a file already open (read from its start), named `shown` in
// messages: the converted WAV read back from the folder that holds it.
std::vector<VoiceRange> detect_voice_segments(core::InputFile wav, const std::string& shown, const Threshold& threshold,
                                              double min_dur, double max_dur, double max_silence);

}  // namespace quillomark::silence_detect
