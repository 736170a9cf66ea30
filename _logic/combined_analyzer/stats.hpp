#pragma once
// The Smart Cut statistics report on standard error.
#include <vector>

#include "combined_analyzer/params.hpp"
#include "combined_analyzer/segments.hpp"

namespace quillomark::combined_analyzer {

// Ten lines: the recording's length, the transcript's speech, the kept
// total, the silence removed and the compression rate. A total duration of
// 0 shows a compression rate of 0.0% instead of dividing by zero.
void print_stats(const std::vector<WhisperSegment>& whisper_segments,
                 const std::vector<SpeechChunk>& chunks, double total_duration);

}  // namespace quillomark::combined_analyzer
