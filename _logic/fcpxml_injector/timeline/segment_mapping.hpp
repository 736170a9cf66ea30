#pragma once
// Where a stretch of the exported timeline lies on its clips: a segment in
// sequence frames cut into its parts on each clip entry it overlaps, and a
// sequence frame of an entry turned into the entry's own time.
#include <vector>

#include "fcpxml_injector/timeline/records.hpp"

namespace quillomark::fcpxml_injector {

// The part [sub_start, sub_end) of a segment that lies on one entry.
struct MappingRow {
  const ClipEntry* entry = nullptr;  // the entry itself, not a copy
  Frames sub_start = 0;
  Frames sub_end = 0;
};

// The parts of [seg_start_f, seg_end_f) on each entry it overlaps, in the
// order of `clip_entries` (not sorted here); ranges that only touch give no
// row, and an empty or inverted segment none at all.
std::vector<MappingRow> map_segment_to_entries(Frames seg_start_f, Frames seg_end_f,
                                               const std::vector<ClipEntry>& clip_entries);

// The entry's own time at sequence frame `timeline_f`: source_start_frames
// + (timeline_f - seq_start_frames); the same line outside the entry.
Frames timeline_to_source_frame(const ClipEntry& entry, Frames timeline_f);

}  // namespace quillomark::fcpxml_injector
