#pragma once
// The start the marker-only and the cut modes share: the analysis named by
// --analysis-json, and the two lines that say what it holds.
#include "fcpxml_injector/modes/run_context.hpp"
#include "fcpxml_injector/timeline/records.hpp"

namespace quillomark::fcpxml_injector {

// Refuses a run without --analysis-json ("<mode> 모드는 --analysis-json이
// 필수다"); the dispatch checks this before any of these modes starts.
void require_analysis_json(const RunContext& run);

// Loads the analysis (its failures are unexpected ones) and says
// "[input] analysis_type=..., segments=..." and "[input] subtitles=...".
// A text that would become a subtitle marker and that XML cannot hold is
// refused (require_xml_text).
Analysis load_mode_analysis(const RunContext& run);

// The kept ranges a cut lays end to end must each show their stretch of the
// recording once, in the recording's order. Refuses (InjectorError) a range
// at a negative time, one that ends before it starts, and one that starts,
// on the sequence's frames, before an earlier range ends: overlapping,
// repeated or out-of-order ranges would play media twice or later speech
// first. Ranges shorter than one frame make no piece; one "[cut][warn]"
// line counts them.
void check_kept_ranges(const RunContext& run, const Analysis& analysis);

}  // namespace quillomark::fcpxml_injector
