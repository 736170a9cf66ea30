#pragma once
// Voice ranges of the converted file under a given energy threshold.
#include <string>
#include <vector>

#include "core/json.hpp"

namespace quillomark::silence_detect {

struct VoiceRange {
  double start = 0.0;  // seconds from the start of the file
  double end = 0.0;
};

// Runs the activity detection with `threshold` (an integer in fixed mode, the
// calibrated floating value otherwise; printed as given) and the three
// durations, and gives the ranges in time order. A detection failure passes
// through unchanged.
std::vector<VoiceRange> detect_voice_segments(const std::string& audio_path,
                                              const core::Json& threshold, double min_dur,
                                              double max_dur, double max_silence);

}  // namespace quillomark::silence_detect
