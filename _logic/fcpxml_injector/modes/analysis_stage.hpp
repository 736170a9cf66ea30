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

// The kept ranges a cut lays end to end, each showing its stretch of the
// recording once, in the recording's order. Refuses (InjectorError) a range
// at a negative time, and one that starts at or before the start of the
// range before it (a repeat, or later speech first). A range that starts,
// on the sequence's frames, before the previous piece ends begins where
// that piece ends instead; one left with nothing is dropped from the list.
// Ranges shorter than one frame (reversed ones too) stay in the list and
// make no piece. One "[cut][warn]" line counts each kind. The cut and the
// subtitle mapping both take the returned analysis.
Analysis mend_kept_ranges(const RunContext& run, Analysis analysis);

}  // namespace quillomark::fcpxml_injector
