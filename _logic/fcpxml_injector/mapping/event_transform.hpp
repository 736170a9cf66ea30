#pragma once
// Subtitle events through a silence cut: each event moves onto the cut
// timeline by the cut mapping, keeping its longest part on a kept stretch
// of speech (with the parts that join it without a gap), or is dropped
// when no such part exists; then starts just after a voice-only stretch
// that follows a cut are pulled back towards the cut.
#include <vector>

#include "fcpxml_injector/mapping/records.hpp"
#include "fcpxml_injector/timeline/run_state.hpp"
#include "subtitle_splitter/policy.hpp"

namespace quillomark::fcpxml_injector::detail {

using subtitle_splitter::SubtitleEvent;

// The events on the cut timeline, at most one per input event, in input
// order; copies (the input keeps its times). Event times become exact
// fractions with denominators up to 30000; parts on "inter_voice" rows and
// parts shorter than 0.1 s are skipped; an event of zero length is skipped
// silently. Each event visits only the rows it overlaps. Writes the
// "[DIAG.mapping]", "[DIAG.optE]", "[DIAG.optC]", "[DIAG.optF]",
// "[optFext]", "[DIAG.split]", "[DIAG.drop]", "[snap]" and summary
// "[unified.subtitle] 시간 변환: ..." lines to st.log.
std::vector<SubtitleEvent> transform_subtitle_events_for_silence_cut(const RunState& st,
                                                                     const std::vector<SubtitleEvent>& events,
                                                                     const std::vector<CutMappingRow>& mapping);

// The last stage of the transformation, on events already on the cut
// timeline: a subtitle that begins within 0.15 s of the head of its row,
// right after a run of "inter_voice" rows whose first row follows a cut,
// starts at the head of that run instead, pulled by at most 0.6 s and never
// before the end of the subtitle before it; pulls of 1 ms or less are not
// made. Only starts change. Writes a "[snap]" line per pull and a summary
// line when anything was pulled. Returns the number of pulls.
int snap_subtitle_starts_after_cuts(const RunState& st, std::vector<SubtitleEvent>& result,
                                    const std::vector<CutMappingRow>& mapping);

}  // namespace quillomark::fcpxml_injector::detail
