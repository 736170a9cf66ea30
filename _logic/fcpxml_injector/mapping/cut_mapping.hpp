#pragma once
// The subtitle cut mapping: where each kept stretch of the exported
// timeline lies on the cut timeline, and whether it carries recognised
// speech. The subtitle transformation moves events by these rows alone.
#include <vector>

#include "fcpxml_injector/mapping/records.hpp"
#include "fcpxml_injector/timeline/run_state.hpp"

namespace quillomark::fcpxml_injector::detail {

// The rows of the cut that apply_auto_cut makes of `analysis` over
// `clip_entries`, built from the very frames the cut lays: each segment's
// start and end go through sec_to_frames once; a segment the cut skips
// (its end frame not after its start frame, or on no clip) gets no row; the
// part of a segment on the clips it overlaps becomes one row, or one per
// run of touching parts when a removed empty gap splits it. orig_start and
// orig_end are those frames times the sequence frame; new_start is the
// running sum of the whole-frame lengths of the rows before, times the
// sequence frame, so subtitles land on the frames the picture lands on.
// The kind is subtitle for a whisper_segment_idx of 0 or more.
// Writes the "[DIAG.chunk_meta]" listing of every segment to st.log first.
// Only the entries' frames are read (the elements may have left the tree).
std::vector<CutMappingRow> build_silence_cut_mapping(const RunState& st, const Analysis& analysis,
                                                     const std::vector<ClipEntry>& clip_entries);

}  // namespace quillomark::fcpxml_injector::detail
