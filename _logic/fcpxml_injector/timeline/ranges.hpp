#pragma once
// The injector's two kinds of stretch, each half-open [start, end): one in
// seconds (analysis ranges, ranges removed in review, parts of subtitles)
// and one in sequence frames (clips, kept pieces, gaps on the storyline).
// A range that ends at or before its start is empty; two that only touch
// share nothing.
#include <algorithm>

#include "fcpxml_injector/timeline/frames.hpp"

namespace quillomark::fcpxml_injector {

struct SecondsRange {
  double start = 0.0;
  double end = 0.0;
};

struct SeqRange {
  SeqFrames start;
  SeqFrames end;

  SeqFrames length() const { return end - start; }
  bool empty() const { return end <= start; }
  bool holds(SeqFrames f) const { return start <= f && f < end; }
};

// What two ranges share; empty when they only touch or lie apart.
inline SeqRange intersection(const SeqRange& a, const SeqRange& b) {
  return {std::max(a.start, b.start), std::min(a.end, b.end)};
}

}  // namespace quillomark::fcpxml_injector
