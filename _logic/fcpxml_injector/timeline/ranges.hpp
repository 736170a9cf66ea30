#pragma once
// The injector's stretches, each half-open [start, end): in seconds
// (analysis ranges, ranges removed in review, parts of subtitles) and in
// frames of either time (clips, kept pieces and gaps on the sequence; the
// pieces of a clip in its own time).
// A range that ends at or before its start is empty; two that only touch
// share nothing.
#include <algorithm>

#include "fcpxml_injector/timeline/frames.hpp"

namespace quillomark::fcpxml_injector {

struct SecondsRange {
  double start = 0.0;
  double end = 0.0;
};

template <class Count>
struct FrameRange {
  Count start;
  Count end;

  Count length() const { return end - start; }
  bool empty() const { return end <= start; }
  bool holds(Count f) const { return start <= f && f < end; }
};

using SeqRange = FrameRange<SeqFrames>;
using SrcRange = FrameRange<SrcFrames>;

// What two ranges share; empty when they only touch or lie apart.
template <class Count>
FrameRange<Count> intersection(const FrameRange<Count>& a, const FrameRange<Count>& b) {
  return {std::max(a.start, b.start), std::min(a.end, b.end)};
}

}  // namespace quillomark::fcpxml_injector
