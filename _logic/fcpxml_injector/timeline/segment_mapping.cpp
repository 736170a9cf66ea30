#include "fcpxml_injector/timeline/segment_mapping.hpp"

#include <algorithm>

namespace quillomark::fcpxml_injector {

std::vector<MappingRow> map_segment_to_entries(SeqFrames seg_start_f, SeqFrames seg_end_f,
                                               const std::vector<ClipEntry>& clip_entries) {
  std::vector<MappingRow> rows;
  for (const ClipEntry& e : clip_entries) {
    if (seg_end_f <= e.seq_start_frames || seg_start_f >= e.seq_end_frames) continue;
    const SeqFrames sub_start = std::max(seg_start_f, e.seq_start_frames);
    const SeqFrames sub_end = std::min(seg_end_f, e.seq_end_frames);
    if (sub_end > sub_start) rows.push_back({&e, sub_start, sub_end});
  }
  return rows;
}

SeqFrames timeline_end_frames(const std::vector<ClipEntry>& clip_entries) {
  SeqFrames end = clip_entries.front().seq_end_frames;
  for (const ClipEntry& e : clip_entries) end = std::max(end, e.seq_end_frames);
  return end;
}

SrcFrames timeline_to_source_frame(const ClipEntry& entry, SeqFrames timeline_f) {
  return entry.source_start_frames + source_length(timeline_f - entry.seq_start_frames);
}

SeqFrames source_to_timeline_frame(const ClipEntry& entry, SrcFrames source_f) {
  return entry.seq_start_frames + sequence_length(source_f - entry.source_start_frames);
}

}  // namespace quillomark::fcpxml_injector
