#include "fcpxml_injector/timeline/segment_mapping.hpp"

#include <algorithm>

namespace quillomark::fcpxml_injector {

std::vector<MappingRow> map_segment_to_entries(Frames seg_start_f, Frames seg_end_f,
                                               const std::vector<ClipEntry>& clip_entries) {
  std::vector<MappingRow> rows;
  for (const ClipEntry& e : clip_entries) {
    if (seg_end_f <= e.seq_start_frames || seg_start_f >= e.seq_end_frames) continue;
    const Frames sub_start = std::max(seg_start_f, e.seq_start_frames);
    const Frames sub_end = std::min(seg_end_f, e.seq_end_frames);
    if (sub_end > sub_start) rows.push_back({&e, sub_start, sub_end});
  }
  return rows;
}

Frames timeline_to_source_frame(const ClipEntry& entry, Frames timeline_f) {
  return entry.source_start_frames + (timeline_f - entry.seq_start_frames);
}

}  // namespace quillomark::fcpxml_injector
