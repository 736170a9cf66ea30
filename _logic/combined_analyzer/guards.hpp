#pragma once
// The two level guards that correct the Smart Cut's inputs against the
// recording before anything is cut: silence edges that are still loud go
// back to speech, and segment bounds that lie in true silence move out of it.
#include <string>
#include <vector>

#include "combined_analyzer/levels.hpp"
#include "combined_analyzer/ranges.hpp"
#include "combined_analyzer/segments.hpp"

namespace quillomark::combined_analyzer {

// Each silence narrowed by 50 ms frames from either edge while the edge
// frame is more than SNAP_GUARD_DB above the noise floor; silences loud
// throughout are left out; times rounded to 3 decimals. The input itself
// when there is no audio path, no silence or no floor.
// `levels` (optional) is the run's decoded recording of `audio_path`; without
// it the file is read here.
namespace detail {
std::vector<Span> trim_silences_by_rms(const std::vector<Span>& silences,
                                        const std::string& audio_path,
                                        RecordingLevels* levels = nullptr);
}  // namespace detail

// Segment starts inside a true silence move to its end, ends inside one to
// its start; every time rounded to 3 decimals, other fields kept. The input
// itself when there is no audio path or no floor.
namespace detail {
std::vector<WhisperSegment> snap_segment_bounds(const std::vector<WhisperSegment>& whisper_segments,
                                                 const std::vector<Span>& silences,
                                                 const std::string& audio_path = "",
                                                 RecordingLevels* levels = nullptr);
}  // namespace detail

}  // namespace quillomark::combined_analyzer
