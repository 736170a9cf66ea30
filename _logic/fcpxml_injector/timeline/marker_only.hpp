#pragma once
// Marker-only placement: the review form of a cut. Every clip stays where
// it is; the markers show where each subtitle would begin and where each
// silence would be cut, for the editor to look over before anything goes.
#include <vector>

#include "fcpxml_injector/timeline/records.hpp"
#include "fcpxml_injector/timeline/run_state.hpp"

namespace quillomark::fcpxml_injector {

struct MarkerCounts {
  int segments = 0;  // segments of the analysis
  int subtitle = 0;  // subtitle markers placed
  int cut = 0;       // cut markers placed
};

// For each segment that lies on a clip: a subtitle chapter marker (when
// should_emit_subtitle allows it) at its first frame on the clip where it
// starts, and, when the silence after it (to the next segment's start, the
// last one to the end of the storyline) is at least GAP_THRESHOLD_SEC, a
// cut marker labelled "<prefix> <gap, one decimal>s" ("묵음 0.4s") at its
// last frame on the clip where it ends. A marker's start is in its clip's
// own time (detail::OwnTime: from the clip's own start where that lies
// between the sequence's frames), so it lands on the frame it marks.
// Markers are appended to the clip elements in the order placed (child
// order is the finish's business). An analysis type outside the three
// throws before anything is placed.
MarkerCounts inject_markers_only(const RunState& st, const Analysis& analysis,
                                 const std::vector<ClipEntry>& clip_entries, bool include_subtitles);

}  // namespace quillomark::fcpxml_injector
