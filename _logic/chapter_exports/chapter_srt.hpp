#pragma once
// One chapter's subtitle file: the transcript segments that fall into the
// chapter, clipped to it and re-timed so the chapter begins at 00:00:00,000.
#include <cstddef>
#include <string>
#include <vector>

#include "core/json_fwd.hpp"

namespace quillomark::chapter_exports {

struct TranscriptSegment {
  double start = 0.0;  // seconds, on the transcript's time axis
  double end = 0.0;
  std::string text;    // as found; trimmed when the cue is made
};

// The segment objects of a transcript's "segments" value (null: none).
// std::invalid_argument for a value that is not a list of segment objects,
// or a segment whose start or end is missing, not a number or not finite.
std::vector<TranscriptSegment> read_segments(const core::Json& segments);

// "HH:MM:SS,mmm" (more hour digits from 100 hours on); milliseconds rounded
// to the nearest, an exact half to the even one. std::invalid_argument for
// a negative or non-finite value.
std::string fmt_srt_time(double sec);

// How many segments end before they start: they give no cue.
std::size_t count_reversed(const std::vector<TranscriptSegment>& segments);

// The SRT text of the chapter [ch_start, ch_end), or "" when no segment
// gives a cue. A segment ending before it starts is skipped, and a cue's
// text keeps no empty line (core::srt_cue_text), since a reader would end
// the cue there and take the rest for a cue of its own.
std::string build_srt(const std::vector<TranscriptSegment>& segments, double ch_start, double ch_end);

}  // namespace quillomark::chapter_exports
