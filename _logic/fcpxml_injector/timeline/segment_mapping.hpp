#pragma once
// Where a stretch of the exported timeline lies on its clips: a segment in
// sequence frames cut into its parts on each clip entry it overlaps, and a
// sequence frame of an entry turned into the entry's own time.
#include <vector>

#include "fcpxml_injector/timeline/records.hpp"
#include "fcpxml_injector/timeline/span_index.hpp"

namespace quillomark::fcpxml_injector {

// The part [sub_start, sub_end) of a segment that lies on one entry.
struct MappingRow {
  const ClipEntry* entry = nullptr;  // the entry itself, not a copy
  SeqFrames sub_start;
  SeqFrames sub_end;

  SeqRange range() const { return {sub_start, sub_end}; }
};

// The first frame after the last entry ends (entries need not be in
// order); `clip_entries` must not be empty.
SeqFrames timeline_end_frames(const std::vector<ClipEntry>& clip_entries);

// Segments onto a list of clip entries. The entries' stretches are indexed
// once, so each segment visits only the entries it overlaps, not every
// clip of a long timeline. `clip_entries` must outlive it and stay as it
// is.
class SegmentMapper {
 public:
  explicit SegmentMapper(const std::vector<ClipEntry>& clip_entries);
  // The parts of [seg_start_f, seg_end_f) on each entry it overlaps, in
  // the order of `clip_entries` (not sorted here); ranges that only touch
  // give no row, and an empty or inverted segment none at all.
  std::vector<MappingRow> map_segment_to_entries(SeqFrames seg_start_f, SeqFrames seg_end_f) const;

 private:
  const std::vector<ClipEntry>& entries_;
  detail::SpanIndex spans_;
};

// The entry's own time at sequence frame `timeline_f`: source_start_frames
// + (timeline_f - seq_start_frames); the same line outside the entry.
SrcFrames timeline_to_source_frame(const ClipEntry& entry, SeqFrames timeline_f);

// The other way: the sequence frame at which the entry shows its own frame
// `source_f`: seq_start_frames + (source_f - source_start_frames).
SeqFrames source_to_timeline_frame(const ClipEntry& entry, SrcFrames source_f);

}  // namespace quillomark::fcpxml_injector
